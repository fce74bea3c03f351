// The shelf page in a browser and in desktop mode against the stand-in cloud: column from the
// address, quick add (link hint, pooled capture, the single-link stream, cancel, time-out),
// paging and the companion hint.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { assertClean, openPage, routeUrl, useStandIns } from './harness.mjs';
import { ME, SHELF_ITEMS, barrier, countOf, makeItems, recordToasts, requests, signedIn, toasts, waitForRequests, waitForText } from './home-helpers.mjs';

const { cloud, chromium } = useStandIns();

async function openShelf(desktop, route = '/shelf', opts = {}) {
  const { context, page } = await openPage(chromium.browser, cloud, { desktop, ...opts });
  if (opts.clock) await page.clock.install();
  await page.goto(routeUrl(cloud, desktop, route));
  await page.locator('h1.page-title', { hasText: '书架' }).waitFor();
  await page.waitForSelector('main[data-library="ready"], main[data-library="empty"]');
  await recordToasts(page);
  return { context, page };
}

const input = (page) => page.getByRole('textbox', { name: '抖音分享链接' });
const message = (page) => page.locator('.shelf-quick-msg .shelf-quick-text');

const PASTE = '  7.43 复制打开抖音，看看【晚点工程师的作品】先写验收标准 https://v.douyin.com/iRkq3nA/ Y@m.DH 03/12  ';
const CAPTURE_NEW = { awemeId: '7412000000000009999', pooled: false, mediaType: 'video', hasDesktopDevice: false, collectionId: 'cap-9999' };

// An init script: records every cloud call the page starts (window.__calls) and sets
// window.__registered once the page has had the link registration's answer (or its failure)
// and has done everything that answer leads to in the same turn.
function watchRegistration(desktop) {
  window.__calls = [];
  window.__registered = false;
  const settle = () => setTimeout(() => (window.__registered = true), 0);
  const isRegistration = (p) => String(p).includes('/api/v3/capture/link');
  if (desktop) {
    window.__TEST__.commands = {
      desktop_api_request: (args) => {
        window.__calls.push(args.path);
        const reply = window.__forwardToCloud(args.method, args.path, args.body);
        if (isRegistration(args.path)) reply.then(settle, settle);
        return reply;
      },
    };
    return;
  }
  const original = window.fetch;
  window.fetch = function (input, init) {
    const url = String(input instanceof Request ? input.url : input);
    window.__calls.push(url);
    const reply = original.call(this, input, init);
    if (isRegistration(url)) {
      reply.then((res) => {
        const text = res.text.bind(res);
        res.text = () => text().finally(settle);
      }, settle);
    }
    return reply;
  };
}

function sse(event, data) {
  return { data: `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`, delayMs: 120 };
}

for (const desktop of [false, true]) {
  const mode = desktop ? 'desktop' : 'browser';

  describe(`shelf, ${mode} mode`, () => {
    test('/shelf?col=ai&qa=1 chooses the AI column and focuses the link input', async () => {
      await signedIn(cloud, { items: SHELF_ITEMS });
      const { context, page } = await openShelf(desktop, '/shelf?col=ai&qa=1');
      try {
        await page.waitForFunction(() => document.activeElement?.id === 'shelf-quick-input');
        assert.equal(await page.locator('.spine[data-col="ai"]').getAttribute('aria-pressed'), 'true');
        assert.equal(await page.locator('.spine-all').getAttribute('aria-pressed'), 'false');
        // the AI spine sets its letters apart
        assert.equal(await page.locator('.spine[data-col="ai"] .spine-ai').textContent(), 'AI');
        const titles = await page.locator('.shelf-card-title').allTextContents();
        assert.deepEqual(titles.sort(), ['九张图看懂一页 PPT 只讲一件事', '先写验收标准，再让 AI 动手'].sort());
        await page.locator('.spine-all').click();
        await page.waitForFunction(() => document.querySelectorAll('.shelf-card').length === 5);
        assert.ok(!page.url().includes('col='), page.url());
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('leaving, closing or cancelling while the link is being registered never starts the single-link call', async () => {
      for (const action of ['leave', 'close', 'cancel']) {
        await cloud.reset();
        await signedIn(cloud, { items: SHELF_ITEMS });
        await cloud.script('GET', '/api/v3/auth/devices', [{ status: 200, json: { devices: [] } }], true);
        await cloud.script('POST', '/api/v3/capture/link', [{ hold: 'capture', status: 200, json: CAPTURE_NEW }]);
        await cloud.script('POST', '/api/v2/pipeline/single-link', [{ status: 200, json: { content: { aweme_id: CAPTURE_NEW.awemeId } } }]);
        const { context, page } = await openPage(chromium.browser, cloud, { desktop });
        try {
          await page.addInitScript(watchRegistration, desktop);
          await page.goto(routeUrl(cloud, desktop, '/shelf?qa=1'));
          await input(page).fill(PASTE);
          await page.getByRole('button', { name: '收入书架' }).click();
          await waitForRequests(cloud, 'POST', '/api/v3/capture/link', 1);
          if (action === 'leave') {
            await page.getByRole('link', { name: '我的', exact: true }).first().click();
            await page.locator('h1.page-title', { hasText: '我的' }).waitFor();
          } else if (action === 'close') {
            await page.getByRole('button', { name: '收起导入' }).click();
          } else {
            await page.getByRole('button', { name: '取消', exact: true }).click();
            await waitForText(page, '.shelf-quick-msg', '已取消当前整理。若已在后台生成，稍后可在书架查看。');
          }
          await cloud.release('capture');
          await page.waitForFunction(() => window.__registered);
          await barrier(cloud, page);
          const single = (await page.evaluate(() => window.__calls)).filter((c) => c.includes('/api/v2/pipeline/single-link'));
          assert.deepEqual(single, [], `${action}: the page started the single-link call`);
          assert.equal(await countOf(cloud, 'POST', '/api/v2/pipeline/single-link'), 0, action);
          if (action === 'close') {
            await page.getByRole('button', { name: '随手收一条' }).click();
            assert.equal(await input(page).isEnabled(), true);
            assert.equal(await page.getByRole('button', { name: '收入书架' }).count(), 1);
            assert.equal(await page.getByRole('button', { name: '整理中…' }).count(), 0);
          }
          if (action === 'cancel') {
            assert.equal(await input(page).isEnabled(), true);
            assert.equal(await page.getByRole('button', { name: '取消', exact: true }).count(), 0);
          }
          await assertClean(page);
        } finally {
          await context.close();
        }
      }
    });

    test('a link of another site sends nothing and says why', async () => {
      await signedIn(cloud, { items: SHELF_ITEMS });
      const { context, page } = await openShelf(desktop, '/shelf?qa=1');
      try {
        await input(page).fill('https://www.bilibili.com/video/BV1xx411c7mD');
        await page.getByRole('button', { name: '收入书架' }).click();
        await page.getByRole('alert').filter({ hasText: '这看起来不是抖音链接' }).waitFor();
        assert.equal(await message(page).textContent(), '这看起来不是抖音链接。在抖音里点「分享 → 复制链接」，再整段粘贴即可。');
        assert.equal(await countOf(cloud, 'POST', '/api/v3/capture/link'), 0);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('a pooled capture sends the trimmed paste, opens at once and starts no stream', async () => {
      await signedIn(cloud, { items: SHELF_ITEMS });
      await cloud.script('POST', '/api/v3/capture/link', [{ status: 200, json: { ...CAPTURE_NEW, pooled: true } }]);
      const { context, page } = await openShelf(desktop, '/shelf?qa=1');
      try {
        const libraryBefore = await countOf(cloud, 'GET', '/api/v3/library');
        await input(page).fill(PASTE);
        await page.getByRole('button', { name: '收入书架' }).click();
        await waitForText(page, '.shelf-quick-msg', '公共池已有 · 本次 0 积分秒开，已放入书架。');
        const link = page.getByRole('link', { name: '立即打开深读 →' });
        assert.match(await link.getAttribute('href'), /\/read\/7412000000000009999$/);
        assert.equal(await input(page).inputValue(), '');
        const sent = await requests(cloud, 'POST', '/api/v3/capture/link');
        assert.equal(sent.length, 1);
        assert.deepEqual(JSON.parse(sent[0].body), { text: PASTE.trim() });
        await waitForRequests(cloud, 'GET', '/api/v3/library', libraryBefore + 1);
        assert.equal(await countOf(cloud, 'POST', '/api/v2/pipeline/single-link'), 0);
        assert.deepEqual(await toasts(page), ['已 0 积分秒收至书架']);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('a picture post is registered without credits and can be withdrawn', async () => {
      await signedIn(cloud, { items: SHELF_ITEMS });
      await cloud.script('POST', '/api/v3/capture/link', [{ status: 200, json: { ...CAPTURE_NEW, mediaType: 'image_album', hasDesktopDevice: true } }]);
      await cloud.script('DELETE', '/api/v3/capture/cap-9999', [{ status: 200, json: { ok: true } }]);
      const { context, page } = await openShelf(desktop, '/shelf?qa=1');
      try {
        await input(page).fill(PASTE);
        await page.getByRole('button', { name: '收入书架' }).click();
        await waitForText(page, '.shelf-quick-msg', '图文笔记已登记到待取材清单（未扣积分），桌面端同步时会自动整理上架。');
        await page.getByRole('button', { name: '撤回这条待取材' }).click();
        await waitForText(page, '.shelf-quick-msg', '已撤回该条待取材链接，未消耗任何积分。');
        assert.equal(await countOf(cloud, 'DELETE', '/api/v3/capture/cap-9999'), 1);
        assert.equal(await countOf(cloud, 'POST', '/api/v2/pipeline/single-link'), 0);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('100 notes show 48, then all; 200 notes show 48, then 108', async () => {
      for (const [n, second] of [
        [100, 100],
        [200, 108],
      ]) {
        await cloud.reset();
        await signedIn(cloud, { items: makeItems(n) });
        const { context, page } = await openShelf(desktop);
        try {
          await page.waitForFunction(() => document.querySelectorAll('.shelf-card').length === 48);
          await page.getByRole('button', { name: `再展开更多（已显 48 / ${n} 篇）` }).click();
          await page.waitForFunction((k) => document.querySelectorAll('.shelf-card').length === k, second);
          const more = page.getByRole('button', { name: /再展开更多/ });
          if (second < n) assert.equal(await more.textContent(), `再展开更多（已显 108 / ${n} 篇）`);
          else assert.equal(await more.count(), 0);
          // changing a filter starts again at 48
          await page.getByRole('button', { name: '未读', exact: true }).click();
          await page.waitForFunction(() => document.querySelectorAll('.shelf-card').length === 48);
          await assertClean(page);
        } finally {
          await context.close();
        }
      }
    });

    test('a large shelf comes in parts: the spines alone, then four cards a frame up to 48', async () => {
      await cloud.reset();
      await signedIn(cloud, { items: makeItems(100) });
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        // the number of cards at each change of the page once the library's spines are in
        await page.addInitScript(() => {
          window.__cards = [];
          new MutationObserver(() => {
            if (!document.querySelector('.spine[data-col]')) return;
            const n = document.querySelectorAll('.shelf-card').length;
            if (window.__cards.at(-1) !== n) window.__cards.push(n);
          }).observe(document, { childList: true, subtree: true });
        });
        await page.goto(routeUrl(cloud, desktop, '/shelf'));
        await page.waitForFunction(() => document.querySelectorAll('.shelf-card').length === 48);
        assert.deepEqual(await page.evaluate(() => window.__cards), Array.from({ length: 13 }, (_, k) => 4 * k));
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('the companion hint shows on three visits and is gone on the fourth', async () => {
      await signedIn(cloud, { items: SHELF_ITEMS });
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        for (let visit = 1; visit <= 4; visit++) {
          await page.goto(routeUrl(cloud, desktop, '/shelf'));
          if (desktop && visit > 1) await page.reload();
          await page.waitForFunction(() => document.querySelectorAll('.shelf-card').length === 5);
          const hint = page.getByText('有电脑？安装伴侣插件可同步支持的收藏（部分内容仍需素材）');
          if (visit <= 3) {
            await hint.waitFor();
            assert.equal(await page.evaluate(() => localStorage.getItem('vy_ext_hint_seen')), String(visit));
          } else {
            assert.equal(await hint.count(), 0);
          }
        }
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('starting one pending item sends its body and toasts', async () => {
      await signedIn(cloud, { items: SHELF_ITEMS });
      await cloud.script('POST', '/api/v3/sync/enrich-more', [{ status: 200, json: { startedCount: 1, estimatedCredits: 10 } }]);
      const { context, page } = await openShelf(desktop);
      try {
        await page.getByRole('button', { name: '立即精读' }).click();
        await page.waitForFunction(() => (window.__toasts ?? []).length > 0);
        assert.deepEqual(await toasts(page), ['已启动《面试时怎么讲清楚一个项目》后台精读（预计消耗 10 积分），完成后自动亮出']);
        const [sent] = await requests(cloud, 'POST', '/api/v3/sync/enrich-more');
        const body = JSON.parse(sent.body);
        if (desktop) {
          assert.deepEqual(Object.keys(body).sort(), ['awemeIds', 'idempotencyKey', 'maxCredits']);
          assert.deepEqual(body.awemeIds, ['7412000000000000005']);
          assert.equal(body.maxCredits, 20);
          assert.match(body.idempotencyKey, /^desk_shelf_7412000000000000005_[0-9a-z]+$/);
        } else {
          assert.deepEqual(body, { awemeIds: ['7412000000000000005'] });
        }
        await assertClean(page);
      } finally {
        await context.close();
      }
    });
  });
}

describe('the single-link stream in a browser', () => {
  test('progress texts arrive in order and the result opens the new note', async () => {
    await signedIn(cloud, { items: SHELF_ITEMS });
    await cloud.script('POST', '/api/v3/capture/link', [{ status: 200, json: CAPTURE_NEW }]);
    // Each event waits for the test, which lets it go once the page shows the line the one
    // before brought: with only a pause between them, a loaded machine can hand the page two
    // events in one read, and the first line is then replaced before it is ever drawn. With
    // each event, the number of lines the page has shown by then (the upload has none).
    const events = [
      [sse('progress', { stage: 'metadata' }), 3],
      [sse('message', { type: 'meta', meta: { title: '先写验收标准，再让 AI 动手：一个工程师的提示词习惯' }, units: 10 }), 4],
      [sse('progress', { stage: 'transcribing' }), 5],
      [sse('progress', { stage: 'uploading' }), 5],
      [sse('progress', { stage: 'summarizing' }), 6],
      [sse('message', { type: 'draft' }), 7],
      [sse('result', { content: { aweme_id: '7412000000000009999' }, cached: false, unitsCharged: 10, quota: { credits: 310 } }), 8],
    ];
    await cloud.script('POST', '/api/v2/pipeline/single-link', [
      {
        status: 200,
        headers: { 'content-type': 'text/event-stream' },
        chunks: events.map(([chunk], i) => ({ data: chunk.data, hold: `event-${i}` })),
      },
    ]);
    const { context, page } = await openShelf(false, '/shelf?qa=1');
    try {
      await page.evaluate(() => {
        window.__lines = [];
        const box = document.querySelector('.shelf-quick');
        new MutationObserver(() => {
          const t = document.querySelector('.shelf-quick-msg .shelf-quick-text')?.textContent ?? '';
          if (t && window.__lines[window.__lines.length - 1] !== t) window.__lines.push(t);
        }).observe(box, { subtree: true, childList: true, characterData: true });
      });
      await input(page).fill(PASTE);
      await page.getByRole('button', { name: '收入书架' }).click();
      const shown = (n) => page.waitForFunction((count) => window.__lines.length >= count, n);
      // the pool check and its answer come before the stream's first event
      await shown(2);
      for (const [i, [, lines]] of events.entries()) {
        await cloud.release(`event-${i}`);
        await shown(lines);
      }
      await waitForText(page, '.shelf-quick-msg', '深读已整理完成并放入书架');
      assert.deepEqual(await page.evaluate(() => window.__lines), [
        '正在核对公共池…',
        '公共池暂无收录，正在为你实时听写并整理深读（约 20–60 秒）…',
        '正在解析视频信息…',
        '已识别 《先写验收标准，再让 AI 动手：一个工程师的》，正在听写口播（预计消耗 10 积分）…',
        '正在听写口播与画面文字（约 20–60 秒）…',
        '口播已听完，正在提炼核心论点与原话出处…',
        '正在生成深读要点与出处锚点…',
        '深读已整理完成并放入书架（消耗 10 积分），翻开即可核对原话。',
      ]);
      assert.match(await page.getByRole('link', { name: '立即打开深读 →' }).getAttribute('href'), /\/read\/7412000000000009999$/);
      const [sent] = await requests(cloud, 'POST', '/api/v2/pipeline/single-link');
      assert.deepEqual(JSON.parse(sent.body), { text: PASTE.trim() });
      assert.ok((await toasts(page)).includes('深读已整理上架'));
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('cancel closes the connection and frees the row', async () => {
    await signedIn(cloud, { items: SHELF_ITEMS });
    await cloud.script('POST', '/api/v3/capture/link', [{ status: 200, json: CAPTURE_NEW }]);
    await cloud.script('POST', '/api/v2/pipeline/single-link', [
      { status: 200, headers: { 'content-type': 'text/event-stream' }, chunks: [sse('progress', { stage: 'transcribing' })], hangAfter: true },
    ]);
    const { context, page } = await openShelf(false, '/shelf?qa=1');
    try {
      await input(page).fill(PASTE);
      await page.getByRole('button', { name: '收入书架' }).click();
      await waitForText(page, '.shelf-quick-msg', '正在听写口播与画面文字');
      assert.equal(await page.getByRole('button', { name: '整理中…' }).isDisabled(), true);
      await page.getByRole('button', { name: '取消', exact: true }).click();
      await waitForText(page, '.shelf-quick-msg', '已取消当前整理。若已在后台生成，稍后可在书架查看。');
      const start = Date.now();
      for (;;) {
        const [stream] = await requests(cloud, 'POST', '/api/v2/pipeline/single-link');
        if (stream.clientClosed) break;
        assert.ok(Date.now() - start < 5000, 'the stream connection stayed open after cancel');
        await new Promise((r) => setTimeout(r, 25));
      }
      assert.equal(await input(page).isEnabled(), true);
      assert.equal(await page.getByRole('button', { name: '取消', exact: true }).count(), 0);
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('leaving the page closes a running stream', async () => {
    await signedIn(cloud, { items: SHELF_ITEMS });
    await cloud.script('POST', '/api/v3/capture/link', [{ status: 200, json: CAPTURE_NEW }]);
    await cloud.script('POST', '/api/v2/pipeline/single-link', [
      { status: 200, headers: { 'content-type': 'text/event-stream' }, chunks: [sse('progress', { stage: 'metadata' })], hangAfter: true },
    ]);
    const { context, page } = await openShelf(false, '/shelf?qa=1');
    try {
      await input(page).fill(PASTE);
      await page.getByRole('button', { name: '收入书架' }).click();
      await waitForText(page, '.shelf-quick-msg', '正在解析视频信息…');
      // leave for another route the way the router sees a history step
      await page.evaluate(() => {
        history.pushState({}, '', '/me');
        window.dispatchEvent(new PopStateEvent('popstate'));
      });
      await page.waitForFunction(() => !document.querySelector('.shelf'));
      const start = Date.now();
      for (;;) {
        const [stream] = await requests(cloud, 'POST', '/api/v2/pipeline/single-link');
        if (stream.clientClosed) break;
        assert.ok(Date.now() - start < 5000, 'the stream connection stayed open after leaving');
        await new Promise((r) => setTimeout(r, 25));
      }
    } finally {
      await context.close();
    }
  });

  test('a stream time-out keeps the error and reloads the shelf', async () => {
    await signedIn(cloud, { items: SHELF_ITEMS });
    await cloud.script('POST', '/api/v3/capture/link', [{ status: 200, json: CAPTURE_NEW }]);
    await cloud.script('POST', '/api/v2/pipeline/single-link', [
      { status: 200, headers: { 'content-type': 'text/event-stream' }, chunks: [sse('progress', { stage: 'transcribing' })], hangAfter: true },
    ]);
    const { context, page } = await openShelf(false, '/shelf?qa=1', { clock: true });
    try {
      await input(page).fill(PASTE);
      await page.getByRole('button', { name: '收入书架' }).click();
      await waitForText(page, '.shelf-quick-msg', '正在听写口播与画面文字');
      const libraryBefore = await countOf(cloud, 'GET', '/api/v3/library');
      const meBefore = await countOf(cloud, 'GET', '/api/v3/auth/me');
      await page.clock.fastForward(180_000);
      await page.getByRole('alert').filter({ hasText: '这条视频耗时较长' }).waitFor();
      assert.equal(await message(page).textContent(), '这条视频耗时较长，后台可能仍在整理；已帮你刷新书架，请稍候片刻查看。');
      await waitForRequests(cloud, 'GET', '/api/v3/library', libraryBefore + 1);
      await waitForRequests(cloud, 'GET', '/api/v3/auth/me', meBefore + 1);
      assert.equal(await input(page).isEnabled(), true);
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('a video the cloud cannot pull stays on the pending list with its withdraw button', async () => {
    await signedIn(cloud, { items: SHELF_ITEMS });
    await cloud.script('POST', '/api/v3/capture/link', [{ status: 200, json: CAPTURE_NEW }]);
    await cloud.script('POST', '/api/v2/pipeline/single-link', [
      { status: 200, headers: { 'content-type': 'text/event-stream' }, chunks: [sse('error', { error: { code: 'DOUYIN_RESOLVE_FAILED' } })] },
    ]);
    const { context, page } = await openShelf(false, '/shelf?qa=1');
    try {
      await input(page).fill(PASTE);
      await page.getByRole('button', { name: '收入书架' }).click();
      await waitForText(page, '.shelf-quick-msg', '这条内容暂无法直接拉流（可能是私密内容或图文），已为你保留在待取材清单（未扣积分）。');
      await page.getByRole('button', { name: '撤回这条待取材' }).waitFor();
      assert.equal(await input(page).inputValue(), '');
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('out of credits: the error text and the way to the account page', async () => {
    await signedIn(cloud, { items: SHELF_ITEMS });
    await cloud.script('POST', '/api/v3/capture/link', [{ status: 402, json: { error: { code: 'INSUFFICIENT_CREDITS' } } }]);
    const { context, page } = await openShelf(false, '/shelf?qa=1');
    try {
      await input(page).fill(PASTE);
      await page.getByRole('button', { name: '收入书架' }).click();
      await page.getByRole('alert').filter({ hasText: '当前积分余额不足' }).waitFor();
      assert.match(await page.getByRole('link', { name: '查看积分与兑换码 →' }).getAttribute('href'), /\/me$/);
      assert.equal(await countOf(cloud, 'POST', '/api/v2/pipeline/single-link'), 0);
      assert.equal(await input(page).inputValue(), PASTE);
    } finally {
      await context.close();
    }
  });
});

describe('the single-link call in desktop mode', () => {
  test('one plain request through the proxy brings the result', async () => {
    await signedIn(cloud, { items: SHELF_ITEMS, me: { ...ME, quota: { credits: 200 } } });
    await cloud.script('POST', '/api/v3/capture/link', [{ status: 200, json: CAPTURE_NEW }]);
    await cloud.script('POST', '/api/v2/pipeline/single-link', [
      { status: 200, json: { content: { aweme_id: '7412000000000009999' }, cached: true, unitsCharged: 0 } },
    ]);
    const { context, page } = await openShelf(true, '/shelf?qa=1');
    try {
      await input(page).fill(PASTE);
      await page.getByRole('button', { name: '收入书架' }).click();
      await waitForText(page, '.shelf-quick-msg', '公共池已有 · 本次 0 积分秒开，已放入书架。');
      const calls = await page.evaluate(() => window.__TEST__.calls.filter((c) => c.cmd === 'desktop_api_request').map((c) => [c.args.method, c.args.path, c.args.body]));
      assert.deepEqual(
        calls.filter(([, p]) => p === '/api/v2/pipeline/single-link'),
        [['POST', '/api/v2/pipeline/single-link', JSON.stringify({ text: PASTE.trim() })]],
      );
      // the new note is marked just added and leads the shelf once the library has it
      await assertClean(page);
    } finally {
      await context.close();
    }
  });
});
