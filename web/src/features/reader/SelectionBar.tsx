// The bar that floats over a text selection, or over a block whose "+ 眉批" was pressed: a
// highlight, a margin note or a poster of the chosen phrase.
import { useEffect, useRef, type FormEvent, type KeyboardEvent, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { isComposing } from '../../kit/Sheet';
import { placeBar, type BarRect, type BarView } from './margins';

export interface BarState {
  target: string;
  phrase: string;
  editing: boolean;
  // opened over a selection of the article, not by a block's "+ 眉批"
  selected: boolean;
  rect: BarRect;
  view: BarView;
}

export function SelectionBar({
  bar,
  note,
  onNote,
  onHighlight,
  onEdit,
  onPoster,
  onSave,
  onClose,
  barRef,
}: {
  bar: BarState;
  note: string;
  onNote: (text: string) => void;
  onHighlight: () => void;
  onEdit: () => void;
  onPoster: () => void;
  onSave: () => void;
  onClose: () => void;
  barRef: RefObject<HTMLDivElement | null>;
}) {
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!bar.editing) return;
    const timer = setTimeout(() => inputRef.current?.focus({ preventScroll: true }), 15);
    return () => clearTimeout(timer);
  }, [bar.editing, bar.target, bar.phrase]);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSave();
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (isComposing(e)) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    }
  };
  const place = placeBar(bar.rect, bar.editing, bar.view);
  // drawn over the page, outside the article's stacking and clipping
  return createPortal(
    <div
      ref={barRef}
      className={`mg-bar${bar.editing ? ' editing' : ''}${place.below ? ' below' : ''}`}
      role="toolbar"
      aria-label="纸页眉批与划线"
      style={{ left: place.left, top: place.top, width: place.width, ['--ax' as string]: `${place.arrow}px` }}
    >
      {bar.editing ? (
        <form className="mg-form" onSubmit={submit}>
          <input
            ref={inputRef}
            className="mg-input"
            value={note}
            maxLength={120}
            placeholder="写一句眉批，回车落纸…"
            aria-label="写一句眉批"
            onChange={(e) => onNote(e.target.value)}
            onKeyDown={onKey}
          />
          <button type="submit" className="mg-submit">
            落纸
          </button>
          <button type="button" className="mg-cancel" aria-label="取消" onClick={onClose}>
            ×
          </button>
        </form>
      ) : (
        <>
          <button type="button" onClick={onHighlight}>
            荧光划线
          </button>
          <button type="button" onClick={onEdit}>
            写一句眉批
          </button>
          <button type="button" onClick={onPoster}>
            生成海报
          </button>
        </>
      )}
    </div>,
    document.body,
  );
}
