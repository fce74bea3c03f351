// The daily issue composed from the library alone. Everything here is a pure function of the
// notes and the date: the random choices come from a generator seeded with the date text, so
// one day always gives the same issue and a test can pin it. No React, no clock.
import { TRAIT, isUsable, noteTraits, quotableLede, type NoteSummary } from '../../data/fmt/notes';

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

export { isUsable };

export function isQuotable(note: NoteSummary): boolean {
  return isUsable(note) && quotableLede(note);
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

export function rank(note: NoteSummary, usable = isUsable(note)): number {
  let r = 0;
  if (usable) r += 4;
  if (hasCover(note)) r += 2;
  if (note.deep) r += 2;
  if (note.mat?.speech === true || note.mat?.screen === true) r += 1;
  if (note.stub) r -= 1;
  return r;
}

interface ThreadGroup {
  spellings: Map<string, number>;
  members: number[];
}

// Facts about the notes that one composition asks for many times, read once each and kept by
// position: a large library repeats its dates, and a note's traits are one number it worked
// out when it was read whole.
class NoteFacts {
  readonly days: Float64Array;
  readonly traits: Uint8Array;

  constructor(readonly notes: readonly NoteSummary[]) {
    const n = notes.length;
    this.days = new Float64Array(n);
    this.traits = new Uint8Array(n);
    const cache = new Map<string, number>();
    let lastText = '';
    let lastDay = Number.NaN;
    for (let i = 0; i < n; i++) {
      const note = notes[i] as NoteSummary;
      const text = note.date;
      // (a library comes sorted by date: most notes share the date of the one before)
      if (text !== lastText) {
        let d = cache.get(text);
        if (d === undefined) {
          d = dayNumber(text);
          cache.set(text, d);
        }
        lastText = text;
        lastDay = d;
      }
      this.days[i] = lastDay;
      this.traits[i] = noteTraits(note);
    }
  }

  note(i: number): NoteSummary {
    return this.notes[i] as NoteSummary;
  }

  has(i: number, trait: number): boolean {
    return ((this.traits[i] as number) & trait) === trait;
  }

  isUsable(i: number): boolean {
    return this.has(i, TRAIT.usable);
  }
}

function buildThreads(facts: NoteFacts, today: number): IssueThread[] {
  const { notes, days } = facts;
  const groups = new Map<string, ThreadGroup>();
  // a library uses few distinct spellings many times: each is lower-cased and checked once
  const keys = new Map<string, string | null>();
  for (let i = 0; i < notes.length; i++) {
    const age = today - (days[i] as number);
    if (!(age >= 0 && age <= 150)) continue;
    for (const tag of (notes[i] as NoteSummary).tags) {
      let key = keys.get(tag);
      if (key === undefined) {
        const lower = tag.toLowerCase();
        key = lower === '' || THREAD_STOP_TAGS.has(lower) ? null : lower;
        keys.set(tag, key);
      }
      if (key === null) continue;
      let group = groups.get(key);
      if (!group) {
        group = { spellings: new Map(), members: [] };
        groups.set(key, group);
      }
      group.spellings.set(tag, (group.spellings.get(tag) ?? 0) + 1);
      // notes are walked one at a time, so a note already in the group is its last one
      if (group.members[group.members.length - 1] !== i) group.members.push(i);
    }
  }
  const threads: Array<{ thread: IssueThread; weight: number }> = [];
  for (const group of groups.values()) {
    if (group.members.length < 5) continue;
    const weekSet = new Set<number>();
    for (const i of group.members) weekSet.add(Math.floor((days[i] as number) / 7));
    const weeks = weekSet.size;
    if (weeks < 3) continue;
    // oldest first; notes of one day keep their order (the sort is stable)
    const sorted = [...group.members].sort((a, b) => (days[a] as number) - (days[b] as number)).map((i) => facts.note(i));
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
  const facts = new NoteFacts(notes);
  const { days } = facts;
  const today = dayNumber(date);
  const n = notes.length;

  // 1. the span of the library up to the issue date
  let firstDay = Number.POSITIVE_INFINITY;
  let lastDay = Number.NEGATIVE_INFINITY;
  let first = date;
  let last = date;
  for (let i = 0; i < n; i++) {
    const d = days[i] as number;
    if (!(d <= today)) continue;
    if (d < firstDay) {
      firstDay = d;
      first = facts.note(i).date;
    }
    if (d > lastDay) {
      lastDay = d;
      last = facts.note(i).date;
    }
  }

  // 2. recent is measured from the newest note, so a library left alone for weeks still leads
  const newestDay = dayNumber(last);
  const recent: number[] = [];
  for (let i = 0; i < n; i++) {
    const d = days[i] as number;
    if (d <= today && newestDay - d <= 10) recent.push(i);
  }

  // 3. the lead
  const { usable, quotable, covered, scored, deep, acts, stub } = TRAIT;
  const having = (list: readonly number[], trait: number) => list.filter((i) => facts.has(i, trait));
  let leadPool = having(recent, deep | scored | acts | quotable);
  const coveredLeads = having(leadPool, covered);
  if (coveredLeads.length > 0) leadPool = coveredLeads;
  if (leadPool.length === 0) leadPool = having(recent, deep | scored | usable);
  if (leadPool.length === 0) leadPool = having(recent, usable);
  const leadAt = pick(random, leadPool);
  const lead = leadAt === undefined ? null : facts.note(leadAt);

  // 4. the newest day's arrivals, one per title
  const newest: number[] = [];
  for (let i = 0; i < n; i++) if (facts.note(i).date === last) newest.push(i);
  const freshCandidates = newest
    .filter((i) => i !== leadAt && !facts.has(i, stub))
    .map((i) => ({ n: facts.note(i), rank: rank(facts.note(i), facts.isUsable(i)), score: scoreOf(facts.note(i)) }))
    .sort((a, b) => b.rank - a.rank || b.score - a.score)
    .map((x) => x.n);
  const takenKeys = new Set<string>();
  if (lead) takenKeys.add(titleKey(lead.title));
  const fresh: NoteSummary[] = [];
  for (const note of freshCandidates) {
    if (fresh.length >= 5) break;
    const key = titleKey(note.title);
    if (takenKeys.has(key)) continue;
    takenKeys.add(key);
    fresh.push(note);
  }
  const freshCount = newest.length;

  // 5. older notes worth rereading
  const quotableOld: number[] = [];
  const coveredOld: number[] = [];
  for (let i = 0; i < n; i++) {
    if (!(today - (days[i] as number) >= 21) || !facts.has(i, scored | quotable)) continue;
    quotableOld.push(i);
    if (facts.has(i, covered)) coveredOld.push(i);
  }
  let pool: number[];
  if (coveredOld.length >= 6) pool = coveredOld;
  else if (quotableOld.length >= 3) pool = quotableOld;
  else {
    pool = [];
    for (let i = 0; i < n; i++) if (today - (days[i] as number) >= 21 && facts.has(i, scored | usable)) pool.push(i);
  }
  const chosen: number[] = [];
  const chosenCols = new Set<string>();
  const chosenKeys = new Set<string>();
  for (let round = 0; round < 200 && chosen.length < 3 && pool.length > 0; round++) {
    const i = pick(random, pool) as number;
    const n = facts.note(i);
    // the first rounds insist on a different column for each; later ones take what comes
    if (round < 120 && chosenCols.has(n.col)) continue;
    const key = titleKey(n.title);
    if (chosen.includes(i) || chosenKeys.has(key)) continue;
    chosen.push(i);
    chosenCols.add(n.col);
    chosenKeys.add(key);
  }
  const resurface = chosen
    .map((i) => ({ note: facts.note(i), daysAgo: today - (days[i] as number) }))
    .sort((a, b) => b.daysAgo - a.daysAgo);

  // 6. a thread of one tag across several weeks
  const thread = pick(random, buildThreads(facts, today).slice(0, 6)) ?? null;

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
