// How the issue page lays the library out, given the store, the local issue and the lead's
// reader document: plain functions of their inputs, so tests can pin every case.
import type { TodayIssue } from '../../data/api';
import type { ColumnStat } from '../../data/fmt/columns';
import type { NoteSummary } from '../../data/fmt/notes';
import type { ReaderDoc } from '../../data/fmt/reader';
import { daysBetween, type DailyIssue } from './issue';

export interface Rereading {
  note: NoteSummary;
  daysAgo: number;
}

export interface IssueLayout {
  lead: NoteSummary | null;
  fresh: NoteSummary[];
  picks: NoteSummary[];
  more: NoteSummary[];
  rereading: Rereading[];
  threadQuotes: NoteSummary[];
  issueDate: string;
  no: number;
  daysCollecting: number;
}

export interface LayoutInput {
  notes: readonly NoteSummary[];
  byId: ReadonlyMap<string, NoteSummary>;
  serverIssue: TodayIssue | null;
  local: DailyIssue;
  today: string;
  firstDate: string;
}

function hasLede(n: NoteSummary): boolean {
  return n.lede.trim() !== '';
}

export function layoutIssue(input: LayoutInput): IssueLayout {
  const { notes, byId, serverIssue, local, today } = input;

  const headlineId = serverIssue?.headline?.awemeId;
  const lead = (headlineId ? byId.get(headlineId) : undefined) ?? local.lead ?? notes[0] ?? null;

  let fresh: NoteSummary[] = [];
  const cloudFresh: NoteSummary[] = [];
  for (const item of serverIssue?.freshItems ?? []) {
    const note = item?.awemeId ? byId.get(item.awemeId) : undefined;
    if (!note || note === lead || cloudFresh.includes(note)) continue;
    cloudFresh.push(note);
    if (cloudFresh.length === 5) break;
  }
  if (cloudFresh.length >= 3) fresh = cloudFresh;
  else if (local.fresh.length > 0) fresh = local.fresh.filter((n) => n !== lead).slice(0, 5);
  else fresh = notes.filter((n) => n !== lead).slice(0, 5);

  const shown = new Set<NoteSummary>(fresh);
  if (lead) shown.add(lead);

  const picks: NoteSummary[] = [];
  const pickCols = new Set<string>();
  for (const n of notes) {
    if (picks.length === 3) break;
    if (shown.has(n) || n.stub || !hasLede(n) || pickCols.has(n.col)) continue;
    picks.push(n);
    pickCols.add(n.col);
  }
  for (const n of notes) {
    if (picks.length === 3) break;
    if (shown.has(n) || picks.includes(n)) continue;
    picks.push(n);
  }
  for (const n of picks) shown.add(n);

  const more: NoteSummary[] = [];
  for (const n of notes) {
    if (more.length === 3) break;
    if (shown.has(n) || n.stub) continue;
    more.push(n);
  }

  // Without a rereading list of its own the page falls back to the oldest notes, each with its
  // true age: calling a note from yesterday "21 days ago" would simply be wrong.
  const rereading: Rereading[] =
    local.resurface.length > 0
      ? local.resurface.map((e) => ({ note: e.note, daysAgo: e.daysAgo }))
      : notes
          .filter((n) => n !== lead)
          .slice(-3)
          .map((note) => ({ note, daysAgo: Math.max(0, daysBetween(note.date, today) || 0) }));

  const quoteSource = local.thread ? local.thread.notes : [...(lead ? [lead] : []), ...picks];
  const threadQuotes: NoteSummary[] = [];
  for (const n of quoteSource) {
    if (threadQuotes.length === 3) break;
    if (!hasLede(n) || threadQuotes.includes(n)) continue;
    threadQuotes.push(n);
  }

  const issueDate = serverIssue?.issueDate || today;
  const days = input.firstDate ? daysBetween(input.firstDate, today) : Number.NaN;
  return {
    lead,
    fresh,
    picks,
    more,
    rereading,
    threadQuotes,
    issueDate,
    no: Math.max(1, local.no || 1),
    daysCollecting: Number.isFinite(days) ? Math.max(1, days) : 1,
  };
}

export function keyPoints(doc: ReaderDoc | null, lead: NoteSummary): string[] {
  const fromDoc = (doc?.tk ?? []).map((k) => k.p).filter((p) => p.trim() !== '');
  if (fromDoc.length > 0) return fromDoc.slice(0, 3);
  return lead.lede
    .split(/[。！？；]/)
    .map((p) => p.trim())
    .filter((p) => Array.from(p).length >= 8)
    .slice(0, 3);
}

export function leadQuote(doc: ReaderDoc | null, lead: NoteSummary): { text: string; ref: string | null } | null {
  const fromDoc = doc?.quote?.t?.trim();
  if (fromDoc) return { text: fromDoc, ref: doc?.quote.ref ?? null };
  const lede = lead.lede.trim();
  if (lede) {
    const m = /^[^。！？]*/.exec(lede);
    const sentence = (m?.[0] ?? lede).trim();
    if (sentence) return { text: sentence, ref: null };
  }
  if (!lead.stub && lead.title) return { text: lead.title, ref: null };
  return null;
}

// The first sentence of a lede, cut for the question-of-the-day quotes.
export function quoteLine(lede: string): string {
  const m = /^[^。！？；]*[。！？；]?/.exec(lede.trim());
  const sentence = (m?.[0] ?? lede).trim();
  const chars = Array.from(sentence);
  return chars.length > 54 ? `${chars.slice(0, 54).join('')}…` : sentence;
}

export function cut(text: string, n: number): string {
  const chars = Array.from(text);
  return chars.length > n ? `${chars.slice(0, n).join('')}…` : text;
}

export function mastheadSummary(freshCount: number, rereadingCount: number): string {
  const parts = [`本期新收 ${freshCount + 1} 篇（含头版）`];
  if (rereadingCount > 0) parts.push(`${rereadingCount} 篇旧物重温`);
  parts.push('1 个今日一问');
  return parts.join(' · ');
}

export function columnsSummary(stats: readonly ColumnStat[], days: number): string {
  const general = stats.filter((s) => !s.sub && s.count > 0).length;
  const sub = stats.filter((s) => s.sub && s.count > 0).length;
  let text = `${general} 个通用大栏`;
  if (sub > 0) text += ` + ${sub} 个满 15 篇自动升格的个人专栏`;
  return `${text} · 已积累 ${days} 天`;
}

// ---- onboarding progress ----

export interface BacklogFigures {
  readyCount?: number;
  activeJobs?: number;
  totalCollections?: number;
  currentJobTitle?: string | null;
  deepScan?: { stage?: string; totalScanned?: number } | null;
}

export interface OnboardingTotals {
  collected: number;
  ready: number;
  active: number;
  stage: string | null;
  // the job being worked on, its title cut to 44 characters
  current: string | null;
}

function count(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0;
}

export function onboardingTotals(b: BacklogFigures | null): OnboardingTotals {
  return {
    collected: Math.max(count(b?.deepScan?.totalScanned), count(b?.totalCollections)),
    ready: count(b?.readyCount),
    active: count(b?.activeJobs),
    stage: typeof b?.deepScan?.stage === 'string' ? b.deepScan.stage : null,
    current: typeof b?.currentJobTitle === 'string' && b.currentJobTitle.trim() !== '' ? Array.from(b.currentJobTitle.trim()).slice(0, 44).join('') : null,
  };
}

export function scanRunning(stage: string | null): boolean {
  return stage === 'priority_ready' || stage === 'scanning';
}

// Whether the backlog says a first synchronisation is under way.
export function backlogBusy(b: BacklogFigures | null): boolean {
  const t = onboardingTotals(b);
  return t.active > 0 || scanRunning(t.stage);
}

export function onboardingPercent(t: { collected: number; ready: number }): number {
  if (t.ready > 0) return Math.min(100, Math.round((t.ready / Math.min(30, Math.max(t.collected, 1))) * 100));
  return t.collected > 0 ? 24 : 10;
}

// When to ask again: after a success, in full mode or while work goes on; after a failure,
// in full mode only. Null means stop polling.
export function nextBacklogPoll(full: boolean, ok: boolean, t: OnboardingTotals | null): number | null {
  if (!ok) return full ? 4000 : null;
  if (full) return 3000;
  if (t && (t.active > 0 || scanRunning(t.stage))) return 3000;
  return null;
}

export function onboardingSteps(t: OnboardingTotals): Array<{ label: string; status: string; done: boolean }> {
  let second: string;
  if (t.ready > 0) second = `已成刊 ${t.ready} 篇`;
  else if (t.active > 0) second = `正在整理（待处理 ${t.active} 篇）`;
  else if (t.collected > 0) second = '即将开始精读…';
  else second = '等待首批到达…';
  let third: string;
  if (t.stage === 'done') third = `已完成 · ${t.collected} 条`;
  else if (t.collected > 30) third = `已收 ${t.collected} 条…`;
  else if (t.collected > 0) third = '静默进行中…';
  else third = '稍后自动接力';
  return [
    { label: '① 连接抖音并读取收藏', status: t.collected > 0 ? `已收 ${t.collected} 条` : '后台连接中…', done: t.collected > 0 },
    { label: '② 优先精读前 30 篇', status: second, done: t.ready > 0 },
    { label: '③ 后台深度扫描全量', status: third, done: t.stage === 'done' },
  ];
}
