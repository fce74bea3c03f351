import { useEffect, useState } from 'react';
import { desktopBridge } from '../../data/bridge';
import type { CaptureSnapshot } from '../../data/desktop-types';

// Follows the desktop's snapshot: asks once, then listens for capture-updated. The newest
// snapshot wins: an answer to the first ask that comes after an event is dropped.
export function useDesktopSnapshot(): CaptureSnapshot | null {
  const [snapshot, setSnapshot] = useState<CaptureSnapshot | null>(null);
  useEffect(() => {
    let alive = true;
    let heard = false;
    let stop: (() => void) | null = null;
    void desktopBridge.getSnapshot().then((s) => {
      if (alive && s && !heard) setSnapshot(s);
    });
    void desktopBridge
      .subscribeSnapshot((s) => {
        heard = true;
        if (alive) setSnapshot(s);
      })
      .then((fn) => {
        if (alive) stop = fn;
        else fn();
      });
    return () => {
      alive = false;
      stop?.();
    };
  }, []);
  return snapshot;
}

export function DesktopStatus() {
  const snapshot = useDesktopSnapshot();
  if (!desktopBridge.isDesktop()) return null;
  const busy = snapshot !== null && snapshot.stage !== 'idle' && snapshot.stage !== 'completed' && snapshot.stage !== 'error';
  return (
    <span className={`sync-pill${busy ? ' busy' : ''}`} data-testid="desktop-status" title={snapshot?.stage_subtitle ?? ''}>
      <i className="sync-dot" aria-hidden="true" />
      <span data-testid="stage-title">{snapshot?.stage_title ?? ''}</span>
    </span>
  );
}
