// The evidence panel on a narrow screen: a drawer over a scrim, pulled down by its grip to
// close. How far it is pulled is the drawer's own business; a closed drawer is not drawn.
import { useRef, useState, type PointerEvent } from 'react';
import { EvidencePanel, type PanelProps } from './EvidencePanel';
import { sheetCloses, sheetOffset } from './deepread';

export function EvidenceDrawer({ panel, onClose }: { panel: Omit<PanelProps, 'grip'>; onClose: () => void }) {
  const [drag, setDrag] = useState(0);
  const dragStart = useRef<number | null>(null);
  const grip = {
    onPointerDown: (e: PointerEvent<HTMLDivElement>) => {
      dragStart.current = e.clientY;
      e.currentTarget.setPointerCapture?.(e.pointerId);
    },
    onPointerMove: (e: PointerEvent<HTMLDivElement>) => {
      if (dragStart.current === null) return;
      setDrag(sheetOffset(e.clientY - dragStart.current));
    },
    onPointerUp: (e: PointerEvent<HTMLDivElement>) => {
      if (dragStart.current === null) return;
      const dy = e.clientY - dragStart.current;
      dragStart.current = null;
      setDrag(0);
      if (sheetCloses(dy)) onClose();
    },
  };

  return (
    <>
      <div className="rd-scrim" onClick={onClose} />
      <div className="rd-drawer" role="dialog" aria-modal="true" aria-label="原文与画面" style={{ ['--drag' as string]: `${drag}px` }}>
        <EvidencePanel {...panel} grip={grip} />
      </div>
    </>
  );
}
