import { describe, expect, test } from 'vitest';
import type { ReaderDoc } from '../../src/data/fmt/reader';
import {
  breakLines,
  drawPoster,
  fitLines,
  galleryLayout,
  posterCandidates,
  posterCopyText,
  posterFileName,
  posterInput,
  quoteSize,
  shownQuote,
  type PosterInput,
  type PosterTemplate,
} from '../../src/features/poster/poster';

// every character is one unit wide
const unit = (s: string) => Array.from(s).length;

describe('line breaking', () => {
  test.each([
    ['fits on one line', '一二三四', 4, ['一二三四']],
    ['breaks before the character that overflows', '一二三四五六七', 3, ['一二三', '四五六', '七']],
    ['a closing mark hangs at the end of a full line', '一二三，四五', 3, ['一二三，', '四五']],
    ['each hanging mark of the list', '甲乙」丙', 2, ['甲乙」', '丙']],
    ['a hanging mark at the very end leaves no empty line', '一二三。', 3, ['一二三。']],
    ['an opening mark does not hang', '一二三「四', 3, ['一二三', '「四']],
    ['a line never starts empty, even when one character is too wide', '一二', 0, ['一', '二']],
    ['code points, not UTF-16 units', '𠀀𠀁𠀂', 2, ['𠀀𠀁', '𠀂']],
    ['empty text is one empty line', '', 5, ['']],
  ])('%s', (_name, text, width, lines) => {
    expect(breakLines(text, width, unit)).toEqual(lines);
  });

  test('Latin stops hang too', () => {
    expect(breakLines('abc.def', 3, unit)).toEqual(['abc.', 'def']);
    expect(breakLines('abc?', 3, unit)).toEqual(['abc?']);
  });

  test.each([
    ['words move to the next line whole', 'Write the acceptance criteria first', 12, ['Write the', 'acceptance', 'criteria', 'first']],
    ['the blank a line breaks at is dropped', 'one two three', 7, ['one two', 'three']],
    ['a word wider than the line is broken between its letters', 'Supercalifragilistic', 8, ['Supercal', 'ifragili', 'stic']],
    ['Chinese and Latin mixed', '用 Cursor 写前端', 6, ['用', 'Cursor', '写前端']],
    ['a quote bracket stays with its word', '「Hello world」', 7, ['「Hello', 'world」'],],
    ['an opening mark goes along with the word it opens', '一二三「Word」', 5, ['一二三', '「Word」']],
    ['a comma after a word hangs', 'one two, three', 7, ['one two,', 'three']],
    ["apostrophes and hyphens stay inside the word", "don't stop well-known", 10, ["don't stop", 'well-known']],
  ])('%s', (_name, text, width, lines) => {
    expect(breakLines(text, width, unit)).toEqual(lines);
  });
});

describe('cutting a quote to its lines', () => {
  test.each([
    ['Chinese', `「${'字'.repeat(50)}」`, 10, 3],
    ['English', `「${'word '.repeat(40).trim()}」`, 20, 2],
    ['a stop before the cut', `「${'一二三四五六七，'.repeat(10)}」`, 8, 2],
  ])('%s: the last kept line ends in "…」" and still fits', (_name, text, width, max) => {
    const { lines, cut } = fitLines(text, width, max, unit);
    expect(cut).toBe(true);
    expect(lines).toHaveLength(max);
    const last = lines.at(-1)!;
    expect(last.endsWith('…」')).toBe(true);
    expect(last).not.toMatch(/[\s，]…」$/);
    // (a line may overhang by a hanging mark; the cut line, which gains two marks, may not)
    expect(unit(last)).toBeLessThanOrEqual(width);
  });

  test('a cut never splits a Latin word', () => {
    // the second line "acceptance criteria" has no room for "…」": the cut goes back to a blank
    const { lines } = fitLines('「Write the acceptance criteria first」', 20, 2, unit);
    expect(lines).toEqual(['「Write the', 'acceptance…」']);
  });

  test('a text that fits is not cut', () => {
    expect(fitLines('「一二三」', 10, 1, unit)).toEqual({ lines: ['「一二三」'], cut: false });
  });
});

describe('quote size', () => {
  test.each([
    ['bookmark', 34, 54],
    ['bookmark', 35, 46],
    ['bookmark', 62, 46],
    ['bookmark', 63, 39],
    ['gallery', 34, 52],
    ['gallery', 35, 44],
    ['gallery', 62, 44],
    ['gallery', 63, 38],
  ] as Array<[PosterTemplate, number, number]>)('%s, %i characters', (template, length, size) => {
    expect(quoteSize(template, '字'.repeat(length))).toBe(size);
  });

  test('counts code points', () => {
    expect(quoteSize('bookmark', '𠀀'.repeat(34))).toBe(54);
  });
});

function makeDoc(patch: Partial<ReaderDoc> = {}): ReaderDoc {
  return {
    id: '7400001',
    collectionId: 'col-1',
    awemeId: '7400001',
    legacyNoteId: null,
    col: 'kids',
    title: '把作业的选择权还给孩子',
    author: '林老师',
    date: '2026-03-08',
    durSec: 120,
    mat: 'sc',
    lede: '',
    one: '一句话总结',
    quote: { t: '作业是孩子自己的事。', ref: 's02' },
    tk: [],
    deepSections: [],
    steps: [],
    cav: [],
    segs: [
      { id: 's01', t: '00:05', x: '开场白。' },
      { id: 's02', t: '00:41', x: '作业是孩子自己的事。' },
      { id: 's03', t: '01:10', x: '只约定开始时间，不盯过程。' },
    ],
    frames: [{ id: 'f01', t: '00:50', kind: 'slide', title: '三条约定', lines: ['开始时间', '自己检查'] }],
    imgs: [],
    cap: '',
    tags: [],
    sourceUrl: '',
    idxNum: 3,
    ...patch,
  };
}

describe('quote candidates', () => {
  test('the lead quote, then the evidence of each key point, each text once', () => {
    const doc = makeDoc({
      tk: [
        { p: '主动权交回孩子', refs: ['s02'] },
        { p: '只约定开始时间', refs: ['S03', 's01'] },
        { p: '画面里的约定', refs: ['f01'] },
        { p: '  没有出处的要点  ', refs: ['s99'] },
        { p: '', refs: [] },
      ],
    });
    expect(posterCandidates(doc)).toEqual([
      { text: '作业是孩子自己的事。', ref: 's02', refText: '口播 00:41' },
      { text: '只约定开始时间，不盯过程。', ref: 's03', refText: '口播 01:10' },
      { text: '开始时间 / 自己检查', ref: 'f01', refText: '画面 00:50' },
      { text: '没有出处的要点', ref: null, refText: '' },
    ]);
  });

  test('key points that all resolve to the lead quote leave a single candidate', () => {
    const doc = makeDoc({ tk: [{ p: 'a', refs: ['s02'] }, { p: 'b', refs: ['S02'] }] });
    expect(posterCandidates(doc)).toHaveLength(1);
  });

  test('without quote and points: the one-line summary, else the title', () => {
    expect(posterCandidates(makeDoc({ quote: { t: ' ', ref: null } }))).toEqual([{ text: '一句话总结', ref: null, refText: '' }]);
    expect(posterCandidates(makeDoc({ quote: { t: '', ref: null }, one: '' }))).toEqual([
      { text: '把作业的选择权还给孩子', ref: null, refText: '' },
    ]);
  });

  test('the shown quote: candidates in turn, or the selected phrase with the lead quote reference', () => {
    const doc = makeDoc({ tk: [{ p: 'x', refs: ['s03'] }] });
    const list = posterCandidates(doc);
    expect(shownQuote(doc, list, 0, null)).toEqual({ text: '作业是孩子自己的事。', srcLabel: '原话摘录', refText: '口播 00:41' });
    expect(shownQuote(doc, list, 3, null).text).toBe('只约定开始时间，不盯过程。');
    expect(shownQuote(doc, list, 1, '不盯过程')).toEqual({ text: '不盯过程', srcLabel: '纸页划线摘录', refText: '口播 00:41' });
    expect(shownQuote(doc, [], 0, null)).toEqual({ text: doc.title, srcLabel: '原话摘录', refText: '' });
  });
});

describe('export names and the copied text', () => {
  const input = posterInput(makeDoc(), 0, { text: '作业是孩子自己的事。', srcLabel: '原话摘录', refText: '口播 00:41' });

  test('issue number at least 1', () => {
    expect(input.issueNo).toBe(1);
    expect(posterInput(makeDoc(), 12, { text: '', srcLabel: '', refText: '' }).issueNo).toBe(12);
  });

  test.each([
    ['gallery', '晓笺-7400001-精装画报.png'],
    ['bookmark', '晓笺-7400001-素雅纸签.png'],
  ] as Array<[PosterTemplate, string]>)('%s', (template, name) => {
    expect(posterFileName(input.id, template)).toBe(name);
  });

  test.each([
    [input, '「作业是孩子自己的事。」\n—— @林老师《把作业的选择权还给孩子》（口播 00:41）'],
    [{ ...input, author: '', refText: '' }, '「作业是孩子自己的事。」\n—— 《把作业的选择权还给孩子》'],
  ])('copy %#', (value, text) => {
    expect(posterCopyText(value)).toBe(text);
  });
});

// A canvas context that records what is drawn; text is one font-size unit per character.
function recorder() {
  const calls: unknown[][] = [];
  let font = '10px serif';
  const size = () => Number(/(\d+)px/.exec(font)?.[1] ?? 10);
  const gradient = { kind: 'gradient', addColorStop: (...a: unknown[]) => calls.push(['stop', ...a]) };
  const ctx = new Proxy(
    {},
    {
      get(_t, prop: string) {
        if (prop === 'measureText') return (s: string) => ({ width: Array.from(s).length * size() });
        if (prop === 'createLinearGradient') return (...a: unknown[]) => (calls.push(['gradient', ...a]), gradient);
        if (prop === 'font') return font;
        return (...a: unknown[]) => calls.push([prop, ...a]);
      },
      set(_t, prop: string, value: unknown) {
        if (prop === 'font') font = String(value);
        calls.push([`=${prop}`, value === gradient ? 'gradient' : value]);
        return true;
      },
    },
  ) as unknown as CanvasRenderingContext2D;
  return { ctx, calls };
}

function draw(input: PosterInput, template: PosterTemplate) {
  const { ctx, calls } = recorder();
  drawPoster(ctx, input, template);
  return calls;
}

describe('drawing', () => {
  const base = posterInput(makeDoc(), 3, { text: '作业是孩子自己的事。', srcLabel: '原话摘录', refText: '口播 00:41' });
  const quoteLines = (calls: unknown[][], x: number) =>
    calls.filter((c) => c[0] === 'fillText' && c[2] === x && /^[「字]/.test(String(c[1])));

  test('a long bookmark quote is cut to 8 lines, a long gallery quote to the lines that fit above its author', () => {
    const long = { ...base, text: '字'.repeat(400) };
    // 39 px characters in 790 px: 20 per line, so 400 characters would need 21 lines
    const bookmark = quoteLines(draw(long, 'bookmark'), 154);
    expect(bookmark).toHaveLength(8);
    expect(String(bookmark.at(-1)?.[1])).toMatch(/…」$/);
    // at the smallest size, 30 px, five lines of the gallery quote fit above a one-line title
    const gallery = quoteLines(draw(long, 'gallery'), 110);
    expect(gallery).toHaveLength(5);
    expect(String(gallery.at(-1)?.[1])).toMatch(/…」$/);
    // a short quote keeps its own count
    expect(quoteLines(draw({ ...long, text: '字'.repeat(30) }, 'bookmark'), 154)).toHaveLength(3); // 32 characters of 54 px, 14 to a line
  });

  // baselines of the quote lines, the author line and the title lines on the gallery poster
  function galleryRows(calls: unknown[][], title: string) {
    const texts = calls.filter((c) => c[0] === 'fillText') as Array<[string, string, number, number]>;
    const quote = texts.filter((c) => c[2] === 110 && !String(c[1]).startsWith('——'));
    const author = texts.find((c) => c[2] === 110 && String(c[1]).startsWith('——'))!;
    const titles = texts.filter((c) => c[2] === 104);
    const sizes = calls.filter((c) => c[0] === '=font').map((c) => String(c[1]));
    return { quote, author, titles, sizes, title };
  }

  test.each([
    ['20 Chinese characters', '字'.repeat(20), '短标题'],
    ['70 Chinese characters', '字'.repeat(70), '短标题'],
    ['120 Chinese characters', '字'.repeat(120), '把作业的选择权还给孩子：一位小学老师的三条约定，以及家长退出监工位置之后的真实变化与反复'],
    ['six lines at 38 px', '字'.repeat(130), '短标题'],
    ['300 Chinese characters', '字'.repeat(300), '把作业的选择权还给孩子：一位小学老师的三条约定，以及家长退出监工位置之后的真实变化与反复'],
    ['an English quote', 'Write the acceptance criteria first, then let the agent write the code. '.repeat(4).trim(), 'A title'],
  ])('%s: the author sits below the quote and the title above the dashed rule', (_name, text, title) => {
    const rows = galleryRows(draw({ ...base, text, title }, 'gallery'), title);
    const lastQuote = rows.quote.at(-1)![3];
    const lineHeight = rows.quote.length > 1 ? rows.quote[1]![3] - rows.quote[0]![3] : 0;
    expect(rows.quote.length).toBeLessThanOrEqual(6);
    // the author line's baseline is a full 78 px below the quote's last baseline
    expect(rows.author[3] - lastQuote).toBe(78);
    expect(lineHeight === 0 || lineHeight >= 52).toBe(true);
    // the title's last line ends clear of the dashed rule at 1226
    expect(rows.titles.at(-1)![3]).toBeLessThanOrEqual(1226 - 22);
    expect(rows.titles.length).toBeLessThanOrEqual(2);
  });

  test('a gallery quote is set smaller before it is cut, never below 30 px', () => {
    const quoteFont = (text: string) => {
      const layout = galleryLayout(text, '短标题', (s, font) => Array.from(s).length * Number(/(\d+)px/.exec(font)![1]));
      return [layout.size, layout.lines.length, layout.cut];
    };
    expect(quoteFont('字'.repeat(14))).toEqual([52, 1, false]);
    expect(quoteFont('字'.repeat(20))).toEqual([52, 2, false]);
    expect(quoteFont('字'.repeat(50))).toEqual([44, 3, false]);
    // 38 px would need six lines, which the title would not fit under
    const [size, lines, cut] = quoteFont('字'.repeat(120));
    expect(size).toBeLessThan(38);
    expect(size).toBeGreaterThanOrEqual(30);
    expect(cut).toBe(false);
    expect(lines).toBeLessThanOrEqual(6);
    expect(quoteFont('字'.repeat(300))).toEqual([30, 5, true]);
  });

  test('the same note draws the same poster; another note another cover and pattern', () => {
    expect(draw(base, 'gallery')).toEqual(draw(base, 'gallery'));
    expect(draw(base, 'bookmark')).toEqual(draw(base, 'bookmark'));
    expect(draw({ ...base, id: '7400002' }, 'gallery')).not.toEqual(draw(base, 'gallery'));
  });

  test('the texts of each template', () => {
    const texts = (calls: unknown[][]) => calls.filter((c) => c[0] === 'fillText').map((c) => c[1]);
    expect(texts(draw(base, 'gallery'))).toEqual(
      expect.arrayContaining(['原话摘录  ·  口播 00:41', '「作业是孩子自己的事。」', '—— @林老师', '《把作业的选择权还给孩子》', 'No. 3', '把吃灰的收藏夹，读成一本自己的纸刊']),
    );
    expect(texts(draw(base, 'bookmark'))).toEqual(
      expect.arrayContaining(['晓笺素笺  ·  育儿亲子', '2026 · 03 · 08', '@林老师  ·  口播 00:41', '原话摘录 · 口播 00:41', '每一句结论，都能点回原话或画面']),
    );
  });
});
