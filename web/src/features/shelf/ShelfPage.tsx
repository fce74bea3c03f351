// The shelf: every note of the library as spines, filters and day groups, the state of each
// item in the cloud's processing, and quick add of a single Douyin link.
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { Link, useSearchParams } from 'react-router';
import { ApiError, api, type CaptureLinkReply } from '../../data/api';
import { useAuth } from '../../data/auth';
import { isDesktop } from '../../data/bridge';
import { copyToClipboard } from '../../kit/clipboard';
import { DouyinQrSyncCard, SyncBacklogBar } from '../sync';
import { Icon } from '../../kit/icons';
import { Sheet } from '../../kit/Sheet';
import { useToast } from '../../kit/Toast';
import { errorMessage } from '../../data/errors';
import { openCommandPalette, requestBacklogRefresh } from '../../kit/events';
import { quickAdd } from '../../kit/switches';
import {
  FIRST_PAGE,
  FIRST_SCREEN,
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
  firstNotes,
  hasPendingItem,
  headerLine,
  hintHidden,
  isPhone,
  isPictureMedia,
  looksLikeDouyin,
  moreLabel,
  nextSeenCount,
  parseView,
  pictureRegisteredText,
  prices,
  progressText,
  readPath,
  resultText,
  singleLinkFailure,
  spineRange,
  startBody,
  startedToast,
  type MaterialFilter,
  type ReadingFilter,
  type ShelfView,
} from './shelf';
import { readLocal, readPref, writeLocal, writePref } from '../../kit/storage';
import { useLibrary } from '../../data/store/library';
import { usePaintedSteps } from '../../kit/frames';
import { GalleryCard } from './GalleryCard';
import { ListRow } from './ListRow';
import { QuickAdd, type QuickMessage } from './QuickAdd';
import { Spines } from './Spines';
import './ShelfPage.css';

const CREDITS_LINK = { to: '/me', label: '查看积分与兑换码 →' };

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
  // the running submission, in whichever phase: registering the link or the single-link call
  const run = useRef<AbortController | null>(null);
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

  // Leaving the page abandons the running submission, whatever it is doing.
  useEffect(() => () => void stop(), []);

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
  // the page around the cards comes first, then the first screen of cards, then a screenful more
  // after each painted frame: the spines and the toolbar are a long frame of their own in a
  // browser that has yet to find their faces and sizes, and the first cards add as much again
  const screens = Math.ceil(FIRST_PAGE / FIRST_SCREEN);
  const step = usePaintedSteps(groups.length > 0, screens + 1);
  const allDrawn = step === screens + 1;
  const drawn = allDrawn ? groups : firstNotes(groups, FIRST_SCREEN * (step - 1));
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
  // Stops the running submission in any phase; an aborted one starts nothing afterwards.
  const stop = () => {
    const running = run.current;
    run.current = null;
    running?.abort();
    if (running) setBusy(false);
    return running;
  };

  const cancel = () => {
    if (stop()) setMessage({ kind: '', text: '已取消当前整理。若已在后台生成，稍后可在书架查看。' });
  };

  const closeQuick = () => {
    stop();
    setQuickOpen(false);
    setMessage(null);
  };

  const runSingleLink = async (t: string, capture: CaptureLinkReply, controller: AbortController) => {
    const current = () => run.current === controller;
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
    const controller = new AbortController();
    run.current = controller;
    const current = () => run.current === controller;
    setBusy(true);
    setMessage({ kind: '', text: '正在核对公共池…' });
    try {
      let capture: CaptureLinkReply;
      try {
        capture = await api.captureLink(t, controller.signal);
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
        await runSingleLink(t, capture, controller);
      }
    } finally {
      if (current()) {
        run.current = null;
        setBusy(false);
      }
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
        <QuickAdd
          inputRef={inputRef}
          linkText={linkText}
          onLinkText={setLinkText}
          busy={busy}
          onSubmit={submit}
          onCancel={cancel}
          onClose={closeQuick}
          price={p}
          message={message}
          onWithdraw={withdraw}
        />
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
        {drawn.map((g, gi) => (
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
        {allDrawn && shown < filtered.length ? (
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
