// The cloud QR sync job as the card reads it: which status polls and how often, the figures
// its panels show, the three steps, the heading and error texts, and what a finished job
// announces. No React and no clock: the caller passes "now" in unix seconds.
import type { QrJobStatus, QrJobStatusName } from '../../data/api';

export type QrMode = 'sync' | 'chats';
export type StepState = 'idle' | 'active' | 'done';

export interface QrStep {
  num: string;
  label: string;
  state: StepState;
}

export interface QrFigures {
  waited: number;
  qrSecondsLeft: number | null;
  jobsTotal: number;
  percent: number;
}

const STATUS_NAMES: ReadonlySet<string> = new Set(['idle', 'launching', 'qr_ready', 'scanned', 'syncing', 'done', 'error']);

export function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function statusName(s: QrJobStatus | null | undefined): QrJobStatusName {
  const name = s?.status;
  return typeof name === 'string' && STATUS_NAMES.has(name) ? (name as QrJobStatusName) : 'idle';
}

// A finished job keeps being followed while its items are still being processed.
export function isPolling(s: QrJobStatus | null | undefined): boolean {
  const name = statusName(s);
  if (name === 'launching' || name === 'qr_ready' || name === 'scanned' || name === 'syncing') return true;
  return name === 'done' && count(s?.activeJobs) > 0;
}

export function pollInterval(name: QrJobStatusName): number {
  return name === 'launching' || name === 'scanned' ? 1200 : 1800;
}

export function clockRuns(name: QrJobStatusName): boolean {
  return name === 'launching' || name === 'qr_ready';
}

export function jobsTotal(s: QrJobStatus | null | undefined): number {
  return Math.max(
    count(s?.totalJobs),
    count(s?.queuedCount),
    count(s?.completedJobs) + count(s?.activeJobs) + count(s?.failedJobs),
  );
}

export function qrFigures(s: QrJobStatus | null | undefined, now: number): QrFigures {
  const started = s?.startedAt;
  const waited = typeof started === 'number' && Number.isFinite(started) ? Math.max(1, now - started) : 1;
  const expires = s?.qrExpiresAt;
  const qrSecondsLeft = typeof expires === 'number' && Number.isFinite(expires) ? Math.max(0, expires - now) : null;
  const total = jobsTotal(s);
  const percent =
    total === 0 ? 100 : Math.min(100, Math.round(((count(s?.completedJobs) + count(s?.failedJobs)) / total) * 100));
  return { waited, qrSecondsLeft, jobsTotal: total, percent };
}

const STEP_LABELS: Record<QrMode, readonly [string, string, string]> = {
  sync: ['扫码授权', '读取收藏夹', '云端精读成刊'],
  chats: ['扫码授权', '读取会话清单', '更新白名单可选项'],
};

function stepStates(s: QrJobStatus | null | undefined, mode: QrMode): [StepState, StepState, StepState] {
  switch (statusName(s)) {
    case 'launching':
    case 'qr_ready':
    case 'scanned':
      return ['active', 'idle', 'idle'];
    case 'syncing':
      return ['done', 'active', 'idle'];
    case 'done':
      if (mode === 'chats') return count(s?.chatsCount) > 0 ? ['done', 'done', 'done'] : ['done', 'done', 'idle'];
      if (count(s?.fetchedCount) === 0) return ['done', 'done', 'idle'];
      if (count(s?.activeJobs) > 0) return ['done', 'done', 'active'];
      return ['done', 'done', 'done'];
    default:
      return ['idle', 'idle', 'idle'];
  }
}

export function qrSteps(s: QrJobStatus | null | undefined, mode: QrMode): QrStep[] {
  const states = stepStates(s, mode);
  return STEP_LABELS[mode].map((label, i) => ({ num: `0${i + 1}`, label, state: states[i] ?? 'idle' }));
}

export interface QrHeading {
  kicker: string;
  title: string;
  description: string;
}

export function qrHeading(mode: QrMode, hasExistingNotes: boolean, compact: boolean): QrHeading {
  if (mode === 'chats') {
    return {
      kicker: '私聊与群聊白名单',
      title: '扫码读取私聊与群聊会话清单',
      description: '用手机抖音扫一扫即可拉取你的私聊与群聊名称列表，供勾选白名单使用；系统绝不保存你的登录凭证。',
    };
  }
  const followUp = hasExistingNotes || compact;
  return {
    kicker: followUp ? '增量同步 · 连接抖音收藏夹' : '第一步 · 连接你的抖音收藏夹',
    title: followUp ? '扫码拉取最新抖音收藏' : '扫码同步抖音收藏，自动编出你的创刊号',
    description:
      '用手机抖音扫一扫二维码，晓笺会读取你的收藏夹列表：公共池已有的内容 0 积分秒开，新视频自动听写口播并整理成精装深读。',
  };
}

const ERROR_TEXTS: ReadonlyMap<string, string> = new Map([
  ['QR_WORKER_MISSING', '当前云端扫码通道暂未就绪，你可以先粘贴单条抖音链接 1 分钟精读，或先翻阅创刊样刊。'],
  ['QR_TIMEOUT', '本次二维码已超时未确认，点击下方按钮即可重新生成新二维码。'],
  [
    'DOUYIN_RISK_VERIFY',
    '抖音对本次异地扫码触发了账号安全验证，云端暂时无法代过。我们正在加紧上线「本机浏览器同步插件」（在你常用浏览器本地读取收藏清单，不碰账号密码、零异地风控）；在此之前请直接点下方「改用粘贴单条链接」导入视频，无需登录抖音。',
  ],
  ['COLLECTION_FETCH_FAILED', '已连通账号，但读取收藏夹时遇到抖音限流或波动，稍候片刻重试即可。'],
  ['WORKER_CRASHED', '扫码连接意外中断，点击重新获取二维码即可继续。'],
]);

export const QR_FALLBACK_ERROR = '扫码同步未能完成，请重试一次。';

// A code consists only of upper-case letters, digits and "_"; anything else is a sentence
// meant for the reader.
export function isCode(text: string): boolean {
  return /^[A-Z0-9_]+$/.test(text);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export function errorCodeOf(s: QrJobStatus | null | undefined): string {
  return text(s?.errorCode) || text(s?.error);
}

export function qrErrorText(s: QrJobStatus | null | undefined): string {
  const known = ERROR_TEXTS.get(errorCodeOf(s));
  if (known) return known;
  const error = text(s?.error);
  if (error && !isCode(error)) return error;
  const message = text(s?.message);
  if (message && !isCode(message)) return message;
  return QR_FALLBACK_ERROR;
}

// The status the card shows after its own start request failed.
export function localErrorStatus(message: string, now: number): QrJobStatus {
  return {
    status: 'error',
    message,
    error: message,
    qrDataUrl: null,
    fetchedCount: 0,
    pooledCount: 0,
    queuedCount: 0,
    imagePostCount: 0,
    completedJobs: 0,
    activeJobs: 0,
    failedJobs: 0,
    totalJobs: 0,
    readyCount: 0,
    chatsCount: 0,
    startedAt: null,
    updatedAt: now,
  };
}

// What one adopted "done" answer sets off. `reported` says the finished job was announced
// already; `baseline` is the completedJobs count last announced.
export interface DoneEffects {
  reported: boolean;
  baseline: number;
  reloadLibrary: boolean;
  refreshAccount: boolean;
  backlogRefresh: boolean;
  toast: string | null;
  callSynced: boolean;
}

export function doneEffects(mode: QrMode, reported: boolean, baseline: number, s: QrJobStatus): DoneEffects {
  const none: DoneEffects = {
    reported,
    baseline,
    reloadLibrary: false,
    refreshAccount: false,
    backlogRefresh: false,
    toast: null,
    callSynced: false,
  };
  const fetched = count(s.fetchedCount);
  const chats = count(s.chatsCount);
  const completed = count(s.completedJobs);
  if (mode === 'chats') {
    if (reported) return none;
    return { ...none, reported: true, reloadLibrary: fetched > 0, callSynced: chats > 0 };
  }
  if (reported) {
    if (completed <= baseline) return none;
    return {
      ...none,
      baseline: completed,
      reloadLibrary: true,
      refreshAccount: true,
      backlogRefresh: true,
      callSynced: true,
    };
  }
  let toast: string | null = null;
  if (fetched > 0) {
    const pooled = count(s.pooledCount);
    const queued = count(s.queuedCount);
    const base = pooled > 0 ? `已同步 ${fetched} 条收藏（${pooled} 篇秒开）` : `已同步 ${fetched} 条收藏`;
    toast =
      queued > 0
        ? `${base}，已优先精读首批 ${queued} 篇，其余收藏已入架待你确认（暂未扣分）`
        : `${base}，已全部就绪`;
  } else if (chats > 0) {
    toast = `已更新 ${chats} 个私聊与群聊会话`;
  }
  return {
    reported: true,
    baseline: completed,
    reloadLibrary: true,
    refreshAccount: true,
    backlogRefresh: true,
    toast,
    callSynced: count(s.readyCount) > 0 || count(s.pooledCount) > 0 || completed > 0 || chats > 0,
  };
}

export const FIRST_BATCH_TAIL = '已优先精读首批 15 篇，其余收藏已入架待你确认（暂未扣分）。';

// The line under the progress of a job that read items.
export function doneProgressLine(s: QrJobStatus, total: number): string {
  const active = count(s.activeJobs);
  const message = text(s.message);
  if (total > 0 && active > 0) {
    const title = text(s.currentJobTitle);
    return title
      ? `已优先精读首批 15 篇，正在听写整理《${title}》（剩余 ${active} 篇）；其余收藏已入架待你确认（暂未扣分）。`
      : `已优先精读首批 15 篇，剩余 ${active} 篇正在听写与排版；其余收藏已入架待你确认（暂未扣分）。`;
  }
  if (total > 0) return `${message || '首批同步已完成。'} ${FIRST_BATCH_TAIL}`;
  return `${message || '已同步你的收藏夹。'} ${FIRST_BATCH_TAIL}`;
}

export function doneTags(s: QrJobStatus, total: number): string[] {
  const tags = [`共读取 ${count(s.fetchedCount)} 条`];
  if (count(s.pooledCount) > 0) tags.push(`公共池 0 积分秒开 ${count(s.pooledCount)} 篇`);
  if (total > 0) tags.push(`云端精读 ${count(s.completedJobs)} / ${total} 篇`);
  if (count(s.imagePostCount) > 0) tags.push(`含图文 ${count(s.imagePostCount)} 篇`);
  if (count(s.chatsCount) > 0) tags.push(`已更新 ${count(s.chatsCount)} 个私聊与群聊会话`);
  return tags;
}
