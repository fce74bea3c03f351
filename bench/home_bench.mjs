// Signed-in home benchmark over a 20,000-note library: composing the daily issue, a palette
// keystroke (query to rows), and the issue page's render in chromium with the library loaded.
//
//   node bench/home_bench.mjs        (after `npm run build` in web/)
import path from 'node:path';
import { openPage, routeUrl } from '../web/tests/e2e/harness.mjs';
import { loadModules, root, timeIt, withStandIns } from './bench_common.mjs';

const BUDGET = { issue: 50, render: 150, keystroke: 16 };
const COUNT = 20_000;

// A deterministic library of cloud items: a year of dates, a fixed vocabulary, covers on some.
function makeItems(count) {
  const words = '育儿 睡眠 绘本 英语 启蒙 露营 装备 基金 定投 复利 健身 深蹲 减脂 编程 前端 模型 提示词 工作流 收纳 装修 旅行 攻略 美食 红烧肉 心理 焦虑 情绪 历史 唐朝 电影 解说 效率 笔记 投资 宏观 周期 咖啡 烘焙 手账 摄影'.split(' ');
  const cols = ['ai', 'kids', 'biz', 'career', 'money', 'mind', 'food', 'trip', 'sport', 'home', 'culture', 'code'];
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const pick = (n) => Array.from({ length: n }, () => words[Math.floor(rand() * words.length)]);
  const day0 = Date.UTC(2026, 2, 19);
  return Array.from({ length: count }, (_, i) => {
    const date = new Date(day0 - Math.floor((i / count) * 365) * 86_400_000).toISOString().slice(0, 10);
    const lede = `${pick(18).join('，')}，这样做的效果会更稳定。`;
    return {
      collection_id: `c-${i}`,
      aweme_id: String(7300000000000000000n + BigInt(i)),
      title: `${pick(3).join('')}的${pick(2).join('')}方法 #${pick(1)[0]}`,
      structured_summary: JSON.stringify({ oneSentence: lede, tags: pick(3), actions: ['照着做一遍'], coreArguments: [{ point: pick(6).join('') }] }),
      legacy_date: date,
      status: i % 17 === 0 ? 'stub' : 'complete',
      source_type: 'douyin',
      auto_col: cols[i % cols.length],
      author_name: `作者${i % 50}`,
      cover_url: i % 3 === 0 ? `https://img.example.test/${i}.jpg` : null,
      media_type: 'video',
    };
  });
}

const { home: m } = await loadModules({ home: path.join(root, 'bench/home_bench_entry.ts') });
const items = makeItems(COUNT);
const { notes } = m.assembleLibrary(items, null);
const byId = new Map(notes.map((n) => [n.id, n]));
const dates = ['2026-03-20', '2026-03-21', '2026-03-22', '2026-03-23', '2026-03-24'];

const issue = timeIt((i) => m.buildDailyIssue(notes, dates[i % dates.length]), 15);
const layout = timeIt(
  () => m.layoutIssue({ notes, byId, serverIssue: null, local: issue.out, today: '2026-03-20', firstDate: notes[notes.length - 1].date }),
  15,
);
console.log(`daily issue over ${notes.length} notes`);
console.log(`  buildDailyIssue: ${issue.median.toFixed(1)} ms (budget ${BUDGET.issue} ms); lead ${issue.out.lead ? 'found' : 'none'}, thread ${issue.out.thread?.tag ?? 'none'}`);
console.log(`  page layout rules: ${layout.median.toFixed(2)} ms`);

const index = m.buildNoteIndex(notes);
const typed = ['露', '露营', '露营装', '露营装备', '露营装备清', '露营装备清单'];
const withIndex = timeIt((i) => m.paletteRows({ query: typed[i % typed.length], notes, byId, index, quickAdd: true, theme: 'day' }), 61);
const noIndex = timeIt((i) => m.paletteRows({ query: typed[i % typed.length], notes, byId, index: null, quickAdd: true, theme: 'day' }), 61);
const miss = timeIt(() => m.paletteRows({ query: '量子纠缠态', notes, byId, index: null, quickAdd: true, theme: 'day' }), 21);
console.log('palette keystroke (query to rows)');
console.log(`  with the search index: ${withIndex.median.toFixed(2)} ms (budget ${BUDGET.keystroke} ms)`);
console.log(`  substring fallback before the index: ${noIndex.median.toFixed(2)} ms; a query matching nothing: ${miss.median.toFixed(2)} ms`);

// The page in chromium: the library is loaded once, then the issue route is mounted afresh by
// leaving it and coming back; timed from the click to the next frame after the lead is in.
await withStandIns(async (cloud, chromium) => {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: { user: { id: 'u' }, mode: 'invite', quota: { credits: 100 } } }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: { total: items.length, items } }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  await cloud.script('GET', '/api/v3/sync/backlog', [{ status: 200, json: { readyCount: 0, activeJobs: 0 } }], true);
  await cloud.script('GET', '/api/v3/douyin-qr/status', [{ status: 200, json: { status: 'idle' } }], true);
  const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(routeUrl(cloud, false, '/issue'));
  await page.locator('#iss-lead-title').waitFor({ timeout: 60_000 });
  const runs = [];
  for (let i = 0; i < 9; i++) {
    await page.locator('nav.mainnav a', { hasText: '我的' }).click();
    await page.waitForFunction(() => !document.getElementById('iss-lead-title'));
    runs.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const t0 = performance.now();
            const done = () => requestAnimationFrame(() => resolve(performance.now() - t0));
            const seen = new MutationObserver(() => {
              if (document.getElementById('iss-lead-title')) {
                seen.disconnect();
                done();
              }
            });
            seen.observe(document.body, { childList: true, subtree: true });
            document.querySelector('nav.mainnav a[href="/issue"]').click();
          }),
      ),
    );
  }
  runs.sort((a, b) => a - b);
  console.log('issue page in chromium, 20,000 notes loaded');
  console.log(`  mount to painted frame: ${runs[Math.floor(runs.length / 2)].toFixed(1)} ms median of ${runs.length} (budget ${BUDGET.render} ms)`);
  await context.close();
});
