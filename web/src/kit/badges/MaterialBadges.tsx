// The materials a note's evidence comes from, as small badges; each opens a short popover
// that leads into the reader.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Link } from 'react-router';
import { materialBadges, popoverLede, popoverPlacement, type MaterialLetter, type Placement } from './badges';
import { Icon, type IconName } from '../icons';
import './MaterialBadges.css';

export interface MaterialBadgesProps {
  noteId: string;
  mat: string | null | undefined;
  lede?: string | null;
  onSelectMat?: (letter: MaterialLetter) => void;
}

export const MATERIAL_ICONS: Record<MaterialLetter, IconName> = { s: 'speech', f: 'screen', i: 'gallery', c: 'caption' };

export function MaterialBadges({ noteId, mat, lede, onSelectMat }: MaterialBadgesProps) {
  const badges = materialBadges(mat);
  const [openFor, setOpenFor] = useState<{ letter: MaterialLetter; at: Placement } | null>(null);
  const popRef = useRef<HTMLDivElement>(null);
  const rowRef = useRef<HTMLSpanElement>(null);

  useEffect(() => {
    if (!openFor) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node | null;
      if (popRef.current?.contains(target) || rowRef.current?.contains(target)) return;
      setOpenFor(null);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.isComposing) setOpenFor(null);
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [openFor]);

  if (badges.length === 0) return null;
  const open = openFor ? badges.find((b) => b.letter === openFor.letter) : undefined;

  return (
    <span className="mbs" ref={rowRef}>
      {badges.map((b) => (
        <button
          key={b.letter}
          type="button"
          className={`mb mb-${b.letter}`}
          aria-label={b.label}
          aria-expanded={onSelectMat ? undefined : openFor?.letter === b.letter}
          onClick={(e) => {
            e.stopPropagation();
            e.preventDefault();
            if (onSelectMat) {
              onSelectMat(b.letter);
              return;
            }
            if (openFor?.letter === b.letter) {
              setOpenFor(null);
              return;
            }
            const rect = e.currentTarget.getBoundingClientRect();
            setOpenFor({
              letter: b.letter,
              at: popoverPlacement({ left: rect.left, bottom: rect.bottom }, { width: window.innerWidth, height: window.innerHeight }),
            });
          }}
        >
          <Icon name={MATERIAL_ICONS[b.letter]} size={14} />
          {b.text}
        </button>
      ))}
      {open && openFor
        ? createPortal(
            <div
              ref={popRef}
              className={`mb-pop mb-pop-${open.letter}`}
              role="dialog"
              aria-label={open.heading}
              style={{ left: openFor.at.left, top: openFor.at.top, width: openFor.at.width }}
            >
              <p className="mb-pop-head">
                <Icon name={MATERIAL_ICONS[open.letter]} size={14} />
                {open.heading}
              </p>
              <p className="mb-pop-lede">{popoverLede(lede)}</p>
              <p className="mb-pop-foot">
                <span>每一条结论都可点回出处</span>
                <Link className="lnk" to={`/read/${encodeURIComponent(noteId)}`} onClick={() => setOpenFor(null)}>
                  在深读里定位 →
                </Link>
              </p>
            </div>,
            document.body,
          )
        : null}
    </span>
  );
}

export default MaterialBadges;
