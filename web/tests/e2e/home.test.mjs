// The signed-in home: the shell's header, palette and new-issue banner, and the daily issue's
// states, in a browser and in desktop mode against the stand-in cloud.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, test } from 'node:test';
import { WAIT_MS, assertClean, currentRoute, openPage, routeUrl, useStandIns, waitForRoute } from './harness.mjs';
import { countOf, requestsIn, waitForRequests } from './home-helpers.mjs';

const LIBRARY = JSON.parse(fs.readFileSync(new URL('../fixtures/home-library.json', import.meta.url), 'utf8'));
const EMPTY = { total: 0, items: [] };
// Without notes still being processed the store does not reload on its own, so every library
// request in a test comes from the code under test.
const SETTLED = { total: 41, items: LIBRARY.items.filter((i) => i.status === 'complete') };
const ME = { user: { id: 'u-1', serial: 7 }, mode: 'invite', quota: { credits: 12480 } };
// 09:00 UTC on the day the fixture's issue is pinned for; the browser runs in UTC.
const MORNING = new Date('2026-03-20T09:00:00Z');

const { cloud, chromium } = useStandIns();

async function signedIn({ library = LIBRARY, issue = null, me = ME, backlog = { readyCount: 0, activeJobs: 0 } } = {}) {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: me }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: library }], true);
  // false: the test scripts today's issue itself
  if (issue !== false) await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue } }], true);
  if (backlog !== null) await cloud.script('GET', '/api/v3/sync/backlog', [{ status: 200, json: backlog }], true);
  await cloud.script('GET', '/api/v3/douyin-qr/status', [{ status: 200, json: { status: 'idle' } }], true);
  await cloud.script('GET', '/api/v3/capture-sources', [{ status: 200, json: { favorites: true, likes: false } }], true);
}

async function open(desktop, route, { init, ...opts } = {}) {
  const { context, page } = await openPage(chromium.browser, cloud, { desktop, ...opts });
  if (init) await page.addInitScript(init);
  if (opts.clock !== false) await page.clock.install({ time: MORNING });
  await page.goto(routeUrl(cloud, desktop, route));
  return { context, page };
}

async function libraryState(page, state) {
  await page.waitForFunction((s) => document.getElementById('main')?.dataset.library === s, state, { timeout: WAIT_MS });
}

const paletteDialog = (page) => page.getByRole('dialog', { name: '搜索或提问' });

for (const desktop of [false, true]) {
  const mode = desktop ? 'desktop' : 'browser';

  describe(`${mode} mode`, () => {
    test('the header: brand, navigation with the current page marked, pill, search and theme buttons', async () => {
      await signedIn();
      const { context, page } = await open(desktop, '/read/x');
      try {
        await libraryState(page, 'ready');
        const nav = page.locator('nav.mainnav');
        assert.deepEqual(await nav.locator('a').allTextContents(), ['今日刊', '书架', '追问', '我的']);
        // reading a note belongs to the shelf
        assert.equal(await nav.locator('a.on').textContent(), '书架');
        assert.equal(await nav.locator('a.on').getAttribute('aria-current'), 'page');
        await page.getByRole('link', { name: '晓笺 首页' }).click();
        await waitForRoute(page, desktop, '/issue');
        await page.waitForFunction(() => document.querySelector('nav.mainnav a.on')?.textContent === '今日刊');
        const search = page.getByRole('button', { name: '搜索或提问' });
        assert.equal(await search.locator('kbd').textContent(), '⌘K');
        assert.equal(await page.getByTestId('theme-toggle').getAttribute('aria-label'), '切换到夜读');
        assert.equal(await page.locator('#reader-head-slot').count(), 1);
        assert.equal(await page.locator('footer.colo button').textContent(), '提建议 / 报问题');
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('"/" inside a text field types a slash; outside any field it opens the palette', async () => {
      await signedIn();
      const { context, page } = await open(desktop, '/issue');
      try {
        await libraryState(page, 'ready');
        await page.evaluate(() => {
          const field = document.createElement('input');
          field.id = 'probe';
          document.getElementById('main').prepend(field);
        });
        await page.locator('#probe').focus();
        await page.keyboard.type('a/b');
        assert.equal(await page.locator('#probe').inputValue(), 'a/b');
        assert.equal(await paletteDialog(page).count(), 0);
        await page.evaluate(() => document.activeElement.blur());
        await page.keyboard.press('/');
        await paletteDialog(page).waitFor();
        const input = paletteDialog(page).getByRole('combobox');
        await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
        // the key that opened it is not typed into it
        assert.equal(await input.inputValue(), '');
        // Ctrl+K closes it again, and opens it
        await page.keyboard.press('Control+k');
        await paletteDialog(page).waitFor({ state: 'detached' });
        await page.keyboard.press('Control+k');
        await paletteDialog(page).waitFor();
        await page.keyboard.press('Escape');
        await paletteDialog(page).waitFor({ state: 'detached' });
        await page.evaluate(() => window.dispatchEvent(new Event('vy:open-cmdk')));
        await paletteDialog(page).waitFor();
      } finally {
        await context.close();
      }
    });

    test('a query that matches nothing lists only the question, with the hint above it; Enter asks it', async () => {
      await signedIn();
      const { context, page } = await open(desktop, '/issue');
      try {
        await libraryState(page, 'ready');
        await page.getByRole('button', { name: '搜索或提问' }).click();
        const dialog = paletteDialog(page);
        await dialog.getByRole('combobox').fill('量子纠缠');
        const options = dialog.getByRole('option');
        await page.waitForFunction(() => document.querySelectorAll('[role="option"]').length === 1);
        assert.deepEqual(await options.allTextContents(), ['追问：「量子纠缠」只用你收藏里的原话作答↵']);
        assert.equal(await dialog.locator('.cmdk-hint').textContent(), '书架里没有直接匹配的标题，可以直接追问。');
        assert.equal(await dialog.locator('.cmdk-group').first().textContent(), '收藏');
        await page.keyboard.press('Enter');
        await waitForRoute(page, desktop, `/ask?q=${encodeURIComponent('量子纠缠')}`);
        assert.equal(await dialog.count(), 0);
      } finally {
        await context.close();
      }
    });

    test('the empty query lists the newest notes, a question and the destinations; arrows stop at the ends', async () => {
      await signedIn();
      const { context, page } = await open(desktop, '/issue');
      try {
        await libraryState(page, 'ready');
        await page.keyboard.press('/');
        const dialog = paletteDialog(page);
        await dialog.waitFor();
        const titles = await dialog.locator('.cmdk-title').allTextContents();
        assert.equal(titles.length, 4 + 1 + 2 + 1 + 1);
        assert.deepEqual(titles.slice(4), ['追问：「让 AI 帮我干活，怎样才能少返工？」', '打开书架', '每日晓笺设置', '随手收一条链接', '切换到夜读']);
        assert.deepEqual(await dialog.locator('.cmdk-group').allTextContents(), ['最近收录', '试试追问', '前往']);
        const selected = () => page.evaluate(() => document.querySelector('[role="option"][aria-selected="true"]')?.id);
        assert.equal(await selected(), 'cmdk-row-0');
        await page.keyboard.press('ArrowUp');
        assert.equal(await selected(), 'cmdk-row-0');
        for (let i = 0; i < 12; i++) await page.keyboard.press('ArrowDown');
        assert.equal(await selected(), 'cmdk-row-8');
        // the last row switches the theme
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => document.documentElement.dataset.theme === 'night');
        // a note row opens its reader
        await page.keyboard.press('Control+k');
        await dialog.waitFor();
        const firstId = await page.evaluate(() => document.getElementById('cmdk-row-0')?.querySelector('svg')?.getAttribute('aria-label'));
        assert.ok(firstId.includes('的封面'));
        await dialog.locator('#cmdk-row-1').hover();
        assert.equal(await selected(), 'cmdk-row-1');
        await dialog.locator('#cmdk-row-1').click();
        const route = currentRoute(page, desktop);
        assert.match(route, /^\/read\/\d+$/);
      } finally {
        await context.close();
      }
    });

    test('the issue banner: the first poll shows nothing, a new frozenAt shows it and reloads the library once', async () => {
      const first = { issueDate: '2026-03-20', frozenAt: 1773968400, headline: { awemeId: '7300000000000000000', title: '用三张卡片复盘一周的工作' }, totalCount: 12 };
      const second = { ...first, frozenAt: 1773972000 };
      const third = { issueDate: '2026-03-20', frozenAt: 1773975600, headline: null, totalCount: 15 };
      await signedIn({ issue: false, library: SETTLED });
      const reply = (issue) => ({ status: 200, json: { ok: true, issue } });
      // load, poll 1, poll 2, the reload after it, poll 3, then the third issue for good
      await cloud.script('GET', '/api/v3/issues/today', [reply(null), reply(first), reply(second), reply(second), reply(second), reply(third)], true);
      const { context, page } = await open(desktop, '/issue');
      try {
        await libraryState(page, 'ready');
        assert.equal(await countOf(cloud, 'GET', '/api/v3/library'), 1);
        const banner = page.locator('.issue-banner');
        const text = banner.locator('.issue-banner-text');
        // One poll per step of the clock; a tick while the last answer is still out is skipped,
        // so step again until the stand-in has seen the request.
        const poll = async (n) => {
          for (let i = 0; i < 8; i++) {
            await page.clock.runFor(30_000);
            try {
              return await waitForRequests(cloud, 'GET', '/api/v3/issues/today', n, 1500);
            } catch {
              // skipped tick: step again
            }
          }
          throw new Error(`poll ${n} never went out`);
        };
        await poll(2);
        assert.equal(await banner.count(), 0);
        await poll(3);
        await banner.waitFor();
        assert.equal(await banner.getAttribute('role'), 'status');
        assert.equal(await text.textContent(), '新刊已送达 · 《用三张卡片复盘一周的工作》等 12 篇已整理就绪');
        // the reload asks the library and today's issue once more
        await waitForRequests(cloud, 'GET', '/api/v3/library', 2);
        await waitForRequests(cloud, 'GET', '/api/v3/issues/today', 4);
        // the same issue again changes nothing; the next new one reloads exactly once more
        await poll(5);
        await poll(6);
        await page.waitForFunction(() => document.querySelector('.issue-banner-text')?.textContent === '新刊已送达 · 今日 15 篇已整理就绪');
        await waitForRequests(cloud, 'GET', '/api/v3/library', 3);
        await waitForRequests(cloud, 'GET', '/api/v3/issues/today', 7);
        await poll(8);
        await poll(9);
        assert.equal(await countOf(cloud, 'GET', '/api/v3/library'), 3);
        await banner.getByRole('button', { name: '关闭提醒' }).click();
        assert.equal(await banner.count(), 0);
      } finally {
        await context.close();
      }
    });

    test('leaving the shell stops the issue poll; coming back starts over with one load', async () => {
      await signedIn({ library: SETTLED });
      const { context, page } = await open(desktop, '/issue');
      const go = (route) =>
        page.evaluate(
          ([r, hash]) => {
            if (hash) location.hash = `#${r}`;
            else {
              history.pushState({}, '', r);
              dispatchEvent(new PopStateEvent('popstate'));
            }
          },
          [route, desktop],
        );
      try {
        await libraryState(page, 'ready');
        await go('/sample');
        await page.waitForFunction(() => !document.getElementById('app'));
        await page.clock.runFor(95_000);
        await go('/issue');
        await libraryState(page, 'ready');
        await waitForRequests(cloud, 'GET', '/api/v3/library', 2);
        // two loads of the store, and not one poll while the shell was away
        assert.equal(await countOf(cloud, 'GET', '/api/v3/issues/today'), 2);
      } finally {
        await context.close();
      }
    });

    test('a cloud headline that is not in the library leaves the local lead on the front page', async () => {
      await signedIn({ issue: { issueDate: '2026-03-20', frozenAt: 1773968400, headline: { awemeId: '999', title: '不在书架里' }, totalCount: 3 } });
      const { context, page } = await open(desktop, '/issue');
      try {
        await page.locator('#iss-lead-title').waitFor();
        assert.equal(await page.locator('#iss-lead-title').textContent(), '提示词工程入门 · 先写清楚目标');
        assert.equal(await page.locator('.iss-mast-no b').textContent(), '152');
        assert.equal(await page.locator('h1.page-title').textContent(), '今日刊');
        // the rereading cards carry the local issue's ages (their section comes in a frame after
        // the front page)
        await page.locator('.iss-reread-age').nth(2).waitFor();
        assert.deepEqual(await page.locator('.iss-reread-age').allTextContents(), ['80天前收藏', '67天前收藏', '59天前收藏']);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('a cloud headline that is in the library takes the front page', async () => {
      await signedIn({ issue: { issueDate: '2026-03-20', frozenAt: 1773968400, headline: { awemeId: '7300000000000055433', title: '复盘会议的提问清单' }, totalCount: 3 } });
      const { context, page } = await open(desktop, '/issue');
      try {
        await page.locator('#iss-lead-title').waitFor();
        assert.equal(await page.locator('#iss-lead-title').textContent(), '复盘会议的提问清单');
      } finally {
        await context.close();
      }
    });

    test('an empty library shows the empty state; the sample button opens the sample in the reader', async () => {
      await signedIn({ library: EMPTY });
      // held until the loading label was seen: a short delay can be over before a loaded machine shows it
      await cloud.script('POST', '/api/v3/capture/sample', [{ status: 200, json: { awemeId: '7399999999999999999' }, hold: 'sample' }]);
      const { context, page } = await open(desktop, '/issue', { clock: false });
      try {
        await page.locator('h1.page-title', { hasText: '编出你的创刊号' }).waitFor();
        assert.equal(await page.locator('.iss-empty-head .kicker').textContent(), '欢迎来到你的案头私人纸刊');
        const button = page.getByRole('button', { name: '载入公共池示例（0 积分）' });
        await button.click();
        await page.getByRole('button', { name: '正在载入示例…' }).waitFor();
        await cloud.release('sample');
        await waitForRoute(page, desktop, '/read/7399999999999999999');
        const log = await cloud.log();
        const sample = log.filter((e) => e.path === '/api/v3/capture/sample');
        assert.equal(sample.length, 1);
        assert.equal(sample[0].method, 'POST');
        assert.equal(sample[0].body, '{}');
        await page.getByText('已免额放入示例精读，正在翻开').waitFor();
      } finally {
        await context.close();
      }
    });
  });
}

describe('the QR synchronisation above the issue', () => {
  test('its banner follows the count while it syncs, and its end reloads the library, the account and the backlog', async () => {
    await signedIn({ library: SETTLED });
    const qr = (status, fetchedCount) => ({ status: 200, json: { status, fetchedCount } });
    await cloud.reset();
    await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: ME }], true);
    await cloud.script('GET', '/api/v3/library', [{ status: 200, json: SETTLED }], true);
    await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
    await cloud.script('GET', '/api/v3/sync/backlog', [{ status: 200, json: { readyCount: 0, activeJobs: 0 } }], true);
    await cloud.script('GET', '/api/v3/douyin-qr/status', [qr('syncing', 12), qr('syncing', 20), qr('done', 26)], true);
    // Every text the banner shows, as it is drawn: the page's clock runs on with real time, so on
    // a busy machine a poll may come before the test moves the clock, and a banner looked at
    // later could already show the next count.
    const watchBanner = () => {
      window.__qrBanner = [];
      new MutationObserver(() => {
        const text = document.querySelector('.iss-qr-banner')?.textContent ?? null;
        if (window.__qrBanner.at(-1) !== text) window.__qrBanner.push(text);
      }).observe(document, { childList: true, subtree: true, characterData: true });
    };
    const shown = (part) => page.waitForFunction((p) => window.__qrBanner.some((t) => t?.includes(p)), part);
    const { context, page } = await open(false, '/issue', { init: watchBanner });
    try {
      const banner = page.locator('.iss-qr-banner');
      await shown('已读取 12 条抖音收藏…');
      await page.clock.runFor(2500);
      await shown('已读取 20 条抖音收藏…');
      await page.clock.runFor(2500);
      await banner.waitFor({ state: 'detached' });
      const texts = (await page.evaluate(() => window.__qrBanner)).filter((t) => t !== null);
      assert.deepEqual(
        texts.map((t) => t.match(/已读取 (\d+) 条/)?.[1]),
        ['12', '20'],
        `the banner showed ${JSON.stringify(texts)}`,
      );
      assert.ok(texts.every((t) => t.includes('正在读取抖音收藏夹')));
      // Its end, and nothing before it, reloads: one library read while it synced, and the
      // library, the account and the backlog asked again after the poll that said it was done.
      await waitForRequests(cloud, 'GET', '/api/v3/library', 2);
      const log = await cloud.log();
      const polls = log.flatMap((e, i) => (e.method === 'GET' && e.path.startsWith('/api/v3/douyin-qr/status') ? [i] : []));
      const ended = polls[2];
      assert.ok(ended !== undefined, 'the poll that said it was done');
      const after = (prefix) => requestsIn(log.slice(ended + 1), 'GET', prefix).length;
      assert.equal(requestsIn(log.slice(0, ended), 'GET', '/api/v3/library').length, 1);
      assert.equal(after('/api/v3/library'), 1);
      await waitForRequests(cloud, 'GET', '/api/v3/auth/me', requestsIn(log.slice(0, ended + 1), 'GET', '/api/v3/auth/me').length + 1);
      await waitForRequests(cloud, 'GET', '/api/v3/sync/backlog', requestsIn(log.slice(0, ended + 1), 'GET', '/api/v3/sync/backlog').length + 1);
      // the run has ended: no more asking
      await page.clock.runFor(10_000);
      assert.equal(await countOf(cloud, 'GET', '/api/v3/douyin-qr/status'), 3);
      await page.getByRole('button', { name: '扫码同步新收藏' }).click();
      await page.getByRole('dialog', { name: '扫码同步抖音收藏' }).waitFor();
    } finally {
      await context.close();
    }
  });
});

describe('the issue page around the front page', () => {
  test('a finished deep scan shows its green banner until dismissed; a column button opens its shelf', async () => {
    await signedIn({ library: SETTLED, backlog: { readyCount: 30, activeJobs: 0, totalCollections: 300, deepScan: { stage: 'done', totalScanned: 320 } } });
    const { context, page } = await open(false, '/issue');
    try {
      const done = page.locator('.ob-banner.ob-done');
      await done.waitFor();
      assert.equal(
        (await done.locator('p').textContent()).trim(),
        '深度扫描已完成：共免费收入 320 条抖音收藏，前 30 篇已优先呈上，其余正在后台陆续成刊。',
      );
      await done.getByRole('button', { name: '知道了' }).click();
      await done.waitFor({ state: 'detached' });
      assert.equal(
        await page.locator('#iss-cols-title + .iss-head-sub').textContent(),
        '17 个通用大栏 + 2 个满 15 篇自动升格的个人专栏 · 已积累 151 天',
      );
      await page.locator('.iss-col', { hasText: '编程开发' }).click();
      await waitForRoute(page, false, '/shelf?col=code');
    } finally {
      await context.close();
    }
  });

  test('a deep scan still running shows its progress banner above the issue', async () => {
    await signedIn({ library: SETTLED, backlog: { readyCount: 30, activeJobs: 2, totalCollections: 120, deepScan: { stage: 'scanning', totalScanned: 140 } } });
    const { context, page } = await open(false, '/issue');
    try {
      const banner = page.locator('.ob-banner');
      await banner.waitFor();
      assert.equal(
        (await banner.locator('p').textContent()).trim(),
        '后台深度扫描进行中：已免费收入 140 条历史收藏，你可以先读眼前的《今日刊》，全部扫完会通知你。',
      );
    } finally {
      await context.close();
    }
  });
});

describe('desktop mode only', () => {
  test('with notes the pill reads the desktop line with the default bell time', async () => {
    await signedIn({ library: { total: 1, items: [LIBRARY.items[1]] } });
    const { context, page } = await open(true, '/issue');
    try {
      await libraryState(page, 'ready');
      const pill = page.getByTestId('sync-pill');
      assert.equal(await pill.getAttribute('title'), '桌面端在线 · 晓笺 23:00');
      assert.equal(await pill.getAttribute('aria-label'), '桌面端在线 · 晓笺 23:00，前往我的积分与同步设置');
      assert.equal(await pill.locator('.sync-label-short').textContent(), '12,480 分');
      assert.equal(await pill.getAttribute('class'), 'sync-pill');
    } finally {
      await context.close();
    }
  });

  test('the skip link focuses the page without turning "#main" into a route', async () => {
    await signedIn();
    const { context, page } = await open(true, '/issue');
    try {
      await libraryState(page, 'ready');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), '跳至正文');
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'main');
      assert.equal(currentRoute(page, true), '/issue');
    } finally {
      await context.close();
    }
  });
});

describe('browser mode only', () => {
  test('an empty library with a balance asks to connect; the pill points to the account page', async () => {
    await signedIn({ library: EMPTY });
    const { context, page } = await open(false, '/issue', { clock: false });
    try {
      await libraryState(page, 'empty');
      const pill = page.getByTestId('sync-pill');
      assert.equal(await pill.getAttribute('title'), '12,480 积分 · 待连接收藏');
      assert.equal(await pill.getAttribute('class'), 'sync-pill off');
      await pill.click();
      await waitForRoute(page, false, '/me');
    } finally {
      await context.close();
    }
  });

  for (const [backlog, percent] of [
    [{ totalCollections: 12, readyCount: 0, activeJobs: 0 }, '24%'],
    [{ totalCollections: 40, readyCount: 15, activeJobs: 3, deepScan: { stage: 'scanning', totalScanned: 100 } }, '50%'],
  ]) {
    test(`onboarding with ${backlog.totalCollections} / ${backlog.deepScan?.totalScanned ?? '-'} collected and ${backlog.readyCount} ready shows ${percent}`, async () => {
      await signedIn({ library: EMPTY, backlog });
      const { context, page } = await open(false, '/issue?onboarding=sync');
      try {
        await page.getByText('前 30 篇优先精读，其余收藏后台静默深扫').waitFor();
        await page.waitForFunction((p) => document.querySelector('[data-testid="ob-percent"]')?.textContent === p, percent);
        assert.equal(await page.getByRole('progressbar').getAttribute('aria-valuenow'), percent.replace('%', ''));
      } finally {
        await context.close();
      }
    });
  }

  test('onboarding with nothing collected: 10 %, the login hint after 9 s, the deck turning every 6 s', async () => {
    await signedIn({ library: EMPTY, backlog: { readyCount: 0, activeJobs: 0 } });
    const { context, page } = await open(false, '/issue?onboarding=sync');
    try {
      await page.waitForFunction(() => document.querySelector('[data-testid="ob-percent"]')?.textContent === '10%');
      const hint = page.locator('.ob-hint');
      const kicker = () => page.locator('.ob-slide .kicker').textContent();
      assert.equal(await kicker(), '长期免费 · 无需算账');
      await page.clock.runFor(6000);
      await page.waitForFunction(() => document.querySelector('.ob-slide .kicker')?.textContent === '句句有据 · 拒绝瞎编');
      assert.equal(await hint.count(), 0);
      await page.clock.runFor(3000);
      await hint.waitFor();
      assert.match(await hint.textContent(), /^如果等待超过 10 秒仍未读到收藏/);
      await page.clock.runFor(6000);
      await page.waitForFunction(() => document.querySelector('.ob-slide .kicker')?.textContent === '每天 08:30 · 准点晓笺');
      assert.deepEqual(await page.locator('.ob-steps .ob-step-status').allTextContents(), ['后台连接中…', '等待首批到达…', '稍后自动接力']);
      await page.getByRole('link', { name: '等待期间先翻一本样刊 →' }).waitFor();
    } finally {
      await context.close();
    }
  });

  test('a sample the cloud cannot give shows its error text and leaves the button usable', async () => {
    await signedIn({ library: EMPTY });
    await cloud.script('POST', '/api/v3/capture/sample', [{ status: 503, json: { error: { code: 'SAMPLE_UNAVAILABLE' } } }]);
    const { context, page } = await open(false, '/issue', { clock: false });
    try {
      await page.getByRole('button', { name: '载入公共池示例（0 积分）' }).click();
      await page.getByText('示例纸刊暂时不可用，请稍后再试，或直接收藏一条视频开始。').waitFor();
      assert.equal(await page.getByRole('button', { name: '载入公共池示例（0 积分）' }).isEnabled(), true);
      assert.equal(currentRoute(page, false), '/issue');
      assert.equal(await countOf(cloud, 'GET', '/api/v3/library'), 1);
    } finally {
      await context.close();
    }
  });

  test('a running first sync found in the backlog shows the onboarding; the first ready note reloads the library once', async () => {
    await signedIn({ library: EMPTY, backlog: null });
    const busy = { status: 200, json: { totalCollections: 30, readyCount: 0, activeJobs: 4 } };
    await cloud.script('GET', '/api/v3/sync/backlog', [busy, busy, { status: 200, json: { totalCollections: 30, readyCount: 2, activeJobs: 2 } }], true);
    const { context, page } = await open(false, '/issue');
    try {
      await page.getByText('前 30 篇优先精读，其余收藏后台静默深扫').waitFor();
      await waitForRequests(cloud, 'GET', '/api/v3/sync/backlog', 2);
      await page.getByText('正在整理（待处理 4 篇）').waitFor();
      await page.clock.runFor(3000);
      await page.getByRole('button', { name: '已有 2 篇成刊，立刻翻开《今日刊》 →' }).waitFor();
      await waitForRequests(cloud, 'GET', '/api/v3/library', 2);
      // The page's clock runs with real time, so on a busy machine the polls may run ahead of the
      // test: the order of the stand-in's log says that the reload came only after the first
      // reply with a ready note (the third poll), and not while the batch was busy.
      await waitForRequests(cloud, 'GET', '/api/v3/sync/backlog', 3);
      const log = await cloud.log();
      // where in the log the n-th request of a kind is
      const at = (path, n) => log.indexOf(requestsIn(log, 'GET', path)[n - 1]);
      assert.ok(at('/api/v3/library', 2) > at('/api/v3/sync/backlog', 3), 'the library was read again before a note was ready');
      // later replies with notes ready do not reload again: each poll goes out after the last was handled
      await page.clock.runFor(3000);
      await waitForRequests(cloud, 'GET', '/api/v3/sync/backlog', 4);
      await page.clock.runFor(3000);
      await waitForRequests(cloud, 'GET', '/api/v3/sync/backlog', 5);
      assert.equal(await countOf(cloud, 'GET', '/api/v3/library'), 2);
    } finally {
      await context.close();
    }
  });
});
