import { StrictMode, Suspense, lazy } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter, HashRouter, Navigate, Route, Routes } from 'react-router';
import { applyTheme, initialTheme } from './theme';
import { isDesktop } from './bridge';
import { AuthGate, AuthProvider } from './auth';
import { BootSplash } from './BootSplash';
import { FeedbackProvider } from './components/Feedback';
import { ToastProvider } from './components/Toast';
import './styles.css';

// Before anything renders, so the first paint already has the right colours.
applyTheme(initialTheme());

const loadWelcomePage = () => import('./pages/WelcomePage');
const loadShell = () => import('./components/Shell');
const loadIssuePage = () => import('./pages/IssuePage');
const WelcomePage = lazy(loadWelcomePage);
const SampleIssuePage = lazy(() => import('./pages/SampleIssuePage'));
const ExtensionPage = lazy(() => import('./pages/ExtensionPage'));
const ExtensionConnectPage = lazy(() => import('./pages/ExtensionConnectPage'));
const Shell = lazy(loadShell);
const IssuePage = lazy(loadIssuePage);
const ShelfPage = lazy(() => import('./pages/ShelfPage'));
const ReaderPage = lazy(() => import('./pages/ReaderPage'));
const AskPage = lazy(() => import('./pages/AskPage'));
const MePage = lazy(() => import('./pages/MePage'));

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

function App() {
  // Inside the desktop the page is one embedded file, so routes live in the fragment.
  const Router = isDesktop() ? HashRouter : BrowserRouter;
  return (
    <StrictMode>
      <Router>
        <ToastProvider>
          <AuthProvider>
            <FeedbackProvider>
              <AuthGate>
                <Suspense fallback={<BootSplash />}>
                  <AppRoutes />
                </Suspense>
              </AuthGate>
            </FeedbackProvider>
          </AuthProvider>
        </ToastProvider>
      </Router>
    </StrictMode>
  );
}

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

// The sign-in answer leads to the welcome page or to the shell with the daily issue: their
// modules load while the cloud is asked, and the first page then comes up without a second
// splash. A module that fails here fails again, visibly, where its page mounts.
function preloadFirstPages(): void {
  for (const load of [loadWelcomePage, loadShell, loadIssuePage]) load().catch(() => undefined);
}

const root = document.getElementById('root');
if (root) {
  preloadFirstPages();
  void applyStyleSheet().then(() => createRoot(root).render(<App />));
}
