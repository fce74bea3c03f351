// The share poster sheet in chromium: from the reader page against the stand-in cloud, in a
// browser and in desktop mode; and from a bare page (tests/e2e/poster-page) served by the dev
// server over a fixed reader document. Exports are read back as PNG files.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { createServer } from 'vite';
import { openPage, pageProblems, routeUrl, useStandIns, webRoot } from './harness.mjs';

const DOC = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, '../fixtures/poster-doc.json'), 'utf8'));
const READER = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, '../fixtures/reader-docs.json'), 'utf8'));

const { cloud, chromium } = useStandIns();
let server;
let origin;

before(async () => {
  server = await createServer({
    root: webRoot,
    configFile: path.join(webRoot, 'vite.config.ts'),
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
  });
  await server.listen();
  const address = server.httpServer.address();
  origin = `http://127.0.0.1:${address.port}`;
});

after(async () => {
  await server?.close();
});

async function openPoster({ phrase = false, storage = {} } = {}) {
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
  await page.goto(`${origin}/tests/e2e/poster-page/index.html`);
  await page.getByRole('button', { name: phrase ? 'open with phrase' : 'open', exact: true }).click();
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
