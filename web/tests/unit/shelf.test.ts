import { describe, expect, test } from 'vitest';
import { columnStats } from '../../src/data/fmt/columns';
import type { NoteSummary } from '../../src/data/fmt/notes';
import { toNoteSummary } from '../../src/data/fmt/notes';
import {
  dayGroups,
  firstNotes,
  filterShelf,
  hasPendingItem,
  headerLine,
  hintHidden,
  isItemId,
  isPhone,
  looksLikeDouyin,
  nextSeenCount,
  priceLine,
  prices,
  progressText,
  resultText,
  singleLinkFailure,
  spineArrows,
  spineNameParts,
  spineRange,
  spineScrollStep,
  spineTitle,
  startBody,
  startedToast,
} from '../../src/features/shelf/shelf';

function note(id: string, date: string, extra: Partial<NoteSummary> = {}): NoteSummary {
  return {
    id,
    title: `标题 ${id}`,
    date,
    col: 'ai',
    rawCat: '',
    colWhy: '',
    score: null,
    lede: '',
    facets: [],
    tags: [],
    mat: { caption: true, speech: true, screen: null },
    src: '收藏',
    text: '',
    deep: true,
    acts: 0,
    stub: false,
    syncStage: 'ready',
    ...extra,
  };
}

describe('filtering and order', () => {
  const notes = [
    note('a', '2026-12-10'),
    note('b', '2026-12-12', { col: 'kids', mat: { caption: true, screen: true } }),
    note('c', '2026-12-12', { mediaType: 'image_album', mat: { caption: true, screen: true } }),
    note('d', '2026-12-01', { col: 'kids' }),
    note('e', '2026-12-11', { mediaType: 'image_post', mat: { caption: true, screen: true } }),
  ];
  const none = new Set<string>();
  test.each<[string, Parameters<typeof filterShelf>[1], Set<string>, Set<string>, string]>([
    ['everything, newest first, ties in library order', { column: 'all', material: 'all', reading: 'all' }, none, none, 'b c e a d'],
    ['one column', { column: 'kids', material: 'all', reading: 'all' }, none, none, 'b d'],
    ['speech', { column: 'all', material: 's', reading: 'all' }, none, none, 'a d'],
    ['screen', { column: 'all', material: 'f', reading: 'all' }, none, none, 'b c e'],
    ['picture posts by media type', { column: 'all', material: 'i', reading: 'all' }, none, none, 'c e'],
    ['read only', { column: 'all', material: 'all', reading: 'read' }, new Set(['a', 'c']), none, 'c a'],
    ['unread only', { column: 'all', material: 'all', reading: 'unread' }, new Set(['a', 'c']), none, 'b e d'],
    ['just added first, whatever their date', { column: 'all', material: 'all', reading: 'all' }, none, new Set(['d']), 'd b c e a'],
  ])('%s', (_name, filter, read, just, ids) => {
    expect(filterShelf(notes, filter, read, just).map((n) => n.id).join(' ')).toBe(ids);
  });

  test('order matches a plain stable sort whether the library arrives in order or not, and the library is left as it was', () => {
    const days = ['2026-12-12', '2026-12-12', '2026-12-11', '2026-12-09', '2026-12-09', '2026-12-09', '2026-12-01', ''];
    const inOrder = days.map((d, i) => note(`n${i}`, d));
    const shuffled = [5, 0, 7, 2, 6, 1, 4, 3].map((i) => inOrder[i]!);
    const all = { column: 'all', material: 'all', reading: 'all' } as const;
    for (const library of [inOrder, shuffled]) {
      for (const just of [none, new Set(['n6', 'n1']), new Set(['n3', 'n4'])]) {
        const before = library.map((n) => n.id).join(' ');
        const got = filterShelf(library, all, none, just);
        const expected = library
          .map((n, at) => ({ n, at, fresh: just.has(n.id) ? 0 : 1 }))
          .sort((a, b) => a.fresh - b.fresh || (a.n.date < b.n.date ? 1 : a.n.date > b.n.date ? -1 : a.at - b.at))
          .map((r) => r.n.id)
          .join(' ');
        expect(got.map((n) => n.id).join(' ')).toBe(expected);
        expect(got).not.toBe(library);
        expect(library.map((n) => n.id).join(' ')).toBe(before);
      }
    }
  });

  test('the media type survives from the library item, so the picture chip finds picture posts', () => {
    const n = toNoteSummary({ aweme_id: '7300000000000000001', title: '九宫格', media_type: 'image_post', status: 'complete' });
    expect(filterShelf([n], { column: 'all', material: 'i', reading: 'all' }, new Set(), new Set())).toHaveLength(1);
    const v = toNoteSummary({ aweme_id: '7300000000000000002', title: '视频', media_type: 'video', status: 'complete' });
    expect(filterShelf([v], { column: 'all', material: 'i', reading: 'all' }, new Set(), new Set())).toHaveLength(0);
  });

  test('day groups are runs of equal date with weekday and count', () => {
    const groups = dayGroups([note('1', '2026-12-12'), note('2', '2026-12-12'), note('3', '2026-12-10'), note('4', '2026-12-12')]);
    expect(groups.map((g) => [g.head, g.sub, g.notes.length])).toEqual([
      ['12 月 12 日', '星期六 · 2 篇', 2],
      ['12 月 10 日', '星期四 · 1 篇', 1],
      ['12 月 12 日', '星期六 · 1 篇', 1],
    ]);
  });
});

describe('the first screen', () => {
  const groups = dayGroups(['2026-12-12', '2026-12-12', '2026-12-12', '2026-12-10', '2026-12-09', '2026-12-09'].map((d, i) => note(String(i), d)));
  test.each<[number, Array<[string, number]>]>([
    [0, []],
    [2, [['星期六 · 3 篇', 2]]],
    [3, [['星期六 · 3 篇', 3]]],
    [5, [['星期六 · 3 篇', 3], ['星期四 · 1 篇', 1], ['星期三 · 2 篇', 1]]],
    [12, [['星期六 · 3 篇', 3], ['星期四 · 1 篇', 1], ['星期三 · 2 篇', 2]]],
  ])('the first %i notes keep their day headings as the whole list has them', (n, want) => {
    expect(firstNotes(groups, n).map((g) => [g.sub, g.notes.length])).toEqual(want);
    expect(firstNotes(groups, n).flatMap((g) => g.notes)).toEqual(groups.flatMap((g) => g.notes).slice(0, n));
  });
});

describe('header and spines', () => {
  test.each<[string[], string]>([
    [['ai', 'ai', 'kids'], '3 篇收藏 · 2 个通用大栏 · 随时翻阅与检索'],
    [['ai', 'code', 'english', 'code'], '4 篇收藏 · 1 个通用大栏 + 2 个个人常收专栏 · 随时翻阅与检索'],
    [[], '0 篇收藏 · 0 个通用大栏 · 随时翻阅与检索'],
  ])('%j → %s', (cols, line) => {
    expect(headerLine(cols.length, columnStats(cols))).toBe(line);
  });

  test('spine titles, names and range', () => {
    const stats = columnStats(['ai', 'ai', 'code']);
    expect(stats.map(spineTitle)).toEqual(['AI 与模型 · 模型、工具与新玩法 · 2 篇', '编程开发（个人常收专栏） · 工程方法与智能体实践 · 1 篇']);
    expect(spineNameParts('AI 与模型')).toEqual([{ text: 'AI', ai: true }, { text: '与模型', ai: false }]);
    expect(spineNameParts('用 AI 做 AI')).toEqual([
      { text: '用', ai: false },
      { text: 'AI', ai: true },
      { text: '做', ai: false },
      { text: 'AI', ai: true },
    ]);
    expect(spineRange(stats)).toEqual([1, 2]);
    expect(spineRange([])).toEqual([1, 1]);
  });

  test.each([
    [0, 1000, 400, { left: false, right: true }],
    [4, 1000, 400, { left: false, right: true }],
    [5, 1000, 400, { left: true, right: true }],
    [596, 1000, 400, { left: true, right: false }],
    [0, 400, 400, { left: false, right: false }],
  ])('arrows at scroll %i of %i (visible %i)', (left, width, visible, arrows) => {
    expect(spineArrows(left, width, visible)).toEqual(arrows);
  });
  test.each([
    [300, 220],
    [1000, 650],
    [339, 220],
    [341, 222],
  ])('a visible width of %i scrolls by %i', (w, step) => {
    expect(spineScrollStep(w)).toBe(step);
  });
});

describe('quick add', () => {
  test.each([
    ['7.43 复制打开抖音，看看【某某的作品】 https://v.douyin.com/iAbCdEf/ 8@5.com', true],
    ['https://www.iesdouyin.com/share/video/7300000000000000001', true],
    ['HTTPS://V.DOUYIN.COM/xyz', true],
    ['https://www.bilibili.com/video/BV1xx', false],
    ['抖音 里看到的', false],
  ])('%j looks like a Douyin link: %s', (text, ok) => {
    expect(looksLikeDouyin(text)).toBe(ok);
  });

  test.each<[{ type: string; [k: string]: unknown }, string | null]>([
    [{ type: 'progress', stage: 'metadata' }, '正在解析视频信息…'],
    [{ type: 'progress', stage: 'transcribing' }, '正在听写口播与画面文字（约 20–60 秒）…'],
    [{ type: 'progress', stage: 'summarizing' }, '口播已听完，正在提炼核心论点与原话出处…'],
    [{ type: 'progress', stage: 'uploading' }, null],
    [{ type: 'meta', meta: { title: '一二三四五六七八九十一二三四五六七八九十一二三四' }, units: 10 }, '已识别 《一二三四五六七八九十一二三四五六七八九十一二》，正在听写口播（预计消耗 10 积分）…'],
    [{ type: 'meta', meta: {}, units: 20 }, '已识别 该视频，正在听写口播（预计消耗 20 积分）…'],
    [{ type: 'draft' }, '正在生成深读要点与出处锚点…'],
    [{ type: 'result', result: {} }, null],
  ])('%j → %j', (event, text) => {
    expect(progressText(event)).toBe(text);
  });

  test.each([
    ['REQUEST_ABORTED', 'silent'],
    ['STREAM_TIMEOUT', 'timeout'],
    ['QUOTA_EXHAUSTED', 'credits'],
    ['INSUFFICIENT_CREDITS', 'credits'],
    ['UNSUPPORTED_VIDEO', 'kept'],
    ['DOUYIN_META_UNAVAILABLE', 'kept'],
    ['DOUYIN_LOCAL_META_FAILED', 'kept'],
    ['DOUYIN_RESOLVE_FAILED', 'kept'],
    ['PIPELINE_BUSY', 'other'],
  ])('failure %s is handled as %s', (code, kind) => {
    expect(singleLinkFailure(code)).toBe(kind);
  });

  test('result texts', () => {
    expect(resultText(true, 10)).toBe('公共池已有 · 本次 0 积分秒开，已放入书架。');
    expect(resultText(false, 10)).toBe('深读已整理完成并放入书架（消耗 10 积分），翻开即可核对原话。');
    expect(resultText(false, 0)).toBe('深读已整理完成并放入书架，翻开即可核对原话。');
  });

  test('prices and the balance line', () => {
    expect(priceLine(prices(null))).toBe('当前余额 500 积分 · 公共池已有 0 积分秒开；新视频 ≤5 分钟 10 积分、5–10 分钟 20 积分（失败或证据不足全额退分）。');
    expect(prices({ quota: { trialQuota: 80 }, rules: { shortVideoCredits: 8, longVideoCredits: 16 } })).toEqual({ balance: 80, short: 8, long: 16 });
    expect(prices({ quota: { credits: 0, trialQuota: 80 } }).balance).toBe(0);
  });
});

describe('starting one pending item', () => {
  test('bodies in both settings', () => {
    expect(startBody('7300000000000000001', false, 0)).toEqual({ awemeIds: ['7300000000000000001'] });
    expect(startBody('7300000000000000001', true, 1_700_000_000_000)).toEqual({
      awemeIds: ['7300000000000000001'],
      maxCredits: 20,
      idempotencyKey: `desk_shelf_7300000000000000001_${(1_700_000_000_000).toString(36)}`,
    });
  });
  test('toasts', () => {
    expect(startedToast('一二三四五六七八九十一二三四五六七八九十', 1, 10)).toBe('已启动《一二三四五六七八九十一二三四五六七八》后台精读（预计消耗 10 积分），完成后自动亮出');
    expect(startedToast('x', 0, 0)).toBe('这篇收藏当前已在队列中或已完成');
  });
  test.each([
    ['7300000000000000001', true],
    ['1234567890', true],
    ['123456789', false],
    ['12345678901234567890123456', false],
    ['wl-1', false],
  ])('%s is an item id: %s', (id, ok) => {
    expect(isItemId(id)).toBe(ok);
  });
});

describe('companion hint', () => {
  test.each<[string | null, string | null, boolean]>([
    [null, null, false],
    [null, '2', false],
    [null, '3', true],
    ['1', null, true],
    ['0', '1', false],
    [null, 'junk', false],
  ])('off %j, seen %j → hidden %s', (off, seen, hidden) => {
    expect(hintHidden(off, seen)).toBe(hidden);
  });
  test('the counter counts up from nothing and from junk', () => {
    expect([nextSeenCount(null), nextSeenCount('2'), nextSeenCount('junk')]).toEqual(['1', '3', '1']);
  });
  test('phones and pending items', () => {
    expect(isPhone('Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)')).toBe(true);
    expect(isPhone('Mozilla/5.0 (X11; Linux x86_64) Chrome/130')).toBe(false);
    expect(hasPendingItem([note('7300000000000000001', '2026-12-01', { syncStage: 'pending_fetch' })])).toBe(true);
    expect(hasPendingItem([note('wl-1', '2026-12-01', { syncStage: 'pending_fetch' })])).toBe(false);
    expect(hasPendingItem([note('7300000000000000001', '2026-12-01', { syncStage: 'enriching' })])).toBe(false);
  });
});
