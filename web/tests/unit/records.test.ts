// The note builders fed records of the wrong shape: every field of another type, entries that
// are not entries, ids as lists, and texts and lists far longer than a page shows.
import { describe, expect, test } from 'vitest';
import { buildItemReaderDoc, buildLegacyReaderDoc, buildReaderDoc, type ReaderDoc } from '../../src/data/fmt/reader';
import { toNoteSummary, type NoteSummary } from '../../src/data/fmt/notes';
import { LIBRARY_PAGE_SIZE, fetchWholeLibrary } from '../../src/data/store/fetch-library';
import { LINE, TITLE } from '../../src/data/read';
import { installFetch, installWindow } from './support';
import libraryItem from '../fixtures/notes-library-item.json';
import itemDetail from '../fixtures/notes-item-detail.json';
import archived from '../fixtures/notes-archived-note.json';
import localNote from '../fixtures/notes-local-note.json';

type Json = Record<string, unknown>;

const WRONG: unknown[] = [12345, ['x'], { a: 1 }, true, null];
const HUGE = '长'.repeat(5_000_000);

// every field of a record replaced, one at a time, by each wrong value
function each(record: Json, at: string[] = []): Array<[string, Json]> {
  const out: Array<[string, Json]> = [];
  for (const [key, value] of Object.entries(record)) {
    for (const wrong of WRONG) {
      out.push([[...at, key].join('.') + `=${JSON.stringify(wrong)}`, { ...record, [key]: wrong }]);
    }
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
      for (const [label, inner] of each(value as Json, [...at, key])) out.push([label, { ...record, [key]: inner }]);
    }
  }
  return out;
}

function expectSummary(n: NoteSummary) {
  for (const k of ['id', 'title', 'date', 'col', 'lede', 'text', 'src'] as const) expect(typeof n[k]).toBe('string');
  expect(n.tags.every((t) => typeof t === 'string')).toBe(true);
  expect(n.facets.every((t) => typeof t === 'string')).toBe(true);
  expect(n.title.length).toBeLessThanOrEqual(TITLE + 1);
  expect(n.lede.length).toBeLessThanOrEqual(LINE + 1);
  for (const k of ['author', 'url', 'coverUrl', 'mediaType'] as const) if (n[k] !== undefined) expect(typeof n[k]).toBe('string');
}

function expectDoc(d: ReaderDoc) {
  for (const k of ['col', 'title', 'author', 'date', 'mat', 'lede', 'one', 'cap', 'sourceUrl'] as const) expect(typeof d[k]).toBe('string');
  expect(typeof d.quote.t).toBe('string');
  for (const list of [d.tk, d.steps, d.segs, d.frames, d.imgs, d.deepSections]) expect(Array.isArray(list)).toBe(true);
  for (const s of d.segs) expect(typeof s.x).toBe('string');
  for (const f of d.frames) expect(f.lines.every((l) => typeof l === 'string') && typeof f.title === 'string').toBe(true);
  for (const s of d.deepSections) for (const k of ['id', 'role', 'title', 'body'] as const) expect(typeof s[k]).toBe('string');
  for (const k of ['id', 'collectionId', 'awemeId', 'legacyNoteId'] as const) expect(d[k] === null || typeof d[k] === 'string').toBe(true);
  expect(d.tags.every((t) => typeof t === 'string')).toBe(true);
  expect(d.cav.every((t) => typeof t === 'string')).toBe(true);
}

describe('a library item of the wrong shape', () => {
  test.each(each(libraryItem as Json))('%s gives a note summary of texts', (_label, item) => {
    expectSummary(toNoteSummary(item as never));
  });

  test.each(WRONG)('%j instead of an item gives an empty, untitled summary', (item) => {
    expectSummary(toNoteSummary(item as never));
  });

  test('a 5 MB title and lede are cut to what a page shows', () => {
    const n = toNoteSummary({ ...(libraryItem as Json), title: HUGE, legacy_lede: HUGE } as never);
    expect(n.title.length).toBe(TITLE + 1);
    expect(n.lede.length).toBe(LINE + 1);
    expect(n.text.length).toBeLessThanOrEqual(700);
  });
});

describe('an item detail of the wrong shape', () => {
  test.each(each(itemDetail as Json))('%s gives a reader document of texts', (_label, detail) => {
    expectDoc(buildItemReaderDoc(detail as never));
  });

  test.each([
    ['entries that are not entries', [null, 7, 'x', [], { type: 'visual', title: ['x'], text: { a: 1 } }, { type: 'speech', text: '一句原话，足够长了。', startSec: '3' }]],
    ['ids, times and urls of the wrong type', [{ id: 5, type: 'gallery', title: 9, url: 'javascript:alert(1)', text: '图里的字' }, { type: 'frame', time: {}, title: '画面', text: 'a\nb' }]],
  ])('evidence with %s keeps what it can read', (_label, evidence) => {
    const doc = buildItemReaderDoc({ ...itemDetail, content: { ...itemDetail.content, evidence_json: JSON.stringify(evidence) } } as never);
    expectDoc(doc);
    for (const img of doc.imgs) expect(img.url === '' || img.url.startsWith('https:')).toBe(true);
  });

  test('a 5 MB title with 20,000 evidence entries, one of them 5 MB long, is cut when read', () => {
    const evidence = Array.from({ length: 20_000 }, (_, i) => ({ type: 'speech', text: i === 0 ? HUGE : `第 ${i} 句原话`, startSec: i }));
    const doc = buildItemReaderDoc({ ...itemDetail, content: { ...itemDetail.content, title: HUGE, evidence_json: JSON.stringify(evidence) } } as never);
    expect(doc.title.length).toBe(TITLE + 1);
    expect(doc.segs).toHaveLength(300);
    expect(doc.segs[0]?.x.length).toBe(LINE + 1);
    expect(doc.segs[299]?.x).toBe('第 299 句原话');
  });

  test('a 5 MB transcript line is cut to a line', () => {
    const doc = buildItemReaderDoc({ ...itemDetail, content: { ...itemDetail.content, transcript_text: `[00:01] ${HUGE}` } } as never);
    const x = doc.segs[0]?.x ?? '';
    expect(x.length).toBeGreaterThan(LINE - 20);
    expect(x.length).toBeLessThanOrEqual(LINE + 1);
    expect(x.endsWith('…')).toBe(true);
  });
});

describe('an archived note of the wrong shape', () => {
  test.each(each(archived as Json))('%s gives a reader document of texts', (_label, reply) => {
    expectDoc(buildLegacyReaderDoc(reply as never));
  });

  test('null in assets, a text evidenceIds and sections of the wrong types', () => {
    const next = (archived.note.payload as Json).nextReading as Json;
    const doc = buildLegacyReaderDoc({
      note: {
        ...archived.note,
        payload: {
          ...archived.note.payload,
          nextReading: {
            ...next,
            assets: [null, 5, { id: 'a1', timeMs: '8000' }, ...(next.assets as unknown[])],
            evidence: [null, { id: 'ev9', kind: 'speech', text: ['x'] }, ...(next.evidence as unknown[])],
            sections: [null, { title: {}, role: [], uncertainty: 3, body: '一段正文，说清楚了道理。', evidenceIds: 'ev1' }, { body: 7 }],
          },
        },
      },
    } as never);
    expectDoc(doc);
    expect(doc.deepSections).toHaveLength(1);
    expect(doc.deepSections[0]).toMatchObject({ title: '核心段落 1', role: '核心拆解', body: '一段正文，说清楚了道理。' });
  });
});

describe('a local note of the wrong shape', () => {
  test.each(each(localNote as Json))('%s gives a reader document of texts', (_label, note) => {
    expectDoc(buildReaderDoc(note as never));
  });
});

describe('the whole library', () => {
  test.each([{}, { total: 3 }, { total: 3, items: {} }, { total: 3, items: 'x' }])('a page %j without its list of items is a failure, not an empty library', async (reply) => {
    installWindow({});
    installFetch(() => new Response(JSON.stringify(reply), { status: 200 }));
    await expect(fetchWholeLibrary()).rejects.toMatchObject({ code: 'NETWORK_ERROR' });
  });

  test('entries that are not items are left out and counted, and paging counts them too', async () => {
    installWindow({});
    const first = [libraryItem, null, 7, 'x', ...Array.from({ length: LIBRARY_PAGE_SIZE - 4 }, (_, i) => ({ ...libraryItem, aweme_id: String(7300000000000000000n + BigInt(i)) }))];
    const calls = installFetch((url) => {
      const offset = Number(new URL(url, 'http://x').searchParams.get('offset') ?? 0);
      const items = offset === 0 ? first : [[], { ...libraryItem, aweme_id: '7399999999999999999' }];
      return new Response(JSON.stringify({ total: LIBRARY_PAGE_SIZE + 2, items }), { status: 200 });
    });
    const lib = await fetchWholeLibrary();
    expect(lib.items).toHaveLength(LIBRARY_PAGE_SIZE - 3 + 1);
    expect(lib.skipped).toBe(4);
    // the second page starts after every entry of the first, items or not
    expect(calls.map((c) => new URL(c.url, 'http://x').searchParams.get('offset'))).toEqual([null, String(LIBRARY_PAGE_SIZE)]);
  });
});
