// Library items from the cloud turned into the note summaries that lists, covers, search and
// the daily issue share.
import { cleanTitle } from './text';
import { classifyColumn, pickFacets, type Classification } from './classify';
import { normalizeColumn } from './columns';
import type { Materials, SyncStage } from './labels';
import { cleanAuthor } from './labels';
import { LINE, bool, cut, image, key, line, list, num, obj, str, title, type Read } from '../read';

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

export function parseSummary(json: string | null | undefined): StructuredSummary {
  let raw: unknown;
  try {
    raw = JSON.parse(typeof json === 'string' ? json : '{}');
  } catch {
    raw = {};
  }
  const obj = raw !== null && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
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
  const category = trimmed(obj.category);
  if (category) {
    const cut = Array.from(category).slice(0, 12).join('');
    if (!DULL_CATEGORIES.has(cut.toLowerCase())) summary.category = cut;
  }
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

// A library item as the cloud sent it, read field by field: another type reads as absent.
export const readLibraryItem = obj<LibraryItem>({
  collection_id: key,
  aweme_id: key,
  legacy_note_id: key,
  title,
  structured_summary: json,
  legacy_tags: list(title, 50),
  legacy_lede: line,
  legacy_date: title,
  legacy_mat: MATERIALS,
  legacy_col: title,
  legacy_url: line,
  collected_at: num,
  media_type: title,
  status: title,
  source_type: title,
  fetch_state: title,
  has_user_col: bool,
  custom_col: title,
  auto_col: title,
  author_name: title,
  cover_url: image,
  reading_status: title,
}) as Read<LibraryItem>;

const FULL_DATE = /^\d{4}-\d{2}-\d{2}$/;

// What explains a note's column and picks its facets, kept on the note under a symbol (copies
// made with Object.assign or spreading carry it along; lists of keys and JSON leave it out).
const EXPLAIN = Symbol('explain');

interface Explaining {
  category?: string;
  title: string;
  tags: string[];
  text: string;
  summaryTags: string[];
  cls?: Classification;
  facets?: string[];
}

function classified(e: Explaining): Classification {
  return (e.cls ??= classifyColumn(e.category, e.title, e.tags, e.text));
}

// What the notes made here are made from (their fields assigned onto one, so they are born with
// this prototype, which keeps every page's reads of them fast): no page reads the reason or the
// facets while a library loads, and the classifier reading every text is a large part of a
// load, so both are worked out when first read. A copy that keeps the prototype keeps them
// (see regroupMisc).
class NoteReads {
  get colWhy(): string {
    const e = (this as { [EXPLAIN]?: Explaining })[EXPLAIN];
    return e ? classified(e).why : '';
  }

  get facets(): string[] {
    const e = (this as { [EXPLAIN]?: Explaining })[EXPLAIN];
    if (!e) return [];
    // three tags of the summary are the facets whatever the classifier would add
    const picked = () => pickFacets(classified(e).col, classified(e).col2, e.title, e.tags, e.text);
    return (e.facets ??= distinct(e.summaryTags, e.summaryTags.length >= 3 ? [] : picked()).slice(0, 3));
  }
}

export function toNoteSummary(item: LibraryItem): NoteSummary {
  item = readLibraryItem(item) ?? {};
  const summary = parseSummary(item.structured_summary);
  const rawTitle = item.title ?? '';
  const hashtags = extractHashtags(rawTitle).tags;
  const title = cleanTitle(rawTitle);
  const tags = distinct(summary.tags ?? [], distinctTexts(item.legacy_tags), hashtags).slice(0, 8);
  const points = summary.coreArguments.map((a) => a.point);
  const lede = trimmed(item.legacy_lede) ?? summary.oneSentence ?? points[0] ?? '';
  const classText = [title, lede, ...points, ...summary.evidence].join(' ');
  // the classifier runs now only for a record that names no column; the reason and the
  // facets are worked out when first read (see NoteReads)
  const explain: Explaining = { category: summary.category, title, tags, text: classText, summaryTags: summary.tags ?? [] };

  const legacyDate = item.legacy_date ?? '';
  const date = FULL_DATE.test(legacyDate) ? legacyDate : localDate(item.collected_at);

  const chosenCol =
    (item.has_user_col ? trimmed(item.custom_col) : undefined) ??
    summary.category ??
    trimmed(item.auto_col) ??
    trimmed(item.legacy_col) ??
    trimmed(item.custom_col) ??
    classified(explain).col;

  const picturePost = item.media_type === 'image_album';
  const mat: Materials = item.legacy_mat
    ? {
        caption: item.legacy_mat.caption ?? true,
        speech: item.legacy_mat.speech ?? null,
        screen: item.legacy_mat.screen ?? null,
      }
    : { caption: true, speech: picturePost ? null : true, screen: picturePost ? true : null };

  const archived = item.source_type === 'legacy_private';
  const complete = item.status === 'complete';
  let syncStage: SyncStage;
  if (archived) syncStage = lede ? 'ready' : 'draft';
  else if (complete) syncStage = 'ready';
  else if (item.fetch_state === 'pending_fetch' || picturePost) syncStage = 'pending_fetch';
  else syncStage = 'enriching';

  const awemeId = trimmed(item.aweme_id);
  const url = trimmed(item.legacy_url) ?? (awemeId ? platformUrl(awemeId, picturePost) : undefined);
  const author = cleanAuthor(item.author_name);
  const text = [title, tags.join(' '), lede, ...points]
    .filter((t) => t !== '')
    .join('\n')
    .slice(0, 700);

  const note: NoteSummary = Object.assign(new NoteReads(), {
    id: trimmed(item.legacy_note_id) ?? awemeId ?? trimmed(item.collection_id) ?? '',
    title,
    date,
    col: normalizeColumn(chosenCol),
    rawCat: summary.category ?? '未标注',
    score: complete || archived ? 4 : null,
    lede,
    tags: tags.slice(0, 6),
    mat,
    src: archived ? '历史归档' : '收藏',
    text,
    deep: complete || (archived && lede !== ''),
    acts: summary.actions.length,
    stub: item.status === 'stub' || (!complete && !archived),
    syncStage,
    [EXPLAIN]: explain,
  }) as NoteSummary;
  if (author) note.author = author;
  if (url) note.url = url;
  const cover = trimmed(item.cover_url);
  if (cover) note.coverUrl = cover;
  const mediaType = trimmed(item.media_type);
  if (mediaType) note.mediaType = mediaType;
  return note;
}
