// @vitest-environment happy-dom
// The library store as a real React component when the library is not what was asked for: a
// load never stays loading, whatever goes wrong while the notes are put together.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { AuthProvider } from '../../src/data/auth';
import { LibraryProvider, useLibrary, type LibraryValue } from '../../src/data/store/library';
import libraryItem from '../fixtures/notes-library-item.json';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let library: LibraryValue | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  library = null;
  vi.unstubAllGlobals();
});

function Probe() {
  library = useLibrary();
  return null;
}

function serve(replies: Record<string, { status: number; body: unknown }>) {
  vi.stubGlobal('fetch', async (url: string) => {
    const reply = replies[url.split('?')[0] as string] ?? { status: 404, body: {} };
    return new Response(typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body), { status: reply.status });
  });
}

async function mount() {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => {
    root!.render(
      <MemoryRouter>
        <AuthProvider>
          <LibraryProvider>
            <Probe />
          </LibraryProvider>
        </AuthProvider>
      </MemoryRouter>,
    );
  });
}

async function until(check: () => boolean, what: string) {
  for (let i = 0; i < 200; i++) {
    if (check()) return;
    await act(async () => {
      await new Promise((r) => setTimeout(r, 10));
    });
  }
  throw new Error(`timed out waiting for ${what}; the library is ${library?.status}`);
}

describe('a library that is not what was asked for', () => {
  test('a malformed item and entries that are not items: the good items load, the others are counted', async () => {
    serve({
      '/api/v3/auth/me': { status: 200, body: { user: { id: 'u1' }, mode: 'invite' } },
      '/api/v3/library': {
        status: 200,
        body: { total: 5, items: [libraryItem, { ...libraryItem, aweme_id: '7300000000000000002', title: 12345, legacy_tags: 'x' }, null, 7, 'x'] },
      },
    });
    await mount();
    await until(() => library?.status === 'ready', 'a ready library');
    expect(library!.notes).toHaveLength(2);
    expect(library!.notes.map((n) => n.title)).toContain('未命名收藏');
    expect(library!.meta?.skipped).toBe(3);
  });

  test('a fault while the notes are put together ends in the error state, never loading for ever', async () => {
    // offline, with a local index whose note the column regrouping cannot read
    serve({
      '/api/v3/auth/me': { status: 503, body: {} },
      '/data/index.json': { status: 200, body: { meta: {}, notes: [{ id: 'n1', title: 't', date: '2025-01-01', col: 'misc', tags: 5 }] } },
    });
    await mount();
    await until(() => library?.status === 'error', 'the error state');
    expect(library!.loadError).toBe('加载书架失败，请检查网络后重试。');
  });
});
