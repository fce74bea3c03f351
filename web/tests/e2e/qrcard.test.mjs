// The QR sync card inside the shelf's sheet, driven by the stand-in cloud through a whole job,
// with the page's clock in the test's hand: panels per status, one announcement, the follow-up
// of a job whose items are still being processed, errors and the source chips.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { assertClean, openPage, routeUrl, useStandIns } from './harness.mjs';
import { SHELF_ITEMS, barrier, countOf, recordToasts, requests, signedIn, toasts, waitForRequests, waitForText } from './home-helpers.mjs';

const { cloud, chromium } = useStandIns();

const T0 = Date.parse('2026-12-16T08:00:00Z');
const S0 = T0 / 1000 + 60; // the second the job starts, once the clock is paused
// a 1x1 PNG: enough for an <img> that must load under the page's policy
const QR = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
const STATUS = '/api/v3/douyin-qr/status';

// No item in processing: the library would poll on its own every 8 s and blur the counts.
const ITEMS = SHELF_ITEMS.filter((i) => i.status !== 'processing');

async function openCard(desktop, { status, sources = { favorites: true, likes: false } }) {
  await signedIn(cloud, { items: ITEMS, backlog: { readyCount: 5, activeJobs: 0, pendingConfirmCount: 0 } });
  await cloud.script('GET', STATUS, status, true);
  await cloud.script('GET', '/api/v3/capture-sources', [{ status: 200, json: sources }], true);
  const { context, page } = await openPage(chromium.browser, cloud, { desktop });
  await page.clock.install({ time: T0 });
  await page.goto(routeUrl(cloud, desktop, '/shelf'));
  await page.waitForFunction(() => document.querySelectorAll('.shelf-card').length === 4, null, { timeout: 5000 });
  await page.clock.pauseAt(S0 * 1000);
  await recordToasts(page);
  await page.getByRole('button', { name: '扫码同步抖音', exact: true }).click();
  await page.getByRole('dialog', { name: '扫码同步抖音收藏' }).waitFor();
  return { context, page };
}

async function waitStatus(page, name) {
  await page.waitForFunction((n) => document.querySelector('.qrc')?.getAttribute('data-status') === n, name, { timeout: 5000 });
}

async function steps(page) {
  return page.locator('.qrc-step').evaluateAll((els) => els.map((el) => el.getAttribute('data-state')).join(' '));
}

const DONE = { status: 'done', fetchedCount: 30, pooledCount: 5, queuedCount: 15, startedAt: S0, message: null };

for (const desktop of [false, true]) {
  const mode = desktop ? 'desktop' : 'browser';
  describe(`QR card, ${mode} mode`, () => {
    test('launching → qr_ready → scanned → syncing → done: panels, one toast, one more onSynced when a job completes', async () => {
      const { context, page } = await openCard(desktop, {
        status: [
          { status: 200, json: { status: 'idle' } },
          { status: 200, json: { status: 'qr_ready', qrDataUrl: QR, qrExpiresAt: S0 + 121, startedAt: S0 } },
          { status: 200, json: { status: 'scanned', startedAt: S0 } },
          { status: 200, json: { status: 'syncing', fetchedCount: 12, startedAt: S0 } },
          { status: 200, json: { ...DONE, completedJobs: 5, activeJobs: 3, currentJobTitle: '面试时怎么讲清楚一个项目' } },
          { status: 200, json: { ...DONE, completedJobs: 5, activeJobs: 3 } },
          { status: 200, json: { ...DONE, completedJobs: 6, activeJobs: 2 } },
          { status: 200, json: { ...DONE, completedJobs: 6, activeJobs: 0, totalJobs: 15, latestTitle: '独立站冷启动', latestAwemeId: '7412000000000000004' } },
        ],
      });
      await cloud.script('POST', '/api/v3/douyin-qr/start', [{ status: 200, json: { status: 'launching', startedAt: S0 - 2 } }]);
      try {
        await page.getByRole('button', { name: '获取抖音登录二维码' }).click();
        await waitStatus(page, 'launching');
        await waitForText(page, '.qrc-panel', '正在获取抖音登录二维码…');
        await waitForText(page, '.qrc-panel', '已等待 2 秒');
        assert.equal(await steps(page), 'active idle idle');
        const [start] = await requests(cloud, 'POST', '/api/v3/douyin-qr/start');
        assert.deepEqual(JSON.parse(start.body), { sources: { favorites: true, likes: false } });

        // the clock runs while launching
        await page.clock.runFor(1000);
        await waitForText(page, '.qrc-panel', '已等待 3 秒');
        // the first poll of a status comes one full interval after it was adopted
        assert.equal(await countOf(cloud, 'GET', STATUS), 1);
        await page.clock.runFor(200);
        await waitStatus(page, 'qr_ready');
        assert.equal(await page.getByRole('img', { name: '抖音扫码登录二维码' }).getAttribute('src'), QR);
        await waitForText(page, '.qrc-qr', '有效 ');
        const left = await page.locator('.qrc-expiry').textContent();
        assert.match(left, /^有效 \d+s · 到期自动刷新$/);

        await page.clock.runFor(1800);
        await waitStatus(page, 'scanned');
        await waitForText(page, '.qrc-panel', '已扫码，请在手机抖音点击「确认登录」');
        await page.clock.runFor(1200);
        await waitStatus(page, 'syncing');
        await waitForText(page, '.qrc-panel', '已读取 12 条收藏，请稍候片刻，读取完成后将立即开始云端精读…');
        assert.equal(await steps(page), 'done active idle');

        const library0 = await countOf(cloud, 'GET', '/api/v3/library');
        const backlog0 = await countOf(cloud, 'GET', '/api/v3/sync/backlog');
        await page.clock.runFor(1800);
        await waitStatus(page, 'done');
        await waitForText(page, '.qrc-panel', '收藏已入库，云端正在精读成刊');
        await waitForText(page, '.qrc-panel', '云端精读 5 / 15 篇');
        await waitForText(page, '.qrc-panel', '正在听写整理《面试时怎么讲清楚一个项目》（剩余 3 篇）');
        assert.equal(await steps(page), 'done done active');
        // the announcement: one library reload, and the backlog asked twice (the card's own
        // refresh and the shelf's onSynced)
        await waitForRequests(cloud, 'GET', '/api/v3/library', library0 + 1);
        await waitForRequests(cloud, 'GET', '/api/v3/sync/backlog', backlog0 + 2);

        // the same counts again: nothing happens
        const polls = await countOf(cloud, 'GET', STATUS);
        await page.clock.runFor(1800);
        await waitForRequests(cloud, 'GET', STATUS, polls + 1);
        // completedJobs 5 → 6 while jobs are active: one more round of refreshes and onSynced
        await page.clock.runFor(1800);
        await waitForText(page, '.qrc-panel', '云端精读 6 / 15 篇');
        await waitForRequests(cloud, 'GET', '/api/v3/library', library0 + 2);
        await waitForRequests(cloud, 'GET', '/api/v3/sync/backlog', backlog0 + 4);
        // the last jobs finish without a rise: the card stops polling
        await page.clock.runFor(1800);
        await waitForText(page, '.qrc-panel', '本批同步与精读已完成');
        await waitForText(page, '.qrc-panel', '刚刚成刊：');
        assert.equal(await steps(page), 'done done done');
        const finalPolls = await countOf(cloud, 'GET', STATUS);
        await page.clock.runFor(6000);
        await barrier(cloud, page);
        assert.equal(await countOf(cloud, 'GET', STATUS), finalPolls);
        assert.equal(await countOf(cloud, 'GET', '/api/v3/library'), library0 + 2);
        assert.equal(await countOf(cloud, 'GET', '/api/v3/sync/backlog'), backlog0 + 4);
        assert.deepEqual(await toasts(page), ['已同步 30 条收藏（5 篇秒开），已优先精读首批 15 篇，其余收藏已入架待你确认（暂未扣分）']);
        assert.match(await page.getByRole('link', { name: '《独立站冷启动》 →' }).getAttribute('href'), /\/read\/7412000000000000004$/);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });
  });
}

describe('QR card, browser mode', () => {
  test('opened while the cloud reports done: the result without a toast, no reload, no polling', async () => {
    const { context, page } = await openCard(false, {
      status: [{ status: 200, json: { ...DONE, completedJobs: 15, activeJobs: 0, failedJobs: 0 } }],
    });
    try {
      const library0 = await countOf(cloud, 'GET', '/api/v3/library');
      await waitStatus(page, 'done');
      await waitForText(page, '.qrc-panel', '本批同步与精读已完成');
      await page.clock.runFor(6000);
      await barrier(cloud, page);
      assert.equal(await countOf(cloud, 'GET', STATUS), 1);
      assert.equal(await countOf(cloud, 'GET', '/api/v3/library'), library0);
      assert.deepEqual(await toasts(page), []);
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('a risk check: the paste link first, and the report closes the sheet and opens feedback with the code', async () => {
    const { context, page } = await openCard(false, {
      status: [
        { status: 200, json: { status: 'idle' } },
        { status: 200, json: { status: 'error', errorCode: 'DOUYIN_RISK_VERIFY', error: 'DOUYIN_RISK_VERIFY' } },
      ],
    });
    await cloud.script('POST', '/api/v3/douyin-qr/start', [{ status: 200, json: { status: 'scanned', startedAt: S0 } }]);
    try {
      await page.getByRole('button', { name: '获取抖音登录二维码' }).click();
      await waitStatus(page, 'scanned');
      await page.clock.runFor(1200);
      await waitStatus(page, 'error');
      await waitForText(page, '.qrc-error', '抖音对本次异地扫码触发了账号安全验证');
      const actions = await page.locator('.qrc-actions > *').allTextContents();
      assert.deepEqual(actions, ['改用粘贴单条链接', '重新获取二维码', '把这次报错告诉我们']);
      await page.getByRole('button', { name: '把这次报错告诉我们' }).click();
      const feedback = page.getByRole('dialog', { name: '提交问题或建议' });
      await feedback.waitFor({ timeout: 3000 });
      assert.equal(await page.getByRole('dialog', { name: '扫码同步抖音收藏' }).count(), 0);
      assert.equal(await feedback.locator('textarea').getAttribute('placeholder'), '说说扫码同步卡在哪一步（会自动附带本次报错代码）…');
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('a failed start shows the mapped text as a local error; an uncoded cloud failure shows its sentence', async () => {
    const { context, page } = await openCard(false, { status: [{ status: 200, json: { status: 'idle' } }] });
    await cloud.script('POST', '/api/v3/douyin-qr/start', [
      { status: 503, json: { error: { code: 'DOUYIN_QR_BUSY' } } },
      { status: 200, json: { status: 'error', error: 'LIKES_FETCH_FAILED', message: '喜欢列表暂时读不到，请稍后再试' } },
    ]);
    try {
      await page.getByRole('button', { name: '获取抖音登录二维码' }).click();
      await waitStatus(page, 'error');
      assert.equal(await page.locator('.qrc-error').textContent(), '上一次扫码同步还在进行，请等它结束后再试。');
      assert.deepEqual(await toasts(page), ['上一次扫码同步还在进行，请等它结束后再试。']);
      assert.equal(await steps(page), 'idle idle idle');
      await page.getByRole('button', { name: '重新获取二维码' }).click();
      await waitForText(page, '.qrc-error', '喜欢列表暂时读不到，请稍后再试');
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('source chips keep at least one source and revert when saving fails', async () => {
    const { context, page } = await openCard(false, { status: [{ status: 200, json: { status: 'idle' } }] });
    await cloud.script('PUT', '/api/v3/capture-sources', [
      { status: 200, json: { ok: true } },
      { status: 500, json: { error: { code: 'TOO_MANY_REQUESTS' } } },
    ]);
    try {
      await page.getByRole('button', { name: '✓ 收藏夹' }).click();
      await page.waitForFunction(() => (window.__toasts ?? []).length === 1);
      assert.deepEqual(await toasts(page), ['收藏夹与喜欢列表至少保留一项']);
      assert.equal(await countOf(cloud, 'PUT', '/api/v3/capture-sources'), 0);
      await page.getByRole('button', { name: '喜欢列表', exact: true }).click();
      await page.getByRole('button', { name: '✓ 喜欢列表' }).waitFor();
      const [saved] = await waitForRequests(cloud, 'PUT', '/api/v3/capture-sources', 1);
      assert.deepEqual(JSON.parse(saved.body), { favorites: true, likes: true });
      await page.getByRole('button', { name: '✓ 喜欢列表' }).click();
      await page.getByRole('button', { name: '✓ 喜欢列表' }).waitFor({ timeout: 3000 });
      await page.waitForFunction(() => (window.__toasts ?? []).length === 2);
      assert.equal((await toasts(page))[1], '操作有点频繁，请稍等片刻再试。');
      const [, start] = await Promise.all([
        page.getByRole('button', { name: '获取抖音登录二维码' }).click(),
        cloud.script('POST', '/api/v3/douyin-qr/start', [{ status: 200, json: { status: 'idle' } }]).then(() => waitForRequests(cloud, 'POST', '/api/v3/douyin-qr/start', 1)),
      ]);
      assert.deepEqual(JSON.parse(start[0].body), { sources: { favorites: true, likes: true } });
      await assertClean(page);
    } finally {
      await context.close();
    }
  });
});
