// The shelf's logic without React: filtering, order and day groups, the header and spine
// texts, the quick-add link hint, the single-link progress and failure texts, and the
// companion-hint counter. Pages pass in the time and the user agent they need.
import type { Me } from '../../data/auth';
import { errorMessage } from '../../data/errors';
import type { ColumnStat } from '../../data/fmt/columns';
import { materialCode, readingState, shortDate, weekdayLabel } from '../../data/fmt/labels';
import type { NoteSummary } from '../../data/fmt/notes';

export type MaterialFilter = 'all' | 's' | 'f' | 'i' | 'c';
export type ReadingFilter = 'all' | 'unread' | 'read';
export type ShelfView = 'gallery' | 'list';

export const FIRST_PAGE = 48;
export const PAGE_STEP = 60;
// as many cards as the first screen shows: the header above them leaves room for the top of one
// row (four cards wide on a desktop window, none on a phone); they come in the frame after the
// header, and each painted frame adds as many
export const FIRST_SCREEN = 4;

export const MATERIAL_CHIPS: ReadonlyArray<[MaterialFilter, string]> = [
  ['all', '全部材料'],
  ['s', '有口播'],
  ['f', '有画面'],
  ['i', '多图笔记'],
  ['c', '有配文'],
];

export const READING_CHIPS: ReadonlyArray<[ReadingFilter, string]> = [
  ['all', '全部'],
  ['unread', '未读'],
  ['read', '已读'],
];

export const VIEW_CHIPS: ReadonlyArray<[ShelfView, string]> = [
  ['gallery', '画报'],
  ['list', '清单'],
];

export function isItemId(id: string): boolean {
  return /^\d{10,25}$/.test(id);
}

export function readPath(id: string): string {
  return `/read/${encodeURIComponent(id)}`;
}

// A picture post is known by the library item's media type: the material code has no letter
// for it (picture posts carry "f" like any video with screen text).
export function isPicturePost(note: Pick<NoteSummary, 'mediaType'>): boolean {
  return note.mediaType === 'image_post' || note.mediaType === 'image_album';
}

export function parseView(value: unknown): ShelfView {
  return value === 'list' ? 'list' : 'gallery';
}

export interface ShelfFilter {
  column: string;
  material: MaterialFilter;
  reading: ReadingFilter;
}

function matchesMaterial(note: NoteSummary, material: MaterialFilter): boolean {
  if (material === 'all') return true;
  if (material === 'i') return isPicturePost(note);
  return materialCode(note).includes(material);
}

function newerFirst(a: NoteSummary, b: NoteSummary): number {
  return a.date < b.date ? 1 : a.date > b.date ? -1 : 0;
}

// The library arrives newest first, so a run that is already in order is handed back as it
// is: sorting twenty thousand notes on every visit would hold back the first covers.
// Array sort is stable, so equal dates keep the library's order either way.
function newestFirst(list: NoteSummary[]): NoteSummary[] {
  for (let i = 1; i < list.length; i++) {
    if (list[i - 1]!.date < list[i]!.date) return list.sort(newerFirst);
  }
  return list;
}

// Just-added notes first, then newest date first; equal keys keep the library's order.
export function filterShelf(
  notes: readonly NoteSummary[],
  filter: ShelfFilter,
  read: ReadonlySet<string>,
  justAdded: ReadonlySet<string>,
): NoteSummary[] {
  const fresh: NoteSummary[] = [];
  const rest: NoteSummary[] = [];
  for (const n of notes) {
    if (filter.column !== 'all' && n.col !== filter.column) continue;
    if (!matchesMaterial(n, filter.material)) continue;
    if (filter.reading !== 'all' && (filter.reading === 'read') !== read.has(n.id)) continue;
    if (justAdded.size > 0 && justAdded.has(n.id)) fresh.push(n);
    else rest.push(n);
  }
  if (fresh.length === 0) return newestFirst(rest);
  return newestFirst(fresh).concat(newestFirst(rest));
}

export interface DayGroup {
  date: string;
  head: string;
  sub: string;
  notes: NoteSummary[];
}

// The day groups cut after their first n notes, each group keeping its heading: what the page
// draws first, before the rest of the shown notes.
export function firstNotes(groups: readonly DayGroup[], n: number): DayGroup[] {
  const out: DayGroup[] = [];
  for (const g of groups) {
    if (n <= 0) break;
    out.push(g.notes.length > n ? { ...g, notes: g.notes.slice(0, n) } : g);
    n -= g.notes.length;
  }
  return out;
}

// Runs of equal date, in the order given.
export function dayGroups(shown: readonly NoteSummary[]): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const note of shown) {
    const last = groups[groups.length - 1];
    if (last && last.date === note.date) last.notes.push(note);
    else groups.push({ date: note.date, head: '', sub: '', notes: [note] });
  }
  for (const g of groups) {
    g.head = shortDate(g.date);
    g.sub = `${weekdayLabel(g.date)} · ${g.notes.length} 篇`;
  }
  return groups;
}

export function moreLabel(shown: number, total: number): string {
  return `再展开更多（已显 ${shown} / ${total} 篇）`;
}

export function headerLine(noteCount: number, colStats: readonly ColumnStat[]): string {
  const general = colStats.filter((c) => !c.sub).length;
  const personal = colStats.filter((c) => c.sub && c.count > 0).length;
  return (
    `${noteCount} 篇收藏 · ${general} 个通用大栏` +
    (personal > 0 ? ` + ${personal} 个个人常收专栏` : '') +
    ' · 随时翻阅与检索'
  );
}

export function spineTitle(c: Pick<ColumnStat, 'name' | 'motto' | 'count' | 'sub'>): string {
  return `${c.name}${c.sub ? '（个人常收专栏）' : ''} · ${c.motto} · ${c.count} 篇`;
}

// The spine's name without blanks, cut into runs so that every "AI" can be set apart.
export function spineNameParts(name: string): Array<{ text: string; ai: boolean }> {
  const bare = name.replace(/\s+/g, '');
  const parts: Array<{ text: string; ai: boolean }> = [];
  for (const piece of bare.split(/(AI)/)) {
    if (piece === '') continue;
    parts.push({ text: piece, ai: piece === 'AI' });
  }
  return parts;
}

export function spineRange(colStats: readonly ColumnStat[]): [number, number] {
  if (colStats.length === 0) return [1, 1];
  let lo = Infinity;
  let hi = -Infinity;
  for (const c of colStats) {
    lo = Math.min(lo, c.count);
    hi = Math.max(hi, c.count);
  }
  return [lo, hi];
}

export function spineScrollStep(visibleWidth: number): number {
  return Math.max(220, Math.round(0.65 * visibleWidth));
}

export interface ArrowState {
  left: boolean;
  right: boolean;
}

export function spineArrows(scrollLeft: number, scrollWidth: number, clientWidth: number): ArrowState {
  return { left: scrollLeft > 4, right: scrollWidth - clientWidth - scrollLeft > 4 };
}

export function spineHint(columnCount: number, noteCount: number): string {
  return `共 ${columnCount} 个栏目（合计 ${noteCount} 篇）· 点击两侧箭头或横向滑动查看其余栏目`;
}

// The quick-add link test is only a hint to the reader: what is sent is the paste itself.
export function looksLikeDouyin(text: string): boolean {
  const lower = text.toLowerCase();
  return lower.includes('douyin') || lower.includes('iesdouyin');
}

export const NOT_DOUYIN_TEXT = '这看起来不是抖音链接。在抖音里点「分享 → 复制链接」，再整段粘贴即可。';
export const POOLED_TEXT = '公共池已有 · 本次 0 积分秒开，已放入书架。';

export function isPictureMedia(mediaType: unknown): boolean {
  return mediaType === 'image_post' || mediaType === 'image_album';
}

export function pictureRegisteredText(hasDesktopDevice: boolean): string {
  return hasDesktopDevice
    ? '图文笔记已登记到待取材清单（未扣积分），桌面端同步时会自动整理上架。'
    : '图文笔记已登记到待取材清单（未扣积分），本机浏览器同步插件上线后可直接批量整理上架。';
}

// One progress callback of the single-link call turned into the line the reader sees; null for
// anything the row does not announce.
export function progressText(event: { type: string; [key: string]: unknown }): string | null {
  if (event.type === 'progress') {
    switch (event.stage) {
      case 'metadata':
        return '正在解析视频信息…';
      case 'transcribing':
        return '正在听写口播与画面文字（约 20–60 秒）…';
      case 'summarizing':
        return '口播已听完，正在提炼核心论点与原话出处…';
      default:
        return null;
    }
  }
  if (event.type === 'meta') {
    const meta = event.meta !== null && typeof event.meta === 'object' ? (event.meta as Record<string, unknown>) : {};
    const title = typeof meta.title === 'string' ? meta.title.trim() : '';
    const name = title ? `《${Array.from(title).slice(0, 22).join('')}》` : '该视频';
    const units = event.units ?? meta.units;
    return `已识别 ${name}，正在听写口播（预计消耗 ${typeof units === 'number' ? units : 0} 积分）…`;
  }
  if (event.type === 'draft') return '正在生成深读要点与出处锚点…';
  return null;
}

export function resultText(cached: boolean, unitsCharged: number): string {
  if (cached) return POOLED_TEXT;
  return `深读已整理完成并放入书架${unitsCharged ? `（消耗 ${unitsCharged} 积分）` : ''}，翻开即可核对原话。`;
}

export type FailureHandling = 'silent' | 'timeout' | 'credits' | 'kept' | 'other';

const KEPT_CODES = new Set(['UNSUPPORTED_VIDEO', 'DOUYIN_META_UNAVAILABLE', 'DOUYIN_LOCAL_META_FAILED', 'DOUYIN_RESOLVE_FAILED']);

export function singleLinkFailure(code: string): FailureHandling {
  if (code === 'REQUEST_ABORTED') return 'silent';
  if (code === 'STREAM_TIMEOUT') return 'timeout';
  if (code === 'QUOTA_EXHAUSTED' || code === 'INSUFFICIENT_CREDITS') return 'credits';
  if (KEPT_CODES.has(code)) return 'kept';
  return 'other';
}

export const KEPT_TEXT = '这条内容暂无法直接拉流（可能是私密内容或图文），已为你保留在待取材清单（未扣积分）。';

export function failureText(code: string | null): string {
  return code ? errorMessage(code) : '未能收入该链接，请稍后再试。';
}

export interface Prices {
  balance: number;
  short: number;
  long: number;
}

function num(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

export function prices(me: Me | null): Prices {
  const quota = me?.quota;
  const rules = me?.rules;
  return {
    balance: num(quota?.credits) ?? num(quota?.trialQuota) ?? 500,
    short: num(rules?.shortVideoCredits) ?? 10,
    long: num(rules?.longVideoCredits) ?? 20,
  };
}

export function priceLine(p: Prices): string {
  return `当前余额 ${p.balance} 积分 · 公共池已有 0 积分秒开；新视频 ≤5 分钟 ${p.short} 积分、5–10 分钟 ${p.long} 积分（失败或证据不足全额退分）。`;
}

// The start of one pending item: inside the desktop the cloud wants the exact item, a cap and
// a key that makes a repeated press harmless.
export function startBody(id: string, desktop: boolean, nowMs: number): { awemeIds: string[]; maxCredits?: number; idempotencyKey?: string } {
  if (!desktop) return { awemeIds: [id] };
  return { awemeIds: [id], maxCredits: 20, idempotencyKey: `desk_shelf_${id}_${Math.floor(nowMs).toString(36)}` };
}

export function startedToast(title: string, startedCount: number, estimatedCredits: number): string {
  if (startedCount > 0) {
    return `已启动《${Array.from(title).slice(0, 18).join('')}》后台精读（预计消耗 ${estimatedCredits} 积分），完成后自动亮出`;
  }
  return '这篇收藏当前已在队列中或已完成';
}

// ---- the companion hint ----

export const HINT_OFF_KEY = 'vy_ext_hint_off';
export const HINT_SEEN_KEY = 'vy_ext_hint_seen';

export function hintHidden(off: string | null, seen: string | null): boolean {
  if (off === '1') return true;
  const n = Number.parseInt(seen ?? '', 10);
  return Number.isFinite(n) && n >= 3;
}

export function nextSeenCount(seen: string | null): string {
  const n = Number.parseInt(seen ?? '', 10);
  return String((Number.isFinite(n) && n > 0 ? n : 0) + 1);
}

export function isPhone(userAgent: string): boolean {
  return /iPhone|iPad|iPod|Android|Mobile/.test(userAgent);
}

export function hasPendingItem(notes: readonly NoteSummary[]): boolean {
  return notes.some((n) => readingState(n) === 'pending_fetch' && isItemId(n.id));
}
