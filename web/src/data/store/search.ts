// Local full-text search: BM25 over Chinese character bigrams and Latin words.
import { inSlices, type Stepper } from './slices';

function isCjk(code: number): boolean {
  return (code >= 0x3400 && code <= 0x9fff) || (code >= 0xf900 && code <= 0xfaff);
}

function isWordCode(code: number): boolean {
  return (code >= 0x61 && code <= 0x7a) || (code >= 0x30 && code <= 0x39) || code === 0x2b || code === 0x23;
}

// CJK tokens travel as small integers, so that building an index over thousands of notes
// neither creates a string per bigram nor hashes large numbers: each CJK code point is
// folded into 0..CJK_SPAN-1, a lone character is that number, a pair is
// CJK_SPAN + first * CJK_SPAN + second (below 2^30).
const CJK_A = 0x9fff - 0x3400 + 1;
const CJK_SPAN = CJK_A + (0xfaff - 0xf900 + 1);

function fold(code: number): number {
  return code <= 0x9fff ? code - 0x3400 : CJK_A + (code - 0xf900);
}

function unfold(n: number): number {
  return n < CJK_A ? n + 0x3400 : n - CJK_A + 0xf900;
}

function cjkKeyText(key: number): string {
  if (key < CJK_SPAN) return String.fromCodePoint(unfold(key));
  const pair = key - CJK_SPAN;
  return String.fromCodePoint(unfold(Math.floor(pair / CJK_SPAN)), unfold(pair % CJK_SPAN));
}

function scanTokens(text: string, onCjk: (key: number) => void, onWord: (word: string) => void): void {
  const lower = text.toLowerCase();
  let runStart = -1; // the folded first character of the current CJK run
  let prev = 0;
  let runLength = 0;
  let wordStart = -1;
  const endCjk = () => {
    if (runLength === 1) onCjk(runStart);
    runLength = 0;
    runStart = -1;
  };
  const endWord = (at: number) => {
    if (wordStart >= 0 && at - wordStart >= 2) onWord(lower.slice(wordStart, at));
    wordStart = -1;
  };
  for (let i = 0; i < lower.length; ) {
    const code = lower.codePointAt(i) as number;
    const width = code > 0xffff ? 2 : 1;
    if (isCjk(code)) {
      endWord(i);
      const folded = fold(code);
      if (runLength === 0) runStart = folded;
      else onCjk(CJK_SPAN + prev * CJK_SPAN + folded);
      prev = folded;
      runLength++;
    } else if (isWordCode(code)) {
      endCjk();
      if (wordStart < 0) wordStart = i;
    } else {
      endCjk();
      endWord(i);
    }
    i += width;
  }
  endCjk();
  endWord(lower.length);
}

export function tokenize(text: string): string[] {
  const out: string[] = [];
  scanTokens(
    text,
    (key) => out.push(cjkKeyText(key)),
    (word) => out.push(word),
  );
  return out;
}

const QUESTION_WORDS = [
  '为什么', '怎么样', '怎么', '怎样', '如何', '有哪些', '哪些', '什么', '关于', '我收藏过', '收藏过', '收藏里', '收藏', '我的',
  '具体', '做法', '视频', '一下', '是否', '能否', '应该', '可以',
  '的', '吗', '呢', '吧', '啊', '？', '?', '，', ',', '。', '！', '!',
];

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

const QUESTION_PATTERN = new RegExp(QUESTION_WORDS.map(escapeRegExp).join('|'), 'g');

export const STOP_TERMS: ReadonlySet<string> = new Set([
  '收藏', '哪些', '什么', '如何', '怎么', '怎样', '关于', '视频', '作者', '一个', '这个', '那个', '可以', '我们', '他们',
  '没有', '就是', '自己', '内容', '有哪', '有什', '么做', '我的', '的收', '藏里', '里有', '过哪', '说过', '提到', '具体',
  '做法', '为什', '是什', '吗', '呢', '的', '了', '和', '与', '在',
]);

export function queryTerms(question: string): string[] {
  const cleaned = question.replace(QUESTION_PATTERN, ' ');
  const out: string[] = [];
  for (const token of tokenize(cleaned)) {
    if (STOP_TERMS.has(token) || out.includes(token)) continue;
    out.push(token);
  }
  return out;
}

export interface SearchField {
  text: string;
  weight: number;
}

export interface SearchDocument {
  id: string;
  fields: readonly SearchField[];
}

export interface SearchHit {
  id: string;
  score: number;
  coverage: number;
}

const K1 = 1.2;
const B = 0.75;

// Term keys: CJK keys are numbers, words are strings; both map to a dense term number.
function termKey(term: string): number | string {
  const cps = Array.from(term);
  const first = cps[0]?.codePointAt(0) ?? 0;
  if (cps.length === 1 && isCjk(first)) return fold(first);
  if (cps.length === 2 && isCjk(first)) {
    const second = cps[1]?.codePointAt(0) ?? 0;
    if (isCjk(second)) return CJK_SPAN + fold(first) * CJK_SPAN + fold(second);
  }
  return term;
}

function grow<T extends Int32Array | Float64Array>(array: T, need: number): T {
  if (need <= array.length) return array;
  let size = array.length * 2;
  while (size < need) size *= 2;
  const next = new (array.constructor as { new (n: number): T })(size);
  next.set(array);
  return next;
}

export class SearchIndex {
  readonly ids: string[] = [];
  readonly lengths: number[] = [];
  avgLength = 0;
  private readonly cjkTerms = new Map<number, number>();
  private readonly wordTerms = new Map<string, number>();
  private terms = 0;
  // Postings in one flat layout (per term, its documents in ascending order with their
  // weighted frequency): offsets[t] .. offsets[t + 1] index into docs and tfs. Built in two
  // steps (entries per document, then grouped by term) so that a library of tens of
  // thousands of notes makes few large arrays instead of one small growing array per term.
  private offsets = new Int32Array(1);
  private docs = new Int32Array(0);
  private tfs = new Float64Array(0);
  // per document: K1 * (1 - B + B * length / average), the length part of the BM25 denominator
  private norms = new Float64Array(0);

  // Built at once, or, given `later`, left to the stepper handed back there, so that a large
  // library can be indexed a slice at a time.
  constructor(documents: Iterable<SearchDocument>, later?: { step?: Stepper<true> }) {
    const step = this.filler(documents);
    if (later) later.step = step;
    else step(Infinity);
  }

  private filler(documents: Iterable<SearchDocument>): Stepper<true> {
    const docList = [...documents];
    let at = 0;
    let total = 0;
    let acc = new Float64Array(1024);
    const touched: number[] = [];
    let entryTerms = new Int32Array(1 << 14);
    let entryTfs = new Float64Array(1 << 14);
    let entries = 0;
    const docStarts: number[] = [];
    let weight = 0;
    let length = 0;
    const add = (term: number) => {
      if (term >= acc.length) acc = grow(acc, term + 1);
      const cur = acc[term] as number;
      if (cur === 0) touched.push(term);
      acc[term] = cur + weight;
      length += weight;
    };
    const onCjk = (key: number) => add(this.termNumber(this.cjkTerms, key));
    const onWord = (word: string) => add(this.termNumber(this.wordTerms, word));
    let phase = 0;
    let counted = 0;
    let placed = 0;
    let offsets = new Int32Array(1);
    let cursor = new Int32Array(0);
    let docs = new Int32Array(0);
    let tfs = new Float64Array(0);
    return (deadline) => {
      while (at < docList.length) {
        const doc = docList[at++] as SearchDocument;
        this.ids.push(doc.id);
        docStarts.push(entries);
        length = 0;
        for (const field of doc.fields) {
          weight = field.weight;
          if (weight !== 0) scanTokens(field.text, onCjk, onWord);
        }
        entryTerms = grow(entryTerms, entries + touched.length);
        entryTfs = grow(entryTfs, entries + touched.length);
        for (const term of touched) {
          entryTerms[entries] = term;
          entryTfs[entries] = acc[term] as number;
          entries++;
          acc[term] = 0;
        }
        touched.length = 0;
        this.lengths.push(length);
        total += length;
        if (performance.now() >= deadline) return null;
      }
      // the postings get slices of their own: a count of every term's entries, then every
      // document's entries put in their term's place
      if (phase === 0) {
        phase = 1;
        docStarts.push(entries);
        offsets = new Int32Array(this.terms + 1);
        if (deadline !== Infinity) return null;
      }
      while (counted < entries) {
        for (const end = Math.min(entries, counted + 16384); counted < end; counted++) {
          const slot = (entryTerms[counted] as number) + 1;
          offsets[slot] = (offsets[slot] as number) + 1;
        }
        if (performance.now() >= deadline) return null;
      }
      if (phase === 1) {
        phase = 2;
        for (let t = 0; t < this.terms; t++) offsets[t + 1] = (offsets[t + 1] as number) + (offsets[t] as number);
        cursor = offsets.slice(0, this.terms);
        docs = new Int32Array(entries);
        tfs = new Float64Array(entries);
      }
      while (placed < this.ids.length) {
        const d = placed++;
        for (let e = docStarts[d] as number; e < (docStarts[d + 1] as number); e++) {
          const t = entryTerms[e] as number;
          const to = cursor[t] as number;
          cursor[t] = to + 1;
          docs[to] = d;
          tfs[to] = entryTfs[e] as number;
        }
        if ((placed & 255) === 0 && performance.now() >= deadline) return null;
      }
      this.offsets = offsets;
      this.docs = docs;
      this.tfs = tfs;

      this.avgLength = total / Math.max(1, this.ids.length);
      this.norms = new Float64Array(this.ids.length);
      const avg = this.avgLength || 1;
      for (let d = 0; d < this.ids.length; d++) this.norms[d] = K1 * (1 - B + (B * (this.lengths[d] as number)) / avg);
      return true;
    };
  }

  private termNumber<K>(map: Map<K, number>, key: K): number {
    let n = map.get(key);
    if (n === undefined) {
      n = this.terms++;
      map.set(key, n);
    }
    return n;
  }

  private termOf(term: string): number | undefined {
    const key = termKey(term);
    return typeof key === 'number' ? this.cjkTerms.get(key) : this.wordTerms.get(key);
  }

  get size(): number {
    return this.ids.length;
  }

  get termCount(): number {
    return this.terms;
  }

  // The postings of one term: document index to weighted term frequency.
  posting(term: string): Map<number, number> | undefined {
    const t = this.termOf(term);
    if (t === undefined) return undefined;
    const out = new Map<number, number>();
    for (let i = this.offsets[t] as number; i < (this.offsets[t + 1] as number); i++) {
      out.set(this.docs[i] as number, this.tfs[i] as number);
    }
    return out;
  }

  private df(t: number | undefined): number {
    return t === undefined ? 0 : (this.offsets[t + 1] as number) - (this.offsets[t] as number);
  }

  idf(term: string): number {
    const df = this.df(this.termOf(term));
    if (df === 0) return 0;
    const n = this.ids.length;
    return Math.log(1 + (n - df + 0.5) / (df + 0.5));
  }

  search(query: string, limit = 20): SearchHit[] {
    const terms = queryTerms(query);
    if (terms.length === 0 || limit <= 0) return [];
    const n = this.ids.length;
    const sums = new Float64Array(n);
    const matched = new Uint16Array(n);
    const order: number[] = []; // documents in the order they were first scored
    for (const term of terms) {
      const t = this.termOf(term);
      const df = this.df(t);
      if (t === undefined || df === 0) continue;
      const idf = Math.log(1 + (n - df + 0.5) / (df + 0.5));
      for (let i = this.offsets[t] as number; i < (this.offsets[t + 1] as number); i++) {
        const d = this.docs[i] as number;
        const tf = this.tfs[i] as number;
        if (matched[d] === 0) order.push(d);
        sums[d] = (sums[d] as number) + (idf * (tf * (K1 + 1))) / (tf + (this.norms[d] as number));
        matched[d] = (matched[d] as number) + 1;
      }
    }
    // The first `limit` of a stable sort by score: walking in first-scored order, a document
    // only passes those with a strictly lower score.
    const top: SearchHit[] = [];
    for (const d of order) {
      const m = matched[d] as number;
      const score = (sums[d] as number) * (0.5 + m / terms.length);
      if (top.length === limit && score <= (top[limit - 1] as SearchHit).score) continue;
      let at = top.length;
      while (at > 0 && (top[at - 1] as SearchHit).score < score) at--;
      top.splice(at, 0, { id: this.ids[d] as string, score, coverage: m / terms.length });
      if (top.length > limit) top.pop();
    }
    return top;
  }
}

export interface IndexableNote {
  id: string;
  title: string;
  tags: readonly string[];
  text: string;
}

// (each note's texts are read when the index comes to it, a slice at a time)
function noteDocuments(notes: Iterable<IndexableNote>): SearchDocument[] {
  return Array.from(notes, (note) => ({
    id: note.id,
    get fields() {
      return [
        { text: note.title, weight: 3 },
        { text: note.tags.join(' '), weight: 2 },
        { text: note.text, weight: 1 },
      ];
    },
  }));
}

export function buildNoteIndex(notes: Iterable<IndexableNote>): SearchIndex {
  return new SearchIndex(noteDocuments(notes));
}

// The same index built in slices that leave the page free between them; null once stale.
export async function buildNoteIndexInSlices(notes: Iterable<IndexableNote>, stale: () => boolean): Promise<SearchIndex | null> {
  const later: { step?: Stepper<true> } = {};
  const index = new SearchIndex(noteDocuments(notes), later);
  return later.step && (await inSlices(later.step, stale)) ? index : null;
}
