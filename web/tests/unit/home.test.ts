// The shell's texts and rules and the issue page's layout rules, as tables.
import { describe, expect, test } from 'vitest';
import type { NoteSummary } from '../../src/data/fmt/notes';
import type { ReaderDoc } from '../../src/data/fmt/reader';
import { buildDailyIssue } from '../../src/features/issue/issue';
import { assembleLibrary } from '../../src/data/store/library';
import { buildNoteIndex } from '../../src/data/store/search';
import type { LibraryItem } from '../../src/data/fmt/notes';
import {
  balanceOf,
  bannerStep,
  bannerText,
  bellTimeOf,
  issueSeenKey,
  issueTimeText,
  moveSelection,
  navActive,
  paletteRows,
  syncPillText,
  type PillInput,
} from '../../src/app/shell/shell-model';
import {
  columnsSummary,
  keyPoints,
  layoutIssue,
  leadQuote,
  mastheadSummary,
  nextBacklogPoll,
  onboardingPercent,
  onboardingSteps,
  onboardingTotals,
  quoteLine,
} from '../../src/features/issue/compose';
import fixture from '../fixtures/home-library.json';
import { noteFields } from './support';

const notes = assembleLibrary(fixture.items as LibraryItem[], null).notes;
const byId = new Map(notes.map((n) => [n.id, n]));

const base: PillInput = {
  enriching: 0,
  hasNotes: true,
  desktop: false,
  balance: null,
  bellTime: '23:00',
  issueTimeText: '今日已成刊',
  hasDesktopDevice: false,
};

describe('the sync pill', () => {
  test.each<[string, Partial<PillInput>, string, string, string]>([
    ['processing, balance known', { enriching: 3, balance: 12480 }, '云端精读中 3 篇 · 12,480 积分', '精读 3', 'busy'],
    ['processing, no balance', { enriching: 1 }, '云端精读中 1 篇', '精读 1', 'busy'],
    ['processing wins over an empty library', { enriching: 2, hasNotes: false, desktop: true }, '云端精读中 2 篇', '精读 2', 'busy'],
    ['notes in the desktop with a balance', { desktop: true, balance: 80 }, '桌面端在线 · 晓笺 23:00', '80 分', ''],
    ['notes in the desktop without a balance', { desktop: true, bellTime: '07:45' }, '桌面端在线 · 晓笺 07:45', '已成刊', ''],
    ['notes in a browser with a balance', { balance: 1234567, issueTimeText: '今日 08:05 已成刊' }, '1,234,567 积分 · 今日 08:05 已成刊', '1,234,567 分', ''],
    ['notes in a browser without a balance', { bellTime: '06:30' }, '今日已成刊 · 晓笺 06:30', '已成刊', ''],
    ['a zero balance is still a balance', { balance: 0 }, '0 积分 · 今日已成刊', '0 分', ''],
    ['no notes, balance, a desktop device', { hasNotes: false, balance: 30, hasDesktopDevice: true }, '30 积分 · 待同步', '30 分', 'off'],
    ['no notes, balance, no device', { hasNotes: false, balance: 30 }, '30 积分 · 待连接收藏', '30 分', 'off'],
    ['no notes, no balance, a desktop device', { hasNotes: false, hasDesktopDevice: true }, '已连接桌面端 · 待同步', '待同步', 'off'],
    ['no notes, no balance, no device', { hasNotes: false, desktop: true }, '尚未连接收藏', '待同步', 'off'],
    // a library that failed to load says so, instead of claiming nothing is connected
    ['a failed library, balance known', { hasNotes: false, failed: true, balance: 30 }, '30 积分 · 书架未能加载', '30 分', 'off'],
    ['a failed library, no balance', { hasNotes: false, failed: true, hasDesktopDevice: true }, '书架未能加载', '未加载', 'off'],
  ])('%s', (_name, over, full, short, tone) => {
    expect(syncPillText({ ...base, ...over })).toEqual({ full, short, tone });
  });

  test('the balance is the credits, else the trial quota', () => {
    expect(balanceOf({ credits: 5, trialQuota: 9 })).toBe(5);
    expect(balanceOf({ trialQuota: 9 })).toBe(9);
    expect(balanceOf({ credits: Number.NaN })).toBeNull();
    expect(balanceOf(undefined)).toBeNull();
  });

  test.each([
    [null, '23:00'],
    [{}, '23:00'],
    [{ time: '07:30' }, '07:30'],
    [{ time: 'soon' }, '23:00'],
    ['07:30', '23:00'],
  ])('bell preference %j reads as %s', (prefs, time) => {
    expect(bellTimeOf(prefs)).toBe(time);
  });

  test('the issue time is the local clock time of the freeze', () => {
    // a fixed offset stands in for the machine's zone: 1773968400 is 01:00 UTC
    const plus8 = (ms: number) => {
      const d = new Date(ms + 8 * 3600_000);
      return { getHours: () => d.getUTCHours(), getMinutes: () => d.getUTCMinutes() } as Date;
    };
    expect(issueTimeText(1773968400, plus8)).toBe('今日 09:00 已成刊');
    expect(issueTimeText(1773968400 + 5 * 60, plus8)).toBe('今日 09:05 已成刊');
    expect(issueTimeText(null)).toBe('今日已成刊');
    expect(issueTimeText(0)).toBe('今日已成刊');
  });
});

describe('the new-issue banner', () => {
  const a = { issueDate: '2026-03-20', frozenAt: 100, headline: { awemeId: '7', title: '标题' }, totalCount: 4 };
  test('the seen key joins date, freeze time and headline id', () => {
    expect(issueSeenKey(a)).toBe('2026-03-20:100:7');
    expect(issueSeenKey({ issueDate: '2026-03-20', frozenAt: 100 })).toBe('2026-03-20:100:');
  });

  test.each([
    ['nothing seen: taken silently', null, a, false],
    ['the same issue again', '2026-03-20:100:7', a, false],
    ['a new freeze time', '2026-03-20:100:7', { ...a, frozenAt: 200 }, true],
    ['a new headline', '2026-03-20:100:7', { ...a, headline: { awemeId: '8' } }, true],
    ['a new day', '2026-03-20:100:7', { ...a, issueDate: '2026-03-21' }, true],
  ])('%s', (_name, seen, issue, announce) => {
    expect(bannerStep(seen, issue)).toEqual({ seen: issueSeenKey(issue), announce });
  });

  test('its text names the headline when there is one', () => {
    expect(bannerText(a)).toBe('新刊已送达 · 《标题》等 4 篇已整理就绪');
    expect(bannerText({ ...a, headline: { awemeId: '7', title: '  ' } })).toBe('新刊已送达 · 今日 4 篇已整理就绪');
    expect(bannerText({ ...a, headline: null })).toBe('新刊已送达 · 今日 4 篇已整理就绪');
  });
});

describe('navigation', () => {
  test.each([
    ['/', '/issue', true],
    ['/issue', '/issue', true],
    ['/shelf', '/issue', false],
    ['/shelf', '/shelf', true],
    ['/read/12/s3', '/shelf', true],
    ['/ask', '/ask', true],
    ['/me', '/me', true],
    ['/me', '/shelf', false],
  ])('%s marks %s: %s', (path, to, on) => {
    expect(navActive(path, to)).toBe(on);
  });
});

describe('the palette rows', () => {
  const input = { notes, byId, index: null, quickAdd: true, theme: 'day' as const };

  test('an empty query: four newest notes, the suggested question, the destinations and the theme', () => {
    const rows = paletteRows({ ...input, query: '  ' });
    expect(rows.map((r) => [r.kind, r.group])).toEqual([
      ['note', '最近收录'],
      ['note', '最近收录'],
      ['note', '最近收录'],
      ['note', '最近收录'],
      ['ask', '试试追问'],
      ['go', '前往'],
      ['go', '前往'],
      ['qa', '前往'],
      ['theme', '前往'],
    ]);
    expect(rows.slice(0, 4).map((r) => (r.kind === 'note' ? r.id : ''))).toEqual(notes.slice(0, 4).map((n) => n.id));
    const night = paletteRows({ ...input, query: '', quickAdd: false, theme: 'night' });
    expect(night.map((r) => r.kind)).not.toContain('qa');
    expect(night[night.length - 1]).toEqual({ kind: 'theme', group: '前往', label: '切换到日间' });
  });

  test('before the index exists, titles and ledes are searched for the query regardless of case', () => {
    const rows = paletteRows({ ...input, query: 'PROMPT' });
    expect(rows.map((r) => (r.kind === 'note' ? r.note.title : r.kind))).toEqual(['Prompt 里的角色设定有用吗', 'ask']);
    const many = paletteRows({ ...input, query: '复盘' });
    expect(many.filter((r) => r.kind === 'note')).toHaveLength(6);
    expect(many[many.length - 1]).toEqual({ kind: 'ask', group: '追问', question: '复盘' });
  });

  test('with the index, its best six notes come first', () => {
    const index = buildNoteIndex(notes);
    const rows = paletteRows({ ...input, index, query: '提示词' });
    const hits = index.search('提示词', 6).map((h) => h.id);
    expect(rows.filter((r) => r.kind === 'note').map((r) => (r.kind === 'note' ? r.id : ''))).toEqual(hits);
    expect(hits.length).toBeGreaterThan(0);
  });

  test('no match leaves only the question', () => {
    expect(paletteRows({ ...input, query: '量子纠缠' })).toEqual([{ kind: 'ask', group: '追问', question: '量子纠缠' }]);
  });

  test.each([
    [0, -1, 5, 0],
    [0, 1, 5, 1],
    [4, 1, 5, 4],
    [2, -1, 5, 1],
    [0, 1, 0, 0],
  ])('from %i by %i of %i rows lands on %i', (from, delta, n, to) => {
    expect(moveSelection(from, delta, n)).toBe(to);
  });
});

function withTitle(title: string): NoteSummary {
  const n = notes.find((x) => x.title === title);
  if (!n) throw new Error(title);
  return n;
}

describe('the issue page layout', () => {
  const today = '2026-03-20';
  const local = buildDailyIssue(notes, today);
  const base = { notes, byId, local, today, firstDate: '2025-10-20', serverIssue: null };

  test('without a cloud issue the local lead and fresh list lead the page', () => {
    const layout = layoutIssue({ ...base, serverIssue: null });
    expect(layout.lead?.title).toBe('提示词工程入门 · 先写清楚目标');
    expect(layout.fresh).toEqual(local.fresh);
    expect(layout.issueDate).toBe(today);
    expect(layout.no).toBe(152);
    expect(layout.daysCollecting).toBe(151);
    // picks: one per column, never a note shown above, never a stub
    const shown = new Set([layout.lead, ...layout.fresh]);
    expect(layout.picks).toHaveLength(3);
    expect(new Set(layout.picks.map((n) => n.col)).size).toBe(3);
    for (const n of [...layout.picks, ...layout.more]) {
      expect(shown.has(n)).toBe(false);
      expect(n.stub).toBe(false);
    }
    expect(layout.more).toHaveLength(3);
    expect(layout.rereading.map((e) => [e.note.title, e.daysAgo])).toEqual(local.resurface.map((e) => [e.note.title, e.daysAgo]));
  });

  test('a cloud headline missing from the library leaves the local lead; one that is there takes over', () => {
    const missing = layoutIssue({ ...base, serverIssue: { issueDate: '2026-03-21', headline: { awemeId: 'nope' } } });
    expect(missing.lead).toBe(local.lead);
    expect(missing.issueDate).toBe('2026-03-21');
    const there = withTitle('复盘会议的提问清单');
    expect(layoutIssue({ ...base, serverIssue: { headline: { awemeId: there.id } } }).lead).toBe(there);
  });

  test('the cloud fresh list counts only with three notes found, without the lead', () => {
    const ids = ['用三张卡片复盘一周的工作', '家常红烧肉的三个关键火候', '提示词工程入门 · 先写清楚目标', 'missing'].map((t) =>
      t === 'missing' ? 'missing' : withTitle(t).id,
    );
    const two = layoutIssue({ ...base, serverIssue: { freshItems: ids.map((awemeId) => ({ awemeId })) } });
    // the lead and the unknown id drop out, leaving two: the local list is used instead
    expect(two.fresh).toEqual(local.fresh);
    const three = [...ids, withTitle('给孩子讲分数的小游戏').id];
    const used = layoutIssue({ ...base, serverIssue: { freshItems: three.map((awemeId) => ({ awemeId })) } });
    expect(used.fresh.map((n) => n.title)).toEqual(['用三张卡片复盘一周的工作', '家常红烧肉的三个关键火候', '给孩子讲分数的小游戏']);
  });

  test('without a rereading list the last notes show their real age, not a made-up three weeks', () => {
    const recent = notes.filter((n) => n.date >= '2026-03-05');
    const issue = buildDailyIssue(recent, today);
    expect(issue.resurface).toEqual([]);
    const layout = layoutIssue({ ...base, notes: recent, byId: new Map(recent.map((n) => [n.id, n])), local: issue, firstDate: '2026-03-05' });
    expect(layout.rereading.map((e) => e.daysAgo)).toEqual(recent.slice(-3).map((n) => 20 - Number(n.date.slice(8))));
    expect(layout.rereading.every((e) => e.daysAgo < 21)).toBe(true);
  });

  test('an empty library has no lead', () => {
    const layout = layoutIssue({ ...base, notes: [], byId: new Map(), local: buildDailyIssue([], today), firstDate: '' });
    expect(layout.lead).toBeNull();
    expect(layout.daysCollecting).toBe(1);
    expect(layout.no).toBe(1);
  });

  test('key points and the quote come from the reader document, else from the lede', () => {
    const lead = withTitle('复盘会议的提问清单');
    const doc = { tk: [{ p: '一' }, { p: '二' }, { p: '三' }, { p: '四' }], quote: { t: '原话', ref: 's2' } } as unknown as ReaderDoc;
    expect(keyPoints(doc, lead)).toEqual(['一', '二', '三']);
    expect(leadQuote(doc, lead)).toEqual({ text: '原话', ref: 's2' });
    expect(keyPoints(null, lead)).toEqual(['复盘会议只问四个问题：目标是什么、结果如何、差距在哪里、下次怎么做，每个问题限时五分钟，避免变成批斗会']);
    expect(leadQuote(null, lead)).toEqual({ text: lead.lede.replace(/。$/, ''), ref: null });
    const stub = { ...noteFields(lead), lede: '', stub: true };
    expect(leadQuote(null, stub)).toBeNull();
    expect(leadQuote(null, { ...stub, stub: false })).toEqual({ text: lead.title, ref: null });
    expect(keyPoints(null, { ...noteFields(lead), lede: '短句。这一句足够长可以当要点；再来一句也足够长的要点！短' })).toEqual(['这一句足够长可以当要点', '再来一句也足够长的要点']);
  });

  test('quote lines stop at the first sentence and at 54 characters', () => {
    expect(quoteLine('第一句。第二句。')).toBe('第一句。');
    const long = '长'.repeat(60);
    expect(quoteLine(long)).toBe(`${'长'.repeat(54)}…`);
  });

  test('the masthead summary and the columns line', () => {
    expect(mastheadSummary(4, 3)).toBe('本期新收 5 篇（含头版） · 3 篇旧物重温 · 1 个今日一问');
    expect(mastheadSummary(0, 0)).toBe('本期新收 1 篇（含头版） · 1 个今日一问');
    const stat = (id: string, sub: boolean, count: number) => ({ id, name: id, hue: 0, motto: '', sub, count });
    expect(columnsSummary([stat('ai', false, 3), stat('code', true, 2), stat('kids', false, 1)], 40)).toBe(
      '2 个通用大栏 + 1 个满 15 篇自动升格的个人专栏 · 已积累 40 天',
    );
    expect(columnsSummary([stat('ai', false, 3)], 1)).toBe('1 个通用大栏 · 已积累 1 天');
  });
});

describe('onboarding progress', () => {
  test.each([
    [{ totalCollections: 12, readyCount: 0 }, 24],
    [{ totalCollections: 100, readyCount: 15 }, 50],
    [{ deepScan: { stage: 'scanning', totalScanned: 100 }, totalCollections: 40, readyCount: 15 }, 50],
    [{ totalCollections: 10, readyCount: 5 }, 50],
    [{ totalCollections: 0, readyCount: 3 }, 100],
    [{ totalCollections: 2, readyCount: 9 }, 100],
    [{}, 10],
    [null, 10],
  ])('%j shows %i %%', (backlog, percent) => {
    expect(onboardingPercent(onboardingTotals(backlog))).toBe(percent);
  });

  test.each([
    ['full, after a success', true, true, { active: 0, stage: null }, 3000],
    ['full, after a failure', true, false, null, 4000],
    ['banner, jobs active', false, true, { active: 2, stage: null }, 3000],
    ['banner, deep scan running', false, true, { active: 0, stage: 'priority_ready' }, 3000],
    ['banner, all quiet', false, true, { active: 0, stage: 'done' }, null],
    ['banner, after a failure', false, false, null, null],
  ] as const)('%s', (_name, full, ok, t, next) => {
    const totals = t ? { collected: 0, ready: 0, current: null, ...t } : null;
    expect(nextBacklogPoll(full, ok, totals)).toBe(next);
  });

  test.each([
    [{ collected: 0, ready: 0, active: 0, stage: null }, ['后台连接中…', '等待首批到达…', '稍后自动接力']],
    [{ collected: 12, ready: 0, active: 0, stage: 'scanning' }, ['已收 12 条', '即将开始精读…', '静默进行中…']],
    [{ collected: 40, ready: 0, active: 6, stage: 'scanning' }, ['已收 40 条', '正在整理（待处理 6 篇）', '已收 40 条…']],
    [{ collected: 300, ready: 30, active: 0, stage: 'done' }, ['已收 300 条', '已成刊 30 篇', '已完成 · 300 条']],
  ])('steps for %j', (t, texts) => {
    expect(onboardingSteps({ ...t, current: null }).map((s) => s.status)).toEqual(texts);
  });

  test('the current job title is cut to 44 characters', () => {
    const title = '题'.repeat(50);
    expect(onboardingTotals({ currentJobTitle: title }).current).toBe('题'.repeat(44));
    expect(onboardingTotals({ currentJobTitle: '  ' }).current).toBeNull();
  });
});
