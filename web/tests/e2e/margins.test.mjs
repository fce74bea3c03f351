// Margin notes on the reader page: selecting a phrase, the bar, highlights and notes stored in
// the browser and mirrored to the cloud's notes, and erasing while a create is still on its way.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { openPage, pageProblems, routeUrl, until, useStandIns, webRoot } from './harness.mjs';

const F = JSON.parse(fs.readFileSync(path.join(webRoot, 'tests/fixtures/reader-docs.json'), 'utf8'));
const ME = { user: { id: 'u-1', serial: 7 }, mode: 'invite', quota: { credits: 120 } };
const READY = F.ready.content.aweme_id;
const COLLECTION = F.ready.collectionId;

const { cloud, chromium } = useStandIns();

beforeEach(async () => {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: ME }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: F.library }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  await cloud.script('GET', `/api/v3/items/${READY}`, [{ status: 200, json: F.ready }], true);
  await cloud.script('PATCH', `/api/v3/reading/${COLLECTION}`, [{ status: 200, json: { ok: true } }], true);
  await cloud.script('GET', '/api/v3/notes', [{ status: 200, json: { notes: [] } }], true);
});

async function requests(method, prefix) {
  return (await cloud.log()).filter((r) => r.method === method && r.path.startsWith(prefix));
}

// Requests of a method under a path prefix, once there is at least one.
function arrived(method, prefix) {
  return () => requests(method, prefix).then((r) => (r.length ? r : null));
}

// Selects text from one block's phrase to another's (the same block by default) and lets go
// of the mouse there, as a reader's drag would end.
async function select(page, from, phrase, to = from, endPhrase = phrase) {
  await page.evaluate(
    ([a, p, b, q]) => {
      const find = (key, text) => {
        const block = document.querySelector(`[data-block="${key}"]`);
        const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const at = n.data.indexOf(text);
          if (at >= 0) return { node: n, at };
        }
        throw new Error(`no "${text}" in ${key}`);
      };
      const s = find(a, p);
      const e = find(b, q);
      const range = document.createRange();
      range.setStart(s.node, s.at);
      range.setEnd(e.node, e.at + q.length);
      const sel = getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
      e.node.parentElement.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
    },
    [from, phrase, to, endPhrase],
  );
}

async function storedMarks(page) {
  return page.evaluate((id) => JSON.parse(localStorage.getItem('vyv3:margins') ?? '{}')['u-1']?.[id] ?? null, READY);
}

async function today(page) {
  return page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
}

const PHRASE = '定义完成的样子';

for (const desktop of [false, true]) {
  describe(`margin notes, ${desktop ? 'desktop' : 'browser'} mode`, () => {
    test('a phrase of a key point: bar, highlight stored and posted as tk:0 in brass; a note on it patches the same cloud note', async () => {
      await cloud.script('POST', '/api/v3/notes', [{ status: 200, json: { note: { id: 'n-1' } } }]);
      await cloud.script('PATCH', '/api/v3/notes/n-1', [{ status: 200, json: { ok: true } }]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, `/read/${READY}`));
        await page.locator('[data-block="tk:0"]').waitFor();
        await select(page, 'tk:0', PHRASE);
        const bar = page.getByRole('toolbar', { name: '纸页眉批与划线' });
        await bar.waitFor();
        await bar.getByRole('button', { name: '荧光划线' }).click();
        await page.locator('.toast.show', { hasText: '已在纸页落笔划线' }).waitFor();
        await bar.waitFor({ state: 'detached' });
        await page.locator('[data-block="tk:0"] mark.mg-hl', { hasText: PHRASE }).waitFor();
        assert.equal(await page.evaluate(() => getSelection().isCollapsed || getSelection().rangeCount === 0), true);

        const [created] = await until(arrived('POST', '/api/v3/notes'), 'the create');
        assert.deepEqual(JSON.parse(created.body), { collectionId: COLLECTION, refId: 'tk:0', quoteText: PHRASE, commentText: '', color: 'brass' });
        const date = await today(page);
        await until(async () => (await storedMarks(page))?.[0]?.remoteId === 'n-1', 'the cloud id in the store');
        assert.deepEqual(await storedMarks(page), [{ id: 'n-1', target: 'tk:0', phrase: PHRASE, note: '', date, remoteId: 'n-1' }]);

        await select(page, 'tk:0', PHRASE);
        await bar.getByRole('button', { name: '写一句眉批' }).click();
        const input = page.getByPlaceholder('写一句眉批，回车落纸…');
        await input.waitFor();
        await until(() => input.evaluate((el) => document.activeElement === el), 'the note input to take focus');
        await input.fill('先写标准再动手');
        await page.keyboard.press('Enter');
        await page.locator('.toast.show', { hasText: '纸页眉批已落纸' }).waitFor();
        const [patched] = await until(arrived('PATCH', '/api/v3/notes/'), 'the update');
        assert.equal(patched.path, '/api/v3/notes/n-1');
        assert.deepEqual(JSON.parse(patched.body), { commentText: '先写标准再动手' });
        assert.equal((await requests('POST', '/api/v3/notes')).length, 1, 'no second create');
        assert.equal(await page.locator('.mg-item').count(), 1);
        assert.equal(await page.locator('.mg-item-num').textContent(), '1');
        assert.equal(await page.locator('[data-block="tk:0"] mark.mg-hl sup').textContent(), '1');
        assert.deepEqual((await storedMarks(page)).map((m) => m.note), ['先写标准再动手']);
        const { violations, errors } = await pageProblems(page);
        assert.deepEqual([violations, errors], [[], []]);
      } finally {
        await context.close();
      }
    });
  });
}

const UNDRAWABLE = '这段选区无法落笔：请在同一段正文里、避开已有划线重新划选';

for (const desktop of [false, true]) {
  describe(`marks that could not be drawn, ${desktop ? 'desktop' : 'browser'} mode`, () => {
    test('a selection across a numbered mark or with the quote bracket is refused before anything is saved; a plain highlight is listed and can be erased', async () => {
      await cloud.script('POST', '/api/v3/notes', [
        { status: 200, json: { note: { id: 'n-1' } } },
        { status: 200, json: { note: { id: 'n-2' } } },
      ]);
      await cloud.script('DELETE', '/api/v3/notes/n-2', [{ status: 200, json: { ok: true } }]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, `/read/${READY}`));
        await page.locator('[data-block="tk:0"]').waitFor();
        const bar = page.getByRole('toolbar', { name: '纸页眉批与划线' });
        // a numbered note on a phrase of the first point
        await select(page, 'tk:0', PHRASE);
        await bar.getByRole('button', { name: '写一句眉批' }).click();
        await page.getByPlaceholder('写一句眉批，回车落纸…').fill('先写标准');
        await page.keyboard.press('Enter');
        await page.locator('[data-block="tk:0"] mark.mg-hl sup', { hasText: '1' }).waitFor();
        await until(async () => (await storedMarks(page))?.[0]?.remoteId === 'n-1', 'the first note mirrored');

        const refused = async (from, phrase, to, end, action) => {
          await select(page, from, phrase, to, end);
          await bar.waitFor();
          if (action === 'note') {
            await bar.getByRole('button', { name: '写一句眉批' }).click();
            await page.getByPlaceholder('写一句眉批，回车落纸…').fill('不该落下');
            await page.keyboard.press('Enter');
          } else {
            await bar.getByRole('button', { name: '荧光划线' }).click();
          }
          await page.locator('.toast.show', { hasText: UNDRAWABLE }).waitFor();
          await page.keyboard.press('Escape');
          await bar.waitFor({ state: 'detached' });
        };
        // from inside the numbered mark, over its number, into the text after it
        await refused('tk:0', '完成的样', 'tk:0', '写成', 'highlight');
        // the lead quote's opening bracket taken in
        await refused('quote', '「', 'quote', '验收标准', 'highlight');
        await refused('quote', '「', 'quote', '验收标准', 'note');
        assert.equal((await requests('POST', '/api/v3/notes')).length, 1, 'nothing more sent');
        assert.deepEqual((await storedMarks(page)).map((m) => m.phrase), [PHRASE]);
        assert.equal(await page.locator('mark.mg-hl').count(), 1);

        // a plain highlight is drawn, and listed under its block with the way to erase it
        await select(page, 'tk:2', '比自己转述更快');
        await bar.getByRole('button', { name: '荧光划线' }).click();
        await page.locator('[data-block="tk:2"] mark.mg-hl', { hasText: '比自己转述更快' }).waitFor();
        const plain = page.locator('.rd-point').nth(2).locator('.mg-item');
        await plain.waitFor();
        assert.match(await plain.innerText(), /「比自己转述更快」[\s\S]*荧光划线 · /);
        await until(async () => (await storedMarks(page))?.[1]?.remoteId === 'n-2', 'the highlight mirrored');
        await plain.getByRole('button', { name: '抹去' }).click();
        await plain.waitFor({ state: 'detached' });
        assert.equal(await page.locator('[data-block="tk:2"] mark.mg-hl').count(), 0);
        await until(arrived('DELETE', '/api/v3/notes/n-2'), 'the highlight deleted in the cloud');
        assert.deepEqual((await storedMarks(page)).map((m) => m.phrase), [PHRASE]);
        const { violations, errors } = await pageProblems(page);
        assert.deepEqual([violations, errors], [[], []]);
      } finally {
        await context.close();
      }
    });
  });
}

describe('margin notes: what opens no bar and what is erased', () => {
  test('a selection across two key points, or of one character, opens no bar', async () => {
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, `/read/${READY}`));
      await page.locator('[data-block="tk:1"]').waitFor();
      await select(page, 'tk:0', '核对的验收标准', 'tk:1', '每次只让');
      await select(page, 'tk:1', '改');
      // a phrase of the same block does open it, so the two above were really refused
      await select(page, 'tk:1', '每次只让模型改一处');
      await page.getByRole('toolbar', { name: '纸页眉批与划线' }).waitFor();
      await page.keyboard.press('Escape');
      await page.getByRole('toolbar', { name: '纸页眉批与划线' }).waitFor({ state: 'detached' });
      await select(page, 'tk:0', '核对的验收标准', 'tk:1', '每次只让');
      await new Promise((r) => setTimeout(r, 150));
      assert.equal(await page.getByRole('toolbar', { name: '纸页眉批与划线' }).count(), 0);
      assert.deepEqual(await requests('POST', '/api/v3/notes'), []);
    } finally {
      await context.close();
    }
  });

  test('a selection from a section title into its body is refused; the title alone is drawn', async () => {
    await cloud.script('GET', '/api/v3/legacy/legacy-note-7', [{ status: 200, json: F.archived }], true);
    await cloud.script('PATCH', '/api/v3/reading/c-arch', [{ status: 200, json: { ok: true } }], true);
    await cloud.script('POST', '/api/v3/notes', [{ status: 200, json: { note: { id: 'n-ds' } } }]);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, '/read/legacy-note-7'));
      await page.locator('[data-block="ds:0"]').waitFor();
      const bar = page.getByRole('toolbar', { name: '纸页眉批与划线' });
      await select(page, 'ds:0', '才有复利', 'ds:0', '复利最怕');
      await bar.getByRole('button', { name: '荧光划线' }).click();
      await page.locator('.toast.show', { hasText: UNDRAWABLE }).waitFor();
      assert.deepEqual(await requests('POST', '/api/v3/notes'), []);
      await page.keyboard.press('Escape');
      await bar.waitFor({ state: 'detached' });
      await select(page, 'ds:0', '才有复利');
      await bar.getByRole('button', { name: '荧光划线' }).click();
      await page.locator('[data-block="ds:0"] mark.mg-hl', { hasText: '才有复利' }).waitFor();
      const [sent] = await until(arrived('POST', '/api/v3/notes'), 'the create');
      assert.equal(JSON.parse(sent.body).quoteText, '才有复利');
    } finally {
      await context.close();
    }
  });

  test('"生成海报" closes the bar and opens the poster with the selected phrase; the header button opens it without one', async () => {
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, `/read/${READY}`));
      await page.locator('[data-block="tk:2"]').waitFor();
      await select(page, 'tk:2', '比自己转述更快');
      const bar = page.getByRole('toolbar', { name: '纸页眉批与划线' });
      await bar.getByRole('button', { name: '生成海报' }).click();
      await bar.waitFor({ state: 'detached' });
      const sheet = page.getByRole('dialog', { name: '分享海报 · 1080×1440' });
      await sheet.waitFor();
      // the selected phrase is shown, with the way back to the note's own quotes
      await sheet.getByRole('button', { name: '切回全文金句摘录' }).waitFor();
      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'detached' });
      assert.deepEqual(await requests('POST', '/api/v3/notes'), [], 'a poster writes no mark');
      await page.getByRole('button', { name: '分享海报' }).click();
      await sheet.waitFor();
      await sheet.getByRole('button', { name: /^换一句原话（1\// }).waitFor();
      assert.equal(await sheet.getByRole('button', { name: '切回全文金句摘录' }).count(), 0);
    } finally {
      await context.close();
    }
  });

  test('on a phone the bottom bar writes a note on the lead quote', async () => {
    await cloud.script('POST', '/api/v3/notes', [{ status: 200, json: { note: { id: 'n-q' } } }]);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.setViewportSize({ width: 390, height: 844 });
      await page.goto(routeUrl(cloud, false, `/read/${READY}`));
      await page.getByRole('navigation', { name: '深读快捷栏' }).getByRole('button', { name: '写眉批' }).click();
      const bar = page.getByRole('toolbar', { name: '纸页眉批与划线' });
      await bar.waitFor();
      const box = await bar.boundingBox();
      assert.ok(box.x >= 12 && box.x + box.width <= 390 - 12 + 0.5, `the bar stays inside the window: ${JSON.stringify(box)}`);
      await page.getByPlaceholder('写一句眉批，回车落纸…').fill('每天看一遍');
      await bar.getByRole('button', { name: '落纸' }).click();
      await page.locator('.rd-quote .mg-item', { hasText: '每天看一遍' }).waitFor();
      const [sent] = await until(arrived('POST', '/api/v3/notes'), 'the create');
      assert.deepEqual(JSON.parse(sent.body), {
        collectionId: COLLECTION,
        refId: 'quote',
        quoteText: '验收标准写清楚，返工就少一半。',
        commentText: '每天看一遍',
        color: 'brass',
      });
    } finally {
      await context.close();
    }
  });

  test('erasing a note whose create is still on its way deletes the cloud note once the create answers', async () => {
    // the create is held until the erase was made: a timed delay could end first on a loaded machine
    await cloud.script('POST', '/api/v3/notes', [{ status: 200, json: { note: { id: 'n-7' } }, hold: 'create' }]);
    await cloud.script('DELETE', '/api/v3/notes/n-7', [{ status: 200, json: { ok: true } }]);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, `/read/${READY}`));
      await page.locator('.rd-point').nth(1).getByRole('button', { name: '+ 眉批' }).click();
      const input = page.getByPlaceholder('写一句眉批，回车落纸…');
      await input.waitFor();
      await input.fill('这一条留给周会');
      await page.getByRole('button', { name: '落纸' }).click();
      await page.locator('.mg-item', { hasText: '这一条留给周会' }).getByRole('button', { name: '抹去' }).click();
      await page.locator('.toast.show', { hasText: '已抹去这条纸页眉批' }).waitFor();
      assert.equal(await page.locator('.mg-item').count(), 0);
      // the create was sent before the erase and has not answered yet
      const [created] = await requests('POST', '/api/v3/notes');
      assert.deepEqual(JSON.parse(created.body), {
        collectionId: COLLECTION,
        refId: 'tk:1',
        quoteText: '每次只让模型改一处，改完立刻对…',
        commentText: '这一条留给周会',
        color: 'brass',
      });
      assert.deepEqual(await requests('DELETE', '/api/v3/notes/'), []);
      await cloud.release('create');
      const [deleted] = await until(arrived('DELETE', '/api/v3/notes/'), 'the delete after the create answered', 10000);
      assert.equal(deleted.path, '/api/v3/notes/n-7');
      assert.deepEqual(await storedMarks(page), []);
    } finally {
      await context.close();
    }
  });

  test('undo after erasing a mirrored note creates it again and keeps it stored', async () => {
    await cloud.reset();
    await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: ME }], true);
    await cloud.script('GET', '/api/v3/library', [{ status: 200, json: F.library }], true);
    await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
    await cloud.script('GET', `/api/v3/items/${READY}`, [{ status: 200, json: F.ready }], true);
    await cloud.script('PATCH', `/api/v3/reading/${COLLECTION}`, [{ status: 200, json: { ok: true } }], true);
    // the cloud already holds a note; its quote text carries markup, which must show as text
    await cloud.script('GET', '/api/v3/notes', [
      { status: 200, json: { notes: [{ id: 'r-1', ref_id: 'quote', quote_text: '返工就少一半', comment_text: '<b>贴在</b>显示器上', created_at: 1772409600 }] } },
    ]);
    await cloud.script('DELETE', '/api/v3/notes/r-1', [{ status: 200, json: { ok: true } }]);
    await cloud.script('POST', '/api/v3/notes', [{ status: 200, json: { note: { id: 'r-2' } } }]);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, `/read/${READY}`));
      const item = page.locator('.mg-item');
      await item.getByText('<b>贴在</b>显示器上').waitFor();
      assert.equal(await page.locator('.mg-item b').count(), 0);
      await item.getByRole('button', { name: '抹去' }).click();
      await page.locator('.toast.show').getByRole('button', { name: '撤销' }).click();
      await page.locator('.toast.show', { hasText: '已恢复刚才的眉批' }).waitFor();
      await item.waitFor();
      const [created] = await until(arrived('POST', '/api/v3/notes'), 'the new create');
      assert.deepEqual(JSON.parse(created.body), { collectionId: COLLECTION, refId: 'quote', quoteText: '返工就少一半', commentText: '<b>贴在</b>显示器上', color: 'brass' });
      assert.equal((await requests('DELETE', '/api/v3/notes/r-1')).length, 1);
      await until(async () => (await storedMarks(page))?.[0]?.remoteId === 'r-2', 'the new cloud id');
    } finally {
      await context.close();
    }
  });
});

// Marks belong to a known account: a failed account check keeps the last one, and with none
// known nothing is shown or stored (no shared "offline" bucket).
const OLD_MARK = { id: 'm_old', target: 'tk:0', phrase: PHRASE, note: '旧批注', date: '2026-01-01' };

async function margins(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('vyv3:margins') ?? '{}'));
}

// Resolves once the library has reloaded for an account check that failed (the local files
// are asked for then), so the page shows that state.
async function offlineReload(page, desktop) {
  if (desktop) {
    await until(() => page.evaluate(() => window.__TEST__.calls.some((c) => String(c.args?.path).startsWith('/data/index.json'))), 'the offline reload');
  } else {
    await page.waitForRequest((r) => r.url().includes('/data/index.json'));
  }
}

for (const desktop of [false, true]) {
  describe(`margin notes and the account, ${desktop ? 'desktop' : 'browser'} mode`, () => {
    test('an account check failing for a while keeps the account: its marks stay and a new one is filed under it', async () => {
      await cloud.reset();
      await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: ME }, { status: 503, json: { error: 'SYSTEM_BUSY' } }], true);
      await cloud.script('GET', '/api/v3/library', [{ status: 200, json: F.library }], true);
      await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
      await cloud.script('GET', `/api/v3/items/${READY}`, [{ status: 200, json: F.ready }], true);
      await cloud.script('PATCH', `/api/v3/reading/${COLLECTION}`, [{ status: 200, json: { ok: true } }], true);
      await cloud.script('GET', '/api/v3/notes', [{ status: 200, json: { notes: [] } }], true);
      await cloud.script('POST', '/api/v3/notes', [{ status: 200, json: { note: { id: 'n-7' } } }]);
      const { context, page } = await openPage(chromium.browser, cloud, {
        desktop,
        storage: { 'vyv3:margins': JSON.stringify({ 'u-1': { [READY]: [OLD_MARK] } }) },
      });
      try {
        await page.goto(routeUrl(cloud, desktop, `/read/${READY}`));
        await page.locator('.mg-item', { hasText: '旧批注' }).waitFor();
        const reloaded = offlineReload(page, desktop);
        await page.evaluate(() => window.dispatchEvent(new Event('online')));
        await reloaded;
        await until(async () => (await requests('GET', '/api/v3/auth/me')).length === 2, 'the failed check');
        assert.equal(await page.locator('.mg-item', { hasText: '旧批注' }).count(), 1);

        await select(page, 'tk:1', '每次只让模型改一处');
        await page.getByRole('toolbar', { name: '纸页眉批与划线' }).getByRole('button', { name: '荧光划线' }).click();
        await page.locator('.toast.show', { hasText: '已在纸页落笔划线' }).waitFor();
        const stored = await margins(page);
        assert.deepEqual(Object.keys(stored), ['u-1']);
        assert.deepEqual(stored['u-1'][READY].map((m) => m.target), ['tk:0', 'tk:1']);
        const { violations, errors } = await pageProblems(page);
        assert.deepEqual([violations, errors], [[], []]);
      } finally {
        await context.close();
      }
    });

    test('with no account known, marks of a shared "offline" bucket are not shown and a new mark is refused', async () => {
      await cloud.reset();
      await cloud.script('GET', '/api/v3/auth/me', [{ status: 503, json: { error: 'SYSTEM_BUSY' } }], true);
      await cloud.script('GET', `/api/v3/items/${READY}`, [{ status: 200, json: F.ready }], true);
      await cloud.script('GET', '/api/v3/notes', [{ status: 200, json: { notes: [{ id: 'r-5', ref_id: 'tk:0', quote_text: PHRASE, comment_text: '云端批注' }] } }], true);
      const seeded = JSON.stringify({ offline: { [READY]: [OLD_MARK] } });
      const { context, page } = await openPage(chromium.browser, cloud, { desktop, storage: { 'vyv3:margins': seeded } });
      try {
        await page.goto(routeUrl(cloud, desktop, `/read/${READY}`));
        await page.locator('[data-block="tk:0"]').waitFor();
        assert.equal(await page.locator('.mg-item').count(), 0);
        assert.equal(await page.locator('mark.mg-hl').count(), 0);

        await select(page, 'tk:0', PHRASE);
        await page.getByRole('toolbar', { name: '纸页眉批与划线' }).getByRole('button', { name: '荧光划线' }).click();
        await page.locator('.toast.show', { hasText: '账号尚未确认，眉批暂未保存，请稍后再试' }).waitFor();
        assert.equal(await page.evaluate(() => localStorage.getItem('vyv3:margins')), seeded);
        assert.deepEqual(await requests('POST', '/api/v3/notes'), []);
        assert.equal(await page.locator('mark.mg-hl').count(), 0);
      } finally {
        await context.close();
      }
    });
  });
}
