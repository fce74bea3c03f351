import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { launchBrowser, openPage, routeUrl, startCloud, webRoot } from './harness.mjs';
const F = JSON.parse(fs.readFileSync(path.join(webRoot, 'tests/fixtures/reader-docs.json'), 'utf8'));
const failed = structuredClone(F.fetch300); failed.content.aweme_id = '7300000000000000015'; failed.content.status = 'failed'; failed.pendingJob = { status: 'failed', mediaReady: true, errorCode: 'INSUFFICIENT_TRANSCRIPT' };
const only = process.env.SHOTS ? process.env.SHOTS.split(',') : null;
test('shots', async () => {
  const cloud = await startCloud(); const chromium = await launchBrowser();
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: { user: { id: 'u-1' }, mode: 'invite', quota: { credits: 120 } } }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: F.library }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  await cloud.script('GET', '/api/v3/notes', [{ status: 200, json: { notes: [] } }], true);
  await cloud.script('POST', '/api/v3/notes', [{ status: 200, json: { note: { id: 'n1' } } }], true);
  for (const d of [F.ready, F.fetch300, F.enriching, F.protected, failed]) await cloud.script('GET', `/api/v3/items/${d.content.aweme_id}`, [{ status: 200, json: d }], true);
  await cloud.script('PATCH', '/api/v3/reading/c-ready', [{ status: 200, json: {} }], true);
  const marks = [{ id: 'm_a', target: 'tk:0', phrase: '定义完成的样子', note: '', date: '2026-03-01' }, { id: 'm_b', target: 'quote', phrase: '返工就少一半', note: '贴在显示器上，每次动手前看一眼', date: '2026-03-02' }];
  const states = [
    ['ready', `/read/${F.ready.content.aweme_id}`, null],
    ['ready-end', `/read/${F.ready.content.aweme_id}`, null],
    ['jump', `/read/${F.ready.content.aweme_id}/s03`, null],
    ['fetch', `/read/${F.fetch300.content.aweme_id}`, null],
    ['enriching', `/read/${F.enriching.content.aweme_id}`, null],
    ['protected', `/read/${F.protected.content.aweme_id}`, null],
    ['failed', `/read/${failed.content.aweme_id}`, null],
    ['missing', `/read/nothing-here`, null],
    ['sheet', `/read/${F.ready.content.aweme_id}`, 'sheet'],
    ['bar', `/read/${F.ready.content.aweme_id}`, 'bar'],
  ];
  for (const [name, route, action] of states) {
    if (only && !only.includes(name)) continue;
    for (const [w, h] of [[1280, 800], [390, 844]]) {
      for (const theme of ['day', 'night']) {
        if (action === 'sheet' && w > 900) continue;
        const { context, page } = await openPage(chromium.browser, cloud, { desktop: false, storage: { 'vy:theme': theme, 'vyv3:margins': JSON.stringify({ 'u-1': { [F.ready.content.aweme_id]: marks } }) } });
        await page.setViewportSize({ width: w, height: h });
        await page.goto(routeUrl(cloud, false, route));
        await page.waitForFunction(() => !document.querySelector('.rd-loading') && document.querySelector('.rd, .rd-missing'), null, { timeout: 8000 }).catch(() => {});
        await new Promise((r) => setTimeout(r, 700));
        if (name === 'jump') await new Promise((r) => setTimeout(r, 900));
        if (name === 'ready-end') { await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight)); await new Promise((r) => setTimeout(r, 300)); }
        if (action === 'sheet') { await page.getByRole('button', { name: '原文与画面' }).last().click(); await new Promise((r) => setTimeout(r, 500)); }
        if (action === 'bar') {
          await page.evaluate(() => { const el = document.querySelector('[data-block="tk:1"]'); el.scrollIntoView({ block: 'center' }); const t = el.firstChild.firstChild ?? el.firstChild; const r = document.createRange(); const n = el.querySelector('span')?.firstChild ?? t; r.setStart(n, 2); r.setEnd(n, 10); getSelection().removeAllRanges(); getSelection().addRange(r); el.dispatchEvent(new MouseEvent('mouseup', { bubbles: true })); });
          await new Promise((r) => setTimeout(r, 400));
        }
        await page.screenshot({ path: `/tmp/shots-read/${name}-${w}-${theme}.png`, fullPage: false });
        await context.close();
      }
    }
  }
  await chromium.close(); await cloud.stop();
});
