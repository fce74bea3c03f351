import { describe, expect, test, vi } from 'vitest';
import { desktopBridge, invokeCommand, isDesktop, platformLabel } from '../../src/data/bridge';
import { installDesktop, installWindow } from './support';

const SCHEDULE = { enabled: true, primary_time: '23:00', morning_time: '06:30', timezone_mode: 'local', morning_bell_enabled: true, morning_bell_time: '08:00' };
const snapshot = (title: string) => ({ stage: 'idle', stage_title: title, schedule: SCHEDULE });

describe('off the desktop', () => {
  test('getSnapshot gives null, subscriptions do nothing, commands reject without touching the network', async () => {
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    installWindow({ navigator: { userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' } });
    expect(isDesktop()).toBe(false);
    expect(await desktopBridge.getSnapshot()).toBeNull();
    const handler = vi.fn();
    const stop = await desktopBridge.subscribeSnapshot(handler);
    const stopIssue = await desktopBridge.subscribeOpenDailyIssue(handler);
    expect(() => {
      stop();
      stopIssue();
    }).not.toThrow();
    const calls: Array<() => Promise<unknown>> = [
      () => desktopBridge.startSyncNow(),
      () => desktopBridge.cancelSync(),
      () => desktopBridge.focusLogin(),
      () => desktopBridge.updateSchedule({} as never),
      () => desktopBridge.toggleSchedulePaused(),
      () => desktopBridge.testMorningNotification(),
      () => desktopBridge.pairWithCode('123456', 'pc'),
      () => desktopBridge.disconnectDevice(),
      () => desktopBridge.apiRequest('GET', '/api/v3/auth/me'),
      () => desktopBridge.authRequest('/api/v3/auth/redeem', '{}'),
      () => desktopBridge.streamSingleLink('x', () => {}),
    ];
    for (const call of calls) await expect(call()).rejects.toThrow('DESKTOP_UNAVAILABLE');
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(handler).not.toHaveBeenCalled();
  });

  test('invokeCommand without any page global throws DESKTOP_UNAVAILABLE', () => {
    vi.stubGlobal('window', undefined);
    expect(() => invokeCommand('get_capture_snapshot')).toThrow('DESKTOP_UNAVAILABLE');
  });
});

describe('commands inside the desktop', () => {
  test.each([
    ['apiRequest without a body', () => desktopBridge.apiRequest('GET', '/api/v3/auth/me'), 'desktop_api_request', { method: 'GET', path: '/api/v3/auth/me', body: null }],
    ['apiRequest with a body', () => desktopBridge.apiRequest('POST', '/api/v3/notes', '{"a":1}'), 'desktop_api_request', { method: 'POST', path: '/api/v3/notes', body: '{"a":1}' }],
    ['authRequest', () => desktopBridge.authRequest('/api/v3/auth/logout'), 'desktop_auth_request', { path: '/api/v3/auth/logout', body: null }],
    ['pairWithCode', () => desktopBridge.pairWithCode('654321', '书房电脑'), 'pair_device_with_code', { code: '654321', deviceName: '书房电脑' }],
    ['startSyncNow default', () => desktopBridge.startSyncNow(), 'start_auto_sync', { trigger: 'manual' }],
    ['updateSchedule', () => desktopBridge.updateSchedule({ enabled: false } as never), 'update_schedule_config', { config: { enabled: false } }],
    ['cancelSync', () => desktopBridge.cancelSync(), 'cancel_sync', undefined],
  ])('%s', async (_name, call, cmd, args) => {
    const invoke = vi.fn(async () => ({ status: 200, body: '{}' }));
    installDesktop(invoke);
    await call();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0]).toEqual(args === undefined ? [cmd, undefined] : [cmd, args]);
    if (args && 'body' in args) expect(Object.keys((invoke.mock.calls[0] as unknown[])[1] as object)).toContain('body');
  });

  test('a failing command rejects with its own text; only getSnapshot swallows', async () => {
    installDesktop(async () => Promise.reject('INVALID_API_PATH'));
    await expect(desktopBridge.apiRequest('GET', '/data/x')).rejects.toBe('INVALID_API_PATH');
    expect(await desktopBridge.getSnapshot()).toBeNull();
  });

  test('the invoke of the public interface is used when the internal one has none', async () => {
    const invoke = vi.fn(async () => snapshot('from core'));
    installWindow({ __VESPERLY_INTERNALS__: {}, __VESPERLY__: { core: { invoke } } });
    expect(await desktopBridge.getSnapshot()).toEqual(snapshot('from core'));
  });

  test('no invoke function anywhere throws DESKTOP_INVOKE_MISSING', () => {
    installWindow({ __VESPERLY_INTERNALS__: { invoke: 'nope' } });
    expect(() => invokeCommand('get_capture_snapshot')).toThrow('DESKTOP_INVOKE_MISSING');
  });
});

describe('platformLabel', () => {
  test.each([
    ['windows', 'Linux', 'Windows 桌面端'],
    ['MacOS', 'Windows NT', 'macOS 桌面端'],
    [undefined, 'Mozilla/5.0 (Windows NT 10.0; Win64)', 'Windows 桌面端'],
    ['linux', 'Mozilla/5.0 (X11; Linux x86_64)', '晓笺桌面端'],
    [null, 'Mozilla/5.0 (X11; Linux x86_64)', '晓笺桌面端'],
  ])('%s with user agent %s', (platform, ua, expected) => {
    installWindow({ navigator: { userAgent: ua } });
    expect(platformLabel(platform as string | undefined)).toBe(expected);
  });
});

describe('snapshot subscription', () => {
  test('uses the shell listener and returns its unlisten', async () => {
    const unlisten = vi.fn();
    let registered: ((e: { event: string; payload: unknown }) => void) | null = null;
    const listen = vi.fn(async (_event: string, h: typeof registered) => {
      registered = h;
      return unlisten;
    });
    installDesktop(async () => null, {});
    installWindow({ __VESPERLY_INTERNALS__: { invoke: async () => null }, __VESPERLY__: { event: { listen } } });
    const handler = vi.fn();
    const stop = await desktopBridge.subscribeSnapshot(handler);
    expect(listen.mock.calls[0]?.[0]).toBe('capture-updated');
    registered!({ event: 'capture-updated', payload: snapshot('a') });
    registered!({ event: 'capture-updated', payload: null });
    expect(handler.mock.calls).toEqual([[snapshot('a')]]);
    stop();
    expect(unlisten).toHaveBeenCalled();
  });

  test('without an event section it polls every 3 s, skips failures, and stops', async () => {
    vi.useFakeTimers();
    let n = 0;
    const invoke = vi.fn(async () => {
      n += 1;
      if (n === 2) throw 'busy';
      return snapshot(`s${n}`);
    });
    installWindow({ __VESPERLY_INTERNALS__: { invoke } });
    const handler = vi.fn();
    const stop = await desktopBridge.subscribeSnapshot(handler);
    await vi.advanceTimersByTimeAsync(2999);
    expect(handler).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(3000);
    await vi.advanceTimersByTimeAsync(3000);
    expect(handler.mock.calls.map((c) => (c[0] as { stage_title: string }).stage_title)).toEqual(['s1', 's3']);
    stop();
    await vi.advanceTimersByTimeAsync(9000);
    expect(handler).toHaveBeenCalledTimes(2);
  });

  test('a registration that throws falls back to polling', async () => {
    vi.useFakeTimers();
    const invoke = vi.fn(async () => snapshot('polled'));
    installWindow({
      __VESPERLY_INTERNALS__: { invoke },
      __VESPERLY__: { event: { listen: async () => Promise.reject('Command shell:event|listen not allowed by ACL') } },
    });
    const handler = vi.fn();
    const stop = await desktopBridge.subscribeSnapshot(handler);
    await vi.advanceTimersByTimeAsync(3000);
    expect(handler).toHaveBeenCalledWith(snapshot('polled'));
    stop();
  });

  test('a tick is skipped while the previous snapshot is still out, so an older one never lands last', async () => {
    vi.useFakeTimers();
    const pending: Array<(v: unknown) => void> = [];
    const invoke = vi.fn(() => new Promise((resolve) => pending.push(resolve)));
    installWindow({ __VESPERLY_INTERNALS__: { invoke } });
    const handler = vi.fn();
    const stop = await desktopBridge.subscribeSnapshot(handler);
    await vi.advanceTimersByTimeAsync(3000);
    await vi.advanceTimersByTimeAsync(3000);
    await vi.advanceTimersByTimeAsync(3000);
    expect(invoke).toHaveBeenCalledTimes(1);
    pending[0]!(snapshot('first'));
    await vi.advanceTimersByTimeAsync(3000);
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(handler).toHaveBeenCalledTimes(1);
    stop();
    pending[1]!(snapshot('late'));
    await vi.advanceTimersByTimeAsync(0);
    expect(handler).toHaveBeenCalledTimes(1);
  });
});

describe('daily-issue subscription', () => {
  test('delivers payloads and has no polling fallback', async () => {
    vi.useFakeTimers();
    const invoke = vi.fn(async () => null);
    installWindow({ __VESPERLY_INTERNALS__: { invoke } });
    const handler = vi.fn();
    const stop = await desktopBridge.subscribeOpenDailyIssue(handler);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(invoke).not.toHaveBeenCalled();
    stop();
    let h: ((e: { event: string; payload: unknown }) => void) | null = null;
    installWindow({
      __VESPERLY_INTERNALS__: { invoke },
      __VESPERLY__: { event: { listen: async (_e: string, fn: typeof h) => ((h = fn), () => {}) } },
    });
    await desktopBridge.subscribeOpenDailyIssue(handler);
    h!({ event: 'open-daily-issue', payload: { issue_date: '2026-12-16', web_url: 'https://a/' } });
    expect(handler).toHaveBeenCalledWith({ issue_date: '2026-12-16', web_url: 'https://a/' });
  });
});

describe('single-link stream', () => {
  test('with the channel class: messages arrive through the channel', async () => {
    class Channel {
      onmessage: ((m: unknown) => void) | null = null;
    }
    const invoke = vi.fn(async (_cmd: string, args?: Record<string, unknown>) => {
      const ch = args?.onEvent as Channel;
      ch.onmessage?.({ kind: 'event', event: 'progress', data: '{}' });
      ch.onmessage?.({ kind: 'done', status: 200 });
      return null;
    });
    installWindow({ __VESPERLY_INTERNALS__: { invoke }, __VESPERLY__: { core: { invoke, Channel } } });
    const events: unknown[] = [];
    await desktopBridge.streamSingleLink('https://v.douyin.com/x', (e) => events.push(e));
    expect(invoke.mock.calls[0]?.[0]).toBe('desktop_stream_single_link');
    expect(events).toEqual([
      { kind: 'event', event: 'progress', data: '{}' },
      { kind: 'done', status: 200 },
    ]);
  });

  test.each([
    [200, '{"content":{}}', [{ kind: 'event', event: 'result', data: '{"content":{}}' }, { kind: 'done', status: 200 }], null],
    [500, '{"error":"SYSTEM_BUSY"}', [{ kind: 'error', message: '{"error":"SYSTEM_BUSY"}', status: 500 }], 'HTTP_500'],
  ])('without it, one request: status %i', async (status, body, expected, thrown) => {
    const invoke = vi.fn(async () => ({ status, body }));
    installWindow({ __VESPERLY_INTERNALS__: { invoke } });
    const events: unknown[] = [];
    const run = desktopBridge.streamSingleLink('a link', (e) => events.push(e));
    if (thrown) await expect(run).rejects.toThrow(thrown);
    else await run;
    expect(invoke).toHaveBeenCalledWith('desktop_api_request', {
      method: 'POST',
      path: '/api/v2/pipeline/single-link',
      body: JSON.stringify({ text: 'a link' }),
    });
    expect(events).toEqual(expected);
  });
});
