// The progress of a first synchronisation: the whole page before the first issue exists, a thin
// banner above an issue while the deep scan goes on in the background.
import { useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { api } from '../../data/api';
import {
  nextBacklogPoll,
  onboardingPercent,
  onboardingSteps,
  onboardingTotals,
  type BacklogFigures,
  type OnboardingTotals,
} from './compose';

const HINT_AFTER_MS = 9000;
const SLIDE_MS = 6000;

const SLIDES: ReadonlyArray<{ kicker: string; title: string; body: string }> = [
  {
    kicker: '长期免费 · 无需算账',
    title: '首月 3,000 条免费整理，之后每月新增 200 条免费',
    body: '抖音收藏夹里的存货先免费排进书架，超出额度的部分只在你点头后才动用积分。',
  },
  {
    kicker: '句句有据 · 拒绝瞎编',
    title: '每条要点，都附带原视频口播与画面出处',
    body: '点开任何一句结论，都能跳回它出自的那句口播或那一帧画面，证据不足就停笔。',
  },
  {
    kicker: '每天 08:30 · 准点晓笺',
    title: '收藏不再吃灰，每天早上 3 分钟翻完重点',
    body: '新刊排好后，墨帖邮件和桌面端提醒会准点送到，翻完就把收藏真正读成自己的。',
  },
];

// Follows the backlog: the first answer comes at once, later ones on the schedule the mode
// allows. Answers that come back after the page is gone are dropped.
function useBacklogPoll(full: boolean, onFirstReady: () => void): OnboardingTotals | null {
  const [totals, setTotals] = useState<OnboardingTotals | null>(null);
  const firstReadyDone = useRef(false);
  const onFirstReadyRef = useRef(onFirstReady);
  onFirstReadyRef.current = onFirstReady;

  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let waitingForVisible = false;

    const schedule = (ms: number | null) => {
      if (!alive || ms === null) return;
      timer = setTimeout(() => {
        timer = null;
        // polls rest while the page is hidden and pick up when it shows again
        if (document.visibilityState === 'hidden') waitingForVisible = true;
        else void poll();
      }, ms);
    };

    const poll = async () => {
      let t: OnboardingTotals | null = null;
      let ok = true;
      try {
        t = onboardingTotals((await api.syncBacklog()) as BacklogFigures);
      } catch {
        ok = false;
      }
      if (!alive) return;
      if (t) {
        setTotals(t);
        if (t.ready > 0 && !firstReadyDone.current) {
          firstReadyDone.current = true;
          onFirstReadyRef.current();
        }
      }
      schedule(nextBacklogPoll(full, ok, t));
    };

    const onVisible = () => {
      if (document.visibilityState === 'visible' && waitingForVisible) {
        waitingForVisible = false;
        void poll();
      }
    };
    document.addEventListener('visibilitychange', onVisible);
    void poll();
    return () => {
      alive = false;
      if (timer !== null) clearTimeout(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [full]);

  return totals;
}

export function OnboardingBanner({ onFirstReady }: { onFirstReady: () => void }) {
  const totals = useBacklogPoll(false, onFirstReady);
  const [dismissed, setDismissed] = useState(false);
  if (!totals || totals.stage === null || totals.stage === 'idle') return null;
  if (totals.stage === 'done') {
    if (dismissed) return null;
    return (
      <div className="ob-banner ob-done" role="status">
        <p>
          <b>深度扫描已完成</b>：共免费收入 {totals.collected} 条抖音收藏，前 30 篇已优先呈上，其余正在后台陆续成刊。
        </p>
        <span className="ob-banner-actions">
          <Link to="/shelf" className="lnk">
            去书架逛逛 →
          </Link>
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => setDismissed(true)}>
            知道了
          </button>
        </span>
      </div>
    );
  }
  return (
    <div className="ob-banner" role="status">
      <i className="sync-dot" aria-hidden="true" />
      <p>
        <b>后台深度扫描进行中</b>：已免费收入 {totals.collected} 条历史收藏，你可以先读眼前的《今日刊》，全部扫完会通知你。
      </p>
    </div>
  );
}

export function OnboardingFull({ onFirstReady }: { onFirstReady: () => void }) {
  const totals = useBacklogPoll(true, onFirstReady);
  const [slide, setSlide] = useState(0);
  const [waitedLong, setWaitedLong] = useState(false);

  useEffect(() => {
    const timer = setInterval(() => setSlide((s) => (s + 1) % SLIDES.length), SLIDE_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    const timer = setTimeout(() => setWaitedLong(true), HINT_AFTER_MS);
    return () => clearTimeout(timer);
  }, []);

  const t = totals ?? { collected: 0, ready: 0, active: 0, stage: null, current: null };
  const percent = onboardingPercent(t);
  const steps = onboardingSteps(t);
  const current = totals?.current ?? null;
  const active = SLIDES[slide] ?? SLIDES[0]!;

  return (
    <section className="ob card" aria-labelledby="ob-title">
      <p className="kicker">正在为你排印第一期《今日刊》</p>
      <h1 className="page-title ob-title" id="ob-title">
        前 30 篇优先精读，其余收藏后台静默深扫
      </h1>
      <div className="ob-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent} aria-label="排印进度">
        <i style={{ width: `${percent}%` }} />
      </div>
      <p className="ob-percent num" data-testid="ob-percent">
        {percent}%
      </p>
      <ol className="ob-steps">
        {steps.map((s) => (
          <li key={s.label} className={s.done ? 'done' : undefined}>
            <span className="ob-step-label">{s.label}</span>
            <span className="ob-step-status">{s.status}</span>
          </li>
        ))}
      </ol>
      {current ? (
        <p className="ob-current">正在整理：《{current}》</p>
      ) : waitedLong && t.collected === 0 ? (
        <p className="ob-hint">
          如果等待超过 10 秒仍未读到收藏，可能是浏览器尚未登录抖音网页版；点右上角晓笺伴侣图标即可切去抖音扫码。
        </p>
      ) : null}
      <div className="ob-deck" aria-live="polite">
        <div className="ob-slide" key={slide}>
          <p className="kicker">{active.kicker}</p>
          <h2 className="ob-slide-title">{active.title}</h2>
          <p className="ob-slide-body">{active.body}</p>
        </div>
        <div className="ob-dots" role="tablist" aria-label="说明">
          {SLIDES.map((s, i) => (
            <button
              key={s.kicker}
              type="button"
              role="tab"
              aria-selected={i === slide}
              aria-label={`第 ${i + 1} 张`}
              className={i === slide ? 'on' : undefined}
              onClick={() => setSlide(i)}
            >
              {i + 1}
            </button>
          ))}
        </div>
      </div>
      <div className="ob-actions">
        {t.ready > 0 ? (
          <button type="button" className="btn btn-seal" onClick={onFirstReady}>
            已有 {t.ready} 篇成刊，立刻翻开《今日刊》 →
          </button>
        ) : (
          <Link to="/sample" className="btn btn-ink">
            等待期间先翻一本样刊 →
          </Link>
        )}
        <Link to="/shelf" className="btn btn-line">
          查看书架目录
        </Link>
      </div>
    </section>
  );
}
