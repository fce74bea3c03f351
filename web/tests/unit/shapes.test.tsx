// @vitest-environment happy-dom
// The desktop snapshot read through its shape, the reader's fallbacks never turning a stumble
// into "not found", and the error boundary under every page.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter, useNavigate } from 'react-router';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { desktopBridge, platformLabel } from '../../src/data/bridge';
import { ReaderDocCache } from '../../src/data/store/reader-docs';
import { RouteBoundary } from '../../src/kit/feedback/Feedback';
import { installDesktop, installFetch, installWindow } from './support';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the desktop snapshot', () => {
  test.each([
    ['a platform that is not a text', { platform: 7 }],
    ['titles and the last sync that are objects', { stage_title: { a: 1 }, stage_subtitle: ['x'], last_sync_display: {} }],
    ['schedule times that are objects', { schedule: { primary_time: {}, morning_time: [], morning_bell_time: 5, morning_bell_enabled: 'yes' } }],
    ['a schedule that is not an object', { schedule: 'x' }],
    ['a quote of the wrong shape', { pending_quote: { pendingVideoIds: 'v1', pendingVideoCount: '3', quoteId: 4 } }],
  ])('%s reads as absent', async (_label, over) => {
    const snapshot = { platform: 'macos', stage: 'idle', stage_title: '等待同步', ...over };
    installDesktop(async () => snapshot);
    const read = (await desktopBridge.getSnapshot()) as unknown as Record<string, unknown>;
    for (const [key, value] of Object.entries(over)) {
      if (key === 'schedule' || key === 'pending_quote') {
        for (const v of Object.values((read[key] ?? {}) as Record<string, unknown>)) expect(['string', 'number', 'boolean'].includes(typeof v) || Array.isArray(v)).toBe(true);
        expect(typeof read.schedule).toBe('object');
      } else expect(read[key]).toBeUndefined();
      expect(value).toBeDefined();
    }
    expect(typeof platformLabel(read.platform)).toBe('string');
  });

  test('a snapshot event of the wrong shape reaches the page read, and one that is not an object not at all', async () => {
    let handler: ((e: { event: string; payload: unknown }) => void) | null = null;
    installDesktop(async () => null, { event: { listen: async (_e: string, h: typeof handler) => ((handler = h), () => {}) } });
    const got: unknown[] = [];
    await desktopBridge.subscribeSnapshot((s) => got.push(s));
    handler!({ event: 'capture-updated', payload: 'x' });
    handler!({ event: 'capture-updated', payload: { platform: {}, stage: 'idle' } });
    expect(got).toEqual([{ stage: 'idle', schedule: {} }]);
  });

  test.each([7, {}, ['macos'], null])('platformLabel of %j never throws', (platform) => {
    installWindow({ navigator: { userAgent: 'X11' } });
    expect(platformLabel(platform)).toBe('晓笺桌面端');
  });
});

describe("the reader's fallbacks", () => {
  const lookup = { position: () => 1, collectionId: () => null };

  test.each([
    [500, '{"error":"SYSTEM_BUSY"}', 'SYSTEM_BUSY'],
    [502, '<html>bad gateway</html>', 'REQUEST_FAILED'],
    [429, '{"error":{"code":"TOO_MANY_REQUESTS","retryAfter":5}}', 'TOO_MANY_REQUESTS'],
    [403, '', 'REQUEST_FAILED'],
  ])('an item answering %i whose fallback finds nothing fails with its own error', async (status, body, code) => {
    installWindow({});
    installFetch((url) => (url.startsWith('/api/v3/items/') ? new Response(body, { status }) : new Response('{"error":"CONTENT_NOT_FOUND"}', { status: 404 })));
    await expect(new ReaderDocCache().load('7300000000000000001', lookup)).rejects.toMatchObject({ code, status });
  });

  test('an item that is not found, with a fallback that finds nothing, is not found', async () => {
    installWindow({});
    installFetch(() => new Response('', { status: 404 }));
    await expect(new ReaderDocCache().load('7300000000000000001', lookup)).rejects.toMatchObject({ code: 'NOT_FOUND', status: 404 });
  });

  test('an archived note answering 500 with no local file fails with its own error', async () => {
    installWindow({});
    installFetch((url) => (url.startsWith('/api/v3/legacy/') ? new Response('{"error":"SYSTEM_BUSY"}', { status: 500 }) : new Response('', { status: 404 })));
    await expect(new ReaderDocCache().load('L-1', lookup)).rejects.toMatchObject({ code: 'SYSTEM_BUSY', status: 500 });
  });
});

describe('the error boundary under every page', () => {
  let root: Root | null = null;
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
  });

  test('a fault shows the text with a retry; the retry and another page try again', async () => {
    const silence = vi.spyOn(console, 'error').mockImplementation(() => {});
    let broken = true;
    let go: ((to: string) => void) | null = null;
    function Page() {
      go = useNavigate();
      if (broken) throw new Error('render fault');
      return <p>页面正文</p>;
    }
    const host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
    await act(async () => {
      root!.render(
        <MemoryRouter initialEntries={['/a']}>
          <p>外框</p>
          <RouteBoundary>
            <Page />
          </RouteBoundary>
        </MemoryRouter>,
      );
    });
    expect(host.textContent).toBe('外框这一页没能显示出来，请重试。重试');
    broken = false;
    await act(async () => host.querySelector('button')!.click());
    expect(host.textContent).toBe('外框页面正文');
    broken = true;
    await act(async () => go!('/b'));
    expect(host.textContent).toContain('没能显示出来');
    broken = false;
    await act(async () => go!('/c'));
    expect(host.textContent).toBe('外框页面正文');
    silence.mockRestore();
  });
});
