// Shared pieces of the shelf, QR card and backlog bar page tests: a signed-in account with a
// scripted library, generated library items, the request log filtered by path, and a recorder
// of every toast the page shows.
import fs from 'node:fs';
import path from 'node:path';
import { WAIT_MS, webRoot } from './harness.mjs';

export const ME = {
  user: { id: 'u-shelf', serial: 42 },
  mode: 'invite',
  quota: { credits: 320 },
  rules: { shortVideoCredits: 10, longVideoCredits: 20 },
  hasDesktopDevice: false,
  hasExtensionDevice: false,
};

export const SHELF_ITEMS = JSON.parse(fs.readFileSync(path.join(webRoot, 'tests/fixtures/shelf-items.json'), 'utf8'));

const CATEGORIES = ['AI 与模型', '育儿亲子', '商业创业', '职场进阶', '语言学习', '编程开发'];
const BASE_SECONDS = 1765814400; // 2025-12-16 00:00 at UTC+8

// n ready items, newest first, several per day, spread over the columns.
export function makeItems(n, { perDay = 7 } = {}) {
  const items = [];
  for (let i = 0; i < n; i++) {
    const category = CATEGORIES[i % CATEGORIES.length];
    items.push({
      collection_id: `col-${i}`,
      aweme_id: String(7300000000000000000n + BigInt(i)),
      title: `第 ${i + 1} 篇收藏：${category}里的一条干货`,
      structured_summary: JSON.stringify({ category, oneSentence: `第 ${i + 1} 篇的一句话要点。` }),
      collected_at: BASE_SECONDS - Math.floor(i / perDay) * 86400 - (i % perDay) * 60,
      media_type: 'video',
      status: 'complete',
      author_name: `作者${i % 9}`,
    });
  }
  return items;
}

export async function signedIn(cloud, { items = [], me = ME, backlog = { readyCount: items.length, activeJobs: 0, pendingConfirmCount: 0 } } = {}) {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: me }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: { total: items.length, items } }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  if (backlog) await cloud.script('GET', '/api/v3/sync/backlog', [{ status: 200, json: backlog }], true);
}

// The requests of a kind in (a piece of) the stand-in's log, by path without the query.
export function requestsIn(log, method, prefix) {
  return log.filter((e) => e.method === method && e.path.split('?')[0] === prefix);
}

export async function requests(cloud, method, prefix) {
  return requestsIn(await cloud.log(), method, prefix);
}

export async function countOf(cloud, method, prefix) {
  return (await requests(cloud, method, prefix)).length;
}

// Waits until the stand-in has seen at least n requests of a kind.
export async function waitForRequests(cloud, method, prefix, n, timeout = WAIT_MS) {
  const start = Date.now();
  for (;;) {
    const seen = await requests(cloud, method, prefix);
    if (seen.length >= n) return seen;
    if (Date.now() - start > timeout) throw new Error(`saw ${seen.length} of ${n} ${method} ${prefix}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Any request the page started before this one reaches the stand-in first: wait for a marker
// request to arrive, so counts read afterwards are final.
let markers = 0;
export async function barrier(cloud, page) {
  const path = `/api/v3/__barrier_${++markers}`;
  await page.evaluate((p) => fetch(p).then(() => undefined, () => undefined), path);
  await waitForRequests(cloud, 'GET', path, 1);
}

// Every message the toast line brings up, in order (a repeat of the text on screen is not seen).
export async function recordToasts(page) {
  await page.evaluate(() => {
    window.__toasts = [];
    const seen = new WeakMap();
    const check = () => {
      for (const el of document.querySelectorAll('.toast')) {
        const shown = el.classList.contains('show');
        const text = el.textContent ?? '';
        const before = seen.get(el);
        if (shown && (!before || !before.shown || before.text !== text)) window.__toasts.push(text);
        seen.set(el, { shown, text });
      }
    };
    new MutationObserver(check).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'] });
    check();
  });
}

export async function toasts(page) {
  return page.evaluate(() => window.__toasts.slice());
}

export async function waitForText(page, selector, text, timeout = WAIT_MS) {
  await page.waitForFunction(
    ([sel, t]) => Array.from(document.querySelectorAll(sel)).some((el) => (el.textContent ?? '').includes(t)),
    [selector, text],
    { timeout },
  );
}
