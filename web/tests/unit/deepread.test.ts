import { describe, expect, test } from 'vitest';
import {
  askLibraryPath,
  askThisNote,
  canStart,
  centredTop,
  citedIds,
  evidenceView,
  isCopyProtected,
  isSpeechless,
  neighbours,
  pairScore,
  panelSummary,
  pendingCard,
  refreshOutcome,
  scrollProgress,
  sheetCloses,
  sheetOffset,
  startBody,
  startPrice,
  startToast,
} from '../../src/features/reader/deepread';
import type { NoteSummary } from '../../src/data/fmt/notes';
import type { ReaderDoc } from '../../src/data/fmt/reader';

function doc(over: Partial<ReaderDoc> = {}): ReaderDoc {
  return {
    id: '7300000000000000001',
    collectionId: 'c-1',
    awemeId: '7300000000000000001',
    legacyNoteId: null,
    col: 'ai',
    title: '先写验收标准',
    author: '小明',
    date: '2026-03-02',
    durSec: 120,
    mat: 'sfc',
    lede: '',
    one: '先写验收标准，再让模型动手。',
    quote: { t: '验收标准写清楚，返工就少一半。', ref: 's02' },
    tk: [{ p: '先定义完成的样子', refs: ['s01'] }],
    deepSections: [],
    steps: [{ t: '每次只改一处', refs: ['F1'] }],
    cav: [],
    segs: [
      { id: 's01', t: '00:05', x: '大家好，今天聊聊怎么让模型少返工。' },
      { id: 's02', t: '00:40', x: '验收标准写清楚，返工就少一半。' },
      { id: 's03', t: '01:10', x: '第三步是把报错原样贴回去。' },
    ],
    frames: [{ id: 'f1', t: '00:20', kind: 'slide', title: '三步法', lines: ['写标准', '小步改'] }],
    imgs: [],
    cap: '原帖配文',
    tags: ['AI编程'],
    sourceUrl: 'https://www.douyin.com/video/7300000000000000001',
    idxNum: 3,
    ...over,
  };
}

describe('document states', () => {
  test.each([
    // [readingState, pendingErrorCode, qualityReason, awemeId, canStart, copy-protected]
    ['pending_fetch', null, null, 'a1', true, false],
    ['failed', null, null, 'a1', true, false],
    ['enriching', null, null, 'a1', false, false],
    ['ready', null, null, 'a1', false, false],
    ['failed', 'DRM_PROTECTED_MEDIA', null, 'a1', false, true],
    ['pending_fetch', null, '付费内容，版权加密保护', 'a1', false, true],
    ['pending_fetch', null, null, null, false, false],
  ] as const)('%s / %s / %s / %s', (state, code, reason, aweme, start, prot) => {
    const d = doc({ readingState: state, pendingErrorCode: code, qualityReason: reason, awemeId: aweme });
    expect(canStart(d)).toBe(start);
    expect(isCopyProtected(d)).toBe(prot);
  });

  test.each([
    [300, undefined, 10],
    [301, undefined, 20],
    [0, undefined, 10],
    [301, { shortVideoSec: 600 }, 10],
    [601, { shortVideoSec: 600, longVideoCredits: 35, shortVideoCredits: 8 }, 35],
    [200, { shortVideoCredits: 8 }, 8],
  ])('price of %i s with rules %j is %i', (sec, rules, price) => {
    expect(startPrice(sec, rules)).toBe(price);
  });

  test('a speechless note has frames only and is not pending', () => {
    expect(isSpeechless(doc({ segs: [] }))).toBe(true);
    expect(isSpeechless(doc())).toBe(false);
    expect(isSpeechless(doc({ segs: [], readingState: 'enriching' }))).toBe(false);
    expect(isSpeechless(doc({ segs: [], imgs: [{ id: 'i1', no: 1, title: 'a', lines: [], url: '' }] }))).toBe(false);
  });

  test('cited ids are lower-cased over quote, points, sections and steps', () => {
    const d = doc({
      deepSections: [{ id: 'd', role: 'r', title: 't', body: 'b', kind: 'source', refs: ['S03'] }],
    });
    expect([...citedIds(d)].sort()).toEqual(['f1', 's01', 's02', 's03']);
  });
});

describe('starting the processing', () => {
  test('the desktop body carries the ceiling and a read key in base 36 time; a browser sends only the id', () => {
    expect(startBody('7301', true, 1_700_000_000_000)).toEqual({
      awemeIds: ['7301'],
      maxCredits: 20,
      idempotencyKey: `desk_read_7301_${(1_700_000_000_000).toString(36)}`,
    });
    expect(startBody('7301', false, 1_700_000_000_000)).toEqual({ awemeIds: ['7301'] });
  });

  test('the toast names the estimate only when something started', () => {
    expect(startToast({ startedCount: 1, estimatedCredits: 20 })).toBe('已启动后台精读（预计消耗 20 积分），成刊后会自动展开');
    expect(startToast({ startedCount: 0, estimatedCredits: 20 })).toBe('正在为你精读这篇…');
    expect(startToast({})).toBe('正在为你精读这篇…');
  });
});

describe('the pending card', () => {
  test.each([
    [{ readingState: 'enriching', pendingJobStatus: 'running' }, 'enriching', '云端精读进行中'],
    [{ readingState: 'enriching', pendingJobStatus: 'queued' }, 'enriching', '已加入云端精读队列'],
    // enriching wins over the copy-protection marker
    [{ readingState: 'enriching', pendingErrorCode: 'DRM_PROTECTED_MEDIA' }, 'enriching', '已加入云端精读队列'],
    [{ readingState: 'failed', pendingErrorCode: 'DRM_PROTECTED_MEDIA' }, 'protected', '版权加密保护 · 未扣积分'],
    [{ readingState: 'failed' }, 'failed', '未能完成精读 · 已全额退分'],
    [{ readingState: 'pending_fetch' }, 'pending_fetch', '已同步入架 · 暂未扣积分'],
  ] as const)('%j is %s', (over, kind, kicker) => {
    const card = pendingCard(doc(over as Partial<ReaderDoc>));
    expect(card?.kind).toBe(kind);
    expect(card?.kicker).toBe(kicker);
  });

  test('a failed card explains with the table text, else the quality reason, else the fallback', () => {
    expect(pendingCard(doc({ readingState: 'failed', pendingErrorCode: 'INSUFFICIENT_TRANSCRIPT', qualityReason: 'x' }))?.text).toBe(
      '这条视频几乎没有有效口播（纯音乐或画面为主），已原路退回全部积分。',
    );
    expect(pendingCard(doc({ readingState: 'failed', pendingErrorCode: 'SOMETHING_NEW', qualityReason: '画面太暗' }))?.text).toBe('画面太暗');
    expect(pendingCard(doc({ readingState: 'failed' }))?.text).toBe('未能读取到足够有效的口播或画面文字，本次未扣除任何积分。');
  });

  test('a ready document has no card', () => {
    expect(pendingCard(doc({ readingState: 'ready' }))).toBeNull();
    expect(pendingCard(doc())).toBeNull();
  });
});

describe('refresh outcome', () => {
  test.each([
    ['enriching', 'ready', false, true, '深读已整理就绪'],
    ['enriching', undefined, true, true, '深读已整理就绪'],
    ['failed', 'draft', true, true, '深读已整理就绪'],
    ['enriching', 'enriching', false, false, '云端仍在精读中，请稍候片刻'],
    ['enriching', 'enriching', true, false, null],
    ['pending_fetch', 'failed', false, false, '状态已更新'],
    ['ready', 'ready', false, false, null],
    [undefined, 'ready', false, false, null],
  ] as const)('%s → %s (silent %s)', (from, to, silent, ready, toast) => {
    const out = refreshOutcome({ readingState: from }, { readingState: to }, silent);
    expect(out).toEqual({ becameReady: ready, toast });
  });
});

describe('the evidence panel', () => {
  test('segments and frames merge in time order and filter by kind', () => {
    expect(evidenceView(doc(), 'all').rows.map((r) => r.id)).toEqual(['s01', 'f1', 's02', 's03']);
    expect(evidenceView(doc(), 's').rows.map((r) => r.id)).toEqual(['s01', 's02', 's03']);
    expect(evidenceView(doc(), 'f').rows.map((r) => r.id)).toEqual(['f1']);
  });

  test('without segments and frames the caption stands in, else the empty line', () => {
    const bare = doc({ segs: [], frames: [] });
    expect(evidenceView(bare, 'all')).toEqual({ rows: [], caption: '原帖配文 · 标题背景', empty: false });
    expect(evidenceView(doc({ segs: [], frames: [], cap: '' }), 'all')).toEqual({ rows: [], caption: null, empty: true });
    expect(evidenceView(doc({ frames: [] }), 'f')).toEqual({ rows: [], caption: null, empty: true });
  });

  test('a picture note lists its images and the author caption by filter', () => {
    const pic = doc({
      segs: [],
      frames: [],
      imgs: [
        { id: 'i1', no: 1, title: '封面', lines: ['一'], url: '' },
        { id: 'i2', no: 2, title: '步骤', lines: ['二'], url: '' },
      ],
    });
    expect(evidenceView(pic, 'all')).toMatchObject({ caption: '原帖配文 · 作者手记', empty: false });
    expect(evidenceView(pic, 'all').rows.map((r) => r.t)).toEqual(['图 1', '图 2']);
    expect(evidenceView(pic, 'c').rows).toEqual([]);
    expect(evidenceView(pic, 'i').caption).toBeNull();
    expect(panelSummary(pic)).toBe('2 张原图 · 点击正文锚点可逐张核对');
  });

  test.each([
    [{}, '3 段口播 · 1 帧画面 · 按时间排列'],
    [{ segs: [] }, '无口播 · 1 帧画面 · 按时间排列'],
    [{ frames: [] }, '3 段口播 · 无画面文字 · 按时间排列'],
  ])('summary of %j', (over, text) => {
    expect(panelSummary(doc(over as Partial<ReaderDoc>))).toBe(text);
  });
});

describe('asking this note', () => {
  test.each([
    // pairs of "返工少" are 返工, 工少: one of two is in s02
    ['返工少', '验收标准写清楚，返工就少一半。', 0.5],
    ['  ', 'anything', 0],
    ['？！', 'anything', 0],
    // one character is its own pair
    ['验', '验收', 1],
    // case and spaces do not count
    ['A I', '用ai写代码', 1],
    ['验收 标准！', '验收标准', 1],
    ['完全无关', '验收标准', 0],
  ])('score of %j in %j is %f', (q, text, score) => {
    expect(pairScore(q, text)).toBeCloseTo(score, 6);
  });

  test('answers keep the best two at or above 0.2, highest first', () => {
    const d = doc();
    // 模型返工少一半: s02 holds 3 of its 6 pairs, s01 2 of 6, the rest fewer than 0.2
    expect(askThisNote(d, '模型返工少一半').map((a) => a.ref)).toEqual(['s02', 's01']);
    // one pair of five (0.2) is enough, one of seven (0.14) is not
    expect(askThisNote(d, '验收了没有呢').map((a) => a.ref)).toEqual(['s02']);
    expect(askThisNote(d, '怎么写验收呢这样')).toEqual([]);
    expect(askThisNote(d, '报错贴回去')[0]).toEqual({ ref: 's03', text: '第三步是把报错原样贴回去。' });
    // frames answer with their lines joined by "，"
    expect(askThisNote(d, '写标准小步改')[0]).toEqual({ ref: 'f1', text: '写标准，小步改' });
  });

  test('a question sharing no pair falls back to the lead quote only with one of the words and a ref', () => {
    const d = doc();
    expect(askThisNote(d, '这条视频讲了什么')).toEqual([{ ref: 's02', text: '验收标准写清楚，返工就少一半。' }]);
    expect(askThisNote(d, '明天下雨吗')).toEqual([]);
    expect(askThisNote(doc({ quote: { t: 'x', ref: null } }), '讲了什么')).toEqual([]);
    // an unresolvable ref answers with the quote's own text
    expect(askThisNote(doc({ quote: { t: '金句原文', ref: 's99' } }), '核心是什么')).toEqual([{ ref: 's99', text: '金句原文' }]);
    expect(askThisNote(d, '   ')).toEqual([]);
  });

  test('the library link encodes the question', () => {
    expect(askLibraryPath('AI & 返工?')).toBe('/ask?q=AI%20%26%20%E8%BF%94%E5%B7%A5%3F');
  });
});

describe('neighbours', () => {
  const note = (id: string, col: string, tags: string[] = []): NoteSummary =>
    ({ id, col, tags, title: id, date: '2026-01-01' }) as unknown as NoteSummary;
  const notes = [note('a', 'ai'), note('b', 'kids', ['AI编程']), note('c', 'food'), note('d', 'ai'), note('e', 'food'), note('f', 'ai')];

  test('previous and next around the note, none before the first', () => {
    expect(neighbours(notes, ['a'], 'ai', []).prev).toBeNull();
    expect(neighbours(notes, ['a'], 'ai', []).next?.id).toBe('b');
    expect(neighbours(notes, ['c'], 'food', []).prev?.id).toBe('b');
    expect(neighbours(notes, ['f'], 'ai', []).next).toBeNull();
  });

  test('related: same column or a shared tag first, in library order, then any other', () => {
    expect(neighbours(notes, ['d'], 'ai', ['AI编程']).related.map((n) => n.id)).toEqual(['a', 'b', 'f']);
    expect(neighbours(notes, ['c'], 'food', []).related.map((n) => n.id)).toEqual(['e', 'a', 'b']);
    // a note not in the library still finds related ones by its own column
    expect(neighbours(notes, ['zz'], 'kids', []).related.map((n) => n.id)).toEqual(['b', 'a', 'c']);
  });
});

describe('geometry', () => {
  test.each([
    [0, 2000, 800, 0],
    [600, 2000, 800, 0.5],
    [5000, 2000, 800, 1],
    [100, 800, 800, 0],
    [100, 500, 800, 0],
  ])('progress at %i of %i in %i is %f', (y, h, w, p) => {
    expect(scrollProgress(y, h, w)).toBe(p);
  });

  test('a row is centred in the panel, never above its top', () => {
    expect(centredTop(900, 60, 600)).toBe(630);
    expect(centredTop(100, 60, 600)).toBe(0);
  });

  test('the drawer follows downward drags and resists upward ones; more than 76 px closes it', () => {
    expect(sheetOffset(50)).toBe(50);
    expect(sheetOffset(-100)).toBeCloseTo(-18);
    expect(sheetCloses(76)).toBe(false);
    expect(sheetCloses(77)).toBe(true);
    expect(sheetCloses(-300)).toBe(false);
  });
});
