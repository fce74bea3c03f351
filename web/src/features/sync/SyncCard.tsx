// The synchronisation card: inside the desktop a live view of the desktop's run with its
// controls and the cloud's quote; in a browser the cloud-side QR sync and a shelf refresh.
import { useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { ApiError, api } from '../../data/api';
import { useAuth } from '../../data/auth';
import { desktopBridge } from '../../data/bridge';
import { errorMessage } from '../../data/errors';
import { requestBacklogRefresh } from '../../kit/events';
import { useLibrary } from '../../data/store/library';
import {
  CARD_LEAD,
  CONFIRM_FAILED_TEXT,
  DECLINE_LABEL,
  NO_CREDITS_TEXT,
  QUICK_ADD_ROUTE,
  RUN_CONNECTING,
  RUN_FAILED,
  cardFacts,
  confirmLabel,
  confirmedToast,
  desktopStartedLines,
  mainLine,
  quoteDetail,
  quoteHeadline,
  quotePlan,
  scopeReads,
  secondLine,
  stageControls,
  statusDot,
  visibleQuote,
  webRefreshedLines,
  SCOPE_NEVER,
  type RunLine,
  type ScopeSources,
} from './sync-card';
import { Icon } from '../../kit/icons';
import { useToast } from '../../kit/Toast';
import type { SnapshotFeed } from './snapshot';

export interface SyncCardProps {
  desktop: boolean;
  feed: SnapshotFeed;
  scope: ScopeSources;
  onOpenQr: () => void;
  // the capture scope box, which lives inside this card
  children?: ReactNode;
}

export function SyncCard({ desktop, feed, scope, onOpenQr, children }: SyncCardProps) {
  const { toast } = useToast();
  const { me, refresh } = useAuth();
  const { notes, reload } = useLibrary();
  const { snapshot, track } = feed;
  const [starting, setStarting] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [runLines, setRunLines] = useState<RunLine[]>([]);
  // The flags live in refs as well: two presses in one frame both see the state of the render
  // before, and only a ref tells the second that the first already began.
  const startingRef = useRef(false);
  const confirmingRef = useRef(false);

  const noteCount = notes.length;
  const facts = { desktop, starting, snapshot, hasDesktopDevice: me?.hasDesktopDevice === true, noteCount };
  const controls = stageControls(snapshot?.stage);
  const quote = desktop ? visibleQuote(snapshot, dismissed) : null;

  const start = async () => {
    if (startingRef.current) return;
    startingRef.current = true;
    setStarting(true);
    setRunLines(RUN_CONNECTING);
    try {
      if (desktop) {
        await desktopBridge.startSyncNow('manual');
        const latest = await track(() => desktopBridge.getSnapshot());
        setRunLines(desktopStartedLines(latest ?? snapshot));
        toast('已通知桌面端开始同步收藏');
      } else {
        const before = noteCount;
        reload();
        await refresh();
        setRunLines(webRefreshedLines(before));
        toast('已刷新云端书架；网页端可直接点「网页扫码同步抖音收藏」');
      }
    } catch {
      setRunLines(RUN_FAILED);
      toast('请在晓笺桌面端中点击同步');
    } finally {
      startingRef.current = false;
      setStarting(false);
    }
  };

  const cancel = async () => {
    try {
      await track(() => desktopBridge.cancelSync());
      toast('已取消本次同步');
    } catch {
      // the card stays as it was; the next snapshot tells what the desktop did
    }
  };

  const focusLogin = () => {
    desktopBridge.focusLogin().catch(() => {});
  };

  const confirm = async () => {
    if (confirmingRef.current || !quote) return;
    const plan = quotePlan(quote);
    if (plan.ids.length === 0) {
      toast(NO_CREDITS_TEXT);
      return;
    }
    confirmingRef.current = true;
    setConfirming(true);
    try {
      const reply = await api.enrichMore({
        awemeIds: plan.ids,
        maxCredits: plan.maxCredits,
        idempotencyKey: plan.idempotencyKey,
      });
      setDismissed(quote.quoteId);
      toast(confirmedToast(reply.startedCount, reply.estimatedCredits));
      reload();
      void refresh();
      requestBacklogRefresh();
    } catch (err) {
      toast(err instanceof ApiError ? errorMessage(err.code) : CONFIRM_FAILED_TEXT);
    } finally {
      confirmingRef.current = false;
      setConfirming(false);
    }
  };

  const dot = statusDot(facts);
  const heading = desktop ? desktopBridge.platformLabel(snapshot?.platform) : '抖音收藏同步';
  const reads = scopeReads(scope);

  return (
    <section className="card me-card me-wide me-sync" aria-labelledby="me-sync-title">
      <div className="me-sync-main">
        <div className="kicker">收藏同步</div>
        <h2 className="me-card-title" id="me-sync-title">
          {heading}
        </h2>
        <p className="me-sync-lead">{CARD_LEAD}</p>

        <div className={`me-sync-status is-${dot}`}>
          <i className="me-status-dot" aria-hidden="true" />
          <div>
            <strong data-testid="stage-title">{mainLine(facts)}</strong>
            <span>{secondLine(facts)}</span>
          </div>
        </div>

        <dl className="me-facts">
          {cardFacts(snapshot, noteCount).map((f) => (
            <div key={f.label}>
              <dt>{f.label}</dt>
              <dd className="num">{f.value}</dd>
            </div>
          ))}
        </dl>

        <div className="me-sync-actions">
          {desktop ? (
            <>
              <button type="button" className="btn btn-seal" disabled={starting} onClick={() => void start()}>
                <Icon name="refresh" />
                {starting ? '正在同步收藏…' : '同步最近 30 条抖音收藏'}
              </button>
              {controls.cancel ? (
                <button type="button" className="btn btn-line" onClick={() => void cancel()}>
                  取消同步
                </button>
              ) : null}
              {controls.login ? (
                <button type="button" className="btn btn-line" onClick={focusLogin}>
                  打开抖音确认窗
                </button>
              ) : null}
              <Link className="btn btn-ghost" to={QUICK_ADD_ROUTE}>
                粘贴单条链接入库
              </Link>
            </>
          ) : (
            <>
              <button type="button" className="btn btn-seal" onClick={onOpenQr}>
                网页扫码同步抖音收藏
              </button>
              <Link className="btn btn-line" to={QUICK_ADD_ROUTE}>
                粘贴单条链接入库
              </Link>
              <button type="button" className="btn btn-ghost" disabled={starting} onClick={() => void start()}>
                {starting ? '刷新中…' : '刷新云端书架'}
              </button>
            </>
          )}
        </div>

        {quote ? (
          <div className="me-quote" role="group" aria-label="积分报价">
            <strong>{quoteHeadline(quote)}</strong>
            <p>{quoteDetail(quote)}</p>
            <div className="me-quote-actions">
              <button type="button" className="btn btn-ink btn-sm" disabled={confirming} onClick={() => void confirm()}>
                {confirmLabel(quote, confirming)}
              </button>
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => setDismissed(quote.quoteId)}>
                {DECLINE_LABEL}
              </button>
            </div>
          </div>
        ) : null}

        {runLines.length > 0 ? (
          <dl className="me-run-lines" aria-live="polite">
            {runLines.map(([label, value]) => (
              <div key={label}>
                <dt>{label}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
        ) : null}

        {!desktop ? (
          <p className="me-desk-note">
            <strong>晓笺桌面端（Linux 一体化安装包）：</strong>
            抖音登录状态只留在你自己的电脑里，零异地校验、同步前透明报价，并与手机书架实时同步；也可直接点上方
            <Link className="lnk" to={QUICK_ADD_ROUTE}>
              粘贴单条链接入库
            </Link>
            最稳（无需登录抖音，约 20–60 秒成稿）。
          </p>
        ) : null}

        {children}
      </div>

      <aside className="me-scope" aria-label="读取范围">
        <h3>当前会读取</h3>
        <ul className="me-scope-list">
          {reads.map((row) => (
            <li key={row} className="is-yes">
              <Icon name="check" size={14} />
              <span>{row}</span>
            </li>
          ))}
        </ul>
        <h3>始终不会读取</h3>
        <ul className="me-scope-list">
          {SCOPE_NEVER.map((row) => (
            <li key={row} className="is-no">
              <Icon name="close" size={14} />
              <span>{row}</span>
            </li>
          ))}
        </ul>
      </aside>
    </section>
  );
}

