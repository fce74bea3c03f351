// One note as a deep read: the article with evidence chips, the evidence panel (a drawer on
// narrow screens), the note's processing life in the cloud, and margin notes on top.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Link, useParams } from 'react-router';
import { ApiError, api, errorMessage } from '../../data/api';
import { useAuth } from '../../data/auth';
import { isDesktop } from '../../data/bridge';
import { copyToClipboard } from '../../kit/clipboard';
import { BookCover } from '../../kit/covers/BookCover';
import { useFeedback } from '../../kit/feedback/Feedback';
import { MaterialBadges } from '../../kit/badges/MaterialBadges';
import { PosterSheet } from '../poster';
import { isComposing, lockBody, unlockBody } from '../../kit/Sheet';
import { useToast } from '../../kit/Toast';
import { Icon } from '../../kit/icons';
import {
  FLASH_MS,
  JUMP_DELAY_NARROW_MS,
  JUMP_DELAY_WIDE_MS,
  POLL_MS,
  REF_JUMP_MS,
  askThisNote,
  centredTop,
  citedIds,
  isPending,
  isPictureNote,
  neighbours,
  pendingCard,
  refreshOutcome,
  scrollProgress,
  startBody,
  startToast,
  tableText,
  type EvidenceFilter,
  type NoteAnswer,
} from './deepread';
import { requestBacklogRefresh } from '../../kit/events';
import { columnInfo } from '../../data/fmt/columns';
import { durationLabel, longDate, materialLabel, shortDate, truncate } from '../../data/fmt/labels';
import { exportMarkdown, type ReaderDoc } from '../../data/fmt/reader';
import {
  MarginBook,
  UNDRAWABLE_TEXT,
  blockTexts,
  markNumbers,
  markSavable,
  markableSelection,
  type MarginDoc,
  type MarginMark,
  type NotesClient,
} from './margins';
import { routeId } from './route-id';
import { useLibrary } from '../../data/store/library';
import { readerKey } from '../../data/store/reader-docs';
import { EvidenceDrawer } from './EvidenceDrawer';
import { EvidencePanel, type PanelProps } from './EvidencePanel';
import { LoadingState, MissingState, PendingState } from './PendingStates';
import { ReaderArticle } from './ReaderArticle';
import { SelectionBar, type BarState } from './SelectionBar';
import './ReaderPage.css';

const NARROW_QUERY = '(max-width: 900px)';
// where the side panel sticks under the top bar (its style sheet says the same)
const PANEL_STICK_PX = 88;

function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.matchMedia?.(NARROW_QUERY).matches ?? false);
  useEffect(() => {
    const mq = window.matchMedia?.(NARROW_QUERY);
    if (!mq) return;
    const on = () => setNarrow(mq.matches);
    on();
    mq.addEventListener('change', on);
    return () => mq.removeEventListener('change', on);
  }, []);
  return narrow;
}

function httpsUrl(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    return new URL(url).protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

function readPath(id: string): string {
  return `/read/${encodeURIComponent(id)}`;
}

const notesClient: NotesClient = {
  async list(collectionId) {
    const reply = await api.listNotes(collectionId);
    return Array.isArray(reply.notes) ? reply.notes : [];
  },
  async create(body) {
    const reply = await api.createNote(body);
    const id = reply.note?.id;
    return typeof id === 'string' && id !== '' ? id : null;
  },
  async update(id, commentText) {
    await api.updateNote(id, { commentText });
  },
  async remove(id) {
    await api.deleteNote(id);
  },
};

const START_FAILED = '暂时未能启动精读，请稍后再试';

export default function ReaderPage() {
  const params = useParams();
  const id = routeId(params.id) ?? '';
  const refId = params.refId ?? null;
  const library = useLibrary();
  const { loadReaderDoc, markRead, reload, notes } = library;
  const auth = useAuth();
  const { toast } = useToast();
  const { openFeedback } = useFeedback();
  const narrow = useNarrow();

  const [doc, setDoc] = useState<ReaderDoc | null>(null);
  const [loading, setLoading] = useState(true);
  const [notFound, setNotFound] = useState(false);
  // the text of a failure that is not "not found", shown with a retry
  const [failed, setFailed] = useState<string | null>(null);
  const [retry, setRetry] = useState(0);
  const [refreshing, setRefreshing] = useState(false);
  const [starting, setStarting] = useState(false);
  const [panelOn, setPanelOn] = useState(true);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [filter, setFilter] = useState<EvidenceFilter>('all');
  const [focused, setFocused] = useState<string | null>(null);
  const [flashing, setFlashing] = useState<string | null>(null);
  const [lit, setLit] = useState<string | null>(null);
  const [answers, setAnswers] = useState<{ q: string; items: NoteAnswer[] } | null>(null);
  const [askInput, setAskInput] = useState('');
  const [progress, setProgress] = useState(0);
  const [headSlot, setHeadSlot] = useState<HTMLElement | null>(null);
  const [marks, setMarks] = useState<MarginMark[]>([]);
  const [bar, setBar] = useState<BarState | null>(null);
  const [barNote, setBarNote] = useState('');
  const [poster, setPoster] = useState<{ open: boolean; custom: string | null }>({ open: false, custom: null });

  const docRef = useRef<ReaderDoc | null>(null);
  docRef.current = doc;
  const idRef = useRef(id);
  idRef.current = id;
  const loadTicket = useRef(0);
  const refreshingRef = useRef(false);
  const startingRef = useRef(false);
  const panelScroll = useRef<HTMLDivElement>(null);
  const barRef = useRef<HTMLDivElement>(null);
  const barStateRef = useRef<BarState | null>(null);
  barStateRef.current = bar;
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const narrowRef = useRef(narrow);
  narrowRef.current = narrow;

  const later = useCallback((fn: () => void, ms: number) => {
    const t = setTimeout(() => {
      timers.current.delete(t);
      fn();
    }, ms);
    timers.current.add(t);
  }, []);
  useEffect(() => {
    const all = timers.current;
    return () => {
      for (const t of all) clearTimeout(t);
      all.clear();
    };
  }, []);

  // ---- margin notes: one book per signed-in account; none while no account is known ----
  const account = library.account ?? '';
  const marginKey = doc ? (doc.id ?? readerKey(id)) : readerKey(id);
  const marginKeyRef = useRef(marginKey);
  marginKeyRef.current = marginKey;
  const book = useMemo(
    () =>
      new MarginBook(notesClient, account, (key, list) => {
        if (key === marginKeyRef.current) setMarks(list);
      }),
    [account],
  );
  const marginDoc = useCallback(
    (d: ReaderDoc | null = docRef.current): MarginDoc => ({ key: d ? (d.id ?? readerKey(idRef.current)) : readerKey(idRef.current), collectionId: d?.collectionId ?? null }),
    [],
  );
  useEffect(() => {
    // a new account sees only its own marks
    if (docRef.current) setMarks(book.marks(marginDoc().key));
  }, [book, marginDoc]);

  // ---- page frame ----
  useEffect(() => {
    document.body.classList.add('is-read');
    setHeadSlot(document.getElementById('reader-head-slot'));
    return () => {
      document.body.classList.remove('is-read');
      document.body.classList.remove('locked');
    };
  }, []);

  useEffect(() => {
    const onScroll = () => {
      setProgress(scrollProgress(window.scrollY, document.documentElement.scrollHeight, window.innerHeight));
    };
    onScroll();
    window.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onScroll);
    return () => {
      window.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
    };
  }, [doc]);

  // ---- loading whenever the id changes ----
  useEffect(() => {
    const ticket = ++loadTicket.current;
    setLoading(true);
    setNotFound(false);
    setFailed(null);
    setAnswers(null);
    setAskInput('');
    setFilter('all');
    setSheetOpen(false);
    setFocused(null);
    setFlashing(null);
    setLit(null);
    setBar(null);
    setPoster({ open: false, custom: null });
    window.scrollTo(0, 0);
    if (!id) {
      setDoc(null);
      setNotFound(true);
      setLoading(false);
      return;
    }
    loadReaderDoc(id).then(
      (d) => {
        if (ticket !== loadTicket.current) return;
        setDoc(d);
        setLoading(false);
        const md = marginDoc(d);
        setMarks(book.marks(md.key));
        void book.load(md, () => loadTicket.current === ticket).then((list) => {
          if (loadTicket.current === ticket) setMarks(list);
        });
      },
      (err: unknown) => {
        if (ticket !== loadTicket.current) return;
        setDoc(null);
        const e = err instanceof ApiError ? err : null;
        if (e?.code === 'CONTENT_NOT_FOUND' || e?.status === 404) setNotFound(true);
        else setFailed(errorMessage(e?.code ?? 'REQUEST_FAILED'));
        setLoading(false);
      },
    );
    // the account's book and the library's loader are stable for one id's visit
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, retry]);

  // Once per visit of an id.
  const readFor = useRef<string | null>(null);
  useEffect(() => {
    if (!doc || loading || isPending(doc) || readFor.current === id) return;
    readFor.current = id;
    markRead(id);
  }, [doc, loading, id, markRead]);

  // ---- jumping to evidence ----
  const jump = useCallback(
    (r: string) => {
      const t = r.trim().toLowerCase();
      if (!t) return;
      setFilter('all');
      if (narrowRef.current) setSheetOpen(true);
      else setPanelOn(true);
      setFocused(t);
      later(
        () => {
          const row = document.getElementById(`ev-${t}`) ?? document.getElementById(`ev-${r}`);
          const panel = panelScroll.current;
          if (!row) return;
          if (panel) {
            // At the top of the page the side panel starts below the header and runs past the
            // window; bring it up to where it sticks so the centred row is on screen.
            const box = panel.parentElement?.getBoundingClientRect();
            if (!narrowRef.current && box && box.bottom > window.innerHeight) {
              window.scrollBy({ top: Math.min(box.top - PANEL_STICK_PX, box.bottom - window.innerHeight + 16), behavior: 'smooth' });
            }
            const top = centredTop(row.offsetTop, row.offsetHeight, panel.clientHeight);
            panel.scrollTo({ top, behavior: 'smooth' });
          }
          setFlashing(t);
          later(() => setFlashing((f) => (f === t ? null : f)), FLASH_MS);
        },
        narrowRef.current ? JUMP_DELAY_NARROW_MS : JUMP_DELAY_WIDE_MS,
      );
    },
    [later],
  );

  const jumpedFor = useRef<string | null>(null);
  useEffect(() => {
    if (!doc || loading || !refId) return;
    const key = `${id}/${refId}`;
    if (jumpedFor.current === key) return;
    jumpedFor.current = key;
    later(() => {
      if (idRef.current === id) jump(refId);
    }, REF_JUMP_MS);
  }, [doc, loading, refId, id, jump, later]);

  // ---- refreshing and the poll ----
  const refresh = useCallback(
    async (silent: boolean) => {
      if (refreshingRef.current) return;
      refreshingRef.current = true;
      const forId = idRef.current;
      if (!silent) setRefreshing(true);
      try {
        const next = await loadReaderDoc(forId, { force: true });
        if (idRef.current !== forId) return;
        const out = refreshOutcome(docRef.current, next, silent);
        if (out.becameReady) {
          markRead(forId);
          reload();
          void auth.refresh();
        }
        if (out.toast) toast(out.toast);
        setDoc(next);
      } catch {
        if (!silent) toast('刷新未能完成，请稍后再试');
      } finally {
        refreshingRef.current = false;
        if (!silent) setRefreshing(false);
      }
    },
    [loadReaderDoc, markRead, reload, auth, toast],
  );

  const enriching = doc?.readingState === 'enriching';
  useEffect(() => {
    if (!enriching) return;
    const timer = setInterval(() => {
      if (document.visibilityState === 'visible') void refresh(true);
    }, POLL_MS);
    return () => clearInterval(timer);
  }, [enriching, refresh]);

  // ---- starting the processing ----
  const start = useCallback(async () => {
    const d = docRef.current;
    if (!d?.awemeId || startingRef.current) return;
    startingRef.current = true;
    setStarting(true);
    try {
      const reply = await api.enrichMore(startBody(d.awemeId, isDesktop(), Date.now()));
      if (docRef.current === d) setDoc({ ...d, readingState: 'enriching', pendingJobStatus: 'queued', pendingErrorCode: null });
      toast(startToast(reply));
      reload();
      void auth.refresh();
      requestBacklogRefresh();
    } catch (err) {
      toast((err instanceof ApiError ? tableText(err.code) : null) ?? START_FAILED);
      void auth.refresh();
    } finally {
      startingRef.current = false;
      setStarting(false);
    }
  }, [toast, reload, auth]);

  // ---- panel and drawer ----
  const togglePanel = useCallback(() => {
    if (narrowRef.current) setSheetOpen((o) => !o);
    else setPanelOn((o) => !o);
  }, []);

  useEffect(() => {
    if (!narrow || !sheetOpen) return;
    lockBody();
    return () => unlockBody();
  }, [narrow, sheetOpen]);

  // ---- keys ----
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isComposing(e)) return;
      // a dialog over the page (the poster, the feedback sheet) keeps its keys to itself
      if (e.target instanceof Element && e.target.closest('.sheet')) return;
      if (e.key === 'Escape') {
        if (barStateRef.current) setBar(null);
        else if (narrowRef.current) setSheetOpen(false);
        return;
      }
      if ((e.key === 'e' || e.key === 'E') && !e.ctrlKey && !e.altKey && !e.metaKey) {
        const t = e.target as HTMLElement | null;
        if (t && (t.closest('input, textarea, select') || t.isContentEditable)) return;
        e.preventDefault();
        togglePanel();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [togglePanel]);

  // ---- the selection bar ----
  const openBar = useCallback((target: string, phrase: string, editing: boolean, rect: DOMRect, selected: boolean) => {
    setBarNote('');
    setBar({
      target,
      phrase,
      editing,
      selected,
      rect: { top: rect.top, bottom: rect.bottom, left: rect.left, width: rect.width },
      view: { width: window.innerWidth, scrollX: window.scrollX, scrollY: window.scrollY },
    });
  }, []);

  useEffect(() => {
    const inBar = (t: EventTarget | null) => t instanceof Node && barRef.current?.contains(t);
    const onDown = (e: MouseEvent) => {
      if (!inBar(e.target)) setBar(null);
    };
    const onUp = (e: MouseEvent) => {
      if (inBar(e.target)) return;
      later(() => {
        const sel = window.getSelection();
        if (!sel || sel.isCollapsed || sel.rangeCount === 0 || sel.toString() === '') {
          setBar((b) => (b && b.editing ? b : null));
          return;
        }
        const hit = markableSelection(sel);
        if (!hit) return;
        const rect = sel.getRangeAt(0).getBoundingClientRect();
        if (rect.width === 0 && rect.height === 0) return;
        openBar(hit.target, hit.phrase, false, rect, true);
      }, 20);
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('mouseup', onUp);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('mouseup', onUp);
    };
  }, [later, openBar]);

  const noteOn = (target: string, text: string, el: HTMLElement) => {
    openBar(target, truncate(text, 16), true, el.getBoundingClientRect(), false);
  };

  const saveMark = (note: string) => {
    const b = barStateRef.current;
    if (!b) return;
    const clean = note.trim();
    if (!account) return toast('账号尚未确认，眉批暂未保存，请稍后再试');
    // Refused before anything is stored or sent: a mark that could not be drawn (nor listed
    // as a note) would be saved where no one can see or erase it.
    const d = docRef.current;
    const md = marginDoc();
    const blockMarks = book.marks(md.key).filter((m) => m.target === b.target);
    if (!d || !markSavable(blockTexts(d, b.target), blockMarks, b.phrase, clean, b.selected)) {
      toast(UNDRAWABLE_TEXT);
      return;
    }
    setMarks(book.write(md, b.target, b.phrase, clean));
    setBar(null);
    setBarNote('');
    window.getSelection()?.removeAllRanges();
    toast(clean ? '纸页眉批已落纸' : '已在纸页落笔划线');
    const key = marginDoc().key;
    later(() => {
      const list = book.clearFresh(key);
      if (marginKeyRef.current === key) setMarks(list);
    }, 900);
  };

  const eraseMark = (mark: MarginMark) => {
    const md = marginDoc();
    setMarks(book.erase(md, mark.id));
    toast('已抹去这条纸页眉批', () => {
      const list = book.restore(md, mark);
      if (marginKeyRef.current === md.key) setMarks(list);
      toast('已恢复刚才的眉批');
      later(() => {
        const cleared = book.clearFresh(md.key);
        if (marginKeyRef.current === md.key) setMarks(cleared);
      }, 900);
    });
  };

  // ---- derived ----
  const cited = useMemo(() => (doc ? citedIds(doc) : new Set<string>()), [doc]);
  const numbers = useMemo(() => markNumbers(marks), [marks]);
  const near = useMemo(
    () => (doc ? neighbours(notes, [id, readerKey(id), doc.id ?? ''], doc.col, doc.tags) : null),
    [notes, id, doc],
  );
  const rules = auth.me?.rules ?? null;

  const chooseEvidence = (rowId: string) => {
    const low = rowId.toLowerCase();
    setLit(low);
    if (!cited.has(low)) toast('这一处是原内容的背景细节，未被正文要点直接引用');
  };

  const ask = (question: string) => {
    const q = question.trim();
    if (!q || !doc) return;
    setAnswers({ q, items: askThisNote(doc, q) });
  };

  const copyMarkdown = async () => {
    if (!doc) return;
    const ok = await copyToClipboard(exportMarkdown(doc, marks));
    toast(ok ? '已复制为 Markdown（含出处与纸页眉批）' : '复制受限，请手动选中复制');
  };

  const openPoster = (custom?: string) => {
    setPoster({ open: true, custom: custom ?? null });
  };

  // ---- views ----
  if (loading) return <LoadingState />;
  if (failed || notFound || !doc) return <MissingState id={id} failed={failed} onRetry={() => setRetry((r) => r + 1)} />;

  const pending = isPending(doc);
  const picture = isPictureNote(doc);
  const column = columnInfo(doc.col);
  const source = httpsUrl(doc.sourceUrl);
  const panelShown = !pending && (narrow ? sheetOpen : panelOn);

  const head = (
    <header className="rd-head">
      <div className="rd-progress" aria-hidden="true">
        <span style={{ transform: `scaleX(${progress})` }} />
      </div>
      <div className="rd-head-row">
        <div className="rd-head-cover">
          <BookCover id={doc.id ?? id} title={doc.title} col={doc.col} author={doc.author} idxNum={doc.idxNum} />
        </div>
        <div className="rd-head-text">
          <Link className="rd-back lnk" to="/shelf">
            返回书架
          </Link>
          <p className="kicker rd-kicker">
            <span className="dot" style={{ ['--hue' as string]: String(column.hue) }} />
            {column.name} · {longDate(doc.date)}
            <span className="rd-kicker-mat">
              收藏 · {materialLabel(doc.mat, doc.imgs.length)}
            </span>
          </p>
          <h1 className="rd-title">{doc.title}</h1>
          <p className="rd-byline">
            {doc.author ? `@${doc.author} · ` : ''}
            {durationLabel(doc.durSec, doc.imgs.length)}
          </p>
          <div className="rd-head-tools">
            <MaterialBadges
              noteId={doc.id ?? id}
              mat={doc.mat}
              lede={doc.lede}
              onSelectMat={(m: string) => {
                setFilter(m as EvidenceFilter);
                if (narrowRef.current) setSheetOpen(true);
                else setPanelOn(true);
              }}
            />
            {!pending ? (
              <span className="rd-actions">
                <button type="button" className="btn btn-line btn-sm" aria-pressed={panelShown} onClick={togglePanel}>
                  <Icon name="panel" />
                  {panelShown ? '收起原文对照' : '原文对照'}
                  <kbd>E</kbd>
                </button>
                <button type="button" className="btn btn-line btn-sm" onClick={() => openPoster()}>
                  <Icon name="share" />
                  分享海报
                </button>
                <button type="button" className="btn btn-line btn-sm" onClick={() => void copyMarkdown()}>
                  <Icon name="copy" />
                  复制 Markdown
                </button>
              </span>
            ) : null}
            {source ? (
              <a className="lnk rd-source" href={source} target="_blank" rel="noopener noreferrer">
                {picture ? '看原图文' : '看原视频'}
              </a>
            ) : null}
          </div>
        </div>
      </div>
    </header>
  );

  const card = pendingCard(doc);

  const related = near?.related ?? [];
  const after = (
    <>
      {related.length ? (
        <section className="rd-sec rd-related">
          <h2 className="rd-h">你还收藏过</h2>
          <ul>
            {related.map((n, i) => (
              <li key={n.id}>
                <Link to={readPath(n.id)}>
                  <span className="mini">
                    <BookCover id={n.id} title={n.title} col={n.col} author={n.author ?? ''} idxNum={i + 2} plain />
                  </span>
                  <span>
                    <span className="rd-related-title">{truncate(n.title, 26)}</span>
                    <span className="rd-related-meta">
                      {columnInfo(n.col).name} · {shortDate(n.date)}
                    </span>
                  </span>
                </Link>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {!pending ? (
        <p className="rd-report">
          这篇拆解有误或遗漏？
          <button
            type="button"
            className="lnk"
            onClick={() =>
              openFeedback({ kind: 'bug', itemId: doc.awemeId ?? doc.id ?? id, hint: '哪句话拆得不准或缺少重点？告诉我们（会自动附带这篇编号）…' })
            }
          >
            点这里告诉我们
          </button>
        </p>
      ) : null}
      <nav className="rd-pager" aria-label="上一篇与下一篇">
        {near?.prev ? (
          <Link className="rd-pager-prev" to={readPath(near.prev.id)}>
            <span className="kicker">上一篇</span>
            <span>{truncate(near.prev.title, 24)}</span>
          </Link>
        ) : (
          <span />
        )}
        {near?.next ? (
          <Link className="rd-pager-next" to={readPath(near.next.id)}>
            <span className="kicker">下一篇</span>
            <span>{truncate(near.next.title, 24)}</span>
          </Link>
        ) : null}
      </nav>
    </>
  );

  const panel: Omit<PanelProps, 'grip'> = {
    doc,
    filter,
    onFilter: setFilter,
    cited,
    flashing,
    lit,
    onChoose: chooseEvidence,
    onClose: () => (narrow ? setSheetOpen(false) : setPanelOn(false)),
    scrollRef: panelScroll,
    narrow,
  };

  return (
    <div className={`rd${panelShown && !narrow ? ' with-panel' : ''}${pending ? ' is-pending' : ''}`}>
      {headSlot ? createPortal(head, headSlot) : head}
      <div className="rd-body">
        <div className="rd-main">
          {card ? (
            <PendingState
              card={card}
              doc={doc}
              id={id}
              rules={rules}
              source={source}
              starting={starting}
              onStart={start}
              refreshing={refreshing}
              onRefresh={refresh}
            />
          ) : (
            <ReaderArticle
              doc={doc}
              picture={picture}
              focused={focused}
              lit={lit}
              marks={marks}
              numbers={numbers}
              answers={answers}
              askInput={askInput}
              onAskInput={setAskInput}
              onAsk={ask}
              onJump={jump}
              onNote={noteOn}
              onErase={eraseMark}
            />
          )}
          {after}
        </div>
        {!narrow && panelShown ? <EvidencePanel {...panel} /> : null}
      </div>
      {narrow && panelShown ? <EvidenceDrawer panel={panel} onClose={() => setSheetOpen(false)} /> : null}
      {narrow && !pending ? (
        <nav className="rd-bottombar" aria-label="深读快捷栏">
          <button type="button" onClick={() => setSheetOpen(true)}>
            <Icon name="panel" />
            原文与画面
          </button>
          <button
            type="button"
            onClick={(e) => {
              setBar(null);
              if (doc.quote.t) noteOn('quote', doc.quote.t, e.currentTarget);
            }}
          >
            <Icon name="pen" />
            写眉批
          </button>
          <button type="button" onClick={() => openPoster()}>
            <Icon name="share" />
            海报
          </button>
        </nav>
      ) : null}
      <PosterSheet
        open={poster.open}
        onClose={() => setPoster((p) => ({ ...p, open: false }))}
        doc={doc}
        issueNo={Math.max(1, doc.idxNum)}
        customQuote={poster.custom}
      />
      {bar ? (
        <SelectionBar
          bar={bar}
          note={barNote}
          onNote={setBarNote}
          onHighlight={() => saveMark('')}
          onEdit={() => setBar((b) => (b ? { ...b, editing: true } : b))}
          onPoster={() => {
            const phrase = bar.phrase;
            setBar(null);
            openPoster(phrase);
          }}
          onSave={() => saveMark(barNote)}
          onClose={() => setBar(null)}
          barRef={barRef}
        />
      ) : null}
    </div>
  );
}
