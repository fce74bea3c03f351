// Reader documents: what the reader page shows for an item, an archived note or a local note,
// with the time-stamped speech segments, screen frames and images that carry its evidence.
import { cleanTitle, squeeze } from './text';
import { classifyColumn } from './classify';
import { normalizeColumn } from './columns';
import { cleanAuthor, clockSeconds, formatClock, type Materials } from './labels';
import { extractHashtags, parseSummary, platformUrl } from './notes';
import { BODY, LINE, RAW, bool, cut as clip, image, isObj, key, line, list, num, obj, str, title, type Json, type Read } from '../read';
import { MATERIALS, json } from './notes';

export interface Segment {
  id: string;
  t: string;
  x: string;
}

export type FrameKind = 'code' | 'subtitle' | 'slide';

export interface Frame {
  id: string;
  t: string;
  kind: FrameKind;
  title: string;
  lines: string[];
}

export interface ReaderImage {
  id: string;
  no: number;
  title: string;
  lines: string[];
  url: string;
}

export interface DeepSection {
  id: string;
  role: string;
  title: string;
  body: string;
  uncertainty?: string;
  kind: 'source' | 'interpretation' | 'extension';
  refs: string[];
}

export interface ReaderDoc {
  id: string | null;
  collectionId: string | null;
  awemeId: string | null;
  legacyNoteId: string | null;
  col: string;
  title: string;
  author: string;
  date: string;
  durSec: number;
  mat: string;
  lede: string;
  one: string;
  quote: { t: string; ref: string | null };
  tk: Array<{ p: string; refs: string[] }>;
  deepSections: DeepSection[];
  steps: Array<{ t: string; refs: string[] }>;
  cav: string[];
  segs: Segment[];
  frames: Frame[];
  imgs: ReaderImage[];
  cap: string;
  tags: string[];
  sourceUrl: string;
  idxNum: number;
  readingState?: 'ready' | 'enriching' | 'pending_fetch' | 'failed';
  pendingJobStatus?: string | null;
  pendingErrorCode?: string | null;
  mediaType?: string | null;
  qualityReason?: string | null;
}

// ---- text cleaning ----

export function cleanLine(text: string): string {
  return text
    .replace(/^\s*[-*•]\s*/, '')
    // a list number, but not the integer part of a decimal such as "3.14"
    .replace(/^\s*\d+[.、)\]](?!\d)\s*/, '')
    .replace(/\*\*([^*]*)\*\*/g, '$1')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .trim();
}

// Titles and headings are one line: a line break inside one would start a paragraph, or a
// heading of its own, in the exported text.
function oneLine(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

export function bulletLines(text: string | null | undefined): string[] {
  if (!text) return [];
  const out: string[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || /^#{1,4}(\s|$)/.test(line)) continue;
    const cleaned = cleanLine(line);
    if (Array.from(cleaned).length >= 4) out.push(cleaned);
  }
  return out;
}

function chars(text: string): number {
  return Array.from(text).length;
}

function cut(text: string, n: number): string {
  return Array.from(text).slice(0, n).join('');
}

// ---- segments and frames ----

const STAMP = /^\[?((?:\d{1,2}:)?\d{1,2}:\d{2})\]?\s*/;

// The seconds and the rest of a line that opens with a time stamp, or null.
function readStamp(line: string): { sec: number; rest: string } | null {
  const m = STAMP.exec(line);
  if (!m) return null;
  const sec = clockSeconds(m[1]);
  return sec === null ? null : { sec, rest: line.slice(m[0].length) };
}

export function buildSegments(text: string | null | undefined, durationSec = 0): Segment[] {
  if (!text || !text.trim()) return [];
  const lines = text
    .split(/\r?\n/)
    .map((l) => clip(l.trim(), LINE))
    .filter((l) => l !== '');
  const id = (n: number) => `s${String(n).padStart(2, '0')}`;
  if (lines.some((l) => readStamp(l) !== null)) {
    const span = durationSec > 0 ? durationSec : 180;
    const out: Segment[] = [];
    lines.forEach((line, i) => {
      const stamp = readStamp(line);
      // every stamp is read into seconds and written one way, so "0:58", "[00:58]" and
      // "00:00:58" all show as "00:58" and sort as the same second
      const t = formatClock(stamp ? stamp.sec : Math.round((i / lines.length) * span));
      const x = cleanLine(stamp ? stamp.rest : line);
      if (x && out.length < 48) out.push({ id: id(out.length + 1), t, x });
    });
    return out;
  }
  const sentences = (text.match(/[^。！？!?；;\n]+[。！？!?；;]*/g) ?? []).map((s) => s.trim()).filter((s) => s !== '');
  const span = durationSec > 0 ? durationSec : Math.max(60, sentences.length * 14);
  return sentences.slice(0, 40).map((x, i) => ({
    id: id(i + 1),
    t: formatClock(Math.round((i / sentences.length) * span)),
    x: clip(x, LINE),
  }));
}

const FRAME_START = /^(\[图|\[帧|\[画面|\d{1,2}:\d{2}|###)/;
const FRAME_LABEL = /^\[(图|帧|画面)[^\]]*\]\s*/;
const CLOCK = /(?<![\d:])(?:\d{1,2}:)?\d{1,2}:\d{2}(?![\d:])/;
// Heading marks of the text a frame was read from; on code a "#" is the code's own.
const HEADING_MARKS = /^#{1,6}\s*/;
const CODE_HEADING_MARKS = /^#{1,6}\s+/;

function frameLine(line: string, kind: FrameKind): string {
  return line.replace(kind === 'code' ? CODE_HEADING_MARKS : HEADING_MARKS, '').trim();
}

function frameKind(block: string, lineCount: number): FrameKind {
  if (/[{}();=>]/.test(block) || /const |function |import /.test(block)) return 'code';
  return lineCount <= 1 ? 'subtitle' : 'slide';
}

export function buildFrames(text: string | null | undefined, durationSec = 0): Frame[] {
  if (!text || !text.trim()) return [];
  let blocks: string[] = [];
  let current: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    if (FRAME_START.test(line.trim()) && current.some((l) => l.trim() !== '')) {
      blocks.push(current.join('\n'));
      current = [];
    }
    current.push(line);
  }
  if (current.length) blocks.push(current.join('\n'));
  if (blocks.length <= 1) blocks = text.split(/\r?\n\s*\r?\n/);
  blocks = blocks.filter((b) => b.trim() !== '');
  const span = durationSec > 0 ? durationSec : Math.max(60, blocks.length * 25);
  const out: Frame[] = [];
  blocks.slice(0, 18).forEach((block, i) => {
    const raw = block
      .split(/\r?\n/)
      .map((l) => cleanLine(l.trim().replace(FRAME_LABEL, '')))
      .filter((l) => l !== '');
    const kind = frameKind(block, raw.length);
    const lines = raw.map((l) => frameLine(l, kind)).filter((l) => l !== '');
    const clock = CLOCK.exec(block);
    const at = clock ? clockSeconds(clock[0]) : null;
    const t = formatClock(at ?? Math.round(((i + 0.5) / blocks.length) * span));
    const n = i + 1;
    out.push({
      id: `f${n}`,
      t,
      kind,
      title: cut(lines[0] ?? `画面 ${n}`, 22),
      lines: lines.slice(0, 4).map((l) => clip(l, LINE)),
    });
  });
  return out;
}

// ---- evidence references ----

function bigrams(text: string): string[] {
  const cps = Array.from(squeeze(text));
  const out: string[] = [];
  for (let i = 0; i + 1 < cps.length; i++) out.push((cps[i] as string) + (cps[i + 1] as string));
  return out;
}

const QUOTED = /「([^」]{4,60})」|“([^”]{4,60})”|"([^"]{4,60})"|'([^']{4,60})'/;

function frameText(f: Frame): string {
  return [f.title, ...f.lines].join(' ');
}

function imageText(img: ReaderImage): string {
  return [img.title, ...img.lines].join(' ');
}

// How many of the bigrams occur in the text. Searching the text for each bigram costs their
// product; past a few hundred thousand steps the text's pairs of neighbouring UTF-16 units go
// once into an open-addressed table and each bigram of two units is looked up there.
let pairKeys = new Int32Array(0);
let pairGen = new Uint32Array(0);
let gen = 0;

function countFound(grams: readonly string[], hay: string): number {
  if (grams.length * hay.length < 200_000) return grams.filter((g) => hay.includes(g)).length;
  let bits = 10;
  while (1 << bits < hay.length * 2) bits++;
  if (pairKeys.length < 1 << bits) {
    pairKeys = new Int32Array(1 << bits);
    pairGen = new Uint32Array(1 << bits);
  }
  gen++;
  const mask = (1 << bits) - 1;
  const has = (key: number, add: boolean): boolean => {
    let h = Math.imul(key, 0x9e3779b1) >>> (32 - bits);
    for (; pairGen[h] === gen; h = (h + 1) & mask) if (pairKeys[h] === key) return true;
    if (add) {
      pairGen[h] = gen;
      pairKeys[h] = key;
    }
    return false;
  };
  for (let i = 0; i + 1 < hay.length; i++) has((hay.charCodeAt(i) << 16) | hay.charCodeAt(i + 1), true);
  return grams.filter((g) => (g.length === 2 ? has((g.charCodeAt(0) << 16) | g.charCodeAt(1), false) : hay.includes(g))).length;
}

export function matchRefs(text: string, segs: readonly Segment[], frames: readonly Frame[], imgs: readonly ReaderImage[]): string[] {
  const refs: string[] = [];
  const m = QUOTED.exec(text);
  const quoted = m ? (m[1] ?? m[2] ?? m[3] ?? m[4] ?? '') : '';
  if (quoted) {
    const sq = squeeze(quoted);
    const hit = segs.find((s) => s.x.includes(quoted) || (sq !== '' && squeeze(s.x).includes(sq)));
    if (hit) refs.push(hit.id);
  }
  const grams = bigrams(text);
  if (grams.length > 0) {
    const groups: Array<Array<{ id: string; text: string }>> = [
      segs.map((s) => ({ id: s.id, text: s.x })),
      frames.map((f) => ({ id: f.id, text: frameText(f) })),
      imgs.map((i) => ({ id: i.id, text: imageText(i) })),
    ];
    for (const group of groups) {
      let best: string | null = null;
      let bestShare = 0;
      for (const el of group) {
        const found = countFound(grams, el.text.toLowerCase());
        const share = found / grams.length;
        if (found >= 2 && share > bestShare) {
          best = el.id;
          bestShare = share;
        }
      }
      if (best && !refs.includes(best)) refs.push(best);
      if (refs.length >= 2) break;
    }
  }
  if (refs.length === 0) {
    const first = segs[0]?.id ?? imgs[0]?.id ?? frames[0]?.id;
    if (first) refs.push(first);
  }
  return refs.slice(0, 2);
}

const ONLY_DECOR = /^[\s\p{P}\p{S}\p{Extended_Pictographic}♪♫♬]*$/u;
const ENGLISH_TAIL = /\b(and|or|but|the|of|to|that|which|because)\s*$/i;
const FILE_TAIL = /\.[A-Za-z]{1,3}$/;

export function isQuotable(text: string): boolean {
  const t = text.trim();
  const n = chars(t);
  if (n < 10 || n > 110) return false;
  if (ONLY_DECOR.test(t)) return false;
  if (ENGLISH_TAIL.test(t)) return false;
  if (FILE_TAIL.test(t)) return false;
  return true;
}

function firstSentence(text: string, fallbackChars = 90): string {
  const m = /^[^。！？]*[。！？]/.exec(text);
  return m ? m[0] : cut(text, fallbackChars);
}

// ---- documents from local and archived notes ----

export interface LocalNote {
  id: string;
  title?: string;
  date?: string;
  col?: string;
  lede?: string;
  author?: string;
  tags?: string[];
  mat?: Materials;
  url?: string;
  score?: number;
  deep?: boolean;
  sections?: Partial<Record<'speech' | 'screen' | 'points' | 'facts' | 'overview' | 'analysis' | 'extend' | 'actions' | 'caveat' | 'caption', string>>;
  reading?: { relatedKnowledge?: string; actions?: string } | null;
  nextReading?: NextReading | null;
}

export interface NextReading {
  assets?: Array<{ id: string; timeMs?: number }>;
  evidence?: Array<{ id: string; text?: string; kind?: string; assetIds?: string[] }>;
  sections?: Array<{
    id?: string;
    kind?: string;
    role?: string;
    title?: string;
    body?: string;
    uncertainty?: string;
    evidenceIds?: string[];
  }>;
}

// The notes' records read through their shapes: a field of another type is absent, a list entry
// of another kind is left out, and texts are cut to what the reader shows.
const SECTIONS = obj<NonNullable<LocalNote['sections']>>({
  speech: str(RAW),
  screen: str(RAW),
  points: str(BODY),
  facts: str(BODY),
  overview: str(BODY),
  analysis: str(BODY),
  extend: str(BODY),
  actions: str(BODY),
  caveat: str(BODY),
  caption: str(BODY),
});
const READING = obj<NonNullable<LocalNote['reading']>>({ relatedKnowledge: str(BODY), actions: str(BODY) });
const ids = list(key, 20);
const NEXT = obj<NextReading>({
  assets: list(obj({ id: key, timeMs: num }) as Read<{ id: string; timeMs?: number }>),
  evidence: list(obj({ id: key, text: line, kind: title, assetIds: ids }) as Read<{ id: string; text?: string; kind?: string; assetIds?: string[] }>, 300),
  sections: list(
    obj({ id: key, kind: title, role: title, title, body: str(BODY), uncertainty: line, evidenceIds: ids }),
    60,
  ),
});
const LOCAL = obj<LocalNote>({
  id: key,
  title,
  date: title,
  col: title,
  lede: line,
  author: title,
  tags: list(title, 20),
  mat: MATERIALS,
  url: line,
  score: num,
  deep: bool,
  sections: SECTIONS,
  reading: READING,
  nextReading: NEXT,
});

const SAMPLING_NOTE = /^(Adaptive sample of|sampled .* frames|first\/last video frame PTS|frame PTS)/i;
const EARLY_ARCHIVE_CAVEAT = '该篇目来自早期历史归档，原文逐字稿尚未补齐，以下内容整理自既有笔记摘要。';

function materialString(mat: Materials | undefined, images = false): string {
  let code = '';
  if (mat?.speech) code += 's';
  if (mat?.screen) code += 'f';
  if (images) code += 'i';
  if (mat?.caption) code += 'c';
  return code.includes('c') ? code : `${code}c`;
}

function awemeFromUrl(url: string | undefined | null): string | null {
  const m = url ? /\/(?:video|note)\/(\d{10,})/.exec(url) : null;
  return m ? (m[1] as string) : null;
}

function todayUtc(): string {
  return new Date().toISOString().slice(0, 10);
}

export function buildReaderDoc(
  note: LocalNote,
  idxNum = 1,
  collectionId: string | null = null,
  extra?: { nextReading?: NextReading | null; reading?: LocalNote['reading'] },
): ReaderDoc {
  note = LOCAL(note) ?? { id: '' };
  const sections = { ...note.sections };
  const reading = READING(extra?.reading) ?? note.reading ?? null;
  const next = NEXT(extra?.nextReading) ?? note.nextReading ?? null;
  if (reading?.relatedKnowledge) {
    sections.extend = [sections.extend ?? '', '### 关联知识', reading.relatedKnowledge].filter((s) => s !== '').join('\n\n');
    if (typeof reading.actions === 'string') sections.actions = reading.actions;
  }
  let segs = buildSegments(sections.speech, 0);
  let frames = buildFrames(sections.screen, 0);
  let durSec = 0;
  const evidenceIds = new Map<string, string>();
  const assets = next?.assets ?? [];
  if (assets.length > 0) {
    durSec = Math.round(Math.max(...assets.map((a) => a.timeMs ?? 0)) / 1000);
    const assetTime = new Map(assets.map((a) => [a.id, a.timeMs ?? 0]));
    const evSegs: Segment[] = [];
    const evFrames: Frame[] = [];
    for (const ev of next?.evidence ?? []) {
      const text = (ev.text ?? '').trim();
      if (!text) continue;
      const t = formatClock(Math.round((assetTime.get(ev.assetIds?.[0] ?? '') ?? 0) / 1000));
      if (ev.kind === 'screen_text' || ev.kind === 'visual') {
        const split = text.split(/ \/ |\r?\n/).map((l) => l.trim()).filter((l) => l !== '');
        const kind = frameKind(text, split.length);
        const lines = split.map((l) => frameLine(l, kind)).filter((l) => l !== '');
        const fid = `f${evFrames.length + 1}`;
        evFrames.push({ id: fid, t, kind, title: cut(lines[0] ?? '画面文字', 22), lines: lines.slice(0, 4) });
        evidenceIds.set(ev.id, fid);
      } else {
        const sid = `s${String(evSegs.length + 1).padStart(2, '0')}`;
        evSegs.push({ id: sid, t, x: text });
        evidenceIds.set(ev.id, sid);
      }
    }
    if (evSegs.length) segs = evSegs;
    if (evFrames.length) frames = evFrames;
  }
  const imgs: ReaderImage[] = [];
  let actionsText = sections.actions ?? '';
  let related = '';
  const relatedAt = actionsText.lastIndexOf('### 关联知识');
  if (relatedAt >= 0) {
    related = actionsText.slice(relatedAt + '### 关联知识'.length).trim();
    actionsText = actionsText.slice(0, relatedAt);
  }
  const lede = note.lede ?? '';
  // A title is one line wherever it is shown or exported, even when a note file wraps it.
  const title = oneLine(note.title ?? '') || '未命名收藏';
  let tk: ReaderDoc['tk'] = [];
  const deepSections: DeepSection[] = [];
  let steps: ReaderDoc['steps'] = [];
  const nextSections = (next?.sections ?? []).filter((s) => (s.body ?? '').trim() !== '');
  if (nextSections.length > 0) {
    nextSections.forEach((s, i) => {
      const body = (s.body ?? '').trim();
      // An evidence id that named no usable evidence would be a marker pointing nowhere.
      const mapped = (s.evidenceIds ?? [])
        .map((e) => evidenceIds.get(e))
        .filter((e): e is string => e !== undefined)
        .slice(0, 3);
      const refs = mapped.length ? mapped : matchRefs(body, segs, frames, imgs);
      if (s.kind === 'extension') {
        steps.push({ t: `${s.title ?? ''}：${body}`, refs });
        return;
      }
      const kind = s.kind === 'interpretation' ? 'interpretation' : 'source';
      const section: DeepSection = {
        id: s.id || `ds${i + 1}`,
        role: s.role || (kind === 'interpretation' ? '深度剖析' : '核心拆解'),
        title: s.title || `核心段落 ${i + 1}`,
        body,
        kind,
        refs,
      };
      if (s.uncertainty) section.uncertainty = s.uncertainty;
      deepSections.push(section);
    });
    tk = deepSections.slice(0, 6).map((d) => ({ p: `${d.title} — ${firstSentence(d.body)}`, refs: d.refs }));
  } else {
    let points = bulletLines(sections.points);
    if (!points.length) points = bulletLines(sections.facts);
    if (!points.length && sections.overview) {
      const paragraphs = sections.overview.split(/\r?\n\s*\r?\n/).map((p) => p.trim()).filter((p) => chars(p) >= 16);
      points = paragraphs.length > 1 ? paragraphs.slice(1) : paragraphs;
    }
    if (!points.length && lede) points = [lede];
    tk = points.slice(0, 6).map((p) => ({ p, refs: matchRefs(p, segs, frames, imgs) }));
    steps = bulletLines(actionsText).slice(0, 6).map((t) => ({ t, refs: matchRefs(t, segs, frames, imgs) }));
    const analysis = (sections.analysis ?? '').trim();
    if (chars(analysis) >= 30) {
      deepSections.push({ id: 'ds-analysis', role: '深度分析', title: '底层逻辑与取舍', body: analysis, kind: 'interpretation', refs: matchRefs(analysis, segs, frames, imgs) });
    }
    const extend = [sections.extend ?? '', related].map((s) => s.trim()).filter((s) => s !== '').join('\n\n');
    if (chars(extend) >= 20) {
      deepSections.push({ id: 'ds-extend', role: '延展关联', title: '关联知识与补充视角', body: extend, kind: 'extension', refs: [] });
    }
  }
  const cav = bulletLines(sections.caveat).filter((c) => !SAMPLING_NOTE.test(c)).slice(0, 4);
  for (const d of deepSections) if (d.role === '没说透') cav.push(`${d.title}：${firstSentence(d.body)}`);
  if (cav.length === 0 && segs.length === 0 && frames.length === 0) cav.push(EARLY_ARCHIVE_CAVEAT);

  const quotable = segs.filter((s) => isQuotable(s.x));
  const preferred = quotable.find((s) => chars(s.x.trim()) >= 14 && chars(s.x.trim()) <= 64) ?? quotable[0];
  let quote: ReaderDoc['quote'];
  if (preferred) quote = { t: preferred.x, ref: preferred.id };
  else {
    const frame = frames.find((f) => f.lines.length > 0 && isQuotable(f.lines.join(' ')));
    if (frame) quote = { t: frame.lines.join(' '), ref: frame.id };
    else quote = { t: lede || tk[0]?.p || title, ref: frames[0]?.id ?? segs[0]?.id ?? null };
  }
  const overviewFirst = (sections.overview ?? '').split(/\r?\n/).map((l) => cleanLine(l)).find((l) => l !== '');
  return {
    id: note.id ?? null,
    collectionId,
    awemeId: awemeFromUrl(note.url),
    legacyNoteId: note.id ?? null,
    col: normalizeColumn(note.col),
    title,
    author: cleanAuthor(note.author),
    date: note.date ?? '',
    durSec,
    mat: materialString(note.mat),
    lede,
    one: overviewFirst || lede || title,
    quote,
    tk,
    deepSections,
    steps,
    cav,
    segs,
    frames,
    imgs,
    cap: sections.caption ?? '',
    tags: note.tags ?? [],
    sourceUrl: note.url ?? '',
    idxNum,
  };
}

export interface ArchivedReply {
  note?: {
    legacyNoteId?: string;
    title?: string;
    collectedDate?: string;
    subCol?: string;
    mainCol?: string;
    legacyCol?: string;
    authorName?: string;
    isStub?: boolean;
    sourceUrl?: string;
    collectionId?: string | null;
    awemeId?: string | null;
    payload?: {
      rawTitle?: string;
      score?: number;
      lede?: string;
      tags?: string[];
      mat?: Materials;
      text?: string;
      acts?: number;
      path?: string;
      sections?: LocalNote['sections'];
      nextReading?: NextReading | null;
      reading?: LocalNote['reading'];
    };
  };
}

// The archived note's fields become a local note, which the builder reads through its shape;
// only what it does not read again is read here.
export function buildLegacyReaderDoc(reply: ArchivedReply, idxNum = 1): ReaderDoc {
  const n: Json = (isObj(reply) && isObj(reply.note) && reply.note) || {};
  const payload: Json = isObj(n.payload) ? n.payload : {};
  const note = {
    id: n.legacyNoteId ?? '',
    title: title(n.title) ?? payload.rawTitle,
    date: title(n.collectedDate) || todayUtc(),
    col: [n.subCol, n.mainCol, n.legacyCol].find((c) => title(c)),
    lede: payload.lede ?? '',
    tags: payload.tags,
    mat: payload.mat ?? { caption: true },
    score: payload.score ?? 4,
    deep: n.isStub !== true,
    sections: payload.sections,
    author: n.authorName,
    url: n.sourceUrl,
  } as LocalNote;
  const doc = buildReaderDoc(note, idxNum, key(n.collectionId) ?? null, {
    nextReading: payload.nextReading as NextReading,
    reading: payload.reading as LocalNote['reading'],
  });
  doc.awemeId = key(n.awemeId) ?? doc.awemeId;
  return doc;
}

// ---- documents from item details ----

export interface ItemDetail {
  ok?: boolean;
  collectionId?: string | null;
  content?: {
    aweme_id?: string;
    title?: string;
    structured_summary?: string;
    transcript_text?: string;
    visual_ocr_text?: string;
    duration_sec?: number;
    evidence_json?: string;
    status?: string;
    media_type?: string;
    author_name?: string;
    quality_reason?: string;
  } | null;
  reading?: { custom_col?: string | null } | null;
  notes?: unknown[];
  pendingJob?: { status?: string; mediaReady?: boolean; errorCode?: string | null } | null;
}

interface EvidenceEntry {
  id?: string;
  type?: string;
  text?: string;
  title?: string;
  time?: string | number;
  startSec?: number;
  url?: string;
}

// The cloud writes times as "0:05", "[00:05]", "1:02:03" or plain seconds: each is shown the
// one way the reader sorts by. A time text that names no clock stays as written.
function evidenceClock(e: EvidenceEntry, index: number, step: number): string {
  if (typeof e.time === 'number' && Number.isFinite(e.time)) return formatClock(e.time);
  if (typeof e.time === 'string' && e.time.trim() !== '') {
    const t = e.time.trim();
    const sec = /^\d+(?:\.\d+)?$/.test(t) ? Number(t) : clockSeconds(t);
    return sec === null ? t : formatClock(sec);
  }
  if (typeof e.startSec === 'number' && Number.isFinite(e.startSec)) return formatClock(e.startSec);
  return formatClock(index * step);
}

const DETAIL = obj<ItemDetail>({
  ok: bool,
  collectionId: key,
  content: obj({
    aweme_id: key,
    title,
    structured_summary: json,
    transcript_text: str(RAW),
    visual_ocr_text: str(RAW),
    duration_sec: num,
    evidence_json: json,
    status: title,
    media_type: title,
    author_name: title,
    quality_reason: line,
  }),
  reading: obj({ custom_col: title }),
  notes: () => undefined,
  pendingJob: obj({ status: title, mediaReady: bool, errorCode: title }),
});
// A time comes as seconds or as a clock text.
const EVIDENCE = obj<EvidenceEntry>({ id: key, type: title, text: line, title, time: (v) => num(v) ?? title(v), startSec: num, url: image });

export function buildItemReaderDoc(raw: ItemDetail, idxNum = 1): ReaderDoc {
  const detail = DETAIL(raw) ?? {};
  const content = detail.content ?? {};
  const summary = parseSummary(content.structured_summary);
  const rawTitle = content.title ?? '';
  const { tags: hashtags } = extractHashtags(rawTitle);
  const title = cleanTitle(rawTitle);
  const cls = classifyColumn(null, title, hashtags, [title, summary.oneSentence ?? ''].join(' '));
  const dur = typeof content.duration_sec === 'number' && content.duration_sec > 0 ? content.duration_sec : 0;
  let segs = buildSegments(content.transcript_text, dur);
  let frames = buildFrames(content.visual_ocr_text, dur);
  let imgs: ReaderImage[] = [];
  if (content.evidence_json) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(content.evidence_json);
    } catch {
      parsed = null;
    }
    const entries = list(EVIDENCE, 300)(parsed) ?? [];
    if (entries.length > 0) {
      const eSegs: Segment[] = [];
      const eFrames: Frame[] = [];
      const eImgs: ReaderImage[] = [];
      entries.forEach((e) => {
        const text = (e.text ?? '').trim();
        if (e.type === 'gallery' || e.type === 'image') {
          const no = eImgs.length + 1;
          eImgs.push({
            id: e.id && /^i\d+$/.test(e.id) ? e.id : `i${no}`,
            no,
            title: e.title || `原图 ${no}`,
            lines: text ? text.split(/\r?\n/).map((l) => l.trim()).filter((l) => l !== '') : [],
            url: e.url ?? '',
          });
        } else if (e.type === 'visual' || e.type === 'frame') {
          if (!text && !e.title) return;
          const split = text.split(/\r?\n/).map((l) => l.trim()).filter((l) => l !== '');
          const kind = frameKind(text, split.length);
          const lines = split.map((l) => frameLine(l, kind)).filter((l) => l !== '');
          const title = typeof e.title === 'string' ? frameLine(e.title, kind) : '';
          eFrames.push({
            id: `f${eFrames.length + 1}`,
            t: evidenceClock(e, eFrames.length, 15),
            kind,
            title: title || cut(lines[0] ?? text, 18),
            lines: lines.slice(0, 4),
          });
        } else if (text) {
          eSegs.push({ id: `s${String(eSegs.length + 1).padStart(2, '0')}`, t: evidenceClock(e, eSegs.length, 12), x: text });
        }
      });
      if (eSegs.length) segs = eSegs;
      if (eFrames.length) frames = eFrames;
      if (eImgs.length) imgs = eImgs;
    }
  }
  const picturePost = content.media_type === 'image_album' || content.media_type === 'image_post';
  const hasContent = Boolean(summary.oneSentence) || summary.coreArguments.length > 0 || segs.length > 0 || frames.length > 0 || imgs.length > 0;
  const job = detail.pendingJob ?? null;
  let readingState: NonNullable<ReaderDoc['readingState']>;
  if ((content.status === 'failed' || content.status === 'insufficient' || job?.status === 'failed') && !hasContent) {
    readingState = 'failed';
  } else if (!hasContent && content.status !== 'complete') {
    if ((job?.status === 'running' || job?.status === 'queued') && job.mediaReady) readingState = 'enriching';
    else if (picturePost || (job && job.mediaReady === false)) readingState = 'pending_fetch';
    else readingState = 'enriching';
  } else readingState = 'ready';

  let lede = '';
  let one = '';
  let tk: ReaderDoc['tk'] = [];
  let quote: ReaderDoc['quote'] = { t: '', ref: null };
  if (readingState === 'ready') {
    lede = summary.oneSentence ?? '';
    one = summary.oneSentence ?? '';
    const qt =
      summary.goldenQuote || segs[0]?.x || imgs[0]?.lines[0] || frames[0]?.lines[0] || summary.oneSentence || title;
    quote = { t: qt, ref: matchRefs(qt, segs, frames, imgs)[0] ?? null };
    tk = summary.coreArguments.length
      ? summary.coreArguments.map((a) => ({ p: a.point, refs: matchRefs([a.point, a.quote ?? ''].join(' '), segs, frames, imgs) }))
      : [{ p: summary.oneSentence ?? title, refs: matchRefs(summary.oneSentence ?? title, segs, frames, imgs) }];
  }
  let mat = '';
  if (segs.length) mat += 's';
  if (frames.length) mat += 'f';
  if (imgs.length || picturePost) mat += 'i';
  if (title) mat += 'c';
  const tags: string[] = [];
  for (const t of [...(summary.tags ?? []), ...hashtags]) if (!tags.includes(t)) tags.push(t);
  const awemeId = content.aweme_id ?? null;
  return {
    id: awemeId,
    collectionId: detail.collectionId ?? null,
    awemeId,
    legacyNoteId: null,
    col: normalizeColumn(detail.reading?.custom_col || summary.category || cls.col),
    title,
    author: cleanAuthor(content.author_name),
    date: todayUtc(),
    durSec: dur,
    mat: mat || 'c',
    lede,
    one,
    quote,
    tk,
    deepSections: [],
    steps: summary.actions.slice(0, 6).map((t) => ({ t, refs: matchRefs(t, segs, frames, imgs) })),
    cav: content.quality_reason ? [content.quality_reason] : [],
    segs,
    frames,
    imgs,
    cap: rawTitle,
    tags: tags.slice(0, 8),
    sourceUrl: awemeId ? platformUrl(awemeId, picturePost) : '',
    idxNum,
    readingState,
    pendingJobStatus: job?.status ?? null,
    pendingErrorCode: job?.errorCode ?? (content.status === 'insufficient' ? 'INSUFFICIENT_TRANSCRIPT' : null),
    mediaType: content.media_type ?? null,
    qualityReason: content.quality_reason ?? null,
  };
}

// ---- references and export ----

export function resolveRef(doc: ReaderDoc, ref: string | null | undefined): { id: string; type: 's' | 'i' | 'f'; label: string; t: string; text: string } | null {
  if (!ref) return null;
  const lower = ref.toLowerCase();
  if (lower.startsWith('s')) {
    const s = doc.segs.find((x) => x.id.toLowerCase() === lower);
    return s ? { id: s.id, type: 's', label: '口播', t: s.t, text: s.x } : null;
  }
  if (lower.startsWith('i') || ref.startsWith('图')) {
    const img = doc.imgs.find((x) => x.id.toLowerCase() === lower || x.title === ref || `图 ${x.no}` === ref);
    // the label already says 图: the time part is the image's number alone, so "{label} {t}"
    // reads "图 3" in chips, the export and the poster
    return img ? { id: img.id, type: 'i', label: '图', t: String(img.no), text: img.lines.join(' / ') || img.title } : null;
  }
  const f = doc.frames.find((x) => x.id.toLowerCase() === lower);
  return f ? { id: f.id, type: 'f', label: '画面', t: f.t, text: f.lines.join(' / ') || f.title } : null;
}

export interface MarginNote {
  phrase?: string;
  note?: string;
  date?: string;
}

export function exportMarkdown(doc: ReaderDoc, marginNotes: readonly MarginNote[] = []): string {
  const parts: string[] = [`# ${oneLine(doc.title)}`];
  if (doc.quote.t) {
    const r = resolveRef(doc, doc.quote.ref);
    parts.push(`> ${doc.quote.t}${r ? `（${r.label} ${r.t}）` : ''}`);
  }
  if (doc.one) parts.push(`**一句话**：${doc.one}\n`);
  if (doc.tk.length) parts.push(['## 要点', ...doc.tk.map((k, i) => `${i + 1}. ${k.p}`)].join('\n'));
  if (doc.deepSections.length) {
    parts.push(`\n\n## 深度拆解\n${doc.deepSections.map((d) => `### ${oneLine(`${d.role} · ${d.title}`)}\n\n${d.body}`).join('\n\n')}`);
  }
  if (doc.steps.length) parts.push(`\n\n## 怎么做\n${doc.steps.map((s, i) => `${i + 1}. ${s.t}`).join('\n')}`);
  const notes = marginNotes.filter((m) => m.phrase || m.note);
  if (notes.length) {
    parts.push(
      `\n\n## 我的纸页眉批\n${notes.map((m) => `- 「${m.phrase ?? ''}」${m.note ? ` —— ${m.note}` : ''}${m.date ? `（${m.date}）` : ''}`).join('\n')}`,
    );
  }
  const source = [doc.author ? `@${doc.author}` : '', doc.date, doc.sourceUrl].filter((p) => p !== '').join(' · ');
  if (source) parts.push(`来源：${source}`);
  return parts.filter((p) => p !== '').join('\n');
}
