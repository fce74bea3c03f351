// The daily issue composed from the library alone. Everything here is a pure function of the
// notes and the date: the random choices come from a generator seeded with the date text, so
// one day always gives the same issue and a test can pin it. No React, no clock.
import type { NoteSummary } from './fmt/notes';

export interface ResurfaceEntry {
  note: NoteSummary;
  daysAgo: number;
}

export interface IssueThread {
  tag: string;
  count: number;
  weeks: number;
  first: string;
  last: string;
  notes: NoteSummary[];
}

export interface DailyIssue {
  no: number;
  date: string;
  lead: NoteSummary | null;
  fresh: NoteSummary[];
  freshDay: string;
  freshCount: number;
  resurface: ResurfaceEntry[];
  thread: IssueThread | null;
  question: string;
}

// Tags too broad to say anything about what the reader keeps coming back to.
export const THREAD_STOP_TAGS: ReadonlySet<string> = new Set([
  'ai', '人工智能', '科普', '程序员', '大模型', 'aigc', '认知', '赚钱', '创业', '外贸',
  '跨境电商', '个人成长', '育儿', '家庭教育', '编程', '计算机', '开源', '开源项目', 'github', 'ai工具',
  '科技', '知识', '学习', '教育', '家长必读', '家长必看', '心理学', '思维', '工具', '效率',
  'skill', 'skills', 'agent', '独立站', 'vibecoding',
]);

export const FALLBACK_QUESTION = '我最近都在收藏什么？';

const DAY_MS = 86_400_000;
const DATE_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

// Days since 1970-01-01 of a "YYYY-MM-DD" text, or NaN for anything else. NaN compares false
// with every number, so a note without a usable date never falls into a date window.
function dayNumber(text: string): number {
  const m = DATE_TEXT.exec(text);
  if (!m) return Number.NaN;
  return Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) / DAY_MS;
}

export function daysBetween(a: string, b: string): number {
  return dayNumber(b) - dayNumber(a);
}

// The date-seeded generator: the seed hashes the UTF-16 code units of the text, each draw
// mixes the state and leaves it for the next one.
export function seededRandom(seed: string): () => number {
  let h = (1779033703 ^ seed.length) | 0;
  for (let i = 0; i < seed.length; i++) {
    h = Math.imul(h ^ seed.charCodeAt(i), 3432918353);
    h = (h << 13) | (h >>> 19);
  }
  return () => {
    h = Math.imul(h ^ (h >>> 16), 2246822507);
    h = Math.imul(h ^ (h >>> 13), 3266489909);
    h ^= h >>> 16;
    return (h >>> 0) / 4294967296;
  };
}

// An empty list gives nothing and leaves the generator alone, so the later draws of an issue
// stay where they were.
function pick<T>(random: () => number, list: readonly T[]): T | undefined {
  if (list.length === 0) return undefined;
  return list[Math.floor(random() * list.length)];
}

function charCount(text: string): number {
  return Array.from(text).length;
}

export function isUsable(note: NoteSummary): boolean {
  return (
    note.lede.trim() !== '' &&
    charCount(note.title) >= 4 &&
    !note.stub &&
    !note.title.startsWith('未命名') &&
    !note.text.toLowerCase().includes('</think>')
  );
}

const QUOTABLE_END = new Set(['。', '！', '？', '；', '.', '!', '?', '”', '」', '）', '》']);

export function isQuotable(note: NoteSummary): boolean {
  if (!isUsable(note)) return false;
  const chars = Array.from(note.lede.trim());
  return chars.length >= 36 && QUOTABLE_END.has(chars[chars.length - 1] as string);
}

export function titleKey(title: string): string {
  return title.replace(/[\s·|｜—\-_:：]/g, '').toLowerCase();
}

function hasCover(note: NoteSummary): boolean {
  return typeof note.coverUrl === 'string' && note.coverUrl !== '';
}

function scoreOf(note: NoteSummary): number {
  return typeof note.score === 'number' && Number.isFinite(note.score) ? note.score : 0;
}

function scoredAtLeast4(note: NoteSummary): boolean {
  return scoreOf(note) >= 4;
}

export function rank(note: NoteSummary): number {
  let r = 0;
  if (isUsable(note)) r += 4;
  if (hasCover(note)) r += 2;
  if (note.deep) r += 2;
  if (note.mat?.speech === true || note.mat?.screen === true) r += 1;
  if (note.stub) r -= 1;
  return r;
}

interface ThreadGroup {
  spellings: Map<string, number>;
  notes: NoteSummary[];
  seen: Set<NoteSummary>;
}

function buildThreads(notes: readonly NoteSummary[], date: string): IssueThread[] {
  const groups = new Map<string, ThreadGroup>();
  for (const note of notes) {
    const age = daysBetween(note.date, date);
    if (!(age >= 0 && age <= 150)) continue;
    for (const tag of note.tags) {
      const key = tag.toLowerCase();
      if (key === '' || THREAD_STOP_TAGS.has(key)) continue;
      let group = groups.get(key);
      if (!group) {
        group = { spellings: new Map(), notes: [], seen: new Set() };
        groups.set(key, group);
      }
      group.spellings.set(tag, (group.spellings.get(tag) ?? 0) + 1);
      if (!group.seen.has(note)) {
        group.seen.add(note);
        group.notes.push(note);
      }
    }
  }
  const threads: Array<{ thread: IssueThread; weight: number }> = [];
  for (const group of groups.values()) {
    if (group.notes.length < 5) continue;
    const weeks = new Set(group.notes.map((n) => Math.floor(dayNumber(n.date) / 7))).size;
    if (weeks < 3) continue;
    const sorted = [...group.notes].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
    const count = sorted.length;
    const step = Math.max(1, (count - 1) / 5);
    const samples: NoteSummary[] = [];
    for (let k = 0; k < 6; k++) {
      const at = Math.round(k * step);
      if (at >= count) break;
      samples.push(sorted[at] as NoteSummary);
    }
    const newest = sorted[count - 1] as NoteSummary;
    if (samples[samples.length - 1] !== newest) samples[samples.length - 1] = newest;
    let tag = '';
    let best = -1;
    for (const [spelling, n] of group.spellings) {
      if (n > best) {
        best = n;
        tag = spelling;
      }
    }
    threads.push({
      thread: {
        tag,
        count,
        weeks,
        first: (sorted[0] as NoteSummary).date,
        last: newest.date,
        notes: samples,
      },
      weight: weeks * 2 + count,
    });
  }
  threads.sort((a, b) => b.weight - a.weight);
  return threads.map((t) => t.thread);
}

export function buildDailyIssue(notes: readonly NoteSummary[], date: string): DailyIssue {
  const random = seededRandom(date);
  const today = dayNumber(date);

  // 1. the span of the library up to the issue date
  let firstDay = Number.POSITIVE_INFINITY;
  let lastDay = Number.NEGATIVE_INFINITY;
  let first = date;
  let last = date;
  for (const note of notes) {
    const d = dayNumber(note.date);
    if (!(d <= today)) continue;
    if (d < firstDay) {
      firstDay = d;
      first = note.date;
    }
    if (d > lastDay) {
      lastDay = d;
      last = note.date;
    }
  }

  // 2. recent is measured from the newest note, so a library left alone for weeks still leads
  const recent = notes.filter((n) => {
    const d = dayNumber(n.date);
    return d <= today && daysBetween(n.date, last) <= 10;
  });

  // 3. the lead
  let leadPool = recent.filter((n) => isQuotable(n) && n.deep && scoredAtLeast4(n) && n.acts >= 1);
  if (leadPool.some(hasCover)) leadPool = leadPool.filter(hasCover);
  if (leadPool.length === 0) leadPool = recent.filter((n) => isUsable(n) && n.deep && scoredAtLeast4(n));
  if (leadPool.length === 0) leadPool = recent.filter(isUsable);
  const lead = pick(random, leadPool) ?? null;

  // 4. the newest day's arrivals, one per title
  const freshCandidates = notes
    .filter((n) => n.date === last && n !== lead && !n.stub)
    .map((n) => ({ n, rank: rank(n), score: scoreOf(n) }))
    .sort((a, b) => b.rank - a.rank || b.score - a.score)
    .map((x) => x.n);
  const takenKeys = new Set<string>();
  if (lead) takenKeys.add(titleKey(lead.title));
  const fresh: NoteSummary[] = [];
  for (const n of freshCandidates) {
    if (fresh.length >= 5) break;
    const key = titleKey(n.title);
    if (takenKeys.has(key)) continue;
    takenKeys.add(key);
    fresh.push(n);
  }
  const freshCount = notes.filter((n) => n.date === last).length;

  // 5. older notes worth rereading
  const old = notes.filter((n) => daysBetween(n.date, date) >= 21);
  const quotableOld = old.filter((n) => isQuotable(n) && scoredAtLeast4(n));
  const coveredOld = quotableOld.filter(hasCover);
  let pool: NoteSummary[];
  if (coveredOld.length >= 6) pool = coveredOld;
  else if (quotableOld.length >= 3) pool = quotableOld;
  else pool = old.filter((n) => isUsable(n) && scoredAtLeast4(n));
  const chosen: NoteSummary[] = [];
  const chosenCols = new Set<string>();
  const chosenKeys = new Set<string>();
  for (let round = 0; round < 200 && chosen.length < 3 && pool.length > 0; round++) {
    const n = pick(random, pool) as NoteSummary;
    // the first rounds insist on a different column for each; later ones take what comes
    if (round < 120 && chosenCols.has(n.col)) continue;
    const key = titleKey(n.title);
    if (chosen.includes(n) || chosenKeys.has(key)) continue;
    chosen.push(n);
    chosenCols.add(n.col);
    chosenKeys.add(key);
  }
  const resurface = chosen
    .map((note) => ({ note, daysAgo: daysBetween(note.date, date) }))
    .sort((a, b) => b.daysAgo - a.daysAgo);

  // 6. a thread of one tag across several weeks
  const thread = pick(random, buildThreads(notes, date).slice(0, 6)) ?? null;

  // 7. the question of the day
  let question = FALLBACK_QUESTION;
  if (thread) question = `关于「${thread.tag}」，我收藏过哪些具体做法？`;
  else if (lead) question = `「${Array.from(lead.title).slice(0, 12).join('')}」还有哪些相关的收藏？`;

  return {
    no: daysBetween(first, date) + 1,
    date,
    lead,
    fresh,
    freshDay: last,
    freshCount,
    resurface,
    thread,
    question,
  };
}
