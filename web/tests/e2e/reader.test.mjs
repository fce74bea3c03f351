// The reader page in a browser and in desktop mode against the stand-in cloud: evidence jumps,
// the pending states and their buttons, starting and polling, keys, the narrow drawer and the
// Markdown copy.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { createServer } from 'vite';
import { assertClean, openPage, routeUrl, until, useStandIns, webRoot } from './harness.mjs';

const F = JSON.parse(fs.readFileSync(path.join(webRoot, 'tests/fixtures/reader-docs.json'), 'utf8'));
const ME = { user: { id: 'u-1', serial: 7 }, mode: 'invite', quota: { credits: 120 } };
const READY = F.ready.content.aweme_id;

const { cloud, chromium } = useStandIns();

async function scriptCloud({ me = ME } = {}) {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: me }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: F.library }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  await cloud.script('GET', '/api/v3/notes', [{ status: 200, json: { notes: [] } }], true);
  for (const key of ['ready', 'fetch300', 'fetch301', 'protected']) {
    const doc = F[key];
    await cloud.script('GET', `/api/v3/items/${doc.content.aweme_id}`, [{ status: 200, json: doc }], true);
    await cloud.script('PATCH', `/api/v3/reading/${doc.collectionId}`, [{ status: 200, json: { ok: true } }], true);
  }
}

async function requests(method, prefix) {
  return (await cloud.log()).filter((r) => r.method === method && r.path.startsWith(prefix));
}

// Requests of a method under a path prefix, once there is at least one.
function arrived(method, prefix) {
  return () => requests(method, prefix).then((r) => (r.length ? r : null));
}

async function toastSays(page, text) {
  await page.locator('.toast.show', { hasText: text }).waitFor({ timeout: 5000 });
}

for (const desktop of [false, true]) {
  const mode = desktop ? 'desktop' : 'browser';

  describe(`reader, ${mode} mode`, () => {
    test('a route with an evidence id opens the panel, centres that row and flashes it; the note is marked read', async () => {
      await scriptCloud();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.setViewportSize({ width: 1280, height: 800 });
        // The flash lasts 1.8 s, and on a busy machine it was over before a look from here came:
        // the page notes what goes with it for as long as it is on.
        await page.addInitScript(() => {
          window.__flash = null;
          new MutationObserver(() => {
            if (!document.querySelector('#ev-s03.flash')) return;
            const now = {
              panels: document.querySelectorAll('.ev-panel').length,
              flashing: document.querySelectorAll('.ev-row.flash').length,
              focused: document.querySelectorAll('.anc.on').length,
            };
            const was = window.__flash ?? now;
            window.__flash = Object.fromEntries(Object.keys(now).map((k) => [k, Math.max(was[k], now[k])]));
          }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
        });
        await page.goto(routeUrl(cloud, desktop, `/read/${READY}/s03`));
        await page.getByRole('heading', { name: '先写验收标准，再让 AI 动手' }).waitFor();
        const atFlash = await until(() => page.evaluate(() => window.__flash), 'the flash of s03');
        assert.equal(atFlash.panels, 1);
        assert.equal(atFlash.flashing, 1);
        // the chips that cite s03 light up as focused
        assert.ok(atFlash.focused >= 1, 'a chip of s03 is active');
        // centred in the panel once the smooth scroll settles (or as far as the panel can scroll)
        await until(
          () =>
            page.evaluate(() => {
              const row = document.getElementById('ev-s03');
              const panel = row?.closest('.ev-scroll');
              if (!row || !panel) return false;
              const want = Math.max(0, Math.min(row.offsetTop - panel.clientHeight / 2 + row.offsetHeight / 2, panel.scrollHeight - panel.clientHeight));
              return Math.abs(panel.scrollTop - want) < 2;
            }),
          'the row to be centred',
        );
        assert.ok(await page.locator('body.is-read').count());
        const marks = await until(arrived('PATCH', '/api/v3/reading/c-ready'), 'the read mark');
        assert.deepEqual(JSON.parse(marks[0].body), { status: 'read' });
        // the flash ends after 1.8 s
        await page.locator('#ev-s03.flash').waitFor({ state: 'detached', timeout: 10_000 });
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('a note opened before the library has loaded gets its place in the library as its cover number, and keeps it', async () => {
      await cloud.script('GET', '/api/v3/library', [{ hold: 'library', status: 200, json: F.library }]);
      await scriptCloud();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, `/read/${READY}`));
        await until(arrived('GET', `/api/v3/items/${READY}`), 'the item detail');
        await cloud.release('library');
        const number = page.locator('.rd-head-cover .cv-no-num').first();
        await number.waitFor();
        assert.equal(await number.textContent(), '02');
        // leave and come back: the same note, the same cover
        await page.getByRole('link', { name: '返回书架' }).click();
        await page.locator('h1.page-title', { hasText: '书架' }).waitFor();
        await page.goBack();
        await page.locator('.rd-head-cover .cv-no-num').first().waitFor();
        assert.equal(await page.locator('.rd-head-cover .cv-no-num').first().textContent(), '02');
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('evidence written with short, long and bracketed stamps is shown one way and listed by its seconds', async () => {
      await scriptCloud();
      const id = '7300000000000000077';
      const times = ['00:25', '01:20', '0:05', '0:18', '1:10', '9:42', '[1:02:03]'];
      const evidence = [
        ...times.map((time, i) => ({ type: 'speech', text: `第${i + 1}句口播`, time })),
        { type: 'visual', text: '画面甲', time: '0:40' },
        { type: 'visual', text: '画面乙', time: 750 },
      ];
      const detail = {
        ok: true,
        collectionId: 'c-times',
        content: { aweme_id: id, title: '时间戳', status: 'complete', media_type: 'video', duration_sec: 3800, evidence_json: JSON.stringify(evidence) },
        reading: null,
        notes: [],
        pendingJob: null,
      };
      await cloud.script('GET', `/api/v3/items/${id}`, [{ status: 200, json: detail }], true);
      await cloud.script('PATCH', '/api/v3/reading/c-times', [{ status: 200, json: { ok: true } }], true);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.goto(routeUrl(cloud, desktop, `/read/${id}`));
        const panel = page.locator('.ev-panel');
        await panel.getByText('7 段口播 · 2 帧画面 · 按时间排列').waitFor();
        assert.deepEqual(await panel.locator('.ev-row .ev-time').allTextContents(), [
          '00:05',
          '00:18',
          '00:25',
          '00:40',
          '01:10',
          '01:20',
          '09:42',
          '12:30',
          '1:02:03',
        ]);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('the start price follows the duration: 300 s costs 10, 301 s costs 20', async () => {
      await scriptCloud();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        for (const [key, price] of [
          ['fetch300', 10],
          ['fetch301', 20],
        ]) {
          await page.goto(routeUrl(cloud, desktop, `/read/${F[key].content.aweme_id}`));
          await page.getByText('这篇收藏已入架，待你按需精读').waitFor();
          const start = page.getByRole('button', { name: /立即精读这篇/ });
          assert.equal(await start.textContent(), `消耗 ${price} 积分 · 立即精读这篇`);
          // a pending document is not marked read and offers no article tools
          assert.equal(await page.getByRole('button', { name: '复制 Markdown' }).count(), 0);
        }
        assert.deepEqual(await requests('PATCH', '/api/v3/reading/'), []);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('starting sends the body of the mode, shows the queued card and asks the backlog to refresh', async () => {
      await scriptCloud();
      await cloud.script('POST', '/api/v3/sync/enrich-more', [{ status: 200, json: { startedCount: 1, estimatedCredits: 20 } }]);
      const id = F.fetch301.content.aweme_id;
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, `/read/${id}`));
        await page.evaluate(() => {
          window.__backlog = 0;
          window.addEventListener('vy:sync-backlog-refresh', () => window.__backlog++);
        });
        const before = Date.now();
        await page.getByRole('button', { name: '消耗 20 积分 · 立即精读这篇' }).click();
        await toastSays(page, '已启动后台精读（预计消耗 20 积分），成刊后会自动展开');
        const [sent] = await requests('POST', '/api/v3/sync/enrich-more');
        const body = JSON.parse(sent.body);
        if (desktop) {
          assert.deepEqual(Object.keys(body).sort(), ['awemeIds', 'idempotencyKey', 'maxCredits']);
          assert.deepEqual(body.awemeIds, [id]);
          assert.equal(body.maxCredits, 20);
          const m = /^desk_read_(\d+)_([0-9a-z]+)$/.exec(body.idempotencyKey);
          assert.ok(m, body.idempotencyKey);
          assert.equal(m[1], id);
          const t = parseInt(m[2], 36);
          assert.ok(t >= before - 1000 && t <= Date.now(), 'the key carries the click time');
        } else {
          assert.deepEqual(body, { awemeIds: [id] });
        }
        await page.getByText('已加入云端精读队列').waitFor();
        assert.equal(await page.getByRole('heading', { name: '正在为你精读这篇…' }).count(), 1);
        assert.equal(await page.evaluate(() => window.__backlog), 1);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('a start the cloud refuses shows the table text and leaves the button usable', async () => {
      await scriptCloud();
      await cloud.script('POST', '/api/v3/sync/enrich-more', [{ status: 402, json: { error: 'INSUFFICIENT_CREDITS' } }]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, `/read/${F.fetch300.content.aweme_id}`));
        await page.getByRole('button', { name: '消耗 10 积分 · 立即精读这篇' }).click();
        await toastSays(page, '当前积分余额不足。');
        assert.equal(await page.getByRole('button', { name: '消耗 10 积分 · 立即精读这篇' }).isEnabled(), true);
        await page.getByText('已同步入架 · 暂未扣积分').waitFor();
      } finally {
        await context.close();
      }
    });

    test('a copy-protected item offers neither the start nor the refresh button', async () => {
      await scriptCloud();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, `/read/${F.protected.content.aweme_id}`));
        await page.getByText('该视频受版权加密保护，暂不支持精读').waitFor();
        assert.equal(await page.getByText('版权加密保护 · 未扣积分').count(), 1);
        assert.equal(await page.getByRole('button', { name: /立即精读这篇/ }).count(), 0);
        assert.equal(await page.getByRole('button', { name: /立即刷新状态/ }).count(), 0);
        assert.equal(await page.getByRole('link', { name: '先看抖音原内容' }).getAttribute('rel'), 'noopener noreferrer');
      } finally {
        await context.close();
      }
    });

    test('an enriching note turns ready through the poll: one toast, one library reload, marked read', async () => {
      await scriptCloud();
      const id = F.enriching.content.aweme_id;
      const ready = structuredClone(F.ready);
      ready.collectionId = F.enriching.collectionId;
      ready.content.aweme_id = id;
      await cloud.script('GET', `/api/v3/items/${id}`, [{ status: 200, json: F.enriching }]);
      await cloud.script('GET', `/api/v3/items/${id}`, [{ status: 200, json: ready }], true);
      await cloud.script('PATCH', `/api/v3/reading/${F.enriching.collectionId}`, [{ status: 200, json: { ok: true } }], true);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.clock.install();
        await page.goto(routeUrl(cloud, desktop, `/read/${id}`));
        await page.getByText('云端精读进行中').waitFor();
        const libraryBefore = (await requests('GET', '/api/v3/library')).length;
        assert.equal(libraryBefore, 1);
        assert.deepEqual(await requests('PATCH', '/api/v3/reading/'), []);
        await page.clock.runFor(4000);
        await toastSays(page, '深读已整理就绪');
        await page.getByRole('heading', { name: '先写验收标准，再让 AI 动手' }).waitFor();
        await page.locator('.rd-article').waitFor();
        await until(async () => (await requests('GET', '/api/v3/library')).length === 2, 'the library reload');
        const patched = await until(arrived('PATCH', `/api/v3/reading/${F.enriching.collectionId}`), 'the read mark');
        assert.deepEqual(JSON.parse(patched[0].body), { status: 'read' });
        // the poll has stopped: later ticks fetch nothing more
        const itemCalls = (await requests('GET', `/api/v3/items/${id}`)).length;
        await page.clock.runFor(9000);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
        assert.equal((await requests('GET', `/api/v3/items/${id}`)).length, itemCalls);
        assert.equal((await requests('GET', '/api/v3/library')).length, 2);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('"e" types in the ask input and toggles the panel outside it; Escape leaves the wide panel alone', async () => {
      await scriptCloud();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.goto(routeUrl(cloud, desktop, `/read/${READY}`));
        await page.locator('.ev-panel').waitFor();
        const input = page.getByPlaceholder('比如：它的核心方法是什么？');
        await input.click();
        await page.keyboard.press('e');
        await page.keyboard.press('E');
        assert.equal(await input.inputValue(), 'eE');
        assert.equal(await page.locator('.ev-panel').count(), 1);
        await page.locator('.rd-title').click();
        await page.keyboard.press('e');
        await page.locator('.ev-panel').waitFor({ state: 'detached' });
        assert.equal(await page.getByRole('button', { name: /^原文对照/ }).count(), 1);
        await page.keyboard.press('Control+e');
        assert.equal(await page.locator('.ev-panel').count(), 0);
        await page.keyboard.press('E');
        await page.locator('.ev-panel').waitFor();
      } finally {
        await context.close();
      }
    });

    test('asking this note answers from its own segments, else links to the whole library', async () => {
      await scriptCloud();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, `/read/${READY}`));
        const input = page.getByPlaceholder('比如：它的核心方法是什么？');
        await input.fill('报错要怎么贴回去');
        await page.getByRole('button', { name: '问', exact: true }).click();
        await page.locator('.rd-answers').getByText('「报错原样贴回去，不要自己转述。」').waitFor();
        await input.fill('明天会下雨吗');
        await page.keyboard.press('Enter');
        await page.getByText('这一条里没有直接回答它的原话。').waitFor();
        const link = page.getByRole('link', { name: '去全部收藏里问 →' });
        const href = await link.getAttribute('href');
        assert.ok(href.endsWith(`/ask?q=${encodeURIComponent('明天会下雨吗')}`), href);
        // a quick question with 核心 falls back to the lead quote
        await page.getByRole('button', { name: '核心方法是什么？' }).click();
        await page.locator('.rd-answers').getByText('「验收标准写清楚，返工就少一半。」').waitFor();
      } finally {
        await context.close();
      }
    });
  });
}

describe('reader on a narrow screen', () => {
  test('at 800 px the evidence is a drawer: the bar opens it, a short drag springs back, a long drag closes it', async () => {
    await scriptCloud();
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.setViewportSize({ width: 800, height: 900 });
      await page.goto(routeUrl(cloud, false, `/read/${READY}`));
      const bar = page.getByRole('navigation', { name: '深读快捷栏' });
      await bar.waitFor();
      assert.equal(await page.locator('.ev-panel').count(), 0);
      await bar.getByRole('button', { name: '原文与画面' }).click();
      const drawer = page.locator('.rd-drawer');
      await drawer.waitFor();
      assert.equal(await page.locator('body.locked').count(), 1);
      const settled = () => page.waitForFunction(() => (document.querySelector('.rd-drawer')?.getAnimations({ subtree: true }) ?? []).every((a) => a.playState === 'finished'));
      await settled();
      const grip = await page.locator('.ev-grip').boundingBox();
      const x = grip.x + grip.width / 2;
      const y = grip.y + grip.height / 2;
      const drag = async (dy) => {
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x, y + dy / 2);
        await page.mouse.move(x, y + dy);
        await page.mouse.up();
      };
      await drag(60);
      assert.equal(await drawer.count(), 1, 'a 60 px drag springs back');
      await settled();
      await drag(120);
      await drawer.waitFor({ state: 'detached' });
      assert.equal(await page.locator('body.locked').count(), 0);
      // the header's badge also opens it, filtered
      await page.locator('.mb-f').first().click();
      await drawer.waitFor();
      assert.equal(await page.locator('.ev-filter button[aria-pressed="true"]').textContent(), '画面');
      await page.keyboard.press('Escape');
      await drawer.waitFor({ state: 'detached' });
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('a missing note shows the not-found view with its id', async () => {
    await scriptCloud();
    await cloud.script('GET', '/api/v3/items/7300000000000000404', [{ status: 404, json: { error: 'NOT_FOUND' } }], true);
    await cloud.script('GET', '/api/single-link/content/7300000000000000404', [{ status: 404, json: { error: 'NOT_FOUND' } }], true);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, '/read/7300000000000000404'));
      await page.getByRole('heading', { name: '书架里没有找到这篇收藏' }).waitFor();
      await page.getByText('编号「7300000000000000404」可能已被移除或尚未同步到当前书架。').waitFor();
      assert.equal(await page.getByRole('link', { name: '回到书架' }).getAttribute('href'), '/shelf');
    } finally {
      await context.close();
    }
  });
});

describe('Markdown copy', () => {
  test('copies exportMarkdown of the document with its margin notes', async () => {
    const vite = await createServer({
      root: webRoot,
      configFile: false,
      logLevel: 'silent',
      appType: 'custom',
      server: { middlewareMode: true, hmr: false },
      optimizeDeps: { noDiscovery: true, include: [] },
    });
    let mod;
    try {
      mod = await vite.ssrLoadModule('/src/data/fmt/reader.ts');
    } finally {
      await vite.close();
    }
    await scriptCloud();
    const marks = [
      { id: 'm_a', target: 'tk:0', phrase: '定义完成的样子', note: '', date: '2026-03-01' },
      { id: 'm_b', target: 'quote', phrase: '返工就少一半', note: '贴在显示器上', date: '2026-03-02' },
    ];
    const { context, page } = await openPage(chromium.browser, cloud, {
      desktop: false,
      storage: { 'vyv3:margins': JSON.stringify({ 'u-1': { [READY]: marks } }) },
    });
    try {
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: cloud.origin });
      await page.goto(routeUrl(cloud, false, `/read/${READY}`));
      // the marks are drawn in their blocks, the noted one numbered and listed
      await page.locator('[data-block="tk:0"] mark.mg-hl', { hasText: '定义完成的样子' }).waitFor();
      assert.equal(await page.locator('[data-block="quote"] mark.mg-hl sup').textContent(), '1');
      await page.locator('.mg-item-note', { hasText: '贴在显示器上' }).waitFor();
      await page.getByRole('button', { name: '复制 Markdown' }).click();
      await toastSays(page, '已复制为 Markdown（含出处与纸页眉批）');
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      // position 2 in the library: the fixture's newest note comes first
      const doc = mod.buildItemReaderDoc(F.ready, 2);
      assert.equal(copied, mod.exportMarkdown(doc, marks));
      assert.ok(copied.includes('## 我的纸页眉批'));
    } finally {
      await context.close();
    }
  });
});

describe('labels in chips, the Markdown copy and the poster', () => {
  test('an image reference reads 图 n once; a source without author has no lone @; a wrapped title stays one heading', async () => {
    await scriptCloud();
    const pic = F.picture.content.aweme_id;
    await cloud.script('GET', `/api/v3/items/${pic}`, [{ status: 200, json: F.picture }], true);
    await cloud.script('PATCH', `/api/v3/reading/${F.picture.collectionId}`, [{ status: 200, json: { ok: true } }], true);
    const archived = structuredClone(F.archived);
    archived.note.title = '复利的\n三个前提';
    delete archived.note.authorName;
    await cloud.script('GET', '/api/v3/legacy/legacy-note-7', [{ status: 200, json: archived }], true);
    await cloud.script('PATCH', '/api/v3/reading/c-arch', [{ status: 200, json: { ok: true } }], true);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: cloud.origin });
      const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
      await page.goto(routeUrl(cloud, false, `/read/${pic}`));
      await page.getByText('这是一组 2 张原图的图文笔记，每条结论均标明了图序，点锚点即可在对照栏核对原图。').waitFor();
      const chips = await page.locator('.rd-article .anc').evaluateAll((all) => all.map((a) => a.innerText.replace(/\s+/g, ' ').trim()));
      assert.ok(chips.length >= 1);
      for (const chip of chips) assert.match(chip, /^图 ?\d+$/, `chip "${chip}"`);

      await page.getByRole('button', { name: '复制 Markdown' }).click();
      await toastSays(page, '已复制为 Markdown（含出处与纸页眉批）');
      const md = (await clipboard()).split('\n');
      assert.match(md[1], /（图 1）$/);
      assert.ok(!md.some((l) => l.includes('图 图')));

      await page.getByRole('button', { name: '分享海报' }).first().click();
      const sheet = page.getByRole('dialog', { name: '分享海报 · 1080×1440' });
      await sheet.getByRole('button', { name: '复制金句与出处' }).click();
      await toastSays(page, '已复制金句与出处');
      assert.match(await clipboard(), /（图 1）$/);
      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'detached' });

      await page.goto(routeUrl(cloud, false, '/read/legacy-note-7'));
      await page.getByRole('heading', { name: '深度拆解与剖析' }).waitFor();
      await page.getByRole('button', { name: '复制 Markdown' }).click();
      await toastSays(page, '已复制为 Markdown（含出处与纸页眉批）');
      const lines = (await clipboard()).split('\n');
      assert.equal(lines[0], '# 复利的 三个前提');
      assert.equal(lines.filter((l) => /^# /.test(l)).length, 1);
      assert.equal(lines.at(-1), '来源：2025-11-02');
    } finally {
      await context.close();
    }
  });
});

describe('other kinds of notes', () => {
  test('a picture note lists its images and the author caption, filtered by the chips', async () => {
    await scriptCloud();
    const id = F.picture.content.aweme_id;
    await cloud.script('GET', `/api/v3/items/${id}`, [{ status: 200, json: F.picture }], true);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.goto(routeUrl(cloud, false, `/read/${id}`));
      await page.getByText('这是一组 2 张原图的图文笔记，每条结论均标明了图序，点锚点即可在对照栏核对原图。').waitFor();
      const panel = page.locator('.ev-panel');
      await panel.getByText('2 张原图 · 点击正文锚点可逐张核对').waitFor();
      assert.deepEqual(await panel.locator('.ev-filter button').allTextContents(), ['全部', '原图', '配文']);
      assert.deepEqual(await panel.locator('.ev-row').evaluateAll((rows) => rows.map((r) => r.id)), ['ev-i1', 'ev-i2']);
      await panel.getByText('原图 2/2 · 定位图').waitFor();
      await panel.getByText('原帖配文 · 作者手记').waitFor();
      await panel.getByRole('button', { name: '配文' }).click();
      assert.equal(await panel.locator('.ev-row').count(), 0);
      await panel.getByText('三张图看懂收纳 #家居').waitFor();
      await panel.getByRole('button', { name: '原图' }).click();
      assert.equal(await panel.locator('.ev-row').count(), 2);
      assert.equal(await panel.getByText('原帖配文 · 作者手记').count(), 0);
      assert.equal(await page.getByRole('link', { name: '看原图文' }).getAttribute('href'), `https://www.douyin.com/note/${id}`);
      assert.equal(await page.getByRole('heading', { name: '原图文没有说的' }).count(), 0, 'no caveats, no section');
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('an archived note shows its deep sections with their boundary notes; a note on a section is sent with its key', async () => {
    await scriptCloud();
    await cloud.script('GET', '/api/v3/legacy/legacy-note-7', [{ status: 200, json: F.archived }], true);
    await cloud.script('POST', '/api/v3/notes', [{ status: 200, json: { note: { id: 'n-ds' } } }]);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, '/read/legacy-note-7'));
      await page.getByRole('heading', { name: '深度拆解与剖析' }).waitFor();
      const first = page.locator('.rd-deep').first();
      await first.getByText('边界注记：视频没有给出具体的收益率数据。').waitFor();
      assert.equal(await first.locator('.kicker').textContent(), '核心拆解');
      // the section cites its speech segment: its chip jumps there
      await first.locator('.anc').click();
      await page.locator('#ev-s01.flash').waitFor();
      await first.getByRole('button', { name: '+ 眉批' }).click();
      const input = page.getByPlaceholder('写一句眉批，回车落纸…');
      await input.fill('止损比收益重要');
      await page.keyboard.press('Enter');
      await first.locator('.mg-item', { hasText: '止损比收益重要' }).waitFor();
      const [sent] = await until(arrived('POST', '/api/v3/notes'), 'the create');
      assert.deepEqual(JSON.parse(sent.body), {
        collectionId: 'c-arch',
        refId: 'ds:0',
        quoteText: '不中断才有复利',
        commentText: '止损比收益重要',
        color: 'brass',
      });
      await assertClean(page);
    } finally {
      await context.close();
    }
  });
});
