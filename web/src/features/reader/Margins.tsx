// What margin notes look like inside the article: the marked phrases of a block, the notes
// listed under it, and the floating bar that offers a highlight, a note or a poster.
import { useEffect, useRef, type FormEvent, type KeyboardEvent } from 'react';
import { isComposing } from '../../kit/Sheet';
import { shortDate } from '../../data/fmt/labels';
import { markRuns, placeBar, type BarRect, type BarView, type MarginMark } from './margins';

// The number rides with the phrase's last character, so a line never starts with it.
function Numbered({ text, num }: { text: string; num: number }) {
  const chars = Array.from(text);
  const last = chars.pop() ?? '';
  return (
    <>
      {chars.join('')}
      <span className="mg-tail">
        {last}
        <sup className="mg-num">{num}</sup>
      </span>
    </>
  );
}

export function MarkedText({ text, marks, numbers }: { text: string; marks: readonly MarginMark[]; numbers: ReadonlyMap<string, number> }) {
  if (marks.length === 0) return <>{text}</>;
  return (
    <>
      {markRuns(text, marks, numbers).map((run, i) =>
        run.mark ? (
          <mark key={i} className={run.mark.fresh ? 'mg-hl fresh' : 'mg-hl'} data-mark={run.mark.id}>
            {run.num !== undefined ? <Numbered text={run.text} num={run.num} /> : run.text}
          </mark>
        ) : (
          <span key={i}>{run.text}</span>
        ),
      )}
    </>
  );
}

export function MarkList({
  marks,
  numbers,
  onErase,
}: {
  marks: readonly MarginMark[];
  numbers: ReadonlyMap<string, number>;
  onErase: (mark: MarginMark) => void;
}) {
  const noted = marks.filter((m) => m.note);
  if (noted.length === 0) return null;
  return (
    <ol className="mg-list">
      {noted.map((m) => (
        <li key={m.id} className={m.fresh ? 'mg-item fresh' : 'mg-item'}>
          <span className="mg-item-num">{numbers.get(m.id)}</span>
          <div className="mg-item-body">
            <p className="mg-item-note">{m.note}</p>
            <p className="mg-item-meta">
              <span>纸页眉批 · {shortDate(m.date)}</span>
              <button type="button" className="mg-erase" onClick={() => onErase(m)}>
                抹去
              </button>
            </p>
          </div>
        </li>
      ))}
    </ol>
  );
}

export interface BarState {
  target: string;
  phrase: string;
  editing: boolean;
  rect: BarRect;
  view: BarView;
}

export function MarginBar({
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
  barRef: React.RefObject<HTMLDivElement | null>;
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
  return (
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
    </div>
  );
}
