// Library items from the cloud turned into the note summaries that lists, covers, search and
// the daily issue share.
import { cleanTitle } from './text';
import { classifyColumn, pickFacets, titleColumn, type Classification } from './classify';
import { normalizeColumn } from './columns';
import type { Materials, SyncStage } from './labels';
import { cleanAuthor } from './labels';
import { LINE, bool, cut, image, isObj, key, line, list, num, obj, str, title } from '../read';

export interface LibraryItem {
  collection_id?: string | null;
  aweme_id?: string | null;
  legacy_note_id?: string | null;
  title?: string | null;
  structured_summary?: string | null;
  legacy_tags?: string[] | null;
  legacy_lede?: string | null;
  legacy_date?: string | null;
  legacy_mat?: Materials | null;
  legacy_col?: string | null;
  legacy_url?: string | null;
  collected_at?: number | null;
  media_type?: string | null;
  status?: string | null;
  source_type?: string | null;
  fetch_state?: string | null;
  has_user_col?: boolean | null;
  custom_col?: string | null;
  auto_col?: string | null;
  author_name?: string | null;
  cover_url?: string | null;
  reading_status?: string | null;
}

export interface CoreArgument {
  point: string;
  quote?: string;
}

export interface StructuredSummary {
  goldenQuote?: string;
  oneSentence?: string;
  coreArguments: CoreArgument[];
  evidence: string[];
  actions: string[];
  category?: string;
  tags?: string[];
}

export interface NoteSummary {
  id: string;
  title: string;
  date: string;
  col: string;
  rawCat: string;
  colWhy: string;
  score: number | null;
  lede: string;
  facets: string[];
  author?: string;
  tags: string[];
  mat: Materials;
  src: string;
  text: string;
  deep: boolean;
  acts: number;
  stub: boolean;
  syncStage: SyncStage;
  url?: string;
  coverUrl?: string;
  // the cloud's media type as given ("video", "image_post", "image_album"): the shelf's
  // picture-post filter reads it, since the material code has no letter for picture posts
  mediaType?: string;
}

const DULL_CATEGORIES = new Set(['其他', '杂记', '综合', '未分类', '未标注', '通用', '日常', '视频', 'misc', 'other']);
// What a summary writes when it has no action to offer. The phrases that can only mean
// "nothing" count whatever follows them; a bare 无 only when it stands alone, before a mark or
// before a word that says nothing is there, since 无论、无需、无糖 start real actions.
const PLACEHOLDER_ACTION = /^(?:缺乏依据|暂无|未提供|未明确|素材未提供|无(?:$|[\s\p{P}\p{S}]|相关|具体|明确|直接|可执行|可操作|可行|实际|有效|额外|其他|更多|行动|建议|步骤|内容|信息))/u;
const PLATFORM_ORIGIN = 'https://www.douyin.com';

function trimmed(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const t = cut(value.trim(), LINE);
  return t || undefined;
}

function distinctTexts(value: unknown, max = 50): string[] {
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const v of value.slice(0, max)) {
    const t = trimmed(v);
    if (t !== undefined && !out.includes(t)) out.push(t);
  }
  return out;
}

function isPlaceholderAction(text: string): boolean {
  if (!PLACEHOLDER_ACTION.test(text)) return false;
  const stop = text.indexOf('。');
  return stop < 0 || stop === text.length - 1;
}

type Json = Record<string, unknown>;

// The summary's JSON text parsed, as an object (anything else, or text that is no JSON, reads
// as an empty one).
function summaryObject(json: unknown): Json {
  try {
    const raw: unknown = JSON.parse(typeof json === 'string' ? json : '{}');
    if (raw !== null && typeof raw === 'object' && !Array.isArray(raw)) return raw as Json;
  } catch {
    // no JSON: no summary
  }
  return {};
}

function categoryIn(obj: Json): string | undefined {
  const category = trimmed(obj.category);
  if (!category) return undefined;
  const cut = Array.from(category).slice(0, 12).join('');
  return DULL_CATEGORIES.has(cut.toLowerCase()) ? undefined : cut;
}

export function parseSummary(json: string | null | undefined): StructuredSummary {
  return summaryFrom(summaryObject(json));
}

function summaryFrom(obj: Json): StructuredSummary {
  const summary: StructuredSummary = { coreArguments: [], evidence: [], actions: [] };
  const golden = trimmed(obj.goldenQuote);
  if (golden) summary.goldenQuote = golden;
  const one = trimmed(obj.oneSentence);
  if (one) summary.oneSentence = one;
  if (Array.isArray(obj.coreArguments)) {
    for (const arg of obj.coreArguments.slice(0, 30)) {
      if (typeof arg === 'string') {
        const point = trimmed(arg);
        if (point) summary.coreArguments.push({ point });
      } else if (arg && typeof arg === 'object') {
        const point = trimmed((arg as Record<string, unknown>).point);
        const quote = trimmed((arg as Record<string, unknown>).quote);
        if (point) summary.coreArguments.push(quote ? { point, quote } : { point });
      }
    }
  }
  summary.evidence = distinctTexts(obj.evidence);
  summary.actions = distinctTexts(obj.actions).filter((a) => !isPlaceholderAction(a));
  const category = categoryIn(obj);
  if (category) summary.category = category;
  if (Array.isArray(obj.tags)) {
    const tags: string[] = [];
    for (const t of obj.tags.slice(0, 50)) {
      if (typeof t !== 'string') continue;
      const tag = t.trim().replace(/^#+/, '').trim();
      const n = Array.from(tag).length;
      if (n < 2 || n > 10 || tags.includes(tag)) continue;
      tags.push(tag);
      if (tags.length === 4) break;
    }
    summary.tags = tags;
  }
  return summary;
}

export function extractHashtags(title: string): { tags: string[]; text: string } {
  const tags: string[] = [];
  const text = title
    .replace(/#([^\s#]+)/g, (_m, tag: string) => {
      if (!tags.includes(tag)) tags.push(tag);
      return ' ';
    })
    .replace(/\s+/g, ' ')
    .trim();
  return { tags, text };
}

function distinct(...lists: ReadonlyArray<readonly string[]>): string[] {
  const out: string[] = [];
  for (const list of lists) for (const t of list) if (t && !out.includes(t)) out.push(t);
  return out;
}

// Values above 10^11 cannot be seconds of this era (that would be the year 5138 on): they are
// milliseconds. A time that gives no calendar date falls back to now.
export function localDate(unixSeconds?: number | null, now: Date = new Date()): string {
  let d = now;
  if (typeof unixSeconds === 'number' && Number.isFinite(unixSeconds)) {
    const at = new Date(unixSeconds > 1e11 ? unixSeconds : unixSeconds * 1000);
    if (Number.isFinite(at.getTime())) d = at;
  }
  if (!Number.isFinite(d.getTime())) d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

export function platformUrl(awemeId: string, picturePost: boolean): string {
  return `${PLATFORM_ORIGIN}/${picturePost ? 'note' : 'video'}/${awemeId}`;
}

// a JSON text, parsed whole and cut field by field
export const json = str(Infinity);
export const MATERIALS = obj<Materials>({ caption: bool, speech: bool, screen: bool });

// the tags an item carries of its own
const TAGS = list(title, 50);

const FULL_DATE = /^\d{4}-\d{2}-\d{2}$/;

// Whether a text holds at least n characters (code points), without splitting every text of
// a large library into an array: a UTF-16 length of 2n or more is always enough.
export function hasChars(text: string, n: number): boolean {
  if (text.length < n) return false;
  if (text.length >= 2 * n) return true;
  let count = 0;
  for (const _ of text) if (++count >= n) return true;
  return false;
}

const THINK_MARK = /<\/think>/i;

// A note the daily issue can show: a lede, a real title, more than a stub, and no model
// reasoning left in its text.
export function isUsable(note: Pick<NoteSummary, 'lede' | 'title' | 'stub' | 'text'>): boolean {
  return (
    note.lede.trim() !== '' &&
    hasChars(note.title, 4) &&
    !note.stub &&
    !note.title.startsWith('未命名') &&
    !(note.text.includes('</') && THINK_MARK.test(note.text))
  );
}

const QUOTABLE_END = new Set(['。', '！', '？', '；', '.', '!', '?', '”', '」', '）', '》']);

// A lede long enough to quote, ending as a sentence does.
export function quotableLede(note: Pick<NoteSummary, 'lede'>): boolean {
  const lede = note.lede.trim();
  // every closing mark is one UTF-16 unit, so the last unit is the last character
  return QUOTABLE_END.has(lede.charAt(lede.length - 1)) && hasChars(lede, 36);
}

// What the daily issue asks of each note, as bits of one number.
export const TRAIT = { usable: 1, quotable: 2, covered: 4, scored: 8, deep: 16, acts: 32, stub: 64 } as const;

type TraitFields = Pick<NoteSummary, 'lede' | 'title' | 'stub' | 'text' | 'coverUrl' | 'score' | 'deep' | 'acts'>;

function traitsOf(n: TraitFields): number {
  const usable = isUsable(n);
  let t = 0;
  if (usable) t |= TRAIT.usable;
  if (usable && quotableLede(n)) t |= TRAIT.quotable;
  if (typeof n.coverUrl === 'string' && n.coverUrl !== '') t |= TRAIT.covered;
  if (typeof n.score === 'number' && Number.isFinite(n.score) && n.score >= 4) t |= TRAIT.scored;
  if (n.deep) t |= TRAIT.deep;
  if (n.acts >= 1) t |= TRAIT.acts;
  if (n.stub) t |= TRAIT.stub;
  return t;
}

// A note's traits: a note of the library worked them out with the rest of it (the store does
// that a slice at a time before the issue is composed); any other note is read now.
export function noteTraits(note: NoteSummary): number {
  const s = (note as Partial<Note>)[SRC];
  return s ? (s.d ?? workOut(s)).traits : traitsOf(note);
}

// What a note is made from: the item (a reload compares the next one with it), and what has
// been worked out of it so far. A regrouped copy of a note shares it.
interface Source {
  // the item as the cloud sent it: making a note reads only the few fields its id, date and
  // column come from, working it out reads the whole item (and keeps no copy of it)
  item: Json;
  title?: string;
  // the summary's JSON, parsed early when the column needed its category, until the rest is read
  raw?: Json;
  d?: Detail;
  cls?: Classification;
  facets?: string[];
}

// Everything of a note but its id, date and column, worked out together on the first read.
interface Detail {
  title: string;
  rawCat: string;
  lede: string;
  tags: string[];
  text: string;
  acts: number;
  deep: boolean;
  score: number | null;
  stub: boolean;
  src: string;
  syncStage: SyncStage;
  mat: Materials;
  author?: string;
  url?: string;
  coverUrl?: string;
  mediaType?: string;
  // what the classifier reads: the upstream category, up to eight tags, and the text pieces
  category?: string;
  classTags: string[];
  summaryTags: string[];
  points: string[];
  evidence: string[];
  // what the daily issue asks of every note (see traitsOf), read as one number
  traits: number;
}

const SRC = Symbol('source');

// (the item as sent: a text of another type, or too long for a page, never equals these words)
function stageOf(item: LibraryItem, lede: string): SyncStage {
  if (item.source_type === 'legacy_private') return lede ? 'ready' : 'draft';
  if (item.status === 'complete') return 'ready';
  if (item.fetch_state === 'pending_fetch' || item.media_type === 'image_album') return 'pending_fetch';
  return 'enriching';
}

// (a small function of its own, so that every read of a note's field stays a quick one)
function detail(n: Note): Detail {
  return n[SRC].d ?? workOut(n[SRC]);
}

// Reads the rest of the item, each field through its reader (a field of another type reads as
// absent); equal to a word as sent is equal to it as read.
function workOut(s: Source): Detail {
  const v = s.item;
  const summary = summaryFrom(s.raw ?? summaryObject(v.structured_summary));
  s.raw = undefined;
  const rawTitle = title(v.title) ?? '';
  const name = (s.title ??= cleanTitle(rawTitle));
  const tags = distinct(summary.tags ?? [], distinctTexts(TAGS(v.legacy_tags)), extractHashtags(rawTitle).tags).slice(0, 8);
  const points = summary.coreArguments.map((a) => a.point);
  const lede = trimmed(line(v.legacy_lede)) ?? summary.oneSentence ?? points[0] ?? '';
  const picturePost = v.media_type === 'image_album';
  const archived = v.source_type === 'legacy_private';
  const complete = v.status === 'complete';
  const awemeId = trimmed(key(v.aweme_id));
  const author = cleanAuthor(title(v.author_name));
  const mat = MATERIALS(v.legacy_mat);
  const d: Detail = {
    title: name,
    rawCat: summary.category ?? '未标注',
    lede,
    tags: tags.slice(0, 6),
    text: [name, tags.join(' '), lede, ...points]
      .filter((t) => t !== '')
      .join('\n')
      .slice(0, 700),
    acts: summary.actions.length,
    deep: complete || (archived && lede !== ''),
    score: complete || archived ? 4 : null,
    stub: v.status === 'stub' || (!complete && !archived),
    src: archived ? '历史归档' : '收藏',
    syncStage: stageOf(v as LibraryItem, lede),
    mat: mat
      ? { caption: mat.caption ?? true, speech: mat.speech ?? null, screen: mat.screen ?? null }
      : { caption: true, speech: picturePost ? null : true, screen: picturePost ? true : null },
    author: author || undefined,
    url: trimmed(line(v.legacy_url)) ?? (awemeId ? platformUrl(awemeId, picturePost) : undefined),
    coverUrl: trimmed(image(v.cover_url)),
    mediaType: trimmed(title(v.media_type)),
    category: summary.category,
    classTags: tags,
    summaryTags: summary.tags ?? [],
    points,
    evidence: summary.evidence,
    traits: 0,
  };
  d.traits = traitsOf(d);
  return (s.d = d);
}

const classText = (d: Detail) => [d.title, d.lede, ...d.points, ...d.evidence].join(' ');

function classified(n: Note): Classification {
  const s = n[SRC];
  const d = detail(n);
  return (s.cls ??= classifyColumn(d.category, d.title, d.classTags, classText(d)));
}

// The category of the item's summary. A summary whose text holds no "category" (nor any \u
// escape that could spell it) has none, so most of them need not be parsed for the column.
function categoryOf(s: Source): string | undefined {
  const text = s.item.structured_summary;
  if (typeof text !== 'string' || (!text.includes('"category"') && !text.includes('\\u'))) return undefined;
  return categoryIn((s.raw ??= summaryObject(text)));
}

// A note of the library. Its id, date and column are worked out when it is made (the store sorts,
// groups and counts them at once); everything else only when first read, since a large library
// is on screen long before most of its notes are: the shelf shows a few dozen, and the parse of
// every summary and the classifier's reading of every text are most of a load.
class Note {
  declare id: string;
  declare date: string;
  declare col: string;
  declare [SRC]: Source;

  constructor(id: string, date: string, s: Source) {
    this.id = id;
    this.date = date;
    this.col = '';
    this[SRC] = s;
  }

  get title(): string {
    return detail(this).title;
  }
  get rawCat(): string {
    return detail(this).rawCat;
  }
  get lede(): string {
    return detail(this).lede;
  }
  get tags(): string[] {
    return detail(this).tags;
  }
  get text(): string {
    return detail(this).text;
  }
  get acts(): number {
    return detail(this).acts;
  }
  get deep(): boolean {
    return detail(this).deep;
  }
  get score(): number | null {
    return detail(this).score;
  }
  get stub(): boolean {
    return detail(this).stub;
  }
  get src(): string {
    return detail(this).src;
  }
  get mat(): Materials {
    return detail(this).mat;
  }
  get author(): string | undefined {
    return detail(this).author;
  }
  get url(): string | undefined {
    return detail(this).url;
  }
  get coverUrl(): string | undefined {
    return detail(this).coverUrl;
  }
  get mediaType(): string | undefined {
    return detail(this).mediaType;
  }
  // the stage is asked of every note while a library loads (what is still being processed); an
  // archived note's depends on its lede
  get syncStage(): SyncStage {
    const s = this[SRC];
    return s.d || s.item.source_type === 'legacy_private' ? detail(this).syncStage : stageOf(s.item as LibraryItem, '');
  }
  get colWhy(): string {
    return classified(this).why;
  }
  get facets(): string[] {
    const d = detail(this);
    // three tags of the summary are the facets whatever the classifier would add
    const picked = () => pickFacets(classified(this).col, classified(this).col2, d.title, d.classTags, classText(d));
    return (this[SRC].facets ??= distinct(d.summaryTags, d.summaryTags.length >= 3 ? [] : picked()).slice(0, 3));
  }
}

// Works out all of a note now (the pages that read every note of a library wait for this,
// done a slice at a time, instead of doing it in one go).
export function readWhole(note: NoteSummary): void {
  if ((note as Partial<Note>)[SRC]) detail(note as Note);
}

// Whether the cloud is still processing a note, without working out an archived note's lede
// (archived notes never are).
export function beingEnriched(note: NoteSummary): boolean {
  return (note as Partial<Note>)[SRC]?.item.source_type !== 'legacy_private' && note.syncStage === 'enriching';
}

// What a note is made of: the item's fields that toNoteSummary reads.
const MADE_OF = `legacy_note_id aweme_id collection_id legacy_date collected_at has_user_col custom_col structured_summary
auto_col legacy_col title legacy_lede media_type source_type status fetch_state author_name legacy_url cover_url`.split(/\s/);

// Whether the note was made from an item that gives the same note as this one: a reload keeps it.
// The same values as sent read the same (values that differ but would read alike make a new
// note, the same one).
export function madeFrom(note: NoteSummary, item: LibraryItem): boolean {
  const was = (note as Partial<Note>)[SRC]?.item;
  const is = item as Json;
  return !!was && isObj(is) && MADE_OF.every((k) => was[k] === is[k]) && same(was.legacy_tags, is.legacy_tags) && same(was.legacy_mat, is.legacy_mat);
}

// What an item is known by from one load to the next (its ids as read), and a note's item.
export const itemKey = (item: Json): string | undefined => key(item.collection_id) ?? key(item.aweme_id) ?? key(item.legacy_note_id);
export const sourceKey = (note: NoteSummary): string | undefined => itemKey((note as Note)[SRC].item);

// Two lists of texts, or two records of flags, alike (anything else only when identical).
function same(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object' || Array.isArray(a) !== Array.isArray(b)) return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  let n = 0;
  for (const k in x) {
    if (x[k] !== y[k] || !(k in y)) return false;
    n++;
  }
  for (const _ in y) n--;
  return n === 0;
}

export function toNoteSummary(item: LibraryItem): NoteSummary {
  // only what the id, date and column come from is read now, each field through its reader (a
  // field of another type reads as absent); the rest of the item when the note is worked out
  const v: Json = isObj(item) ? item : {};
  const s: Source = { item: v };
  const legacyDate = title(v.legacy_date) ?? '';
  const note = new Note(
    trimmed(key(v.legacy_note_id)) ?? trimmed(key(v.aweme_id)) ?? trimmed(key(v.collection_id)) ?? '',
    FULL_DATE.test(legacyDate) ? legacyDate : localDate(num(v.collected_at)),
    s,
  );
  const chosen =
    (bool(v.has_user_col) ? trimmed(title(v.custom_col)) : undefined) ??
    categoryOf(s) ??
    trimmed(title(v.auto_col)) ??
    trimmed(title(v.legacy_col)) ??
    trimmed(title(v.custom_col));
  // the classifier reads the title first; the tags and text only when the title leaves it open
  note.col = normalizeColumn(chosen ?? titleColumn((s.title = cleanTitle(title(v.title) ?? ''))) ?? classified(note).col);
  return note;
}
