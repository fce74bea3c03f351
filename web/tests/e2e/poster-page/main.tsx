// A bare page for the poster sheet's browser tests, served by the dev server only: the sheet
// opened over a fixed reader document, with and without a selected phrase.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { PosterSheet } from '../../../src/features/poster/PosterSheet';
import { ToastProvider } from '../../../src/kit/Toast';
import type { ReaderDoc } from '../../../src/data/fmt/reader';
import doc from '../../fixtures/poster-doc.json';
import '../../../src/styles.css';

function PosterPage() {
  const [open, setOpen] = useState(false);
  const [custom, setCustom] = useState<string | null>(null);
  return (
    <main style={{ padding: 24 }}>
      <button type="button" className="btn btn-line" onClick={() => (setCustom(null), setOpen(true))}>
        open
      </button>
      <button type="button" className="btn btn-line" onClick={() => (setCustom('家长能做的，是把开始的时间交给他来定'), setOpen(true))}>
        open with phrase
      </button>
      <PosterSheet open={open} onClose={() => setOpen(false)} doc={doc as ReaderDoc} issueNo={7} customQuote={custom} />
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
