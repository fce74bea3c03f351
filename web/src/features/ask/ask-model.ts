// The ask page's answer model: built from the cloud's answer, or locally from the search index
// when the cloud cannot be reached. No React and no clock here: "today" is passed in.
import type { AskMode, AskQuote, AskReply } from '../../data/api';
import { columnInfo } from '../../data/fmt/columns';
import { shortDate, stripMarkdown, truncate } from '../../data/fmt/labels';
import { squeeze } from '../../data/fmt/text';
import type { NoteSummary } from '../../data/fmt/notes';
import { queryTerms, tokenize, type SearchIndex } from '../../data/store/search';

export type RefType = 's' | 'f' | 'i';

export interface AskRef {
  id: string;
  label: string;
  time: string;
  text: string;
  type: RefType;
}

export interface AskSource {
  n: number;
  id: string;
  title: string;
  col: string;
  author: string;
  date: string;
  refs: AskRef[];
}

export interface AskExcerpt {
  text: string;
  n: number;
  noteId: string;
  title: string;
  label: string;
  time: string;
  refId: string;
  type: RefType;
}

export interface AskLine {
  text: string;
  cites: number[];
}

export interface AskConsensus extends AskLine {
  authors: string[];
}

export interface AskPerspective extends AskLine {
  label: string;
}

export interface AskModel {
  refused: boolean;
  message: string | null;
  caveat: string | null;
  sources: AskSource[];
  excerpts: AskExcerpt[];
  lines: AskLine[];
  consensus: AskConsensus[];
  perspectives: AskPerspective[];
  quoteCount: number;
  columnCount: number;
}

export type NoteLookup = ReadonlyMap<string, NoteSummary>;

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

function refusedModel(message: string | null): AskModel {
  return {
    refused: true,
    message,
    caveat: null,
    sources: [],
    excerpts: [],
    lines: [],
    consensus: [],
    perspectives: [],
    quoteCount: 0,
    columnCount: 1,
  };
}

function finish(model: Omit<AskModel, 'quoteCount' | 'columnCount'>): AskModel {
  const columns = new Set(model.sources.map((s) => s.col));
  return { ...model, quoteCount: model.excerpts.length, columnCount: Math.max(1, columns.size) };
}

// A bracket of citation markers such as " [s1, f12]" or "【s03、i2】" at the end of (or
// inside) a statement, with the blanks before it: the numbers are shown as buttons instead.
const CITATION_BRACKET =
  /\s*(?:\[\s*([A-Za-z]\d{1,3}(?:\s*[,，、]\s*[A-Za-z]\d{1,3})*)\s*\]|【\s*([A-Za-z]\d{1,3}(?:\s*[,，、]\s*[A-Za-z]\d{1,3})*)\s*】|[(（]\s*([A-Za-z]\d{1,3}(?:\s*[,，、]\s*[A-Za-z]\d{1,3})*)\s*[)）])/g;

// Only a bracket whose every item names evidence of this answer is a marker: "（B12）" in
// "维生素（B12）" is part of the statement, not a citation.
export function stripCitationMarkers(statement: string, evidenceIds: Iterable<string>): string {
  const known = new Set<string>();
  for (const id of evidenceIds) if (id) known.add(id.toLowerCase());
  return statement
    .replace(CITATION_BRACKET, (whole: string, a?: string, b?: string, c?: string) => {
      const items = (a ?? b ?? c ?? '').split(/[,，、]/).map((i) => i.trim().toLowerCase());
      return items.every((i) => known.has(i)) ? '' : whole;
    })
    .trim();
}

// Author names the platform shows for accounts that are gone or hidden.
const PLACEHOLDER_AUTHORS = new Set(['未知作者', '原视频作者', '昵称已重置', '用户已注销']);

export function quoteAuthor(name: unknown): string {
  const t = text(name);
  if (!t || PLACEHOLDER_AUTHORS.has(t.toLowerCase())) return '';
  return t;
}

const ARCHIVE_LABEL = /历史笔记|摘录|眉批/;
const ARCHIVE_SUFFIX = /\s+[A-Za-z]\d+\s*$/;
const MEDIA_LABEL = /^(口播|画面|图)\s*(.*)$/s;
const MEDIA_TYPES: Record<string, RefType> = { 口播: 's', 画面: 'f', 图: 'i' };

// Label, time and type of the evidence behind one quote.
export function quoteRefKind(refLabel: unknown, sourceType: unknown): { label: string; time: string; type: RefType } {
  const label = text(refLabel);
  if (ARCHIVE_LABEL.test(label)) {
    return { label: label.replace(ARCHIVE_SUFFIX, '').trim() || '笔记摘录', time: '归档', type: 's' };
  }
  const media = MEDIA_LABEL.exec(label);
  if (media) {
    const word = media[1] as string;
    return { label: word, time: (media[2] ?? '').trim() || '原话', type: MEDIA_TYPES[word] as RefType };
  }
  if (sourceType === 'visual') return { label: '画面', time: '原话', type: 'f' };
  if (sourceType === 'gallery') return { label: '图', time: '原话', type: 'i' };
  return { label: '口播', time: '原话', type: 's' };
}

function quoteKey(q: AskQuote): string {
  return text(q.legacyNoteId) || text(q.awemeId) || text(q.collectionId);
}

function citesOf(refs: unknown, sourceOfRef: ReadonlyMap<string, number>): number[] {
  const out: number[] = [];
  const list = Array.isArray(refs) ? refs : [];
  for (const ref of list) {
    const n = sourceOfRef.get(text(ref)) ?? 1;
    if (!out.includes(n)) out.push(n);
  }
  return out;
}

export function modelFromCloud(reply: AskReply, mode: AskMode, notes: NoteLookup, today: string): AskModel {
  if (reply.refused === true) {
    return refusedModel(text(reply.refusalMessage) || text(reply.synthesis?.caveat) || null);
  }
  const sources: AskSource[] = [];
  const byKey = new Map<string, AskSource>();
  const sourceOfRef = new Map<string, number>();
  const excerpts: AskExcerpt[] = [];
  for (const q of Array.isArray(reply.quotes) ? reply.quotes : []) {
    if (!q || typeof q !== 'object') continue;
    const key = quoteKey(q);
    // a quote that names no note cannot be traced back, so it is not shown as one
    if (!key) continue;
    let source = byKey.get(key);
    if (!source) {
      const note = notes.get(key);
      source = {
        n: sources.length + 1,
        id: key,
        title: text(q.title) || note?.title || '',
        col: note?.col ?? 'ai',
        author: quoteAuthor(q.authorName) || note?.author || '',
        date: note?.date ?? today,
        refs: [],
      };
      sources.push(source);
      byKey.set(key, source);
    }
    const cloudRef = text(q.refId);
    if (cloudRef && !sourceOfRef.has(cloudRef)) sourceOfRef.set(cloudRef, source.n);
    const kind = quoteRefKind(q.refLabel, q.sourceType);
    const refId = text(q.sourceRefId) || cloudRef;
    const quoteText = text(q.quoteText);
    source.refs.push({ id: refId, label: kind.label, time: kind.time, text: quoteText, type: kind.type });
    excerpts.push({
      text: quoteText,
      n: source.n,
      noteId: key,
      title: source.title,
      label: kind.label,
      time: kind.time,
      refId,
      type: kind.type,
    });
  }
  if (sources.length === 0) return refusedModel(text(reply.refusalMessage) || null);

  const synthesis = reply.synthesis ?? null;
  // every id the answer's evidence goes by: the quotes' own and the statements' references
  const evidenceIds = new Set<string>();
  for (const q of Array.isArray(reply.quotes) ? reply.quotes : []) {
    if (!q || typeof q !== 'object') continue;
    evidenceIds.add(text(q.refId));
    evidenceIds.add(text(q.sourceRefId));
  }
  const idsOf = (refs: unknown): string[] => [...evidenceIds, ...(Array.isArray(refs) ? refs.map(text) : [])];
  const consensus: AskConsensus[] = [];
  const perspectives: AskPerspective[] = [];
  for (const item of Array.isArray(synthesis?.consensus) ? synthesis.consensus : []) {
    const statement = stripCitationMarkers(text(item?.statement), idsOf(item?.refs));
    if (!statement) continue;
    const cites = citesOf(item?.refs, sourceOfRef);
    const authors: string[] = [];
    for (const n of cites) {
      const author = sources[n - 1]?.author ?? '';
      if (author && !authors.includes(author)) authors.push(author);
    }
    consensus.push({ text: statement, cites, authors });
  }
  for (const item of Array.isArray(synthesis?.perspectives) ? synthesis.perspectives : []) {
    const statement = stripCitationMarkers(text(item?.statement), idsOf(item?.refs));
    if (!statement) continue;
    perspectives.push({ label: text(item?.label), text: statement, cites: citesOf(item?.refs, sourceOfRef) });
  }
  const lines: AskLine[] =
    mode === 'synthesis' && consensus.length === 0 && perspectives.length === 0
      ? excerpts.slice(0, 5).map((e) => ({ text: e.text, cites: [e.n] }))
      : [];
  return finish({
    refused: false,
    message: null,
    caveat: text(synthesis?.caveat) || null,
    sources,
    excerpts,
    lines,
    consensus,
    perspectives,
  });
}

// ---- the local answer ----

const SENTENCE = /[^。！？!?；;\n]*(?:[。！？!?；;]|\n|$)/g;
const LEADING = /^[\s：:，,、]+/;

export function splitSentences(body: string): string[] {
  const out: string[] = [];
  for (const m of body.matchAll(SENTENCE)) {
    const s = m[0].replace(/\n$/, '').replace(LEADING, '');
    const n = Array.from(s).length;
    if (n >= 10 && n <= 180) out.push(s);
  }
  return out;
}

// Shared tokens over the smaller token count: 1 when one sentence's tokens are all in the other.
export function tokenSimilarity(a: ReadonlySet<string>, b: ReadonlySet<string>): number {
  const smaller = Math.min(a.size, b.size);
  if (smaller === 0) return 0;
  let shared = 0;
  for (const t of a) if (b.has(t)) shared++;
  return shared / smaller;
}

interface Taken {
  note: NoteSummary;
  text: string;
  tokens: Set<string>;
  match: number;
  rank: number;
}

export function localModel(query: string, notes: NoteLookup, index: SearchIndex | null): AskModel {
  if (!index || notes.size === 0) return refusedModel(null);
  const terms = queryTerms(query);
  const taken: Taken[] = [];
  for (const hit of index.search(query, 12)) {
    const note = notes.get(hit.id);
    if (!note) continue;
    const candidates: Array<{ text: string; tokens: Set<string>; match: number }> = [];
    for (const sentence of splitSentences(stripMarkdown(note.text))) {
      const tokens = new Set(tokenize(sentence));
      let found = 0;
      for (const t of terms) if (tokens.has(t)) found++;
      const match = terms.length ? found / terms.length : 0;
      if (match > 0) candidates.push({ text: sentence, tokens, match });
    }
    candidates.sort((a, b) => b.match - a.match);
    const best = candidates.find((c) => !taken.some((t) => tokenSimilarity(t.tokens, c.tokens) > 0.6));
    if (best) taken.push({ note, ...best, rank: best.match + 0.2 * hit.coverage });
  }
  taken.sort((a, b) => b.rank - a.rank);
  const accepted: Taken[] = [];
  for (const t of taken) {
    if (accepted.length === 6) break;
    if (t.match < 0.4) continue;
    if (accepted.some((a) => tokenSimilarity(a.tokens, t.tokens) > 0.55)) continue;
    accepted.push(t);
  }
  if (accepted.length === 0) return refusedModel(null);

  const sources: AskSource[] = [];
  const byId = new Map<string, AskSource>();
  const excerpts: AskExcerpt[] = [];
  const lines: AskLine[] = [];
  accepted.forEach((line) => {
    let source = byId.get(line.note.id);
    if (!source) {
      source = {
        n: sources.length + 1,
        id: line.note.id,
        title: line.note.title,
        col: line.note.col,
        author: line.note.author ?? '',
        date: line.note.date,
        refs: [],
      };
      sources.push(source);
      byId.set(line.note.id, source);
    }
    const time = shortDate(line.note.date);
    // The sentence is the note's own text, not a numbered segment: no segment id is named
    // here (see segmentHolding), so the reader is never sent to a segment that lacks it.
    source.refs.push({ id: '', label: '原话', time, text: line.text, type: 's' });
    excerpts.push({
      text: line.text,
      n: source.n,
      noteId: source.id,
      title: source.title,
      label: '原话',
      time,
      refId: '',
      type: 's',
    });
    lines.push({ text: line.text, cites: [source.n] });
  });
  const consensus: AskConsensus[] = [];
  const perspectives: AskPerspective[] = [];
  if (sources.length >= 2 && lines.length >= 2) {
    const first = lines[0] as AskLine;
    const author = sources[(first.cites[0] as number) - 1]?.author ?? '';
    consensus.push({ text: first.text, cites: first.cites, authors: author ? [author] : [] });
  }
  if (sources.length >= 2) {
    for (const source of sources.slice(0, 2)) {
      const name = columnInfo(source.col).name;
      perspectives.push({
        label: source.author ? `${name} · @${source.author}` : name,
        text: source.refs[0]?.text || source.title,
        cites: [source.n],
      });
    }
  }
  return finish({ refused: false, message: null, caveat: null, sources, excerpts, lines, consensus, perspectives });
}

// The first speech segment that holds a sentence of the local answer (word for word, or
// apart from blanks, punctuation and case), or null when none does: then the reader opens
// the note itself.
export function segmentHolding(sentence: string, segs: ReadonlyArray<{ id: string; x: string }>): string | null {
  const wanted = squeeze(sentence);
  if (!wanted) return null;
  const hit = segs.find((s) => s.x.includes(sentence) || squeeze(s.x).includes(wanted));
  return hit ? hit.id : null;
}

// ---- the question, the closest note and the suggestions ----

// The question of an address: the query key "q", else the route parameter. A stray "%" in a
// hand-typed address is read as text instead of breaking the page.
export function questionFrom(queryQ: string | null, routeParam: string | undefined): string {
  if (queryQ !== null && queryQ.trim() !== '') return queryQ.trim();
  if (routeParam === undefined) return '';
  try {
    return decodeURIComponent(routeParam).trim();
  } catch {
    return routeParam.trim();
  }
}

export function closestNote(query: string, notes: NoteLookup, index: SearchIndex | null): NoteSummary | null {
  if (!index || !query) return null;
  const hit = index.search(query, 1)[0];
  return hit ? notes.get(hit.id) ?? null : null;
}

const GENERAL_QUESTIONS = ['让 AI 帮我干活，怎样才能少返工？', '孩子写作业磨蹭怎么办？', '外贸为什么总在打价格战？'];
const LAST_RESORT = '比特币明年会涨到多少？';

// Up to four questions to start from; questionOfDay is the daily issue's own question.
export function askSuggestions(notes: readonly NoteSummary[], questionOfDay: string | null): string[] {
  const out: string[] = [];
  const add = (q: string) => {
    if (q && !out.includes(q)) out.push(q);
  };
  if (notes.length >= 3 && questionOfDay) add(questionOfDay);
  let ready = 0;
  for (const note of notes) {
    if (out.length >= 3 || ready === 4) break;
    if (note.syncStage !== 'ready') continue;
    ready++;
    const t = truncate(note.title, 16);
    if (Array.from(t).length >= 4) add(`关于「${t}」，收藏里的核心做法是什么？`);
  }
  if (notes.length >= 12) for (const q of GENERAL_QUESTIONS) if (out.length < 4) add(q);
  if (out.length < 4 && notes.length >= 2) add(LAST_RESORT);
  return out.slice(0, 4);
}
