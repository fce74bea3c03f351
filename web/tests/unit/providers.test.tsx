// @vitest-environment happy-dom
// The sign-in state and the library store as real React components, against a scripted fetch.
import { act, useState, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter, useLocation, useNavigate } from 'react-router';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { api } from '../../src/data/api';
import { AuthProvider, useAuth, type AuthState } from '../../src/data/auth';
import { AuthGate } from '../../src/app/gate';
import { FeedbackProvider, openFeedback } from '../../src/kit/feedback/Feedback';
import { ToastProvider } from '../../src/kit/Toast';
import { errorMessage } from '../../src/data/errors';
import { LibraryProvider, useLibrary, type LibraryValue } from '../../src/data/store/library';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Reply = { status: number; body: unknown; delayMs?: number };
type Route = (url: string, init?: RequestInit) => Reply | Promise<Reply>;

let calls: Array<{ url: string; method: string; body: string | null }> = [];
let route: Route = () => ({ status: 404, body: {} });

function installCloud(r: Route) {
  route = r;
}

beforeEach(() => {
  calls = [];
  localStorage.clear();
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    calls.push({ url, method: init?.method ?? 'GET', body: (init?.body as string | undefined) ?? null });
    const reply = await route(url, init);
    if (reply.delayMs) await new Promise((r) => setTimeout(r, reply.delayMs));
    return new Response(typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body), { status: reply.status });
  });
});

let root: Root | null = null;
let auth: AuthState | null = null;
let library: LibraryValue | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  auth = null;
  library = null;
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function Probe() {
  auth = useAuth();
  library = useLibrary();
  return null;
}

async function mount(children: ReactNode = <Probe />) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => {
    root!.render(
      <MemoryRouter>
        <AuthProvider>
          <LibraryProvider>{children}</LibraryProvider>
        </AuthProvider>
      </MemoryRouter>,
    );
  });
}

async function settle(ms = 0) {
  await act(async () => {
    await new Promise((r) => setTimeout(r, ms));
  });
}

async function until(check: () => boolean, what: string) {
  for (let i = 0; i < 100; i++) {
    if (check()) return;
    await settle(10);
  }
  throw new Error(`timed out waiting for ${what}`);
}

const ME = { user: { id: 'u1' }, mode: 'invite', quota: { credits: 3 } };
const item = (id: string, over: Record<string, unknown> = {}) => ({
  collection_id: `c-${id}`,
  aweme_id: id,
  title: `第 ${id} 条 宝宝育儿`,
  status: 'complete',
  legacy_date: '2025-05-01',
  ...over,
});

function path(url: string) {
  return url.split('?')[0];
}

describe('sign-in state and library', () => {
  test('signed in: the whole library loads, becomes notes, and is indexed when idle', async () => {
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: ME };
      if (path(url) === '/api/v3/library') return { status: 200, body: { total: 2, items: [item('7300000000001', { reading_status: 'read' }), item('7300000000002', { legacy_date: '2025-06-01' })] } };
      if (url === '/api/v3/issues/today') return { status: 200, body: { ok: true, issue: { issueDate: '2026-12-16' } } };
      return { status: 404, body: {} };
    });
    await mount();
    await until(() => library?.status === 'ready', 'a ready library');
    expect(auth?.status).toBe('ready');
    expect(library!.notes.map((n) => n.id)).toEqual(['7300000000002', '7300000000001']);
    expect(library!.serverIssue).toEqual({ issueDate: '2026-12-16' });
    expect(library!.read.has('7300000000001')).toBe(true);
    expect(library!.colStats[0]?.id).toBe('kids');
    await until(() => library?.index !== null, 'the search index');
    expect(library!.index!.search('育儿').length).toBe(2);
  });

  test('a first load is shown before its notes are worked out whole; a reload of the same library keeps them and stays settled', async () => {
    let reads = 0;
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: ME };
      if (path(url) === '/api/v3/library') {
        reads += 1;
        return { status: 200, body: { total: 2, items: [item('7300000000001', { reading_status: reads > 1 ? 'read' : null }), item('7300000000002')] } };
      }
      return { status: 200, body: {} };
    });
    const seen: Array<[string, boolean]> = [];
    function Watch() {
      library = useLibrary();
      seen.push([library.status, library.settled]);
      return null;
    }
    await mount(<Watch />);
    await until(() => library?.settled === true && library.status === 'ready', 'a settled library');
    // the notes came out before they were worked out whole
    expect(seen).toContainEqual(['ready', false]);
    const notes = library!.notes;
    seen.length = 0;
    act(() => library!.reload());
    await until(() => library!.read.has('7300000000001'), 'the reload');
    await settle(20);
    expect(library!.notes).toBe(notes);
    expect(seen.every(([, settled]) => settled)).toBe(true);
  });

  test('read marks are stored and sent once a collection id is known', async () => {
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: ME };
      if (path(url) === '/api/v3/library') return { status: 200, body: { total: 1, items: [item('7300000000001')] } };
      return { status: 200, body: {} };
    });
    await mount();
    await until(() => library?.status === 'ready', 'a ready library');
    act(() => library!.markRead('7300000000001'));
    act(() => library!.markRead('7300000000001'));
    act(() => library!.markRead('unknown'));
    await settle();
    expect(JSON.parse(localStorage.getItem('vyv3:read') ?? '[]')).toEqual(['7300000000001', 'unknown']);
    const patches = calls.filter((c) => c.method === 'PATCH');
    expect(patches.map((c) => [c.url, c.body])).toEqual([
      ['/api/v3/reading/c-7300000000001', '{"status":"read"}'],
      ['/api/v3/reading/c-7300000000001', '{"status":"read"}'],
    ]);
  });

  test('a 401 from another request while ready signs out and clears the library', async () => {
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: ME };
      if (path(url) === '/api/v3/library') return { status: 200, body: { total: 1, items: [item('7300000000001')] } };
      if (url === '/api/v3/sync/backlog') return { status: 401, body: { error: 'AUTH_REQUIRED' } };
      return { status: 200, body: {} };
    });
    await mount();
    await until(() => library?.status === 'ready', 'a ready library');
    await act(async () => {
      await api.syncBacklog().catch(() => {});
    });
    expect(auth?.status).toBe('anonymous');
    expect(auth?.me).toBeNull();
    expect(library!.status).toBe('empty');
    expect(library!.notes).toEqual([]);
  });

  test('signed out: anonymous and an empty library, without asking for it', async () => {
    installCloud(() => ({ status: 401, body: { error: 'AUTH_REQUIRED' } }));
    await mount();
    await until(() => auth?.status === 'anonymous', 'anonymous');
    await settle(20);
    expect(library!.status).toBe('empty');
    expect(calls.map((c) => c.url)).toEqual(['/api/v3/auth/me']);
  });

  test('offline: the local index stands in for the library', async () => {
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return { status: 502, body: 'bad gateway' };
      if (url === '/data/index.json?v=0') {
        return { status: 200, body: { meta: { root: 'notes', skipped: 1 }, notes: [{ id: 'n1', title: '本地', date: '2024-01-01', col: '育儿', tags: [], text: '' }] } };
      }
      return { status: 404, body: {} };
    });
    await mount();
    await until(() => library?.status === 'ready', 'a ready library');
    expect(auth?.status).toBe('offline');
    expect(library!.notes.map((n) => [n.id, n.col])).toEqual([['n1', 'kids']]);
    expect(library!.meta).toMatchObject({ root: 'notes', skipped: 1, count: 1 });
  });

  test('a failed library load shows its user text', async () => {
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: ME };
      if (path(url) === '/api/v3/library') return { status: 503, body: { error: 'SYSTEM_BUSY' } };
      return { status: 404, body: {} };
    });
    await mount();
    await until(() => library?.status === 'error', 'an error');
    expect(library!.loadError).toBe(errorMessage('SYSTEM_BUSY'));
  });

  test('a superseded load is dropped: the later reload wins even when the earlier answer comes last', async () => {
    let n = 0;
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: ME };
      if (path(url) === '/api/v3/library') {
        n += 1;
        return n === 1
          ? { status: 200, body: { total: 1, items: [item('7300000000001')] }, delayMs: 150 }
          : { status: 200, body: { total: 1, items: [item('7300000000002')] } };
      }
      return { status: 200, body: {} };
    });
    await mount();
    await until(() => calls.some((c) => path(c.url) === '/api/v3/library'), 'the first load');
    act(() => library!.reload());
    await until(() => library?.status === 'ready', 'a ready library');
    await settle(250);
    expect(library!.notes.map((n) => n.id)).toEqual(['7300000000002']);
  });

  test('overlapping refreshes: only the newest answer is applied', async () => {
    let n = 0;
    installCloud((url) => {
      if (url === '/api/v3/auth/me') {
        n += 1;
        return n === 1 ? { status: 500, body: {}, delayMs: 120 } : { status: 200, body: ME };
      }
      return { status: 200, body: { total: 0, items: [] } };
    });
    await mount();
    await act(async () => {
      await auth!.refresh();
    });
    expect(auth!.status).toBe('ready');
    await settle(200);
    expect(auth!.status).toBe('ready');
  });

  test.each([
    ['invite', 'anonymous', 1],
    ['local', 'ready', 2],
  ])('logout of a %s account ends %s', async (mode, status, meCalls) => {
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: { ...ME, mode } };
      if (url === '/api/v3/auth/logout') return { status: 200, body: {} };
      return { status: 200, body: { total: 0, items: [] } };
    });
    await mount();
    await until(() => auth?.status === 'ready', 'ready');
    await act(async () => {
      await auth!.logout();
    });
    expect(auth!.status).toBe(status);
    expect(calls.filter((c) => c.url === '/api/v3/auth/logout').map((c) => [c.method, c.body])).toEqual([['POST', '{}']]);
    expect(calls.filter((c) => c.url === '/api/v3/auth/me')).toHaveLength(meCalls);
  });

  test('while items are processing the library reloads every 8 s, and a drop in their number refreshes the account', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let loads = 0;
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: ME };
      if (path(url) === '/api/v3/library') {
        loads += 1;
        const stillProcessing = loads < 3;
        return { status: 200, body: { total: 1, items: [item('7300000000001', stillProcessing ? { status: 'processing' } : {})] } };
      }
      return { status: 200, body: {} };
    });
    await mount();
    await until(() => library?.enrichingCount === 1, 'one item processing');
    const meCalls = () => calls.filter((c) => c.url === '/api/v3/auth/me').length;
    expect(meCalls()).toBe(1);
    await act(async () => {
      vi.advanceTimersByTime(7999);
    });
    expect(loads).toBe(1);
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    await until(() => loads === 2, 'the second load');
    await act(async () => {
      vi.advanceTimersByTime(8000);
    });
    await until(() => library?.enrichingCount === 0, 'processing done');
    await until(() => meCalls() === 2, 'the account refresh');
    await act(async () => {
      vi.advanceTimersByTime(24_000);
    });
    expect(loads).toBe(3);
  });

  test('coming back online or to the page refreshes an offline or signed-in account, not an anonymous one', async () => {
    let meStatus = 502;
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return meStatus === 200 ? { status: 200, body: ME } : { status: meStatus, body: {} };
      return { status: 200, body: { total: 0, items: [] } };
    });
    await mount();
    await until(() => auth?.status === 'offline', 'offline');
    meStatus = 200;
    await act(async () => {
      window.dispatchEvent(new Event('online'));
    });
    await until(() => auth?.status === 'ready', 'ready after online');
    meStatus = 401;
    await act(async () => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await until(() => auth?.status === 'anonymous', 'anonymous after the page shows again');
    const before = calls.filter((c) => c.url === '/api/v3/auth/me').length;
    await act(async () => {
      window.dispatchEvent(new Event('online'));
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await settle(20);
    expect(calls.filter((c) => c.url === '/api/v3/auth/me')).toHaveLength(before);
  });

  test('useAuth and useLibrary outside their providers throw their fixed texts', async () => {
    function Bare({ hook }: { hook: () => unknown }) {
      hook();
      return null;
    }
    const errors: string[] = [];
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const hook of [useAuth, useLibrary]) {
      const host = document.createElement('div');
      const r = createRoot(host, { onUncaughtError: (e) => errors.push((e as Error).message) });
      try {
        await act(async () => r.render(<Bare hook={hook} />));
      } catch (e) {
        if (!errors.includes((e as Error).message)) errors.push((e as Error).message);
      }
      act(() => r.unmount());
    }
    spy.mockRestore();
    expect(errors).toEqual(['useAuth outside AuthProvider', 'LibraryProvider missing']);
  });
});

describe('frame mends', () => {
  test('a ready library survives one failed account refresh: the notes are still there', async () => {
    let meFails = false;
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return meFails ? { status: 503, body: { error: 'SYSTEM_BUSY' } } : { status: 200, body: ME };
      if (path(url) === '/api/v3/library') return { status: 200, body: { total: 1, items: [item('7300000000001')] } };
      if (url === '/api/v3/issues/today') return { status: 200, body: { ok: true, issue: { issueDate: '2026-12-16' } } };
      return { status: 404, body: {} };
    });
    await mount();
    await until(() => library?.status === 'ready', 'a ready library');
    meFails = true;
    await act(async () => {
      await auth!.refresh();
    });
    expect(auth!.status).toBe('offline');
    await settle(30);
    expect(library!.status).toBe('ready');
    expect(library!.notes.map((n) => n.id)).toEqual(['7300000000001']);
    expect(library!.serverIssue).toEqual({ issueDate: '2026-12-16' });
    // back online as the same account: nothing is cleared, the library is fetched again
    meFails = false;
    const before = calls.filter((c) => path(c.url) === '/api/v3/library').length;
    await act(async () => {
      await auth!.refresh();
    });
    await until(() => calls.filter((c) => path(c.url) === '/api/v3/library').length > before, 'a new library load');
    await settle(20);
    expect(library!.notes.map((n) => n.id)).toEqual(['7300000000001']);
  });

  test('another account after a failed refresh still clears the previous library', async () => {
    let who: 'a' | 'down' | 'b' = 'a';
    installCloud((url) => {
      if (url === '/api/v3/auth/me') {
        if (who === 'down') return { status: 502, body: '' };
        return { status: 200, body: { ...ME, user: { id: who === 'a' ? 'u1' : 'u2' } } };
      }
      if (path(url) === '/api/v3/library') {
        return who === 'b'
          ? { status: 200, body: { total: 0, items: [] } }
          : { status: 200, body: { total: 1, items: [item('7300000000001')] } };
      }
      return { status: 404, body: {} };
    });
    await mount();
    await until(() => library?.status === 'ready', 'a ready library');
    who = 'down';
    await act(async () => {
      await auth!.refresh();
    });
    who = 'b';
    await act(async () => {
      await auth!.refresh();
    });
    await until(() => library?.status === 'empty', 'the second account’s empty library');
    expect(library!.notes).toEqual([]);
  });

  test('a failed issue call during a reload keeps the issue already known', async () => {
    let issueFails = false;
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: ME };
      if (path(url) === '/api/v3/library') return { status: 200, body: { total: 1, items: [item('7300000000001')] } };
      if (url === '/api/v3/issues/today') {
        return issueFails ? { status: 500, body: {} } : { status: 200, body: { ok: true, issue: { issueDate: '2026-12-16', totalCount: 4 } } };
      }
      return { status: 404, body: {} };
    });
    await mount();
    await until(() => library?.serverIssue !== null, 'the issue');
    issueFails = true;
    const loads = calls.filter((c) => c.url === '/api/v3/issues/today').length;
    act(() => library!.reload());
    await until(() => calls.filter((c) => c.url === '/api/v3/issues/today').length > loads, 'the reload');
    await settle(30);
    expect(library!.serverIssue).toEqual({ issueDate: '2026-12-16', totalCount: 4 });
  });

  test('a stored read list of the wrong shape is read as absent instead of breaking the render', async () => {
    for (const raw of ['null', '{"a":1}', '"text"', '7']) {
      localStorage.setItem('vyv3:read', raw);
      installCloud((url) => {
        if (url === '/api/v3/auth/me') return { status: 200, body: ME };
        if (path(url) === '/api/v3/library') return { status: 200, body: { total: 1, items: [item('7300000000001')] } };
        return { status: 404, body: {} };
      });
      await mount();
      await until(() => library?.status === 'ready', `a ready library with ${raw} stored`);
      expect(library!.read.size).toBe(0);
      act(() => root?.unmount());
      root = null;
    }
  });

  test('"today" moves on at midnight without a new render from anywhere else', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(new Date(2026, 11, 16, 23, 59, 50));
    installCloud(() => ({ status: 401, body: { error: 'AUTH_REQUIRED' } }));
    await mount();
    expect(library!.today).toBe('2026-12-16');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(15_000);
    });
    expect(library!.today).toBe('2026-12-17');
  });
});

describe('sign-in gate', () => {
  test('subscribes to the desktop open-issue event once, however often the route changes', async () => {
    const listens: string[] = [];
    let unlistened = 0;
    let emit: ((e: { event: string; payload: unknown }) => void) | null = null;
    const invoke = async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === 'desktop_api_request' && args?.path === '/api/v3/auth/me') return { status: 200, body: JSON.stringify(ME) };
      return { status: 404, body: '' };
    };
    const w = window as unknown as Record<string, unknown>;
    w.__VESPERLY_INTERNALS__ = { invoke };
    w.__VESPERLY__ = {
      core: { invoke },
      event: {
        listen: async (event: string, handler: (e: { event: string; payload: unknown }) => void) => {
          listens.push(event);
          emit = handler;
          return () => {
            unlistened += 1;
          };
        },
      },
    };
    let go: ((to: string) => void) | null = null;
    let where = '';
    function Nav() {
      const navigate = useNavigate();
      const location = useLocation();
      go = navigate;
      where = location.pathname;
      return null;
    }
    try {
      const host = document.createElement('div');
      document.body.appendChild(host);
      root = createRoot(host);
      await act(async () => {
        root!.render(
          <MemoryRouter initialEntries={['/sample']}>
            <AuthProvider>
              <AuthGate>
                <Nav />
              </AuthGate>
            </AuthProvider>
          </MemoryRouter>,
        );
      });
      await until(() => auth === null && listens.length === 1, 'the subscription');
      for (const to of ['/shelf', '/me', '/read/1', '/ask']) {
        await act(async () => go!(to));
        await settle(5);
      }
      expect(where).toBe('/ask');
      expect(listens).toEqual(['open-daily-issue']);
      expect(unlistened).toBe(0);
      await act(async () => emit!({ event: 'open-daily-issue', payload: { issue_date: '2026-12-16', web_url: '' } }));
      expect(where).toBe('/issue');
    } finally {
      delete w.__VESPERLY_INTERNALS__;
      delete w.__VESPERLY__;
    }
  });
});

describe('feedback sheet', () => {
  test('a change of account closes the sheet, clears every field and drops the answer still in flight', async () => {
    let who = 'u1';
    let release: (() => void) | null = null;
    installCloud(async (url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: { ...ME, user: { id: who, email: `${who}@example.com` } } };
      if (url === '/api/v3/feedback') {
        await new Promise<void>((r) => {
          release = r;
        });
        return { status: 200, body: { ok: true } };
      }
      return { status: 404, body: {} };
    });
    const host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
    await act(async () => {
      root!.render(
        <MemoryRouter initialEntries={['/read/7300000000001?from=x']}>
          <ToastProvider>
            <AuthProvider>
              <FeedbackProvider>
                <Probe2 />
              </FeedbackProvider>
            </AuthProvider>
          </ToastProvider>
        </MemoryRouter>,
      );
    });
    await until(() => auth?.status === 'ready', 'signed in');
    act(() => openFeedback({ itemId: '7300000000001', errorCode: 'SYSTEM_BUSY' }));
    const message = () => document.getElementById('fb-message') as HTMLTextAreaElement | null;
    const contact = () => document.getElementById('fb-contact') as HTMLInputElement | null;
    await until(() => message() !== null, 'the sheet');
    expect(contact()!.value).toBe('u1@example.com');
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
      setter.call(message(), '读到一半页面空白了');
      message()!.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const sendButton = () => Array.from(document.querySelectorAll('button')).find((b) => b.textContent === '发给晓笺团队' || b.textContent === '发送中…');
    await act(async () => sendButton()!.click());
    await until(() => release !== null, 'the request');
    expect(JSON.parse(calls.find((c) => c.url === '/api/v3/feedback')!.body!)).toEqual({
      kind: 'bug',
      message: '读到一半页面空白了',
      contact: 'u1@example.com',
      pagePath: '/read',
      itemId: '7300000000001',
      errorCode: 'SYSTEM_BUSY',
    });
    expect(sendButton()!.textContent).toBe('发送中…');

    who = 'u2';
    await act(async () => {
      await auth!.refresh();
    });
    await until(() => message() === null, 'the sheet closed');
    await act(async () => {
      release!();
      await new Promise((r) => setTimeout(r, 10));
    });
    // the old answer brings no toast and no sheet back
    expect(document.querySelector('.toast')!.className).toBe('toast');
    act(() => openFeedback());
    await until(() => message() !== null, 'the sheet again');
    expect(message()!.value).toBe('');
    expect(contact()!.value).toBe('u2@example.com');
  });
});

function Probe2() {
  auth = useAuth();
  return null;
}

describe('before the library has loaded', () => {
  // The library's answer waits until the test lets it go; every other call answers at once.
  function heldLibrary(items: unknown[]) {
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    installCloud(async (url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: ME };
      if (path(url) === '/api/v3/library') {
        await gate;
        return { status: 200, body: { total: items.length, items } };
      }
      if (url.startsWith('/api/v3/items/')) {
        const id = url.slice('/api/v3/items/'.length);
        return { status: 200, body: { ok: true, collectionId: `c-${id}`, content: { aweme_id: id, title: `第 ${id} 条` }, reading: null, notes: [] } };
      }
      return { status: 200, body: {} };
    });
    return () => act(async () => release());
  }

  const THREE = [item('7300000000003', { legacy_date: '2025-07-01' }), item('7300000000002', { legacy_date: '2025-06-01' }), item('7300000000001')];

  test('a read mark given while the library loads reaches the cloud once it has loaded', async () => {
    const release = heldLibrary(THREE);
    await mount();
    await until(() => auth?.status === 'ready', 'the account');
    expect(library!.status).toBe('loading');
    act(() => library!.markRead('7300000000002'));
    await settle();
    expect(calls.filter((c) => c.method === 'PATCH')).toEqual([]);
    await release();
    await until(() => calls.some((c) => c.method === 'PATCH'), 'the read mark');
    expect(calls.filter((c) => c.method === 'PATCH').map((c) => [c.url, c.body])).toEqual([['/api/v3/reading/c-7300000000002', '{"status":"read"}']]);
  });

  test('a document opened before the library takes its place in it: one note, one cover number', async () => {
    const release = heldLibrary(THREE);
    await mount();
    await until(() => auth?.status === 'ready', 'the account');
    let doc: { idxNum: number } | null = null;
    void library!.loadReaderDoc('7300000000002').then((d) => (doc = d));
    await until(() => calls.some((c) => c.url === '/api/v3/items/7300000000002'), 'the item detail');
    await settle();
    // the detail is in, but its place is not known before the library is
    expect(doc).toBeNull();
    await release();
    await until(() => doc !== null, 'the document');
    expect(doc!.idxNum).toBe(2);
    // opened again after the library loaded: the same number
    expect((await library!.loadReaderDoc('7300000000002', { force: true })).idxNum).toBe(2);
  });

  test('the account for margin notes: kept through a failed check, none when never known', async () => {
    let meFails = false;
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return meFails ? { status: 503, body: { error: 'SYSTEM_BUSY' } } : { status: 200, body: ME };
      if (path(url) === '/api/v3/library') return { status: 200, body: { total: 0, items: [] } };
      return { status: 200, body: {} };
    });
    await mount();
    await until(() => library?.account === 'u1', 'the account');
    meFails = true;
    await act(async () => {
      await auth!.refresh();
    });
    expect(auth!.status).toBe('offline');
    expect(library!.account).toBe('u1');
    act(() => root?.unmount());
    root = null;
    await mount();
    await until(() => auth?.status === 'offline', 'a failed first check');
    expect(library!.account).toBeNull();
  });
});

describe('the issue page across accounts', () => {
  // The page keeps the issue it shows while a changed library's is composed; that must never
  // put the previous account's issue over the next account's notes.
  test('after a change of account the previous account’s issue never comes back, not even for a frame', async () => {
    let who = 'u1';
    const titled = (id: string, title: string) =>
      item(id, { title, summary: `${title}，一段足够长的摘要文字，讲清楚这条收藏说了什么。`, legacy_date: '2026-12-01' });
    installCloud((url) => {
      if (url === '/api/v3/auth/me') return { status: 200, body: { ...ME, user: { id: who } } };
      if (path(url) === '/api/v3/library') {
        const items = who === 'u1' ? [titled('7300000000001', '甲的收藏 宝宝育儿')] : [titled('7300000000009', '乙的收藏 宝宝育儿')];
        return { status: 200, body: { total: 1, items } };
      }
      return { status: 404, body: {} };
    });
    const { default: IssuePage } = await import('../../src/features/issue/IssuePage');
    await mount(
      <ToastProvider>
        <Probe />
        <IssuePage />
      </ToastProvider>,
    );
    const shows = (text: string) => document.body.textContent?.includes(text) ?? false;
    await until(() => shows('甲的收藏'), 'the first account’s issue');
    // every state the page is drawn in from here on, as it is committed
    const seen: string[] = [];
    const watch = new MutationObserver(() => seen.push(shows('甲的收藏') ? 'a' : shows('乙的收藏') ? 'b' : '-'));
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    who = 'u2';
    await act(async () => {
      await auth!.refresh();
    });
    await until(() => shows('乙的收藏'), 'the second account’s issue');
    await settle(20);
    watch.disconnect();
    const left = seen.indexOf('-');
    expect(left).toBeGreaterThanOrEqual(0);
    expect(seen.slice(left)).not.toContain('a');
    expect(shows('甲的收藏')).toBe(false);
  });
});

describe('a long page drawn part by part', () => {
  // One more part per painted frame, never a skipped or repeated part, and always to the end:
  // also in a page whose frames never come (hidden, minimised), where the fallback timer draws.
  test.each([
    ['frames come', false],
    ['frames never come', true],
  ])('%s: every part is drawn, one at a time, and only once ready', async (_, noFrames) => {
    if (noFrames) vi.stubGlobal('requestAnimationFrame', () => 0);
    const { usePaintedSteps } = await import('../../src/kit/frames');
    const seen: number[] = [];
    let setReady: (r: boolean) => void = () => {};
    function Parts() {
      const [ready, set] = useState(false);
      setReady = set;
      const drawn = usePaintedSteps(ready, 6);
      if (seen.at(-1) !== drawn) seen.push(drawn);
      return null;
    }
    await mount(<Parts />);
    await settle(300);
    expect(seen).toEqual([1]);
    act(() => setReady(true));
    // without frames a part comes every 200 ms: waited for by the parts, not by a count of polls
    for (let i = 0; i < 1000 && seen.at(-1) !== 6; i++) await settle(10);
    await settle(300);
    expect(seen).toEqual([1, 2, 3, 4, 5, 6]);
  });
});
