// The evidence pipeline on the four shapes the cloud and the local reading server send: a
// library item, an item detail, an archived note and a local note (fixtures shared with the
// page tests).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, test, vi } from 'vitest';
import {
  buildItemReaderDoc,
  buildLegacyReaderDoc,
  buildReaderDoc,
  exportMarkdown,
  localDate,
  resolveRef,
  toNoteSummary,
  type ReaderDoc,
} from '../../src/data/fmt';
import { loadLocalIndex, loadLocalNote } from '../../src/data/store/local-files';

const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');
function fixture<T = unknown>(name: string): T {
  return JSON.parse(fs.readFileSync(path.join(fixtures, name), 'utf8')) as T;
}

const libraryItem = fixture<Parameters<typeof toNoteSummary>[0] & { collected_at: number }>('notes-library-item.json');
const itemDetail = fixture<Parameters<typeof buildItemReaderDoc>[0]>('notes-item-detail.json');
const archived = fixture<Parameters<typeof buildLegacyReaderDoc>[0]>('notes-archived-note.json');
const localNote = fixture<Parameters<typeof buildReaderDoc>[0]>('notes-local-note.json');

// Every marker a page can draw: the lead quote, key points, deep sections and steps.
function allRefs(doc: ReaderDoc): string[] {
  return [
    ...(doc.quote.ref ? [doc.quote.ref] : []),
    ...doc.tk.flatMap((k) => k.refs),
    ...doc.deepSections.flatMap((d) => d.refs),
    ...doc.steps.flatMap((s) => s.refs),
  ];
}

describe('a library item', () => {
  test('becomes the note summary lists and covers use', () => {
    const note = toNoteSummary(libraryItem);
    expect(note).toMatchObject({
      id: '7301234567890123',
      title: '先写验收标准，再让 AI 动手',
      date: localDate(libraryItem.collected_at),
      col: 'code',
      rawCat: 'AI编程',
      score: 4,
      lede: '让 AI 动手之前，先把验收标准写下来。',
      author: '周末写代码',
      tags: ['验收标准', 'AI编程', 'Cursor'],
      mat: { caption: true, speech: true, screen: null },
      src: '收藏',
      deep: true,
      acts: 1,
      stub: false,
      syncStage: 'ready',
      url: 'https://www.douyin.com/video/7301234567890123',
      coverUrl: 'https://p3.example.com/cover/7301234567890123.jpeg',
    });
    expect(note.text.split('\n')).toEqual([
      '先写验收标准，再让 AI 动手',
      '验收标准 AI编程 Cursor',
      '让 AI 动手之前，先把验收标准写下来。',
      '先写三条验收标准',
      '把标准贴进提示词',
    ]);
  });
});

const documents: Array<{
  shape: string;
  build: () => ReaderDoc;
  ids: Partial<ReaderDoc>;
  segs: Array<[string, string]>;
  frames: Array<[string, string, string]>;
  quote: ReaderDoc['quote'];
  points: Array<[string, string[]]>;
  deep: Array<[string, string, string[]]>;
  steps: string[];
  cav: string[];
}> = [
  {
    shape: 'item detail',
    build: () => buildItemReaderDoc(itemDetail, 3),
    ids: { id: '7301234567890123', collectionId: 'c-101', awemeId: '7301234567890123', col: 'code', mat: 'sfc', durSec: 240, idxNum: 3 },
    // stamped lines keep their stamp; the unstamped last line sits at 3/4 of the 240 s
    segs: [
      ['s01', '00:03'],
      ['s02', '00:21'],
      ['s03', '00:58'],
      ['s04', '03:00'],
    ],
    // labelled blocks without a clock sit at the middle of their share of the duration
    frames: [
      ['f1', '00:40', 'slide'],
      ['f2', '02:00', 'code'],
      ['f3', '01:40', 'subtitle'],
    ],
    quote: { t: '验收标准写不出来，说明你自己还没想清楚。', ref: 's03' },
    points: [
      ['先写三条验收标准', ['s02', 'f1']],
      ['把标准贴进提示词', ['s04', 'f3']],
    ],
    deep: [],
    steps: ['每次开工前写三条验收标准'],
    cav: ['后半段口播有背景音乐，个别字词按画面校对。'],
  },
  {
    shape: 'archived note',
    build: () => buildLegacyReaderDoc(archived, 2),
    ids: { id: 'L-2024-031', collectionId: 'c-7', awemeId: '7412345678901234', legacyNoteId: 'L-2024-031', col: 'kids', durSec: 132, author: '安安妈妈讲教育' },
    // timed by their first asset; the blank evidence item is no segment
    segs: [
      ['s01', '00:08'],
      ['s02', '02:12'],
    ],
    frames: [['f1', '00:47', 'slide']],
    quote: { t: '作业是孩子的事，不是你的事。', ref: 's01' },
    points: [
      ['分清课题 — 作业的后果由孩子承担，所以作业是孩子的课题。', ['s01', 'f1']],
      ['焦虑会转移 — 家长越着急，孩子越把责任推给家长。', ['s02']],
    ],
    // an evidence id that names nothing ("ev9") leaves no marker behind; a blank section is skipped
    deep: [
      ['k1', '核心拆解', ['s01', 'f1']],
      ['ds2', '深度剖析', ['s02']],
    ],
    steps: ['今晚就试：只问一句“需要我帮什么”，然后离开书桌。'],
    cav: [],
  },
  {
    shape: 'local note',
    build: () => buildReaderDoc(localNote, 5, 'c-55'),
    ids: { id: 'n-local-12', collectionId: 'c-55', awemeId: '7398765432109876', col: 'design', durSec: 0, one: '一页一事，标题即结论。' },
    // four sentences over max(60, 4 x 14) seconds
    segs: [
      ['s01', '00:00'],
      ['s02', '00:15'],
      ['s03', '00:30'],
      ['s04', '00:45'],
    ],
    frames: [
      ['f1', '00:15', 'slide'],
      ['f2', '00:45', 'slide'],
    ],
    quote: { t: '很多人的 PPT 一页塞了五个观点。', ref: 's01' },
    points: [
      ['一页只放一个观点，观众才记得住', ['s02', 'f1']],
      ['标题直接写成结论句', ['s04', 'f2']],
    ],
    deep: [['ds-extend', '延展关联', []]],
    steps: ['把现有 PPT 每页的标题改写成结论'],
    cav: ['只讨论了汇报类 PPT'],
  },
];

describe.each(documents)('the reader document of an $shape', (c) => {
  const doc = c.build();

  test('identities, column and duration', () => {
    expect(doc).toMatchObject(c.ids);
  });

  test('segments and frames carry ids and clock times', () => {
    expect(doc.segs.map((s) => [s.id, s.t])).toEqual(c.segs);
    expect(doc.frames.map((f) => [f.id, f.t, f.kind])).toEqual(c.frames);
  });

  test('lead quote, key points, deep sections, steps and caveats point at their evidence', () => {
    expect(doc.quote).toEqual(c.quote);
    expect(doc.tk.map((k) => [k.p, k.refs])).toEqual(c.points);
    expect(doc.deepSections.map((d) => [d.id, d.role, d.refs])).toEqual(c.deep);
    expect(doc.steps.map((s) => s.t)).toEqual(c.steps);
    expect(doc.cav).toEqual(c.cav);
  });

  test('every marker resolves to evidence with text', () => {
    const refs = allRefs(doc);
    expect(refs.length).toBeGreaterThan(0);
    for (const ref of refs) {
      const hit = resolveRef(doc, ref);
      expect(hit, ref).not.toBeNull();
      expect(hit?.text.trim(), ref).not.toBe('');
      expect(hit?.type).toBe(ref[0]);
    }
  });
});

describe('resolveRef across the shapes', () => {
  const item = buildItemReaderDoc(itemDetail);
  test.each([
    ['S03', { id: 's03', type: 's', label: '口播', t: '00:58', text: '验收标准写不出来，说明你自己还没想清楚。' }],
    ['f1', { id: 'f1', type: 'f', label: '画面', t: '00:40', text: '验收标准 / 输入是什么 / 输出是什么' }],
    ['s09', null],
    ['f9', null],
    ['', null],
  ])('%j', (ref, expected) => {
    expect(resolveRef(item, ref)).toEqual(expected);
  });

  test('images are found by id, title or "图 n"', () => {
    const doc = buildItemReaderDoc({
      content: {
        title: '图文',
        status: 'complete',
        evidence_json: JSON.stringify([
          { id: 'gallery-1', type: 'gallery', title: '图解三步', text: '第一页' },
          { type: 'image', text: '' },
          { type: 'speech', text: '' },
        ]),
      },
    });
    expect(doc.imgs.map((i) => [i.id, i.no, i.title])).toEqual([
      ['i1', 1, '图解三步'],
      ['i2', 2, '原图 2'],
    ]);
    // an evidence entry without text is no segment, so the quote falls to the image line
    expect(doc.segs).toEqual([]);
    expect(doc.quote).toEqual({ t: '第一页', ref: 'i1' });
    expect(resolveRef(doc, '图 2')?.id).toBe('i2');
    expect(resolveRef(doc, '图解三步')?.id).toBe('i1');
    expect(resolveRef(doc, 'I1')).toMatchObject({ type: 'i', label: '图', text: '第一页' });
  });
});

describe('exportMarkdown', () => {
  test('a local note with its quote, points, deep section, steps and margin notes', () => {
    const doc = buildReaderDoc(localNote, 5, 'c-55');
    expect(
      exportMarkdown(doc, [
        { phrase: '一页只讲一件事', note: '下周汇报就用', date: '2026-12-01' },
        { phrase: '标题', note: '' },
        { phrase: '', note: '' },
      ]),
    ).toBe(
      [
        '# 一页 PPT 只讲一件事',
        '> 很多人的 PPT 一页塞了五个观点。（口播 00:00）',
        '**一句话**：一页一事，标题即结论。\n',
        '## 要点\n1. 一页只放一个观点，观众才记得住\n2. 标题直接写成结论句',
        '\n\n## 深度拆解\n### 延展关联 · 关联知识与补充视角\n\n金字塔原理：结论先行，以上统下，归类分组，逻辑递进。',
        '\n\n## 怎么做\n1. 把现有 PPT 每页的标题改写成结论',
        // a margin note without a date gets no empty brackets
        '\n\n## 我的纸页眉批\n- 「一页只讲一件事」 —— 下周汇报就用（2026-12-01）\n- 「标题」',
        '来源：@版式研究所 · 2025-11-02 · https://www.douyin.com/video/7398765432109876',
      ].join('\n'),
    );
  });

  test('an item still being processed exports title and source only', () => {
    const doc = buildItemReaderDoc({ content: { aweme_id: '7301234567890123', title: '处理中', status: 'processing' }, pendingJob: { status: 'running', mediaReady: true } });
    expect(doc.readingState).toBe('enriching');
    expect(exportMarkdown(doc, [])).toBe(`# 处理中\n来源：${doc.date} · https://www.douyin.com/video/7301234567890123`);
  });

  test('related knowledge of a reading joins the extension section under its own heading', () => {
    const doc = buildReaderDoc(
      { id: 'n-1', title: '题', sections: { extend: '原有的延展内容写在这里。', actions: '- 旧的动作不再使用' } },
      1,
      null,
      { reading: { relatedKnowledge: '新的关联知识，足够长的一段说明文字。', actions: '- 新的动作照着做' } },
    );
    expect(doc.deepSections.find((d) => d.id === 'ds-extend')?.body).toBe(
      '原有的延展内容写在这里。\n\n### 关联知识\n\n新的关联知识，足够长的一段说明文字。',
    );
    expect(doc.steps.map((s) => s.t)).toEqual(['新的动作照着做']);
  });
});

describe('local reading files', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  function serve(status: number, body: string) {
    const fetch = vi.fn(async () => new Response(body, { status }));
    vi.stubGlobal('window', {});
    vi.stubGlobal('fetch', fetch);
    return fetch;
  }

  test.each([
    [200, JSON.stringify({ meta: { root: 'r' }, notes: [{ id: 'a' }] }), { meta: { root: 'r' }, notes: [{ id: 'a' }] }],
    [200, JSON.stringify({ notes: 'x' }), { meta: {}, notes: [] }],
    [200, 'null', null],
    [200, '', null],
    [200, '{broken', null],
    [404, JSON.stringify({ notes: [] }), null],
  ])('index reply %i %j', async (status, body, expected) => {
    const fetch = serve(status, body);
    expect(await loadLocalIndex(7)).toEqual(expected);
    expect(fetch).toHaveBeenCalledWith('/data/index.json?v=7', { credentials: 'same-origin' });
  });

  test.each([
    [404, '{}'],
    [200, ''],
    [200, '[]'],
    [200, 'null'],
  ])('a note reply %i %j is CONTENT_NOT_FOUND', async (status, body) => {
    serve(status, body);
    await expect(loadLocalNote('n-1')).rejects.toMatchObject({ code: 'CONTENT_NOT_FOUND' });
  });

  test('a note id is encoded into the path and a dot path never leaves the folder', async () => {
    const fetch = serve(200, JSON.stringify(localNote));
    expect((await loadLocalNote('a/b c')).id).toBe('n-local-12');
    expect(fetch).toHaveBeenCalledWith('/data/notes/a%2Fb%20c.json', { credentials: 'same-origin' });
    await expect(loadLocalNote('..')).rejects.toMatchObject({ code: 'CONTENT_NOT_FOUND' });
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});
