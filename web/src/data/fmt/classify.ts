// Keyword classifier: assigns a column (and possibly a second one) and up to three facet
// labels from a record's upstream category, title, tags and text.
import { COLUMN_RULES, FACET_FALLBACK, FACET_RULES, GENERIC_TAGS, type ColumnRule } from './rules';

const RULE_BY_ID: ReadonlyMap<string, ColumnRule> = new Map(COLUMN_RULES.map((r) => [r.id, r]));
const RULE_ORDER: ReadonlyMap<string, number> = new Map(COLUMN_RULES.map((r, i) => [r.id, i]));
const SHORT_ASCII = /^[a-z0-9]{1,3}$/;

// An ASCII letter or digit: a short cue must not touch one on either side.
function alnumAt(text: string, at: number): boolean {
  const c = text.charCodeAt(at); // NaN outside the text
  return (c >= 97 && c <= 122) || (c >= 48 && c <= 57);
}

export function cueMatches(text: string, cue: string): boolean {
  const needle = cue.toLowerCase();
  if (!SHORT_ASCII.test(needle)) return text.includes(needle);
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
    if (!alnumAt(text, at - 1) && !alnumAt(text, at + needle.length)) return true;
  }
  return false;
}

// Every cue of a word list compiled once, lower-cased, into one Aho–Corasick automaton, so a
// text is read once however many cues there are. Characters are numbered by a table (0 for
// those no cue contains, which send the automaton back to its root); the root's moves are a
// plain array, the others an open-addressed table keyed by state and character number.
interface CueSet {
  ids: Map<string, number>;
  // Reads a lower-cased text: the cues found, each once, in the order found, are the first
  // entries of `found` (how many is returned); until the next reading, `inHead` tells which of
  // them were also found within the text's first `head` characters.
  scan(text: string, head?: number): number;
  found: Int32Array;
  inHead(id: number): boolean;
}

function compileCues(cues: readonly string[]): CueSet {
  const ids = new Map<string, number>();
  const charNo = new Uint16Array(65536);
  const go = new Map<number, number>(); // state * 65536 + character number -> state
  const ends: number[][] = [[]];
  const len: number[] = [];
  const short: boolean[] = [];
  let chars = 1;
  for (const cue of cues) {
    const lower = cue.toLowerCase();
    if (ids.has(lower)) continue;
    ids.set(lower, ids.size);
    len.push(lower.length);
    short.push(SHORT_ASCII.test(lower));
    let state = 0;
    for (let i = 0; i < lower.length; i++) {
      const code = lower.charCodeAt(i);
      const key = state * 65536 + (charNo[code] ||= chars++);
      state = go.get(key) ?? (go.set(key, ends.length), ends.push([]) - 1);
    }
    ends[state]?.push(ids.size - 1);
  }
  const root = new Int32Array(chars);
  let bits = 1;
  while (1 << bits < go.size * 2) bits++;
  const mask = (1 << bits) - 1;
  const keys = new Int32Array(mask + 1).fill(-1);
  const moves = new Int32Array(mask + 1);
  const slot = (key: number) => Math.imul(key, 0x9e3779b1) >>> (32 - bits);
  const fail = new Int32Array(ends.length);
  // the state after reading character number c in a state
  const step = (state: number, c: number): number => {
    while (state !== 0) {
      const key = state * chars + c;
      for (let h = slot(key); keys[h] !== -1; h = (h + 1) & mask) if (keys[h] === key) return moves[h] as number;
      state = fail[state] as number;
    }
    return root[c] as number;
  };
  const children: Array<Array<[number, number]>> = ends.map(() => []);
  for (const [key, to] of go) {
    const state = Math.floor(key / 65536);
    const c = key % 65536;
    children[state]?.push([c, to]);
    if (state === 0) root[c] = to;
    else {
      let h = slot(state * chars + c);
      while (keys[h] !== -1) h = (h + 1) & mask;
      keys[h] = state * chars + c;
      moves[h] = to;
    }
  }
  // failure links breadth first; each state also reports what its failure state reports
  const queue = (children[0] as Array<[number, number]>).map(([, to]) => to);
  for (const state of queue) {
    for (const [c, to] of children[state] as Array<[number, number]>) {
      const f = step(fail[state] as number, c);
      fail[to] = f;
      ends[to]?.push(...(ends[f] as number[]));
      queue.push(to);
    }
  }
  const outAt = new Int32Array(ends.length + 1);
  ends.forEach((list, st) => (outAt[st + 1] = (outAt[st] as number) + list.length));
  const outIds = Int32Array.from(ends.flat());
  const seen = new Uint32Array(ids.size);
  const seenInHead = new Uint32Array(ids.size);
  const found = new Int32Array(ids.size);
  let gen = 0;
  return {
    ids,
    found,
    inHead: (id) => seenInHead[id] === gen,
    scan(text, head = 0) {
      const now = ++gen;
      let count = 0;
      let state = 0;
      for (let i = 0; i < text.length; i++) {
        const c = charNo[text.charCodeAt(i)] as number;
        state = c === 0 ? 0 : state === 0 ? (root[c] as number) : step(state, c);
        for (let k = outAt[state] as number, end = outAt[state + 1] as number; k < end; k++) {
          const id = outIds[k] as number;
          if (short[id] && (alnumAt(text, i - (len[id] as number)) || alnumAt(text, i + 1))) continue;
          if (seen[id] !== now) {
            seen[id] = now;
            found[count++] = id;
          }
          if (i < head) seenInHead[id] = now;
        }
      }
      return count;
    },
  };
}

// Per column rule, where each of its cues sits in the compiled set.
const COLUMN_CUES = compileCues(COLUMN_RULES.flatMap((r) => r.cues));
const CUE_RULES: Array<Array<[number, number]>> = Array.from({ length: COLUMN_CUES.ids.size }, () => []);
COLUMN_RULES.forEach((rule, r) => rule.cues.forEach((cue, k) => CUE_RULES[COLUMN_CUES.ids.get(cue.toLowerCase()) as number]?.push([r, k])));

const FACET_CUES = compileCues(FACET_RULES.flatMap((r) => r.keys));
const FACET_KEY_IDS: number[][] = FACET_RULES.map((r) => r.keys.map((k) => FACET_CUES.ids.get(k.toLowerCase()) as number));

export type CueSource = '标题' | '标签' | '正文';

export interface CueScore {
  col: string;
  score: number;
  cue: string;
  source: CueSource;
}

const AI_WORD = /(^|[^a-z0-9])(ai|aigc)($|[^a-z0-9])|(^|[^a-z])ai($|[^a-z])/;

// per rule, how many of its cues a text holds and the first of them in the rule's order
const HITS = new Int32Array(COLUMN_RULES.length);
const FIRST = new Int32Array(COLUMN_RULES.length);

export function scoreCues(text: string, weight: number, source: CueSource): CueScore[] {
  const lower = text.toLowerCase();
  HITS.fill(0);
  for (let j = 0, n = COLUMN_CUES.scan(lower); j < n; j++) {
    for (const [r, k] of CUE_RULES[COLUMN_CUES.found[j] as number] as Array<[number, number]>) {
      HITS[r] = (HITS[r] as number) + 1;
      if (HITS[r] === 1 || k < (FIRST[r] as number)) FIRST[r] = k;
    }
  }
  const out: CueScore[] = [];
  for (let r = 0; r < HITS.length; r++) {
    const rule = COLUMN_RULES[r] as ColumnRule;
    if (HITS[r]) out.push({ col: rule.id, score: (HITS[r] as number) * weight, cue: rule.cues[FIRST[r] as number] as string, source });
  }
  if (lower.includes('ai') && AI_WORD.test(lower)) {
    const ai = out.find((e) => e.col === 'ai');
    if (ai) ai.score += weight;
    else out.push({ col: 'ai', score: weight, cue: 'AI', source });
  }
  if (out.length > 1) out.sort((a, b) => b.score - a.score || (a.col < b.col ? -1 : a.col > b.col ? 1 : 0));
  return out;
}

export function matchUpstreamCategory(text: string): string | null {
  const t = text.trim();
  if (t === '' || t === '其他' || t === '未标注') return null;
  for (const rule of COLUMN_RULES) if (rule.upstream.some((p) => t.startsWith(p))) return rule.id;
  for (const rule of COLUMN_RULES) if (rule.upstream.some((p) => t.includes(p))) return rule.id;
  return null;
}

export function upstreamColumns(upstream: string): string[] {
  const found: string[] = [];
  const add = (col: string | null) => {
    if (col && col !== 'misc' && !found.includes(col)) found.push(col);
  };
  for (const piece of upstream.split(/\s*\+\s*/)) {
    add(matchUpstreamCategory(piece));
    const parts = piece.split('/');
    if (parts.length >= 2) for (const part of parts) add(matchUpstreamCategory(part));
  }
  return found;
}

export interface Classification {
  col: string;
  col2?: string;
  why: string;
  from: string;
  cue?: string;
}

function scoreOf(list: readonly CueScore[], col: string): number {
  return list.find((e) => e.col === col)?.score ?? 0;
}

function entryOf(list: readonly CueScore[], col: string): CueScore | undefined {
  return list.find((e) => e.col === col);
}

function ruleName(col: string): string {
  return (RULE_BY_ID.get(col) ?? RULE_BY_ID.get('misc'))?.name ?? '杂记';
}

interface Summed {
  col: string;
  score: number;
  first: CueScore;
}

// Per column, the sum of several score lists, with the first entry that contributed.
function sumScores(lists: ReadonlyArray<readonly CueScore[]>, skip?: string): Summed[] {
  const sums = new Map<string, Summed>();
  for (const list of lists) {
    for (const e of list) {
      if (e.col === skip) continue;
      const cur = sums.get(e.col);
      if (cur) cur.score += e.score;
      else sums.set(e.col, { col: e.col, score: e.score, first: e });
    }
  }
  return [...sums.values()];
}

function finish(result: Classification): Classification {
  if (result.col2 !== undefined) result.why += ` · 兼「${ruleName(result.col2)}」`;
  return result;
}

// The scores of the last title read: a note whose title leaves its column open is classified
// right after, from the same title. (Nothing changes a score list once made.)
let lastTitle: string | undefined;
let lastTitleScores: CueScore[] = [];
function titleScoresOf(title: string): CueScore[] {
  if (title !== lastTitle) {
    lastTitleScores = scoreCues(title, 3, '标题');
    lastTitle = title;
  }
  return lastTitleScores;
}

// The column the title alone gives a record without an upstream category, when classifyColumn
// would not read its tags and text to decide (a lone "AI" in the title lets them decide).
export function titleColumn(title: string): string | undefined {
  const best = titleScoresOf(title)[0];
  return best && best.score >= 3 && !(best.col === 'ai' && best.score === 3 && /^(ai|aigc)$/i.test(best.cue)) ? best.col : undefined;
}

export function classifyColumn(
  upstream: string | null | undefined,
  title: string,
  tags: readonly string[] = [],
  text = '',
): Classification {
  const from = (upstream ?? '').trim() || '未标注';
  const titleScores = titleScoresOf(title);
  // the tags and the text are read only on the paths that weigh them
  let tagList: CueScore[] | undefined;
  let textList: CueScore[] | undefined;
  const tagScores = () => (tagList ??= scoreCues(tags.join(' '), 3, '标签'));
  const textScores = () => (textList ??= scoreCues(text, 2, '正文'));
  const ups = upstreamColumns(upstream ?? '');

  if (ups.length > 0) {
    const col = ups[0] as string;
    if (col === 'ai' && ups.length === 1) {
      const sums = sumScores([titleScores, tagScores()], 'ai').sort(
        (a, b) => b.score - a.score || (RULE_ORDER.get(a.col) ?? 99) - (RULE_ORDER.get(b.col) ?? 99),
      );
      const best = sums[0];
      if (best && best.score >= 6 && best.score > scoreOf(titleScores, 'ai')) {
        const cue = entryOf(titleScores, best.col)?.cue ?? entryOf(tagScores(), best.col)?.cue;
        return finish({
          col: best.col,
          col2: 'ai',
          why: `上游「${from}」→ 标题/标签强信号「${cue ?? best.col}」覆写`,
          from,
          ...(cue !== undefined ? { cue } : {}),
        });
      }
    }
    const col2 = ups[1] ?? titleScores.find((e) => e.col !== col && e.score >= 6)?.col;
    return finish({ col, ...(col2 !== undefined ? { col2 } : {}), why: `上游分类「${from}」`, from });
  }

  const bestTitle = titleScores[0];
  if (bestTitle && bestTitle.score >= 3) {
    const cueLower = bestTitle.cue.toLowerCase();
    if (text !== '' && bestTitle.col === 'ai' && bestTitle.score === 3 && (cueLower === 'ai' || cueLower === 'aigc')) {
      const sums = sumScores([tagScores(), textScores()], 'ai').sort(
        (a, b) => b.score - a.score || (a.col < b.col ? -1 : a.col > b.col ? 1 : 0),
      );
      const best = sums[0];
      if (best && best.score >= 6) {
        return finish({
          col: best.col,
          col2: 'ai',
          why: `上游「${from}」→ ${best.first.source}命中「${best.first.cue}」`,
          from,
          cue: best.first.cue,
        });
      }
    }
    const second = titleScores[1];
    const col2 = second && second.score >= 3 && second.col !== bestTitle.col ? second.col : undefined;
    return finish({
      col: bestTitle.col,
      ...(col2 !== undefined ? { col2 } : {}),
      why: `上游「${from}」→ 标题命中「${bestTitle.cue}」`,
      from,
      cue: bestTitle.cue,
    });
  }

  if (text !== '') {
    const sums = sumScores([tagScores(), textScores()]).sort(
      (a, b) => b.score - a.score || (a.col < b.col ? -1 : a.col > b.col ? 1 : 0),
    );
    const best = sums[0];
    if (best && best.score >= 3) {
      const second = sums[1];
      const col2 = second && second.score >= 6 ? second.col : undefined;
      return finish({
        col: best.col,
        ...(col2 !== undefined ? { col2 } : {}),
        why: `上游「${from}」→ ${best.first.source}命中「${best.first.cue}」`,
        from,
        cue: best.first.cue,
      });
    }
  }

  return { col: 'misc', why: `上游分类「${from}」，标题没有强信号`, from };
}

function charLength(text: string): number {
  return Array.from(text).length;
}

export function pickFacets(
  col: string,
  col2: string | null | undefined,
  title: string,
  tags: readonly string[] = [],
  text = '',
): string[] {
  const labels: string[] = [];
  if (col !== 'misc') {
    // the head (title and tags) starts the whole text: one reading finds the keys in both
    const head = [title, ...tags].join(' ').toLowerCase();
    const hit = new Set(FACET_CUES.found.subarray(0, FACET_CUES.scan(`${head} ${text.toLowerCase()}`, head.length)));
    const scored: Array<{ label: string; score: number }> = [];
    FACET_RULES.forEach((rule, r) => {
      const own = rule.col === col;
      if (!own && rule.col !== col2) return;
      const found = (FACET_KEY_IDS[r] as number[]).filter((id) => hit.has(id));
      if (found.length === 0) return;
      const inHead = found.some(FACET_CUES.inHead);
      if (!own && found.length < 2 && !inHead) return;
      scored.push({ label: rule.label, score: found.length * 2 + (own ? 5 : 2) + (inHead ? 3 : 0) });
    });
    scored.sort((a, b) => b.score - a.score);
    for (const s of scored) {
      if (labels.length >= 3) break;
      if (!labels.includes(s.label)) labels.push(s.label);
    }
  }
  if (labels.length < 2) {
    for (const raw of tags) {
      if (labels.length >= 3) break;
      const tag = raw.trim();
      const n = charLength(tag);
      if (n < 2 || n > 10) continue;
      if (GENERIC_TAGS.has(tag.toLowerCase())) continue;
      if (tag.includes('版本过低') || tag.includes('升级后')) continue;
      const lower = tag.toLowerCase();
      if (labels.some((l) => l.toLowerCase().includes(lower) || lower.includes(l.toLowerCase()))) continue;
      labels.push(tag);
    }
  }
  if (labels.length === 0) labels.push(FACET_FALLBACK[col] ?? '灵感摘录');
  return labels.slice(0, 3);
}
