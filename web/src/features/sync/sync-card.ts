// The rules of the synchronisation card on the account page, without React or a clock: which
// branch the card is in, what it says, which desktop controls a stage shows, the quote's
// numbers, and which of several snapshots in flight the card keeps.
import type { CaptureSnapshot, SyncBatchQuote } from '../../data/desktop-types';
import { zh } from '../../data/fmt/labels';
import type { CaptureSources } from '../capture-scope';

// The local reading server is no part of this system, so an account in "local" mode is
// served exactly like a web account.
export type CardBranch = 'desktop' | 'web';

export function cardBranch(desktop: boolean): CardBranch {
  return desktop ? 'desktop' : 'web';
}

export const DEFAULT_PRIMARY_TIME = '23:00';
export const DEFAULT_MORNING_TIME = '06:30';
export const QUICK_ADD_ROUTE = '/shelf?qa=1';

// ---- controls by stage ----

const CANCEL_STAGES: ReadonlySet<string> = new Set(['checking_session', 'waiting_login', 'syncing_list']);
const LOGIN_STAGES: ReadonlySet<string> = new Set(['waiting_login', 'scenario_risk_paused']);

export interface StageControls {
  cancel: boolean;
  login: boolean;
}

// Only the stage decides; the card never guesses from titles or counts.
export function stageControls(stage: string | null | undefined): StageControls {
  const s = stage ?? '';
  return { cancel: CANCEL_STAGES.has(s), login: LOGIN_STAGES.has(s) };
}

// ---- heading, status and facts ----

export interface CardFacts {
  desktop: boolean;
  starting: boolean;
  snapshot: CaptureSnapshot | null;
  hasDesktopDevice: boolean;
  noteCount: number;
}

export const CARD_LEAD = '默认只读取你「收藏」里的视频与图文；登录状态仅保存在你自己的电脑上，同步前明示积分报价。';

export function isConnected(f: CardFacts): boolean {
  return f.desktop || f.hasDesktopDevice || f.noteCount > 0;
}

export type StatusDot = 'busy' | 'on' | 'off';

export function statusDot(f: CardFacts): StatusDot {
  if (f.starting) return 'busy';
  return isConnected(f) ? 'on' : 'off';
}

export function mainLine(f: CardFacts): string {
  if (f.starting) return '正在同步你的抖音收藏…';
  if (f.desktop) return f.snapshot?.stage_title || '桌面端已就绪 · 静默守候中';
  if (isConnected(f)) return '已连接你的抖音收藏';
  return '随时同步你的抖音收藏';
}

export function secondLine(f: CardFacts): string {
  if (f.desktop) return f.snapshot?.stage_subtitle || '登录状态仅留在当前电脑上，绝不上传抖音密码或登录凭证';
  return '可点击下方「网页扫码同步抖音收藏」批量拉取，或直接「粘贴单条链接入库」（无需登录抖音）';
}

export function scheduleTimes(snapshot: CaptureSnapshot | null): { primary: string; morning: string } {
  return {
    primary: snapshot?.schedule?.primary_time || DEFAULT_PRIMARY_TIME,
    morning: snapshot?.schedule?.morning_time || DEFAULT_MORNING_TIME,
  };
}

export function cardFacts(snapshot: CaptureSnapshot | null, noteCount: number): Array<{ value: string; label: string }> {
  const { primary, morning } = scheduleTimes(snapshot);
  return [
    { value: snapshot?.last_sync_display || morning, label: '最近补齐同步' },
    { value: `${zh(noteCount)} 篇`, label: '当前书架藏书' },
    { value: primary, label: '每晚例行同步' },
  ];
}

// ---- run lines of Start ----

export type RunLine = readonly [label: string, value: string];

export const RUN_CONNECTING: RunLine[] = [['正在连接同步任务…', '进行中']];
export const RUN_FAILED: RunLine[] = [['同步未启动', '请确认桌面端处于开启状态']];

export function desktopStartedLines(snapshot: CaptureSnapshot | null): RunLine[] {
  return [
    ['桌面端已启动静默同步', `${zh(snapshot?.total_unique ?? 0)} 条`],
    ['当前阶段', snapshot?.stage_title || '正在同步收藏'],
  ];
}

export function webRefreshedLines(noteCountBefore: number): RunLine[] {
  return [['已刷新云端书架状态', `${zh(noteCountBefore)} 篇`]];
}

// ---- the quote box ----

export function visibleQuote(snapshot: CaptureSnapshot | null, dismissed: string | null): SyncBatchQuote | null {
  const q = snapshot?.pending_quote;
  if (!q || !(q.pendingVideoCount > 0)) return null;
  if (dismissed !== null && q.quoteId === dismissed) return null;
  return q;
}

export function isCovered(q: SyncBatchQuote): boolean {
  return q.credits >= q.estimatedMaxCredits;
}

export interface QuotePlan {
  ids: string[];
  maxCredits: number;
  idempotencyKey: string;
}

// What a confirmation sends. The key depends on the quote alone, so every retry of one quote
// is the same request to the cloud.
export function quotePlan(q: SyncBatchQuote): QuotePlan {
  const covered = isCovered(q);
  const n = Math.max(0, covered ? q.pendingVideoCount : q.affordableCount);
  const ids = Array.isArray(q.pendingVideoIds) ? q.pendingVideoIds.slice(0, n) : [];
  return {
    ids,
    maxCredits: covered ? q.estimatedMaxCredits : q.affordableCredits,
    idempotencyKey: `desk_quote_${q.quoteId}`,
  };
}

export function quoteHeadline(q: SyncBatchQuote): string {
  return `透明积分报价：免费就绪 ${zh(q.freeReadyCount)} 篇 · 新视频 ${zh(q.pendingVideoCount)} 篇（最多消耗 ${zh(q.estimatedMaxCredits)} 积分）`;
}

export function quoteDetail(q: SyncBatchQuote): string {
  let text = `当前可用余额 ${zh(q.credits)} 积分`;
  if (q.unsupportedImageCount > 0) text += ` · 另有 ${zh(q.unsupportedImageCount)} 篇图文已登记清单（暂不扣分）`;
  if (q.unsupportedLongCount > 0) text += ` · ${zh(q.unsupportedLongCount)} 篇超长视频已自动跳过`;
  return `${text}。整理失败将自动全额退还积分。`;
}

export function confirmLabel(q: SyncBatchQuote, confirming: boolean): string {
  if (confirming) return '正在确认…';
  if (isCovered(q)) return `确认并精读全部 ${zh(q.pendingVideoCount)} 篇（最多 ${zh(q.estimatedMaxCredits)} 积分）`;
  return `先读能读的 ${zh(q.affordableCount)} 篇（最多 ${zh(q.affordableCredits)} 积分）`;
}

export const DECLINE_LABEL = '暂不精读（0 扣分）';
export const NO_CREDITS_TEXT = '当前可用积分不足，可先翻阅免费命中的文章';
export const CONFIRM_FAILED_TEXT = '确认精读失败，未扣分，请稍后重试';

export function confirmedToast(startedCount: number | undefined, estimatedCredits: number | undefined): string {
  return `已启动 ${zh(startedCount ?? 0)} 篇后台精读（预留 ${zh(estimatedCredits ?? 0)} 积分），完成后自动上架`;
}

// ---- which snapshot wins ----

// Snapshots reach the card from the first ask, from events and from command results, and the
// answers may come back in any order. Each source takes a ticket when it asks (an event when it
// arrives); an answer is kept only when no snapshot of a later ticket is already shown, so a
// slow first answer can never paint an older run over a newer event.
export class SnapshotKeeper {
  private nextTicket = 0;
  private shownTicket = -1;

  ticket(): number {
    return this.nextTicket++;
  }

  offer(ticket: number): boolean {
    if (ticket <= this.shownTicket) return false;
    this.shownTicket = ticket;
    return true;
  }
}

// ---- the scope summary ----

// The same record the capture scope box edits; only its type is shared, so this module keeps
// no runtime tie to the box's own.
export type ScopeSources = CaptureSources;

export const DEFAULT_SCOPE: ScopeSources = {
  favorites: true,
  likes: false,
  directMessages: false,
  dmWhitelist: [],
  groupChats: false,
  groupWhitelist: [],
  hiddenChats: [],
  comments: false,
  commentsTopN: 15,
};

export function scopeReads(s: ScopeSources): string[] {
  const rows: string[] = [];
  if (s.favorites) rows.push('收藏夹里的视频与图文：编号、标题、作者、时长');
  if (s.likes) rows.push('喜欢列表（红心点赞）的视频与图文');
  if (s.directMessages) {
    rows.push(`指定私聊转发与对话（${s.dmWhitelist.length ? s.dmWhitelist.join('、') : '全部可见私聊'}）`);
  }
  if (s.groupChats) {
    rows.push(`高价值群聊洞察（${s.groupWhitelist.length ? s.groupWhitelist.join('、') : '自动筛选高信号群'}）`);
  }
  if (s.comments) rows.push(`每条视频前 ${zh(s.commentsTopN)} 条高赞评论精华`);
  return rows;
}

export const SCOPE_NEVER: readonly string[] = [
  '未开启或未勾选白名单的私聊、群聊与关注列表',
  '你的手机号、密码与登录凭证',
  '绝不代发、不代评、不替你点赞',
];
