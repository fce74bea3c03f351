// The share poster: one verbatim quote of a note drawn on a 1080×1440 canvas in one of two
// templates. Everything drawn is generated here or is text: no picture is ever loaded into the
// canvas, so it can never be tainted and export always works. No React here.
import { coverTitleLines, hashSeed, xorshiftRandom } from '../../kit/covers/covers';
import { columnInfo } from '../../data/fmt/columns';
import { resolveRef, type ReaderDoc } from '../../data/fmt/reader';

export const POSTER_WIDTH = 1080;
export const POSTER_HEIGHT = 1440;

export type PosterTemplate = 'gallery' | 'bookmark';

export interface PosterInput {
  id: string;
  idxNum: number;
  col: string;
  title: string;
  author: string;
  date: string;
  issueNo: number;
  text: string;
  srcLabel: string;
  refText: string;
}

export interface PosterCandidate {
  text: string;
  ref: string | null;
  refText: string;
}

export const FONT_SERIF = '"Songti SC","STSong","Noto Serif SC",serif';
export const FONT_SANS = '"PingFang SC","Hiragino Sans GB","Noto Sans SC",sans-serif';
export const FONT_ITALIC = '"Didot","Bodoni 72",Georgia,serif';

const INK = '#151618';
const GREY = '#4C5057';
const BROWN = '#754E10';
const SEAL = '#B03224';
const PAPER = '#EAEAE5';
const PATTERN_LIGHT = '#F4F4F0';

export function posterFileName(id: string, template: PosterTemplate): string {
  return template === 'bookmark' ? `晓笺-${id}-素雅纸签.png` : `晓笺-${id}-精装画报.png`;
}

function refTextOf(doc: ReaderDoc, ref: string | null | undefined): string {
  const r = resolveRef(doc, ref);
  return r ? `${r.label} ${r.t}` : '';
}

// The quotes a poster can carry, each once: the lead quote, then the evidence behind each key
// point (or the point itself when its evidence is gone); the summary only when nothing else.
export function posterCandidates(doc: ReaderDoc): PosterCandidate[] {
  const out: PosterCandidate[] = [];
  const seen = new Set<string>();
  const add = (text: string, ref: string | null) => {
    const t = text.trim();
    if (!t || seen.has(t)) return;
    seen.add(t);
    out.push({ text: t, ref, refText: ref ? refTextOf(doc, ref) : '' });
  };
  add(doc.quote.t, doc.quote.ref);
  for (const point of doc.tk) {
    const resolved = resolveRef(doc, point.refs[0]);
    if (resolved) add(resolved.text, resolved.id);
    else add(point.p, null);
  }
  if (out.length === 0) add(doc.one || doc.title, null);
  return out;
}

export interface ShownQuote {
  text: string;
  srcLabel: string;
  refText: string;
}

export function shownQuote(doc: ReaderDoc, candidates: readonly PosterCandidate[], index: number, custom: string | null): ShownQuote {
  if (custom) return { text: custom, srcLabel: '纸页划线摘录', refText: refTextOf(doc, doc.quote.ref) };
  if (candidates.length === 0) return { text: doc.title, srcLabel: '原话摘录', refText: '' };
  const c = candidates[((index % candidates.length) + candidates.length) % candidates.length] as PosterCandidate;
  return { text: c.text, srcLabel: '原话摘录', refText: c.refText };
}

export function posterInput(doc: ReaderDoc, issueNo: number, quote: ShownQuote): PosterInput {
  return {
    id: doc.id ?? doc.awemeId ?? doc.legacyNoteId ?? '',
    idxNum: doc.idxNum,
    col: doc.col,
    title: doc.title,
    author: doc.author,
    date: doc.date,
    issueNo: Math.max(1, Math.floor(issueNo) || 1),
    text: quote.text,
    srcLabel: quote.srcLabel,
    refText: quote.refText,
  };
}

export function posterCopyText(input: PosterInput): string {
  const who = input.author ? `@${input.author}《${input.title}》` : `《${input.title}》`;
  return `「${input.text}」\n—— ${who}${input.refText ? `（${input.refText}）` : ''}`;
}

// Characters that may hang at the end of a full line instead of opening the next one.
const HANGING = new Set(Array.from('，。、；：？！）」』》〉…—·.,;:?!)]'));

// A word of Latin script (with its digits, apostrophes and inner hyphens) is kept whole on a
// line; everything else breaks between any two characters.
const WORD = /^[A-Za-z0-9\u00C0-\u024F'’-]{2,}$/;
const TOKENS = /[A-Za-z0-9\u00C0-\u024F'’-]+|\s+|[\s\S]/gu;
const OPENING_AT_END = /[「『《〈（(“‘[]+$/u;

// Greedy line breaking by measured width. Latin words move to the next line whole (a word
// wider than the line is broken between its characters); other text breaks between code
// points; a closing mark that does not fit stays on its line rather than starting the next
// one; a line never starts with the blank it was broken at.
export function breakLines(text: string, width: number, measure: (s: string) => number): string[] {
  const lines: string[] = [];
  let line = '';
  const end = () => {
    lines.push(line.trimEnd());
    line = '';
  };
  const addChar = (ch: string) => {
    const next = line + ch;
    if (line.trim() !== '' && measure(next) > width) {
      if (HANGING.has(ch)) {
        line = next;
        end();
      } else {
        end();
        line = ch;
      }
    } else {
      line = next;
    }
  };
  for (const token of text.match(TOKENS) ?? []) {
    if (/^\s+$/.test(token)) {
      if (line.trim() === '') continue;
      if (measure(line + token) > width) end();
      else line += token;
      continue;
    }
    if (!WORD.test(token)) {
      for (const ch of token) addChar(ch);
      continue;
    }
    if (measure(line + token) <= width) {
      line += token;
      continue;
    }
    // the word opens the next line, and an opening mark just before it goes along
    const carry = OPENING_AT_END.exec(line)?.[0] ?? '';
    if (line.trim() !== '' && carry.length < line.trimEnd().length) {
      line = line.slice(0, line.length - carry.length);
      end();
      line = carry;
    }
    if (measure(line + token) <= width) line += token;
    else for (const ch of token) addChar(ch);
  }
  // a hanging mark at the very end leaves nothing over: no empty line after it
  if (line.trim() !== '' || lines.length === 0) lines.push(line.trimEnd());
  return lines;
}

const CUT_MARK = '…';
const LATIN_CHAR = /^[A-Za-z0-9\u00C0-\u024F'’-]$/;
const CLOSERS = new Set(Array.from('」』》〉)）'));
const TRAILING_STOPS = /[\s，。、；：,.;:·—-]+$/u;

// At most `max` lines of a text; a text that runs longer ends in "…" on its last kept line,
// before its closing bracket when it has one ("…」"), shortened until that still fits.
export function fitLines(text: string, width: number, max: number, measure: (s: string) => number): { lines: string[]; cut: boolean } {
  const lines = breakLines(text, width, measure);
  if (lines.length <= max) return { lines, cut: false };
  const chars = Array.from(text.trimEnd());
  const closer = chars.length > 0 && CLOSERS.has(chars[chars.length - 1] as string) ? (chars[chars.length - 1] as string) : '';
  const tail = CUT_MARK + closer;
  const kept = lines.slice(0, Math.max(1, max));
  let last = Array.from(kept[kept.length - 1] as string);
  const joined = () => last.join('').replace(TRAILING_STOPS, '') + tail;
  let shortened = false;
  while (last.length > 0 && measure(joined()) > width) {
    last.pop();
    shortened = true;
  }
  // a Latin word is not cut in two: what is left of it goes, unless it is all the line holds
  if (shortened && LATIN_CHAR.test(last[last.length - 1] ?? '')) {
    let wordStart = last.length;
    while (wordStart > 0 && LATIN_CHAR.test(last[wordStart - 1] as string)) wordStart--;
    if (wordStart > 0) last = last.slice(0, wordStart);
  }
  kept[kept.length - 1] = joined();
  return { lines: kept, cut: true };
}

export function rnd(x: number): number {
  return Math.floor(x + 0.5);
}

export function quoteSize(template: PosterTemplate, text: string): number {
  const c = Array.from(text).length;
  if (template === 'bookmark') return c <= 34 ? 54 : c <= 62 ? 46 : 39;
  return c <= 34 ? 52 : c <= 62 ? 44 : 38;
}

type Ctx = CanvasRenderingContext2D;

function font(ctx: Ctx, weight: string, size: number, family: string): void {
  ctx.font = `${weight} ${size}px ${family}`;
}

function wrap(ctx: Ctx, text: string, width: number, max: number): string[] {
  return fitLines(text, width, max, (s) => ctx.measureText(s).width).lines;
}

// The width of a text in a canvas font, as the layouts below ask for it.
export type FontMeasure = (text: string, font: string) => number;

function fontOf(weight: string, size: number, family: string): string {
  return `${weight} ${size}px ${family}`;
}

export interface GalleryLayout {
  size: number;
  lineHeight: number;
  font: string;
  lines: string[];
  cut: boolean;
  // first baseline of the quote
  first: number;
  // baselines of the author line and of each title line
  author: number;
  titleLines: string[];
  titleBaselines: number[];
}

export const GALLERY_TEXT_WIDTH = 856;
export const GALLERY_RULE_Y = 1226;
// the title's last line keeps this much room above the dashed rule (its descent and a gap)
const GALLERY_RULE_GAP = 22;
const GALLERY_MIN_SIZE = 30;
const GALLERY_MAX_LINES = 6;

// Where the gallery poster sets its quote, author and title. The author and title sit below
// the quote's real height; when a quote would push them onto the dashed rule it is set
// smaller, down to 30 px, and cut with "…" past what fits at that size.
export function galleryLayout(text: string, title: string, measure: FontMeasure): GalleryLayout {
  const titleFont = fontOf('500', 24, FONT_SERIF);
  const titleLines = fitLines(`《${title}》`, GALLERY_TEXT_WIDTH, 2, (s) => measure(s, titleFont)).lines;
  // the lowest baseline the quote's last line may take
  const lowest = GALLERY_RULE_Y - GALLERY_RULE_GAP - 78 - 42 - 36 * (titleLines.length - 1);
  let size = quoteSize('gallery', text);
  for (;;) {
    const lineHeight = rnd(1.72 * size);
    const font = fontOf('800', size, FONT_SERIF);
    // two lines always fit below the source line; from three on they start at 828
    const most = Math.max(2, Math.min(GALLERY_MAX_LINES, Math.floor((lowest - 828) / lineHeight) + 1));
    const { lines, cut } = fitLines(`「${text}」`, GALLERY_TEXT_WIDTH, most, (s) => measure(s, font));
    if (cut && size > GALLERY_MIN_SIZE) {
      size -= 2;
      continue;
    }
    const first = lines.length <= 2 ? 856 : 828;
    const author = first + (lines.length - 1) * lineHeight + 78;
    return { size, lineHeight, font, lines, cut, first, author, titleLines, titleBaselines: titleLines.map((_l, i) => author + 42 + 36 * i) };
  }
}

function diamond(ctx: Ctx, cx: number, cy: number, side: number, color: string): void {
  ctx.save();
  ctx.translate(cx, cy);
  ctx.rotate(Math.PI / 4);
  ctx.fillStyle = color;
  ctx.fillRect(-side / 2, -side / 2, side, side);
  ctx.restore();
}

function roundedRect(ctx: Ctx, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

export function drawSeal(ctx: Ctx, x: number, y: number, s: number, text: string): void {
  ctx.save();
  roundedRect(ctx, x, y, s, s, 8);
  ctx.fillStyle = SEAL;
  ctx.fill();
  ctx.strokeStyle = 'rgba(247,247,244,.32)';
  ctx.lineWidth = 3;
  ctx.strokeRect(x + 6, y + 6, s - 12, s - 12);
  const chars = Array.from(text);
  font(ctx, '900', rnd(0.34 * s), FONT_SERIF);
  ctx.fillStyle = '#F7F7F4';
  ctx.textAlign = 'center';
  ctx.fillText(chars[0] ?? '', x + s / 2, y + 0.33 * s);
  ctx.fillText(chars[1] ?? '', x + s / 2, y + 0.69 * s);
  ctx.restore();
}

// A square of cells that only looks like a QR code; it encodes nothing.
export function drawPattern(ctx: Ctx, seed: string, x: number, y: number, s: number, dark: string, light: string): void {
  const draw = xorshiftRandom((hashSeed(seed) + 7) >>> 0);
  const cell = s / 27;
  const size = Math.ceil(cell);
  ctx.save();
  ctx.fillStyle = light;
  ctx.fillRect(x, y, s, s);
  ctx.fillStyle = dark;
  for (let gy = 0; gy < 25; gy++) {
    for (let gx = 0; gx < 25; gx++) {
      const inCorner = (gx < 8 && gy < 8) || (gx >= 17 && gy < 8) || (gx < 8 && gy >= 17);
      if (inCorner) continue;
      if (draw() < 0.47) ctx.fillRect(x + (gx + 1) * cell, y + (gy + 1) * cell, size, size);
    }
  }
  for (const [fx, fy] of [
    [0, 0],
    [18, 0],
    [0, 18],
  ] as const) {
    const ox = x + (fx + 1) * cell;
    const oy = y + (fy + 1) * cell;
    ctx.fillStyle = dark;
    ctx.fillRect(ox, oy, 7 * cell, 7 * cell);
    ctx.fillStyle = light;
    ctx.fillRect(ox + cell, oy + cell, 5 * cell, 5 * cell);
    ctx.fillStyle = dark;
    ctx.fillRect(ox + 2 * cell, oy + 2 * cell, 3 * cell, 3 * cell);
  }
  ctx.restore();
}

function vline(ctx: Ctx, x: number, y: number, h: number, width: number, color: string): void {
  ctx.strokeStyle = color;
  ctx.lineWidth = width;
  ctx.beginPath();
  ctx.moveTo(x, y);
  ctx.lineTo(x, y + h);
  ctx.stroke();
}

export function drawCover(
  ctx: Ctx,
  input: Pick<PosterInput, 'id' | 'col' | 'idxNum' | 'issueNo' | 'title'>,
  x: number,
  y: number,
  w: number,
  h: number,
  withText: boolean,
): void {
  const column = columnInfo(input.col);
  const c = column.hue;
  const draw = xorshiftRandom(hashSeed(input.id));
  const u = (c + 22 + Math.floor(24 * draw())) % 360;
  ctx.save();
  ctx.beginPath();
  ctx.rect(x, y, w, h);
  ctx.clip();

  const gradient = ctx.createLinearGradient(x, y, x + w, y + h);
  gradient.addColorStop(0, `hsl(${c}, 24%, ${18 + Math.floor(4 * draw())}%)`);
  gradient.addColorStop(1, `hsl(${u}, 26%, ${28 + Math.floor(6 * draw())}%)`);
  ctx.fillStyle = gradient;
  ctx.fillRect(x, y, w, h);
  const step = Math.max(6, rnd(w / 90));
  ctx.fillStyle = 'rgba(246,246,242,.038)';
  for (let gx = x; gx < x + w; gx += step) ctx.fillRect(gx, y, 1, h);
  for (let gy = y; gy < y + h; gy += step) ctx.fillRect(x, gy, w, 1);

  const accent = (alpha: number) => `hsla(${(c + 32) % 360}, 46%, 76%, ${alpha})`;
  const k = (input.idxNum + hashSeed(`${input.id}v`)) % 6;
  const m = Math.min(w, h);
  if (k === 0 || k === 4) {
    const s = 0.26 * m;
    const cx = x + 0.68 * w;
    const cy = y + 0.38 * h;
    ctx.fillStyle = accent(0.28);
    ctx.beginPath();
    ctx.arc(cx, cy, s, 0, Math.PI * 2);
    ctx.fill();
    ctx.strokeStyle = accent(0.34);
    ctx.lineWidth = Math.max(1.5, w / 360);
    ctx.beginPath();
    ctx.arc(cx, cy, 1.24 * s, 0, Math.PI * 2);
    ctx.stroke();
    for (let i = 0; i < 4; i++) {
      ctx.fillStyle = `rgba(246,246,242,${(0.22 - 0.04 * i).toFixed(2)})`;
      ctx.fillRect(x + 0.08 * w, cy + 0.52 * s + 0.034 * h * i, 0.84 * w, Math.max(1.5, 4 - 0.7 * i));
    }
  } else if (k === 1 || k === 5) {
    for (let i = 0; i < 5; i++) {
      ctx.strokeStyle =
        i % 2 === 1 ? `hsla(${(c + 185) % 360}, 30%, 72%, ${(0.32 - 0.04 * i).toFixed(2)})` : accent(Number((0.36 - 0.05 * i).toFixed(2)));
      ctx.lineWidth = i === 1 ? Math.max(4, 0.022 * w) : Math.max(1.5, 0.003 * w);
      ctx.beginPath();
      ctx.arc(x + 0.92 * w, y + 0.95 * h, (0.22 + 0.13 * i) * m, 0, Math.PI * 2);
      ctx.stroke();
    }
  } else {
    [-10, -3, 4].forEach((deg, i) => {
      ctx.save();
      ctx.translate(x + 0.68 * w, y + 0.46 * h);
      ctx.rotate((deg * Math.PI) / 180);
      if (i === 2) {
        ctx.fillStyle = accent(0.2);
        ctx.fillRect(-0.16 * w, -0.22 * h, 0.32 * w, 0.42 * h);
      }
      ctx.strokeStyle = 'rgba(246,246,242,.24)';
      ctx.lineWidth = Math.max(1.5, w / 420);
      ctx.strokeRect(-0.16 * w, -0.22 * h, 0.32 * w, 0.42 * h);
      ctx.restore();
    });
  }

  const b = Math.max(8, rnd(0.046 * w));
  ctx.fillStyle = `hsla(${c}, 24%, 12%, .58)`;
  ctx.fillRect(x, y, b, h);
  vline(ctx, x + b, y, h, Math.max(1.5, 0.003 * w), 'rgba(9,10,12,.34)');
  vline(ctx, x + b + Math.max(2, 0.004 * w), y, h, Math.max(1, 0.002 * w), 'rgba(246,246,242,.24)');

  if (withText) {
    ctx.strokeStyle = 'rgba(246,246,242,.16)';
    ctx.lineWidth = 2;
    ctx.strokeRect(x + 92, y + 54, w - 156, h - 108);
    font(ctx, '600', 26, FONT_SANS);
    ctx.fillStyle = 'rgba(246,246,242,.88)';
    ctx.textAlign = 'left';
    ctx.fillText(`晓笺   |   ${column.name}`, x + 124, y + 114);
    ctx.fillStyle = accent(0.78);
    ctx.fillRect(x + 124, y + 132, 72, 3);
    ctx.font = `italic 34px ${FONT_ITALIC}`;
    ctx.fillStyle = 'rgba(246,246,242,.78)';
    ctx.textAlign = 'right';
    ctx.fillText(`No. ${input.issueNo}`, x + w - 96, y + 116);
    ctx.textAlign = 'left';
    font(ctx, '800', 66, FONT_SERIF);
    ctx.fillStyle = '#F6F6F2';
    const lines = coverTitleLines(input.title);
    lines.forEach((line, i) => ctx.fillText(line, x + 124, y + h - 150 - 84 * (lines.length - 1 - i)));
  }
  ctx.restore();
}

function sourceLine(input: PosterInput, joiner: string): string {
  return input.refText ? `${input.srcLabel}${joiner}${input.refText}` : input.srcLabel;
}

function drawBookmark(ctx: Ctx, input: PosterInput): void {
  ctx.fillStyle = PAPER;
  ctx.fillRect(0, 0, POSTER_WIDTH, POSTER_HEIGHT);
  ctx.fillStyle = 'rgba(21,22,24,.025)';
  for (let x = 18; x < POSTER_WIDTH; x += 18) ctx.fillRect(x, 0, 1, POSTER_HEIGHT);
  ctx.strokeStyle = 'rgba(21,22,24,.30)';
  ctx.lineWidth = 2;
  ctx.strokeRect(56, 56, 968, 1328);
  ctx.strokeStyle = 'rgba(21,22,24,.12)';
  ctx.lineWidth = 1.2;
  ctx.strokeRect(68, 68, 944, 1304);

  diamond(ctx, 122, 132, 14, SEAL);
  font(ctx, '600', 24, FONT_SANS);
  ctx.fillStyle = GREY;
  ctx.textAlign = 'left';
  ctx.fillText(`晓笺素笺  ·  ${columnInfo(input.col).name}`, 148, 141);
  ctx.font = `italic 28px ${FONT_ITALIC}`;
  ctx.fillStyle = BROWN;
  ctx.textAlign = 'right';
  ctx.fillText(input.date.replace(/-/g, ' · '), 964, 141);
  ctx.textAlign = 'left';
  ctx.fillStyle = INK;
  ctx.fillRect(116, 166, 848, 2);
  ctx.fillRect(116, 173, 848, 1);

  ctx.fillStyle = 'rgba(21,22,24,.14)';
  ctx.fillRect(124, 232, 138, 184);
  ctx.fillStyle = '#DDDCD5';
  ctx.fillRect(120, 226, 138, 184);
  drawCover(ctx, input, 116, 222, 138, 184, false);

  font(ctx, '800', 34, FONT_SERIF);
  ctx.fillStyle = INK;
  const titleLines = wrap(ctx, `《${input.title}》`, 660, 2);
  titleLines.forEach((line, i) => ctx.fillText(line, 286, 276 + 50 * i));
  font(ctx, '500', 24, FONT_SANS);
  ctx.fillStyle = GREY;
  const byline = [input.author ? `@${input.author}` : '', input.refText].filter((t) => t !== '').join('  ·  ');
  ctx.fillText(byline, 288, 286 + 50 * titleLines.length);

  const n = quoteSize('bookmark', input.text);
  const u = rnd(1.76 * n);
  font(ctx, '700', n, FONT_SERIF);
  const lines = wrap(ctx, `「${input.text}」`, 790, 8);
  const f = lines.length * u;
  const p = Math.max(520, rnd(770 - f / 2));
  ctx.fillStyle = SEAL;
  ctx.fillRect(118, p - n + 10, 4, f - rnd(0.35 * n));
  const firstWidth = ctx.measureText(lines[0] ?? '').width;
  ctx.fillStyle = 'rgba(182,138,44,.22)';
  ctx.fillRect(154 + rnd(0.44 * n), p - rnd(0.34 * n), Math.max(0, Math.min(firstWidth, 790) - rnd(0.44 * n)), rnd(0.44 * n));
  ctx.fillStyle = INK;
  lines.forEach((line, i) => ctx.fillText(line, 154, p + i * u));

  font(ctx, '600', 22, FONT_SANS);
  ctx.fillStyle = BROWN;
  ctx.fillText(sourceLine(input, ' · '), 154, p + (lines.length - 1) * u + 58);

  ctx.fillStyle = 'rgba(21,22,24,.18)';
  ctx.fillRect(116, 1212, 848, 1.5);
  drawSeal(ctx, 116, 1244, 76, '晓笺');
  font(ctx, '800', 30, FONT_SERIF);
  ctx.fillStyle = INK;
  ctx.fillText('晓笺', 214, 1274);
  font(ctx, '500', 22, FONT_SANS);
  ctx.fillStyle = GREY;
  ctx.fillText('每一句结论，都能点回原话或画面', 214, 1308);
  drawPattern(ctx, `${input.id}-bm`, 856, 1230, 108, INK, PATTERN_LIGHT);
}

function drawGallery(ctx: Ctx, input: PosterInput): void {
  drawCover(ctx, input, 0, 0, POSTER_WIDTH, 624, true);
  ctx.fillStyle = PAPER;
  ctx.fillRect(0, 624, POSTER_WIDTH, 816);
  ctx.strokeStyle = 'rgba(21,22,24,.12)';
  ctx.lineWidth = 1.5;
  ctx.strokeRect(64, 668, 952, 708);

  diamond(ctx, 114, 730, 12, BROWN);
  font(ctx, '700', 24, FONT_SANS);
  ctx.fillStyle = BROWN;
  ctx.textAlign = 'left';
  ctx.fillText(sourceLine(input, '  ·  '), 138, 739);

  const layout = galleryLayout(input.text, input.title, (text, f) => {
    ctx.font = f;
    return ctx.measureText(text).width;
  });
  const n = layout.size;
  const p = layout.first;
  ctx.font = layout.font;
  const firstWidth = ctx.measureText(layout.lines[0] ?? '').width;
  ctx.fillStyle = 'rgba(182,138,44,.24)';
  ctx.fillRect(110 + rnd(0.44 * n), p - rnd(0.34 * n), Math.max(0, Math.min(firstWidth, GALLERY_TEXT_WIDTH) - rnd(0.44 * n)), rnd(0.44 * n));
  ctx.fillStyle = INK;
  layout.lines.forEach((line, i) => ctx.fillText(line, 110, p + i * layout.lineHeight));

  font(ctx, '600', 25, FONT_SANS);
  ctx.fillStyle = '#3A3D42';
  ctx.fillText(input.author ? `—— @${input.author}` : '——', 110, layout.author);
  font(ctx, '500', 24, FONT_SERIF);
  ctx.fillStyle = GREY;
  layout.titleLines.forEach((line, i) => ctx.fillText(line, 104, layout.titleBaselines[i] as number));

  ctx.save();
  ctx.strokeStyle = 'rgba(21,22,24,.2)';
  ctx.lineWidth = 1.5;
  ctx.setLineDash([6, 6]);
  ctx.beginPath();
  ctx.moveTo(110, GALLERY_RULE_Y);
  ctx.lineTo(970, GALLERY_RULE_Y);
  ctx.stroke();
  ctx.restore();
  drawSeal(ctx, 110, 1256, 76, '晓笺');
  font(ctx, '800', 30, FONT_SERIF);
  ctx.fillStyle = INK;
  ctx.fillText('晓笺', 208, 1286);
  font(ctx, '500', 22, FONT_SANS);
  ctx.fillStyle = GREY;
  ctx.fillText('把吃灰的收藏夹，读成一本自己的纸刊', 208, 1320);
  drawPattern(ctx, `${input.id}-gal`, 858, 1242, 112, INK, PATTERN_LIGHT);
}

export function drawPoster(ctx: Ctx, input: PosterInput, template: PosterTemplate): void {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, POSTER_WIDTH, POSTER_HEIGHT);
  ctx.textBaseline = 'alphabetic';
  if (template === 'bookmark') drawBookmark(ctx, input);
  else drawGallery(ctx, input);
  ctx.restore();
}
