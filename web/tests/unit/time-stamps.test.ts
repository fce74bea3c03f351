// Time stamps as transcripts, screen text and the cloud's evidence write them: read into
// seconds, shown one way, and ordered by the seconds they name.
import { describe, expect, test } from 'vitest';
import { buildFrames, buildItemReaderDoc, buildSegments, clockSeconds, formatClock } from '../../src/data/fmt';
import { evidenceView } from '../../src/features/reader/deepread';
import type { ReaderDoc } from '../../src/data/fmt/reader';

describe('reading a stamp', () => {
  test.each([
    ['0:58', 58],
    ['00:58', 58],
    ['[0:58]', 58],
    ['[00:25]', 25],
    ['12:30', 750],
    ['1:02:03', 3723],
    ['01:02:03', 3723],
    ['[1:02:03]', 3723],
    ['75:10', 4510],
    ['1:75', null],
    ['1:60:00', null],
    ['片头', null],
    ['', null],
  ])('%j is %j seconds', (text, seconds) => {
    expect(clockSeconds(text)).toBe(seconds);
  });

  test.each([
    [0, '00:00'],
    [58, '00:58'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [36000, '10:00:00'],
  ])('%i seconds show as %j', (seconds, text) => {
    expect(formatClock(seconds)).toBe(text);
  });
});

describe('stamped transcripts', () => {
  test.each([
    ['01:02:03 开场白', '1:02:03'],
    ['1:02:03 开场白', '1:02:03'],
    ['[0:58] 开场白', '00:58'],
    ['[00:58] 开场白', '00:58'],
    ['0:05 开场白', '00:05'],
    ['[1:05:09] 开场白', '1:05:09'],
  ])('%j is timed %j and keeps its words', (line, t) => {
    expect(buildSegments(line)).toEqual([{ id: 's01', t, x: '开场白' }]);
  });

  test('mixed stamp forms line up as one clock', () => {
    const segs = buildSegments('[00:25] 第一句\n[0:58] 第二句\n1:01:00 第三句');
    expect(segs.map((s) => s.t)).toEqual(['00:25', '00:58', '1:01:00']);
  });
});

describe('screen text blocks', () => {
  test.each([
    ['1:02:03 幻灯片标题\n第二行', '1:02:03'],
    ['[画面] 0:07 标题\n第二行', '00:07'],
    ['标题在 12:30 出现\n第二行', '12:30'],
  ])('the first clock of %j is %j', (text, t) => {
    expect(buildFrames(text).map((f) => f.t)).toEqual([t]);
  });
});

describe('evidence times from the cloud', () => {
  function frameTimes(entries: Array<Record<string, unknown>>): string[] {
    const doc = buildItemReaderDoc({ content: { title: 't', status: 'complete', evidence_json: JSON.stringify(entries) } });
    return doc.segs.map((s) => s.t);
  }

  test.each([
    [{ time: '0:05' }, '00:05'],
    [{ time: '[0:40]' }, '00:40'],
    [{ time: '01:02:03' }, '1:02:03'],
    [{ time: 65 }, '01:05'],
    [{ time: '65' }, '01:05'],
    [{ time: '片头' }, '片头'],
    [{ startSec: 4000 }, '1:06:40'],
  ])('%j shows as %j', (over, t) => {
    expect(frameTimes([{ type: 'speech', text: '一句话', ...over }])).toEqual([t]);
  });
});

describe('the evidence panel orders by seconds', () => {
  test('short and long stamps, speech and frames, in time order', () => {
    const doc = buildItemReaderDoc({
      content: {
        title: 't',
        status: 'complete',
        evidence_json: JSON.stringify([
          { type: 'speech', text: 'a', time: '00:25' },
          { type: 'speech', text: 'b', time: '01:20' },
          { type: 'speech', text: 'c', time: '0:05' },
          { type: 'speech', text: 'd', time: '0:18' },
          { type: 'visual', text: 'e', time: '0:40' },
          { type: 'visual', text: 'f', time: '12:30' },
          { type: 'speech', text: 'g', time: '1:10' },
          { type: 'speech', text: 'h', time: '9:42' },
          { type: 'speech', text: 'i', time: '1:00:01' },
        ]),
      },
    });
    expect(evidenceView(doc as ReaderDoc, 'all').rows.map((r) => r.t)).toEqual([
      '00:05',
      '00:18',
      '00:25',
      '00:40',
      '01:10',
      '01:20',
      '09:42',
      '12:30',
      '1:00:01',
    ]);
  });

  test('rows with clocks written differently still sort by the seconds they name; untimed rows go last', () => {
    const base = buildItemReaderDoc({ content: { title: 't', status: 'complete' } });
    const doc: ReaderDoc = {
      ...base,
      segs: [
        { id: 's01', t: '片头', x: 'x' },
        { id: 's02', t: '12:30', x: 'x' },
        { id: 's03', t: '9:42', x: 'x' },
      ],
      frames: [{ id: 'f1', t: '1:00:00', kind: 'slide', title: 'x', lines: [] }],
    };
    expect(evidenceView(doc, 'all').rows.map((r) => r.id)).toEqual(['s03', 's02', 'f1', 's01']);
  });
});
