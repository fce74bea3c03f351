// The signed-in user's library: loaded whole, turned into note summaries, regrouped into
// columns, searchable, with read marks and a shared cache of reader documents.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ApiError, api } from '../api';
import { useAuth, type AuthStatus, type Me } from '../auth';
import { errorMessage } from '../errors';
import { columnStats, normalizeColumn, regroupMisc, type ColumnStat } from '../fmt/columns';
import { beingEnriched, itemKey, localDate, madeFrom, readWhole, sourceKey, toNoteSummary, type LibraryItem, type NoteSummary } from '../fmt/notes';
import { key } from '../read';
import type { ReaderDoc } from '../fmt/reader';
import { loadLocalIndex, type LocalIndex } from './local-files';
import { readPref, writePref } from '../../kit/storage';
import { fetchWholeLibrary, takePrefetchedLibrary } from './fetch-library';
import { ReaderDocCache, readerKey, type NoteLookup } from './reader-docs';
import { SearchIndex, buildNoteIndexInSlices } from './search';
import { SLICE_MS, inSlices, type Stepper } from './slices';

export type LibraryStatus = 'loading' | 'empty' | 'ready' | 'error';

export interface LibraryMeta {
  root: string;
  generatedAt: string;
  count: number;
  skipped: number;
  first: string;
  last: string;
  version: '3.4';
}

export interface ServerIssue {
  issueDate?: string;
  frozenAt?: number;
  headline?: { awemeId?: string; title?: string };
  freshItems?: Array<{ awemeId?: string }>;
  totalCount?: number;
}

export interface LibraryValue {
  status: LibraryStatus;
  // the signed-in account as last known (kept through a failed account check), null when none is
  account: string | null;
  loadError: string | null;
  notes: NoteSummary[];
  // whether every note of `notes` has been worked out whole: a page that reads them all (the
  // daily issue) waits for it, so that no single task does it for a large library
  settled: boolean;
  enrichingCount: number;
  byId: Map<string, NoteSummary>;
  collectionIdByNoteId: Map<string, string>;
  colStats: ColumnStat[];
  meta: LibraryMeta | null;
  index: SearchIndex | null;
  today: string;
  serverIssue: ServerIssue | null;
  loadReaderDoc: (id: string, opts?: { force?: boolean }) => Promise<ReaderDoc>;
  reload: () => void;
  read: Set<string>;
  markRead: (id: string) => void;
  justAddedIds: Set<string>;
  markJustAdded: (id: string) => void;
}

const LibraryContext = createContext<LibraryValue | null>(null);

const NO_NOTES: NoteSummary[] = [];

export function useLibrary(): LibraryValue {
  const value = useContext(LibraryContext);
  if (!value) throw new Error('LibraryProvider missing');
  return value;
}

export function identityKey(status: AuthStatus, me: Me | null): string {
  if (status !== 'ready') return status;
  const user = me?.user;
  if (user?.id) return String(user.id);
  if (user?.serial !== undefined && user.serial !== null && user.serial !== '') return String(user.serial);
  return me?.mode || 'ready';
}

// The identity only changes on a real change of account or a sign-out. A failed account call
// ("offline": network down, a 5xx) or a check in progress keeps the previous identity, so a
// loaded library survives a moment without the cloud.
export function nextIdentityKey(previous: string | null, status: AuthStatus, me: Me | null): string {
  if ((status === 'offline' || status === 'checking') && previous !== null) return previous;
  return identityKey(status, me);
}

// A read mark reaches the cloud through the note's collection id, when one is known.
function sendRead(ids: ReadonlyMap<string, string>, id: string): void {
  const collectionId = ids.get(readerKey(id)) ?? ids.get(id);
  if (collectionId) void api.patchReading(collectionId, { status: 'read' }).catch(() => {});
}

const SOURCE_AWEME = /\/(?:video|note)\/(\d{10,})/;

export interface AssembledLibrary {
  notes: NoteSummary[];
  collectionIdByNoteId: Map<string, string>;
  serverRead: string[];
  meta: LibraryMeta;
}

// What a reload may reuse: the last load's notes as made from its items, in their order, with
// its whole result, for the local day it was made on (an item without a date is dated on the
// day it is read).
export class NoteReuse {
  day = '';
  last: { made: NoteSummary[]; local: LocalIndex | null; out: AssembledLibrary } | null = null;
}

// The note map and column counts of an assembled list, made while the library is read so that
// the first render after it does not make them.
// (the store only ever holds an assembled list, or none)
interface Derived {
  byId: Map<string, NoteSummary>;
  colStats: ColumnStat[];
  enriching: number;
}
const DERIVED = new WeakMap<readonly NoteSummary[], Derived>([[NO_NOTES, { byId: new Map(), colStats: [], enriching: 0 }]]);

// Steps 6 to 9 of a load, without React: items and the local index become the note list, as
// much of it at each call as there is time for until the deadline.
function assembler(items: readonly LibraryItem[], local: LocalIndex | null, now: Date, reuse?: NoteReuse): Stepper<AssembledLibrary> {
  const collectionIdByNoteId = new Map<string, string>();
  const serverRead: string[] = [];
  const notes: NoteSummary[] = [];
  const day = localDate(undefined, now);
  const prev = reuse?.day === day ? reuse.last : null;
  // whether every item so far, in order, is one the last load made the same note from
  let same = prev !== null && prev.local === local && prev.made.length === items.length;
  // the last load's notes by their item's id, once an item differs
  let kept: Map<unknown, NoteSummary> | undefined;
  let at = 0;
  let made: NoteSummary[] | undefined;
  let mapped = 0;
  let grouped: NoteSummary[] | undefined;
  let counted = 0;
  let enriching = 0;
  let first = '';
  let last = '';
  const byId = new Map<string, NoteSummary>();
  // (every pass over the whole library looks at the clock now and then, so that none of them
  // holds the page up for long alone)
  const late = (done: number, deadline: number) => (done & 255) === 0 && performance.now() >= deadline;
  return (deadline) => {
    while (at < items.length) {
      const item = items[at++] as LibraryItem;
      const was = prev?.made[at - 1];
      let note = was;
      if (!(same && was && madeFrom(was, item))) {
        same = false;
        if (prev && !kept) kept = new Map(prev.made.map((n) => [sourceKey(n), n]));
        const known = kept?.get(itemKey(item as Record<string, unknown>));
        note = known && madeFrom(known, item) ? known : toNoteSummary(item);
      }
      notes.push(note as NoteSummary);
      if (item.reading_status === 'read') serverRead.push((note as NoteSummary).id);
      if ((at & 15) === 0 && performance.now() >= deadline) return null;
    }
    // the same items as last time give the same library: only its time and read marks are new
    if (same && prev) return { ...prev.out, serverRead, meta: { ...prev.out.meta, generatedAt: now.toISOString() } };
    made ??= notes.slice();
    // (the ids as read: the items are as the cloud sent them)
    while (mapped < items.length) {
      const item = items[mapped] as LibraryItem;
      const collection = key(item.collection_id);
      if (collection) {
        collectionIdByNoteId.set((notes[mapped] as NoteSummary).id, collection);
        const aweme = key(item.aweme_id);
        if (aweme) collectionIdByNoteId.set(aweme, collection);
      }
      if (late(++mapped, deadline)) return null;
    }
    if (!grouped) {
      // the sort and the regrouping get a slice of their own
      if (deadline !== Infinity && performance.now() >= deadline - SLICE_MS / 2) return null;
      if (local?.notes.length) {
        const ids = new Set(notes.map((n) => n.id));
        const awemeIds = new Set(items.map((i) => key(i.aweme_id)));
        for (const localNote of local.notes) {
          if (ids.has(localNote.id)) continue;
          const aweme = localNote.url ? SOURCE_AWEME.exec(localNote.url)?.[1] : undefined;
          if (aweme && awemeIds.has(aweme)) continue;
          notes.push({ ...localNote, col: normalizeColumn(localNote.col) });
          ids.add(localNote.id);
        }
      }
      notes.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
      grouped = regroupMisc(notes, 2);
      if (deadline !== Infinity) return null;
    }
    // the lookups every page reads
    while (counted < grouped.length) {
      const n = grouped[counted] as NoteSummary;
      if (beingEnriched(n)) enriching++;
      byId.set(n.id, n);
      const { date } = n;
      if (date !== '') {
        if (first === '' || date < first) first = date;
        if (date > last) last = date;
      }
      if (late(++counted, deadline)) return null;
    }
    DERIVED.set(grouped, { byId, colStats: columnStats(grouped.map((n) => n.col)), enriching });
    const meta: LibraryMeta = {
      root: local?.meta.root ?? 'personal',
      generatedAt: now.toISOString(),
      count: grouped.length,
      skipped: local?.meta.skipped ?? 0,
      first,
      last,
      version: '3.4',
    };
    const out = { notes: grouped, collectionIdByNoteId, serverRead, meta };
    if (reuse) {
      reuse.last = { made: made as NoteSummary[], local, out };
      reuse.day = day;
    }
    return out;
  };
}

export function assembleLibrary(items: readonly LibraryItem[], local: LocalIndex | null, now = new Date(), reuse?: NoteReuse): AssembledLibrary {
  return assembler(items, local, now, reuse)(Infinity) as AssembledLibrary;
}

export function assembleLibraryInSlices(items: readonly LibraryItem[], local: LocalIndex | null, reuse: NoteReuse, stale: () => boolean): Promise<AssembledLibrary | null> {
  return inSlices(assembler(items, local, new Date(), reuse), stale);
}

// Every note worked out whole, a slice at a time (see readWhole); false once stale.
export async function readWholeInSlices(notes: readonly NoteSummary[], stale: () => boolean): Promise<boolean> {
  let at = 0;
  const done = await inSlices((deadline) => {
    while (at < notes.length) {
      readWhole(notes[at++] as NoteSummary);
      if ((at & 15) === 0 && performance.now() >= deadline) return null;
    }
    return true;
  }, stale);
  return done === true;
}

type IdleWindow = Window & {
  requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number;
  cancelIdleCallback?: (handle: number) => void;
};

// WebKitGTK has no requestIdleCallback: a short timer stands in for it there.
export function whenIdle(task: () => void): () => void {
  const w = window as IdleWindow;
  if (typeof w.requestIdleCallback === 'function') {
    const handle = w.requestIdleCallback(task, { timeout: 800 });
    return () => w.cancelIdleCallback?.(handle);
  }
  const timer = setTimeout(task, 50);
  return () => clearTimeout(timer);
}

const POLL_MS = 8000;

// Milliseconds until the next local midnight, plus a little so the new date has begun.
export function msUntilNextDay(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 1);
  return Math.max(1000, next.getTime() - now.getTime());
}

// The local date, moving on at midnight and when the page comes back after a sleep.
export function useToday(): string {
  const [today, setToday] = useState(() => localDate());
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const check = () => {
      setToday(localDate());
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(check, msUntilNextDay(new Date()));
    };
    timer = setTimeout(check, msUntilNextDay(new Date()));
    const onVisible = () => {
      if (document.visibilityState === 'visible') check();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      if (timer !== null) clearTimeout(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, []);
  return today;
}

export function LibraryProvider({ children }: { children: ReactNode }) {
  const auth = useAuth();
  const { status: authStatus, me } = auth;
  const [status, setStatus] = useState<LibraryStatus>('loading');
  const [loadError, setLoadError] = useState<string | null>(null);
  const [notes, setNotes] = useState<NoteSummary[]>(NO_NOTES);
  // the notes last worked out whole
  const [settledNotes, setSettledNotes] = useState<readonly NoteSummary[]>(NO_NOTES);
  const [collectionIdByNoteId, setCollectionIds] = useState<Map<string, string>>(() => new Map());
  const [meta, setMeta] = useState<LibraryMeta | null>(null);
  const [index, setIndex] = useState<SearchIndex | null>(null);
  const [serverIssue, setServerIssue] = useState<ServerIssue | null>(null);
  const [read, setRead] = useState<Set<string>>(() => new Set(readPref<string[]>('read', []).filter((x) => typeof x === 'string')));
  const [justAddedIds, setJustAdded] = useState<Set<string>>(() => new Set());
  const [reloadCounter, setReloadCounter] = useState(0);
  const cache = useRef(new ReaderDocCache()).current;
  const reuse = useRef(new NoteReuse()).current;
  const loadTicket = useRef(0);
  const statusRef = useRef(status);
  statusRef.current = status;
  const notesRef = useRef(notes);
  notesRef.current = notes;
  // read marks given while the library loads, sent once its collection ids are known
  const unsent = useRef<string[]>([]);
  // reader documents waiting for the library: a note's place in it decides its cover
  const waiting = useRef<Array<() => void>>([]);

  const clearAll = useCallback(() => {
    unsent.current = [];
    cache.clear();
    reuse.last = null;
    setNotes(NO_NOTES);
    setSettledNotes(NO_NOTES);
    setServerIssue(null);
    setCollectionIds(new Map());
    setMeta(null);
    setIndex(null);
    setLoadError(null);
  }, [cache, reuse]);

  const lastIdentity = useRef<string | null>(null);
  const identity = nextIdentityKey(lastIdentity.current, authStatus, me);
  useEffect(() => {
    if (lastIdentity.current === null) {
      lastIdentity.current = identity;
      return;
    }
    if (lastIdentity.current === identity) return;
    lastIdentity.current = identity;
    clearAll();
    if (authStatus === 'ready') setStatus('loading');
  }, [identity, authStatus, clearAll]);

  const mode = me?.mode;
  const userId = me?.user?.id;
  useEffect(() => {
    if (authStatus === 'checking') return;
    const ticket = ++loadTicket.current;
    if (authStatus === 'anonymous') {
      clearAll();
      setStatus('empty');
      return;
    }
    const fail = (err: unknown) => {
      setLoadError(err instanceof ApiError ? errorMessage(err.code) : '加载书架失败，请检查网络后重试。');
      setStatus(statusRef.current === 'ready' ? 'ready' : 'error');
    };
    const localMode = authStatus === 'offline' || mode === 'local';
    let cancelIdle: (() => void) | null = null;
    let cancelled = false;
    const stale = () => cancelled || ticket !== loadTicket.current;
    void (async () => {
      let items: LibraryItem[] = [];
      let skipped = 0;
      let failure: unknown = null;
      // undefined: the call failed, and the issue already known stays
      let issue: ServerIssue | null | undefined;
      if (authStatus === 'ready') {
        const early = takePrefetchedLibrary(userId);
        const [lib, iss] = await Promise.all([
          fetchWholeLibrary(early?.firstPage).then(
            (r) => r,
            (err: unknown) => {
              failure = err;
              return null;
            },
          ),
          (early?.issue ?? api.issueToday()).then(
            (r) => ((r as { issue?: ServerIssue }).issue ?? null),
            () => undefined,
          ),
        ]);
        items = lib?.items ?? [];
        skipped = lib?.skipped ?? 0;
        issue = iss;
      }
      let local: LocalIndex | null = null;
      if (localMode && !items.some((i) => i.source_type === 'legacy_private')) local = await loadLocalIndex(reloadCounter);
      if (ticket !== loadTicket.current) return;
      if (failure !== null && !local) {
        if (failure instanceof ApiError && failure.status === 401) return;
        fail(failure);
        return;
      }
      // Offline without local files there is nothing new to show: the library loaded while
      // signed in stays on screen instead of being replaced by an empty one.
      if (authStatus === 'offline' && !local && notesRef.current.length > 0) return;
      const assembled = await assembleLibraryInSlices(items, local, reuse, stale);
      if (!assembled) return;
      // A first load shows its notes at once and works the rest of them out afterwards; a
      // reload, with a library on screen, works out its few new notes before it shows them.
      const first = statusRef.current !== 'ready';
      if (!first && !(await readWholeInSlices(assembled.notes, stale))) return;
      cache.clear();
      setLoadError(null);
      if (issue !== undefined) setServerIssue(issue);
      setNotes(assembled.notes);
      if (!first) setSettledNotes(assembled.notes);
      setCollectionIds(assembled.collectionIdByNoteId);
      for (const id of unsent.current.splice(0)) sendRead(assembled.collectionIdByNoteId, id);
      // entries of the cloud's list that were not items at all count as skipped
      setMeta(skipped ? { ...assembled.meta, skipped: assembled.meta.skipped + skipped } : assembled.meta);
      if (assembled.serverRead.length) {
        setRead((prev) => {
          const next = new Set(prev);
          for (const id of assembled.serverRead) next.add(id);
          return next;
        });
      }
      setStatus(assembled.notes.length > 0 ? 'ready' : 'empty');
      // the index reads every note whole: it starts from notes already worked out
      cancelIdle = whenIdle(() => {
        void readWholeInSlices(assembled.notes, stale)
          .then((whole) => (whole ? buildNoteIndexInSlices(assembled.notes, stale) : null))
          .then((built) => {
            if (built && !stale()) setIndex(built);
          });
      });
    })().catch((err: unknown) => {
      // whatever went wrong while the library was put together, the pages never stay loading
      if (ticket === loadTicket.current) fail(err);
    });
    return () => {
      cancelled = true;
      cancelIdle?.();
    };
  }, [authStatus, mode, userId, reloadCounter, cache, reuse, clearAll]);

  useEffect(() => {
    if (status !== 'loading') for (const go of waiting.current.splice(0)) go();
  }, [status]);

  // the notes of a first load, worked out whole after they are shown
  useEffect(() => {
    if (settledNotes === notes) return;
    let cancelled = false;
    void readWholeInSlices(notes, () => cancelled).then((done) => {
      if (done) setSettledNotes(notes);
    });
    return () => {
      cancelled = true;
    };
  }, [notes, settledNotes]);
  const settled = settledNotes === notes;

  const derived = DERIVED.get(notes) as Derived;
  const enrichingCount = derived.enriching;

  useEffect(() => {
    if (authStatus !== 'ready' || enrichingCount === 0) return;
    const timer = setInterval(() => {
      if (document.visibilityState === 'visible') setReloadCounter((c) => c + 1);
    }, POLL_MS);
    return () => clearInterval(timer);
  }, [authStatus, enrichingCount]);

  const previousEnriching = useRef(enrichingCount);
  const refreshAuth = auth.refresh;
  useEffect(() => {
    if (enrichingCount < previousEnriching.current) void refreshAuth();
    previousEnriching.current = enrichingCount;
  }, [enrichingCount, refreshAuth]);

  const today = useToday();

  const { byId, colStats } = derived;

  const collectionRef = useRef(collectionIdByNoteId);
  collectionRef.current = collectionIdByNoteId;

  const loadReaderDoc = useCallback(
    (id: string, opts?: { force?: boolean }) => {
      const lookup: NoteLookup = {
        ready: () => (statusRef.current === 'loading' ? new Promise<void>((go) => waiting.current.push(go)) : undefined),
        position(key, rawId) {
          let at = notesRef.current.findIndex((n) => n.id === key);
          if (at < 0) at = notesRef.current.findIndex((n) => n.id === rawId);
          return at < 0 ? null : at + 1;
        },
        collectionId(key, rawId) {
          return collectionRef.current.get(key) ?? collectionRef.current.get(rawId) ?? null;
        },
      };
      return cache.load(id, lookup, opts);
    },
    [cache],
  );

  const reload = useCallback(() => {
    cache.clear();
    setReloadCounter((c) => c + 1);
  }, [cache]);

  const markRead = useCallback((id: string) => {
    setRead((prev) => {
      if (prev.has(id)) return prev;
      const next = new Set(prev);
      next.add(id);
      writePref('read', [...next]);
      return next;
    });
    if (statusRef.current === 'loading') unsent.current.push(id);
    else sendRead(collectionRef.current, id);
  }, []);

  const markJustAdded = useCallback((id: string) => {
    setJustAdded((prev) => (prev.has(id) ? prev : new Set(prev).add(id)));
  }, []);

  const account = /^(anonymous|checking|offline)$/.test(identity) ? null : identity;
  const value = useMemo<LibraryValue>(
    () => ({
      status,
      account,
      loadError,
      notes,
      settled,
      enrichingCount,
      byId,
      collectionIdByNoteId,
      colStats,
      meta,
      index,
      today,
      serverIssue,
      loadReaderDoc,
      reload,
      read,
      markRead,
      justAddedIds,
      markJustAdded,
    }),
    [status, account, loadError, notes, settled, enrichingCount, byId, collectionIdByNoteId, colStats, meta, index, today, serverIssue, loadReaderDoc, reload, read, markRead, justAddedIds, markJustAdded],
  );
  return <LibraryContext.Provider value={value}>{children}</LibraryContext.Provider>;
}
