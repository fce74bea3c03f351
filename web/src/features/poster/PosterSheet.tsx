// The share sheet of the reader: a 1080×1440 poster of one verbatim quote, two templates,
// PNG export and a copy of the quote with its source.
import { useEffect, useMemo, useRef, useState } from 'react';
import { copyToClipboard } from '../../kit/clipboard';
import type { ReaderDoc } from '../../data/fmt/reader';
import {
  POSTER_HEIGHT,
  POSTER_WIDTH,
  drawPoster,
  posterCandidates,
  posterCopyText,
  posterFileName,
  posterInput,
  shownQuote,
  type PosterTemplate,
} from './poster';
import { readPref, writePref } from '../../kit/storage';
import { Icon } from '../../kit/icons';
import { Sheet } from '../../kit/Sheet';
import { useToast } from '../../kit/Toast';
import './PosterSheet.css';

export interface PosterSheetProps {
  open: boolean;
  onClose: () => void;
  doc: ReaderDoc | null;
  // the note's position number, shown as "No." on the gallery cover
  issueNo: number;
  // a phrase the reader selected in the article; shown as "纸页划线摘录"
  customQuote?: string | null;
}

const OBJECT_URL_LIFETIME_MS = 4000;

function storedTemplate(): PosterTemplate {
  return readPref<unknown>('posterTpl', 'gallery') === 'bookmark' ? 'bookmark' : 'gallery';
}

function download(href: string, name: string): void {
  const a = document.createElement('a');
  a.href = href;
  a.download = name;
  a.rel = 'noopener';
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
}

function PosterBody({ doc, issueNo, customQuote }: { doc: ReaderDoc; issueNo: number; customQuote: string | null }) {
  const { toast } = useToast();
  const [template, setTemplate] = useState<PosterTemplate>(storedTemplate);
  const [index, setIndex] = useState(0);
  const [custom, setCustom] = useState(Boolean(customQuote));
  const canvasRef = useRef<HTMLCanvasElement>(null);

  const candidates = useMemo(() => posterCandidates(doc), [doc]);
  const count = Math.max(1, candidates.length);
  const quote = useMemo(
    () => shownQuote(doc, candidates, index, custom && customQuote ? customQuote : null),
    [doc, candidates, index, custom, customQuote],
  );
  const input = useMemo(() => posterInput(doc, issueNo, quote), [doc, issueNo, quote]);

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const ctx = canvasRef.current?.getContext('2d');
      if (ctx) drawPoster(ctx, input, template);
    });
    return () => cancelAnimationFrame(frame);
  }, [input, template]);

  const choose = (next: PosterTemplate) => {
    setTemplate(next);
    writePref('posterTpl', next);
  };

  const exportPng = () => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    // draw now, so the file never depends on whether the preview frame has run yet
    drawPoster(ctx, input, template);
    const name = posterFileName(input.id, template);
    const done = () => toast(`已导出 1080×1440 高清海报（${name}）`);
    const asDataUrl = () => {
      download(canvas.toDataURL('image/png'), name);
      done();
    };
    if (typeof canvas.toBlob !== 'function') {
      asDataUrl();
      return;
    }
    canvas.toBlob((blob) => {
      if (!blob) {
        asDataUrl();
        return;
      }
      const url = URL.createObjectURL(blob);
      download(url, name);
      setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_LIFETIME_MS);
      done();
    }, 'image/png');
  };

  const copy = async () => {
    const ok = await copyToClipboard(posterCopyText(input));
    toast(ok ? '已复制金句与出处' : '已生成摘录文字');
  };

  const showingCustom = custom && Boolean(customQuote);
  return (
    <div className="poster">
      <div className="poster-stage">
        <canvas
          ref={canvasRef}
          className="poster-canvas"
          width={POSTER_WIDTH}
          height={POSTER_HEIGHT}
          role="img"
          aria-label="分享海报预览"
        />
      </div>
      <div className="poster-side">
        <p className="kicker">海报版式</p>
        <div className="chips poster-chips" role="group" aria-label="海报版式">
          <button type="button" aria-pressed={template === 'gallery'} onClick={() => choose('gallery')}>
            精装画报版
          </button>
          <button type="button" aria-pressed={template === 'bookmark'} onClick={() => choose('bookmark')}>
            素雅书签版
          </button>
        </div>
        <p className="poster-note">海报严守原话与精确出处，不放笼统概括；两套版式均为 1080×1440 画册比例，可直接导出高清图片。</p>
        <div className="poster-actions">
          {showingCustom ? (
            <button type="button" className="btn btn-line" onClick={() => setCustom(false)}>
              切回全文金句摘录
            </button>
          ) : (
            <button type="button" className="btn btn-line" onClick={() => setIndex((i) => i + 1)}>
              换一句原话（{(index % count) + 1}/{count}）
            </button>
          )}
          <button type="button" className="btn btn-ink" onClick={exportPng}>
            <Icon name="download" />
            导出 PNG 海报（1080×1440）
          </button>
          <button type="button" className="btn btn-ghost" onClick={() => void copy()}>
            <Icon name="copy" />
            复制金句与出处
          </button>
        </div>
        <p className="poster-hint">在手机微信里打开时，导出后可直接长按保存或发朋友圈。</p>
      </div>
    </div>
  );
}

export function PosterSheet({ open, onClose, doc, issueNo, customQuote = null }: PosterSheetProps) {
  return (
    <Sheet open={open && doc !== null} onClose={onClose} title="分享海报 · 1080×1440" width={780} sheetClassName="poster-sheet">
      {/* mounted afresh on every opening: the quote index starts at 0 and the custom flag
          follows whether a custom quote came along */}
      {open && doc ? <PosterBody doc={doc} issueNo={issueNo} customQuote={customQuote} /> : null}
    </Sheet>
  );
}

export default PosterSheet;
