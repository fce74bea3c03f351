// The shelf: every note of the library as spines, filters and day groups, the state of each
// item in the cloud's processing, and quick add of a single Douyin link.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { Link, useSearchParams } from 'react-router';
import { ApiError, api, type CaptureLinkReply } from '../../data/api';
import { useAuth } from '../../data/auth';
import { isDesktop } from '../../data/bridge';
import { copyToClipboard } from '../../kit/clipboard';
import { BookCover } from '../../kit/covers/BookCover';
import { DouyinQrSyncCard, SyncBacklogBar } from '../sync';
import { Icon } from '../../kit/icons';
import { MaterialBadges } from '../../kit/badges/MaterialBadges';
import { Sheet } from '../../kit/Sheet';
import { useToast } from '../../kit/Toast';
import { errorMessage } from '../../data/errors';
import { openCommandPalette, requestBacklogRefresh } from '../../kit/events';
import { quickAdd } from '../../kit/switches';
import { columnInfo, spineHeight } from '../../data/fmt/columns';
import { materialCode, readingState, shortDate } from '../../data/fmt/labels';
import type { NoteSummary } from '../../data/fmt/notes';
import {
  FIRST_PAGE,
  HINT_OFF_KEY,
  HINT_SEEN_KEY,
  KEPT_TEXT,
  MATERIAL_CHIPS,
  NOT_DOUYIN_TEXT,
  PAGE_STEP,
  POOLED_TEXT,
  READING_CHIPS,
  VIEW_CHIPS,
  dayGroups,
  failureText,
  filterShelf,
  hasPendingItem,
  headerLine,
  hintHidden,
  isItemId,
  isPhone,
  isPictureMedia,
  looksLikeDouyin,
  moreLabel,
  nextSeenCount,
  parseView,
  pictureRegisteredText,
  priceLine,
  prices,
  progressText,
  resultText,
  singleLinkFailure,
  spineArrows,
  spineHint,
  spineNameParts,
  spineRange,
  spineScrollStep,
  spineTitle,
  startBody,
  startedToast,
  type ArrowState,
  type MaterialFilter,
  type ReadingFilter,
  type ShelfView,
} from './shelf';
import { readLocal, readPref, writeLocal, writePref } from '../../kit/storage';
import { useLibrary } from '../../data/store/library';
import './ShelfPage.css';

type MessageKind = '' | 'ok' | 'err';

interface QuickMessage {
  kind: MessageKind;
  text: string;
  link?: { to: string; label: string };
  collectionId?: string;
}

const CREDITS_LINK = { to: '/me', label: '查看积分与兑换码 →' };

function readPath(id: string): string {
  return `/read/${encodeURIComponent(id)}`;
}

function isCreditsCode(code: string): boolean {
  return code === 'QUOTA_EXHAUSTED' || code === 'INSUFFICIENT_CREDITS';
}

function str(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

export default function ShelfPage() {
  const library = useLibrary();
  const { notes, colStats, read, justAddedIds, markJustAdded, reload } = library;
  const { me, refresh, setQuota } = useAuth();
  const { toast } = useToast();
  const [params, setParams] = useSearchParams();
  const column = params.get('col') || 'all';
  const [material, setMaterial] = useState<MaterialFilter>('all');
  const [reading, setReading] = useState<ReadingFilter>('all');
  const [view, setViewState] = useState<ShelfView>(() => parseView(readPref<unknown>('shelfView', 'gallery')));
  const [shown, setShown] = useState(FIRST_PAGE);
  const [quickOpen, setQuickOpen] = useState(() => quickAdd && params.get('qa') === '1');
  const [linkText, setLinkText] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<QuickMessage | null>(null);
  const [startingId, setStartingId] = useState<string | null>(null);
  const [qrOpen, setQrOpen] = useState(false);
  const [hintHiddenAtOpen] = useState(() => hintHidden(readLocal(HINT_OFF_KEY), readLocal(HINT_SEEN_KEY)));
  const [hintDeclined, setHintDeclined] = useState(false);
  const inputRef = useRef<HTMLInputElement | null>(null);
  const stream = useRef<AbortController | null>(null);
  const submission = useRef(0);
  const startingRef = useRef(false);
  const autoOpened = useRef(false);

  const focusInput = (delay: number) => {
    setTimeout(() => inputRef.current?.focus(), delay);
  };

  // Opened by the address: focus the input once it is there.
  useEffect(() => {
    // only the address of the first render opens it this way
    if (quickOpen) focusInput(60);
  }, []);

  // An empty library opens quick add once by itself.
  useEffect(() => {
    if (!quickAdd || autoOpened.current || library.status !== 'empty') return;
    autoOpened.current = true;
    setQuickOpen(true);
  }, [library.status]);

  // Leaving the page abandons a running single-link call.
  useEffect(
    () => () => {
      stream.current?.abort();
      stream.current = null;
    },
    [],
  );

  const setColumn = (id: string) => {
    setParams(
      (prev) => {
        const next = new URLSearchParams(prev);
        if (id === 'all') next.delete('col');
        else next.set('col', id);
        return next;
      },
      { replace: true },
    );
    setShown(FIRST_PAGE);
  };

  const setView = (v: ShelfView) => {
    setViewState(v);
    writePref('shelfView', v);
  };

  const filtered = useMemo(
    () => filterShelf(notes, { column, material, reading }, read, justAddedIds),
    [notes, column, material, reading, read, justAddedIds],
  );
  const groups = useMemo(() => dayGroups(filtered.slice(0, shown)), [filtered, shown]);
  const [lo, hi] = useMemo(() => spineRange(colStats), [colStats]);

  // ---- the companion hint ----
  const pending = useMemo(() => hasPendingItem(notes), [notes]);
  const hintShowable = pending && me?.hasExtensionDevice !== true && !hintHiddenAtOpen;
  useEffect(() => {
    if (!hintShowable) return;
    writeLocal(HINT_SEEN_KEY, nextSeenCount(readLocal(HINT_SEEN_KEY)));
  }, [hintShowable]);

  const copyInstallLink = async () => {
    const address = `${window.location.origin}/extension`;
    const ok = await copyToClipboard(address);
    toast(ok ? '已复制伴侣安装页链接，去电脑浏览器粘贴打开即可' : `请在电脑浏览器打开：${address}`);
  };

  // ---- starting one pending item ----
  const startPending = async (id: string, title: string) => {
    if (startingRef.current) return;
    startingRef.current = true;
    setStartingId(id);
    try {
      const r = await api.enrichMore(startBody(id, isDesktop(), Date.now()));
      toast(startedToast(title, r.startedCount ?? 0, r.estimatedCredits ?? 0));
      reload();
      void refresh();
      requestBacklogRefresh();
    } catch (err) {
      toast(err instanceof ApiError ? errorMessage(err.code) : '暂时未能启动精读，请稍后再试');
      void refresh();
    } finally {
      startingRef.current = false;
      setStartingId(null);
    }
  };

  // ---- quick add ----
  const cancelStream = () => {
    const running = stream.current;
    if (!running) return false;
    stream.current = null;
    running.abort();
    return true;
  };

  const cancel = () => {
    if (!cancelStream()) return;
    submission.current++;
    setBusy(false);
    setMessage({ kind: '', text: '已取消当前整理。若已在后台生成，稍后可在书架查看。' });
  };

  const closeQuick = () => {
    if (cancelStream()) {
      submission.current++;
      setBusy(false);
    }
    setQuickOpen(false);
    setMessage(null);
  };

  const runSingleLink = async (t: string, capture: CaptureLinkReply, ticket: number) => {
    const controller = new AbortController();
    stream.current?.abort();
    stream.current = controller;
    const current = () => ticket === submission.current;
    try {
      const r = await api.streamSingleLink(
        t,
        (e) => {
          const line = progressText(e);
          if (line && current()) setMessage({ kind: '', text: line });
        },
        controller.signal,
      );
      if (!current()) return;
      setLinkText('');
      const content = r.content !== null && typeof r.content === 'object' ? (r.content as Record<string, unknown>) : {};
      const id = str(content.aweme_id) || str(capture.awemeId);
      if (id) markJustAdded(id);
      if (r.quota !== null && typeof r.quota === 'object') setQuota(r.quota);
      const units = typeof r.unitsCharged === 'number' ? r.unitsCharged : 0;
      setMessage({
        kind: 'ok',
        text: resultText(r.cached === true, units),
        ...(id ? { link: { to: readPath(id), label: '立即打开深读 →' } } : {}),
      });
      toast('深读已整理上架');
      reload();
      void refresh();
    } catch (err) {
      const code = err instanceof ApiError ? err.code : 'PIPELINE_EXTERNAL_FAILED';
      const handling = singleLinkFailure(code);
      if (handling === 'silent' || !current()) return;
      if (handling === 'timeout') {
        // the item may still be finishing in the cloud
        setMessage({ kind: 'err', text: errorMessage(code) });
        reload();
        void refresh();
      } else if (handling === 'credits') {
        setMessage({ kind: 'err', text: errorMessage(code), link: CREDITS_LINK });
        void refresh();
      } else if (handling === 'kept') {
        setLinkText('');
        const collectionId = str(capture.collectionId);
        setMessage({ kind: 'ok', text: KEPT_TEXT, ...(collectionId ? { collectionId } : {}) });
        reload();
      } else {
        setMessage({ kind: 'err', text: errorMessage(code) });
      }
    } finally {
      if (stream.current === controller) stream.current = null;
    }
  };

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    const t = linkText.trim();
    if (!t || busy) return;
    if (!looksLikeDouyin(t)) {
      setMessage({ kind: 'err', text: NOT_DOUYIN_TEXT });
      return;
    }
    const ticket = ++submission.current;
    const current = () => ticket === submission.current;
    setBusy(true);
    setMessage({ kind: '', text: '正在核对公共池…' });
    try {
      let capture: CaptureLinkReply;
      try {
        capture = await api.captureLink(t);
      } catch (err) {
        if (!current()) return;
        const code = err instanceof ApiError ? err.code : null;
        setMessage({
          kind: 'err',
          text: failureText(code),
          ...(code && isCreditsCode(code) ? { link: CREDITS_LINK } : {}),
        });
        return;
      }
      if (!current()) return;
      const awemeId = str(capture.awemeId);
      if (awemeId) markJustAdded(awemeId);
      if (capture.pooled === true) {
        setLinkText('');
        setMessage({ kind: 'ok', text: POOLED_TEXT, ...(awemeId ? { link: { to: readPath(awemeId), label: '立即打开深读 →' } } : {}) });
        toast('已 0 积分秒收至书架');
        reload();
        void refresh();
      } else if (isPictureMedia(capture.mediaType)) {
        setLinkText('');
        const collectionId = str(capture.collectionId);
        setMessage({ kind: 'ok', text: pictureRegisteredText(capture.hasDesktopDevice === true), ...(collectionId ? { collectionId } : {}) });
        reload();
      } else {
        setMessage({ kind: '', text: '公共池暂无收录，正在为你实时听写并整理深读（约 20–60 秒）…' });
        await runSingleLink(t, capture, ticket);
      }
    } finally {
      if (current()) setBusy(false);
    }
  };

  const withdraw = async (collectionId: string) => {
    try {
      await api.withdrawCapture(collectionId);
      setMessage({ kind: '', text: '已撤回该条待取材链接，未消耗任何积分。' });
      toast('已撤回待取材项');
      reload();
    } catch {
      toast('撤回失败，请刷新后重试');
    }
  };

  const openQuick = () => {
    setQuickOpen(true);
    setMessage(null);
    focusInput(40);
  };

  const onSynced = useCallback(() => {
    reload();
    requestBacklogRefresh();
  }, [reload]);

  const few = notes.length < 12;
  const p = prices(me);

  return (
    <div className="shelf">
      <header className="shelf-head">
        <div className="shelf-head-text">
          <p className="kicker">藏书 · SHELF</p>
          <h1 className="page-title">书架</h1>
          <p className="shelf-line num">{headerLine(notes.length, colStats)}</p>
        </div>
        <button type="button" className={few ? 'btn btn-seal' : 'btn btn-line'} onClick={() => setQrOpen(true)}>
          <Icon name="phone" />
          扫码同步抖音
        </button>
      </header>

      <SyncBacklogBar onResync={() => setQrOpen(true)} />

      {notes.length > 0 ? (
        <Spines
          notes={notes}
          column={column}
          onChoose={setColumn}
          lo={lo}
          hi={hi}
        />
      ) : null}

      <div className="shelf-tools" role="toolbar" aria-label="书架筛选">
        <div className="chips" role="group" aria-label="材料">
          {MATERIAL_CHIPS.map(([id, label]) => (
            <button
              key={id}
              type="button"
              aria-pressed={material === id}
              onClick={() => {
                setMaterial(id);
                setShown(FIRST_PAGE);
              }}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="chips" role="group" aria-label="阅读状态">
          {READING_CHIPS.map(([id, label]) => (
            <button
              key={id}
              type="button"
              aria-pressed={reading === id}
              onClick={() => {
                setReading(id);
                setShown(FIRST_PAGE);
              }}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="chips" role="group" aria-label="视图">
          {VIEW_CHIPS.map(([id, label]) => (
            <button key={id} type="button" aria-pressed={view === id} onClick={() => setView(id)}>
              {label}
            </button>
          ))}
        </div>
        <span className="shelf-tools-end">
          <button type="button" className="btn btn-line btn-sm" onClick={openCommandPalette}>
            <Icon name="search" />
            搜索
          </button>
          {quickAdd && !quickOpen ? (
            <button type="button" className="btn btn-ink btn-sm" onClick={openQuick}>
              <Icon name="plus" />
              随手收一条
            </button>
          ) : null}
        </span>
      </div>

      {quickAdd && quickOpen ? (
        <section className="shelf-quick card" aria-label="随手收一条链接">
          <form className="shelf-quick-row" onSubmit={(e) => void submit(e)}>
            <input
              ref={inputRef}
              id="shelf-quick-input"
              className="shelf-quick-input"
              type="text"
              aria-label="抖音分享链接"
              placeholder="粘贴抖音分享链接或整段分享文字"
              autoComplete="off"
              value={linkText}
              disabled={busy}
              onChange={(e) => setLinkText(e.target.value)}
            />
            <button type="submit" className="btn btn-seal" disabled={busy || linkText.trim() === ''}>
              {busy ? '整理中…' : '收入书架'}
            </button>
            {busy ? (
              <button type="button" className="btn btn-line" onClick={cancel}>
                取消
              </button>
            ) : null}
            <button type="button" className="icon-btn" aria-label="收起导入" onClick={closeQuick}>
              <Icon name="close" />
            </button>
          </form>
          <p className="shelf-quick-price num">{priceLine(p)}</p>
          {message ? (
            <div
              className={`shelf-quick-msg is-${message.kind || 'info'}`}
              role={message.kind === 'err' ? 'alert' : 'status'}
            >
              <span className="shelf-quick-text">{message.text}</span>
              {message.link ? (
                <Link className={message.kind === 'ok' ? 'btn btn-seal btn-sm' : 'lnk'} to={message.link.to}>
                  {message.link.label}
                </Link>
              ) : null}
              {message.collectionId ? (
                <button type="button" className="lnk shelf-linkbtn" onClick={() => void withdraw(message.collectionId as string)}>
                  撤回这条待取材
                </button>
              ) : null}
            </div>
          ) : null}
        </section>
      ) : null}

      <div className="shelf-body" data-view={view}>
        {renderBody()}
      </div>

      <Sheet open={qrOpen} onClose={() => setQrOpen(false)} title="扫码同步抖音收藏" ariaLabel="扫码同步抖音收藏" width={620}>
        <DouyinQrSyncCard
          compact
          hasExistingNotes={notes.length > 0}
          onSynced={onSynced}
          onBeforeFeedback={() => setQrOpen(false)}
        />
      </Sheet>
    </div>
  );

  function renderBody() {
    if (library.status === 'loading') {
      return (
        <p className="shelf-state" role="status">
          正在清点书架藏书…
        </p>
      );
    }
    if (library.status === 'error') {
      return (
        <div className="shelf-state" role="alert">
          <p>{library.loadError || '书架加载失败，请检查网络连接后重试。'}</p>
          <button type="button" className="btn btn-line btn-sm" onClick={reload}>
            重新加载书架
          </button>
        </div>
      );
    }
    if (notes.length === 0) {
      return (
        <section className="shelf-empty">
          <p className="kicker">书架虚位以待</p>
          <h2 className="shelf-empty-title">把你的抖音收藏，编成第一排书脊</h2>
          <p className="shelf-empty-text">
            扫码同步你的抖音收藏夹，或在上方粘贴单条抖音链接；公共池已有的内容 0 积分秒开，新视频云端自动听写并整理成深读。
          </p>
          <div className="shelf-empty-actions">
            <button type="button" className="btn btn-seal" onClick={() => setQrOpen(true)}>
              扫码同步抖音收藏
            </button>
            <Link className="lnk" to="/sample">
              先翻一本样刊
            </Link>
          </div>
        </section>
      );
    }
    if (filtered.length === 0) {
      return (
        <div className="shelf-state">
          <p>当前筛选下还没有内容。</p>
          <button
            type="button"
            className="btn btn-line btn-sm"
            onClick={() => {
              setMaterial('all');
              setReading('all');
              setColumn('all');
            }}
          >
            查看全部收藏
          </button>
        </div>
      );
    }
    const small = notes.length <= 20;
    return (
      <>
        {hintShowable && !hintDeclined ? (
          <aside className="shelf-hint" aria-label="伴侣插件提示">
            <span>有电脑？安装伴侣插件可同步支持的收藏（部分内容仍需素材）</span>
            {isPhone(navigator.userAgent) ? (
              <button type="button" className="lnk shelf-linkbtn" onClick={() => void copyInstallLink()}>
                复制电脑安装页链接
              </button>
            ) : (
              <Link className="lnk" to="/extension">
                去安装伴侣 →
              </Link>
            )}
            <button
              type="button"
              className="shelf-linkbtn shelf-hint-off"
              onClick={() => {
                setHintDeclined(true);
                writeLocal(HINT_OFF_KEY, '1');
              }}
            >
              不需要
            </button>
          </aside>
        ) : null}
        {groups.map((g, gi) => (
          <section key={`${g.date}-${gi}`} className="shelf-day">
            <h3 className="shelf-day-head">
              <span className="shelf-day-date">{g.head}</span>
              <span className="shelf-day-sub num">{g.sub}</span>
            </h3>
            {view === 'gallery' ? (
              <ul className="shelf-grid">
                {g.notes.map((n, i) => (
                  <GalleryCard
                    key={n.id}
                    note={n}
                    position={i + 1}
                    isRead={read.has(n.id)}
                    justAdded={justAddedIds.has(n.id)}
                    small={small}
                    starting={startingId === n.id}
                    onStart={startPending}
                  />
                ))}
              </ul>
            ) : (
              <ul className="shelf-list">
                {g.notes.map((n) => (
                  <ListRow
                    key={n.id}
                    note={n}
                    isRead={read.has(n.id)}
                    justAdded={justAddedIds.has(n.id)}
                    starting={startingId === n.id}
                    onStart={startPending}
                  />
                ))}
              </ul>
            )}
          </section>
        ))}
        {shown < filtered.length ? (
          <div className="shelf-more">
            <button type="button" className="btn btn-line" onClick={() => setShown((s) => s + PAGE_STEP)}>
              {moreLabel(Math.min(shown, filtered.length), filtered.length)}
            </button>
          </div>
        ) : null}
      </>
    );
  }
}

interface SpinesProps {
  notes: readonly NoteSummary[];
  column: string;
  onChoose: (id: string) => void;
  lo: number;
  hi: number;
}

function Spines({ notes, column, onChoose, lo, hi }: SpinesProps) {
  const { colStats } = useLibrary();
  const row = useRef<HTMLDivElement | null>(null);
  const [arrows, setArrows] = useState<ArrowState>({ left: false, right: false });

  const measure = useCallback(() => {
    const el = row.current;
    if (!el) return;
    const next = spineArrows(el.scrollLeft, el.scrollWidth, el.clientWidth);
    setArrows((prev) => (prev.left === next.left && prev.right === next.right ? prev : next));
  }, []);

  useLayoutEffect(() => {
    measure();
  }, [measure, notes.length, colStats.length]);

  useEffect(() => {
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [measure]);

  const scrollBy = (dir: 1 | -1) => {
    const el = row.current;
    if (!el) return;
    el.scrollBy({ left: dir * spineScrollStep(el.clientWidth), behavior: 'smooth' });
  };

  return (
    <div className="spines-wrap">
      <div className="spines-frame">
        {arrows.left ? (
          <button type="button" className="spines-arrow is-left" aria-label="向左查看栏目" onClick={() => scrollBy(-1)}>
            <Icon name="chevron-right" />
          </button>
        ) : null}
        <div className="spines" ref={row} onScroll={measure} role="group" aria-label="栏目书脊">
          <button
            type="button"
            className="spine spine-all"
            style={{ height: 186 }}
            aria-pressed={column === 'all'}
            title={`全部收藏 · ${notes.length} 篇`}
            onClick={() => onChoose('all')}
          >
            <span className="spine-name">全部收藏</span>
            <span className="spine-count num">{notes.length}</span>
          </button>
          {colStats.map((c) => (
            <button
              key={c.id}
              type="button"
              className={c.sub ? 'spine is-sub' : 'spine'}
              style={{ height: spineHeight(c.count, lo, hi), ['--hue' as string]: String(c.hue) }}
              aria-pressed={column === c.id}
              title={spineTitle(c)}
              data-col={c.id}
              onClick={() => onChoose(c.id)}
            >
              <span className="spine-name">
                {spineNameParts(c.name).map((part, i) =>
                  part.ai ? (
                    <span key={i} className="spine-ai">
                      {part.text}
                    </span>
                  ) : (
                    <span key={i}>{part.text}</span>
                  ),
                )}
              </span>
              <span className="spine-count num">{c.count}</span>
            </button>
          ))}
        </div>
        {arrows.right ? (
          <button type="button" className="spines-arrow is-right" aria-label="向右查看栏目" onClick={() => scrollBy(1)}>
            <Icon name="chevron-right" />
          </button>
        ) : null}
      </div>
      {arrows.left || arrows.right ? <p className="spines-hint num">{spineHint(colStats.length, notes.length)}</p> : null}
    </div>
  );
}

interface ItemProps {
  note: NoteSummary;
  isRead: boolean;
  justAdded: boolean;
  starting: boolean;
  onStart: (id: string, title: string) => void;
}

function StartButton({ note, starting, onStart }: Pick<ItemProps, 'note' | 'starting' | 'onStart'>) {
  return (
    <button type="button" className="shelf-start" disabled={starting} onClick={() => onStart(note.id, note.title)}>
      {starting ? '启动中…' : '立即精读'}
    </button>
  );
}

function GalleryCard({ note, position, isRead, justAdded, small, starting, onStart }: ItemProps & { position: number; small: boolean }) {
  const stage = readingState(note);
  const info = columnInfo(note.col);
  const corner = stage === 'enriching' ? '云端精读中…' : stage === 'pending_fetch' ? '待精读' : justAdded ? '刚收入 · 点击阅读' : null;
  const ready = stage === 'ready';
  return (
    <li className={`shelf-card is-${stage}`} data-id={note.id}>
      <Link className="shelf-card-cover" to={readPath(note.id)} tabIndex={-1} aria-hidden="true">
        <BookCover id={note.id} title={note.title} col={note.col} author={note.author ?? ''} idxNum={position} />
        {corner ? <span className={`shelf-corner is-${stage === 'enriching' || stage === 'pending_fetch' ? stage : 'new'}`}>{corner}</span> : null}
      </Link>
      <p className="shelf-card-col">
        <span className="dot" style={{ ['--hue' as string]: String(info.hue) }} />
        {info.name}
        {ready && isRead ? <span className="shelf-read">已读</span> : null}
        {ready && !isRead && !justAdded && small ? <span className="shelf-go">点击阅读</span> : null}
      </p>
      <Link className="shelf-card-title" to={readPath(note.id)}>
        {note.title}
      </Link>
      {stage === 'enriching' ? (
        <p className="shelf-card-note">云端正在听写口播与提炼要点…</p>
      ) : stage === 'pending_fetch' ? (
        <p className="shelf-card-note">
          待精读 · 暂未扣分
          {isItemId(note.id) ? (
            <>
              {' · '}
              <StartButton note={note} starting={starting} onStart={onStart} />
            </>
          ) : null}
        </p>
      ) : (
        <div className="shelf-card-foot">
          <MaterialBadges noteId={note.id} mat={materialCode(note)} lede={note.lede} />
          {note.lede ? <p className="shelf-card-lede">{note.lede}</p> : null}
        </div>
      )}
    </li>
  );
}

function ListRow({ note, isRead, justAdded, starting, onStart }: ItemProps) {
  const stage = readingState(note);
  const info = columnInfo(note.col);
  const tag = stage === 'enriching' ? '云端精读中…' : stage === 'pending_fetch' ? '待精读' : justAdded ? '刚收入' : null;
  const ready = stage === 'ready';
  const lede =
    note.lede ||
    (stage === 'enriching'
      ? '云端正在听写口播并提炼核心论点，完成后自动可深读…'
      : stage === 'pending_fetch'
        ? '已入架待精读，暂未扣积分；点进或点右侧按钮即可按需精读。'
        : '点击展开深读要点与原文对照');
  return (
    <li className={`shelf-row is-${stage}`} data-id={note.id}>
      <div className="shelf-row-cover mini">
        <BookCover id={note.id} title={note.title} col={note.col} author={note.author ?? ''} plain />
      </div>
      <div className="shelf-row-main">
        <p className="shelf-row-title">
          <Link to={readPath(note.id)}>{note.title}</Link>
          {tag ? <span className={stage === 'ready' ? 'tag tag-ok' : 'tag tag-brass'}>{tag}</span> : null}
        </p>
        <p className="shelf-row-lede">{lede}</p>
        <p className="shelf-row-meta">
          <span className="dot" style={{ ['--hue' as string]: String(info.hue) }} />
          {info.name}
          {note.author ? ` · @${note.author}` : ` · ${shortDate(note.date)}`}
          {ready && isRead ? ' · 已读' : ''}
        </p>
      </div>
      <div className="shelf-row-end">
        {stage === 'enriching' ? (
          <span className="tag tag-brass">精读中</span>
        ) : stage === 'pending_fetch' ? (
          isItemId(note.id) ? (
            <StartButton note={note} starting={starting} onStart={onStart} />
          ) : (
            <span className="tag">待精读</span>
          )
        ) : (
          <MaterialBadges noteId={note.id} mat={materialCode(note)} lede={note.lede} />
        )}
      </div>
    </li>
  );
}
