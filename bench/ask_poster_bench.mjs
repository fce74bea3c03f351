// Ask page and share poster benchmark: the local (offline) answer over a 20,000-note library
// (budget 200 ms) and one poster drawn on its 1080×1440 canvas in chromium (budget 500 ms),
// each beside a floor of its own stack.
//
//   node bench/ask_poster_bench.mjs        (from the repository root; web/node_modules installed)
import { loadModules, timeIt, vite, web } from './bench_common.mjs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// A deterministic library of note summaries: sentences drawn from a fixed vocabulary, and one
// pair of notes that answer the question sentence by sentence.
function makeNotes(count) {
  const words = '育儿 睡眠 绘本 英语 启蒙 露营 装备 基金 定投 复利 健身 深蹲 减脂 编程 前端 模型 提示词 工作流 收纳 装修 旅行 攻略 美食 孩子 作业 主动 家长 心理 焦虑 情绪 历史 电影 效率 笔记 投资 咖啡 烘焙 手账 摄影'.split(' ');
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const pick = (n) => Array.from({ length: n }, () => words[Math.floor(rand() * words.length)]);
  const notes = Array.from({ length: count }, (_, i) => ({
    id: String(7300000000000 + i),
    title: `${pick(3).join('')}的${pick(2).join('')}方法`,
    date: '2026-03-08',
    col: ['kids', 'ai', 'biz', 'health'][i % 4],
    author: `作者${i % 97}`,
    tags: pick(3),
    syncStage: 'ready',
    text: Array.from({ length: 8 }, () => `${pick(6).join('')}，${pick(5).join('')}。`).join('\n').slice(0, 700),
  }));
  notes[count - 1].text = '想让孩子主动写作业，先把作业的选择权还给他。';
  notes[count - 2].text = '要让孩子主动写作业，家长先退出监工的位置。';
  return notes;
}

const { ask, search } = await loadModules({ ask: path.join(web, 'src/features/ask/ask-model.ts'), search: path.join(web, 'src/data/store/search.ts') });
const notes = makeNotes(20_000);
const byId = new Map(notes.map((n) => [n.id, n]));
const index = search.buildNoteIndex(notes);
const questions = ['怎样让孩子主动写作业？', '睡眠和绘本启蒙有什么关系', '基金定投复利', '量子计算的纠错原理'];
// The floor: the search the answer starts from.
const floor = timeIt(() => questions.map((q) => index.search(q, 12)), 21);
const answer = timeIt(() => questions.map((q) => ask.localModel(q, byId, index)), 21);
const first = answer.out[0];
console.log('local answer over 20,000 notes');
console.log(`  index search, limit 12 (floor): ${(floor.median / questions.length).toFixed(2)} ms per question`);
console.log(`  local answer: ${(answer.median / questions.length).toFixed(2)} ms per question (median of 21 runs of ${questions.length}; slowest run ${(answer.max / questions.length).toFixed(2)} ms per question; budget 200 ms)`);
console.log(`  first question: ${first.sources.length} sources, ${first.consensus.length} consensus, ${first.perspectives.length} perspectives`);

// ---- the poster, in chromium ----
const { chromium } = await import(pathToFileURL(path.join(web, 'node_modules/playwright-core/index.mjs')).href);
const server = await vite.createServer({
  root: web,
  configFile: path.join(web, 'vite.config.ts'),
  logLevel: 'error',
  server: { host: '127.0.0.1', port: 0, hmr: false },
});
await server.listen();
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.httpServer.address().port}/tests/e2e/poster-page/index.html`);
  const figures = await page.evaluate(async () => {
    const poster = await import('/src/features/poster/poster.ts');
    const doc = (await import('/tests/fixtures/poster-doc.json')).default;
    const canvas = document.createElement('canvas');
    canvas.width = poster.POSTER_WIDTH;
    canvas.height = poster.POSTER_HEIGHT;
    const ctx = canvas.getContext('2d');
    const settle = () => ctx.getImageData(0, 0, 1, 1); // waits for the drawing to be done
    const quote = poster.shownQuote(doc, poster.posterCandidates(doc), 1, null);
    const input = poster.posterInput(doc, doc.idxNum, quote);
    const median = (fn) => {
      const times = [];
      for (let i = 0; i < 15; i++) {
        const t0 = performance.now();
        fn();
        settle();
        times.push(performance.now() - t0);
      }
      times.sort((a, b) => a - b);
      return { median: times[7], max: times[14] };
    };
    // the floor: filling the whole canvas once
    const floor = median(() => {
      ctx.fillStyle = '#eaeae5';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    });
    const gallery = median(() => poster.drawPoster(ctx, input, 'gallery'));
    const bookmark = median(() => poster.drawPoster(ctx, input, 'bookmark'));
    const encode = median(() => canvas.toDataURL('image/png'));
    return { floor, gallery, bookmark, encode, chars: Array.from(quote.text).length };
  });
  console.log(`poster drawn at 1080×1440 (a ${figures.chars}-character quote)`);
  console.log(`  one canvas fill (floor): ${figures.floor.median.toFixed(2)} ms`);
  console.log(`  gallery: ${figures.gallery.median.toFixed(1)} ms (slowest ${figures.gallery.max.toFixed(1)} ms; budget 500 ms)`);
  console.log(`  bookmark: ${figures.bookmark.median.toFixed(1)} ms (slowest ${figures.bookmark.max.toFixed(1)} ms; budget 500 ms)`);
  console.log(`  PNG encoding for export: ${figures.encode.median.toFixed(1)} ms`);
} finally {
  await browser.close();
  await server.close();
}
