// One toast line for the whole interface: a new toast replaces the one on screen, and an undo
// action runs at most once.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

export const TOAST_MS = 2600;
export const TOAST_UNDO_MS = 5200;

export type ToastFn = (message: string, undo?: () => void, undoLabel?: string) => void;

const ToastContext = createContext<ToastFn | null>(null);

export function useToast(): { toast: ToastFn } {
  const toast = useContext(ToastContext);
  if (!toast) throw new Error('useToast outside ToastProvider');
  return useMemo(() => ({ toast }), [toast]);
}

interface ToastView {
  message: string;
  shown: boolean;
  undoLabel: string | null;
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [view, setView] = useState<ToastView>({ message: '', shown: false, undoLabel: null });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const undoRef = useRef<(() => void) | null>(null);

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const hide = useCallback(() => {
    stopTimer();
    undoRef.current = null;
    setView((v) => ({ ...v, shown: false }));
  }, []);

  const toast = useCallback<ToastFn>(
    (message, undo, undoLabel = '撤销') => {
      stopTimer();
      undoRef.current = undo ?? null;
      setView({ message, shown: true, undoLabel: undo ? undoLabel : null });
      timer.current = setTimeout(hide, undo ? TOAST_UNDO_MS : TOAST_MS);
    },
    [hide],
  );

  useEffect(() => stopTimer, []);

  const onUndo = () => {
    const action = undoRef.current;
    hide();
    action?.();
  };

  return (
    <ToastContext.Provider value={toast}>
      {children}
      <div className={view.shown ? 'toast show' : 'toast'} role="status" aria-live="polite">
        {view.message ? <span>{view.message}</span> : null}
        {view.shown && view.undoLabel ? (
          <button type="button" onClick={onUndo}>
            {view.undoLabel}
          </button>
        ) : null}
      </div>
    </ToastContext.Provider>
  );
}
