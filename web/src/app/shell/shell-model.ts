// What the shell shows, computed without React or a clock: the sync pill's texts, the key that
// tells one published issue from the next, and the rows of the search palette.
import { columnInfo } from '../../data/fmt/columns';
import { shortDate } from '../../data/fmt/labels';
import type { NoteSummary } from '../../data/fmt/notes';

// ---- the sync pill ----

export interface PillInput {
  enriching: number;
  hasNotes: boolean;
  desktop: boolean;
  balance: number | null;
  bellTime: string;
  issueTimeText: string;
  hasDesktopDevice: boolean;
  // the library could not be loaded: nothing is known about the collection
  failed?: boolean;
}

export interface PillText {
  full: string;
  short: string;
  tone: '' | 'busy' | 'off';
}

const GROUPING = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 0 });

export function formatCredits(n: number): string {
  return GROUPING.format(n);
}

export function balanceOf(quota: { credits?: unknown; trialQuota?: unknown } | null | undefined): number | null {
  const pick = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  return pick(quota?.credits) ?? pick(quota?.trialQuota);
}

// Local clock time of the issue's freeze, given the offset the page runs in; the caller passes
// the Date so the text never depends on when the function happens to run.
export function issueTimeText(frozenAt: number | null | undefined, toLocal: (ms: number) => Date = (ms) => new Date(ms)): string {
  if (typeof frozenAt !== 'number' || !Number.isFinite(frozenAt) || frozenAt <= 0) return '今日已成刊';
  const d = toLocal(frozenAt * 1000);
  return `今日 ${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')} 已成刊`;
}

export function bellTimeOf(prefs: unknown): string {
  const time = prefs !== null && typeof prefs === 'object' ? (prefs as { time?: unknown }).time : undefined;
  return typeof time === 'string' && /^\d{1,2}:\d{2}$/.test(time) ? time : '23:00';
}

export function syncPillText(p: PillInput): PillText {
  const known = p.balance !== null;
  const bal = known ? formatCredits(p.balance as number) : '';
  if (p.enriching > 0) {
    return {
      full: `云端精读中 ${p.enriching} 篇${known ? ` · ${bal} 积分` : ''}`,
      short: `精读 ${p.enriching}`,
      tone: 'busy',
    };
  }
  if (p.failed && !p.hasNotes) return { full: `${known ? `${bal} 积分 · ` : ''}书架未能加载`, short: known ? `${bal} 分` : '未加载', tone: 'off' };
  if (p.hasNotes) {
    if (p.desktop) return { full: `桌面端在线 · 晓笺 ${p.bellTime}`, short: known ? `${bal} 分` : '已成刊', tone: '' };
    if (known) return { full: `${bal} 积分 · ${p.issueTimeText}`, short: `${bal} 分`, tone: '' };
    return { full: `${p.issueTimeText} · 晓笺 ${p.bellTime}`, short: '已成刊', tone: '' };
  }
  if (known) {
    return { full: `${bal} 积分 · ${p.hasDesktopDevice ? '待同步' : '待连接收藏'}`, short: `${bal} 分`, tone: 'off' };
  }
  return { full: p.hasDesktopDevice ? '已连接桌面端 · 待同步' : '尚未连接收藏', short: '待同步', tone: 'off' };
}

// ---- the new-issue banner ----

export interface IssueLike {
  issueDate?: string | null;
  frozenAt?: number | null;
  headline?: { awemeId?: string | null; title?: string | null } | null;
  totalCount?: number | null;
}

export function issueSeenKey(issue: IssueLike): string {
  return `${issue.issueDate ?? ''}:${issue.frozenAt ?? ''}:${issue.headline?.awemeId ?? ''}`;
}

export type BannerStep = { seen: string; announce: boolean };

// One reply of the poll: the first issue ever seen is taken silently, a different key after it
// is news, the same key again is nothing.
export function bannerStep(seen: string | null, issue: IssueLike): BannerStep {
  const key = issueSeenKey(issue);
  if (seen === null) return { seen: key, announce: false };
  return { seen: key, announce: key !== seen };
}

export function bannerText(issue: IssueLike): string {
  const total = typeof issue.totalCount === 'number' ? issue.totalCount : 0;
  const title = issue.headline?.title?.trim();
  return title ? `新刊已送达 · 《${title}》等 ${total} 篇已整理就绪` : `新刊已送达 · 今日 ${total} 篇已整理就绪`;
}

// ---- navigation ----

export function navActive(pathname: string, to: string): boolean {
  switch (to) {
    case '/issue':
      return pathname === '/' || pathname.startsWith('/issue');
    case '/shelf':
      return pathname.startsWith('/shelf') || pathname.startsWith('/read');
    default:
      return pathname.startsWith(to);
  }
}

// ---- the search palette ----

export type PaletteRow =
  | { kind: 'note'; group: string; id: string; note: NoteSummary }
  | { kind: 'ask'; group: string; question: string }
  | { kind: 'go'; group: string; path: string; label: string }
  | { kind: 'qa'; group: string; label: string }
  | { kind: 'theme'; group: string; label: string };

export const SUGGESTED_QUESTION = '让 AI 帮我干活，怎样才能少返工？';
export const NO_MATCH_HINT = '书架里没有直接匹配的标题，可以直接追问。';

export interface PaletteSearch {
  search(query: string, limit?: number): Array<{ id: string }>;
}

export interface PaletteInput {
  query: string;
  notes: readonly NoteSummary[];
  byId: ReadonlyMap<string, NoteSummary>;
  index: PaletteSearch | null;
  quickAdd: boolean;
  theme: 'day' | 'night';
}

function matchingNotes(input: PaletteInput, query: string): NoteSummary[] {
  if (input.index) {
    const out: NoteSummary[] = [];
    for (const hit of input.index.search(query, 6)) {
      const note = input.byId.get(hit.id);
      if (note) out.push(note);
    }
    return out;
  }
  // before the index is built: a plain substring test over title and lede
  const needle = query.toLowerCase();
  const out: NoteSummary[] = [];
  for (const note of input.notes) {
    if (note.title.toLowerCase().includes(needle) || note.lede.toLowerCase().includes(needle)) {
      out.push(note);
      if (out.length === 6) break;
    }
  }
  return out;
}

export function paletteRows(input: PaletteInput): PaletteRow[] {
  const query = input.query.trim();
  if (query === '') {
    const rows: PaletteRow[] = input.notes.slice(0, 4).map((note) => ({ kind: 'note', group: '最近收录', id: note.id, note }));
    rows.push({ kind: 'ask', group: '试试追问', question: SUGGESTED_QUESTION });
    rows.push({ kind: 'go', group: '前往', path: '/shelf', label: '打开书架' });
    rows.push({ kind: 'go', group: '前往', path: '/me', label: '每日晓笺设置' });
    if (input.quickAdd) rows.push({ kind: 'qa', group: '前往', label: '随手收一条链接' });
    rows.push({ kind: 'theme', group: '前往', label: input.theme === 'night' ? '切换到日间' : '切换到夜读' });
    return rows;
  }
  const rows: PaletteRow[] = matchingNotes(input, query).map((note) => ({ kind: 'note', group: '收藏与眉批', id: note.id, note }));
  rows.push({ kind: 'ask', group: '追问', question: query });
  return rows;
}

// Arrow keys stop at either end instead of wrapping round.
export function moveSelection(current: number, delta: number, count: number): number {
  if (count <= 0) return 0;
  return Math.min(count - 1, Math.max(0, current + delta));
}

export function noteRowMeta(note: NoteSummary): string {
  const col = columnInfo(note.col).name;
  return note.author ? `${col} · @${note.author}` : col;
}

export function noteRowDate(note: NoteSummary): string {
  return shortDate(note.date);
}
