// Reader page benchmark: opening a note whose reader document the library has cached, from the
// click on its link to the article painted, in chromium against the stand-in cloud.
//
//   node bench/reader_open_bench.mjs [runs]        (after `npm run build` in web/)
//
// Two notes link to each other ("上一篇" / "下一篇"); after one visit of each, every further
// click opens a cached document, so the figure is the page's own work: route change, render of
// the article, chips and evidence panel, and the frame that paints them.
import fs from 'node:fs';
import path from 'node:path';
import { openPage, routeUrl } from '../web/tests/e2e/harness.mjs';
import { root, withStandIns } from './bench_common.mjs';

const F = JSON.parse(fs.readFileSync(path.join(root, 'web/tests/fixtures/reader-docs.json'), 'utf8'));
const RUNS = Number(process.argv[2] ?? 40);

// The second note: the same document under the id of the fixture library's next note.
const NEXT = '7300000000000000091';
const next = structuredClone(F.ready);
next.collectionId = 'c-next';
next.content.aweme_id = NEXT;
next.content.title = '让模型写测试的五个提示词 #AI编程';

await withStandIns(async (cloud, chromium) => {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: { user: { id: 'u-1' }, mode: 'invite' } }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: F.library }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  await cloud.script('GET', '/api/v3/notes', [{ status: 200, json: { notes: [] } }], true);
  await cloud.script('GET', `/api/v3/items/${F.ready.content.aweme_id}`, [{ status: 200, json: F.ready }], true);
  await cloud.script('GET', `/api/v3/items/${NEXT}`, [{ status: 200, json: next }], true);
  await cloud.script('PATCH', '/api/v3/reading/c-ready', [{ status: 200, json: {} }], true);
  await cloud.script('PATCH', '/api/v3/reading/c-next', [{ status: 200, json: {} }], true);

  const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(routeUrl(cloud, false, `/read/${F.ready.content.aweme_id}`));
  await page.locator('.rd-article').waitFor();
  await page.locator('.rd-pager-next').waitFor();

  // One timed open: click the pager link, wait for the other title's article, then for the
  // frame after it (the paint).
  const open = (selector, title) =>
    page.evaluate(
      ([sel, want]) =>
        new Promise((resolve, reject) => {
          const link = document.querySelector(sel);
          if (!link) return reject(new Error(`no ${sel}`));
          const t0 = performance.now();
          const done = () => {
            const h = document.querySelector('.rd-title');
            return h && h.textContent === want && document.querySelector('.rd-article') && document.querySelector('.ev-panel');
          };
          const finish = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
          const obs = new MutationObserver(() => {
            if (done()) {
              obs.disconnect();
              finish();
            }
          });
          obs.observe(document.body, { childList: true, subtree: true, characterData: true });
          link.click();
          if (done()) {
            obs.disconnect();
            finish();
          }
        }),
      [selector, title],
    );

  // warm both documents into the cache
  await open('.rd-pager-next', '让模型写测试的五个提示词');
  await open('.rd-pager-prev', '先写验收标准，再让 AI 动手');
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const forward = i % 2 === 0;
    times.push(await open(forward ? '.rd-pager-next' : '.rd-pager-prev', forward ? '让模型写测试的五个提示词' : '先写验收标准，再让 AI 动手'));
  }
  times.sort((a, b) => a - b);
  const pick = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  const itemFetches = (await cloud.log()).filter((r) => r.path.startsWith('/api/v3/items/')).length;
  console.log(
    JSON.stringify({
      bench: 'reader open, document cached, click to article painted',
      runs: RUNS,
      median_ms: Number(pick(0.5).toFixed(1)),
      p90_ms: Number(pick(0.9).toFixed(1)),
      min_ms: Number(times[0].toFixed(1)),
      item_fetches: itemFetches,
    }),
  );
  await context.close();
});
