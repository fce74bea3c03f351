// Which page modules the boot loads ahead: the page the sign-in answer leads to, or both first
// pages when the interface is up before the answer.
import type { ComponentType } from 'react';
import { beforeEach, describe, expect, test, vi } from 'vitest';

const loaded = new Set<string>();
const pages: Array<[string, string]> = [
  ['welcome', '../../src/features/welcome/WelcomePage'],
  ['shell', '../../src/app/shell/Shell'],
  ['issue', '../../src/features/issue/IssuePage'],
];

// Waits until `expected` loaded, then a little longer, so that a module loaded by mistake shows.
async function loadedAfterwards(expected: string[]): Promise<string[]> {
  await vi.waitFor(() => expect([...loaded].sort()).toEqual(expect.arrayContaining(expected)));
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  return [...loaded].sort();
}

describe('the first pages loaded ahead', () => {
  // Fresh modules for every case, and page modules that note when they are loaded.
  beforeEach(() => {
    vi.resetModules();
    loaded.clear();
    for (const [name, file] of pages) {
      vi.doMock(file, () => {
        loaded.add(name);
        return { default: () => null };
      });
    }
  });

  // [label, the account answer (null: a signed-in account; else the failure's code and status), pages]
  test.each([
    ['a signed-in account', null, ['issue', 'shell']],
    ['a 401 from the cloud', ['AUTH_REQUIRED', 401], ['welcome']],
    ['an unreachable cloud', ['NETWORK_ERROR', 0], ['issue', 'shell']],
    ['another failure', ['SYSTEM_BUSY', 503], ['issue', 'shell']],
  ] as const)('an answer before the interface is up (%s) loads only the page it leads to', async (_label, failure, expected) => {
    // the modules as the boot sees them, after the reset
    const { ApiError } = await import('../../src/data/api');
    const { preloadFirstPages } = await import('../../src/app/App');
    const answer = failure ? Promise.reject(new ApiError(failure[0], failure[1])) : Promise.resolve({ user: { id: 'u' } });
    answer.catch(() => undefined);
    preloadFirstPages(answer, new Promise(() => undefined));
    expect(await loadedAfterwards([...expected])).toEqual(expected);
  });

  test('an interface up before the answer loads both first pages meanwhile', async () => {
    const { preloadFirstPages } = await import('../../src/app/App');
    let answer!: (v: unknown) => void;
    preloadFirstPages(new Promise((resolve) => (answer = resolve)), Promise.resolve());
    expect(await loadedAfterwards(['issue', 'shell', 'welcome'])).toEqual(['issue', 'shell', 'welcome']);
    answer({ user: { id: 'u' } });
  });
});

describe('a page loaded ahead', () => {
  // React reveals a page that suspended no sooner than 300 ms after its fallback appeared: a
  // page whose module is in renders on its first try, without suspending.
  test('renders at once once its module is in, and shows the fallback only before', async () => {
    const { createElement, Suspense } = await import('react');
    const { renderToString } = await import('react-dom/server');
    const { preloadable } = await import('../../src/app/App');
    const module: { default: ComponentType<object> } = { default: () => createElement('p', null, 'the page') };
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const page = () => preloadable<object>(() => gate.then(() => module));
    const firstRender = (Page: ReturnType<typeof page>[0]) =>
      renderToString(createElement(Suspense, { fallback: 'waiting' }, createElement(Page)));

    const [Early, loadEarly] = page();
    const loading = loadEarly();
    expect(firstRender(Early)).toContain('waiting');
    const [Ahead, loadAhead] = page();
    release();
    await Promise.all([loading, loadAhead()]);
    expect(firstRender(Ahead)).toBe('<!--$--><p>the page</p><!--/$-->');
  });
});
