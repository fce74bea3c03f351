// The backlog after a sync: the progress of the running batch, the decision on the items that
// wait (no credits spent until the reader says so), or the call for a new scan. It polls only
// while a batch runs; otherwise any page wakes it with requestBacklogRefresh.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { ApiError, api, type SyncBacklog } from '../../data/api';
import { useAuth } from '../../data/auth';
import {
  afterBatch,
  backlogPanel,
  batchBody,
  batchButtons,
  batchToast,
  busyTexts,
  decisionTexts,
  pollOutcome,
  rescanTexts,
} from './backlog';
import { isDesktop } from '../../data/bridge';
import { errorMessage } from '../../data/errors';
import { onBacklogRefresh } from '../../kit/events';
import { useLibrary } from '../../data/store/library';
import { useToast } from '../../kit/Toast';
import './SyncBacklogBar.css';

export { requestBacklogRefresh } from '../../kit/events';

export interface SyncBacklogBarProps {
  refreshKey?: number;
  onResync?: () => void;
}

const POLL_MS = 4000;

export function SyncBacklogBar({ refreshKey = 0, onResync }: SyncBacklogBarProps) {
  const { status: authStatus, refresh } = useAuth();
  const { reload } = useLibrary();
  const { toast } = useToast();
  const [record, setRecord] = useState<SyncBacklog | null>(null);
  const [starting, setStarting] = useState<number | null>(null);
  const recordRef = useRef<SyncBacklog | null>(null);
  recordRef.current = record;
  const prevReady = useRef<number | null>(null);
  const prevActive = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Raised whenever what the bar knows is thrown away (unmount, sign-out): an answer asked for
  // before that is dropped.
  const generation = useRef(0);
  const startingRef = useRef(false);
  const ready = authStatus === 'ready';
  const readyRef = useRef(ready);
  readyRef.current = ready;

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const poll = useCallback(async () => {
    stopTimer();
    if (!readyRef.current) return;
    const ticket = generation.current;
    let b: SyncBacklog;
    try {
      b = await api.syncBacklog();
    } catch {
      return;
    }
    if (ticket !== generation.current) return;
    const outcome = pollOutcome(prevReady.current, prevActive.current, b);
    if (outcome.refresh) {
      reload();
      void refresh();
    }
    if (outcome.toast) toast(outcome.toast);
    const active = typeof b.activeJobs === 'number' && b.activeJobs > 0;
    prevReady.current = typeof b.readyCount === 'number' ? b.readyCount : 0;
    prevActive.current = active;
    setRecord(b);
    if (active) {
      stopTimer();
      // A hidden page waits one more round, then polls whatever the visibility.
      timer.current = setTimeout(() => {
        if (document.visibilityState !== 'hidden') {
          void pollRef.current();
          return;
        }
        timer.current = setTimeout(() => void pollRef.current(), POLL_MS);
      }, POLL_MS);
    }
  }, [reload, refresh, toast]);
  const pollRef = useRef(poll);
  pollRef.current = poll;

  useEffect(() => {
    if (ready) {
      void pollRef.current();
      return;
    }
    generation.current++;
    stopTimer();
    prevReady.current = null;
    prevActive.current = false;
    setRecord(null);
  }, [ready, refreshKey]);

  useEffect(() => onBacklogRefresh(() => void pollRef.current()), []);

  useEffect(() => {
    const onVisible = () => {
      if (document.visibilityState === 'visible' && prevActive.current) void pollRef.current();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => document.removeEventListener('visibilitychange', onVisible);
  }, []);

  useEffect(
    () => () => {
      generation.current++;
      stopTimer();
    },
    [],
  );

  const startBatch = async (count: number) => {
    if (startingRef.current) return;
    startingRef.current = true;
    setStarting(count);
    const ticket = generation.current;
    try {
      const body = batchBody(recordRef.current, count, isDesktop(), Date.now(), Math.random);
      const r = await api.enrichMore(body);
      if (ticket !== generation.current) return;
      toast(batchToast(r));
      if ((r.activeJobs ?? 0) > 0 || (r.startedCount ?? 0) > 0) prevActive.current = true;
      setRecord((current) => afterBatch(current, r));
      reload();
      void refresh();
      void pollRef.current();
    } catch (err) {
      if (ticket !== generation.current) return;
      toast(err instanceof ApiError ? errorMessage(err.code) : '暂时未能启动下一批精读，请稍后再试');
      void refresh();
      void pollRef.current();
    } finally {
      startingRef.current = false;
      if (ticket === generation.current) setStarting(null);
    }
  };

  if (!ready || !record) return null;
  const panel = backlogPanel(record);
  if (panel === 'none') return null;

  if (panel === 'busy') {
    const t = busyTexts(record);
    return (
      <section className="sbb sbb-busy num" role="status" aria-live="polite" aria-label="后台精读进度">
        <span className="sbb-dot" aria-hidden="true" />
        <div className="sbb-main">
          <p className="sbb-head">
            {t.head}
            {t.tag ? <span className="tag tag-brass sbb-tag">{t.tag}</span> : null}
          </p>
          <p className="sbb-body">{t.body}</p>
          {t.link ? (
            <Link className="lnk sbb-link" to={t.link.to}>
              {t.link.text}
            </Link>
          ) : null}
        </div>
      </section>
    );
  }

  if (panel === 'rescan') {
    const t = rescanTexts(record);
    return (
      <section className="sbb sbb-rescan num" aria-label="目录待接续精读提示">
        <div className="sbb-main">
          <p className="sbb-head">{t.head}</p>
          <p className="sbb-body">{t.body}</p>
        </div>
        <div className="sbb-actions">
          {onResync ? (
            <button type="button" className="btn btn-ink btn-sm" onClick={onResync}>
              重新扫码接续精读
            </button>
          ) : (
            <Link className="btn btn-ink btn-sm" to="/me">
              去同步接续精读
            </Link>
          )}
        </div>
      </section>
    );
  }

  const t = decisionTexts(record);
  return (
    <section className="sbb sbb-decision num" aria-label="待精读收藏决策">
      <div className="sbb-main">
        <p className="sbb-head">{t.head}</p>
        <p className="sbb-body">{t.body}</p>
      </div>
      <div className="sbb-actions">
        {batchButtons(record, starting).map((b, i) => (
          <button
            key={`${i}-${b.count}`}
            type="button"
            className={b.primary ? 'btn btn-seal btn-sm' : 'btn btn-line btn-sm'}
            disabled={starting !== null}
            onClick={() => void startBatch(b.count)}
          >
            {b.label}
          </button>
        ))}
      </div>
    </section>
  );
}

export default SyncBacklogBar;
