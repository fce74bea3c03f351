// The sync backlog as the bar reads it: which panel shows, the batch buttons, the request body
// of a batch and the toasts. No React and no clock: the caller passes the time and the random
// draws.
import type { EnrichMoreBody, EnrichMoreReply, SyncBacklog } from '../../data/api';
import { truncate } from '../../data/fmt/labels';

function n(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export type BacklogPanel = 'none' | 'busy' | 'rescan' | 'decision';

export function backlogPanel(b: SyncBacklog | null | undefined): BacklogPanel {
  if (!b) return 'none';
  const active = n(b.activeJobs);
  const pending = n(b.pendingConfirmCount);
  const resync = n(b.needsResyncCount);
  if (active === 0 && pending === 0 && resync === 0) return 'none';
  if (active > 0) return 'busy';
  if (pending === 0 && resync > 0) return 'rescan';
  return 'decision';
}

export interface BatchButton {
  count: number;
  label: string;
  primary: boolean;
}

export function batchButtons(b: SyncBacklog, startingCount: number | null): BatchButton[] {
  const pending = n(b.pendingConfirmCount);
  const cost15 = n(b.estimatedCost15);
  const cost30 = n(b.estimatedCost30);
  const out: BatchButton[] = [];
  out.push({
    count: Math.min(15, pending),
    label:
      pending < 15
        ? `继续精读剩余 ${pending} 篇（约 ${cost15} 积分）`
        : `继续精读下一批 15 篇（约 ${cost15} 积分）`,
    primary: true,
  });
  if (pending > 15) {
    out.push({
      count: Math.min(30, pending),
      label: pending >= 30 ? `继续精读 30 篇（约 ${cost30} 积分）` : `继续精读全部 ${pending} 篇（约 ${cost30} 积分）`,
      primary: false,
    });
  }
  const affordable = n(b.affordablePendingCount);
  if (pending > 30 && affordable > 30) {
    const given = b.estimatedCostAffordable;
    const cost = typeof given === 'number' && Number.isFinite(given) ? given : 10 * affordable;
    out.push({ count: affordable, label: `按余额继续 ${affordable} 篇（约 ${cost} 积分）`, primary: false });
  }
  if (startingCount !== null) {
    for (const button of out) if (button.count === startingCount) button.label = '正在启动…';
  }
  return out;
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

// "desk_bar_" + the time in base 36 + "_" + six random base-36 characters; `draw` gives
// numbers in [0, 1).
export function deskBarKey(nowMs: number, draw: () => number): string {
  let tail = '';
  for (let i = 0; i < 6; i++) tail += BASE36[Math.min(35, Math.floor(draw() * 36))];
  return `desk_bar_${Math.floor(nowMs).toString(36)}_${tail}`;
}

// Inside the desktop the cloud wants the exact items and a spending cap; it can only have them
// when the backlog listed its pending items.
export function batchBody(
  b: SyncBacklog | null | undefined,
  count: number,
  desktop: boolean,
  nowMs: number,
  draw: () => number,
): EnrichMoreBody {
  const items = Array.isArray(b?.pendingItems) ? b.pendingItems : [];
  if (!desktop || items.length === 0) return { count };
  const chosen = items.slice(0, count);
  return {
    awemeIds: chosen.map((i) => String(i.awemeId)),
    maxCredits: chosen.reduce((sum, i) => sum + n(i.cost), 0),
    idempotencyKey: deskBarKey(nowMs, draw),
  };
}

export function batchToast(r: EnrichMoreReply): string {
  const started = n(r.startedCount);
  if (started <= 0) return '当前没有等待精读的收藏条目';
  const skipped = n(r.skippedForBudget);
  return (
    `已启动下一批 ${started} 篇后台精读，预计消耗 ${n(r.estimatedCredits)} 积分，可边看边等` +
    (skipped > 0 ? `（另有 ${skipped} 篇因余额不足暂未启动）` : '')
  );
}

// The record as shown right after a batch started, before the next poll answers.
export function afterBatch(b: SyncBacklog | null, r: EnrichMoreReply): SyncBacklog | null {
  if (!b) return b;
  return {
    ...b,
    activeJobs: Math.max(n(r.activeJobs), n(r.startedCount)),
    pendingConfirmCount: n(r.remainingPending),
    credits: n(r.credits),
  };
}

export interface PollOutcome {
  refresh: boolean;
  toast: string | null;
}

// What a new backlog answer sets off, given what the previous poll saw.
export function pollOutcome(prevReady: number | null, prevActive: boolean, b: SyncBacklog): PollOutcome {
  const ready = n(b.readyCount);
  const batchEnded = prevActive && n(b.activeJobs) === 0;
  const rose = prevReady !== null && ready > prevReady;
  let toast: string | null = null;
  if (batchEnded) {
    const pending = n(b.pendingConfirmCount);
    toast =
      pending > 0
        ? `本批精读已完成（已成刊 ${ready} 篇），另有 ${pending} 篇待你决定是否继续`
        : `本批精读已完成！当前共成刊 ${ready} 篇`;
  }
  return { refresh: rose || batchEnded, toast };
}

export interface BacklogTexts {
  head: string;
  tag: string | null;
  body: string;
  link: { text: string; to: string } | null;
}

function latestLink(b: SyncBacklog, max: number): { text: string; to: string } | null {
  const title = typeof b.latestTitle === 'string' ? b.latestTitle : '';
  const id = typeof b.latestAwemeId === 'string' ? b.latestAwemeId : '';
  if (!title || !id) return null;
  return { text: `刚成刊：《${truncate(title, max)}》`, to: `/read/${encodeURIComponent(id)}` };
}

export function busyTexts(b: SyncBacklog): BacklogTexts {
  const pending = n(b.pendingConfirmCount);
  const title = typeof b.currentJobTitle === 'string' ? b.currentJobTitle : '';
  const rest = '你可以先翻阅已成刊的文章，每完成一篇会自动亮出。';
  return {
    head: `后台正在精读中 · 已成刊 ${n(b.readyCount)} 篇，本批还剩 ${n(b.activeJobs)} 篇`,
    tag: title ? `正在处理《${truncate(title, 22)}》` : null,
    body: pending > 0 ? `另有 ${pending} 篇 已入架待你决定（暂未扣分）；${rest}` : rest,
    link: latestLink(b, 14),
  };
}

export function rescanTexts(b: SyncBacklog): BacklogTexts {
  const failed = n(b.failedCount);
  return {
    head: `已成刊 ${n(b.readyCount)} 篇 · 另有 ${n(b.needsResyncCount)} 篇收藏仅入架了目录（暂未扣积分）`,
    tag: null,
    body:
      '为保证音视频与多图地址新鲜有效，点击右侧按钮重新扫码同步一次，即可把其余收藏接入精读队列，随时按 15/30 篇自主转化。' +
      (failed > 0 ? `（另有 ${failed} 篇因版权加密或素材受限已跳过并全额退分）` : ''),
    link: null,
  };
}

export function decisionTexts(b: SyncBacklog): BacklogTexts {
  const failed = n(b.failedCount);
  return {
    head: `已为你优先成刊 ${n(b.readyCount)} 篇 · 书架还有 ${n(b.pendingConfirmCount)} 篇收藏待精读（暂未扣积分）`,
    tag: null,
    body:
      '为避免一次扣完积分，系统首批只先精读了 15 篇；你可以边看已成刊内容，随时决定是否继续批量转化，或点进单篇按需精读（失败与加密视频自动全额退分）。' +
      (failed > 0 ? `另有 ${failed} 篇受版权/素材限制已跳过并全额退分。` : ''),
    link: null,
  };
}
