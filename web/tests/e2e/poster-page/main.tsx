// A bare page for the poster sheet's browser tests, served by the dev server only: the sheet
// opened over a fixed reader document, with and without a selected phrase. The address may
// name the phrase ("phrase") and the note's title ("title"), so a test can set quotes and
// titles of any length; the gallery layout is handed to the test to measure with real fonts.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { PosterSheet } from '../../../src/features/poster/PosterSheet';
import { FONT_SANS, FONT_SERIF, galleryLayout } from '../../../src/features/poster/poster';
import { ToastProvider } from '../../../src/kit/Toast';
import type { ReaderDoc } from '../../../src/data/fmt/reader';
import fixture from '../../fixtures/poster-doc.json';
import '../../../src/styles.css';

const params = new URLSearchParams(location.search);
const doc = { ...(fixture as ReaderDoc), title: params.get('title') ?? fixture.title };
const phrase = params.get('phrase') ?? '家长能做的，是把开始的时间交给他来定';

interface Box {
  text: string;
  top: number;
  bottom: number;
  right: number;
}

declare global {
  interface Window {
    // the gallery poster's quote, author and title lines as drawn, with their inked extents
    __galleryBoxes?: (text: string, title: string, author: string) => { cut: boolean; size: number; quote: Box[]; author: Box; title: Box[] };
  }
}

window.__galleryBoxes = (text, title, author) => {
  const ctx = document.createElement('canvas').getContext('2d')!;
  const layout = galleryLayout(text, title, (s, font) => {
    ctx.font = font;
    return ctx.measureText(s).width;
  });
  const box = (line: string, font: string, x: number, y: number): Box => {
    ctx.font = font;
    const m = ctx.measureText(line);
    return { text: line, top: y - m.actualBoundingBoxAscent, bottom: y + m.actualBoundingBoxDescent, right: x + m.actualBoundingBoxRight };
  };
  return {
    cut: layout.cut,
    size: layout.size,
    quote: layout.lines.map((l, i) => box(l, layout.font, 110, layout.first + i * layout.lineHeight)),
    author: box(`—— @${author}`, `600 25px ${FONT_SANS}`, 110, layout.author),
    title: layout.titleLines.map((l, i) => box(l, `500 24px ${FONT_SERIF}`, 104, layout.titleBaselines[i]!)),
  };
};

function PosterPage() {
  const [open, setOpen] = useState(false);
  const [custom, setCustom] = useState<string | null>(null);
  return (
    <main style={{ padding: 24 }}>
      <button type="button" className="btn btn-line" onClick={() => (setCustom(null), setOpen(true))}>
        open
      </button>
      <button type="button" className="btn btn-line" onClick={() => (setCustom(phrase), setOpen(true))}>
        open with phrase
      </button>
      <PosterSheet open={open} onClose={() => setOpen(false)} doc={doc} issueNo={7} customQuote={custom} />
    </main>
  );
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ToastProvider>
        <PosterPage />
      </ToastProvider>
    </StrictMode>,
  );
}
