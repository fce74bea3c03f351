// A bare page for the covers' browser tests, served by the dev server only: a gallery of
// generated covers, portrait and wide, over titles that are hard to set (long Latin runs,
// addresses, titles cut after three lines), through all eight layouts.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BookCover } from '../../../src/kit/covers/BookCover';
import '../../../src/styles.css';

export const TITLES = [
  'Supercalifragilisticexpialidocious',
  'useEffectCleanupFunction 的坑',
  '读懂 TypeScriptLanguageServer',
  'https://www.example.com/a/very/long/path/to/the/page：收藏的网页',
  '今天读完了 Kubernetes、PostgreSQL、Elasticsearch 和 RabbitMQ 的官方文档',
  '长'.repeat(61),
  'WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW',
  'KUBERNETESOPERATORPATTERN 实战',
  '一页 PPT 只讲一件事',
];

function Gallery() {
  return (
    <main style={{ padding: 16, display: 'grid', gap: 16 }}>
      {(['portrait', 'wide'] as const).map((size) => (
        <section key={size} data-size={size} style={{ display: 'grid', gridTemplateColumns: `repeat(4, ${size === 'wide' ? 280 : 210}px)`, gap: 12 }}>
          {TITLES.map((title, i) => (
            <div key={i} style={{ width: size === 'wide' ? 280 : 210, height: size === 'wide' ? 210 : 280 }}>
              <BookCover id={`cover-${i}`} title={title} col={['code', 'ai', 'design', 'kids'][i % 4]} author="作者" idxNum={i + 1} wide={size === 'wide'} />
            </div>
          ))}
        </section>
      ))}
    </main>
  );
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Gallery />
    </StrictMode>,
  );
}
