// The account page's view of the desktop's snapshot: one ask when the page opens, then the
// desktop's events; command results go through the same gate, and the newest wins.
import { useCallback, useEffect, useRef, useState } from 'react';
import { desktopBridge } from '../../data/bridge';
import type { CaptureSnapshot } from '../../data/desktop-types';
import { SnapshotKeeper } from './sync-card';

export interface SnapshotFeed {
  snapshot: CaptureSnapshot | null;
  // Runs a desktop call whose answer is a snapshot and shows that answer unless a newer one
  // arrived meanwhile. Failures reach the caller untouched.
  track: (call: () => Promise<CaptureSnapshot | null>) => Promise<CaptureSnapshot | null>;
}

export function useSnapshotFeed(desktop: boolean): SnapshotFeed {
  const [snapshot, setSnapshot] = useState<CaptureSnapshot | null>(null);
  const keeper = useRef(new SnapshotKeeper());
  const alive = useRef(true);

  const track = useCallback(async (call: () => Promise<CaptureSnapshot | null>) => {
    const ticket = keeper.current.ticket();
    const result = await call();
    if (result && alive.current && keeper.current.offer(ticket)) setSnapshot(result);
    return result;
  }, []);

  useEffect(() => {
    alive.current = true;
    if (!desktop) return () => {};
    // Each run of the effect owns its subscription, so a quick remount never leaves one behind.
    let on = true;
    let stop: (() => void) | null = null;
    void track(() => desktopBridge.getSnapshot()).catch(() => null);
    void desktopBridge
      .subscribeSnapshot((s) => {
        if (on && keeper.current.offer(keeper.current.ticket())) setSnapshot(s);
      })
      .then((fn) => {
        if (on) stop = fn;
        else fn();
      });
    return () => {
      on = false;
      alive.current = false;
      stop?.();
    };
  }, [desktop, track]);

  return { snapshot, track };
}
