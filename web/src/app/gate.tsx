// The sign-in gate: which routes a visitor may open, and the splash or the welcome page for
// the others until the account check has answered.
import { useEffect, useRef, type ReactNode } from 'react';
import { Navigate, useLocation, useNavigate } from 'react-router';
import { useAuth, type AuthStatus } from '../data/auth';
import { desktopBridge } from '../data/bridge';
import { BootSplash } from './BootSplash';

export const PUBLIC_PATHS: ReadonlySet<string> = new Set(['/welcome', '/sample', '/extension', '/extension/connect']);

export type GateDecision = 'splash' | 'welcome' | 'render';

export function gateDecision(status: AuthStatus, pathname: string): GateDecision {
  if (PUBLIC_PATHS.has(pathname)) return 'render';
  if (status === 'checking') return 'splash';
  if (status === 'anonymous') return 'welcome';
  return 'render';
}

export function AuthGate({ children }: { children: ReactNode }) {
  const { status } = useAuth();
  const location = useLocation();
  const navigate = useNavigate();
  // The router hands out a new navigate function on every route change; the subscription
  // reads the latest one instead of being torn down and made again each time.
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;

  useEffect(() => {
    let alive = true;
    let stop: (() => void) | null = null;
    void desktopBridge
      .subscribeOpenDailyIssue(() => navigateRef.current('/issue'))
      .then((fn) => {
        if (alive) stop = fn;
        else fn();
      });
    return () => {
      alive = false;
      stop?.();
    };
  }, []);

  const decision = gateDecision(status, location.pathname);
  if (decision === 'splash') return <BootSplash />;
  // The splash stays while the redirect happens, so that the page never shows blank between
  // the splash and the welcome page.
  if (decision === 'welcome')
    return (
      <>
        <BootSplash />
        <Navigate to={{ pathname: '/welcome', search: location.search }} replace />
      </>
    );
  return <>{children}</>;
}
