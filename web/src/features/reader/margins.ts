// Margin notes: highlights and short notes on phrases of a deep read. They are kept in this
// browser at once (per signed-in account, so one person's marks never show to the next; with
// no account known, an empty one, nothing is kept) and
// mirrored to the cloud's notes of the item, so they follow the account to other devices.
// Nothing here renders; the reader page draws what these functions return.
import { localDate } from '../../data/fmt/notes';
import type { ReaderDoc } from '../../data/fmt/reader';
import { readPref, writePref } from '../../kit/storage';

export interface MarginMark {
  id: string;
  target: string;
  phrase: string;
  note: string;
  date: string;
  remoteId?: string;
  // in memory only: a mark just written, drawn with an emphasis for a moment
  fresh?: boolean;
}

export interface CloudNote {
  id?: string | null;
  ref_id?: string | null;
  quote_text?: string | null;
  comment_text?: string | null;
  created_at?: number | null;
}

export interface CreateNoteBody {
  collectionId: string;
  refId: string;
  quoteText: string;
  commentText: string;
  color: 'brass';
}

// The cloud side, as the page wires it to the API client.
export interface NotesClient {
  list(collectionId: string): Promise<CloudNote[]>;
  // the new note's id, or null when the reply carries none
  create(body: CreateNoteBody): Promise<string | null>;
  update(id: string, commentText: string): Promise<void>;
  remove(id: string): Promise<void>;
}

export interface MarginDoc {
  key: string;
  collectionId: string | null;
}

export const WHOLE_BLOCK_QUOTE = '纸页眉批';
export const FRESH_MS = 900;

// ---- the browser store ----

type StoredBook = Record<string, Record<string, MarginMark[]>>;

function isText(v: unknown): v is string {
  return typeof v === 'string';
}

function storedMark(v: unknown): MarginMark | null {
  if (v === null || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (!isText(o.id) || !isText(o.target)) return null;
  const mark: MarginMark = {
    id: o.id,
    target: o.target,
    phrase: isText(o.phrase) ? o.phrase : '',
    note: isText(o.note) ? o.note : '',
    date: isText(o.date) ? o.date : '',
  };
  if (isText(o.remoteId) && o.remoteId !== '') mark.remoteId = o.remoteId;
  return mark;
}

function readBook(): StoredBook {
  const raw = readPref<unknown>('margins', {});
  return raw !== null && typeof raw === 'object' && !Array.isArray(raw) ? (raw as StoredBook) : {};
}

export function readMarks(account: string, docKey: string): MarginMark[] {
  const docs = readBook()[account];
  const list = docs && typeof docs === 'object' ? (docs as Record<string, unknown>)[docKey] : undefined;
  if (!Array.isArray(list)) return [];
  const out: MarginMark[] = [];
  for (const v of list) {
    const m = storedMark(v);
    if (m) out.push(m);
  }
  return out;
}

export function writeMarks(account: string, docKey: string, marks: readonly MarginMark[]): void {
  const book = readBook();
  const docs = book[account] && typeof book[account] === 'object' ? { ...book[account] } : {};
  docs[docKey] = marks.map((m) => {
    const kept: MarginMark = { id: m.id, target: m.target, phrase: m.phrase, note: m.note, date: m.date };
    if (m.remoteId) kept.remoteId = m.remoteId;
    return kept;
  });
  book[account] = docs;
  writePref('margins', book);
}

export function newMarkId(nowMs: number, random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 4; i++) tail += Math.floor(random() * 36).toString(36);
  return `m_${nowMs.toString(36)}_${tail}`;
}

// The cloud's notes as marks, followed by the stored marks the cloud has not seen yet. The
// list may have left before local changes: `since` holds the ids written here since then (their
// local version wins) and, prefixed with "-", the cloud ids erased here since (they stay gone).
export function mergeCloud(stored: readonly MarginMark[], cloud: readonly CloudNote[], now: Date, since: ReadonlySet<string> = new Set()): MarginMark[] {
  const merged: MarginMark[] = [];
  for (const n of cloud) {
    if (!n || !isText(n.id) || n.id === '' || since.has('-' + n.id)) continue;
    merged.push({
      id: n.id,
      remoteId: n.id,
      target: isText(n.ref_id) && n.ref_id !== '' ? n.ref_id : 'quote',
      phrase: isText(n.quote_text) ? n.quote_text : '',
      note: isText(n.comment_text) ? n.comment_text : '',
      date: typeof n.created_at === 'number' ? localDate(n.created_at) : localDate(undefined, now),
    });
  }
  const cloudIds = merged.map((m) => m.id);
  for (const m of stored) {
    const at = cloudIds.indexOf(m.id);
    if (since.has(m.id) && at >= 0) merged[at] = m;
    else if (at < 0 && (since.has(m.id) || !m.remoteId)) merged.push(m);
  }
  return merged;
}

// Marks with a note are numbered 1, 2, … in list order; plain highlights carry no number.
export function markNumbers(marks: readonly MarginMark[]): Map<string, number> {
  const out = new Map<string, number>();
  let n = 0;
  for (const m of marks) if (m.note) out.set(m.id, ++n);
  return out;
}

// ---- the book of one account ----

interface PendingCreate {
  erased: boolean;
  // the note changed while the create was on its way: send it once the cloud id is known
  noteChanged: boolean;
  done: Promise<void>;
}

export class MarginBook {
  private readonly lists = new Map<string, MarginMark[]>();
  private readonly pending = new Map<string, PendingCreate>();
  private readonly inflight = new Set<Promise<unknown>>();
  // per document: what changed here since its last cloud list left (see mergeCloud)
  private readonly since = new Map<string, Set<string>>();

  constructor(
    private readonly client: NotesClient,
    readonly account: string,
    private readonly onChange: (docKey: string, marks: MarginMark[]) => void = () => {},
    private readonly now: () => Date = () => new Date(),
    private readonly random: () => number = Math.random,
  ) {}

  marks(docKey: string): MarginMark[] {
    let list = this.lists.get(docKey);
    if (!list) {
      list = readMarks(this.account, docKey);
      this.lists.set(docKey, list);
    }
    return list;
  }

  // Every cloud call still on its way has answered (tests wait on this).
  async settled(): Promise<void> {
    while (this.inflight.size > 0) await Promise.allSettled([...this.inflight]);
  }

  private track<T>(p: Promise<T>): Promise<T> {
    this.inflight.add(p);
    const drop = () => this.inflight.delete(p);
    p.then(drop, drop);
    return p;
  }

  private touch(docKey: string, id: string): void {
    this.since.get(docKey)?.add(id);
  }

  private put(docKey: string, list: MarginMark[], notify = false): MarginMark[] {
    this.lists.set(docKey, list);
    if (this.account) writeMarks(this.account, docKey, list);
    if (notify) this.onChange(docKey, list);
    return list;
  }

  // Shows the stored list at once; the cloud's list replaces mirrored marks when it answers
  // with at least one note while the document is still the one shown.
  async load(doc: MarginDoc, stillShown: () => boolean = () => true): Promise<MarginMark[]> {
    this.lists.delete(doc.key);
    const stored = this.marks(doc.key);
    if (!doc.collectionId || !this.account) return stored;
    const since = new Set<string>();
    this.since.set(doc.key, since);
    let cloud: CloudNote[] = [];
    try {
      cloud = await this.track(this.client.list(doc.collectionId));
    } catch {
      // the stored list stays
    }
    if (!stillShown() || !Array.isArray(cloud) || cloud.length === 0) return this.marks(doc.key);
    return this.put(doc.key, mergeCloud(this.marks(doc.key), cloud, this.now(), since), true);
  }

  write(doc: MarginDoc, target: string, phrase: string, note: string): MarginMark[] {
    const list = [...this.marks(doc.key)];
    const at = list.findIndex((m) => m.target === target && m.phrase === phrase);
    let mark: MarginMark;
    if (at >= 0) {
      const old = list[at] as MarginMark;
      mark = { ...old, note: note || old.note, fresh: true };
      list[at] = mark;
    } else {
      mark = { id: newMarkId(this.now().getTime(), this.random), target, phrase, note, date: localDate(undefined, this.now()), fresh: true };
      list.push(mark);
    }
    this.put(doc.key, list);
    this.touch(doc.key, mark.id);
    if (doc.collectionId) {
      if (mark.remoteId) {
        this.track(this.client.update(mark.remoteId, mark.note)).catch(() => {});
      } else {
        const waiting = this.pending.get(mark.id);
        if (waiting) waiting.noteChanged = true;
        else this.create(doc.key, doc.collectionId, mark);
      }
    }
    return list;
  }

  erase(doc: MarginDoc, markId: string): MarginMark[] {
    const list = this.marks(doc.key);
    const mark = list.find((m) => m.id === markId);
    if (!mark) return list;
    const next = this.put(
      doc.key,
      list.filter((m) => m.id !== markId),
    );
    if (mark.remoteId) {
      this.touch(doc.key, '-' + mark.remoteId);
      this.track(this.client.remove(mark.remoteId)).catch(() => {});
    } else {
      // Its create is still on its way: the cloud copy is removed as soon as its id is known.
      const waiting = this.pending.get(mark.id);
      if (waiting) waiting.erased = true;
    }
    return next;
  }

  restore(doc: MarginDoc, mark: MarginMark): MarginMark[] {
    const list = this.marks(doc.key);
    if (list.some((m) => m.id === mark.id)) return list;
    const { remoteId: _gone, ...rest } = mark;
    const back: MarginMark = { ...rest, fresh: true };
    const next = this.put(doc.key, [...list, back]);
    this.touch(doc.key, back.id);
    if (doc.collectionId) {
      const waiting = this.pending.get(back.id);
      // Undone before the first create answered: that create simply stands.
      if (waiting) waiting.erased = false;
      else this.create(doc.key, doc.collectionId, back);
    }
    return next;
  }

  clearFresh(docKey: string): MarginMark[] {
    const list = this.marks(docKey);
    if (!list.some((m) => m.fresh)) return list;
    const next = list.map((m) => {
      if (!m.fresh) return m;
      const { fresh: _f, ...rest } = m;
      return rest;
    });
    this.lists.set(docKey, next);
    return next;
  }

  private create(docKey: string, collectionId: string, mark: MarginMark): void {
    const localId = mark.id;
    const body: CreateNoteBody = {
      collectionId,
      refId: mark.target,
      quoteText: mark.phrase || WHOLE_BLOCK_QUOTE,
      commentText: mark.note,
      color: 'brass',
    };
    const entry: PendingCreate = { erased: false, noteChanged: false, done: Promise.resolve() };
    this.pending.set(localId, entry);
    entry.done = this.track(
      this.client.create(body).then(
        async (newId) => {
          this.pending.delete(localId);
          if (!newId) return;
          const list = this.marks(docKey);
          const at = list.findIndex((m) => m.id === localId);
          if (entry.erased || at < 0) {
            this.touch(docKey, '-' + newId);
            await this.track(this.client.remove(newId)).catch(() => {});
            return;
          }
          const current = list[at] as MarginMark;
          const next = [...list];
          next[at] = { ...current, id: newId, remoteId: newId };
          this.touch(docKey, newId);
          this.put(docKey, next, true);
          if (entry.noteChanged) await this.track(this.client.update(newId, current.note)).catch(() => {});
        },
        () => {
          // the mark stays local; the next write or restore tries again
          this.pending.delete(localId);
        },
      ),
    );
  }
}

// ---- drawing marks into a block's text ----

export type TextRun = { text: string; mark?: MarginMark; num?: number };

export function markRuns(text: string, marks: readonly MarginMark[], numbers: ReadonlyMap<string, number>): TextRun[] {
  const placed: Array<{ start: number; end: number; mark: MarginMark }> = [];
  for (const m of marks) {
    if (!m.phrase) continue;
    const start = text.indexOf(m.phrase);
    if (start < 0) continue;
    placed.push({ start, end: start + m.phrase.length, mark: m });
  }
  placed.sort((a, b) => a.start - b.start);
  const runs: TextRun[] = [];
  let cursor = 0;
  for (const p of placed) {
    if (p.start < cursor) continue; // starts inside an earlier mark
    if (p.start > cursor) runs.push({ text: text.slice(cursor, p.start) });
    const run: TextRun = { text: text.slice(p.start, p.end), mark: p.mark };
    const num = numbers.get(p.mark.id);
    if (num !== undefined) run.num = num;
    runs.push(run);
    cursor = p.end;
  }
  if (cursor < text.length || runs.length === 0) runs.push({ text: text.slice(cursor) });
  return runs;
}

// The texts a block shows, each drawn with the block's marks: a deep section shows its title
// and its body; every other block one text.
export function blockTexts(doc: ReaderDoc, target: string): string[] {
  const [kind, at] = target.split(':');
  const i = Number(at);
  if (target === 'quote') return [doc.quote.t];
  if (target === 'one') return [doc.one];
  if (kind === 'tk') return doc.tk[i] ? [doc.tk[i].p] : [];
  if (kind === 'st') return doc.steps[i] ? [doc.steps[i].t] : [];
  if (kind === 'ds') return doc.deepSections[i] ? [doc.deepSections[i].title, doc.deepSections[i].body] : [];
  return [];
}

function drawnIds(text: string, marks: readonly MarginMark[]): Set<string> {
  const out = new Set<string>();
  for (const run of markRuns(text, marks, new Map())) if (run.mark) out.add(run.mark.id);
  return out;
}

const CANDIDATE_ID = '\u0000candidate';

// Whether a mark of this phrase in a block would be drawn: its phrase occurs in one of the
// block's texts, and beside the block's other marks it is neither hidden by one nor hides
// one. A selection that takes in a superscript number, a quote bracket, or a section title
// with its body names no text of the block and cannot be drawn.
export function canDrawPhrase(texts: readonly string[], blockMarks: readonly MarginMark[], phrase: string): boolean {
  if (!phrase) return false;
  const same = blockMarks.find((m) => m.phrase === phrase);
  if (same) return texts.some((t) => drawnIds(t, blockMarks).has(same.id));
  const candidate: MarginMark = { id: CANDIDATE_ID, target: '', phrase, note: '', date: '' };
  let shown = false;
  for (const t of texts) {
    const before = drawnIds(t, blockMarks);
    const after = drawnIds(t, [...blockMarks, candidate]);
    for (const id of before) if (!after.has(id)) return false;
    if (after.has(CANDIDATE_ID)) shown = true;
  }
  return shown;
}

export const UNDRAWABLE_TEXT = '这段选区无法落笔：请在同一段正文里、避开已有划线重新划选';

// Whether a mark may be saved. A mark from a selection must be drawable; a note on a whole
// block (its phrase is the block's shortened text) is listed under the block even where its
// phrase is not drawn, but a plain highlight that could not be drawn would show nowhere.
export function markSavable(texts: readonly string[], blockMarks: readonly MarginMark[], phrase: string, note: string, fromSelection: boolean): boolean {
  if (!fromSelection && note.trim() !== '') return true;
  return canDrawPhrase(texts, blockMarks, phrase);
}

// ---- selection ----

export const PHRASE_MIN = 2;
export const PHRASE_MAX = 120;

// The selected text as a phrase: runs of white space as one blank, trimmed, 2 to 120 code
// points; anything else is no phrase.
export function selectionPhrase(raw: string): string | null {
  const text = raw.replace(/\s+/g, ' ').trim();
  const n = Array.from(text).length;
  return n >= PHRASE_MIN && n <= PHRASE_MAX ? text : null;
}

const OUTSIDE_ARTICLE = '.anc, .mg-list, button, input, textarea, select';

// The keyed block an end of the selection lies in; null inside chips, listed notes, buttons
// and inputs, or outside every keyed block.
export function blockOf(node: Node | null): Element | null {
  let el: Element | null = node === null ? null : node.nodeType === 1 ? (node as Element) : node.parentElement;
  while (el) {
    if (el.matches(OUTSIDE_ARTICLE)) return null;
    if (el.hasAttribute('data-block')) return el;
    el = el.parentElement;
  }
  return null;
}

export interface SelectionLike {
  isCollapsed: boolean;
  rangeCount: number;
  anchorNode: Node | null;
  focusNode: Node | null;
  toString(): string;
}

// The block key and phrase a selection may be marked with, or null.
export function markableSelection(sel: SelectionLike | null): { target: string; phrase: string } | null {
  if (!sel || sel.isCollapsed || sel.rangeCount === 0) return null;
  const phrase = selectionPhrase(sel.toString());
  if (phrase === null) return null;
  const a = blockOf(sel.anchorNode);
  const b = blockOf(sel.focusNode);
  if (!a || a !== b) return null;
  const target = a.getAttribute('data-block');
  return target ? { target, phrase } : null;
}

// ---- the selection bar's place ----

export interface BarRect {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

export interface BarView {
  width: number;
  scrollX: number;
  scrollY: number;
}

export interface BarPlace {
  left: number;
  top: number;
  width: number;
  arrow: number;
  below: boolean;
}

export function placeBar(r: BarRect, editing: boolean, view: BarView): BarPlace {
  const width = Math.min(editing ? 336 : 292, Math.max(220, view.width - 24));
  const centre = r.left + r.width / 2 + view.scrollX;
  const left = Math.max(view.scrollX + 12, Math.min(centre - width / 2, view.scrollX + view.width - width - 12));
  const below = r.top < 60;
  const top = below ? r.bottom + view.scrollY + 10 : r.top + view.scrollY - 52;
  const arrow = Math.max(14, Math.min(centre - left, width - 14));
  return { left, top, width, arrow, below };
}
