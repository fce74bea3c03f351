// The interface's routes and the providers around them. Pages are modules of their own,
// loaded when their route is first visited.
import { StrictMode, Suspense, lazy, type ComponentType } from 'react';
import { BrowserRouter, HashRouter, Navigate, Route, Routes } from 'react-router';
import { AuthProvider, statusForFailure } from '../data/auth';
import { isDesktop } from '../data/bridge';
import { FeedbackProvider, RouteBoundary } from '../kit/feedback/Feedback';
import { ToastProvider } from '../kit/Toast';
import { BootSplash } from './BootSplash';
import { AuthGate } from './gate';

// React reveals a page that suspended no sooner than 300 ms after its fallback appeared, and
// a lazy page suspends on its first render even when its module is already in. The first pages
// are loaded ahead (see preloadFirstPages); once a module is in, its page is handed over at once
// and renders without suspending.
export function preloadable<P extends object>(
  load: () => Promise<{ default: ComponentType<P> }>,
): [ComponentType<P>, () => Promise<unknown>] {
  let loaded: { default: ComponentType<P> } | null = null;
  const loadOnce = () =>
    load().then((module) => {
      loaded = module;
      return module;
    });
  const handOver = () =>
    loaded
      ? // a thenable that answers at once: React takes the module before it would suspend
        ({ then: (take: (module: { default: ComponentType<P> }) => void) => take(loaded!) } as unknown as Promise<{
          default: ComponentType<P>;
        }>)
      : loadOnce();
  return [lazy(handOver), loadOnce];
}

const [WelcomePage, loadWelcomePage] = preloadable(() => import('../features/welcome/WelcomePage'));
const [Shell, loadShell] = preloadable(() => import('./shell/Shell'));
const [IssuePage, loadIssuePage] = preloadable(() => import('../features/issue/IssuePage'));
const SampleIssuePage = lazy(() => import('../features/sample/SampleIssuePage'));
const ExtensionPage = lazy(() => import('../features/companion/ExtensionPage'));
const ExtensionConnectPage = lazy(() => import('../features/companion/ExtensionConnectPage'));
const ShelfPage = lazy(() => import('../features/shelf/ShelfPage'));
const ReaderPage = lazy(() => import('../features/reader/ReaderPage'));
const AskPage = lazy(() => import('../features/ask/AskPage'));
const MePage = lazy(() => import('../features/me/MePage'));

function AppRoutes() {
  return (
    <Routes>
      <Route path="/welcome" element={<WelcomePage />} />
      <Route path="/sample" element={<SampleIssuePage />} />
      <Route path="/extension" element={<ExtensionPage />} />
      <Route path="/extension/connect" element={<ExtensionConnectPage />} />
      <Route element={<Shell />}>
        <Route index element={<IssuePage />} />
        <Route path="issue" element={<IssuePage />} />
        <Route path="shelf" element={<ShelfPage />} />
        <Route path="read/:id" element={<ReaderPage />} />
        <Route path="read/:id/:refId" element={<ReaderPage />} />
        <Route path="ask" element={<AskPage />} />
        <Route path="ask/:q" element={<AskPage />} />
        <Route path="me" element={<MePage />} />
        <Route path="setup" element={<Navigate to="/me" replace />} />
        <Route path="*" element={<Navigate to="/issue" replace />} />
      </Route>
    </Routes>
  );
}

export function App() {
  // Inside the desktop the page is one embedded file, so routes live in the fragment.
  const Router = isDesktop() ? HashRouter : BrowserRouter;
  return (
    <StrictMode>
      <Router>
        <ToastProvider>
          <AuthProvider>
            <FeedbackProvider>
              <AuthGate>
                <RouteBoundary>
                  <Suspense fallback={<BootSplash />}>
                    <AppRoutes />
                  </Suspense>
                </RouteBoundary>
              </AuthGate>
            </FeedbackProvider>
          </AuthProvider>
        </ToastProvider>
      </Router>
    </StrictMode>
  );
}

// The sign-in answer leads to the welcome page or to the shell with the daily issue, and the
// first page comes up without a second splash when its modules are in by then. The modules of
// the page the answer leads to load as soon as it is in, and only those: the others would be
// read and run for nothing while the first page is being made. When the interface is up before
// the answer, both load meanwhile, so a slow answer never leaves the page waiting for its
// module. A module that fails here fails again, visibly, where its page mounts.
export function preloadFirstPages(accountCheck: Promise<unknown>, interfaceUp: Promise<unknown>): void {
  const signedInPages = [loadShell, loadIssuePage];
  let started = false;
  const load = (loaders: Array<() => Promise<unknown>>) => {
    if (started) return;
    started = true;
    for (const loader of loaders) loader().catch(() => undefined);
  };
  accountCheck.then(
    () => load(signedInPages),
    (err: unknown) => load(statusForFailure(err) === 'anonymous' ? [loadWelcomePage] : signedInPages),
  );
  interfaceUp.then(
    () => load([loadWelcomePage, ...signedInPages]),
    () => undefined,
  );
}
