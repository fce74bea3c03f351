// The evidence beside the article: speech segments, screen frames or images in time order,
// each row addressable as "ev-" + its id so the article's chips can jump to it.
import type { KeyboardEvent, PointerEvent, RefObject } from 'react';
import { FrameCard } from '../../kit/covers/FrameCard';
import { Icon } from '../../kit/icons';
import { FRAME_KIND_LABEL, evidenceView, filterChoices, isPictureNote, panelSummary, type EvidenceFilter, type EvidenceRow } from './deepread';
import type { ReaderDoc } from '../../data/fmt/reader';

export interface PanelProps {
  doc: ReaderDoc;
  filter: EvidenceFilter;
  onFilter: (f: EvidenceFilter) => void;
  cited: ReadonlySet<string>;
  flashing: string | null;
  lit: string | null;
  onChoose: (id: string) => void;
  onClose: () => void;
  scrollRef: RefObject<HTMLDivElement | null>;
  narrow: boolean;
  grip?: {
    onPointerDown: (e: PointerEvent<HTMLDivElement>) => void;
    onPointerMove: (e: PointerEvent<HTMLDivElement>) => void;
    onPointerUp: (e: PointerEvent<HTMLDivElement>) => void;
  };
}

function rowClass(kind: string, id: string, cited: ReadonlySet<string>, flashing: string | null, lit: string | null): string {
  const low = id.toLowerCase();
  let cls = `ev-row ev-${kind}`;
  if (cited.has(low)) cls += ' cited';
  if (lit === low) cls += ' lit';
  if (flashing === low) cls += ' flash';
  return cls;
}

function RowBody({ row, col, count }: { row: EvidenceRow; col: string; count: number }) {
  if (row.kind === 's') {
    return (
      <>
        <time className="ev-time">{row.t}</time>
        <p className="ev-text">{row.seg.x}</p>
      </>
    );
  }
  if (row.kind === 'f') {
    return (
      <>
        <time className="ev-time">{row.t}</time>
        <div className="ev-frame">
          <FrameCard col={col} frame={row.frame} />
          <p className="ev-kind">{FRAME_KIND_LABEL[row.frame.kind] ?? '画面'} · 画面文字</p>
          <p className="ev-text">{row.frame.lines.join(' / ')}</p>
        </div>
      </>
    );
  }
  return (
    <>
      <span className="ev-time">图 {row.img.no}</span>
      <div className="ev-frame">
        <p className="ev-kind">
          原图 {row.img.no}/{count} · {row.img.title}
        </p>
        <p className="ev-text">{row.img.lines.join(' / ')}</p>
      </div>
    </>
  );
}

export function EvidencePanel({ doc, filter, onFilter, cited, flashing, lit, onChoose, onClose, scrollRef, narrow, grip }: PanelProps) {
  const view = evidenceView(doc, filter);
  const picture = isPictureNote(doc);
  const onKey = (e: KeyboardEvent<HTMLDivElement>, id: string) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onChoose(id);
    }
  };
  return (
    <aside className="ev-panel" aria-label="原文与画面">
      {narrow && grip ? (
        <div className="ev-grip" onPointerDown={grip.onPointerDown} onPointerMove={grip.onPointerMove} onPointerUp={grip.onPointerUp} onPointerCancel={grip.onPointerUp}>
          <span />
        </div>
      ) : null}
      <header className="ev-head">
        <div>
          <p className="kicker">原文与画面</p>
          <p className="ev-sum">{panelSummary(doc)}</p>
        </div>
        <button type="button" className="icon-btn" aria-label="收起原文与画面" onClick={onClose}>
          <Icon name="close" />
        </button>
      </header>
      <div className="chips ev-filter" role="group" aria-label="筛选材料">
        {filterChoices(doc).map(([f, label]) => (
          <button key={f} type="button" aria-pressed={filter === f} onClick={() => onFilter(f)}>
            {label}
          </button>
        ))}
      </div>
      <div className="ev-scroll" ref={scrollRef}>
        {view.rows.map((row) => (
          <div
            key={row.id}
            id={`ev-${row.id.toLowerCase()}`}
            className={rowClass(row.kind, row.id, cited, flashing, lit)}
            tabIndex={0}
            role="button"
            aria-pressed={lit === row.id.toLowerCase()}
            onClick={() => onChoose(row.id)}
            onKeyDown={(e) => onKey(e, row.id)}
          >
            <RowBody row={row} col={doc.col} count={doc.imgs.length} />
          </div>
        ))}
        {view.caption ? (
          <div className="ev-caption">
            <p className="ev-kind">{view.caption}</p>
            <p className="ev-text">{doc.cap}</p>
          </div>
        ) : null}
        {view.empty ? <p className="ev-empty">这一类材料在这条收藏里没有。</p> : null}
        <p className="ev-foot">
          {picture ? '原图与图上文字集中在对照栏核阅，不打扰正文阅读节奏。' : '口播逐字稿与画面文字原样保留，每句结论均可点回出处。'}
        </p>
      </div>
    </aside>
  );
}
