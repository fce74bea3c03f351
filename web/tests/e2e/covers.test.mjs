// Generated covers in chromium with the real fonts: a bare gallery page (tests/e2e/covers-page)
// served by the dev server, portrait and wide covers over titles that are hard to set. Every
// title line must end inside the cover's inner frame, and a title cut after three lines ends
// in "…".
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DEV_FIRST_LOAD_MS, launchBrowser, startDevServer } from './harness.mjs';

let server;
let origin;
let browser;

before(async () => {
  server = await startDevServer();
  origin = `http://127.0.0.1:${server.httpServer.address().port}`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

describe('cover gallery', () => {
  test('every title line stays inside the inner frame, portrait and wide', async () => {
    const context = await browser.browser.newContext({ viewport: { width: 1280, height: 1100 } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    try {
      await page.goto(`${origin}/tests/e2e/covers-page/index.html`, { timeout: DEV_FIRST_LOAD_MS });
      await page.locator('section[data-size="wide"] svg.cv').nth(8).waitFor({ timeout: DEV_FIRST_LOAD_MS });
      await page.evaluate(() => document.fonts.ready);
      const covers = await page.$$eval('svg.cv', (all) =>
        all.map((svg) => {
          const [, , w] = svg.getAttribute('viewBox').split(' ').map(Number);
          const frame = svg.querySelector('.cv-text rect');
          const right = Number(frame.getAttribute('x')) + Number(frame.getAttribute('width'));
          const lines = [...svg.querySelectorAll('.cv-title tspan')].map((t) => {
            const box = t.getBBox();
            return { text: t.textContent, left: box.x, right: box.x + box.width };
          });
          return { label: svg.getAttribute('aria-label'), wide: w === 400, right, lines };
        }),
      );
      assert.equal(covers.length, 18);
      for (const cover of covers) {
        assert.ok(cover.lines.length >= 1 && cover.lines.length <= 3, `${cover.label}: ${cover.lines.length} lines`);
        for (const line of cover.lines) {
          assert.ok(line.left >= 27, `${cover.label} (${cover.wide ? 'wide' : 'portrait'}): "${line.text}" starts at ${line.left}`);
          assert.ok(
            line.right <= cover.right,
            `${cover.label} (${cover.wide ? 'wide' : 'portrait'}): "${line.text}" ends at ${line.right.toFixed(1)}, past the frame at ${cover.right}`,
          );
        }
      }
      const byTitle = (start) => covers.filter((c) => c.label.startsWith(start));
      for (const cover of byTitle('长长长')) assert.ok(cover.lines.at(-1).text.endsWith('…'));
      // the address keeps its scheme: the head is not cut at "https"
      for (const cover of byTitle('https://')) assert.equal(cover.lines[0].text.slice(0, 6), 'https:');
      const shots = process.env.COVER_SHOTS;
      if (shots) {
        fs.mkdirSync(shots, { recursive: true });
        for (const size of ['portrait', 'wide']) await page.locator(`section[data-size="${size}"]`).screenshot({ path: path.join(shots, `covers-${size}.png`) });
      }
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
});
