import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ApiError, api, onCharged, onUnauthorized } from './api';

export type AuthStatus = 'checking' | 'ready' | 'anonymous' | 'offline';

export interface Quota {
  credits?: number;
  trialQuota?: number;
  monthlyGrant?: number;
  monthlyCap?: number;
  poolSavedCredits?: number;
  poolSavedUnits?: number;
}

export interface Me {
  user?: { id?: string; serial?: string | number; email?: string | null; pendingEmail?: unknown };
  mode?: string;
  quota?: Quota;
  rules?: Record<string, number>;
  hasDesktopDevice?: boolean;
  hasExtensionDevice?: boolean;
  [key: string]: unknown;
}

export interface AuthState {
  status: AuthStatus;
  me: Me | null;
  // asks the cloud again; the account record it brought, or null
  refresh: () => Promise<Me | null>;
  setQuota: (quota: Quota) => void;
  logout: () => Promise<void>;
}

const AuthContext = createContext<AuthState | null>(null);

export function useAuth(): AuthState {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth outside AuthProvider');
  return value;
}

export function statusForFailure(err: unknown): AuthStatus {
  return err instanceof ApiError && err.status === 401 ? 'anonymous' : 'offline';
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<AuthStatus>('checking');
  const [me, setMe] = useState<Me | null>(null);
  const counter = useRef(0);
  const statusRef = useRef<AuthStatus>('checking');
  statusRef.current = status;
  const meRef = useRef<Me | null>(null);
  meRef.current = me;

  const refresh = useCallback(async () => {
    const ticket = ++counter.current;
    try {
      const record = (await api.me()) as Me;
      if (ticket !== counter.current) return null;
      setMe(record);
      setStatus('ready');
      return record;
    } catch (err) {
      if (ticket === counter.current) {
        setMe(null);
        setStatus(statusForFailure(err));
      }
      return null;
    }
  }, []);

  const setQuota = useCallback((quota: Quota) => {
    setMe((current) => (current ? { ...current, quota } : current));
  }, []);

  const logout = useCallback(async () => {
    const mode = meRef.current?.mode;
    ++counter.current;
    try {
      await api.logout();
    } catch {
      // signing out locally goes on whatever the cloud said
    }
    if (mode === 'invite') {
      ++counter.current;
      setMe(null);
      setStatus('anonymous');
    } else {
      await refresh();
    }
  }, [refresh]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // A reply that spent credits, even one its page had stopped waiting for, changes the balance.
  useEffect(() => onCharged(() => void refresh()), [refresh]);

  useEffect(
    () =>
      onUnauthorized(() => {
        if (statusRef.current !== 'ready') return;
        ++counter.current;
        setMe(null);
        setStatus('anonymous');
      }),
    [],
  );

  useEffect(() => {
    const onVisible = () => {
      if (document.visibilityState !== 'visible') return;
      if (statusRef.current === 'ready' || statusRef.current === 'offline') void refresh();
    };
    const onOnline = () => {
      if (statusRef.current === 'ready' || statusRef.current === 'offline') void refresh();
    };
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('online', onOnline);
    return () => {
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('online', onOnline);
    };
  }, [refresh]);

  const value = useMemo<AuthState>(
    () => ({ status, me, refresh, setQuota, logout }),
    [status, me, refresh, setQuota, logout],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
