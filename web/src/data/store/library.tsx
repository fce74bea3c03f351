// The signed-in user's library: loaded whole, turned into note summaries, regrouped into
// columns, searchable, with read marks and a shared cache of reader documents.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ApiError, api } from '../api';
import { useAuth, type AuthStatus, type Me } from '../auth';
import { errorMessage } from '../errors';
import { columnStats, normalizeColumn, regroupMisc, type ColumnStat } from '../fmt/columns';
import { localDate, toNoteSummary, type LibraryItem, type NoteSummary } from '../fmt/notes';
import type { ReaderDoc } from '../fmt/reader';
import { loadLocalIndex, type LocalIndex } from './local-files';
import { readPref, writePref } from '../../kit/storage';
import { fetchWholeLibrary } from './fetch-library';
import { ReaderDocCache, readerKey, type NoteLookup } from './reader-docs';
import { SearchIndex, buildNoteIndex } from './search';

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
  loadError: string | null;
  notes: NoteSummary[];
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

const SOURCE_AWEME = /\/(?:video|note)\/(\d{10,})/;

export interface AssembledLibrary {
  notes: NoteSummary[];
  collectionIdByNoteId: Map<string, string>;
  serverRead: string[];
  meta: LibraryMeta;
}

// Steps 6 to 9 of a load, without React: items and the local index become the note list.
export function assembleLibrary(items: readonly LibraryItem[], local: LocalIndex | null, now = new Date()): AssembledLibrary {
  const collectionIdByNoteId = new Map<string, string>();
  const serverRead: string[] = [];
  const notes: NoteSummary[] = [];
  const ids = new Set<string>();
  const awemeIds = new Set<string>();
  for (const item of items) {
    const note = toNoteSummary(item);
    notes.push(note);
    ids.add(note.id);
    if (item.aweme_id) awemeIds.add(item.aweme_id);
    if (item.collection_id) {
      collectionIdByNoteId.set(note.id, item.collection_id);
      if (item.aweme_id) collectionIdByNoteId.set(item.aweme_id, item.collection_id);
    }
    if (item.reading_status === 'read') serverRead.push(note.id);
  }
  for (const localNote of local?.notes ?? []) {
    if (ids.has(localNote.id)) continue;
    const aweme = localNote.url ? SOURCE_AWEME.exec(localNote.url)?.[1] : undefined;
    if (aweme && awemeIds.has(aweme)) continue;
    notes.push({ ...localNote, col: normalizeColumn(localNote.col) });
    ids.add(localNote.id);
  }
  notes.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
  const grouped = regroupMisc(notes, 2);
  const dates = grouped.map((n) => n.date).filter((d) => d !== '').sort();
  const meta: LibraryMeta = {
    root: local?.meta.root ?? 'personal',
    generatedAt: now.toISOString(),
    count: grouped.length,
    skipped: local?.meta.skipped ?? 0,
    first: dates[0] ?? '',
    last: dates[dates.length - 1] ?? '',
    version: '3.4',
  };
  return { notes: grouped, collectionIdByNoteId, serverRead, meta };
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
  const [notes, setNotes] = useState<NoteSummary[]>([]);
  const [collectionIdByNoteId, setCollectionIds] = useState<Map<string, string>>(() => new Map());
  const [meta, setMeta] = useState<LibraryMeta | null>(null);
  const [index, setIndex] = useState<SearchIndex | null>(null);
  const [serverIssue, setServerIssue] = useState<ServerIssue | null>(null);
  const [read, setRead] = useState<Set<string>>(() => new Set(readPref<string[]>('read', []).filter((x) => typeof x === 'string')));
  const [justAddedIds, setJustAdded] = useState<Set<string>>(() => new Set());
  const [reloadCounter, setReloadCounter] = useState(0);
  const cache = useRef(new ReaderDocCache()).current;
  const loadTicket = useRef(0);
  const statusRef = useRef(status);
  statusRef.current = status;
  const notesRef = useRef(notes);
  notesRef.current = notes;

  const clearAll = useCallback(() => {
    cache.clear();
    setNotes([]);
    setServerIssue(null);
    setCollectionIds(new Map());
    setMeta(null);
    setIndex(null);
    setLoadError(null);
  }, [cache]);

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
    void (async () => {
      let items: LibraryItem[] = [];
      let skipped = 0;
      let failure: unknown = null;
      // undefined: the call failed, and the issue already known stays
      let issue: ServerIssue | null | undefined;
      if (authStatus === 'ready') {
        const [lib, iss] = await Promise.all([
          fetchWholeLibrary().then(
            (r) => r,
            (err: unknown) => {
              failure = err;
              return null;
            },
          ),
          api.issueToday().then(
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
      cache.clear();
      setLoadError(null);
      if (issue !== undefined) setServerIssue(issue);
      const assembled = assembleLibrary(items, local);
      setNotes(assembled.notes);
      setCollectionIds(assembled.collectionIdByNoteId);
      setMeta(assembled.meta);
      if (assembled.serverRead.length) {
        setRead((prev) => {
          const next = new Set(prev);
          for (const id of assembled.serverRead) next.add(id);
          return next;
        });
      }
      setStatus(assembled.notes.length > 0 ? 'ready' : 'empty');
      // entries of the cloud's list that were not items at all count as skipped
      if (skipped) setMeta({ ...assembled.meta, skipped: assembled.meta.skipped + skipped });
      cancelIdle = whenIdle(() => {
        if (ticket === loadTicket.current) setIndex(buildNoteIndex(assembled.notes));
      });
    })().catch((err: unknown) => {
      // whatever went wrong while the library was put together, the pages never stay loading
      if (ticket === loadTicket.current) fail(err);
    });
    return () => {
      cancelIdle?.();
    };
  }, [authStatus, mode, userId, reloadCounter, cache, clearAll]);

  const enrichingCount = useMemo(() => notes.filter((n) => n.syncStage === 'enriching').length, [notes]);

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

  const byId = useMemo(() => new Map(notes.map((n) => [n.id, n])), [notes]);
  const colStats = useMemo(() => columnStats(notes.map((n) => n.col)), [notes]);

  const collectionRef = useRef(collectionIdByNoteId);
  collectionRef.current = collectionIdByNoteId;

  const loadReaderDoc = useCallback(
    (id: string, opts?: { force?: boolean }) => {
      const lookup: NoteLookup = {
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
    const collectionId = collectionRef.current.get(readerKey(id)) ?? collectionRef.current.get(id);
    if (collectionId) void api.patchReading(collectionId, { status: 'read' }).catch(() => {});
  }, []);

  const markJustAdded = useCallback((id: string) => {
    setJustAdded((prev) => (prev.has(id) ? prev : new Set(prev).add(id)));
  }, []);

  const value = useMemo<LibraryValue>(
    () => ({
      status,
      loadError,
      notes,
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
    [status, loadError, notes, enrichingCount, byId, collectionIdByNoteId, colStats, meta, index, today, serverIssue, loadReaderDoc, reload, read, markRead, justAddedIds, markJustAdded],
  );
  return <LibraryContext.Provider value={value}>{children}</LibraryContext.Provider>;
}
