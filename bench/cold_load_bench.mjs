// Cold load of a large library, the wait a reader has at every start: a library of
// cloud-shaped items (structured summaries, tags, dates, about half without a column) at
// 2,000 and 20,000 items.
//
// In node: turning the reply into notes (assembleLibrary) beside JSON.parse of the same reply,
// a reload of the unchanged library beside the first assembly, buildDailyIssue on the
// assembled library, and matchRefs on a long text against long segments.
// In chromium against the stand-in cloud: from navigation to the issue page's painted lead and
// to the shelf's first painted cards, beside the floor measured in the same page in the same run
// (fetching and parsing the same library pages); how long the main thread was held at once
// after the page parsed the last library reply, with what held it (and, apart, the longest
// task begun once its last byte came, the browser's decoding and the parse among them); the
// page's JS heap after the load.
//
//   node bench/cold_load_bench.mjs        (after `npm run build` in web/)
//   BENCH_RUNS=5 BENCH_PARTS=node,page BENCH_SIZES=2000,20000 node bench/cold_load_bench.mjs
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { openPage, routeUrl } from '../web/tests/e2e/harness.mjs';
import { cloudItems, waitingForFetch } from '../web/tests/corpus/cloud-items.mjs';
import { loadModules, root, timeIt, withStandIns } from './bench_common.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const PARTS = new Set((process.env.BENCH_PARTS ?? 'node,refs,page').split(','));
const SIZES = (process.env.BENCH_SIZES ?? '2000,20000').split(',').map(Number);
const PAGE = 2000;

const TARGET = {
  assembly: 1.0, // × JSON.parse of the same reply
  cold: 3.0, // × the in-page floor, at 20,000 items (below that the page's own start-up outweighs the floor)
  longTask: 100, // ms
  reload: 0.3, // × the first assembly
  issue: 50, // ms
  refs: 100, // ms
};

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const ms = (v) => `${v.toFixed(v < 10 ? 2 : 1)} ms`;
const verdict = (ok) => (ok ? 'meets' : 'MISSES');
// (a figure shown for comparison has no target, and so no verdict)
const NONE = '—';
const line = (label, figure, target, ok) => console.log(`  ${label.padEnd(58)} ${figure.padStart(26)}   target ${target.padEnd(10)} ${target === NONE ? '' : verdict(ok)}`.trimEnd());

// The bench's library: the corpus as generated, except that items still in processing wait
// for a fetch instead of being enriched, so the store's processing poll does not reload the
// library in the middle of a measurement.
function benchItems(count) {
  return waitingForFetch(cloudItems(count));
}

function pagesOf(items) {
  const pages = [];
  for (let at = 0; at < items.length; at += PAGE) pages.push(JSON.stringify({ total: items.length, items: items.slice(at, at + PAGE) }));
  return pages;
}

console.log(`cold load of a large library — ${os.cpus().length} cores, load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}, ${RUNS} runs each, medians`);

const { m } = await loadModules({ m: path.join(root, 'bench/cold_load_entry.ts') });
const { store } = m;

if (PARTS.has('node')) {
  console.log('node');
  const now = new Date('2026-03-20T08:00:00+08:00');
  let assembled20k = null;
  for (const count of SIZES) {
    const reply = JSON.stringify({ total: count, items: benchItems(count) });
    // warm the code up on another library first, as a page that has run for a moment would be
    store.assembleLibrary(JSON.parse(JSON.stringify(cloudItems(500, 7))), null, now);
    const parse = timeIt(() => JSON.parse(reply), Math.max(RUNS, 5));
    const assembleRuns = [];
    const wholeRuns = [];
    const reloadRuns = [];
    for (let r = 0; r < RUNS; r++) {
      const items = JSON.parse(reply).items;
      const reuse = typeof store.NoteReuse === 'function' ? new store.NoteReuse() : undefined;
      let t0 = performance.now();
      const first = store.assembleLibrary(items, null, now, reuse);
      assembleRuns.push(performance.now() - t0);
      // what a note works out only when first read, read for every note: the store does this
      // in slices once a first load is on screen, and the daily issue waits for it
      t0 = performance.now();
      for (const n of first.notes) m.readWhole(n);
      wholeRuns.push(performance.now() - t0);
      const again = JSON.parse(reply).items; // a refresh: the same content in new objects
      t0 = performance.now();
      const second = store.assembleLibrary(again, null, now, reuse);
      reloadRuns.push(performance.now() - t0);
      if (second.notes.length !== first.notes.length) throw new Error('the reload lost notes');
      if (count === 20_000) assembled20k = first;
    }
    const a = median(assembleRuns);
    const w = median(wholeRuns);
    const rl = median(reloadRuns);
    line(`assembleLibrary vs JSON.parse, ${count.toLocaleString('en')} items`, `${ms(a)} / ${ms(parse.median)} = ${(a / parse.median).toFixed(2)}×`, `≤ ${TARGET.assembly.toFixed(1)}×`, a / parse.median <= TARGET.assembly);
    line(`  then every note read whole vs JSON.parse`, `${ms(w)} / ${ms(parse.median)} = ${(w / parse.median).toFixed(2)}×`, NONE, true);
    line(`reload of the unchanged library vs first, ${count.toLocaleString('en')}`, `${ms(rl)} / ${ms(a)} = ${(rl / a).toFixed(2)}×`, `≤ ${TARGET.reload}×`, rl / a <= TARGET.reload);
  }
  const notes = assembled20k?.notes ?? [];
  const dates = ['2026-03-20', '2026-03-21', '2026-03-22', '2026-03-23', '2026-03-24'];
  // each run on a list of its own, so that nothing kept for one list serves the next run
  const issue = timeIt((i) => m.buildDailyIssue([...notes], dates[i % dates.length]), 15);
  line(`buildDailyIssue on the assembled ${notes.length.toLocaleString('en')} notes`, ms(issue.median), `≤ ${TARGET.issue} ms`, issue.median <= TARGET.issue);
}

if (PARTS.has('refs')) {
  // A long transcript: 48 segments of 20,000 characters of the corpus's own words, and a
  // 10,000-character text that shares only a little with them (its Chinese characters moved to
  // others), so that most of its bigrams are searched for in vain: the costly case.
  const words = benchItems(400).map((i) => i.structured_summary).join('');
  const segs = Array.from({ length: 48 }, (_, k) => ({ id: `s${k + 1}`, t: '00:00', x: words.slice((k * 7919) % (words.length - 20_000), ((k * 7919) % (words.length - 20_000)) + 20_000) }));
  const moved = words.slice(50_000, 59_000).replace(/[\u4e00-\u8fff]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 0x1000));
  const text = words.slice(3_333, 4_333) + moved;
  const runs = [];
  let refs;
  for (let r = 0; r < RUNS; r++) {
    const t0 = performance.now();
    refs = m.matchRefs(text, segs, [], []);
    runs.push(performance.now() - t0);
  }
  line('matchRefs, 10,000 characters vs 48 × 20,000', `${ms(median(runs))} → ${refs.join(',')}`, `< ${TARGET.refs} ms`, median(runs) < TARGET.refs);
}

// In the page, before any script of the interface: the time of the first painted frame after
// a selector's element is in the document, and every long task.
function probes() {
  window.__painted = {};
  window.__longTasks = [];
  window.__frames = [];
  // when the page has parsed a library reply (a text of over 100 kB): the tasks the target
  // counts are those after it, not the browser's decoding and the parse of the reply
  window.__parsed = [];
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const value = parse.call(this, text, reviver);
    if (typeof text === 'string' && text.length > 100_000) window.__parsed.push(performance.now());
    return value;
  };
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: 'longtask', buffered: true });
    // what a long task was: the frames' scripts (over 5 ms) and their style and layout
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        window.__frames.push({
          start: e.startTime,
          end: e.startTime + e.duration,
          render: e.renderStart ? e.startTime + e.duration - e.renderStart : 0,
          layout: e.styleAndLayoutStart ? e.startTime + e.duration - e.styleAndLayoutStart : 0,
          scripts: e.scripts.map((x) => ({ start: x.startTime, duration: x.duration, what: `${x.invoker} ${x.sourceFunctionName || ''} ${(x.sourceURL || '').split('/').pop()}:${x.sourceCharPosition}` })),
        });
      }
    }).observe({ type: 'long-animation-frame', buffered: true });
  } catch {}
  const watch = { lead: '#iss-lead-title', cards: '.shelf-card' };
  const check = () => {
    for (const [name, sel] of Object.entries(watch)) {
      if (window.__painted[name] === undefined && document.querySelector(sel)) {
        window.__painted[name] = null;
        requestAnimationFrame(() => setTimeout(() => (window.__painted[name] = performance.now()), 0));
      }
    }
  };
  new MutationObserver(check).observe(document, { childList: true, subtree: true });
}

async function coldRun(chromium, cloud, pages, route, mark) {
  await cloud.reset();
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: { user: { id: 'bench' }, mode: 'invite', quota: { credits: 500 } } }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  await cloud.script('GET', '/api/v3/sync/backlog', [{ status: 200, json: { readyCount: 0, activeJobs: 0, pendingConfirmCount: 0 } }], true);
  await cloud.script('GET', '/api/v3/douyin-qr/status', [{ status: 200, json: { status: 'idle' } }], true);
  // the store's pages, then the same pages again for the floor
  for (const body of [...pages, ...pages]) await cloud.script('GET', '/api/v3/library', [{ status: 200, headers: { 'content-type': 'application/json' }, body }]);
  const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
  try {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.addInitScript(probes);
    await page.goto(routeUrl(cloud, false, route));
    await page.waitForFunction((name) => typeof window.__painted[name] === 'number', mark, { timeout: 180_000, polling: 100 });
    const painted = await page.evaluate((name) => window.__painted[name], mark);
    const urls = pages.map((_, p) => `/api/v3/library?limit=${PAGE}${p ? `&offset=${p * PAGE}` : ''}`);
    const floor = await page.evaluate(async (list) => {
      const t0 = performance.now();
      let n = 0;
      for (const u of list) n += JSON.parse(await (await fetch(u)).text()).items.length;
      return { ms: performance.now() - t0, n, t0 };
    }, urls);
    if (floor.n !== pages.length * PAGE && floor.n !== Number(JSON.parse(pages[0]).total)) throw new Error(`the floor read ${floor.n} items`);
    const { longest, what, across, arrivedLongest } = await page.evaluate((floorAt) => {
      const lib = performance.getEntriesByType('resource').filter((e) => e.name.includes('/api/v3/library'));
      const arrived = Math.max(...lib.slice(0, Math.ceil(lib.length / 2)).map((e) => e.responseEnd));
      const parsed = Math.max(...window.__parsed.filter((t) => t < floorAt));
      // (a page that read its library some other way would leave nothing to count from)
      if (!Number.isFinite(parsed)) throw new Error('the page parsed no library reply with JSON.parse');
      // up to the floor's own fetching and parsing, which are not the page's tasks
      const tasks = window.__longTasks.filter((t) => t.start < floorAt);
      // the target: how long the page was blocked after the last reply was parsed; a task that
      // was running as the parse ended counts from there (the rest of it was the parse)
      const blocked = tasks
        .filter((t) => t.start + t.duration > parsed)
        .map((t) => ({ ...t, blocked: t.start + t.duration - Math.max(t.start, parsed) }));
      // apart: the longest task begun once the last byte was in (the browser decoding the
      // reply and the page parsing it among them), and the one running as it came
      const arrivedLongest = Math.max(0, ...tasks.filter((t) => t.start >= arrived).map((t) => t.duration));
      const across = tasks.find((t) => t.start < arrived && t.start + t.duration > arrived)?.duration ?? 0;
      const task = blocked.reduce((a, t) => (a && a.blocked >= t.blocked ? a : t), null);
      if (!task) return { longest: 0, what: '', across, arrivedLongest };
      // the scripts that ran in it, and the frame's style and layout if it was a frame's
      const end = task.start + task.duration;
      const scripts = window.__frames.flatMap((f) => f.scripts).filter((x) => x.start >= task.start - 1 && x.start < end);
      // a frame's rendering (style, layout, paint) that ends within the task is the task's
      const frame = window.__frames.find((f) => f.render > 0 && f.end - f.render >= task.start - 2 && f.end <= end + 2);
      const parts = scripts.map((x) => `script ${x.what} ${Math.round(x.duration)} ms`);
      if (frame) parts.push(`a frame's rendering ${Math.round(frame.render)} ms, of it style and layout ${Math.round(frame.layout)} ms`);
      const when = task.start < parsed ? `running as the parse ended, ${Math.round(task.duration)} ms in all` : `${Math.round(task.start - parsed)} ms after the parse`;
      return { longest: task.blocked, what: `${when}, ${Math.round(parsed - arrived)} ms after the last byte: ${parts.join(', ') || 'no script over 5 ms, no layout'}`, across, arrivedLongest };
    }, floor.t0);
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = (await cdp.send('Runtime.getHeapUsage')).usedSize / 2 ** 20;
    return { painted, floor: floor.ms, longest, what, across, arrivedLongest, heap };
  } finally {
    await context.close();
  }
}

if (PARTS.has('page')) {
  await withStandIns(async (cloud, chromium) => {
    for (const count of SIZES) {
      const pages = pagesOf(benchItems(count));
      for (const [route, mark, what] of [
        ['/issue', 'lead', 'the painted issue lead'],
        ['/shelf', 'cards', "the shelf's first cards"],
      ]) {
        const runs = [];
        for (let r = 0; r < RUNS; r++) runs.push(await coldRun(chromium, cloud, pages, route, mark));
        const painted = median(runs.map((x) => x.painted));
        const floor = median(runs.map((x) => x.floor));
        const ratio = median(runs.map((x) => x.painted / x.floor));
        const longest = Math.max(...runs.map((x) => x.longest));
        console.log(`chromium, ${count.toLocaleString('en')} items, ${route}`);
        const coldTarget = count >= 20_000;
        line(`navigation to ${what} vs the in-page floor`, `${ms(painted)} / ${ms(floor)} = ${ratio.toFixed(2)}×`, coldTarget ? `≤ ${TARGET.cold}×` : NONE, ratio <= TARGET.cold);
        line('longest main-thread task after the reply is parsed (worst run)', longest ? ms(longest) : 'none over 50 ms', `≤ ${TARGET.longTask} ms`, longest <= TARGET.longTask);
        if (longest) console.log(`    (${runs.find((x) => x.longest === longest).what})`);
        const arrivedLongest = Math.max(...runs.map((x) => x.arrivedLongest));
        line('  begun after the last byte, decoding and parse too (worst)', arrivedLongest ? ms(arrivedLongest) : 'none over 50 ms', NONE, true);
        const across = Math.max(...runs.map((x) => x.across));
        line('  the task running as its last byte came (worst run)', across ? ms(across) : 'none over 50 ms', NONE, true);
        line('JS heap after the load', `${median(runs.map((x) => x.heap)).toFixed(1)} MiB`, NONE, true);
      }
    }
  });
}
