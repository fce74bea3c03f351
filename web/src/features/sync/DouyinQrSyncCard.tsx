// The cloud's own Douyin QR sync, driven from a page: start the job, show the code with its
// lifetime, follow the job by polling, announce what it delivered, hand failures to feedback.
// The cloud owns the job; this card only watches it, so closing the card stops nothing but the
// polling, and a card opened later picks the running job up again.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Link, useNavigate } from 'react-router';
import { api, failureText, type QrJobStatus } from '../../data/api';
import { useAuth } from '../../data/auth';
import { requestBacklogRefresh } from '../../kit/events';
import {
  clockRuns,
  count,
  doneEffects,
  doneProgressLine,
  doneTags,
  isPolling,
  localErrorStatus,
  pollInterval,
  qrErrorText,
  qrFigures,
  qrHeading,
  qrSteps,
  statusName,
  type QrMode,
} from './qr-sync';
import { useLibrary } from '../../data/store/library';
import { openFeedback } from '../../kit/feedback/Feedback';
import { Icon } from '../../kit/icons';
import { useToast } from '../../kit/Toast';
import './DouyinQrSyncCard.css';

export interface DouyinQrSyncCardProps {
  compact?: boolean;
  hasExistingNotes?: boolean;
  mode?: QrMode;
  onSynced?: () => void;
  onBeforeFeedback?: () => void;
}

interface Sources {
  favorites: boolean;
  likes: boolean;
}

const QUICK_ADD = '/shelf?qa=1';

function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

// A finished job that brought no notes to read (a chats scan, or a sync that found nothing
// public): one line of outcome, one of advice, and what to do next.
function DoneNote({ headline, note, children }: { headline: string; note: string; children: ReactNode }) {
  return (
    <div className="qrc-stack">
      <p className="qrc-strong">{headline}</p>
      <p className="qrc-note">{note}</p>
      <div className="qrc-actions">{children}</div>
    </div>
  );
}

export function DouyinQrSyncCard({
  compact = false,
  hasExistingNotes = false,
  mode = 'sync',
  onSynced,
  onBeforeFeedback,
}: DouyinQrSyncCardProps) {
  const { toast } = useToast();
  const { reload } = useLibrary();
  const { refresh } = useAuth();
  const navigate = useNavigate();
  const [status, setStatus] = useState<QrJobStatus | null>(null);
  const [starting, setStarting] = useState(false);
  const [now, setNow] = useState(nowSeconds);
  const [sources, setSources] = useState<Sources>({ favorites: true, likes: false });
  const reported = useRef(false);
  const baseline = useRef(0);
  const alive = useRef(true);
  const startingRef = useRef(false);
  const onSyncedRef = useRef(onSynced);
  onSyncedRef.current = onSynced;
  const sourcesRef = useRef(sources);
  sourcesRef.current = sources;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // Opening: adopt a job the cloud is already running; a result it already holds is shown but
  // not announced again.
  useEffect(() => {
    let live = true;
    if (mode === 'sync') {
      api.douyinQrStatus().then(
        (s) => {
          if (!live || statusName(s) === 'idle') return;
          baseline.current = count(s.completedJobs);
          if (statusName(s) === 'done') reported.current = true;
          setNow(nowSeconds());
          setStatus(s);
        },
        () => {},
      );
    }
    api.v3CaptureSources().then(
      (r) => {
        if (!live) return;
        setSources({ favorites: r.favorites !== false, likes: r.likes === true });
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [mode]);

  const announce = useCallback(
    (s: QrJobStatus) => {
      if (statusName(s) !== 'done') return;
      const e = doneEffects(mode, reported.current, baseline.current, s);
      reported.current = e.reported;
      baseline.current = e.baseline;
      if (e.reloadLibrary) reload();
      if (e.refreshAccount) void refresh();
      if (e.backlogRefresh) requestBacklogRefresh();
      if (e.toast) toast(e.toast);
      if (e.callSynced) onSyncedRef.current?.();
    },
    [mode, reload, refresh, toast],
  );

  const name = statusName(status);
  const polling = isPolling(status);

  // One timer per status: a new status starts a fresh interval, and an answer that arrives
  // after its timer was replaced or the card closed is dropped.
  useEffect(() => {
    if (!polling) return;
    let live = true;
    const timer = setInterval(() => {
      api.douyinQrStatus().then(
        (s) => {
          if (!live) return;
          setStatus(s);
          announce(s);
        },
        () => {},
      );
    }, pollInterval(name));
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [name, polling, announce]);

  useEffect(() => {
    if (!clockRuns(name)) return;
    setNow(nowSeconds());
    const timer = setInterval(() => setNow(nowSeconds()), 1000);
    return () => clearInterval(timer);
  }, [name]);

  const start = useCallback(async () => {
    if (startingRef.current) return;
    startingRef.current = true;
    setStarting(true);
    reported.current = false;
    setNow(nowSeconds());
    const body =
      mode === 'chats'
        ? { scanChats: true, chatsOnly: true }
        : { sources: { favorites: sourcesRef.current.favorites, likes: sourcesRef.current.likes } };
    try {
      const s = await api.douyinQrStart(body);
      if (!alive.current) return;
      baseline.current = count(s.completedJobs);
      setStatus(s);
    } catch (err) {
      if (!alive.current) return;
      const t = failureText(err, '暂时无法发起扫码同步，请稍后重试');
      toast(t);
      setStatus(localErrorStatus(t, nowSeconds()));
    } finally {
      startingRef.current = false;
      if (alive.current) setStarting(false);
    }
  }, [mode, toast]);

  const cancel = useCallback(async () => {
    try {
      const s = await api.douyinQrCancel();
      if (alive.current) setStatus(s);
    } catch {
      if (alive.current) setStatus(null);
    }
  }, []);

  const flipSource = useCallback(
    (key: keyof Sources) => {
      const before = sourcesRef.current;
      const next = { ...before, [key]: !before[key] };
      if (!next.favorites && !next.likes) {
        toast('收藏夹与喜欢列表至少保留一项');
        return;
      }
      setSources(next);
      api.saveV3CaptureSources({ favorites: next.favorites, likes: next.likes }).catch((err: unknown) => {
        if (!alive.current) return;
        setSources(before);
        toast(failureText(err, '暂时无法保存，请稍后重试'));
      });
    },
    [toast],
  );

  const reportError = () => {
    onBeforeFeedback?.();
    const code = text(status?.errorCode);
    openFeedback({ kind: 'bug', ...(code ? { errorCode: code } : {}), hint: '说说扫码同步卡在哪一步（会自动附带本次报错代码）…' });
  };

  const heading = qrHeading(mode, hasExistingNotes, compact);
  const steps = qrSteps(status, mode);
  const figures = qrFigures(status, now);
  const chats = mode === 'chats';

  return (
    <section
      className={compact ? 'qrc qrc-compact' : 'qrc card'}
      data-status={name}
      aria-label={heading.title}
    >
      <header className="qrc-head">
        <p className="kicker">{heading.kicker}</p>
        <h2 className="qrc-title">{heading.title}</h2>
        <p className="qrc-desc">{heading.description}</p>
      </header>
      <ol className="qrc-steps">
        {steps.map((step) => (
          <li key={step.num} className={`qrc-step is-${step.state}`} data-state={step.state}>
            <span className="qrc-step-num num">{step.state === 'done' ? <Icon name="check" size={14} /> : step.num}</span>
            <span className="qrc-step-label">{step.label}</span>
          </li>
        ))}
      </ol>
      <div className="qrc-panel" aria-live="polite">
        {renderPanel()}
      </div>
    </section>
  );

  function renderPanel() {
    const s = status ?? {};
    switch (name) {
      case 'launching':
        return (
          <div className="qrc-row">
            <div className="qrc-qr qrc-qr-wait" aria-hidden="true">
              <span>生成中…</span>
            </div>
            <div className="qrc-copy">
              <p className="qrc-strong">{text(s.message) || '正在获取抖音登录二维码…'}</p>
              <p className="qrc-note">
                正在建立安全扫码通道（已等待 <span className="num">{figures.waited}</span> 秒，通常 3–6 秒即可出码）。
              </p>
              <div className="qrc-actions">
                <button type="button" className="btn btn-line btn-sm" onClick={() => void cancel()}>
                  取消
                </button>
              </div>
            </div>
          </div>
        );
      case 'qr_ready': {
        // the cloud client keeps only an https address or a raster data image
        const img = s.qrDataUrl;
        return (
          <div className="qrc-row">
            <div className="qrc-qr">
              {img ? <img src={img} alt="抖音扫码登录二维码" width={168} height={168} /> : <span>生成中…</span>}
              {figures.qrSecondsLeft !== null ? (
                <p className="qrc-expiry num">
                  {figures.qrSecondsLeft > 0 ? `有效 ${figures.qrSecondsLeft}s · 到期自动刷新` : '正在自动刷新二维码…'}
                </p>
              ) : null}
            </div>
            <div className="qrc-copy">
              <p className="qrc-strong">打开手机「抖音 App」扫一扫</p>
              <p className="qrc-note">
                {chats
                  ? '扫码并在手机上点击「确认登录」后，这里会自动读取你的私聊与群聊名称列表，无需手动操作。'
                  : '扫码并在手机上点击「确认登录」后，这里会自动开始读取你的收藏夹并编排今日刊，无需手动操作。'}
              </p>
              <p className="qrc-tip">
                用另一台手机扫码，或长按/点击保存二维码到相册，再用本机抖音「扫一扫 → 相册」识别。若外地账号触发抖音安全校验，可先改用
                <Link className="lnk" to={QUICK_ADD}>
                  粘贴单条链接
                </Link>
                （本机浏览器同步插件即将上线）。
              </p>
              <div className="qrc-actions">
                {img && img.startsWith('data:image/') ? (
                  <a className="btn btn-line btn-sm" href={img} download="vesperly-douyin-qr.png">
                    <Icon name="download" />
                    保存二维码
                  </a>
                ) : null}
                <button type="button" className="btn btn-line btn-sm" disabled={starting} onClick={() => void start()}>
                  <Icon name="refresh" />
                  刷新二维码
                </button>
                <button type="button" className="btn btn-ghost btn-sm" onClick={() => void cancel()}>
                  取消
                </button>
              </div>
            </div>
          </div>
        );
      }
      case 'scanned':
        return (
          <div className="qrc-stack">
            <p className="qrc-strong">{text(s.message) || '已扫码，请在手机抖音点击「确认登录」'}</p>
            <p className="qrc-note">
              {chats
                ? '手机确认后将立刻读取你的会话清单，页面会自动进入下一步。'
                : '手机确认后将立刻开始读取你的收藏夹，页面会自动进入下一步。'}
            </p>
            <div className="qrc-actions">
              <button type="button" className="btn btn-line btn-sm" onClick={() => void cancel()}>
                取消
              </button>
            </div>
          </div>
        );
      case 'syncing':
        return (
          <div className="qrc-stack">
            <p className="qrc-strong">
              {text(s.message) || (chats ? '已登录，正在读取你的私聊与群聊会话清单…' : '已登录，正在读取你的抖音收藏夹…')}
            </p>
            <div className="qrc-bar qrc-bar-busy" role="progressbar" aria-label="正在读取">
              <span />
            </div>
            <p className="qrc-note">
              {chats
                ? '正在滚动读取消息列表，通常 10–30 秒完成，请保持此页面打开…'
                : `已读取 ${count(s.fetchedCount)} 条收藏，请稍候片刻，读取完成后将立即开始云端精读…`}
            </p>
          </div>
        );
      case 'done':
        return chats ? renderChatsDone(s) : count(s.fetchedCount) === 0 ? renderEmptyDone(s) : renderDone(s);
      case 'error':
        return renderError(s);
      default:
        return renderIdle();
    }
  }

  function renderIdle() {
    const startButton = (
      <button type="button" className="btn btn-seal" disabled={starting} onClick={() => void start()}>
        {starting ? '正在生成二维码…' : '获取抖音登录二维码'}
      </button>
    );
    if (chats) {
      return (
        <div className="qrc-stack">
          <div className="qrc-actions">{startButton}</div>
          <p className="qrc-note">只读取会话名称与最近时间 · 不代发消息 · 不保存登录凭证</p>
        </div>
      );
    }
    return (
      <div className="qrc-stack">
        <div className="qrc-sources" role="group" aria-label="同步范围">
          <span className="qrc-sources-label">同步范围</span>
          <div className="chips">
            <button type="button" aria-pressed={sources.favorites} onClick={() => flipSource('favorites')}>
              {sources.favorites ? '✓ 收藏夹' : '收藏夹'}
            </button>
            <button type="button" aria-pressed={sources.likes} onClick={() => flipSource('likes')}>
              {sources.likes ? '✓ 喜欢列表' : '喜欢列表'}
            </button>
          </div>
        </div>
        <div className="qrc-actions">
          {startButton}
          <span className="qrc-note">绝不代发、不代评、不替你点赞</span>
        </div>
        <p className="qrc-aside">
          <b>浏览器同步插件即将上线：</b>
          部分外地账号云端扫码可能触发抖音异地安全校验。我们正在上线 <b>Chrome / Edge 本机浏览器同步插件</b>
          （走本地网络读取收藏清单、不碰账号密码、彻底告别异地验证）；若当前扫码受限，可直接点
          <Link className="lnk" to={QUICK_ADD}>
            粘贴单条链接入库
          </Link>
          ，公开视频无需登录即可 1 分钟成稿。
        </p>
      </div>
    );
  }

  function renderChatsDone(s: QrJobStatus) {
    const n = count(s.chatsCount);
    return (
      <DoneNote
        headline={n > 0 ? `已更新 ${n} 个私聊与群聊会话` : '已连通账号，但这次没有读到会话'}
        note={
          n > 0
            ? '会话清单已保存，回到白名单面板直接勾选想同步的对象即可。'
            : '抖音消息列表偶尔加载较慢，稍候片刻重新扫码一次即可；也可以在白名单输入框里直接手动添加昵称。'
        }
      >
        <button type="button" className="btn btn-line btn-sm" disabled={starting} onClick={() => void start()}>
          重新扫码读取
        </button>
      </DoneNote>
    );
  }

  function renderEmptyDone(s: QrJobStatus) {
    const n = count(s.chatsCount);
    return (
      <DoneNote
        headline={n > 0 ? `已更新 ${n} 个私聊与群聊会话` : '已连通你的抖音账号'}
        note={text(s.message) || '当前收藏夹里暂时没有公开可同步的视频。你可以先去抖音收藏几条干货再来同步，或直接粘贴单条链接试读。'}
      >
        <Link className="btn btn-line btn-sm" to={QUICK_ADD}>
          粘贴单条链接
        </Link>
        <button type="button" className="btn btn-ghost btn-sm" disabled={starting} onClick={() => void start()}>
          重新同步
        </button>
      </DoneNote>
    );
  }

  function renderDone(s: QrJobStatus) {
    const active = count(s.activeJobs);
    const total = figures.jobsTotal;
    const latestTitle = text(s.latestTitle);
    const latestId = text(s.latestAwemeId);
    return (
      <div className="qrc-stack">
        <p className="qrc-strong">{active > 0 ? '收藏已入库，云端正在精读成刊' : '本批同步与精读已完成'}</p>
        <p className="qrc-tags">
          {doneTags(s, total).map((t) => (
            <span key={t} className="tag num">
              {t}
            </span>
          ))}
        </p>
        {total > 0 ? (
          <div className="qrc-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={active > 0 ? figures.percent : 100}>
            <span style={{ width: `${active > 0 ? Math.max(10, figures.percent) : 100}%` }} />
          </div>
        ) : null}
        <p className="qrc-note">{doneProgressLine(s, total)}</p>
        {latestTitle && latestId ? (
          <p className="qrc-note">
            刚刚成刊：
            <Link className="lnk" to={`/read/${encodeURIComponent(latestId)}`}>
              《{latestTitle}》 →
            </Link>
          </p>
        ) : null}
        <div className="qrc-actions">
          <button
            type="button"
            className="btn btn-seal btn-sm"
            onClick={() => {
              reload();
              onSyncedRef.current?.();
              navigate('/issue');
            }}
          >
            翻开今日刊
          </button>
          <button
            type="button"
            className="btn btn-line btn-sm"
            onClick={() => {
              reload();
              navigate('/shelf');
            }}
          >
            去书架看全部
          </button>
          <button type="button" className="btn btn-ghost btn-sm" disabled={starting} onClick={() => void start()}>
            再次增量同步
          </button>
        </div>
      </div>
    );
  }

  function renderError(s: QrJobStatus) {
    const risk = !chats && (text(s.errorCode) || text(s.error)) === 'DOUYIN_RISK_VERIFY';
    const retry = (
      <button type="button" className="btn btn-seal btn-sm" disabled={starting} onClick={() => void start()}>
        重新获取二维码
      </button>
    );
    const paste = (
      <Link className="btn btn-line btn-sm" to={QUICK_ADD}>
        改用粘贴单条链接
      </Link>
    );
    return (
      <div className="qrc-stack">
        <p className="error-box qrc-error" role="alert">
          {qrErrorText(s)}
        </p>
        <div className="qrc-actions">
          {risk ? paste : retry}
          {risk ? retry : chats ? null : paste}
          <button type="button" className="btn btn-ghost btn-sm" onClick={reportError}>
            把这次报错告诉我们
          </button>
        </div>
      </div>
    );
  }
}

export default DouyinQrSyncCard;
