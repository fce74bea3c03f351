import { createRoot } from 'react-dom/client';
import { applyTheme, initialTheme } from './kit/theme';
import { App, preloadFirstPages } from './app/App';
import { PUBLIC_PATHS } from './app/gate';
import { startAccountCheck } from './data/api';
import type { Me } from './data/auth';
import { isDesktop } from './data/bridge';
import { prefetchLibrary } from './data/library-pages';
import './styles.css';

// Marks of the start-up timeline (bench/shell_bench.py reads them).
performance.mark('vesperly:start');
// The sign-in check first: the first page waits on its answer, and the cloud answers while the
// style sheet and the interface load.
const accountCheck = startAccountCheck();
// Signed in, the library and today's issue are asked for with the answer, not once the shell is
// up; a start on a page outside the shell (the welcome or sample page) has no use for them.
const openedOn = (isDesktop() ? window.location.hash.replace(/^#/, '') : window.location.pathname).split('?')[0] || '/';
accountCheck.then(
  (me) => {
    const account = (me as Me).user?.id;
    if (typeof account === 'string' && account && !PUBLIC_PATHS.has(openedOn)) prefetchLibrary(account);
  },
  () => undefined,
);
// Before anything renders, so the first paint already has the right colours.
applyTheme(initialTheme());

// The built page only preloads the style sheet, so that its own splash paints without waiting
// for it; the sheet is applied here and the interface mounts once it is in (by then it has
// mostly arrived: the modules are larger). The dev server injects styles with the modules.
function applyStyleSheet(): Promise<void> {
  const preload = document.querySelector<HTMLLinkElement>('link[rel="preload"][as="style"]');
  if (!preload) return Promise.resolve();
  const sheet = document.createElement('link');
  sheet.rel = 'stylesheet';
  sheet.crossOrigin = preload.crossOrigin;
  sheet.href = preload.href;
  // A sheet that fails to load leaves the interface unstyled but usable: mount anyway.
  const settled = new Promise<void>((resolve) => {
    sheet.addEventListener('load', () => resolve(), { once: true });
    sheet.addEventListener('error', () => resolve(), { once: true });
  });
  document.head.append(sheet);
  return settled;
}

const root = document.getElementById('root');
if (root) {
  const interfaceUp = applyStyleSheet().then(() => createRoot(root).render(<App />));
  preloadFirstPages(accountCheck, interfaceUp);
}
