// The daily issue: the library laid out as a morning paper, or, before there is anything to
// lay out, the progress of the first synchronisation or the ways to start.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';
import { ApiError, api, type QrJobStatus } from '../../data/api';
import { useAuth } from '../../data/auth';
import { errorMessage } from '../../data/errors';
import { requestBacklogRefresh } from '../../kit/events';
import { columnInfo } from '../../data/fmt/columns';
import { durationLabel, longDate, materialCode, materialLabel, shortDate, weekdayLabel } from '../../data/fmt/labels';
import type { NoteSummary } from '../../data/fmt/notes';
import { resolveRef, type ReaderDoc } from '../../data/fmt/reader';
import { buildDailyIssue, type DailyIssue } from './issue';
import { nextTask } from '../../data/store/slices';
import { useLibrary } from '../../data/store/library';
import { usePaintedSteps } from '../../kit/frames';
import { BookCover } from '../../kit/covers/BookCover';
import { DouyinQrSyncCard, SyncBacklogBar } from '../sync';
import { EvidenceChip } from '../../kit/badges/EvidenceChip';
import { MaterialBadges } from '../../kit/badges/MaterialBadges';
import { Sheet } from '../../kit/Sheet';
import { useToast } from '../../kit/Toast';
import {
  backlogBusy,
  columnsSummary,
  cut,
  keyPoints,
  layoutIssue,
  leadQuote,
  mastheadSummary,
  quoteLine,
  type BacklogFigures,
  type IssueLayout,
} from './compose';
import { OnboardingBanner, OnboardingFull } from './Onboarding';
import './IssuePage.css';

const QR_SYNC_POLL_MS = 2500;

function readPath(id: string): string {
  return `/read/${encodeURIComponent(id)}`;
}

function askPath(question: string): string {
  return `/ask?q=${encodeURIComponent(question)}`;
}

function IssueLoading() {
  return (
    <section className="iss-loading card" aria-busy="true">
      <p className="kicker">今日刊排版中</p>
      <span className="iss-ph" />
      <span className="iss-ph short" />
      <p className="iss-loading-text">正在整理你的最新收藏与今日头版…</p>
    </section>
  );
}

// Reload what depends on the library after a synchronisation brought new notes.
function useAfterSync(): () => void {
  const { reload } = useLibrary();
  const { refresh } = useAuth();
  return useCallback(() => {
    reload();
    void refresh();
    requestBacklogRefresh();
  }, [reload, refresh]);
}

function IssueEmpty() {
  const { reload } = useLibrary();
  const { toast } = useToast();
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const loadSample = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const reply = await api.captureSample();
      if (!alive.current) return;
      reload();
      toast('已免额放入示例精读，正在翻开');
      if (reply.awemeId) navigate(readPath(reply.awemeId));
    } catch (err) {
      if (!alive.current) return;
      toast(err instanceof ApiError ? errorMessage(err.code) : '暂时无法加载示例，请直接粘贴抖音链接');
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  return (
    <section className="iss-empty">
      <div className="iss-empty-head">
        <p className="kicker">欢迎来到你的案头私人纸刊</p>
        <h1 className="page-title">编出你的创刊号</h1>
        <p className="iss-empty-text">
          连上抖音收藏夹，晓笺会自动把有价值的视频与图文排成带封面、原话时间戳与眉批的每日《今日刊》。
        </p>
      </div>
      <DouyinQrSyncCard />
      <div className="iss-empty-alt">
        <p>或者先从单条开始：</p>
        <div className="iss-empty-links">
          <Link to="/shelf?qa=1" className="btn btn-line">
            粘贴单条抖音链接（1 分钟成刊）
          </Link>
          <Link to="/sample" className="btn btn-line">
            翻翻创刊样刊
          </Link>
          <button type="button" className="btn btn-ink" disabled={busy} onClick={() => void loadSample()}>
            {busy ? '正在载入示例…' : '载入公共池示例（0 积分）'}
          </button>
        </div>
      </div>
    </section>
  );
}

// The cloud's QR synchronisation while it reads the favourites: asked once, then every 2.5 s
// while it syncs and the sheet (which follows it itself) is closed.
function useQrSyncing(sheetOpen: boolean, onEnded: () => void): QrJobStatus | null {
  const [status, setStatus] = useState<QrJobStatus | null>(null);
  const sawSyncing = useRef(false);
  const onEndedRef = useRef(onEnded);
  onEndedRef.current = onEnded;

  useEffect(() => {
    if (sheetOpen) return;
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const poll = async () => {
      let reply: QrJobStatus | null = null;
      try {
        reply = await api.douyinQrStatus();
      } catch {
        // a failed poll says nothing: the banner stays as it was and, while a sync was seen,
        // the next poll asks again
        reply = null;
      }
      if (!alive) return;
      const syncing = reply ? reply.status === 'syncing' : sawSyncing.current;
      if (reply) setStatus(syncing ? reply : null);
      if (syncing) {
        sawSyncing.current = true;
        timer = setTimeout(() => {
          if (document.visibilityState === 'hidden') {
            const onVisible = () => {
              if (document.visibilityState !== 'visible') return;
              document.removeEventListener('visibilitychange', onVisible);
              if (alive) void poll();
            };
            document.addEventListener('visibilitychange', onVisible);
          } else void poll();
        }, QR_SYNC_POLL_MS);
      } else if (reply && sawSyncing.current) {
        sawSyncing.current = false;
        onEndedRef.current();
      }
    };
    void poll();
    return () => {
      alive = false;
      if (timer !== null) clearTimeout(timer);
    };
  }, [sheetOpen]);

  return sheetOpen ? null : status;
}

function useLeadDoc(lead: NoteSummary | null): ReaderDoc | null {
  const { loadReaderDoc } = useLibrary();
  const [doc, setDoc] = useState<{ id: string; doc: ReaderDoc } | null>(null);
  const id = lead && !lead.stub ? lead.id : null;
  useEffect(() => {
    if (!id) return;
    let alive = true;
    loadReaderDoc(id).then(
      (d) => {
        if (alive) setDoc({ id, doc: d });
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [id, loadReaderDoc]);
  return doc && doc.id === id ? doc.doc : null;
}

function NoteByline({ note }: { note: NoteSummary }) {
  const col = columnInfo(note.col).name;
  return <span className="iss-byline">{note.author ? `${col} · @${note.author}` : col}</span>;
}

function FrontPage({ lead }: { lead: NoteSummary }) {
  const navigate = useNavigate();
  const doc = useLeadDoc(lead);
  const points = lead.stub ? [] : keyPoints(doc, lead);
  const quote = lead.stub ? null : leadQuote(doc, lead);
  const ref = doc && quote?.ref ? resolveRef(doc, quote.ref) : null;
  return (
    <article className="iss-front" aria-labelledby="iss-lead-title">
      <Link to={readPath(lead.id)} className="iss-front-cover" aria-label={`翻开《${lead.title}》`}>
        <BookCover id={lead.id} title={lead.title} col={lead.col} author={lead.author ?? null} idxNum={1} />
      </Link>
      <div className="iss-front-body">
        <p className="kicker">
          头版 · {columnInfo(lead.col).name} · {shortDate(lead.date)}收藏
        </p>
        <h2 className="iss-lead-title" id="iss-lead-title">
          <Link to={readPath(lead.id)}>{lead.title}</Link>
        </h2>
        {lead.stub ? (
          <>
            <span className="tag tag-brass">云端精读整理中</span>
            <p className="iss-lede">已收进你的今日头版，云端正在听写口播并核对画面要点，完成后自动补齐完整精读。</p>
          </>
        ) : (
          <>
            {lead.lede ? <p className="iss-lede">{lead.lede}</p> : null}
            {quote ? (
              <blockquote className="iss-quote">
                <span>「{quote.text}」</span>
                {ref ? (
                  <EvidenceChip
                    type={ref.type}
                    label={ref.label}
                    time={ref.t}
                    onClick={() => navigate(`${readPath(lead.id)}/${encodeURIComponent(ref.id)}`)}
                  />
                ) : null}
              </blockquote>
            ) : null}
            {points.length ? (
              <ol className="iss-points">
                {points.map((p, i) => (
                  <li key={i}>
                    <b className="num">{String(i + 1).padStart(2, '0')}</b>
                    <span>{p}</span>
                  </li>
                ))}
              </ol>
            ) : null}
          </>
        )}
        <div className="iss-front-foot">
          <MaterialBadges noteId={lead.id} mat={materialCode(lead)} lede={lead.lede} />
          <span className="iss-meta">
            {lead.author ? `@${lead.author} · ` : ''}
            {durationLabel(doc?.durSec ?? null, doc?.imgs.length ?? 0)}
          </span>
          <Link to={readPath(lead.id)} className="btn btn-ink iss-open">
            {lead.stub ? '查看状态' : '翻开深读'}
          </Link>
        </div>
      </div>
    </article>
  );
}

function FreshColumn({
  layout,
  freshDay,
  notes,
  openQr,
}: {
  layout: IssueLayout;
  freshDay: string;
  notes: readonly NoteSummary[];
  openQr: () => void;
}) {
  const navigate = useNavigate();
  const roam = () => {
    const pool = notes.filter((n) => !n.stub && n !== layout.lead);
    const picked = pool[Math.floor(Math.random() * pool.length)];
    if (picked) navigate(readPath(picked.id));
  };
  return (
    <aside className="iss-side">
      {layout.fresh.length ? (
        <section className="iss-fresh" aria-labelledby="iss-fresh-title">
          <h2 className="iss-side-title" id="iss-fresh-title">
            昨夜新收 {layout.fresh.length} 篇
          </h2>
          <p className="iss-side-sub">最新归档 · {shortDate(freshDay)} 同步入库</p>
          <ol className="iss-fresh-list">
            {layout.fresh.map((n, i) => (
              <li key={n.id}>
                <Link to={readPath(n.id)} className="iss-fresh-row">
                  <b className="num">{String(i + 1).padStart(2, '0')}</b>
                  <span className="iss-fresh-text">
                    <span className="iss-fresh-title">{n.title}</span>
                    <NoteByline note={n} />
                  </span>
                  <span className="iss-mini">
                    <BookCover id={n.id} title={n.title} col={n.col} author={n.author ?? null} idxNum={i + 2} plain />
                  </span>
                </Link>
              </li>
            ))}
          </ol>
        </section>
      ) : (
        <section className="iss-fresh" aria-labelledby="iss-fresh-title">
          <h2 className="iss-side-title" id="iss-fresh-title">
            继续充实本期
          </h2>
          <p className="iss-side-sub">书架里已有 {notes.length} 篇藏书</p>
          <div className="iss-side-actions">
            <button type="button" className="btn btn-ink btn-sm" onClick={openQr}>
              扫码同步收藏
            </button>
            <Link to="/shelf?qa=1" className="btn btn-line btn-sm">
              粘贴单条链接
            </Link>
          </div>
        </section>
      )}
      <section className="iss-roam">
        <h2 className="iss-side-title">库藏漫游</h2>
        <div className="iss-side-actions">
          <button type="button" className="btn btn-line btn-sm" onClick={roam}>
            随手抽一篇
          </button>
          <button type="button" className="btn btn-ghost btn-sm" onClick={openQr}>
            扫码增量
          </button>
        </div>
      </section>
    </aside>
  );
}

function Picks({ layout }: { layout: IssueLayout }) {
  if (!layout.picks.length && !layout.more.length) return null;
  return (
    <section className="section iss-picks" aria-labelledby="iss-picks-title">
      <div className="section-head">
        <h2 className="section-title" id="iss-picks-title">
          本期精选
        </h2>
        <span className="iss-head-sub">跨栏目与体裁各挑一篇</span>
        <Link to="/shelf" className="more lnk">
          去书架 →
        </Link>
      </div>
      <div className="iss-pick-grid">
        {layout.picks.map((n, i) => (
          <article key={n.id} className="iss-pick">
            <Link to={readPath(n.id)} className="iss-pick-cover" aria-label={`翻开《${n.title}》`}>
              <BookCover id={n.id} title={n.title} col={n.col} author={n.author ?? null} idxNum={i + 3} wide />
            </Link>
            <p className="kicker">
              {columnInfo(n.col).name} · {materialLabel(materialCode(n))}
            </p>
            <h3 className="iss-pick-title">
              <Link to={readPath(n.id)}>{n.title}</Link>
            </h3>
            {n.lede ? <p className="iss-pick-lede">{n.lede}</p> : null}
            <div className="iss-pick-foot">
              <MaterialBadges noteId={n.id} mat={materialCode(n)} lede={n.lede} />
              <span className="iss-meta num">{shortDate(n.date)}</span>
            </div>
          </article>
        ))}
      </div>
      {layout.more.length ? (
        <ul className="iss-more">
          {layout.more.map((n, i) => (
            <li key={n.id}>
              <Link to={readPath(n.id)} className="iss-more-row">
                <span className="iss-mini">
                  <BookCover id={n.id} title={n.title} col={n.col} author={n.author ?? null} idxNum={i + 6} plain />
                </span>
                <span className="iss-fresh-text">
                  <span className="iss-fresh-title">{n.title}</span>
                  <NoteByline note={n} />
                </span>
                <span className="iss-meta num">{shortDate(n.date)}</span>
              </Link>
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}

function Rereading({ layout }: { layout: IssueLayout }) {
  if (!layout.rereading.length) return null;
  return (
    <section className="section iss-reread" aria-labelledby="iss-reread-title">
      <div className="section-head">
        <h2 className="section-title" id="iss-reread-title">
          旧物重温
        </h2>
        <span className="iss-head-sub">隔一阵子再翻，常有新体会</span>
      </div>
      <div className="iss-reread-grid">
        {layout.rereading.map((e, i) => (
          <Link key={e.note.id} to={readPath(e.note.id)} className="iss-reread-card card">
            <span className="iss-reread-cover">
              <BookCover id={e.note.id} title={e.note.title} col={e.note.col} author={e.note.author ?? null} idxNum={i + 4} />
            </span>
            <span className="iss-reread-body">
              <span className="iss-reread-age num">{e.daysAgo}天前收藏</span>
              <span className="iss-reread-title">{e.note.title}</span>
              <NoteByline note={e.note} />
            </span>
          </Link>
        ))}
      </div>
    </section>
  );
}

function Question({
  layout,
  question,
  thread,
}: {
  layout: IssueLayout;
  question: string;
  thread: { tag: string; count: number; weeks: number; notes: NoteSummary[] } | null;
}) {
  const lead = layout.lead as NoteSummary;
  const threadNotes = thread ? thread.notes.slice(-3) : layout.fresh.length ? layout.fresh.slice(0, 3) : [lead];
  return (
    <section className="section iss-ask" aria-labelledby="iss-ask-title">
      <div className="section-head">
        <h2 className="section-title" id="iss-ask-title">
          今日一问
        </h2>
      </div>
      <div className="iss-ask-grid">
        <div className="iss-ask-main">
          <h3 className="iss-question">
            <Link to={askPath(question)}>{question}</Link>
          </h3>
          <p className="iss-ask-hint">
            只从你的收藏里摘录原话作答，不替你脑补。
            {layout.threadQuotes.length ? `下面是会被引用的其中 ${layout.threadQuotes.length} 句：` : ''}
          </p>
          {layout.threadQuotes.length ? (
            <ul className="iss-quotes">
              {layout.threadQuotes.map((n) => (
                <li key={n.id}>
                  <p className="iss-quote-line">{quoteLine(n.lede)}</p>
                  <p className="iss-quote-src">
                    《{cut(n.title, 22)}》{n.author ? ` · @${n.author}` : ''}
                    <Link to={readPath(n.id)} className="lnk">
                      溯源
                    </Link>
                  </p>
                </li>
              ))}
            </ul>
          ) : null}
          <Link to={askPath(question)} className="btn btn-ink">
            看完整对照回答
          </Link>
        </div>
        <aside className="iss-thread card">
          <p className="kicker">一条线索</p>
          <h3 className="iss-thread-tag">「{thread ? thread.tag : columnInfo(lead.col).name}」</h3>
          <p className="iss-thread-sub">
            {thread ? `横跨 ${thread.weeks} 周，累计收了 ${thread.count} 篇同一脉络` : '最近持续关注的主题脉络'}
          </p>
          <ol className="iss-thread-list">
            {threadNotes.map((n) => (
              <li key={n.id}>
                <Link to={readPath(n.id)}>
                  <span className="num">{shortDate(n.date)}</span>
                  <span>{n.title}</span>
                </Link>
              </li>
            ))}
          </ol>
          <Link to={askPath(question)} className="lnk">
            把这几篇串起来追问 →
          </Link>
        </aside>
      </div>
    </section>
  );
}

function Columns({ days }: { days: number }) {
  const { colStats } = useLibrary();
  const navigate = useNavigate();
  return (
    <section className="section iss-cols" aria-labelledby="iss-cols-title">
      <div className="section-head">
        <h2 className="section-title" id="iss-cols-title">
          全部栏目
        </h2>
        <span className="iss-head-sub">{columnsSummary(colStats, days)}</span>
      </div>
      <div className="iss-col-grid">
        {colStats.map((c) => (
          <button
            key={c.id}
            type="button"
            className="iss-col"
            style={{ ['--hue' as string]: String(c.hue) }}
            onClick={() => navigate(`/shelf?col=${encodeURIComponent(c.id)}`)}
          >
            <i aria-hidden="true" />
            <span className="iss-col-name">{c.name}</span>
            <span className="iss-col-count num">{c.count}</span>
          </button>
        ))}
      </div>
    </section>
  );
}

function FullIssue({ layout, freshDay, question, thread }: {
  layout: IssueLayout;
  freshDay: string;
  question: string;
  thread: { tag: string; count: number; weeks: number; notes: NoteSummary[] } | null;
}) {
  const library = useLibrary();
  const afterSync = useAfterSync();
  const [qrOpen, setQrOpen] = useState(false);
  const qr = useQrSyncing(qrOpen, afterSync);
  const lead = layout.lead as NoteSummary;
  const openQr = useCallback(() => setQrOpen(true), []);
  const onSynced = useCallback(() => {
    library.reload();
    requestBacklogRefresh();
  }, [library]);
  // what lies below the front page comes once the front page is on screen, a part after each
  // painted frame
  const below = usePaintedSteps(true, 5);

  return (
    <div className="iss">
      {qr ? (
        <div className="iss-qr-banner" role="status">
          <i className="sync-dot" aria-hidden="true" />
          <p>
            <b>正在读取抖音收藏夹</b>：已读取 {typeof qr.fetchedCount === 'number' ? qr.fetchedCount : 0} 条抖音收藏…
          </p>
          <button type="button" className="btn btn-line btn-sm" onClick={openQr}>
            查看进度
          </button>
        </div>
      ) : null}
      <OnboardingBanner onFirstReady={afterSync} />
      <SyncBacklogBar onResync={openQr} />

      <header className="iss-mast">
        <div className="iss-mast-top">
          <span className="num">第 {layout.no} 期</span>
          <span>
            {longDate(layout.issueDate)} · {weekdayLabel(layout.issueDate)}
          </span>
          <span className="num">{library.notes.length} 篇藏书</span>
        </div>
        <div className="iss-mast-title">
          <h1 className="page-title">今日刊</h1>
          <span className="seal">
            晨
            <br />
            刊
          </span>
          <span className="iss-mast-no">
            <small>NO.</small>
            <b className="num">{layout.no}</b>
          </span>
        </div>
        <p className="iss-mast-line">每天翻几条，把收藏真正读成自己的。</p>
        <div className="iss-mast-foot">
          <p className="iss-mast-summary">{mastheadSummary(layout.fresh.length, layout.rereading.length)}</p>
          <button type="button" className="btn btn-line btn-sm" onClick={openQr}>
            扫码同步新收藏
          </button>
        </div>
      </header>

      <div className="iss-front-grid">
        <FrontPage lead={lead} />
        <FreshColumn layout={layout} freshDay={freshDay} notes={library.notes} openQr={openQr} />
      </div>

      {below >= 2 ? <Picks layout={layout} /> : null}
      {below >= 3 ? <Rereading layout={layout} /> : null}
      {below >= 4 ? <Question layout={layout} question={question} thread={thread} /> : null}
      {below >= 5 ? <Columns days={layout.daysCollecting} /> : null}

      <Sheet open={qrOpen} onClose={() => setQrOpen(false)} title="扫码同步抖音收藏" width={620}>
        <DouyinQrSyncCard compact hasExistingNotes onSynced={onSynced} />
      </Sheet>
    </div>
  );
}

const NONE: NoteSummary[] = [];
const EMPTY_ISSUE = buildDailyIssue(NONE, '1970-01-01');

interface Composed {
  read: readonly NoteSummary[];
  today: string;
  account: string | null;
  local: DailyIssue;
}

// The issue of the notes once they are all worked out (null before), composed in a task of its
// own: with a large library the composing and the drawing of the page it gives each take a
// while, and in one task they would hold the page up together. A page whose notes changed
// keeps the issue it shows until the new one is composed, but only for the same account and
// only while the notes are there: once the library is read again from the start (a change of
// account, a sign-out) the old issue is gone, so it can never be shown over another's notes.
function useComposed(read: readonly NoteSummary[], today: string, account: string | null): Composed | null {
  const [done, setDone] = useState<Composed | null>(null);
  const kept = done !== null && read !== NONE && done.account === account ? done : null;
  if (done !== null && kept === null) setDone(null);
  const current = kept !== null && kept.read === read && kept.today === today;
  useEffect(() => {
    if (read === NONE || current) return;
    let live = true;
    void nextTask().then(() => {
      if (live) setDone({ read, today, account, local: buildDailyIssue(read, today) });
    });
    return () => {
      live = false;
    };
  }, [read, today, account, current]);
  return kept;
}

export default function IssuePage() {
  const library = useLibrary();
  const [params] = useSearchParams();
  const afterSync = useAfterSync();
  const onboardingAsked = params.get('onboarding') === 'sync';
  const { notes, byId, serverIssue, today, meta, status, settled, account } = library;
  // the issue reads every note: it waits until the store has worked them all out, then until
  // its own composition is done
  const composed = useComposed(status === 'loading' || !settled ? NONE : notes, today, account);
  const waiting = composed === null;
  const read = composed?.read ?? NONE;
  const local = composed?.local ?? EMPTY_ISSUE;
  const layout = useMemo(
    () => layoutIssue({ notes: read, byId, serverIssue, local, today, firstDate: meta?.first ?? '' }),
    [read, byId, serverIssue, local, today, meta],
  );
  const hasLead = layout.lead !== null;

  // Without a lead the backlog is asked once whether a first synchronisation is running.
  const [busy, setBusy] = useState<boolean | null>(null);
  const needBacklog = !waiting && !hasLead && !onboardingAsked;
  useEffect(() => {
    if (!needBacklog || busy !== null) return;
    let alive = true;
    api.syncBacklog().then(
      (b) => {
        if (alive) setBusy(backlogBusy(b as BacklogFigures));
      },
      () => {
        if (alive) setBusy(false);
      },
    );
    return () => {
      alive = false;
    };
  }, [needBacklog, busy]);

  if (status === 'error') {
    return (
      <div className="banner" role="alert">
        <p>{library.loadError}</p>
        <button type="button" className="btn btn-line btn-sm" onClick={library.reload}>
          重试
        </button>
      </div>
    );
  }
  if (waiting) return <IssueLoading />;
  if (!hasLead) {
    if (onboardingAsked || busy === true) return <OnboardingFull onFirstReady={afterSync} />;
    if (busy === null) return <IssueLoading />;
    return <IssueEmpty />;
  }
  return <FullIssue layout={layout} freshDay={local.freshDay} question={local.question} thread={local.thread} />;
}
