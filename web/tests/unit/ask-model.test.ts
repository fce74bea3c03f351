import { describe, expect, test } from 'vitest';
import fixture from '../fixtures/ask-library.json';
import type { AskReply } from '../../src/data/api';
import {
  askSuggestions,
  closestNote,
  localModel,
  modelFromCloud,
  questionFrom,
  quoteAuthor,
  quoteRefKind,
  splitSentences,
  segmentHolding,
  stripCitationMarkers,
} from '../../src/features/ask/ask-model';
import { toNoteSummary, type LibraryItem, type NoteSummary } from '../../src/data/fmt/notes';
import { buildNoteIndex } from '../../src/data/store/search';

const notes = (fixture.items as LibraryItem[]).map(toNoteSummary);
const byId = new Map(notes.map((n) => [n.id, n]));
const index = buildNoteIndex(notes);

describe('citation markers', () => {
  test.each([
    ['先写验收标准再动手 [s1, f12]', '先写验收标准再动手'],
    ['先写验收标准再动手【s03、i2】。', '先写验收标准再动手。'],
    ['先写验收标准（S1，s2）再动手', '先写验收标准再动手'],
    ['句中 [a1] 与句尾 (b22)', '句中 与句尾'],
    // not markers: a word, four digits, a bare number
    ['参考 [见下文] 与 [s1234] 和 [12]', '参考 [见下文] 与 [s1234] 和 [12]'],
    ['  只有空白  ', '只有空白'],
  ])('%j', (input, expected) => {
    expect(stripCitationMarkers(input, ['s1', 'f12', 's03', 'i2', 's2', 'a1', 'b22', 's1234'])).toBe(expected);
  });

  test.each([
    // brackets that name no evidence of the answer are the statement's own text
    ['多吃富含维生素（B12）的食物', ['q1', 'q2'], '多吃富含维生素（B12）的食物'],
    ['选 A4 纸 (A4) 打印', ['q1'], '选 A4 纸 (A4) 打印'],
    ['型号 [K2] 更轻', ['q1'], '型号 [K2] 更轻'],
    // a bracket that mixes a known id with anything else is kept whole
    ['见图（q1、B12）', ['q1'], '见图（q1、B12）'],
    // markers of the answer's evidence go, whatever their case
    ['多吃富含维生素（B12）的食物 [q1, q2]', ['q1', 'q2'], '多吃富含维生素（B12）的食物'],
    ['先定标准（Q1）再动手', ['q1'], '先定标准再动手'],
    ['以画面为准【S03】', ['s03'], '以画面为准'],
  ])('%j with evidence %j', (input, ids, expected) => {
    expect(stripCitationMarkers(input, ids)).toBe(expected);
  });
});

describe('label and type of a quote', () => {
  test.each([
    ['历史笔记 s03', 'speech', { label: '历史笔记', time: '归档', type: 's' }],
    ['纸页眉批', 'visual', { label: '纸页眉批', time: '归档', type: 's' }],
    ['摘录', undefined, { label: '摘录', time: '归档', type: 's' }],
    ['口播 01:23', 'visual', { label: '口播', time: '01:23', type: 's' }],
    ['画面02:10', 'speech', { label: '画面', time: '02:10', type: 'f' }],
    ['图 3', 'speech', { label: '图', time: '3', type: 'i' }],
    ['口播', 'speech', { label: '口播', time: '原话', type: 's' }],
    ['', 'visual', { label: '画面', time: '原话', type: 'f' }],
    ['正文', 'gallery', { label: '图', time: '原话', type: 'i' }],
    [null, 'caption', { label: '口播', time: '原话', type: 's' }],
  ])('%j / %j', (label, sourceType, expected) => {
    expect(quoteRefKind(label, sourceType)).toEqual(expected);
  });

  test.each([
    ['  阿杰 ', '阿杰'],
    ['未知作者', ''],
    ['原视频作者', ''],
    ['昵称已重置', ''],
    ['用户已注销', ''],
    ['', ''],
    [undefined, ''],
  ])('author %j', (name, expected) => {
    expect(quoteAuthor(name)).toBe(expected);
  });
});

const A = notes[0] as NoteSummary;
const B = notes[1] as NoteSummary;

describe('the model of a cloud answer', () => {
  const reply: AskReply = {
    refused: false,
    charged: true,
    quotes: [
      { awemeId: A.id, title: 'A 标题', authorName: '未知作者', refId: 'q1', sourceRefId: 'S03', refLabel: '口播 00:12', quoteText: '第一句' },
      { legacyNoteId: 'legacy-9', awemeId: 'ignored', title: '归档', authorName: '老周', refId: 'q2', refLabel: '历史笔记 n2', quoteText: '第二句' },
      { awemeId: A.id, title: 'A again', refId: 'q3', sourceType: 'visual', quoteText: '<b>第三句</b>' },
      { title: '无出处', refId: 'q4', quoteText: '没有任何 id' },
    ],
    synthesis: {
      consensus: [{ statement: '两篇都说先定标准 [q1, q2]', refs: ['q1', 'q2', 'q3'] }, { statement: '  ', refs: ['q1'] }],
      perspectives: [{ label: '视角', statement: '只出现在未知出处里', refs: ['nope'] }],
      caveat: '  样本少  ',
    },
  };

  test('sources, refs and excerpts follow the quotes', () => {
    const m = modelFromCloud(reply, 'synthesis', byId, '2026-01-02');
    expect(m.refused).toBe(false);
    expect(m.sources.map((s) => [s.n, s.id, s.title, s.col, s.author, s.date])).toEqual([
      [1, A.id, 'A 标题', A.col, A.author, A.date],
      [2, 'legacy-9', '归档', 'ai', '老周', '2026-01-02'],
    ]);
    expect(m.sources[0]?.refs.map((r) => [r.id, r.label, r.time, r.type])).toEqual([
      ['S03', '口播', '00:12', 's'],
      ['q3', '画面', '原话', 'f'],
    ]);
    expect(m.excerpts.map((e) => [e.n, e.noteId, e.refId, e.text])).toEqual([
      [1, A.id, 'S03', '第一句'],
      [2, 'legacy-9', 'q2', '第二句'],
      [1, A.id, 'q3', '<b>第三句</b>'],
    ]);
    expect(m.quoteCount).toBe(3);
    expect(m.columnCount).toBe(new Set([A.col, 'ai']).size);
    expect(m.caveat).toBe('样本少');
  });

  test('statements lose their markers, cite distinct sources and list the authors', () => {
    const m = modelFromCloud(reply, 'synthesis', byId, '2026-01-02');
    expect(m.consensus).toEqual([{ text: '两篇都说先定标准', cites: [1, 2], authors: [A.author, '老周'] }]);
    // an unknown ref counts as the first source
    expect(m.perspectives).toEqual([{ label: '视角', text: '只出现在未知出处里', cites: [1] }]);
    expect(m.lines).toEqual([]);
  });

  test("a statement keeps its own brackets; only markers of the answer's evidence are stripped", () => {
    const m = modelFromCloud(
      {
        quotes: [{ awemeId: A.id, refId: 'q1', sourceRefId: 'S02', quoteText: '第一句' }],
        synthesis: {
          consensus: [{ statement: '多吃富含维生素（B12）的食物 [q1]', refs: ['q1'] }],
          perspectives: [{ label: '视角', statement: '补充维生素 D（D3）与钙（s02）', refs: ['S02'] }],
        },
      },
      'synthesis',
      byId,
      '2026-01-02',
    );
    expect(m.consensus.map((c) => c.text)).toEqual(['多吃富含维生素（B12）的食物']);
    expect(m.perspectives.map((p) => p.text)).toEqual(['补充维生素 D（D3）与钙']);
  });

  test('synthesis without consensus or perspectives shows the first five excerpts; quotes mode shows none', () => {
    const quotes = Array.from({ length: 7 }, (_, i) => ({ awemeId: `n${i % 3}`, refId: `r${i}`, quoteText: `原话${i}` }));
    const synth = modelFromCloud({ quotes, synthesis: { consensus: [], perspectives: [] } }, 'synthesis', byId, '2026-01-02');
    expect(synth.lines).toEqual([0, 1, 2, 3, 4].map((i) => ({ text: `原话${i}`, cites: [(i % 3) + 1] })));
    const plain = modelFromCloud({ quotes }, 'quotes', byId, '2026-01-02');
    expect(plain.lines).toEqual([]);
    expect(plain.excerpts).toHaveLength(7);
  });

  test.each([
    [{ refused: true, refusalMessage: ' 证据不足 ', synthesis: { caveat: '边界' } }, '证据不足'],
    [{ refused: true, synthesis: { caveat: '只有边界' } }, '只有边界'],
    [{ refused: true }, null],
    [{ refused: false, quotes: [] }, null],
    [{ quotes: [{ title: '无 id', quoteText: 'x' }], refusalMessage: '无' }, '无'],
  ] as Array<[AskReply, string | null]>)('refused %#', (r, message) => {
    const m = modelFromCloud(r, 'synthesis', byId, '2026-01-02');
    expect(m.refused).toBe(true);
    expect(m.message).toBe(message);
    expect(m.sources).toEqual([]);
  });
});

describe('the local answer', () => {
  test('sentences end at Chinese and Latin stops and at line breaks, and keep 10 to 180 characters', () => {
    expect(splitSentences('：第一句话足足有十个字了。短句！\n，第二行也有十个字以上呢;x?' + '长'.repeat(181) + '。')).toEqual([
      '第一句话足足有十个字了。',
      '第二行也有十个字以上呢;',
    ]);
  });

  test('a question matching one sentence in each of two notes gives one consensus item and two perspectives', () => {
    const m = localModel('怎样让孩子主动写作业？', byId, index);
    expect(m.refused).toBe(false);
    expect(new Set(m.sources.map((s) => s.id))).toEqual(new Set([A.id, B.id]));
    expect(m.lines.map((l) => l.text).sort()).toEqual(
      ['想让孩子主动写作业，先把作业的选择权还给他。', '要让孩子主动写作业，家长先退出监工的位置。'].sort(),
    );
    // the homework-splitting note mentions 作业 too, but below the 0.4 match
    expect(m.sources.some((s) => s.title === '周末作业拆分法')).toBe(false);
    const first = m.lines[0];
    expect(m.consensus).toEqual([{ text: first?.text, cites: first?.cites, authors: [m.sources[(first?.cites[0] ?? 1) - 1]?.author] }]);
    expect(m.perspectives.map((p) => p.label)).toEqual(m.sources.map((s) => `育儿亲子 · @${s.author}`));
    expect(m.perspectives.map((p) => p.text)).toEqual(m.sources.map((s) => s.refs[0]?.text));
    // the sentences are the notes' own text: no segment is named for them (the page finds the
    // segment that holds each one when it is opened)
    expect(m.excerpts.map((e) => e.refId)).toEqual(['', '']);
    expect(m.sources.map((s) => s.refs.map((r) => [r.id, r.label, r.type]))).toEqual([[['', '原话', 's']], [['', '原话', 's']]]);
    expect(m.columnCount).toBe(1);
  });

  test.each([
    ['word for word', '先把作业的选择权还给他。', 's02'],
    ['apart from blanks, punctuation and case', '先把作业的 选择权，还给他', 's02'],
    ['Latin in another case', 'Let The Kid Decide', 's03'],
    ['held by no segment', '家长先退出监工的位置。', null],
    ['only part of it in a segment', '先把作业的选择权还给他，然后退出监工', null],
    ['nothing but punctuation', '。！', null],
  ])('the segment holding a sentence: %s', (_name, sentence, id) => {
    const segs = [
      { id: 's01', x: '今天聊聊写作业。' },
      { id: 's02', x: '想让孩子主动写作业，先把作业的选择权还给他。' },
      { id: 's03', x: 'So let the kid decide when to start.' },
    ];
    expect(segmentHolding(sentence, segs)).toBe(id);
  });

  test('one matching note: lines but neither consensus nor perspectives', () => {
    const m = localModel('间隔重复怎么背单词', byId, index);
    expect(m.sources.map((s) => s.title)).toEqual(['背单词的间隔重复']);
    expect(m.lines).toHaveLength(1);
    expect(m.consensus).toEqual([]);
    expect(m.perspectives).toEqual([]);
  });

  test.each([
    ['nothing in the library answers', '量子计算机的纠错原理', byId, index],
    ['no index yet', '让孩子主动写作业', byId, null],
    ['no notes', '让孩子主动写作业', new Map(), index],
  ])('refused: %s', (_name, q, lookup, idx) => {
    const m = localModel(q, lookup as Map<string, NoteSummary>, idx);
    expect(m.refused).toBe(true);
    expect(m.message).toBeNull();
  });

  test('the closest note is the best search hit', () => {
    expect(closestNote('手冲咖啡', byId, index)?.title).toBe('手冲咖啡的水温');
    expect(closestNote('手冲咖啡', byId, null)).toBeNull();
  });
});

describe('the question of an address', () => {
  test.each([
    ['  从查询  ', '路由', '从查询'],
    [null, '%E5%AD%A9%E5%AD%90%20', '孩子'],
    [null, '100%好用', '100%好用'],
    [null, '%E5%AD%A9%', '%E5%AD%A9%'],
    ['', undefined, ''],
    ['  ', '路由', '路由'],
  ])('%j %j', (query, param, expected) => {
    expect(questionFrom(query, param)).toBe(expected);
  });
});

describe('suggestions', () => {
  const note = (title: string, ready = true): NoteSummary => ({ ...A, id: title, title, syncStage: ready ? 'ready' : 'enriching' });

  test('two notes, none ready: only the last resort', () => {
    expect(askSuggestions([note('甲乙丙丁戊', false), note('己庚辛壬癸', false)], '今日之问')).toEqual(['比特币明年会涨到多少？']);
  });

  test('the question of the day first, then ready titles up to three, then the general questions', () => {
    const list = [note('短'), note('一二三四五六七八九十一二三四五六七八'), note('未就绪的标题', false), note('第三篇标题'), note('第四篇标题')];
    expect(askSuggestions(list, '今日之问')).toEqual([
      '今日之问',
      '关于「一二三四五六七八九十一二三四五…」，收藏里的核心做法是什么？',
      '关于「第三篇标题」，收藏里的核心做法是什么？',
      '比特币明年会涨到多少？',
    ]);
    const twelve = [...list, ...Array.from({ length: 7 }, (_, i) => note(`其他标题${i}`, false))];
    expect(askSuggestions(twelve, null)).toEqual([
      '关于「一二三四五六七八九十一二三四五…」，收藏里的核心做法是什么？',
      '关于「第三篇标题」，收藏里的核心做法是什么？',
      '关于「第四篇标题」，收藏里的核心做法是什么？',
      '让 AI 帮我干活，怎样才能少返工？',
    ]);
  });

  test('no duplicates and never more than four', () => {
    const same = Array.from({ length: 14 }, () => note('同一个标题呀'));
    const out = askSuggestions(same, '关于「同一个标题呀」，收藏里的核心做法是什么？');
    expect(out).toEqual([
      '关于「同一个标题呀」，收藏里的核心做法是什么？',
      '让 AI 帮我干活，怎样才能少返工？',
      '孩子写作业磨蹭怎么办？',
      '外贸为什么总在打价格战？',
    ]);
  });
});
