import { describe, expect, test, vi } from 'vitest';
import {
  buildFrames,
  buildItemReaderDoc,
  buildSegments,
  cleanAuthor,
  durationLabel,
  formatClock,
  longDate,
  materialCode,
  materialLabel,
  matchRefs,
  parseSummary,
  readingState,
  shortDate,
  stripMarkdown,
  toNoteSummary,
  truncate,
  weekdayLabel,
} from '../../src/data/fmt';
import { cleanTitle, formatDuration } from '../../src/data/fmt/text';

describe('toNoteSummary', () => {
  test('a processed item', () => {
    const note = toNoteSummary({
      collection_id: 'c-1',
      aweme_id: '7301234567890',
      title: '用 Cursor 写前端 #编程 #效率',
      structured_summary: JSON.stringify({
        oneSentence: ' 先写测试再让模型补代码。 ',
        coreArguments: ['小步提交', { point: '让模型读报错', quote: '把报错贴给它' }, { point: '  ' }],
        evidence: ['演示了三次重构'],
        actions: ['暂无', '每天练一次。', '无。补充说明'],
        category: '其他',
        tags: ['#Cursor', 'x', 'AI编程', 'AI编程'],
      }),
      status: 'complete',
      collected_at: 1735689600,
      author_name: '@@ 小明 ',
      reading_status: 'read',
    });
    expect(note).toMatchObject({
      id: '7301234567890',
      title: '用 Cursor 写前端',
      col: 'code',
      rawCat: '未标注',
      score: 4,
      lede: '先写测试再让模型补代码。',
      author: '小明',
      tags: ['Cursor', 'AI编程', '编程', '效率'],
      mat: { caption: true, speech: true, screen: null },
      src: '收藏',
      deep: true,
      acts: 2,
      stub: false,
      syncStage: 'ready',
      url: 'https://www.douyin.com/video/7301234567890',
    });
    expect(note.facets[0]).toBe('Cursor');
    expect(note.facets).toHaveLength(3);
    expect(note.text).toBe('用 Cursor 写前端\nCursor AI编程 编程 效率\n先写测试再让模型补代码。\n小步提交\n让模型读报错');
  });

  test('a date that is not in full form falls back to the collection time', () => {
    const note = toNoteSummary({ status: 'complete', legacy_date: '2025-3-1', collected_at: Date.UTC(2025, 2, 1, 12) / 1000 });
    expect(note.date).toMatch(/^2025-03-0[12]$/);
    expect(toNoteSummary({ legacy_date: '2025-03-01' }).date).toBe('2025-03-01');
  });

  test.each([
    [{ source_type: 'legacy_private', legacy_lede: '旧的一句话' }, 'ready', true, false, '历史归档'],
    [{ source_type: 'legacy_private' }, 'draft', false, false, '历史归档'],
    [{ status: 'stub', fetch_state: 'pending_fetch' }, 'pending_fetch', false, true, '收藏'],
    [{ status: 'processing', media_type: 'image_album', aweme_id: '7301234567890' }, 'pending_fetch', false, true, '收藏'],
    [{ status: 'processing' }, 'enriching', false, true, '收藏'],
  ])('processing stage of %o', (over, stage, deep, stub, src) => {
    const note = toNoteSummary(over);
    expect([note.syncStage, note.deep, note.stub, note.src]).toEqual([stage, deep, stub, src]);
  });

  test('a picture post has screen material and a /note/ address; the user column wins', () => {
    const note = toNoteSummary({ aweme_id: '7301234567890', media_type: 'image_album', has_user_col: true, custom_col: '美食', auto_col: 'ai' });
    expect(note.mat).toEqual({ caption: true, speech: null, screen: true });
    expect(note.url).toBe('https://www.douyin.com/note/7301234567890');
    expect(note.col).toBe('food');
    expect(note.title).toBe('未命名收藏');
  });

  test('a note parses its summary when first read, unless its column needs the category', () => {
    const parse = vi.spyOn(JSON, 'parse');
    try {
      const summary = JSON.stringify({ oneSentence: '先读标题。', tags: ['育儿'] });
      const chosen = toNoteSummary({ aweme_id: '7301234567890', title: '用 Cursor 写前端', structured_summary: summary, has_user_col: true, custom_col: '美食' });
      const titled = toNoteSummary({ aweme_id: '7301234567891', title: '用 Cursor 写前端', structured_summary: summary });
      expect([chosen.col, titled.col]).toEqual(['food', 'code']);
      expect(parse).not.toHaveBeenCalled();
      expect(titled.lede).toBe('先读标题。');
      expect(parse).toHaveBeenCalledTimes(1);
      // a category is read at once, and the summary is not parsed again when the rest is read
      const named = toNoteSummary({ aweme_id: '7301234567892', title: '标题', structured_summary: JSON.stringify({ category: '育儿', oneSentence: '一句。' }) });
      expect(named.col).toBe('kids');
      expect(named.lede).toBe('一句。');
      expect(parse).toHaveBeenCalledTimes(2);
    } finally {
      parse.mockRestore();
    }
  });

  test('a note reads only the fields its id, date and column come from when it is made, and the rest when first read', () => {
    const item = {
      collection_id: 'c-9',
      aweme_id: 7301234567893,
      title: '用 Cursor 写前端',
      structured_summary: JSON.stringify({ oneSentence: '先读标题。' }),
      collected_at: 1773878400,
      author_name: 42,
      cover_url: 'javascript:alert(1)',
      legacy_tags: ['手账', 7],
      legacy_lede: { text: '不是导语' },
      legacy_url: 'https://www.douyin.com/video/7301234567893',
      media_type: 'video',
      status: 'complete',
    };
    const got: string[] = [];
    const watched = new Proxy(item, {
      get(target, name, receiver) {
        if (typeof name === 'string') got.push(name);
        return Reflect.get(target, name, receiver) as unknown;
      },
    });
    const note = toNoteSummary(watched as never);
    expect([note.id, note.col]).toEqual(['7301234567893', 'code']);
    const atMaking = new Set(got);
    for (const field of ['author_name', 'cover_url', 'legacy_tags', 'legacy_lede', 'legacy_url']) expect(atMaking.has(field)).toBe(false);
    // read later, a field of another type still reads as absent
    expect([note.lede, note.author, note.coverUrl, note.tags, note.url]).toEqual(['先读标题。', undefined, undefined, ['手账'], 'https://www.douyin.com/video/7301234567893']);
  });

  test.each([
    ['{"c\\u0061tegory":"育儿"}', 'kids'],
    ['{"category":"育儿"', 'misc'],
    ['{"tags":[{"category":"育儿"}]}', 'misc'],
    ['{"category":"育儿","category":"编程"}', 'code'],
  ])('the category of %s gives the column %s', (summary, col) => {
    expect(toNoteSummary({ title: '标题', structured_summary: summary }).col).toBe(col);
  });

  test('summary parsing tolerates garbage', () => {
    expect(parseSummary('not json')).toEqual({ coreArguments: [], evidence: [], actions: [] });
    expect(parseSummary(null)).toEqual({ coreArguments: [], evidence: [], actions: [] });
    expect(parseSummary('{"category":"一二三四五六七八九十一二三","tags":"x"}').category).toBe('一二三四五六七八九十一二');
  });
});

describe('reader pieces', () => {
  test('stamped transcripts keep their stamps and time the rest', () => {
    expect(buildSegments('[00:58] 原话\n下一句')).toEqual([
      { id: 's01', t: '00:58', x: '原话' },
      { id: 's02', t: '01:30', x: '下一句' },
    ]);
  });

  test('100 sentences without stamps and duration give 40 segments 14 s apart', () => {
    const segs = buildSegments(Array.from({ length: 100 }, (_, i) => `第${i}句。`).join(''));
    expect(segs).toHaveLength(40);
    expect(segs.slice(0, 3).map((s) => s.t)).toEqual(['00:00', '00:14', '00:28']);
    expect(segs[39]).toEqual({ id: 's40', t: '09:06', x: '第39句。' });
  });

  test('frames split at labels and clocks, with kinds', () => {
    const frames = buildFrames('[图1] 标题页\n副标题\n0:42 const x = 1;\n### 总结\n一行字');
    expect(frames.map((f) => [f.id, f.t, f.kind, f.title])).toEqual([
      ['f1', '00:13', 'slide', '标题页'],
      ['f2', '00:42', 'code', '0:42 const x = 1;'],
      ['f3', '01:03', 'slide', '总结'],
    ]);
  });

  test('matchRefs with no overlap gives the first segment; quotes find their segment', () => {
    const segs = buildSegments('[00:01] 完全无关的话\n[00:09] 孩子喜欢重复的故事');
    expect(matchRefs('量子力学', segs, [], [])).toEqual(['s01']);
    expect(matchRefs('她说「孩子喜欢重复」很关键', segs, [], [])).toEqual(['s02']);
    expect(matchRefs('x', [], [], [{ id: 'i1', no: 1, title: '图', lines: [], url: '' }])).toEqual(['i1']);
  });

  test.each([
    // segment texts long enough that the text's bigrams are looked up among their pairs
    ['the segment sharing the most bigrams wins', ['量子', '量子力学', '趣𠮷好'], ['s2']],
    ['bigrams with a character outside the basic plane still count', ['量子', '无关', '趣𠮷好'], ['s3']],
    ['one shared bigram is not enough', ['量子', '无关', '毫不相干'], ['s1']],
    ['upper case in a segment matches lower case in the text', ['无关', 'ABCD', '毫不相干'], ['s2']],
  ])('matchRefs over long segments: %s', (_what, tails, want) => {
    const pad = ['x', 'y', 'z'];
    const segs = tails.map((tail, k) => ({ id: `s${k + 1}`, t: '00:00', x: `${(pad[k] ?? 'w').repeat(20_000)}${tail}` }));
    expect(matchRefs('量子力学很有趣𠮷好，abcd', segs, [], [])).toEqual(want);
  });

  test('an item with status insufficient and no content failed for lack of speech', () => {
    const doc = buildItemReaderDoc({ ok: true, content: { aweme_id: '7301234567890', title: '纯音乐', status: 'insufficient' } });
    expect(doc.readingState).toBe('failed');
    expect(doc.pendingErrorCode).toBe('INSUFFICIENT_TRANSCRIPT');
    expect([doc.lede, doc.one, doc.tk, doc.quote.t]).toEqual(['', '', [], '']);
  });

  test('evidence JSON replaces the text-based segments, frames and images', () => {
    const doc = buildItemReaderDoc({
      content: {
        title: '图文',
        status: 'complete',
        transcript_text: '旧的一句。',
        evidence_json: JSON.stringify([
          { id: 'i7', type: 'image', title: '', text: '第一页\n第二行', url: 'https://p/1.jpg' },
          { type: 'frame', text: '屏幕上的字', startSec: 65 },
          { type: 'speech', text: '新的口播', time: '00:05' },
        ]),
      },
    });
    expect(doc.imgs).toEqual([{ id: 'i7', no: 1, title: '原图 1', lines: ['第一页', '第二行'], url: 'https://p/1.jpg' }]);
    expect(doc.frames.map((f) => [f.id, f.t, f.title])).toEqual([['f1', '01:05', '屏幕上的字']]);
    expect(doc.segs).toEqual([{ id: 's01', t: '00:05', x: '新的口播' }]);
    expect(doc.mat).toBe('sfic');
  });
});

describe('labels', () => {
  test.each([
    ['#标签 #另一个', '#标签 #另一个'],
    ['', '未命名收藏'],
    ['  好标题  #tag  尾巴 ', '好标题 尾巴'],
  ])('cleanTitle(%j)', (text, title) => {
    expect(cleanTitle(text)).toBe(title);
  });

  test.each([
    ['2025-03-01', '3 月 1 日', '2025 年 3 月 1 日', '星期六'],
    ['2026-12-16T08:00:00Z', '12 月 16 日', '2026 年 12 月 16 日', '星期三'],
    ['', '—', '—', ''],
    ['3/1/2025', '—', '—', ''],
  ])('dates of %j', (text, short, long, weekday) => {
    expect([shortDate(text), longDate(text), weekdayLabel(text)]).toEqual([short, long, weekday]);
  });

  test.each([
    [0, 0, '精编笔记', ''],
    [45, 0, '45 秒', '45 秒'],
    [125, 0, '2 分 05 秒', '2 分 05 秒'],
    [125, 9, '9 张原图', '2 分 05 秒'],
    [-3, 0, '精编笔记', ''],
  ])('duration %i with %i images', (seconds, images, label, formatted) => {
    expect(durationLabel(seconds, images)).toBe(label);
    expect(formatDuration(seconds)).toBe(formatted);
  });

  test.each([
    [{ speech: true, screen: true, caption: true }, 'sfc', '口播 + 画面'],
    [{ speech: true }, 's', '口播为主'],
    [{ screen: true, caption: false }, 'f', '画面为主'],
    [{}, 'c', '正文提炼'],
  ])('materials %o', (mat, code, label) => {
    expect(materialCode({ mat })).toBe(code);
    expect(materialLabel(code)).toBe(label);
  });

  test('small helpers', () => {
    expect(materialLabel('sfi')).toBe('图文笔记');
    expect(materialLabel('s', 4)).toBe('图文笔记 · 4 张原图');
    expect(truncate('一二三四五', 4)).toBe('一二三…');
    expect(truncate('一二三', 3)).toBe('一二三');
    expect(formatClock(-5)).toBe('00:00');
    expect(formatClock(3725)).toBe('1:02:05');
    expect(readingState({ stub: true })).toBe('draft');
    expect(readingState({ syncStage: 'enriching', stub: true })).toBe('enriching');
    expect(cleanAuthor(' @抖音用户 ')).toBe('');
    expect(cleanAuthor('UNKNOWN')).toBe('');
    expect(stripMarkdown('## 标题\n\n\n- **要点**  `一`\n├─ 二')).toBe('标题\n要点 一\n 二');
  });
});

describe('documents from archived and local notes', () => {
  test('the next reading supplies timed evidence, deep sections, steps and key points', async () => {
    const { buildLegacyReaderDoc, exportMarkdown, resolveRef } = await import('../../src/data/fmt/reader');
    const doc = buildLegacyReaderDoc({
      note: {
        legacyNoteId: 'L-1',
        title: '复利的误解',
        collectedDate: '2024-05-06',
        mainCol: '投资理财',
        authorName: '@老周',
        sourceUrl: 'https://www.douyin.com/video/7300000000009',
        collectionId: 'c-9',
        payload: {
          lede: '复利需要时间和不亏损。',
          nextReading: {
            assets: [
              { id: 'a1', timeMs: 12_000 },
              { id: 'a2', timeMs: 95_400 },
            ],
            evidence: [
              { id: 'e1', kind: 'speech', text: '复利最怕的是中途亏损，一次大亏要很久才补回来。', assetIds: ['a1'] },
              { id: 'e2', kind: 'screen_text', text: '年化 10% / 七年翻倍', assetIds: ['a2'] },
              { id: 'e3', kind: 'speech', text: '   ' },
            ],
            sections: [
              { id: 'x1', kind: 'source', title: '时间', body: '复利靠时间。慢慢来。', evidenceIds: ['e1', 'e2'] },
              { kind: 'interpretation', role: '没说透', body: '没讲通胀的影响。' },
              { kind: 'extension', title: '去做', body: '先算清自己的年化。' },
            ],
          },
        },
      },
    });
    expect(doc.durSec).toBe(95);
    expect(doc.col).toBe('money');
    expect(doc.awemeId).toBe('7300000000009');
    expect(doc.author).toBe('老周');
    expect(doc.segs).toEqual([{ id: 's01', t: '00:12', x: '复利最怕的是中途亏损，一次大亏要很久才补回来。' }]);
    expect(doc.frames.map((f) => [f.id, f.t, f.lines])).toEqual([['f1', '01:35', ['年化 10%', '七年翻倍']]]);
    expect(doc.deepSections.map((d) => [d.id, d.role, d.title, d.refs])).toEqual([
      ['x1', '核心拆解', '时间', ['s01', 'f1']],
      ['ds2', '没说透', '核心段落 2', ['s01']],
    ]);
    expect(doc.tk.map((k) => k.p)).toEqual(['时间 — 复利靠时间。', '核心段落 2 — 没讲通胀的影响。']);
    expect(doc.steps.map((s) => s.t)).toEqual(['去做：先算清自己的年化。']);
    expect(doc.cav).toEqual(['核心段落 2：没讲通胀的影响。']);
    expect(doc.quote).toEqual({ t: '复利最怕的是中途亏损，一次大亏要很久才补回来。', ref: 's01' });
    expect(resolveRef(doc, 'S01')).toMatchObject({ type: 's', label: '口播', t: '00:12' });
    expect(resolveRef(doc, 'f1')).toMatchObject({ type: 'f', label: '画面', text: '年化 10% / 七年翻倍' });
    expect(resolveRef(doc, 's99')).toBeNull();
    expect(exportMarkdown(doc, [{ phrase: '中途亏损', note: '记住', date: '2026-12-01' }, { phrase: '', note: '' }])).toBe(
      [
        '# 复利的误解',
        '> 复利最怕的是中途亏损，一次大亏要很久才补回来。（口播 00:12）',
        '**一句话**：复利需要时间和不亏损。\n',
        '## 要点\n1. 时间 — 复利靠时间。\n2. 核心段落 2 — 没讲通胀的影响。',
        '\n\n## 深度拆解\n### 核心拆解 · 时间\n\n复利靠时间。慢慢来。\n\n### 没说透 · 核心段落 2\n\n没讲通胀的影响。',
        '\n\n## 怎么做\n1. 去做：先算清自己的年化。',
        '\n\n## 我的纸页眉批\n- 「中途亏损」 —— 记住（2026-12-01）',
        '来源：@老周 · 2024-05-06 · https://www.douyin.com/video/7300000000009',
      ].join('\n'),
    );
  });

  test('a bare early note gets the archive caveat and bullet points from its sections', async () => {
    const { buildReaderDoc } = await import('../../src/data/fmt/reader');
    const doc = buildReaderDoc({
      id: 'n-2',
      title: '早期笔记',
      lede: '短短一句',
      sections: {
        points: '## 要点\n- **第一点**很重要\n- 短\n2. 第二点 [链接](https://x)',
        actions: '- 每天记录一次\n### 关联知识\n延伸阅读：一本讲复利与耐心的书，值得慢慢读完',
        analysis: '这是一段足够长的分析文字，用来说明底层逻辑与取舍的关系，超过三十个字。',
        caveat: '- Adaptive sample of 12 frames\n- 样本太少，结论要谨慎',
      },
    });
    expect(doc.tk.map((k) => k.p)).toEqual(['第一点很重要', '第二点 链接']);
    expect(doc.steps.map((s) => s.t)).toEqual(['每天记录一次']);
    expect(doc.deepSections.map((d) => d.id)).toEqual(['ds-analysis', 'ds-extend']);
    expect(doc.deepSections[1]?.body).toBe('延伸阅读：一本讲复利与耐心的书，值得慢慢读完');
    expect(doc.cav).toEqual(['样本太少，结论要谨慎']);
    expect(doc.quote.t).toBe('短短一句');
    expect(doc.mat).toBe('c');
    const bare = buildReaderDoc({ id: 'n-3', title: '空' });
    expect(bare.cav).toEqual(['该篇目来自早期历史归档，原文逐字稿尚未补齐，以下内容整理自既有笔记摘要。']);
    expect(bare.one).toBe('空');
  });
});

