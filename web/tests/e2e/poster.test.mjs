// The share poster sheet in chromium: from the reader page against the stand-in cloud, in a
// browser and in desktop mode; and from a bare page (tests/e2e/poster-page) served by the dev
// server over a fixed reader document. Exports are read back as PNG files.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DEV_FIRST_LOAD_MS, openPage, pageProblems, routeUrl, startDevServer, useStandIns } from './harness.mjs';

const DOC = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, '../fixtures/poster-doc.json'), 'utf8'));
const READER = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, '../fixtures/reader-docs.json'), 'utf8'));

const { cloud, chromium } = useStandIns();
let server;
let origin;

before(async () => {
  server = await startDevServer();
  const address = server.httpServer.address();
  origin = `http://127.0.0.1:${address.port}`;
});

after(async () => {
  await server?.close();
});

async function openPoster({ phrase = false, storage = {}, query = '' } = {}) {
  const context = await chromium.browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (Object.keys(storage).length) {
    await page.addInitScript((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
  }
  await page.goto(`${origin}/tests/e2e/poster-page/index.html${query}`, { timeout: DEV_FIRST_LOAD_MS });
  await page.getByRole('button', { name: phrase ? 'open with phrase' : 'open', exact: true }).click({ timeout: DEV_FIRST_LOAD_MS });
  await page.getByRole('dialog', { name: '分享海报 · 1080×1440' }).waitFor();
  // the preview is drawn on the next frame: wait until it holds paper instead of nothing
  await page.waitForFunction(() => {
    const c = document.querySelector('canvas[aria-label="分享海报预览"]');
    return c instanceof HTMLCanvasElement && c.getContext('2d').getImageData(540, 1400, 1, 1).data[3] === 255;
  });
  return { context, page, errors };
}

async function exportPng(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '导出 PNG 海报（1080×1440）' }).click()]);
  const file = await download.path();
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(file) };
}

function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', 'a PNG file');
  assert.equal(bytes.subarray(12, 16).toString('latin1'), 'IHDR');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

const canvasData = (page) => page.evaluate(() => document.querySelector('canvas[aria-label="分享海报预览"]').toDataURL('image/png'));

describe('share poster', () => {
  test('the gallery poster exports as a 1080×1440 PNG under its name, the same bytes every time', async () => {
    const { context, page, errors } = await openPoster();
    try {
      const first = await exportPng(page);
      assert.equal(first.name, `晓笺-${DOC.id}-精装画报.png`);
      assert.deepEqual(pngSize(first.bytes), [1080, 1440]);
      await page.getByText(`已导出 1080×1440 高清海报（晓笺-${DOC.id}-精装画报.png）`).waitFor();
      const second = await exportPng(page);
      assert.ok(first.bytes.equals(second.bytes), 'two exports of one poster are byte-identical');
      // the preview is the exported picture
      assert.equal(await canvasData(page), `data:image/png;base64,${first.bytes.toString('base64')}`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('the bookmark template is remembered and exports under its own name', async () => {
    const { context, page } = await openPoster();
    try {
      const gallery = await canvasData(page);
      await page.getByRole('button', { name: '素雅书签版' }).click();
      assert.equal(await page.getByRole('button', { name: '素雅书签版' }).getAttribute('aria-pressed'), 'true');
      await page.waitForFunction((before) => document.querySelector('canvas').toDataURL('image/png') !== before, gallery);
      const file = await exportPng(page);
      assert.equal(file.name, `晓笺-${DOC.id}-素雅纸签.png`);
      assert.deepEqual(pngSize(file.bytes), [1080, 1440]);
      assert.equal(await page.evaluate(() => localStorage.getItem('vyv3:posterTpl')), '"bookmark"');
    } finally {
      await context.close();
    }
    const again = await openPoster({ storage: { 'vyv3:posterTpl': '"bookmark"' } });
    try {
      assert.equal(await again.page.getByRole('button', { name: '素雅书签版' }).getAttribute('aria-pressed'), 'true');
    } finally {
      await again.context.close();
    }
  });

  test('quotes in turn; a selected phrase first, then back to the quotes; copy carries the source', async () => {
    const { context, page } = await openPoster({ phrase: true });
    try {
      const phrase = await canvasData(page);
      await page.getByRole('button', { name: '复制金句与出处' }).click();
      await page.getByText('已复制金句与出处').waitFor();
      assert.equal(
        await page.evaluate(() => navigator.clipboard.readText()),
        '「家长能做的，是把开始的时间交给他来定」\n—— @林老师《把作业的选择权还给孩子：一位小学老师的三条约定》（口播 00:41）',
      );
      await page.getByRole('button', { name: '切回全文金句摘录' }).click();
      // the lead quote, the long speech segment and the frame's lines; the first key point repeats the lead
      const next = page.getByRole('button', { name: '换一句原话（1/3）' });
      await next.waitFor();
      await page.waitForFunction((before) => document.querySelector('canvas').toDataURL('image/png') !== before, phrase);
      await next.click();
      await page.getByRole('button', { name: '换一句原话（2/3）' }).click();
      await page.getByRole('button', { name: '换一句原话（3/3）' }).click();
      await page.getByRole('button', { name: '换一句原话（1/3）' }).waitFor();
      await page.getByRole('button', { name: '复制金句与出处' }).click();
      assert.equal(
        await page.evaluate(() => navigator.clipboard.readText()),
        `「${DOC.quote.t}」\n—— @林老师《${DOC.title}》（口播 00:41）`,
      );
      await page.getByRole('button', { name: '关闭' }).click();
      await page.getByRole('button', { name: 'open', exact: true }).click();
      await page.getByRole('button', { name: '换一句原话（1/3）' }).waitFor();
    } finally {
      await context.close();
    }
  });
});

const CHINESE =
  '我们家只约定几点开始，写的过程我一句话都不插，做完他自己检查，错了的题第二天交给老师讲，家里不再为作业吵架。三个月以后他开始主动提前写完，还会跟我说今天哪道题最难、自己是怎么想出来的，这比任何奖励都管用。后来我们把同样的办法用在练琴和整理书包上：只说好什么时候开始，中间不催不盯，结束时让他自己说说哪里做得好、哪里下次想换个做法。一开始会有几天拖拉，甚至故意不做，我们也忍住不插手，只在约定的时间提醒一次。慢慢地他发现，事情是自己的，做好了轻松的也是自己。家长退后一步，孩子才会向前一步，这句话我们家贴在了冰箱上，每天都能看到它。';
const ENGLISH =
  'Write the acceptance criteria first, then let the agent write the code. When the criteria are vague, every answer looks plausible and you end up reviewing guesses instead of results. Spell out the inputs, the outputs and the one case that must never happen, and the first draft lands much closer to what you meant. Keep each change small enough to read in one sitting, paste the error back verbatim, and ask for the smallest fix that passes the test you wrote before anything else.';
const LONG_TITLE = '把作业的选择权还给孩子：一位小学老师的三条约定，以及家长退出监工位置之后，孩子在三个月里慢慢发生的真实变化与反复';

describe('poster quotes of every length', () => {
  const cases = [];
  for (const [lang, source] of [
    ['zh', CHINESE],
    ['en', ENGLISH],
  ]) {
    for (const length of [20, 120, 300]) cases.push([lang, length, Array.from(source).slice(0, length).join('').trim()]);
  }

  for (const [lang, length, text] of cases) {
    test(`${length} characters (${lang}): nothing overprints on the gallery template; both templates shown`, async () => {
      const title = length === 120 ? LONG_TITLE : DOC.title;
      const query = `?phrase=${encodeURIComponent(text)}&title=${encodeURIComponent(title)}`;
      const { context, page, errors } = await openPoster({ phrase: true, query });
      try {
        await page.evaluate(() => document.fonts.ready);
        const boxes = await page.evaluate(([t, ti]) => window.__galleryBoxes(t, ti, '林老师'), [text, title]);
        const last = boxes.quote.at(-1);
        assert.ok(boxes.quote.length <= 6, `${boxes.quote.length} quote lines`);
        assert.ok(last.bottom < boxes.author.top, `the quote's last line (bottom ${last.bottom}) runs into the author line (top ${boxes.author.top})`);
        assert.ok(boxes.title.at(-1).bottom < 1226, `the title's last line (bottom ${boxes.title.at(-1).bottom}) reaches the dashed rule`);
        for (const line of boxes.quote.slice(0, -1)) assert.ok(line.right <= 110 + 856 + boxes.size, `"${line.text}" runs to ${line.right}`);
        assert.ok(last.right <= 110 + 856, `the last line "${last.text}" runs to ${last.right}`);
        assert.equal(boxes.cut, length === 300, 'only the 300-character quotes are cut');
        if (boxes.cut) assert.match(last.text, /…」$/);
        else assert.match(last.text, /」$/);
        if (lang === 'en') {
          // lines break between words: every line but the first starts a word, every line
          // but the last ends one
          const lines = boxes.quote.map((b) => b.text);
          const words = new Set(text.split(/\s+/).map((w) => w.replace(/[^A-Za-z'-]/g, '')).filter(Boolean));
          for (const line of lines) {
            for (const w of line.replace(/[「」…]/g, '').split(/\s+/)) {
              const bare = w.replace(/[^A-Za-z'-]/g, '');
              if (bare && line !== lines.at(-1)) assert.ok(words.has(bare), `"${bare}" is not a whole word of the quote`);
            }
          }
        }
        const shots = process.env.POSTER_SHOTS;
        if (shots) {
          fs.mkdirSync(shots, { recursive: true });
          const save = async (template) => {
            const data = await canvasData(page);
            fs.writeFileSync(path.join(shots, `poster-${template}-${lang}-${length}.png`), Buffer.from(data.split(',')[1], 'base64'));
          };
          await save('gallery');
          const before = await canvasData(page);
          await page.getByRole('button', { name: '素雅书签版' }).click();
          await page.waitForFunction((b) => document.querySelector('canvas').toDataURL('image/png') !== b, before);
          await save('bookmark');
        }
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }
});

for (const desktop of [false, true]) {
  describe(`share poster from the reader, ${desktop ? 'desktop' : 'browser'} mode`, () => {
    test('"分享海报" opens the sheet over the note; the export is a 1080×1440 PNG named after it, twice the same', async () => {
      const doc = READER.ready;
      const id = doc.content.aweme_id;
      await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: { user: { id: 'u-poster' }, mode: 'invite', quota: { credits: 20 } } }], true);
      await cloud.script('GET', '/api/v3/library', [{ status: 200, json: READER.library }], true);
      await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
      await cloud.script('GET', '/api/v3/notes', [{ status: 200, json: { notes: [] } }], true);
      await cloud.script('GET', `/api/v3/items/${id}`, [{ status: 200, json: doc }], true);
      await cloud.script('PATCH', `/api/v3/reading/${doc.collectionId}`, [{ status: 200, json: { ok: true } }], true);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, `/read/${id}`));
        await page.getByRole('button', { name: '分享海报' }).first().click();
        await page.getByRole('dialog', { name: '分享海报 · 1080×1440' }).waitFor();
        await page.getByRole('button', { name: /^换一句原话（1\/\d+）$/ }).waitFor();
        const first = await exportPng(page);
        assert.equal(first.name, `晓笺-${id}-精装画报.png`);
        assert.deepEqual(pngSize(first.bytes), [1080, 1440]);
        const second = await exportPng(page);
        assert.ok(first.bytes.equals(second.bytes), 'two exports of one poster are byte-identical');
        const { violations, errors } = await pageProblems(page);
        assert.deepEqual(violations, [], 'security policy violations');
        assert.deepEqual(errors, [], 'page errors');
      } finally {
        await context.close();
      }
    });
  });
}
