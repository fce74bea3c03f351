import { describe, expect, test, vi } from 'vitest';
import { SearchIndex, buildNoteIndex, buildNoteIndexInSlices, queryTerms, tokenize } from '../../src/data/store/search';
import { toNoteSummary } from '../../src/data/fmt/notes';
import { cloudItems } from '../corpus/cloud-items.mjs';

describe('tokenize', () => {
  test.each([
    ['AI大模型 gpt-4o', ['ai', '大模', '模型', 'gpt', '4o']],
    ['猫', ['猫']],
    ['a 猫 b', ['猫']],
    ['C++ 与 C# 入门', ['c++', '与', 'c#', '入门']],
    ['育儿，睡眠！', ['育儿', '睡眠']],
    ['漢字（CJK Ext-A 㐀㐁）', ['漢字', 'cjk', 'ext', '㐀㐁']],
    ['兼容豈更 龜', ['兼容', '容豈', '豈更', '龜']],
    ['', []],
  ])('%j', (text, tokens) => {
    expect(tokenize(text)).toEqual(tokens);
  });
});

describe('queryTerms', () => {
  test.each([
    ['我收藏过哪些关于育儿的视频？', ['育儿']],
    ['为什么孩子不睡觉', ['孩子', '子不', '不睡', '睡觉']],
    ['怎么做 GPT 提示词？', ['做', 'gpt', '提示', '示词']],
    ['收藏里有什么', ['有']],
    ['有哪些收藏？', []],
    ['育儿 育儿 育儿', ['育儿']],
  ])('%j', (question, terms) => {
    expect(queryTerms(question)).toEqual(terms);
  });
});

describe('BM25 ranking', () => {
  // Three one-field documents (weight 1): lengths 1, 3 and 1, average 5/3. The query's terms
  // are 育儿, 儿睡 (unknown) and 睡眠; both known terms have df 2, so idf = ln 1.6.
  const index = new SearchIndex([
    { id: 'd1', fields: [{ text: '育儿', weight: 1 }] },
    { id: 'd2', fields: [{ text: '育儿 育儿 睡眠', weight: 1 }] },
    { id: 'd3', fields: [{ text: '睡眠', weight: 1 }] },
  ]);

  test('scores and coverage match the hand computation; equal scores keep first-scored order', () => {
    expect(index.size).toBe(3);
    expect(index.idf('育儿')).toBeCloseTo(0.47000362924573563, 12);
    expect(index.idf('儿睡')).toBe(0);
    const hits = index.search('育儿睡眠');
    expect(hits.map((h) => h.id)).toEqual(['d2', 'd1', 'd3']);
    expect(hits[0]!.score).toBeCloseTo(1.0286119870316002, 12);
    expect(hits[0]!.coverage).toBeCloseTo(2 / 3, 12);
    expect(hits[1]!.score).toBeCloseTo(0.4683007175455699, 12);
    expect(hits[2]!.score).toBe(hits[1]!.score);
    expect(hits[1]!.coverage).toBeCloseTo(1 / 3, 12);
  });

  test('limit keeps the first hits; a query of stop terms only finds nothing', () => {
    expect(index.search('育儿睡眠', 1).map((h) => h.id)).toEqual(['d2']);
    expect(index.search('我收藏过哪些视频？')).toEqual([]);
    expect(index.search('完全无关')).toEqual([]);
  });

  test('field weights count in frequency and length: a title hit outranks a body hit', () => {
    const notes = buildNoteIndex([
      { id: 'body', title: '周末随记', tags: [], text: '露营 装备 清单' },
      { id: 'title', title: '露营', tags: ['户外'], text: '周末 随记 清单' },
    ]);
    expect(notes.search('露营').map((h) => h.id)).toEqual(['title', 'body']);
    expect(notes.posting('露营')).toEqual(new Map([[0, 1], [1, 3]]));
    expect(notes.posting('没有')).toBeUndefined();
    expect(notes.lengths[1]).toBe(3 + 2 + 3 * 1);
  });

  test('an empty index searches safely', () => {
    const empty = new SearchIndex([]);
    expect(empty.size).toBe(0);
    expect(empty.avgLength).toBe(0);
    expect(empty.search('育儿')).toEqual([]);
  });
});

describe('terms across the whole CJK range index and match', () => {
  test.each(['㐀㐁', '豈更', '龜', '鿿一'])('%s', (term) => {
    const index = new SearchIndex([{ id: 'a', fields: [{ text: `前 ${term} 后`, weight: 1 }] }, { id: 'b', fields: [{ text: '无关', weight: 1 }] }]);
    const expected = tokenize(term);
    for (const t of expected) expect(index.posting(t), t).toEqual(new Map([[0, 1]]));
    expect(index.search(term).map((h) => h.id)).toEqual(['a']);
  });
});

describe('the note index built in slices', () => {
  const notes = cloudItems(400, 5).map(toNoteSummary);

  test('answers every query as the index built at once', async () => {
    const whole = buildNoteIndex(notes);
    const sliced = await buildNoteIndexInSlices(notes, () => false);
    expect(sliced?.size).toBe(notes.length);
    expect(sliced?.termCount).toBe(whole.termCount);
    for (const q of ['提示词', '育儿 绘本', 'Claude Code', '露营装备', '复利 基金', 'gtk']) {
      expect(sliced?.search(q)).toEqual(whole.search(q));
    }
  });

  test('cut into as many slices as it can be, it holds the same postings as the index built at once', async () => {
    const whole = buildNoteIndex(notes);
    // a clock that moves 25 ms at every look: every look at it ends a slice
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 25));
    let slices = 0;
    let sliced: Awaited<ReturnType<typeof buildNoteIndexInSlices>>;
    try {
      sliced = await buildNoteIndexInSlices(notes, () => (slices++, false));
    } finally {
      vi.restoreAllMocks();
    }
    // a slice a note, and more for the postings
    expect(slices).toBeGreaterThan(notes.length + 2);
    expect(sliced?.termCount).toBe(whole.termCount);
    for (const term of ['提示', '育儿', 'claude', '复利', '露营']) {
      expect(whole.posting(term)?.size, term).toBeGreaterThan(0);
      expect(sliced?.posting(term), term).toEqual(whole.posting(term));
    }
    for (const q of ['提示词', '育儿 绘本', 'Claude Code', '露营装备', '复利 基金', 'gtk']) expect(sliced?.search(q)).toEqual(whole.search(q));
  });

  test('a stale build stops between slices', async () => {
    // a clock that moves 25 ms at every look: every document ends a slice
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 25));
    try {
      let asked = 0;
      expect(await buildNoteIndexInSlices(notes, () => ++asked >= 2)).toBeNull();
      expect(asked).toBe(2);
    } finally {
      vi.restoreAllMocks();
    }
  });
});
