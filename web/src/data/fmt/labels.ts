import { formatDuration } from './text';

export interface Materials {
  caption?: boolean | null;
  speech?: boolean | null;
  screen?: boolean | null;
}

export function materialCode(note: { mat?: Materials | null }): string {
  const mat = note.mat ?? {};
  let code = '';
  if (mat.speech) code += 's';
  if (mat.screen) code += 'f';
  if (mat.caption) code += 'c';
  return code || 'c';
}

export function materialLabel(code: string, imageCount = 0): string {
  if (imageCount > 0) return `图文笔记 · ${imageCount} 张原图`;
  if (code.includes('i')) return '图文笔记';
  const s = code.includes('s');
  const f = code.includes('f');
  if (s && f) return '口播 + 画面';
  if (s) return '口播为主';
  if (f) return '画面为主';
  return '正文提炼';
}

export function durationLabel(seconds: number | null | undefined, imageCount = 0): string {
  if (imageCount > 0) return `${imageCount} 张原图`;
  if (typeof seconds === 'number' && seconds > 0) return formatDuration(seconds);
  return '精编笔记';
}

const DATE_PREFIX = /^(\d{4})-(\d{2})-(\d{2})/;

// A date that names a day of the calendar; "2025-02-31" names none.
function dateParts(text: string | null | undefined): [number, number, number] | null {
  const m = typeof text === 'string' ? DATE_PREFIX.exec(text) : null;
  if (!m) return null;
  const y = Number(m[1]);
  const mo = Number(m[2]);
  const d = Number(m[3]);
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return null;
  const day = new Date(Date.UTC(2000, mo - 1, d));
  day.setUTCFullYear(y);
  if (day.getUTCMonth() !== mo - 1 || day.getUTCDate() !== d) return null;
  return [y, mo, d];
}

export function shortDate(text: string | null | undefined): string {
  const p = dateParts(text);
  return p ? `${p[1]} 月 ${p[2]} 日` : '—';
}

export function longDate(text: string | null | undefined): string {
  const p = dateParts(text);
  return p ? `${p[0]} 年 ${p[1]} 月 ${p[2]} 日` : '—';
}

export function weekdayLabel(text: string | null | undefined): string {
  const p = dateParts(text);
  if (!p) return '';
  const day = new Date(Date.UTC(p[0], p[1] - 1, p[2])).getUTCDay();
  return `星期${'日一二三四五六'[day]}`;
}

export function truncate(text: string, n: number): string {
  const chars = Array.from(text);
  if (chars.length <= n) return text;
  return `${chars.slice(0, Math.max(0, n - 1)).join('')}…`;
}

export type SyncStage = 'ready' | 'draft' | 'pending_fetch' | 'enriching';

export function readingState(note: { syncStage?: SyncStage | null; stub?: boolean }): SyncStage {
  if (note.syncStage) return note.syncStage;
  return note.stub ? 'draft' : 'ready';
}

export function isEnriching(note: { syncStage?: SyncStage | null; stub?: boolean }): boolean {
  return readingState(note) === 'enriching';
}

export function isStub(note: { stub?: boolean }): boolean {
  return note.stub === true;
}

// A clock below an hour reads "MM:SS"; from an hour on "H:MM:SS", so a long recording never
// shows minutes past 59.
export function formatClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const ss = String(whole % 60).padStart(2, '0');
  if (whole < 3600) return `${String(Math.floor(whole / 60)).padStart(2, '0')}:${ss}`;
  return `${Math.floor(whole / 3600)}:${String(Math.floor(whole / 60) % 60).padStart(2, '0')}:${ss}`;
}

const STAMP_TEXT = /^\s*[[【(（]?\s*(?:(\d{1,2}):)?(\d{1,3}):(\d{2})(?:[.,]\d{1,3})?\s*[\]】)）]?\s*$/;

// The seconds of a time stamp as transcripts and the cloud write it: "m:ss", "mm:ss" or
// "h:mm:ss", in brackets or not. Anything else (or an impossible stamp such as "1:75") is null.
export function clockSeconds(text: string | null | undefined): number | null {
  const m = typeof text === 'string' ? STAMP_TEXT.exec(text) : null;
  if (!m) return null;
  const hours = m[1] === undefined ? 0 : Number(m[1]);
  const minutes = Number(m[2]);
  const seconds = Number(m[3]);
  if (seconds > 59 || (m[1] !== undefined && minutes > 59)) return null;
  return hours * 3600 + minutes * 60 + seconds;
}

// The order of two time texts by the seconds they name; texts that name no time come after
// every clock and keep their order among themselves.
export function compareClocks(a: string, b: string): number {
  const x = clockSeconds(a);
  const y = clockSeconds(b);
  if (x === null || y === null) return x === null ? (y === null ? 0 : 1) : -1;
  return x - y;
}

export function stripMarkdown(text: string): string {
  return text
    .replace(/\*\*|__|`/g, '')
    .split('\n')
    .map((line) => line.replace(/^\s*(#{1,6}\s+|[-*•]\s+|\d+[.、)\]](?!\d)\s*)/, '').replace(/[├└│─]/g, ''))
    .join('\n')
    .replace(/[ \t]+/g, ' ')
    .replace(/\n\s*\n+/g, '\n')
    .trim();
}

const ANONYMOUS_AUTHORS = new Set(
  ['未知作者', '匿名作者', '原视频作者', '抖音用户', '未知', 'unknown', 'anonymous', '昵称已重置', '用户已注销', '账号已注销', '已注销用户', '已重置用户', '无名氏'],
);

export function cleanAuthor(name: string | null | undefined): string {
  if (typeof name !== 'string') return '';
  const cleaned = name.trim().replace(/^@+/, '').trim();
  if (!cleaned || ANONYMOUS_AUTHORS.has(cleaned.toLowerCase())) return '';
  return cleaned;
}

// Counts as the pages print them, with the Chinese digit grouping; anything that is not a
// finite number reads 0.
export function zh(n: number | null | undefined): string {
  const value = typeof n === 'number' && Number.isFinite(n) ? n : 0;
  return value.toLocaleString('zh-CN');
}
