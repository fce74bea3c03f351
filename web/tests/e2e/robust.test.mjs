// Replies that are not what was asked for, failures and requests that never end, on every page,
// in a browser and in desktop mode against the stand-in cloud: a captive portal's page with a
// 200, one malformed item among good ones, a failing library, a QR poll that fails once, a
// request that hangs, a fault while a page renders, and replies of the wrong shape.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { assertClean, openPage, pageProblems, routeUrl, useStandIns, webRoot } from './harness.mjs';
import { waitForRequests } from './home-helpers.mjs';
import { waitingForFetch } from '../corpus/cloud-items.mjs';

const fixture = (name) => JSON.parse(fs.readFileSync(path.join(webRoot, 'tests/fixtures', name), 'utf8'));
const LIBRARY = fixture('home-library.json');
const ITEM = fixture('notes-item-detail.json');
const ARCHIVED = fixture('notes-archived-note.json');
const AWEME = ITEM.content.aweme_id;
const LEGACY = ARCHIVED.note.legacyNoteId;
const ME = { user: { id: 'u-1', serial: 7 }, mode: 'invite', quota: { credits: 120 } };
const GOOD = LIBRARY.items.filter((i) => i.status === 'complete').slice(0, 5);
const SMALL = { total: GOOD.length, items: GOOD };

const PORTAL = { status: 200, body: '<!doctype html><html><body>请先登录 Wi-Fi 热点</body></html>', headers: { 'content-type': 'text/html' } };
const NETWORK_TEXT = '网络好像断开了，检查连接后再试一次。';

const { cloud, chromium } = useStandIns();

// A signed-in account with its library; `own` names a path the test scripts itself (a second
// script of one path would queue behind the first).
async function account({ library = SMALL, me = ME, qr = true, own = '' } = {}) {
  if (own !== '/api/v3/auth/me') await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: me }], true);
  if (library) await cloud.script('GET', '/api/v3/library', [{ status: 200, json: library }], true);
  if (own !== '/api/v3/issues/today') await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  await cloud.script('GET', '/api/v3/sync/backlog', [{ status: 200, json: { readyCount: 0, activeJobs: 0 } }], true);
  if (qr) await cloud.script('GET', '/api/v3/douyin-qr/status', [{ status: 200, json: { status: 'idle' } }], true);
  await cloud.script('GET', '/api/v3/capture-sources', [{ status: 200, json: { favorites: true, likes: false } }], true);
  await cloud.script('GET', '/api/v3/notes', [{ status: 200, json: { notes: [] } }], true);
}

async function open(desktop, route, { clock = false } = {}) {
  const { context, page } = await openPage(chromium.browser, cloud, { desktop });
  if (clock) await page.clock.install();
  await page.goto(routeUrl(cloud, desktop, route));
  return { context, page };
}

// How many times a text stands on the page (the error text once, not in a banner as well).
function occurrences(page, text) {
  return page.evaluate((t) => document.getElementById('root').innerText.split(t).length - 1, text);
}

async function localIndexAsked(page, desktop) {
  if (desktop) {
    await page.waitForFunction(() => window.__TEST__.calls.some((c) => c.cmd === 'desktop_api_request' && String(c.args?.path).startsWith('/data/index.json')));
  } else await page.waitForRequest(/\/data\/index\.json/);
}

async function libraryState(page, state) {
  await page.waitForFunction((s) => document.getElementById('main')?.dataset.library === s, state, { timeout: 10000 });
}

for (const desktop of [false, true]) {
  const mode = desktop ? 'desktop' : 'browser';

  describe(`${mode} mode: a captive portal's page answering with a 200`, () => {
    for (const [route, retryName] of [
      ['/issue', '重试'],
      ['/shelf', '重新加载书架'],
    ]) {
      test(`the library on ${route} is a network failure with a retry, said once, never an empty shelf`, async () => {
        await account({ library: null });
        await cloud.script('GET', '/api/v3/library', [PORTAL]);
        const { context, page } = await open(desktop, route);
        try {
          await libraryState(page, 'error');
          await page.getByText(NETWORK_TEXT).waitFor();
          assert.equal(await occurrences(page, NETWORK_TEXT), 1);
          assert.equal(await occurrences(page, '编出你的创刊号'), 0);
          assert.equal(await occurrences(page, '书架虚位以待'), 0);
          assert.equal(await occurrences(page, '待连接收藏'), 0);
          await cloud.script('GET', '/api/v3/library', [{ status: 200, json: SMALL }], true);
          await page.getByRole('button', { name: retryName }).click();
          await libraryState(page, 'ready');
          await page.getByText(GOOD[0].title).first().waitFor();
          assert.equal(await occurrences(page, NETWORK_TEXT), 0);
          await assertClean(page);
        } finally {
          await context.close();
        }
      });
    }

    test('an item is a network failure with a retry, never a note queued for processing', async () => {
      await account();
      await cloud.script('GET', `/api/v3/items/${AWEME}`, [PORTAL]);
      const { context, page } = await open(desktop, `/read/${AWEME}`);
      try {
        await page.getByRole('heading', { name: '这篇收藏暂时没能展开' }).waitFor();
        await page.getByText(NETWORK_TEXT).waitFor();
        assert.equal(await occurrences(page, '已加入云端精读队列'), 0);
        assert.equal(await occurrences(page, '书架里没有找到这篇收藏'), 0);
        await cloud.script('GET', `/api/v3/items/${AWEME}`, [{ status: 200, json: ITEM }], true);
        await page.getByRole('button', { name: '重试' }).click();
        await page.getByRole('heading', { name: '先写验收标准，再让 AI 动手' }).waitFor();
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('ask is a network failure with a retry, never "not enough evidence"', async () => {
      await account({ library: { total: 0, items: [] } });
      await cloud.script('POST', '/api/v3/ask', [PORTAL]);
      const { context, page } = await open(desktop, `/ask?q=${encodeURIComponent('验收标准怎么写')}`);
      try {
        await page.getByRole('heading', { name: NETWORK_TEXT }).waitFor();
        assert.equal(await page.locator('.ask-refused').count(), 0);
        assert.equal(await occurrences(page, '你的收藏里没有能回答这个问题的原话'), 0);
        await page.getByRole('button', { name: '重新追问' }).waitFor();
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('the account check is a failure that keeps the account and its library, not a new empty account', async () => {
      // (no note is still being processed, so the store's processing poll, which reloads the
      // library as the same account, never comes between the check and the look at the log)
      await account({ library: { ...LIBRARY, items: waitingForFetch(LIBRARY.items) } });
      const { context, page } = await open(desktop, '/me');
      try {
        await page.getByText(`${LIBRARY.items.length} 篇`).first().waitFor();
        // the portal now answers everything; the page asks the account again when it comes online
        await cloud.reset();
        await cloud.script('GET', '/api/v3/auth/me', [PORTAL], true);
        await cloud.script('GET', '/api/v3/library', [PORTAL], true);
        // A failed check leaves the account as it was and looks for local files, which the page
        // only does once it has taken the failure in.
        const asked = localIndexAsked(page, desktop);
        await page.evaluate(() => window.dispatchEvent(new Event('online')));
        await asked;
        const log = await cloud.log();
        assert.equal(log.filter((e) => e.path.startsWith('/api/v3/library')).length, 0, `no library reload as another account: ${log.map((e) => e.path).join(' ')}`);
        await page.getByText(`${LIBRARY.items.length} 篇`).first().waitFor();
        await assertClean(page);
      } finally {
        await context.close();
      }
    });
  });

  describe(`${mode} mode: failures and replies of the wrong shape`, () => {
    for (const route of ['/shelf', '/issue']) {
      test(`one malformed item and a null entry among good ones on ${route}: the good ones show`, async () => {
        const items = [...GOOD, { ...GOOD[0], aweme_id: '7399999999999999999', collection_id: 'bad', title: 12345 }, null];
        await account({ library: { total: items.length, items } });
        const { context, page } = await open(desktop, route);
        try {
          await libraryState(page, 'ready');
          for (const item of GOOD.slice(0, 3)) await page.getByText(item.title).first().waitFor();
          await assertClean(page);
        } finally {
          await context.close();
        }
      });

      test(`a library answering 500 on ${route} shows its error with a retry, once`, async () => {
        await account({ library: null });
        await cloud.script('GET', '/api/v3/library', [{ status: 500, json: { error: 'SYSTEM_BUSY' } }], true);
        const { context, page } = await open(desktop, route);
        try {
          await libraryState(page, 'error');
          const text = '当前正在整理的视频较多，请等 20 秒后再试一次。';
          await page.getByText(text).waitFor();
          assert.equal(await occurrences(page, text), 1);
          assert.equal(await occurrences(page, '编出你的创刊号'), 0);
          assert.equal(await page.getByTestId('sync-pill').getAttribute('title'), '120 积分 · 书架未能加载');
          await page.getByRole('button', { name: route === '/shelf' ? '重新加载书架' : '重试' }).waitFor();
          await assertClean(page);
        } finally {
          await context.close();
        }
      });
    }

    for (const [status, body, text] of [
      [500, { error: 'SYSTEM_BUSY' }, '当前正在整理的视频较多，请等 20 秒后再试一次。'],
      [502, '<html>bad gateway</html>', '服务暂时开了个小差，请稍后再试一次。'],
      [429, { error: { code: 'TOO_MANY_REQUESTS', retryAfter: 20 } }, null],
      [403, '', '服务暂时开了个小差，请稍后再试一次。'],
    ]) {
      test(`an item answering ${status} shows the error's own text with a retry, never "not found"`, async () => {
        await account();
        await cloud.script('GET', `/api/v3/items/${AWEME}`, [typeof body === 'string' ? { status, body } : { status, json: body }]);
        const { context, page } = await open(desktop, `/read/${AWEME}`);
        try {
          await page.getByRole('heading', { name: '这篇收藏暂时没能展开' }).waitFor();
          if (text) await page.getByText(text).waitFor();
          assert.equal(await occurrences(page, '书架里没有找到这篇收藏'), 0);
          await cloud.script('GET', `/api/v3/items/${AWEME}`, [{ status: 200, json: ITEM }]);
          await page.getByRole('button', { name: '重试' }).click();
          await page.getByRole('heading', { name: '先写验收标准，再让 AI 动手' }).waitFor();
          await assertClean(page);
        } finally {
          await context.close();
        }
      });
    }

    test('an item that is not there is "not found"', async () => {
      await account();
      await cloud.script('GET', `/api/v3/items/${AWEME}`, [{ status: 404, json: { error: 'CONTENT_NOT_FOUND' } }]);
      await cloud.script('GET', `/api/single-link/content/${AWEME}`, [{ status: 404, json: { error: 'CONTENT_NOT_FOUND' } }]);
      const { context, page } = await open(desktop, `/read/${AWEME}`);
      try {
        await page.getByRole('heading', { name: '书架里没有找到这篇收藏' }).waitFor();
        assert.equal(await page.getByRole('button', { name: '重试' }).count(), 0);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test("the issue page's QR banner polls on after a failed poll and reloads the library when the sync is done", async () => {
      await account({ qr: false });
      await cloud.script('GET', '/api/v3/douyin-qr/status', [
        { status: 200, json: { status: 'syncing', fetchedCount: 3 } },
        { status: 502, body: '<html>bad gateway</html>' },
        { status: 200, json: { status: 'syncing', fetchedCount: 9 } },
        { status: 200, json: { status: 'done', fetchedCount: 9 } },
      ]);
      const { context, page } = await open(desktop, '/issue', { clock: true });
      try {
        await page.getByText('已读取 3 条抖音收藏').waitFor();
        const libraryBefore = (await cloud.log()).filter((e) => e.path.startsWith('/api/v3/library')).length;
        // each poll follows 2.5 s after the last reply: the failed one included
        for (let n = 2; n <= 4; n++) {
          await page.clock.runFor(2500);
          await waitForRequests(cloud, 'GET', '/api/v3/douyin-qr/status', n, 10000);
        }
        await waitForRequests(cloud, 'GET', '/api/v3/library', libraryBefore + 1, 10000);
        await page.locator('.iss-qr-banner').waitFor({ state: 'detached' });
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    for (const [label, route, method, p, shown, retry] of [
      ['the library on /shelf', '/shelf', 'GET', '/api/v3/library', '正在清点书架藏书…', '重新加载书架'],
      ['the library on /issue', '/issue', 'GET', '/api/v3/library', '正在整理你的最新收藏与今日头版…', '重试'],
      ['the item on /read', `/read/${AWEME}`, 'GET', `/api/v3/items/${AWEME}`, '正在展开这篇收藏…', '重试'],
      ['the answer on /ask', `/ask?q=${encodeURIComponent('验收标准怎么写')}`, 'POST', '/api/v3/ask', '检索中…', '重新追问'],
    ]) {
      test(`${label} never answering ends, past its time limit, in the network error with a retry`, async () => {
        await account({ library: p === '/api/v3/library' ? null : { total: 0, items: [] } });
        await cloud.script(method, p, [{ hang: true }]);
        const { context, page } = await open(desktop, route, { clock: true });
        try {
          await page.getByText(shown).first().waitFor();
          await waitForRequests(cloud, method, p, 1);
          await page.clock.fastForward(91_000);
          await page.getByText(NETWORK_TEXT).first().waitFor();
          assert.equal(await occurrences(page, shown), 0);
          await page.getByRole('button', { name: retry }).waitFor();
          await assertClean(page);
        } finally {
          await context.close();
        }
      });
    }

    test('an account check that never answers leaves the splash past its time limit', async () => {
      await account({ own: '/api/v3/auth/me' });
      await cloud.script('GET', '/api/v3/auth/me', [{ hang: true }]);
      const { context, page } = await open(desktop, '/issue', { clock: true });
      try {
        await waitForRequests(cloud, 'GET', '/api/v3/auth/me', 1);
        assert.equal(await page.locator('#root > .boot').count(), 1);
        await page.clock.fastForward(46_000);
        await page.locator('nav.mainnav').waitFor();
        assert.equal(await page.locator('#root > .boot').count(), 0);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('a page whose module fails to load shows its error with a retry, and the shell stays', async () => {
      await account();
      const { context, page } = await open(desktop, '/issue');
      try {
        await libraryState(page, 'ready');
        await page.route(/\/assets\/AskPage-[^/]+\.js$/, (r) => r.abort());
        await page.getByRole('link', { name: '追问' }).first().click();
        await page.getByText('这一页没能显示出来，请重试。').waitFor();
        await page.getByRole('button', { name: '重试' }).waitFor();
        assert.deepEqual(await page.locator('nav.mainnav a').allTextContents(), ['今日刊', '书架', '追问', '我的']);
        // another page is another chance
        await page.getByRole('link', { name: '书架' }).first().click();
        await libraryState(page, 'ready');
        await page.getByText(GOOD[0].title).first().waitFor();
        assert.equal(await occurrences(page, '这一页没能显示出来'), 0);
      } finally {
        await context.close();
      }
    });

    // Replies of the wrong shape that blanked a page or threw, one of each kind the bad-input run
    // found: each page comes up with what it could read.
    for (const [label, route, method, p, reply, visible] of [
      ['issues/today with freshItems an object', '/issue', 'GET', '/api/v3/issues/today', { ok: true, issue: { freshItems: {}, headline: 5 } }, GOOD[0].title],
      ['issues/today with freshItems a number', '/issue', 'GET', '/api/v3/issues/today', { ok: true, issue: { freshItems: 7 } }, GOOD[0].title],
      ['issues/today with freshItems true', '/issue', 'GET', '/api/v3/issues/today', { ok: true, issue: { freshItems: true } }, GOOD[0].title],
      ['an account check with a list for its id and a text quota', '/shelf', 'GET', '/api/v3/auth/me', { user: { id: ['u-1'], serial: 7 }, quota: { trialQuota: 'x', credits: 'lots' } }, GOOD[0].title],
      ['an account check that is an empty object', '/issue', 'GET', '/api/v3/auth/me', {}, GOOD[0].title],
      ['an item whose aweme_id and quality note are objects and evidence title a list', `/read/${AWEME}`, 'GET', `/api/v3/items/${AWEME}`, { ...ITEM, content: { ...ITEM.content, aweme_id: {}, quality_reason: { text: 'x' }, evidence_json: JSON.stringify([{ type: 'visual', title: ['x'], text: '画面一行' }, null, 7]) } }, '先写验收标准，再让 AI 动手'],
      ['an archived note with a number title, a text lede list and a bad section', `/read/${LEGACY}`, 'GET', `/api/v3/legacy/${LEGACY}`, { note: { ...ARCHIVED.note, title: 42, payload: { ...ARCHIVED.note.payload, lede: ['x'], tags: 'a', nextReading: { ...ARCHIVED.note.payload.nextReading, assets: [null, 5], sections: [{ title: {}, role: [], uncertainty: 3, body: '一段正文，足够长。', evidenceIds: 'ev1' }] } } } }, ARCHIVED.note.payload.rawTitle],
      ['devices with an object label', '/me', 'GET', '/api/v3/auth/devices', { devices: [{ sessionId: 's1', deviceLabel: { name: 'x' }, clientType: 'web', isCurrent: false, lastSeenAt: 'yesterday' }] }, '设备与账号'],
      ['referrals with an object code', '/me', 'GET', '/api/v3/referrals', { summary: { maxCodes: 3, codes: [{ code: { v: 1 }, serial: {}, status: 'issued' }, null] } }, '设备与账号'],
    ]) {
      test(`${label} never blanks ${route.split('/')[1]}`, async () => {
        await account({
          own: p,
          library: {
            total: GOOD.length + 2,
            items: [
              ...GOOD,
              { collection_id: 'c-101', aweme_id: AWEME, title: ITEM.content.title, status: 'complete' },
              { collection_id: 'c-7', legacy_note_id: LEGACY, title: ARCHIVED.note.title, status: 'legacy_private', source_type: 'legacy_private' },
            ],
          },
        });
        await cloud.script(method, p, [{ status: 200, json: reply }], true);
        const { context, page } = await open(desktop, route);
        try {
          await page.getByText(visible).first().waitFor();
          // a reply read wrongly must not send the page round a loop of account checks and reloads
          const asked = (await cloud.log()).filter((e) => e.path.startsWith('/api/v3/library') || e.path.startsWith('/api/v3/auth/me'));
          assert.deepEqual(asked.map((e) => e.path.split('?')[0]).sort(), ['/api/v3/auth/me', '/api/v3/library']);
          const { errors } = await pageProblems(page);
          assert.deepEqual(errors, []);
          assert.ok((await page.evaluate(() => document.getElementById('root').innerText.trim().length)) > 0);
        } finally {
          await context.close();
        }
      });
    }

    test('a QR image that is an SVG is neither shown nor offered for saving', async () => {
      await account({ library: { total: 0, items: [] }, qr: false });
      const svg = `data:image/svg+xml;base64,${Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>').toString('base64')}`;
      await cloud.script('POST', '/api/v3/douyin-qr/start', [{ status: 200, json: { status: 'qr_ready', qrDataUrl: svg } }], true);
      await cloud.script('GET', '/api/v3/douyin-qr/status', [{ status: 200, json: { status: 'qr_ready', qrDataUrl: svg } }], true);
      const { context, page } = await open(desktop, '/issue');
      try {
        // the card adopts the job the cloud already runs, at its QR step
        await page.getByText('打开手机「抖音 App」扫一扫').waitFor();
        assert.equal(await page.locator('img[alt="抖音扫码登录二维码"]').count(), 0);
        assert.equal(await page.getByRole('link', { name: '保存二维码' }).count(), 0);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });
  });
}
