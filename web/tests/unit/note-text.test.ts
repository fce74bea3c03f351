// Small texts read from real notes: placeholder actions, labels of image evidence, the
// Markdown export's headings and source line, frame titles, dates and list markers.
import { describe, expect, test } from 'vitest';
import {
  buildFrames,
  buildItemReaderDoc,
  buildReaderDoc,
  cleanLine,
  exportMarkdown,
  localDate,
  longDate,
  parseSummary,
  resolveRef,
  shortDate,
  stripMarkdown,
  toNoteSummary,
  weekdayLabel,
} from '../../src/data/fmt';
import { posterCandidates } from '../../src/features/poster/poster';

describe('placeholder actions', () => {
  test.each([
    // placeholders: a marker alone, before a mark, or before a word saying nothing is there
    ['无', false],
    ['无。', false],
    ['无：视频未给出可执行步骤', false],
    ['无相关行动建议', false],
    ['无具体操作步骤', false],
    ['暂无', false],
    ['暂无具体行动', false],
    ['未提供可执行的建议', false],
    ['未明确', false],
    ['缺乏依据，不做推荐', false],
    ['素材未提供步骤', false],
    // real actions that merely start with 无
    ['无论多忙，每天读一篇', true],
    ['无需工具，直接上手', true],
    ['无糖饮料替换奶茶', true],
    ['无痛起床：闹钟放远一点', true],
    // a full sentence after the marker carries content
    ['无。补充说明', true],
    ['每天练一次。', true],
  ])('%j kept: %s', (action, kept) => {
    expect(parseSummary(JSON.stringify({ actions: [action] })).actions).toEqual(kept ? [action] : []);
  });

  test('the summary counts only the real actions', () => {
    const note = toNoteSummary({
      status: 'complete',
      structured_summary: JSON.stringify({ actions: ['无论多忙，每天读一篇', '无需工具，直接上手', '暂无', '无相关建议'] }),
    });
    expect(note.acts).toBe(2);
  });
});

function pictureDoc() {
  return buildItemReaderDoc({
    content: {
      aweme_id: '7301234567890123',
      title: '三张图讲清楚',
      status: 'complete',
      media_type: 'image_album',
      structured_summary: JSON.stringify({ goldenQuote: '第二页写着先做最小的一步', coreArguments: [{ point: '先做最小的一步' }] }),
      evidence_json: JSON.stringify([
        { type: 'image', text: '第一页的字' },
        { type: 'image', text: '第二页写着先做最小的一步' },
      ]),
    },
  });
}

describe('labels of image evidence', () => {
  test('an image reference reads "图 n" once wherever it is shown', () => {
    const doc = pictureDoc();
    const r = resolveRef(doc, 'i2');
    expect(r && `${r.label} ${r.t}`).toBe('图 2');
    expect(doc.quote.ref).toBe('i2');
    expect(exportMarkdown(doc).split('\n')[1]).toBe('> 第二页写着先做最小的一步（图 2）');
    expect(posterCandidates(doc)[0]?.refText).toBe('图 2');
  });
});

describe('the Markdown export', () => {
  const base = () =>
    buildReaderDoc({ id: 'n1', title: '标题', date: '2025-03-01', author: '小明', url: 'https://example.com/a', sections: {} });

  test.each([
    [{ author: '小明' }, '来源：@小明 · 2025-03-01 · https://example.com/a'],
    [{ author: '' }, '来源：2025-03-01 · https://example.com/a'],
    [{ author: '', sourceUrl: '' }, '来源：2025-03-01'],
    [{ author: '小明', date: '', sourceUrl: '' }, '来源：@小明'],
  ])('the source line of %j', (over, line) => {
    const md = exportMarkdown({ ...base(), ...over });
    expect(md.split('\n').at(-1)).toBe(line);
    expect(md).not.toMatch(/@ |@$/m);
  });

  test('a title or section heading with line breaks stays one heading line', () => {
    const doc = buildReaderDoc({
      id: 'n2',
      title: '第一行\n# 第二行\r\n第三行',
      sections: { analysis: '这是一段足够长的分析文字，用来生成深度段落，至少三十个字才可以成立。' },
    });
    doc.deepSections[0]!.title = '上\n下';
    const lines = exportMarkdown(doc).split('\n');
    expect(lines[0]).toBe('# 第一行 # 第二行 第三行');
    expect(lines.filter((l) => /^#\s/.test(l))).toHaveLength(1);
    expect(lines).toContain('### 深度分析 · 上 下');
    expect(lines).not.toContain('下');
  });
});

describe('frame titles', () => {
  test.each([
    ['### 总结\n一行字\n\n## 第二页\n两行字', ['总结', '第二页']],
    ['[图1] ## 标题页\n副标题', ['标题页']],
    ['###没有空格\n一行字', ['没有空格']],
    // in code the "#" is the code's own
    ['#include <stdio.h>\nint main() { return 0; }', ['#include <stdio.h>']],
  ])('%j', (text, titles) => {
    expect(buildFrames(text).map((f) => f.title)).toEqual(titles);
  });

  test('frames from the cloud and from a next reading lose heading marks too', () => {
    const item = buildItemReaderDoc({
      content: { title: 't', status: 'complete', evidence_json: JSON.stringify([{ type: 'visual', title: '## 第一屏', text: '### 大字\n小字' }]) },
    });
    expect(item.frames.map((f) => [f.title, f.lines])).toEqual([['第一屏', ['大字', '小字']]]);
    const local = buildReaderDoc({
      id: 'n3',
      nextReading: { assets: [{ id: 'a1', timeMs: 3000 }], evidence: [{ id: 'e1', kind: 'screen_text', text: '## 屏幕标题 / 第二行', assetIds: ['a1'] }] },
    });
    expect(local.frames.map((f) => f.title)).toEqual(['屏幕标题']);
  });
});

describe('dates', () => {
  const local = (ms: number) => {
    const d = new Date(ms);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  };
  const now = new Date(2026, 4, 6, 12);

  test.each([
    ['seconds', 1735732800, local(1735732800 * 1000)],
    ['milliseconds', 1735732800000, local(1735732800000)],
    ['milliseconds of 1973', 100000000001, local(100000000001)],
    ['too far to be a date', 1e20, '2026-05-06'],
    ['too far back to be a date', -1e20, '2026-05-06'],
    ['NaN', Number.NaN, '2026-05-06'],
    ['absent', undefined, '2026-05-06'],
  ])('%s', (_name, value, date) => {
    expect(localDate(value, now)).toBe(date);
  });

  test('an invalid clock never prints NaN', () => {
    expect(localDate(undefined, new Date(Number.NaN))).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });

  test('a library item collected at a millisecond time is dated in its own year', () => {
    const ms = Date.UTC(2025, 5, 15, 12);
    expect(toNoteSummary({ status: 'complete', collected_at: ms }).date).toBe(local(ms));
  });

  test.each([
    ['2025-02-31', '—', '—', ''],
    ['2025-02-29', '—', '—', ''],
    ['2025-04-31', '—', '—', ''],
    ['2024-02-29', '2 月 29 日', '2024 年 2 月 29 日', '星期四'],
    ['2025-12-31', '12 月 31 日', '2025 年 12 月 31 日', '星期三'],
  ])('%j', (text, short, long, weekday) => {
    expect([shortDate(text), longDate(text), weekdayLabel(text)]).toEqual([short, long, weekday]);
  });
});

describe('list markers', () => {
  test.each([
    ['3.14…', '3.14…'],
    ['3.14 是圆周率', '3.14 是圆周率'],
    ['2.5 倍速播放', '2.5 倍速播放'],
    ['1. 第一步', '第一步'],
    ['1.第一步', '第一步'],
    ['2、写下来', '写下来'],
    ['3) 收尾', '收尾'],
    ['10. 第十步', '第十步'],
  ])('cleanLine(%j) is %j', (text, cleaned) => {
    expect(cleanLine(text)).toBe(cleaned);
  });

  test.each([
    ['3.14 是圆周率', '3.14 是圆周率'],
    ['1. 第一步\n2.5 倍', '第一步\n2.5 倍'],
  ])('stripMarkdown(%j) is %j', (text, stripped) => {
    expect(stripMarkdown(text)).toBe(stripped);
  });
});
