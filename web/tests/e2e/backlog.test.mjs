// The sync backlog bar on the shelf, in a browser and in desktop mode: the decision buttons,
// the body a batch start sends in each setting, and the end of a batch under the page clock.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { assertClean, openPage, routeUrl, useStandIns } from './harness.mjs';
import { SHELF_ITEMS, barrier, countOf, recordToasts, requests, signedIn, toasts, waitForRequests, waitForText } from './home-helpers.mjs';

const { cloud, chromium } = useStandIns();

// No item in processing: the library would poll on its own and blur the reload counts.
const ITEMS = SHELF_ITEMS.filter((i) => i.status !== 'processing');
const PENDING = Array.from({ length: 40 }, (_, i) => ({ awemeId: String(7500000000000000000n + BigInt(i)), cost: i % 2 === 0 ? 10 : 20 }));
const DECISION = {
  readyCount: 15,
  activeJobs: 0,
  pendingConfirmCount: 40,
  needsResyncCount: 0,
  failedCount: 0,
  estimatedCost15: 220,
  estimatedCost30: 450,
  affordablePendingCount: 35,
  estimatedCostAffordable: 520,
  credits: 600,
  pendingItems: PENDING,
};

// Pauses the page's clock about now, before its next 4 s poll. The pause is given a time a
// little ahead of the page's own clock; on a busy machine the page may have passed it by the
// time the pause arrives, so it is asked again, a little further ahead each time.
async function pauseNow(page) {
  for (let ahead = 1000; ; ahead += 500) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + ahead);
      return;
    } catch (e) {
      if (!/past/.test(String(e)) || ahead >= 3000) throw e;
    }
  }
}

async function openShelf(desktop, backlog, { clock = false } = {}) {
  await signedIn(cloud, { items: ITEMS, backlog: null });
  await cloud.script('GET', '/api/v3/sync/backlog', backlog, true);
  const { context, page } = await openPage(chromium.browser, cloud, { desktop });
  if (clock) await page.clock.install();
  await page.goto(routeUrl(cloud, desktop, '/shelf'));
  await page.waitForFunction(() => document.querySelectorAll('.shelf-card').length === 4);
  await recordToasts(page);
  return { context, page };
}

for (const desktop of [false, true]) {
  const mode = desktop ? 'desktop' : 'browser';
  describe(`backlog bar, ${mode} mode`, () => {
    test('40 pending with 35 affordable offers 15, 30 and 35; the first press sends the right body', async () => {
      const { context, page } = await openShelf(desktop, [
        { status: 200, json: DECISION },
        { status: 200, json: { ...DECISION, activeJobs: 15, pendingConfirmCount: 25, currentJobTitle: '面试时怎么讲清楚一个项目' } },
      ]);
      await cloud.script('POST', '/api/v3/sync/enrich-more', [
        { status: 200, json: { startedCount: 15, estimatedCredits: 220, skippedForBudget: 0, activeJobs: 15, remainingPending: 25, credits: 380 }, hold: 'start' },
      ]);
      try {
        const region = page.getByRole('region', { name: '待精读收藏决策' });
        await region.waitFor();
        await waitForText(page, '.sbb-head', '已为你优先成刊 15 篇 · 书架还有 40 篇收藏待精读（暂未扣积分）');
        assert.deepEqual(await region.getByRole('button').allTextContents(), [
          '继续精读下一批 15 篇（约 220 积分）',
          '继续精读 30 篇（约 450 积分）',
          '按余额继续 35 篇（约 520 积分）',
        ]);
        await region.getByRole('button', { name: '继续精读下一批 15 篇（约 220 积分）' }).click();
        // while it starts: that button says so and all three wait (the cloud holds its answer
        // until that was seen: a timed delay could run out first on a loaded machine)
        await page.waitForFunction(() => {
          const buttons = [...document.querySelectorAll('[aria-label="待精读收藏决策"] button')];
          return buttons.some((b) => b.textContent.trim() === '正在启动…') && buttons.filter((b) => b.disabled).length === 3;
        });
        await cloud.release('start');
        await page.getByRole('status', { name: '后台精读进度' }).waitFor();
        await waitForText(page, '.sbb-head', '本批还剩 15 篇');
        const [sent] = await requests(cloud, 'POST', '/api/v3/sync/enrich-more');
        const body = JSON.parse(sent.body);
        if (desktop) {
          assert.deepEqual(Object.keys(body).sort(), ['awemeIds', 'idempotencyKey', 'maxCredits']);
          assert.deepEqual(body.awemeIds, PENDING.slice(0, 15).map((p) => p.awemeId));
          assert.equal(body.maxCredits, 220);
          assert.match(body.idempotencyKey, /^desk_bar_[0-9a-z]+_[0-9a-z]{6}$/);
        } else {
          assert.deepEqual(body, { count: 15 });
        }
        assert.deepEqual(await toasts(page), ['已启动下一批 15 篇后台精读，预计消耗 220 积分，可边看边等']);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('activeJobs 2 → 0 toasts once and reloads the library once', async () => {
      const busy = { readyCount: 13, activeJobs: 2, pendingConfirmCount: 25, latestTitle: '课题分离：把作业还给孩子', latestAwemeId: '7412000000000000002' };
      // The page's clock runs with real time until it is paused, so on a busy machine the next
      // poll may leave before the pause: the batch's end is held back until the test lets it go.
      const { context, page } = await openShelf(
        desktop,
        [
          { status: 200, json: busy },
          { status: 200, json: { ...busy, readyCount: 15, activeJobs: 0 }, hold: 'done' },
        ],
        { clock: true },
      );
      try {
        await page.getByRole('status', { name: '后台精读进度' }).waitFor();
        await waitForText(page, '.sbb', '另有 25 篇 已入架待你决定（暂未扣分）');
        assert.match(await page.getByRole('link', { name: '刚成刊：《课题分离：把作业还给孩子》' }).getAttribute('href'), /\/read\/7412000000000000002$/);
        await pauseNow(page);
        const library0 = await countOf(cloud, 'GET', '/api/v3/library');
        await cloud.release('done');
        await page.clock.runFor(4000);
        await page.getByRole('region', { name: '待精读收藏决策' }).waitFor();
        await waitForRequests(cloud, 'GET', '/api/v3/library', library0 + 1);
        const polls = await countOf(cloud, 'GET', '/api/v3/sync/backlog');
        assert.ok(polls >= 2, `the batch's end was polled (${polls} polls)`);
        // no batch runs any more: no further polls, no second toast, no second reload
        await page.clock.runFor(12000);
        await barrier(cloud, page);
        assert.equal(await countOf(cloud, 'GET', '/api/v3/sync/backlog'), polls);
        assert.equal(await countOf(cloud, 'GET', '/api/v3/library'), library0 + 1);
        assert.deepEqual(await toasts(page), ['本批精读已完成（已成刊 15 篇），另有 25 篇待你决定是否继续']);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });
  });
}

describe('backlog bar, browser mode', () => {
  test('12 pending: one button for the rest; only catalogued items: the rescan opens the QR sheet', async () => {
    const { context, page } = await openShelf(false, [
      { status: 200, json: { readyCount: 3, activeJobs: 0, pendingConfirmCount: 12, estimatedCost15: 120, estimatedCost30: 120 } },
      { status: 200, json: { readyCount: 3, activeJobs: 0, pendingConfirmCount: 0, needsResyncCount: 7, failedCount: 2 } },
    ]);
    await cloud.script('GET', '/api/v3/douyin-qr/status', [{ status: 200, json: { status: 'idle' } }], true);
    await cloud.script('GET', '/api/v3/capture-sources', [{ status: 200, json: { favorites: true, likes: false } }], true);
    try {
      const region = page.getByRole('region', { name: '待精读收藏决策' });
      await region.waitFor();
      assert.deepEqual(await region.getByRole('button').allTextContents(), ['继续精读剩余 12 篇（约 120 积分）']);
      // any page can wake the bar
      await page.evaluate(() => window.dispatchEvent(new Event('vy:sync-backlog-refresh')));
      const rescan = page.getByRole('region', { name: '目录待接续精读提示' });
      await rescan.waitFor();
      await waitForText(page, '.sbb', '（另有 2 篇因版权加密或素材受限已跳过并全额退分）');
      await rescan.getByRole('button', { name: '重新扫码接续精读' }).click();
      await page.getByRole('dialog', { name: '扫码同步抖音收藏' }).waitFor();
      await assertClean(page);
    } finally {
      await context.close();
    }
  });
  test('while the page is hidden a running batch is polled every 8 s; showing the page polls at once', async () => {
    await signedIn(cloud, { items: ITEMS, backlog: null });
    await cloud.script('GET', '/api/v3/sync/backlog', [{ status: 200, json: { readyCount: 3, activeJobs: 4, pendingConfirmCount: 0 } }], true);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    // the page's visibility in the test's hand
    await page.addInitScript(() => {
      window.__hidden = false;
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (window.__hidden ? 'hidden' : 'visible') });
    });
    await page.clock.install();
    try {
      await page.goto(routeUrl(cloud, false, '/shelf'));
      await page.getByRole('status', { name: '后台精读进度' }).waitFor();
      await pauseNow(page);
      await page.evaluate(() => {
        window.__hidden = true;
      });
      const polls0 = await countOf(cloud, 'GET', '/api/v3/sync/backlog');
      const after = async (ms, expected) => {
        await page.clock.runFor(ms);
        // On a loaded machine a poll's request can reach the stand-in after a later marker's,
        // and the page then handles its reply (and sets its next timer) late: wait for the
        // polls due, then let a marker pass behind their replies before counting again.
        if (expected > 0) await waitForRequests(cloud, 'GET', '/api/v3/sync/backlog', polls0 + expected);
        await barrier(cloud, page);
        assert.equal(await countOf(cloud, 'GET', '/api/v3/sync/backlog'), polls0 + expected, `after ${ms} ms more`);
      };
      // whatever poll the pause left running, the hidden rhythm is one poll per two rounds
      await after(8000, 1);
      await after(4000, 1);
      await after(4000, 2);
      await after(8000, 3);
      await page.evaluate(() => {
        window.__hidden = false;
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await waitForRequests(cloud, 'GET', '/api/v3/sync/backlog', polls0 + 4);
      await assertClean(page);
    } finally {
      await context.close();
    }
  });
});
