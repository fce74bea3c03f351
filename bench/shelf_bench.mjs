// Shelf benchmark: with a 20,000-note library loaded, the time from choosing the shelf (from
// another page, its module already loaded) until its first 48 covers are in the page and
// painted, and the same for a material filter that swaps every cover. Chromium against the
// stand-in cloud serving the build; budget 100 ms.
//
//   node bench/shelf_bench.mjs        (after `npm run build` in web/)
import { openPage, routeUrl } from '../web/tests/e2e/harness.mjs';
import { makeItems, signedIn } from '../web/tests/e2e/home-helpers.mjs';
import { withStandIns } from './bench_common.mjs';

const NOTES = 20_000;
const RUNS = 7;
const BUDGET_MS = 100;

const items = makeItems(NOTES, { perDay: 40 }).map((item, i) => (i % 3 === 0 ? { ...item, media_type: 'image_post' } : item));

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Clicks what the selector names and resolves at the first frame after 48 covers that were not
// there before are in the page.
function timedClick(page, selector) {
  return page.evaluate(
    (sel) =>
      new Promise((resolve) => {
        const before = new Set(document.querySelectorAll('.shelf-card svg'));
        const t0 = performance.now();
        const done = () => {
          const fresh = [...document.querySelectorAll('.shelf-card svg')].filter((el) => !before.has(el));
          if (fresh.length < 48) return false;
          requestAnimationFrame(() => resolve(performance.now() - t0));
          return true;
        };
        const mo = new MutationObserver(() => {
          if (done()) mo.disconnect();
        });
        mo.observe(document.body, { subtree: true, childList: true });
        document.querySelector(sel).click();
      }),
    selector,
  );
}

await withStandIns(async (cloud, chromium) => {
  await signedIn(cloud, { items });
  // the whole library in pages of 2,000, as the store asks for it
  await cloud.reset();
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: { user: { id: 'bench' }, mode: 'invite', quota: { credits: 500 } } }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  await cloud.script('GET', '/api/v3/sync/backlog', [{ status: 200, json: { readyCount: NOTES, activeJobs: 0, pendingConfirmCount: 0 } }], true);
  await cloud.script(
    'GET',
    '/api/v3/library',
    Array.from({ length: NOTES / 2000 }, (_, p) => ({ status: 200, json: { total: NOTES, items: items.slice(p * 2000, (p + 1) * 2000) } })),
  );
  const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(routeUrl(cloud, false, '/shelf'));
  await page.waitForFunction((n) => document.querySelectorAll('.shelf-card').length === 48 && document.body.textContent.includes(`${n} 篇收藏`), NOTES, { timeout: 60_000 });

  const open = [];
  const filter = [];
  for (let run = 0; run < RUNS; run++) {
    await page.evaluate(() => document.querySelector('a[href="/issue"]').click());
    await page.waitForFunction(() => document.querySelectorAll('.shelf-card').length === 0);
    open.push(await timedClick(page, 'a[href="/shelf"]'));
    await page.evaluate(() => {
      [...document.querySelectorAll('.shelf-tools button')].find((b) => b.textContent === '多图笔记').setAttribute('data-bench', '1');
    });
    filter.push(await timedClick(page, 'button[data-bench="1"]'));
    await page.evaluate(() => {
      document.querySelector('button[data-bench="1"]').removeAttribute('data-bench');
      [...document.querySelectorAll('.shelf-tools button')].find((b) => b.textContent === '全部材料').click();
    });
  }
  const row = (name, values) => `${name.padEnd(44)} median ${median(values).toFixed(1).padStart(7)} ms   max ${Math.max(...values).toFixed(1).padStart(7)} ms   budget ${BUDGET_MS} ms`;
  console.log(`shelf with ${NOTES.toLocaleString('en')} notes, ${RUNS} runs (chromium, 1280x800)`);
  console.log(row('open the shelf: first 48 covers painted', open));
  console.log(row('material filter: 48 new covers painted', filter));
  await context.close();
});
