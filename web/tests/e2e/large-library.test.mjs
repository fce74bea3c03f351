// A library of 20,000 cloud-shaped items: once its pages have arrived the page reads them for a
// while, and the shell keeps answering meanwhile; the palette opens before the library is
// ready, then lists its notes once it is.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { WAIT_MS, assertClean, openPage, routeUrl, useStandIns } from './harness.mjs';
import { cloudItems, waitingForFetch } from '../corpus/cloud-items.mjs';

const COUNT = 20_000;
const PAGE = 2000;
// Items still in processing wait for a fetch instead of being enriched: the store's processing
// poll would otherwise ask for the library again while the test watches the first load.
const ITEMS = waitingForFetch(cloudItems(COUNT));
const PAGES = Array.from({ length: COUNT / PAGE }, (_, p) => JSON.stringify({ total: COUNT, items: ITEMS.slice(p * PAGE, (p + 1) * PAGE) }));

const { cloud, chromium } = useStandIns();

async function signedIn() {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: { user: { id: 'u-large' }, mode: 'invite', quota: { credits: 500 } } }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  await cloud.script('GET', '/api/v3/sync/backlog', [{ status: 200, json: { readyCount: COUNT, activeJobs: 0, pendingConfirmCount: 0 } }], true);
  await cloud.script('GET', '/api/v3/douyin-qr/status', [{ status: 200, json: { status: 'idle' } }], true);
  for (const body of PAGES) await cloud.script('GET', '/api/v3/library', [{ status: 200, headers: { 'content-type': 'application/json' }, body }]);
}

// Before any script of the page: the library state at the moment the palette first shows.
function watchPalette() {
  window.__paletteOpenedWhile = null;
  new MutationObserver(() => {
    if (window.__paletteOpenedWhile === null && document.querySelector('[role="dialog"][aria-label="搜索或提问"]')) {
      window.__paletteOpenedWhile = document.getElementById('main')?.dataset.library ?? 'none';
    }
  }).observe(document, { childList: true, subtree: true });
}

// In a browser, where the page's own resource timing shows when the last page of the library
// has arrived (the desktop's forwarded calls leave no such trace).
for (const desktop of [false]) {
  describe(`${desktop ? 'desktop' : 'browser'} mode`, () => {
    test('the palette opens while a 20,000-item library is being read, and lists its notes once read', async () => {
      await signedIn();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.addInitScript(watchPalette);
        await page.goto(routeUrl(cloud, desktop, '/issue'));
        // every page of the library is in the stand-in's log, answered; the page is reading them
        await page.waitForFunction(() => document.getElementById('main')?.dataset.library === 'loading', null, { timeout: 60_000 });
        // The read is quick on a fast machine: the page's processor is slowed so that the read
        // lasts seconds, which a key press handled between its slices comes well within.
        const cdp = await context.newCDPSession(page);
        await cdp.send('Emulation.setCPUThrottlingRate', { rate: 8 });
        for (const start = Date.now(); ; ) {
          const asked = (await cloud.log()).filter((e) => e.path.split('?')[0] === '/api/v3/library').length;
          if (asked >= PAGES.length) break;
          assert.ok(Date.now() - start < 180_000, `the page asked for ${asked} of ${PAGES.length} library pages`);
          await new Promise((r) => setTimeout(r, 50));
        }
        await page.waitForFunction(
          (n) => performance.getEntriesByType('resource').filter((e) => e.name.includes('/api/v3/library') && e.responseEnd > 0).length >= n,
          PAGES.length,
          { timeout: 180_000 },
        );
        await page.keyboard.press('Control+K');
        // (how long the key press takes to be seen depends on the machine's load; that it is seen
        // while the library is still being read is what the test asks)
        await page.waitForFunction(() => window.__paletteOpenedWhile !== null, null, { timeout: WAIT_MS });
        assert.equal(await page.evaluate(() => window.__paletteOpenedWhile), 'loading');

        // the read ends, and the palette's recent rows are the library's newest notes
        await page.waitForFunction(() => document.getElementById('main')?.dataset.library === 'ready', null, { timeout: 120_000 });
        await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
        const dialog = page.getByRole('dialog', { name: '搜索或提问' });
        // note rows are the ones with a date
        await dialog.locator('.cmdk-date').first().waitFor({ timeout: WAIT_MS });
        assert.equal(await dialog.locator('.cmdk-date').count(), 4);
        await page.keyboard.press('Escape');
        await page.locator('#iss-lead-title').waitFor({ timeout: WAIT_MS });
        await assertClean(page);
      } finally {
        await context.close();
      }
    });
  });
}
