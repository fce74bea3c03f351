// The reader page's rules, apart from React and the clock: which state a document is in, what
// starting its processing costs and sends, the pending card, the evidence panel's rows, the
// question about one note, the neighbours, and the geometry of jumping and of the drawer.
import { ERROR_TEXTS } from '../../data/errors';
import { compareClocks } from '../../data/fmt/labels';
import type { NoteSummary } from '../../data/fmt/notes';
import { resolveRef, type Frame, type ReaderDoc, type ReaderImage, type Segment } from '../../data/fmt/reader';

const ERROR_TABLE: ReadonlyMap<string, string> = new Map(ERROR_TEXTS);

// The table's text for a code, or null when the code has none (callers fall back to their own).
export function tableText(code: string | null | undefined): string | null {
  if (!code) return null;
  return ERROR_TABLE.get(code) ?? null;
}

type StateCarrier = Pick<ReaderDoc, 'readingState'> | { readingState?: string | null };

export function isPending(doc: StateCarrier): boolean {
  const s = doc.readingState;
  return s === 'enriching' || s === 'pending_fetch' || s === 'failed';
}

// "Ready" as the refresh compares it: no state, ready or draft.
export function isReadyState(state: string | null | undefined): boolean {
  return state == null || state === 'ready' || state === 'draft';
}

export function isPictureNote(doc: Pick<ReaderDoc, 'imgs'>): boolean {
  return doc.imgs.length > 0;
}

export function isCopyProtected(doc: Pick<ReaderDoc, 'pendingErrorCode' | 'qualityReason'>): boolean {
  return doc.pendingErrorCode === 'DRM_PROTECTED_MEDIA' || (doc.qualityReason ?? '').includes('版权加密保护');
}

export function canStart(doc: ReaderDoc): boolean {
  return Boolean(doc.awemeId) && !isCopyProtected(doc) && (doc.readingState === 'pending_fetch' || doc.readingState === 'failed');
}

function ruleNumber(rules: Record<string, unknown> | null | undefined, key: string, fallback: number): number {
  const v = rules?.[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

export function startPrice(durSec: number, rules: Record<string, unknown> | null | undefined): number {
  if (durSec > ruleNumber(rules, 'shortVideoSec', 300)) return ruleNumber(rules, 'longVideoCredits', 20);
  return ruleNumber(rules, 'shortVideoCredits', 10);
}

export function isSpeechless(doc: ReaderDoc): boolean {
  return !isPending(doc) && doc.imgs.length === 0 && doc.segs.length === 0 && doc.frames.length > 0;
}

export function citedIds(doc: ReaderDoc): Set<string> {
  const out = new Set<string>();
  const add = (r: string | null | undefined) => {
    if (r) out.add(r.toLowerCase());
  };
  add(doc.quote.ref);
  for (const k of doc.tk) k.refs.forEach(add);
  for (const d of doc.deepSections) d.refs.forEach(add);
  for (const s of doc.steps) s.refs.forEach(add);
  return out;
}

export type StartBody = { awemeIds: string[]; maxCredits?: number; idempotencyKey?: string };

// Inside the desktop the cloud wants an explicit ceiling and a key that tells it which
// surface asked, so a retried click is never charged twice.
export function startBody(awemeId: string, desktop: boolean, nowMs: number): StartBody {
  if (!desktop) return { awemeIds: [awemeId] };
  return { awemeIds: [awemeId], maxCredits: 20, idempotencyKey: `desk_read_${awemeId}_${nowMs.toString(36)}` };
}

export function startToast(reply: { startedCount?: unknown; estimatedCredits?: unknown }): string {
  const started = typeof reply.startedCount === 'number' ? reply.startedCount : 0;
  if (started > 0) {
    const credits = typeof reply.estimatedCredits === 'number' ? reply.estimatedCredits : 0;
    return `已启动后台精读（预计消耗 ${credits} 积分），成刊后会自动展开`;
  }
  return '正在为你精读这篇…';
}

// ---- the pending card ----

export type PendingKind = 'enriching' | 'protected' | 'failed' | 'pending_fetch';

export interface PendingCard {
  kind: PendingKind;
  kicker: string;
  heading: string;
  text: string;
}

const FAILED_FALLBACK = '未能读取到足够有效的口播或画面文字，本次未扣除任何积分。';

export function pendingCard(doc: ReaderDoc): PendingCard | null {
  if (!isPending(doc)) return null;
  if (doc.readingState === 'enriching') {
    return {
      kind: 'enriching',
      kicker: doc.pendingJobStatus === 'running' ? '云端精读进行中' : '已加入云端精读队列',
      heading: '正在为你精读这篇…',
      text: '系统正在云端听写口播或识别画面文字、提炼要点并标注原话出处（约 20–60 秒）。此页面会自动刷新，完成后立即展开全文；你也可以先返回书架翻阅其他篇目。',
    };
  }
  if (isCopyProtected(doc)) {
    return {
      kind: 'protected',
      kicker: '版权加密保护 · 未扣积分',
      heading: '该视频受版权加密保护，暂不支持精读',
      text: '该视频受版权加密保护（如付费短剧），暂不支持提取音视频，本次未扣除任何积分，你可点右上角回抖音原视频观看。',
    };
  }
  if (doc.readingState === 'failed') {
    return {
      kind: 'failed',
      kicker: '未能完成精读 · 已全额退分',
      heading: '这篇收藏暂未能整理成深读',
      text: tableText(doc.pendingErrorCode) ?? (doc.qualityReason || FAILED_FALLBACK),
    };
  }
  return {
    kind: 'pending_fetch',
    kicker: '已同步入架 · 暂未扣积分',
    heading: '这篇收藏已入架，待你按需精读',
    text: '为避免一次扣完积分，系统首批只先精读了 15 篇；这篇已入架保留（暂未扣分），点击下方按钮即可随时按需精读（失败与加密视频自动全额退分）。',
  };
}

// ---- refreshing ----

export interface RefreshOutcome {
  becameReady: boolean;
  toast: string | null;
}

export function refreshOutcome(shown: StateCarrier | null, next: StateCarrier, silent: boolean): RefreshOutcome {
  const wasPending = shown != null && shown.readingState != null && !isReadyState(shown.readingState);
  const nowReady = isReadyState(next.readingState);
  if (wasPending && nowReady) return { becameReady: true, toast: '深读已整理就绪' };
  if (silent || nowReady) return { becameReady: false, toast: null };
  return { becameReady: false, toast: next.readingState === 'enriching' ? '云端仍在精读中，请稍候片刻' : '状态已更新' };
}

// ---- the evidence panel ----

export type EvidenceFilter = 'all' | 's' | 'f' | 'i' | 'c';

export type EvidenceRow =
  | { kind: 's'; id: string; t: string; seg: Segment }
  | { kind: 'f'; id: string; t: string; frame: Frame }
  | { kind: 'i'; id: string; t: string; img: ReaderImage };

export interface EvidenceView {
  rows: EvidenceRow[];
  // The caption block's heading when the caption shows, else null.
  caption: string | null;
  // Shown when neither rows nor a caption remain.
  empty: boolean;
}

export function evidenceView(doc: ReaderDoc, filter: EvidenceFilter): EvidenceView {
  if (isPictureNote(doc)) {
    const rows: EvidenceRow[] =
      filter === 'all' || filter === 'i' ? doc.imgs.map((img) => ({ kind: 'i', id: img.id, t: `图 ${img.no}`, img })) : [];
    const caption = doc.cap && (filter === 'all' || filter === 'c') ? '原帖配文 · 作者手记' : null;
    return { rows, caption, empty: rows.length === 0 && caption === null };
  }
  const merged: EvidenceRow[] = [];
  if (filter === 'all' || filter === 's') for (const seg of doc.segs) merged.push({ kind: 's', id: seg.id, t: seg.t, seg });
  if (filter === 'all' || filter === 'f') for (const frame of doc.frames) merged.push({ kind: 'f', id: frame.id, t: frame.t, frame });
  // Ordered by the seconds the times name ("9:42" before "12:30", "1:02:03" after both); the
  // sort is stable, so a segment and a frame at the same second keep speech first.
  merged.sort((a, b) => compareClocks(a.t, b.t));
  if (merged.length > 0) return { rows: merged, caption: null, empty: false };
  const caption = doc.cap && (filter === 'all' || filter === 'c') ? '原帖配文 · 标题背景' : null;
  return { rows: [], caption, empty: caption === null };
}

export function panelSummary(doc: ReaderDoc): string {
  if (isPictureNote(doc)) return `${doc.imgs.length} 张原图 · 点击正文锚点可逐张核对`;
  const speech = doc.segs.length ? `${doc.segs.length} 段口播` : '无口播';
  const screen = doc.frames.length ? `${doc.frames.length} 帧画面` : '无画面文字';
  return `${speech} · ${screen} · 按时间排列`;
}

export const FRAME_KIND_LABEL: Readonly<Record<string, string>> = { slide: '课件', chart: '图表', code: '代码', subtitle: '字幕' };

export function filterChoices(doc: ReaderDoc): Array<[EvidenceFilter, string]> {
  return isPictureNote(doc)
    ? [
        ['all', '全部'],
        ['i', '原图'],
        ['c', '配文'],
      ]
    : [
        ['all', '全部'],
        ['s', '口播'],
        ['f', '画面'],
      ];
}

// ---- asking this one note ----

const NOT_WORD = /[\s\p{P}\p{S}]/gu;

export function questionPairs(question: string): Set<string> {
  const cps = Array.from(question.toLowerCase().replace(NOT_WORD, ''));
  const pairs = new Set<string>();
  if (cps.length === 1) pairs.add(cps[0] as string);
  for (let i = 0; i + 1 < cps.length; i++) pairs.add((cps[i] as string) + (cps[i + 1] as string));
  return pairs;
}

// The share of the question's adjacent character pairs that occur in the candidate.
export function pairScore(question: string, candidate: string): number {
  const pairs = questionPairs(question);
  if (pairs.size === 0) return 0;
  const hay = candidate.toLowerCase();
  let found = 0;
  for (const p of pairs) if (hay.includes(p)) found++;
  return found / pairs.size;
}

export interface NoteAnswer {
  ref: string;
  text: string;
}

const FALLBACK_WORDS = ['核心', '方法', '重点', '讲了什么', '怎么做', '主要'];
export const ASK_THRESHOLD = 0.2;

export function askThisNote(doc: ReaderDoc, question: string): NoteAnswer[] {
  const q = question.trim();
  if (!q) return [];
  const candidates: NoteAnswer[] = [
    ...doc.segs.map((s) => ({ ref: s.id, text: s.x })),
    ...doc.frames.map((f) => ({ ref: f.id, text: f.lines.join('，') })),
    ...doc.imgs.map((i) => ({ ref: i.id, text: i.lines.join('，') })),
  ];
  const scored = candidates
    .map((c, at) => ({ c, at, score: pairScore(q, c.text) }))
    .filter((x) => x.score >= ASK_THRESHOLD)
    .sort((a, b) => b.score - a.score || a.at - b.at)
    .slice(0, 2)
    .map((x) => x.c);
  if (scored.length > 0) return scored;
  if (doc.quote.ref && FALLBACK_WORDS.some((w) => q.includes(w))) {
    const r = resolveRef(doc, doc.quote.ref);
    return [{ ref: doc.quote.ref, text: r?.text ?? doc.quote.t }];
  }
  return [];
}

export function askLibraryPath(question: string): string {
  return `/ask?q=${encodeURIComponent(question)}`;
}

// ---- neighbours ----

export interface Neighbours {
  prev: NoteSummary | null;
  next: NoteSummary | null;
  related: NoteSummary[];
}

export function neighbours(notes: readonly NoteSummary[], ids: readonly string[], col: string, tags: readonly string[]): Neighbours {
  const at = notes.findIndex((n) => ids.includes(n.id));
  const prev = at > 0 ? (notes[at - 1] ?? null) : null;
  const next = at >= 0 && at + 1 < notes.length ? (notes[at + 1] ?? null) : null;
  const self = at >= 0 ? notes[at] : undefined;
  const own = new Set([...tags, ...(self?.tags ?? [])]);
  const column = self?.col ?? col;
  const related: NoteSummary[] = [];
  const isSelf = (n: NoteSummary) => ids.includes(n.id);
  for (const n of notes) {
    if (related.length === 3) break;
    if (isSelf(n)) continue;
    if (n.col === column || (n.tags ?? []).some((t) => own.has(t))) related.push(n);
  }
  for (const n of notes) {
    if (related.length === 3) break;
    if (isSelf(n) || related.includes(n)) continue;
    related.push(n);
  }
  return { prev, next, related };
}

// ---- geometry ----

export function scrollProgress(scrollY: number, docHeight: number, winHeight: number): number {
  const room = docHeight - winHeight;
  if (room <= 0) return 0;
  return Math.max(0, Math.min(1, scrollY / room));
}

// The panel's scroll position that centres a row of the given offset and height.
export function centredTop(rowOffset: number, rowHeight: number, panelHeight: number): number {
  return Math.max(0, rowOffset - panelHeight / 2 + rowHeight / 2);
}

export const SHEET_CLOSE_PX = 76;

// The drawer follows the finger downward one to one and resists upward pulls.
export function sheetOffset(dy: number): number {
  return dy >= 0 ? dy : dy * 0.18;
}

export function sheetCloses(dy: number): boolean {
  return dy > SHEET_CLOSE_PX;
}

export const JUMP_DELAY_NARROW_MS = 260;
export const JUMP_DELAY_WIDE_MS = 50;
export const FLASH_MS = 1800;
export const POLL_MS = 4000;
export const REF_JUMP_MS = 300;
