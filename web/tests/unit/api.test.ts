import { describe, expect, test, vi } from 'vitest';
import { ApiError, api, onCharged, onUnauthorized, request, segment, startAccountCheck } from '../../src/data/api';
import { installDesktop, installFetch, installWindow, jsonResponse } from './support';

async function codeOf(p: Promise<unknown>): Promise<{ code: string; status: number; retryAfter?: unknown; detail?: string }> {
  try {
    await p;
  } catch (err) {
    expect(err).toBeInstanceOf(ApiError);
    const e = err as ApiError;
    expect(e.name).toBe('ApiError');
    expect(e.message).toBe(e.code);
    return { code: e.code, status: e.status, retryAfter: e.retryAfter, detail: e.detail };
  }
  throw new Error('request did not fail');
}

const replies: Array<[string, number, string, { code: string; status: number; retryAfter?: unknown }]> = [
  ['404 with an empty body', 404, '', { code: 'NOT_FOUND', status: 404 }],
  ['500 with a text code', 500, '{"error":"SYSTEM_BUSY"}', { code: 'SYSTEM_BUSY', status: 500 }],
  ['429 with an object code', 429, '{"error":{"code":"TOO_MANY_REQUESTS","retryAfter":20}}', { code: 'TOO_MANY_REQUESTS', status: 429, retryAfter: 20 }],
  ['502 with HTML', 502, '<html>bad gateway</html>', { code: 'REQUEST_FAILED', status: 502 }],
  ['404 with its own code', 404, '{"error":"NOTE_NOT_FOUND"}', { code: 'NOTE_NOT_FOUND', status: 404 }],
  ['400 with a numeric error', 400, '{"error":42}', { code: 'REQUEST_FAILED', status: 400 }],
];

describe.each([
  ['browser', false],
  ['desktop', true],
])('request in the %s', (_name, desktop) => {
  function serve(status: number, body: string) {
    if (desktop) installDesktop(async () => ({ status, body }));
    else {
      installWindow({});
      installFetch(() => new Response(body, { status }));
    }
  }

  test.each(replies)('%s', async (_label, status, body, expected) => {
    serve(status, body);
    const got = await codeOf(request('/api/v3/library'));
    expect({ code: got.code, status: got.status, ...(got.retryAfter !== undefined ? { retryAfter: got.retryAfter } : {}) }).toEqual(expected);
  });

  test.each([
    ['a JSON object', '{"total":3}', { total: 3 }],
    ['a byte-order mark before the JSON', '\uFEFF{"total":3}', { total: 3 }],
    ['an empty body, when nothing is read from it', '', {}],
  ])('a 2xx reply with %s', async (_label, body, expected) => {
    serve(200, body);
    expect(await request('/api/v3/library')).toEqual(expected);
  });

  // A proxy's or captive portal's page is not the cloud's answer: never an empty success.
  test.each([
    ['text that is not JSON', 'ok', undefined],
    ['a JSON value that is not an object', '[1,2]', undefined],
    ['an empty body where the reply is read', '', (v: unknown) => v],
  ])('a 2xx reply with %s is a network failure', async (_label, body, read) => {
    serve(200, body);
    expect(await codeOf(request('/api/v3/library', {}, read))).toMatchObject({ code: 'NETWORK_ERROR', status: 0 });
  });
});

describe('request inside the desktop', () => {
  test.each([
    ['/api/v3/auth/redeem?x=1', 'desktop_auth_request', { path: '/api/v3/auth/redeem', body: '{"code":"A"}' }],
    ['/api/v3/library?limit=2000', 'desktop_api_request', { method: 'POST', path: '/api/v3/library?limit=2000', body: '{"code":"A"}' }],
    ['/api/auth/logout', 'desktop_auth_request', { path: '/api/auth/logout', body: '{"code":"A"}' }],
  ])('%s goes to %s', async (path, cmd, args) => {
    const invoke = vi.fn(async () => ({ status: 200, body: '{}' }));
    installDesktop(invoke);
    await request(path, { method: 'POST', body: '{"code":"A"}', headers: { 'X-Test': '1' } });
    expect(invoke).toHaveBeenCalledWith(cmd, args);
  });

  test('a refused path becomes NETWORK_ERROR with status 0, keeping the refusal for the console', async () => {
    installDesktop(async () => Promise.reject('INVALID_API_PATH'));
    expect(await codeOf(request('/data/index.json'))).toEqual({ code: 'NETWORK_ERROR', status: 0, retryAfter: undefined, detail: 'INVALID_API_PATH' });
  });

  test('a non-text body is sent as null', async () => {
    const invoke = vi.fn(async () => ({ status: 200, body: '{}' }));
    installDesktop(invoke);
    await request('/api/v3/notes', { method: 'POST' });
    expect(invoke).toHaveBeenCalledWith('desktop_api_request', { method: 'POST', path: '/api/v3/notes', body: null });
  });
});

describe('request in a browser', () => {
  test('sends same-origin credentials unless told otherwise and passes the options on', async () => {
    installWindow({});
    const calls = installFetch(() => jsonResponse(200, {}));
    await request('/api/v3/notes', { method: 'POST', body: '{}' });
    await request('/api/v3/notes', { credentials: 'include' });
    expect(calls[0]?.init).toMatchObject({ method: 'POST', body: '{}', credentials: 'same-origin' });
    expect(calls[1]?.init?.credentials).toBe('include');
  });

  test.each([
    ['an abort', new DOMException('aborted', 'AbortError'), 'REQUEST_ABORTED'],
    ['a network failure', new TypeError('Failed to fetch'), 'NETWORK_ERROR'],
  ])('%s', async (_label, thrown, code) => {
    installWindow({});
    installFetch(() => {
      throw thrown;
    });
    expect((await codeOf(request('/api/v3/library'))).code).toBe(code);
  });
});

describe('an aborted request inside the desktop', () => {
  // The proxy's answer is held until the test lets it go; the stop comes too late for it.
  function heldDesktop() {
    let answer: (reply: { status: number; body: string }) => void = () => {};
    installDesktop((cmd) =>
      cmd === 'cancel_desktop_api_request' ? Promise.resolve(false) : new Promise((resolve) => (answer = resolve)),
    );
    return (reply: { status: number; body: string }) => answer(reply);
  }

  test('stops waiting at once, drops the late reply and still reports its charge', async () => {
    const answer = heldDesktop();
    const charged = vi.fn();
    const off = onCharged(charged);
    try {
      const controller = new AbortController();
      const settled = vi.fn();
      const p = request('/api/v3/ask', { method: 'POST', body: '{}', signal: controller.signal });
      p.then(settled, settled);
      controller.abort();
      expect(await codeOf(p)).toMatchObject({ code: 'REQUEST_ABORTED', status: 0 });
      expect(charged).not.toHaveBeenCalled();
      answer({ status: 200, body: '{"charged":true,"quotes":[]}' });
      await vi.waitFor(() => expect(charged).toHaveBeenCalledTimes(1));
      expect(settled).toHaveBeenCalledTimes(1);
    } finally {
      off();
    }
  });

  test('a signal aborted before the call fails it without sending anything', async () => {
    const { calls } = stoppableDesktop();
    const controller = new AbortController();
    controller.abort();
    expect(await codeOf(request('/api/v3/capture/link', { method: 'POST', body: '{}', signal: controller.signal }))).toMatchObject({ code: 'REQUEST_ABORTED' });
    expect(calls).toEqual([]);
  });

  // The proxy's calls are held, each until the desktop stops it; every invoke is recorded.
  function stoppableDesktop(cancelAnswer: (id: unknown) => Promise<unknown> = async () => true) {
    const calls: Array<{ cmd: string; args?: Record<string, unknown> }> = [];
    const held = new Map<unknown, { answer: (reply: { status: number; body: string }) => void; fail: (e: unknown) => void }>();
    installDesktop((cmd, args) => {
      calls.push({ cmd, args });
      if (cmd === 'cancel_desktop_api_request') {
        held.get(args?.requestId)?.fail('REQUEST_CANCELLED');
        return cancelAnswer(args?.requestId);
      }
      return new Promise((answer, fail) => held.set(args?.requestId, { answer, fail }));
    });
    return { calls, held };
  }

  test('an abort asks the desktop to stop that call, by the id it was sent with, and no other', async () => {
    const { calls } = stoppableDesktop();
    const first = new AbortController();
    const second = new AbortController();
    const a = request('/api/v3/ask', { method: 'POST', body: '{"q":1}', signal: first.signal });
    const b = request('/api/v3/ask', { method: 'POST', body: '{"q":2}', signal: second.signal });
    const sent = calls.filter((c) => c.cmd === 'desktop_api_request');
    expect(sent.map((c) => c.args?.body)).toEqual(['{"q":1}', '{"q":2}']);
    const [idA, idB] = sent.map((c) => c.args?.requestId);
    expect(typeof idA).toBe('string');
    expect(idA).not.toBe(idB);
    first.abort();
    expect(await codeOf(a)).toMatchObject({ code: 'REQUEST_ABORTED', status: 0 });
    expect(calls.filter((c) => c.cmd === 'cancel_desktop_api_request')).toEqual([
      { cmd: 'cancel_desktop_api_request', args: { requestId: idA } },
    ]);
    second.abort();
    expect(await codeOf(b)).toMatchObject({ code: 'REQUEST_ABORTED' });
    expect(calls.filter((c) => c.cmd === 'cancel_desktop_api_request').map((c) => c.args?.requestId)).toEqual([idA, idB]);
  });

  test('a call that cannot be aborted carries no id, and a sign-in call is never stopped', async () => {
    const { calls, held } = stoppableDesktop();
    const plain = request('/api/v3/library');
    expect(calls[0]).toEqual({ cmd: 'desktop_api_request', args: { method: 'GET', path: '/api/v3/library', body: null } });
    held.get(undefined)?.answer({ status: 200, body: '{}' });
    await plain;
    const controller = new AbortController();
    const signIn = request('/api/v3/auth/redeem', { method: 'POST', body: '{}', signal: controller.signal });
    controller.abort();
    expect(await codeOf(signIn)).toMatchObject({ code: 'REQUEST_ABORTED' });
    expect(calls.map((c) => c.cmd)).toEqual(['desktop_api_request', 'desktop_auth_request']);
  });

  test('a desktop that cannot stop the call: the abort still ends the waiting and the late charge is heard', async () => {
    let answer: (reply: { status: number; body: string }) => void = () => {};
    const invoked: string[] = [];
    installDesktop((cmd) => {
      invoked.push(cmd);
      if (cmd === 'cancel_desktop_api_request') return Promise.reject('Command cancel_desktop_api_request not allowed by ACL');
      return new Promise((resolve) => (answer = resolve));
    });
    const charged = vi.fn();
    const off = onCharged(charged);
    try {
      const controller = new AbortController();
      const p = request('/api/v3/ask', { method: 'POST', body: '{}', signal: controller.signal });
      controller.abort();
      expect(await codeOf(p)).toMatchObject({ code: 'REQUEST_ABORTED' });
      expect(invoked).toEqual(['desktop_api_request', 'cancel_desktop_api_request']);
      answer({ status: 200, body: '{"charged":true}' });
      await vi.waitFor(() => expect(charged).toHaveBeenCalledTimes(1));
    } finally {
      off();
    }
  });

  test('the link registration and the single-link call pass their signal on', async () => {
    heldDesktop();
    const controller = new AbortController();
    const capture = api.captureLink('https://v.douyin.com/x/', controller.signal);
    const single = api.streamSingleLink('https://v.douyin.com/x/', () => {}, controller.signal);
    controller.abort();
    expect(await codeOf(capture)).toMatchObject({ code: 'REQUEST_ABORTED' });
    expect(await codeOf(single)).toMatchObject({ code: 'REQUEST_ABORTED' });
  });
});

describe('charge listeners', () => {
  test.each([
    ['{"charged":true}', 1],
    ['{"unitsCharged":10,"content":{}}', 1],
    ['{"charged":false,"unitsCharged":0}', 0],
    ['{"charged":"yes"}', 0],
    ['not json', 0],
  ])('a reply %s tells them %i times, in both settings', async (body, times) => {
    const charged = vi.fn();
    const off = onCharged(charged);
    try {
      // a reply that is not JSON is refused, and tells nobody of a charge
      const ask = () => request('/api/v3/ask', { method: 'POST', body: '{}' }).then(() => 'read', () => 'refused');
      const outcome = body === 'not json' ? 'refused' : 'read';
      installDesktop(async () => ({ status: 200, body }));
      expect(await ask()).toBe(outcome);
      installWindow({});
      installFetch(() => new Response(body, { status: 200 }));
      expect(await ask()).toBe(outcome);
      expect(charged).toHaveBeenCalledTimes(times * 2);
    } finally {
      off();
    }
  });
});

describe('401 listeners', () => {
  test.each([
    ['/api/v3/auth/me', 0],
    ['/api/v3/auth/logout', 0],
    ['/api/v3/auth/redeem', 0],
    ['/api/v3/auth/claim', 0],
    ['/api/v3/auth/pair-redeem', 0],
    ['/api/v3/library', 1],
    ['/api/v3/auth/email-otp/verify', 1],
    ['/api/v3/auth/devices', 1],
  ])('a 401 from %s calls each listener %i times', async (path, times) => {
    installDesktop(async () => ({ status: 401, body: '{"error":"AUTH_REQUIRED"}' }));
    const first = vi.fn();
    const second = vi.fn();
    const offA = onUnauthorized(first);
    const offB = onUnauthorized(second);
    try {
      await codeOf(request(path));
      expect(first).toHaveBeenCalledTimes(times);
      expect(second).toHaveBeenCalledTimes(times);
    } finally {
      offA();
      offB();
    }
  });

  test('listeners run in order before the error is thrown; a throwing one is skipped; removal works', async () => {
    installWindow({});
    installFetch(() => jsonResponse(401, { error: 'AUTH_REQUIRED' }));
    const order: string[] = [];
    const offA = onUnauthorized(() => {
      order.push('a');
      throw new Error('listener fault');
    });
    const offB = onUnauthorized(() => order.push('b'));
    const p = request('/api/v3/library').catch((e: ApiError) => order.push(`thrown ${e.code}`));
    await p;
    expect(order).toEqual(['a', 'b', 'thrown AUTH_REQUIRED']);
    offA();
    offB();
    await request('/api/v3/library').catch(() => {});
    expect(order).toHaveLength(3);
  });

  test('a 403 calls no listener', async () => {
    installDesktop(async () => ({ status: 403, body: '' }));
    const listener = vi.fn();
    const off = onUnauthorized(listener);
    await codeOf(request('/api/v3/library'));
    off();
    expect(listener).not.toHaveBeenCalled();
  });
});

describe('the catalogue builds paths and bodies', () => {
  function capture() {
    const invoke = vi.fn(async (_cmd: string, _args?: Record<string, unknown>) => ({ status: 200, body: '{}' }));
    installDesktop(invoke);
    return () => invoke.mock.calls.map(([cmd, args]) => [cmd, args]);
  }

  test.each([
    ['library defaults', () => api.library(), { method: 'GET', path: '/api/v3/library', body: null }],
    ['library with paging', () => api.library({ limit: 2000, offset: 4000, includeLegacy: false, col: 'ai' }), { method: 'GET', path: '/api/v3/library?limit=2000&offset=4000&col=ai&includeLegacy=0', body: null }],
    ['itemDetail encodes the id', () => api.itemDetail('a/b c'), { method: 'GET', path: '/api/v3/items/a%2Fb%20c', body: null }],
    ['calendar url', () => api.calendarUrl({ time: '08:00', weekdaysOnly: true }), { method: 'GET', path: '/api/v3/push/calendar-url?time=08%3A00&weekdaysOnly=1', body: null }],
    ['redeem sends clientType desktop and omits an empty label', () => api.redeem('CODE'), { path: '/api/v3/auth/redeem', body: '{"code":"CODE","clientType":"desktop"}' }],
    ['email bind digest on by default', () => api.requestEmailBind('a@b.c'), { method: 'POST', path: '/api/v3/auth/email-bind/request', body: '{"email":"a@b.c","enableDigest":true}' }],
    ['patchReading', () => api.patchReading('c1', { status: 'read' }), { method: 'PATCH', path: '/api/v3/reading/c1', body: '{"status":"read"}' }],
    ['revokeDevice', () => api.revokeDevice('s-9'), { method: 'DELETE', path: '/api/v3/auth/devices/s-9', body: null }],
    ['ask defaults', () => api.ask('育儿'), { method: 'POST', path: '/api/v3/ask', body: '{"question":"育儿","mode":"quotes","limit":12}' }],
  ])('%s', async (_label, call, args) => {
    const calls = capture();
    await call();
    expect(calls()[0]?.[1]).toEqual(args);
  });

  test.each(['.', '..', ''])('the id %j never reaches a path', async (id) => {
    const calls = capture();
    expect(() => segment(id)).toThrow(ApiError);
    await expect(Promise.resolve().then(() => api.itemDetail(id))).rejects.toMatchObject({ code: 'CONTENT_NOT_FOUND' });
    expect(calls()).toEqual([]);
  });

  test.each([
    ['itemDetail', (id: string) => api.itemDetail(id)],
    ['legacyDetail', (id: string) => api.legacyDetail(id)],
    ['content', (id: string) => api.content(id)],
    ['patchReading', (id: string) => api.patchReading(id, { status: 'read' })],
    ['revokeDevice', (id: string) => api.revokeDevice(id)],
    ['updatePushChannel', (id: string) => api.updatePushChannel(id, { enabled: false })],
    ['testPushChannel', (id: string) => api.testPushChannel(id)],
  ])('%s with a refused id returns a rejected promise instead of throwing', async (_name, call) => {
    const calls = capture();
    let result: Promise<unknown> | undefined;
    expect(() => {
      result = call('..');
    }).not.toThrow();
    expect(result).toBeInstanceOf(Promise);
    await expect(result).rejects.toMatchObject({ name: 'ApiError', code: 'CONTENT_NOT_FOUND' });
    expect(calls()).toEqual([]);
  });

  test('the desktop single-link call is one plain request through the proxy', async () => {
    const invoke = vi.fn(async () => ({ status: 200, body: '{"content":{"aweme_id":"1"}}' }));
    installDesktop(invoke);
    const progress = vi.fn();
    const result = await api.streamSingleLink('link', progress);
    expect(invoke).toHaveBeenCalledWith('desktop_api_request', { method: 'POST', path: '/api/v2/pipeline/single-link', body: '{"text":"link"}' });
    expect(progress).toHaveBeenCalledWith({ type: 'result', result: { content: { aweme_id: '1' } } });
    expect(result).toEqual({ content: { aweme_id: '1' } });
  });
});

describe('the sign-in check started at boot', () => {
  test('is sent at once, and the first account request takes its answer instead of asking again', async () => {
    const answers = [
      { status: 200, body: '{"user":{"id":"first"}}' },
      { status: 200, body: '{"user":{"id":"second"}}' },
    ];
    const invoke = vi.fn(async () => answers.shift());
    installDesktop(invoke);
    startAccountCheck();
    startAccountCheck();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('desktop_api_request', { method: 'GET', path: '/api/v3/auth/me', body: null });
    expect(await api.me()).toEqual({ user: { id: 'first' } });
    expect(invoke).toHaveBeenCalledTimes(1);
    // every later check asks the cloud again
    expect(await api.me()).toEqual({ user: { id: 'second' } });
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  test('a refusal reaches the account request that takes it, as the same error', async () => {
    const invoke = vi.fn(async () => ({ status: 401, body: '{"error":"AUTH_REQUIRED"}' }));
    installDesktop(invoke);
    startAccountCheck();
    // settled before anyone takes it: still handed over, never lost or thrown elsewhere
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(await codeOf(api.me())).toMatchObject({ code: 'AUTH_REQUIRED', status: 401 });
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});
