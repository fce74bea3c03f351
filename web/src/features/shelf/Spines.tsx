// The columns as a row of book spines, each as tall as its share of the library; choosing one
// filters the shelf. Arrows appear when the row runs past the edges.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Icon } from '../../kit/icons';
import { spineHeight } from '../../data/fmt/columns';
import type { NoteSummary } from '../../data/fmt/notes';
import { useLibrary } from '../../data/store/library';
import { spineArrows, spineHint, spineNameParts, spineScrollStep, spineTitle, type ArrowState } from './shelf';

export interface SpinesProps {
  notes: readonly NoteSummary[];
  column: string;
  onChoose: (id: string) => void;
  lo: number;
  hi: number;
}

export function Spines({ notes, column, onChoose, lo, hi }: SpinesProps) {
  const { colStats } = useLibrary();
  const row = useRef<HTMLDivElement | null>(null);
  const [arrows, setArrows] = useState<ArrowState>({ left: false, right: false });

  const measure = useCallback(() => {
    const el = row.current;
    if (!el) return;
    const next = spineArrows(el.scrollLeft, el.scrollWidth, el.clientWidth);
    setArrows((prev) => (prev.left === next.left && prev.right === next.right ? prev : next));
  }, []);

  // measured once the next frame is painted, when the page is laid out already: measuring
  // before (as the row is put in the page, or in the frame's own callback) lays the whole page
  // out once more in that task
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => (timer = setTimeout(measure)));
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [measure, notes.length, colStats.length]);

  useEffect(() => {
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [measure]);

  const scrollBy = (dir: 1 | -1) => {
    const el = row.current;
    if (!el) return;
    el.scrollBy({ left: dir * spineScrollStep(el.clientWidth), behavior: 'smooth' });
  };

  return (
    <div className="spines-wrap">
      <div className="spines-frame">
        {arrows.left ? (
          <button type="button" className="spines-arrow is-left" aria-label="向左查看栏目" onClick={() => scrollBy(-1)}>
            <Icon name="chevron-right" />
          </button>
        ) : null}
        <div className="spines" ref={row} onScroll={measure} role="group" aria-label="栏目书脊">
          <button
            type="button"
            className="spine spine-all"
            style={{ height: 186 }}
            aria-pressed={column === 'all'}
            title={`全部收藏 · ${notes.length} 篇`}
            onClick={() => onChoose('all')}
          >
            <span className="spine-name">全部收藏</span>
            <span className="spine-count num">{notes.length}</span>
          </button>
          {colStats.map((c) => (
            <button
              key={c.id}
              type="button"
              className={c.sub ? 'spine is-sub' : 'spine'}
              style={{ height: spineHeight(c.count, lo, hi), ['--hue' as string]: String(c.hue) }}
              aria-pressed={column === c.id}
              title={spineTitle(c)}
              data-col={c.id}
              onClick={() => onChoose(c.id)}
            >
              <span className="spine-name">
                {spineNameParts(c.name).map((part, i) =>
                  part.ai ? (
                    <span key={i} className="spine-ai">
                      {part.text}
                    </span>
                  ) : (
                    <span key={i}>{part.text}</span>
                  ),
                )}
              </span>
              <span className="spine-count num">{c.count}</span>
            </button>
          ))}
        </div>
        {arrows.right ? (
          <button type="button" className="spines-arrow is-right" aria-label="向右查看栏目" onClick={() => scrollBy(1)}>
            <Icon name="chevron-right" />
          </button>
        ) : null}
      </div>
      {arrows.left || arrows.right ? <p className="spines-hint num">{spineHint(colStats.length, notes.length)}</p> : null}
    </div>
  );
}
