import { describe, expect, test, vi } from 'vitest';
import { LIBRARY_CAP, fetchWholeLibrary, prefetchLibrary, takePrefetchedLibrary } from '../../src/data/store/fetch-library';
import { api } from '../../src/data/api';
import { ReaderDocCache, type NoteLookup } from '../../src/data/store/reader-docs';
import { NoteReuse, assembleLibrary, assembleLibraryInSlices, identityKey } from '../../src/data/store/library';
import { cloudItems } from '../corpus/cloud-items.mjs';
import { toNoteSummary, type LibraryItem, type NoteSummary } from '../../src/data/fmt/notes';
import { installDesktop, installFetch, installWindow, jsonResponse, noteFields } from './support';

function libraryServer(total: number) {
  installWindow({});
  return installFetch((url) => {
    const u = new URL(url, 'http://x');
    expect(u.pathname).toBe('/api/v3/library');
    const offset = Number(u.searchParams.get('offset') ?? 0);
    const limit = Number(u.searchParams.get('limit'));
    const count = Math.max(0, Math.min(limit, total - offset));
    const items = Array.from({ length: count }, (_, i) => ({ collection_id: `c${offset + i}` }));
    return jsonResponse(200, { total, items });
  });
}

describe('fetchWholeLibrary', () => {
  test('4,500 items come in three pages', async () => {
    const calls = libraryServer(4500);
    const lib = await fetchWholeLibrary();
    expect(calls.map((c) => c.url)).toEqual([
      '/api/v3/library?limit=2000',
      '/api/v3/library?limit=2000&offset=2000',
      '/api/v3/library?limit=2000&offset=4000',
    ]);
    expect(lib.total).toBe(4500);
    expect(lib.items).toHaveLength(4500);
    expect(lib.items[4499]).toEqual({ collection_id: 'c4499' });
  });

  test('a total of 50,000 stops at 20,000', async () => {
    const calls = libraryServer(50_000);
    const lib = await fetchWholeLibrary();
    expect(calls).toHaveLength(10);
    expect(lib.items).toHaveLength(LIBRARY_CAP);
    expect(lib.total).toBe(50_000);
  });

  test('an empty page ends early; a failing page fails the whole fetch', async () => {
    installWindow({});
    let n = 0;
    installFetch(() => jsonResponse(200, { total: 9000, items: n++ === 0 ? [{ collection_id: 'a' }] : [] }));
    expect((await fetchWholeLibrary()).items).toHaveLength(1);
    installFetch(() => jsonResponse(503, { error: 'SYSTEM_BUSY' }));
    await expect(fetchWholeLibrary()).rejects.toMatchObject({ code: 'SYSTEM_BUSY' });
  });
});

describe('the early library calls of a signed-in start', () => {
  // the library (2,500 items, two pages), today's issue, and a 401 from any other path
  function cloud() {
    installWindow({});
    return installFetch((url) => {
      const u = new URL(url, 'http://x');
      if (u.pathname === '/api/v3/issues/today') return jsonResponse(200, { ok: true, issue: { issueDate: '2026-12-18' } });
      if (u.pathname !== '/api/v3/library') return jsonResponse(401, { error: 'UNAUTHORIZED' });
      const offset = Number(u.searchParams.get('offset') ?? 0);
      const count = Math.max(0, Math.min(2000, 2500 - offset));
      return jsonResponse(200, { total: 2500, items: Array.from({ length: count }, (_, i) => ({ collection_id: `c${offset + i}` })) });
    });
  }
  const firstPages = (calls: { url: string }[]) => calls.filter((c) => c.url === '/api/v3/library?limit=2000').length;

  test('go to the first load of their own account, once, and the library is whole', async () => {
    const calls = cloud();
    prefetchLibrary('u1');
    const early = takePrefetchedLibrary('u1');
    expect(early).not.toBeNull();
    const lib = await fetchWholeLibrary(early?.firstPage);
    expect(lib.items.map((i) => i.collection_id)).toEqual(Array.from({ length: 2500 }, (_, i) => `c${i}`));
    expect(await early?.issue).toMatchObject({ issue: { issueDate: '2026-12-18' } });
    expect(firstPages(calls)).toBe(1);
    expect(takePrefetchedLibrary('u1')).toBeNull();
  });

  test.each([
    ['another account', () => takePrefetchedLibrary('u2')],
    ['a load with no account', () => takePrefetchedLibrary(undefined)],
    ['a load later than a start', () => {
      const now = Date.now();
      vi.spyOn(Date, 'now').mockReturnValue(now + 31_000);
      try {
        return takePrefetchedLibrary('u1');
      } finally {
        vi.restoreAllMocks();
      }
    }],
  ])('are not given to %s, nor afterwards to anyone', (_, take) => {
    cloud();
    prefetchLibrary('u1');
    expect(take()).toBeNull();
    expect(takePrefetchedLibrary('u1')).toBeNull();
  });

  test('are dropped when the cloud says the sign-in has ended', async () => {
    cloud();
    prefetchLibrary('u1');
    await expect(api.itemDetail('7301')).rejects.toMatchObject({ status: 401 });
    expect(takePrefetchedLibrary('u1')).toBeNull();
  });
});

const lookup: NoteLookup = {
  position: (key) => (key === '7301234567890' ? 5 : null),
  collectionId: (key) => (key === '7301234567890' ? 'col-5' : null),
};

const DETAIL = {
  ok: true,
  collectionId: 'col-5',
  content: {
    aweme_id: '7301234567890',
    title: '睡前故事怎么讲 #育儿',
    structured_summary: JSON.stringify({ oneSentence: '睡前故事要短而重复。', coreArguments: ['讲同一个故事'] }),
    transcript_text: '[00:03] 孩子喜欢重复的故事\n下一句',
    status: 'complete',
  },
};

describe('loadReaderDoc', () => {
  test('an item id asks the item detail once and shares the answer', async () => {
    installWindow({});
    const calls = installFetch(() => jsonResponse(200, DETAIL));
    const cache = new ReaderDocCache();
    const [a, b] = await Promise.all([cache.load('sl-7301234567890', lookup), cache.load('7301234567890', lookup)]);
    expect(a).toBe(b);
    expect(calls.map((c) => c.url)).toEqual(['/api/v3/items/7301234567890']);
    expect(a).toMatchObject({ idxNum: 5, collectionId: 'col-5', title: '睡前故事怎么讲', readingState: 'ready', lede: '睡前故事要短而重复。' });
    await cache.load('7301234567890', lookup, { force: true });
    expect(calls).toHaveLength(2);
  });

  test('a failed item detail (500) falls back to the single-link content', async () => {
    installWindow({});
    const calls = installFetch((url) =>
      url.startsWith('/api/v3/items/') ? jsonResponse(500, { error: 'SYSTEM_BUSY' }) : jsonResponse(200, { content: DETAIL.content }),
    );
    const doc = await new ReaderDocCache().load('730123456789', lookup);
    expect(calls.map((c) => c.url)).toEqual(['/api/v3/items/730123456789', '/api/single-link/content/730123456789']);
    expect(doc.title).toBe('睡前故事怎么讲');
    expect(doc.idxNum).toBe(1);
    expect(doc.collectionId).toBeNull();
  });

  test('a 401 on the item detail fails at once and is not cached', async () => {
    installWindow({});
    const calls = installFetch(() => jsonResponse(401, { error: 'AUTH_REQUIRED' }));
    const cache = new ReaderDocCache();
    await expect(cache.load('730123456789', lookup)).rejects.toMatchObject({ code: 'AUTH_REQUIRED', status: 401 });
    expect(calls).toHaveLength(1);
    expect(cache.has('730123456789')).toBe(false);
  });

  test('other keys are archived notes, with the local note file as fallback', async () => {
    installWindow({});
    const calls = installFetch((url) => {
      if (url.startsWith('/api/v3/legacy/')) return jsonResponse(404, {});
      return jsonResponse(200, { id: 'n-1', title: '旧笔记', lede: '一句话', sections: { speech: '第一句。第二句。' } });
    });
    const doc = await new ReaderDocCache().load('n-1', lookup);
    expect(calls.map((c) => c.url)).toEqual(['/api/v3/legacy/n-1', '/data/notes/n-1.json']);
    expect(doc).toMatchObject({ title: '旧笔记', lede: '一句话' });
    expect(doc.segs.map((s) => s.x)).toEqual(['第一句。', '第二句。']);
  });

  test('a document still being processed is fetched again on the next open', async () => {
    installWindow({});
    const pending = { ...DETAIL, content: { ...DETAIL.content, structured_summary: '{}', transcript_text: '', status: 'processing' } };
    const calls = installFetch(() => jsonResponse(200, pending));
    const cache = new ReaderDocCache();
    expect((await cache.load('7301234567890', lookup)).readingState).toBe('enriching');
    await cache.load('7301234567890', lookup);
    expect(calls).toHaveLength(2);
  });

  test.each(['.', '..', 'sl-..'])('the id %j is refused before any request', async (id) => {
    installWindow({});
    const calls = installFetch(() => jsonResponse(200, {}));
    await expect(new ReaderDocCache().load(id, lookup)).rejects.toMatchObject({ code: 'CONTENT_NOT_FOUND' });
    expect(calls).toEqual([]);
  });

  test('inside the desktop the local note file is refused and the archive failure surfaces', async () => {
    const invoke = vi.fn(async (_cmd: string, args?: Record<string, unknown>) => {
      if (String(args?.path).startsWith('/data/')) throw 'INVALID_API_PATH';
      return { status: 404, body: '' };
    });
    installDesktop(invoke);
    await expect(new ReaderDocCache().load('n-1', lookup)).rejects.toMatchObject({ code: 'NOT_FOUND', status: 404 });
    expect(invoke.mock.calls.map((c) => (c[1] as { path: string }).path)).toEqual(['/api/v3/legacy/n-1']);
  });

  test('inside the desktop a failed item detail keeps its own error instead of trying the content path', async () => {
    const invoke = vi.fn(async (_cmd: string, args?: Record<string, unknown>) => {
      if (!String(args?.path).startsWith('/api/v3/')) throw 'INVALID_API_PATH';
      return { status: 503, body: '{"error":"SYSTEM_BUSY"}' };
    });
    installDesktop(invoke);
    await expect(new ReaderDocCache().load('7301234567890', lookup)).rejects.toMatchObject({ code: 'SYSTEM_BUSY', status: 503 });
    expect(invoke.mock.calls.map((c) => (c[1] as { path: string }).path)).toEqual(['/api/v3/items/7301234567890']);
  });
});

describe('assembling the library', () => {
  const item = (over: Partial<LibraryItem>): LibraryItem => ({ status: 'complete', title: '标题', ...over });

  test('items and local notes merge without duplicates, newest first, with read marks and collection ids', () => {
    const local = {
      meta: { root: 'D:/notes', skipped: 2 },
      notes: [
        { id: 'old-1', title: '本地', date: '2024-01-01', col: '育儿', tags: [], text: '' } as unknown as NoteSummary,
        { id: 'dup', title: '同一条', date: '2024-02-01', col: 'misc', url: 'https://www.douyin.com/video/7300000000001', tags: [] } as unknown as NoteSummary,
      ],
    };
    const lib = assembleLibrary(
      [
        item({ aweme_id: '7300000000001', collection_id: 'c1', legacy_date: '2025-03-02', reading_status: 'read' }),
        item({ aweme_id: '7300000000002', collection_id: 'c2', legacy_date: '2025-05-01' }),
      ],
      local,
      new Date('2026-12-16T00:00:00Z'),
    );
    expect(lib.notes.map((n) => n.id)).toEqual(['7300000000002', '7300000000001', 'old-1']);
    expect(lib.notes[2]?.col).toBe('kids');
    expect(lib.serverRead).toEqual(['7300000000001']);
    expect(lib.collectionIdByNoteId.get('7300000000001')).toBe('c1');
    expect(lib.meta).toEqual({
      root: 'D:/notes',
      generatedAt: '2026-12-16T00:00:00.000Z',
      count: 3,
      skipped: 2,
      first: '2024-01-01',
      last: '2025-05-01',
      version: '3.4',
    });
  });

  test('a reload reuses the note of every item whose content is the same, and only of those', () => {
    const reuse = new NoteReuse();
    const now = new Date('2026-03-20T08:00:00+08:00');
    const reply = JSON.stringify(cloudItems(300, 11));
    const first = assembleLibrary(JSON.parse(reply) as LibraryItem[], null, now, reuse);
    const again = JSON.parse(reply) as LibraryItem[];
    // one item gets a new summary, one a new status, one a field it did not have
    const changed = new Map([
      [again[5]?.collection_id, { structured_summary: JSON.stringify({ oneSentence: '改写后的一句话。', category: '育儿' }) }],
      [again[6]?.collection_id, { status: 'stub' }],
      [again[7]?.collection_id, { legacy_lede: '新加的导语。' }],
    ]);
    const edited = again.map((item) => ({ ...item, ...changed.get(item.collection_id) }));
    const second = assembleLibrary(edited, null, now, reuse);
    const before = new Map(first.notes.map((n) => [n.id, n]));
    const fresh = second.notes.filter((n) => before.get(n.id) !== n).map((n) => n.id);
    expect(fresh.sort()).toEqual([5, 6, 7].map((i) => edited[i]?.aweme_id).sort());
    // what a reload gives is what a first load of the same items gives
    const plain = assembleLibrary(edited, null, now);
    expect(second.notes.map(noteFields)).toEqual(plain.notes.map(noteFields));
    expect(second.notes.find((n) => n.id === edited[5]?.aweme_id)?.lede).toBe('改写后的一句话。');
  });

  test('a reload of the same items gives back the same library, with its own time and read marks', () => {
    const reuse = new NoteReuse();
    const reply = JSON.stringify(cloudItems(300, 12));
    const first = assembleLibrary(JSON.parse(reply) as LibraryItem[], null, new Date('2026-03-20T08:00:00+08:00'), reuse);
    const again = (JSON.parse(reply) as LibraryItem[]).map((item, i) => (i === 3 ? { ...item, reading_status: 'read' } : item));
    const second = assembleLibrary(again, null, new Date('2026-03-20T09:00:00+08:00'), reuse);
    expect(second.notes).toBe(first.notes);
    expect(second.collectionIdByNoteId).toBe(first.collectionIdByNoteId);
    expect(second.serverRead).toEqual(assembleLibrary(again, null).serverRead);
    expect(second.serverRead).toHaveLength(first.serverRead.length + 1);
    expect(second.meta).toEqual({ ...first.meta, generatedAt: '2026-03-20T01:00:00.000Z' });
  });

  test.each<[string, Partial<LibraryItem>, boolean]>([
    ['its read mark', { reading_status: 'read' }, true],
    ['a field no note is made of', { extra: 1 } as Partial<LibraryItem>, true],
    ['tags alike in new lists', { legacy_tags: ['手账', '露营'] }, true],
    ['one tag', { legacy_tags: ['手账', '咖啡'] }, false],
    ['one more tag', { legacy_tags: ['手账', '露营', '咖啡'] }, false],
    ['a material flag', { legacy_mat: { caption: true, speech: false } }, false],
    ['the summary', { structured_summary: '{"oneSentence":"另一句。"}' }, false],
    ['the title', { title: '新标题' }, false],
    ['the time', { collected_at: 1773878401 }, false],
  ])('an item that changes %s keeps its note: %s', (_what, change, kept) => {
    const base: LibraryItem = { collection_id: 'c1', aweme_id: '7300000000001', title: '标题', status: 'complete', collected_at: 1773878400, legacy_tags: ['手账', '露营'], legacy_mat: { caption: true, speech: true } };
    const reuse = new NoteReuse();
    const now = new Date('2026-03-20T08:00:00+08:00');
    const before = assembleLibrary([{ ...base, aweme_id: '7300000000002', collection_id: 'c2' }, base], null, now, reuse).notes;
    const after = assembleLibrary([{ ...base, aweme_id: '7300000000002', collection_id: 'c2' }, JSON.parse(JSON.stringify({ ...base, ...change })) as LibraryItem], null, now, reuse).notes;
    const note = (list: NoteSummary[]) => list.find((n) => n.id === '7300000000001');
    expect(note(after) === note(before)).toBe(kept);
    expect(noteFields(note(after) as NoteSummary)).toEqual(noteFields(toNoteSummary({ ...base, ...change })));
  });

  test('notes regrouped into a topic column keep the reason and facets their item gives', () => {
    // unclassified items of the corpus, five of them given tags that regroup them
    const items = cloudItems(2000, 11)
      .filter((item) => toNoteSummary(item).col === 'misc')
      .map((item, i) => (i < 5 ? { ...item, legacy_tags: [i < 3 ? '手账' : 'parenting'] } : item));
    const byId = new Map(items.map((item) => [toNoteSummary(item).id, item]));
    const fresh = (id: string) => toNoteSummary(byId.get(id) as LibraryItem);
    const moved = assembleLibrary(items, null).notes.filter((n) => byId.has(n.id) && fresh(n.id).col !== n.col);
    expect(moved.map((n) => n.col)).toEqual(expect.arrayContaining(['topic:手账', 'kids']));
    for (const note of moved) expect([note.colWhy, note.facets]).toEqual([fresh(note.id).colWhy, fresh(note.id).facets]);
  });

  test('a reload on another day makes every note afresh (undated items are dated on the day read)', () => {
    const reuse = new NoteReuse();
    const items = [item({ collection_id: 'c1' }), item({ collection_id: 'c2', legacy_date: '2025-01-02' })];
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(new Date(2026, 2, 20, 23, 0));
      expect(assembleLibrary(items, null, new Date(), reuse).notes.map((n) => n.date)).toEqual(['2026-03-20', '2025-01-02']);
      vi.setSystemTime(new Date(2026, 2, 21, 1, 0));
      expect(assembleLibrary(items, null, new Date(), reuse).notes.map((n) => n.date)).toEqual(['2026-03-21', '2025-01-02']);
    } finally {
      vi.useRealTimers();
    }
  });

  test('in slices, the library comes out the same, other tasks run between the slices, and a stale load stops', async () => {
    // (more items than a pass over the whole library holds between two looks at the clock)
    const items = cloudItems(700, 3);
    const whole = assembleLibrary(items, null);
    // a clock that moves 8 ms at every look: a slice holds only a few items
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 8));
    try {
      let between = 0;
      const ticker = setInterval(() => between++, 0);
      const sliced = await assembleLibraryInSlices(items, null, new NoteReuse(), () => false);
      clearInterval(ticker);
      expect(sliced?.notes.map((n) => [n.id, n.col, n.date])).toEqual(whole.notes.map((n) => [n.id, n.col, n.date]));
      expect(sliced?.collectionIdByNoteId).toEqual(whole.collectionIdByNoteId);
      expect(sliced?.serverRead).toEqual(whole.serverRead);
      expect({ ...sliced?.meta, generatedAt: '' }).toEqual({ ...whole.meta, generatedAt: '' });
      expect(between).toBeGreaterThan(0);
      let asked = 0;
      expect(await assembleLibraryInSlices(items, null, new NoteReuse(), () => ++asked >= 3)).toBeNull();
      expect(asked).toBe(3);
    } finally {
      vi.restoreAllMocks();
    }
  });

  test('an empty library has empty meta dates', () => {
    expect(assembleLibrary([], null).meta).toMatchObject({ root: 'personal', count: 0, first: '', last: '', skipped: 0 });
  });

  test.each([
    ['ready', { user: { id: 'u1', serial: 3 }, mode: 'invite' }, 'u1'],
    ['ready', { user: { serial: 3 }, mode: 'invite' }, '3'],
    ['ready', { mode: 'local' }, 'local'],
    ['ready', null, 'ready'],
    ['offline', { user: { id: 'u1' } }, 'offline'],
    ['anonymous', null, 'anonymous'],
  ] as const)('identity while %s', (status, me, key) => {
    expect(identityKey(status, me as never)).toBe(key);
  });
});
