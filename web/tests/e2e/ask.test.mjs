// The ask page against the stand-in cloud, in a browser and in desktop mode: what is sent to
// the cloud, each view, the offline answer and the route rules.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { assertClean, currentRoute, openPage, routeUrl, startDevServer, useStandIns, waitForRoute, DEV_FIRST_LOAD_MS } from './harness.mjs';

const LIBRARY = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, '../fixtures/ask-library.json'), 'utf8'));
const A = LIBRARY.items[0];
const B = LIBRARY.items[1];
const ME = { user: { id: 'u-ask' }, mode: 'invite', quota: { credits: 3 }, rules: { askSynthesisCredits: 8 } };

const SYNTHESIS = {
  refused: false,
  charged: true,
  quotes: [
    { awemeId: A.aweme_id, title: A.title, authorName: '林老师', refId: 'q1', sourceRefId: 'S02', refLabel: '口播 00:41', quoteText: '作业的选择权还给孩子。' },
    { awemeId: B.aweme_id, title: B.title, authorName: '用户已注销', refId: 'q2', sourceRefId: 'F01', refLabel: '画面 01:05', quoteText: '家长先退出监工的位置。' },
  ],
  synthesis: {
    consensus: [{ statement: '先把主动权交回孩子，家长退后一步 [q1, q2]', refs: ['q1', 'q2'] }],
    perspectives: [{ label: '育儿亲子 · @林老师', statement: '只约定开始时间，不盯过程（q1）', refs: ['q1'] }],
    caveat: '两篇都来自小学阶段的经验。',
  },
};

const { cloud, chromium } = useStandIns();

beforeEach(async () => {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: ME }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
});

async function library(items = LIBRARY.items) {
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: { total: items.length, items } }], true);
}

async function asks() {
  return (await cloud.log()).filter((e) => e.method === 'POST' && e.path === '/api/v3/ask');
}

// The request leaves after the render that asks for it: wait until the stand-in has it.
async function waitForAsks(count) {
  for (let i = 0; i < 200; i++) {
    const sent = await asks();
    if (sent.length >= count) return sent;
    await new Promise((r) => setTimeout(r, 25));
  }
  return asks();
}

async function withPage(desktop, fn) {
  const { context, page } = await openPage(chromium.browser, cloud, { desktop });
  try {
    await fn(page);
    await assertClean(page);
  } finally {
    await context.close();
  }
}

for (const desktop of [false, true]) {
  const mode = desktop ? 'desktop' : 'browser';

  describe(`${mode} mode`, () => {
    test('a question in the address is asked once as a synthesis; statements cite their sources', async () => {
      await library();
      await cloud.script('POST', '/api/v3/ask', [{ hold: 'synthesis', status: 200, json: SYNTHESIS }]);
      await withPage(desktop, async (page) => {
        const question = '怎样让孩子主动写作业？';
        await page.goto(routeUrl(cloud, desktop, `/ask?q=${encodeURIComponent(question)}`));
        // The asking state lasts as long as the cloud holds its answer, which it does until the
        // state was seen: a timed delay could run out before a loaded machine showed it.
        await page.waitForFunction(() =>
          document.body.innerText.includes('正在从你的书架里逐条核对原话出处…') &&
          [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '检索中…' && b.disabled));
        await cloud.release('synthesis');
        await page.getByText('依据 2 篇收藏、2 处原话归纳共识与视角 · 跨 1 个栏目 · 每句都可点回出处').waitFor();
        assert.equal(await page.locator('#ask-input').inputValue(), question);
        assert.equal(await page.getByRole('button', { name: '综合回答 8 积分' }).getAttribute('aria-pressed'), 'true');
        assert.equal(await page.getByRole('link', { name: '余额 3 积分' }).getAttribute('title'), '查看积分与账单');

        const consensus = page.locator('.ask-col').first().locator('.ask-item');
        // the citation bracket is gone; the last character travels with the numbers
        assert.equal(await consensus.locator('p').first().innerText(), '先把主动权交回孩子，家长退后一步12');
        assert.equal(await consensus.locator('.ask-keep').innerText(), '步12');
        // the placeholder author of the second source is not named
        await page.getByText('共同见于 @林老师').waitFor();
        await page.getByText('只约定开始时间，不盯过程').waitFor();
        await page.getByText('边界提示：两篇都来自小学阶段的经验。').waitFor();

        // hovering a number lights everything citing that source, and its card
        await consensus.getByRole('button', { name: '出处 2' }).hover();
        assert.equal(await page.locator('.ask-source.lit').count(), 1);
        assert.match((await page.locator('.ask-source.lit').innerText()) ?? '', new RegExp(B.title));
        assert.equal(await page.locator('.ask-item.lit').count(), 1);

        const sent = await asks();
        assert.equal(sent.length, 1, 'one ask per visit');
        assert.equal(sent[0].body, JSON.stringify({ question, mode: 'synthesis', limit: 12 }));

        // the synthesis was charged: the account (and its balance) is read again
        for (let i = 0; i < 200 && (await cloud.log()).filter((e) => e.path === '/api/v3/auth/me').length < 2; i++) {
          await new Promise((r) => setTimeout(r, 25));
        }
        assert.equal((await cloud.log()).filter((e) => e.path === '/api/v3/auth/me').length, 2);

        await consensus.getByRole('button', { name: '出处 1' }).click();
        await waitForRoute(page, desktop, `/read/${A.aweme_id}`);
      });
    });

    test('quotes mode lists the excerpts verbatim, markup shown as text, each linked to its evidence', async () => {
      await library();
      const quotes = {
        refused: false,
        charged: false,
        quotes: [
          { legacyNoteId: 'old-7', title: '一篇很久以前的归档笔记标题，足够长到需要被截断才能放下', refId: 'q9', refLabel: '历史笔记 n3', quoteText: '<img src=x onerror=alert(1)>先写标准。' },
          { awemeId: A.aweme_id, title: A.title, refId: 'q1', sourceRefId: 'S02', sourceType: 'speech', quoteText: '作业的选择权还给孩子。' },
        ],
      };
      await cloud.script('POST', '/api/v3/ask', [{ status: 200, json: SYNTHESIS }, { status: 200, json: quotes }]);
      await withPage(desktop, async (page) => {
        await page.goto(routeUrl(cloud, desktop, '/ask?q=' + encodeURIComponent('作业')));
        await page.getByText('多篇对照').waitFor();
        await page.getByRole('button', { name: '只看原话 0 积分' }).click();
        await page.getByText('以下全部是收藏里的逐字原话与原图文字，未掺入任何概括。').waitFor();
        await page.getByText('永久 0 积分 · 不限次数，仅呈现原话与原图文字').waitFor();
        const items = page.locator('.ask-excerpt');
        assert.equal(await items.count(), 2);
        assert.equal(await items.nth(0).locator('blockquote').textContent(), '<img src=x onerror=alert(1)>先写标准。');
        assert.equal(await page.locator('.ask-excerpt img').count(), 0);
        assert.equal(await items.nth(0).locator('.ask-meta').textContent(), '《一篇很久以前的归档笔记标题，足够长到需要被截断…》');
        assert.equal(await items.nth(0).locator('.anc').textContent(), '历史笔记归档');
        assert.equal(await page.locator('.ask-lines').count(), 0);
        const sent = await asks();
        assert.deepEqual(
          sent.map((e) => JSON.parse(e.body).mode),
          ['synthesis', 'quotes'],
        );
        await items.nth(1).locator('.anc').click();
        await waitForRoute(page, desktop, `/read/${A.aweme_id}/s02`);
      });
    });

    test('switching to the free mode while a synthesis is asked stops it; in the desktop its late charge brings the new balance', async () => {
      await library();
      await cloud.reset();
      // the account check after the charge shows the spent balance
      await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: ME }, { status: 200, json: { ...ME, quota: { credits: 1 } } }], true);
      await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
      await library();
      const quotes = { refused: false, charged: false, quotes: [{ awemeId: A.aweme_id, title: A.title, refId: 'q1', sourceRefId: 'S02', quoteText: '作业的选择权还给孩子。' }] };
      await cloud.script('POST', '/api/v3/ask', [{ hold: 'synthesis', status: 200, json: SYNTHESIS }, { status: 200, json: quotes }]);
      await withPage(desktop, async (page) => {
        await page.goto(routeUrl(cloud, desktop, '/ask?q=' + encodeURIComponent('作业')));
        await page.getByRole('link', { name: '余额 3 积分' }).waitFor();
        await waitForAsks(1);
        await page.getByRole('button', { name: '只看原话 0 积分' }).click();
        // the free answer shows while the paid one is still out
        await page.getByText('以下全部是收藏里的逐字原话与原图文字，未掺入任何概括。').waitFor();
        assert.deepEqual((await waitForAsks(2)).map((e) => JSON.parse(e.body).mode), ['synthesis', 'quotes']);
        if (!desktop) {
          // a browser closes the paid request's connection
          for (let i = 0; i < 200 && !(await asks())[0].clientClosed; i++) await new Promise((r) => setTimeout(r, 25));
          assert.equal((await asks())[0].clientClosed, true);
          return;
        }
        // the page asks the desktop to stop the paid call by the id it sent it with; this
        // page-side stand-in of the desktop cannot stop it (the program's own proxy, which
        // closes the connection, is tested against the program), so the reply still comes,
        // and its charge is read
        const calls = () => page.evaluate(() => window.__TEST__.calls);
        const paid = (await calls()).filter((c) => c.cmd === 'desktop_api_request' && c.args.path === '/api/v3/ask');
        assert.deepEqual(paid.map((c) => JSON.parse(c.args.body).mode), ['synthesis', 'quotes']);
        assert.equal(typeof paid[0].args.requestId, 'string');
        const stops = (await calls()).filter((c) => c.cmd === 'cancel_desktop_api_request');
        assert.deepEqual(stops.map((c) => c.args), [{ requestId: paid[0].args.requestId }]);
        await cloud.release('synthesis');
        await page.getByRole('link', { name: '余额 1 积分' }).waitFor();
        // the late synthesis never takes the place of the free answer
        await page.getByText('以下全部是收藏里的逐字原话与原图文字，未掺入任何概括。').waitFor();
        assert.equal(await page.getByText('多篇对照').count(), 0);
      });
    });

    test('a refusal shows the cloud message, the closest note and more questions', async () => {
      await library();
      await cloud.script('POST', '/api/v3/ask', [{ status: 200, json: { refused: true, refusalMessage: '收藏里只谈到了咖啡的水温。', charged: false } }]);
      await withPage(desktop, async (page) => {
        await page.goto(routeUrl(cloud, desktop, '/ask?q=' + encodeURIComponent('手冲咖啡怎么选豆子')));
        await page.getByText('证据不足', { exact: true }).waitFor();
        await page.getByText('你的收藏里没有能回答这个问题的原话。').waitFor();
        await page.getByText('收藏里只谈到了咖啡的水温。').waitFor();
        await page.locator('main[data-search="ready"]').waitFor();
        await page.getByText('最接近的一篇收藏').waitFor();
        await page.getByRole('link', { name: '手冲咖啡的水温' }).waitFor();
        await page.getByText('继续换个问题：').waitFor();
      });
    });

    test('insufficient credits offer the free mode; another failure offers a retry that asks again', async () => {
      await library();
      await cloud.script('POST', '/api/v3/ask', [
        { status: 402, json: { error: { code: 'QUOTA_EXHAUSTED' } } },
        { status: 500, json: { error: 'SYSTEM_BUSY' } },
        { status: 200, json: { ...SYNTHESIS, synthesis: null } },
      ]);
      await withPage(desktop, async (page) => {
        await page.goto(routeUrl(cloud, desktop, '/ask?q=' + encodeURIComponent('让孩子主动写作业')));
        await page.getByText('积分不足', { exact: true }).waitFor();
        await page.getByText('当前积分不足以发起综合回答，可立即免费查看原话。').waitFor();
        await page.getByText('当前积分余额不足。公共池已有内容、纯口播转写与「只看原话」仍然永久 0 积分免费。').waitFor();
        assert.equal(await page.locator('.ask-refused').getByRole('link', { name: '查看积分与账单' }).getAttribute('href'), desktop ? '#/me' : '/me');
        await page.getByRole('button', { name: '切换到「只看原话」（永久 0 积分）' }).click();

        await page.getByText('暂时未能完成追问').waitFor();
        assert.equal(await page.getByRole('button', { name: '切换到「只看原话」（0 积分）' }).count(), 0, 'already in the free mode');
        await page.getByRole('button', { name: '重新追问' }).click();
        await page.getByText('以下全部是收藏里的逐字原话与原图文字，未掺入任何概括。').waitFor();
        const sent = await asks();
        assert.deepEqual(
          sent.map((e) => JSON.parse(e.body).mode),
          ['synthesis', 'quotes', 'quotes'],
        );
      });
    });

    test('with the cloud out of reach, a 20-note library answers offline with one consensus item and two perspectives', async () => {
      await library();
      await cloud.script('POST', '/api/v3/ask', [{ status: 200, json: { ok: true }, truncate: true }]);
      await withPage(desktop, async (page) => {
        if (!desktop) await page.route('**/api/v3/ask', (route) => route.abort('internetdisconnected'));
        await page.goto(routeUrl(cloud, desktop, '/ask'));
        await page.locator('main[data-search="ready"]').waitFor();
        await page.getByText('只在你的 20 篇收藏里找原话作答——不编造、不脑补，每句皆可溯回出处。').waitFor();
        await page.locator('#ask-input').fill('怎样让孩子主动写作业？');
        await page.getByRole('button', { name: '追问', exact: true }).click();
        await page.getByText('（当前离线，已使用本地原话检索）').waitFor();
        assert.match(await page.locator('.ask-scope').innerText(), /^依据 2 篇收藏、2 处原话归纳共识与视角 · 跨 1 个栏目/);
        assert.equal(await page.locator('.ask-col').nth(0).locator('.ask-item').count(), 1);
        assert.equal(await page.locator('.ask-col').nth(1).locator('.ask-item').count(), 2);
        await page.getByText('育儿亲子 · @林老师', { exact: true }).waitFor();
        await page.getByText('育儿亲子 · @周周妈妈', { exact: true }).waitFor();
        assert.equal(currentRoute(page, desktop), '/ask?q=' + encodeURIComponent('怎样让孩子主动写作业？'));
      });
    });

    test('offline, an evidence chip opens the segment that holds the quoted sentence, or the note when none does', async () => {
      await library();
      await cloud.script('POST', '/api/v3/ask', [{ status: 200, json: { ok: true }, truncate: true }], true);
      const detail = (item, transcript) => ({
        ok: true,
        collectionId: item.collection_id,
        content: { aweme_id: item.aweme_id, title: item.title, structured_summary: item.structured_summary, transcript_text: transcript, duration_sec: 120, status: 'complete', media_type: 'video' },
        reading: null,
        notes: [],
        pendingJob: null,
      });
      // A's second segment holds its sentence; nothing in B's transcript holds B's
      await cloud.script('GET', `/api/v3/items/${A.aweme_id}`, [{ status: 200, json: detail(A, '[00:05] 今天聊聊写作业这件小事。\n[00:41] 想让孩子主动写作业，先把作业的选择权还给他。') }], true);
      await cloud.script('GET', `/api/v3/items/${B.aweme_id}`, [{ status: 200, json: detail(B, '[00:03] 陪写变成各做各的事。\n[00:30] 错题留给老师讲。') }], true);
      await cloud.script('GET', '/api/v3/notes', [{ status: 200, json: { notes: [] } }], true);
      for (const item of [A, B]) await cloud.script('PATCH', `/api/v3/reading/${item.collection_id}`, [{ status: 200, json: { ok: true } }], true);
      await withPage(desktop, async (page) => {
        if (!desktop) await page.route('**/api/v3/ask', (route) => route.abort('internetdisconnected'));
        const question = '怎样让孩子主动写作业？';
        const askRoute = '/ask?q=' + encodeURIComponent(question);
        const chipOf = (item) => page.locator('.ask-source').filter({ has: page.getByRole('link', { name: item.title, exact: true }) }).locator('.ask-source-refs .anc').first();
        await page.goto(routeUrl(cloud, desktop, '/ask'));
        await page.locator('main[data-search="ready"]').waitFor();
        await page.locator('#ask-input').fill(question);
        await page.getByRole('button', { name: '追问', exact: true }).click();
        await page.getByText('（当前离线，已使用本地原话检索）').waitFor();
        await chipOf(A).click();
        await waitForRoute(page, desktop, `/read/${A.aweme_id}/s02`);
        await page.getByText('想让孩子主动写作业，先把作业的选择权还给他。').first().waitFor();
        await page.goBack();
        await waitForRoute(page, desktop, askRoute);
        await page.getByText('（当前离线，已使用本地原话检索）').waitFor();
        await chipOf(B).click();
        await waitForRoute(page, desktop, `/read/${B.aweme_id}`);
      });
    });

    test('a question routed as /ask/:q — stray "%" included — moves to /ask?q= when a suggestion is chosen', async () => {
      await library();
      await cloud.script('POST', '/api/v3/ask', [{ status: 200, json: { refused: true } }], true);
      await withPage(desktop, async (page) => {
        // the router hands over "100%好用": decoding that once more must not break the page
        await page.goto(routeUrl(cloud, desktop, '/ask/100%25%E5%A5%BD%E7%94%A8'));
        await page.getByText('继续换个问题：').waitFor();
        assert.equal(await page.locator('#ask-input').inputValue(), '100%好用');
        assert.equal(JSON.parse((await asks())[0].body).question, '100%好用');
        const chip = page.locator('.ask-more .ask-chip').first();
        const suggestion = await chip.textContent();
        await chip.click();
        await waitForRoute(page, desktop, '/ask?q=' + encodeURIComponent(suggestion));
        // the new route renders after the address changed
        await page.waitForFunction((s) => document.getElementById('ask-input')?.value === s, suggestion);
        assert.equal(JSON.parse((await waitForAsks(2))[1].body).question, suggestion);
        await page.getByRole('button', { name: '清空问题' }).click();
        await waitForRoute(page, desktop, '/ask');
        await page.waitForFunction(() => document.activeElement?.id === 'ask-input');
        assert.equal(await page.locator('.ask-suggest-item').count(), 4);
        if (desktop) {
          // only a fragment can carry a bare "%" to the page: the text is taken as it stands
          await page.goto(routeUrl(cloud, desktop, '/ask/50%'));
          await page.waitForFunction(() => document.getElementById('ask-input')?.value === '50%');
          assert.equal(JSON.parse((await waitForAsks(3))[2].body).question, '50%');
        }
      });
    });

    test('an empty library: no question shows how to start, a question is answered by "书架尚无收藏"', async () => {
      await library([]);
      await cloud.script('POST', '/api/v3/ask', [{ status: 200, json: { refused: false, quotes: [] } }]);
      await withPage(desktop, async (page) => {
        await page.goto(routeUrl(cloud, desktop, '/ask'));
        await page.getByText('先装满你的第一排书架').waitFor();
        await page.getByText('同步你的抖音收藏或收入首篇内容后，即可在这里跨篇追问原话与共识。').waitFor();
        assert.equal(await page.locator('#ask-input').getAttribute('placeholder'), '先同步抖音收藏或随手收一条，即可在这里追问…');
        assert.equal(await page.getByRole('button', { name: '追问', exact: true }).isDisabled(), true);
        await page.locator('#ask-input').fill('第一个问题');
        await page.locator('#ask-input').press('Enter');
        await page.getByText('书架尚无收藏').waitFor();
        await page.getByText('你的书架里还没有收藏，暂时没有可引用的原话。').waitFor();
        assert.equal(await page.getByRole('link', { name: '随手收一条链接' }).getAttribute('href'), desktop ? '#/shelf?qa=1' : '/shelf?qa=1');
        await page.getByRole('button', { name: '扫码同步抖音收藏' }).click();
        await page.getByRole('dialog', { name: '扫码同步抖音收藏' }).waitFor();
      });
    });
  });
}

// React's development mode mounts every effect twice: a visit must still ask only once, and a
// retry once more. The dev server passes the cloud paths on to the stand-in.
describe('development build', () => {
  let dev;
  before(async () => {
    dev = await startDevServer({ proxy: { '/api': cloud.origin } });
  });
  after(async () => {
    await dev?.close();
  });

  test('a visit to /ask?q= asks once under the double mount, and a retry asks once more', async () => {
    await library();
    await cloud.script('POST', '/api/v3/ask', [
      { status: 503, json: { error: 'SYSTEM_BUSY' }, delayMs: 300 },
      { status: 200, json: SYNTHESIS, delayMs: 300 },
    ]);
    const context = await chromium.browser.newContext();
    try {
      const page = await context.newPage();
      const question = '让孩子主动写作业';
      await page.goto(`http://127.0.0.1:${dev.httpServer.address().port}/ask?q=${encodeURIComponent(question)}`, { timeout: DEV_FIRST_LOAD_MS });
      await page.getByText('暂时未能完成追问').waitFor({ timeout: DEV_FIRST_LOAD_MS });
      assert.equal((await asks()).length, 1);
      await page.getByRole('button', { name: '重新追问' }).click();
      await page.getByText('多篇对照').waitFor();
      const sent = await asks();
      assert.equal(sent.length, 2);
      assert.ok(sent.every((e) => e.body === JSON.stringify({ question, mode: 'synthesis', limit: 12 })));
    } finally {
      await context.close();
    }
  });
});
