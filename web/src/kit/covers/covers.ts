// Everything a generated book cover is computed from, without React: the seed of a note id,
// the random draws that follow from it, the title's line breaks and the layout choice. The
// same id always yields the same cover, on every machine and after every reload.

// 32-bit FNV-1a over the text's code points.
export function hashSeed(text: string): number {
  let hash = 2166136261;
  for (const ch of text) {
    hash ^= ch.codePointAt(0)!;
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

// Draws in [0, 1). A zero seed would stay zero for ever, so it starts from 1 instead.
export function xorshiftRandom(seed: number): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state / 4294967296;
  };
}

// The head ends at the first of these marks; the colon of an address scheme ("https://") is
// part of the address, not the end of a head.
const HEAD_STOP = /[：，,？?！!|｜]|:(?!\/\/)/;
const TOKEN = /[A-Za-z0-9.+-]+|\s+|[\s\S]/gu;
const LATIN = /^[A-Za-z0-9.+-]+$/;
const LINE_UNITS = 6.4;
const LATIN_UNIT = 0.56;
// The widest line a cover sets, in units of one CJK character: the longest line the balancing
// allows (the target plus 0.9). Every drawing of the title has room for it.
const MAX_LINE = LINE_UNITS + 0.9;
const ELLIPSIS = '…';

function tokenWidth(token: string): number {
  if (/^\s+$/.test(token)) return 0.3 * token.length;
  if (LATIN.test(token)) return LATIN_UNIT * token.length;
  return 1;
}

function textWidth(text: string): number {
  return (text.match(TOKEN) ?? []).reduce((sum, t) => sum + tokenWidth(t), 0);
}

function chars(text: string): string[] {
  return Array.from(text);
}

// A line that loses what follows it ends in "…", shortened so the mark still fits the line.
function withEllipsis(line: string): string {
  const kept = chars(line);
  while (kept.length > 0 && textWidth(kept.join('')) + 1 > MAX_LINE) kept.pop();
  return `${kept.join('').trimEnd()}${ELLIPSIS}`;
}

// One to three lines of a cover title, balanced by the width the glyphs take.
export function coverTitleLines(title: string): string[] {
  const text = typeof title === 'string' ? title : '';
  const stop = text.search(HEAD_STOP);
  const head = stop >= 0 ? text.slice(0, stop) : text;
  const source = chars(head).length >= 5 ? head : text;
  const tokens = source.match(TOKEN) ?? [];
  const total = tokens.reduce((sum, t) => sum + tokenWidth(t), 0);
  const count = Math.max(1, Math.ceil(total / LINE_UNITS));
  const target = total / count;
  const lines: string[] = [];
  let line = '';
  let width = 0;
  for (const token of tokens) {
    const w = tokenWidth(token);
    const space = /^\s+$/.test(token);
    if (space && width >= 0.7 * target && lines.length < count - 1) {
      lines.push(line);
      line = '';
      width = 0;
      continue;
    }
    const room = target + 0.9;
    if (!space && w > room) {
      // A Latin run wider than any line (a long word, a joined identifier, an address) is
      // broken at the line's width: it fills what is left of the current line, then whole
      // lines, so no line runs past the cover's edge.
      let rest = token;
      while (LATIN_UNIT * rest.length > room - width) {
        const fit = Math.floor((room - width) / LATIN_UNIT + 1e-9);
        if (fit >= 2 || (line === '' && fit >= 1)) {
          lines.push(line + rest.slice(0, fit));
          rest = rest.slice(fit);
        } else {
          lines.push(line);
        }
        line = '';
        width = 0;
      }
      line += rest;
      width += LATIN_UNIT * rest.length;
      continue;
    }
    if (!space && line !== '' && width + w > room) {
      lines.push(line);
      line = '';
      width = 0;
    }
    line += token;
    width += w;
  }
  lines.push(line);
  const kept = lines.map((l) => l.trim()).filter((l) => l !== '');
  if (kept.length === 0) {
    const fallback = chars(text).slice(0, 8).join('');
    return [fallback];
  }
  if (kept.length > 3) return [kept[0]!, kept[1]!, withEllipsis(kept[2]!)];
  return kept;
}

// Widths of the heavy serif that covers set their titles in, in ems, measured per class of
// glyph: the balancing above counts every Latin character alike, which capitals and wide
// letters outgrow.
function glyphEm(ch: string): number {
  if (/\s/.test(ch)) return 0.35;
  if (/[MW]/.test(ch)) return 1.12;
  if (ch === 'm') return 1.06;
  if (/[IJijl.,:;'!|]/.test(ch)) return 0.4;
  if (/[frts-]/.test(ch)) return 0.56;
  if (/[A-Zw+@#%&]/.test(ch)) return 0.88;
  if (/[a-z0-9]/.test(ch)) return 0.72;
  if (/[\x21-\x7e]/.test(ch)) return 0.6;
  return 1;
}

// The title's type size on a cover: the given size, or smaller when a line set at that size
// (with its letter spacing in pixels) would run past the room the cover leaves for it.
export function coverTitleSize(lines: readonly string[], size: number, room: number, spacing = 1): number {
  let fitted = size;
  for (const line of lines) {
    const glyphs = chars(line);
    const ems = glyphs.reduce((sum, ch) => sum + glyphEm(ch), 0);
    if (ems === 0) continue;
    const most = (room - spacing * glyphs.length) / ems;
    if (most < fitted) fitted = most;
  }
  return Math.max(1, Math.floor(fitted * 10) / 10);
}

export type CoverLayout = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7;

const LAYOUT_ORDER: readonly CoverLayout[] = [6, 0, 1, 7, 2, 3, 4, 5];

function positionNumber(id: string, idxNum: number | null | undefined): number {
  return typeof idxNum === 'number' && Number.isFinite(idxNum) ? Math.trunc(idxNum) : (hashSeed(id) % 8) + 1;
}

// A note's place in a list picks its layout, so neighbours differ; without one the id does.
export function coverLayout(id: string, idxNum?: number | null): CoverLayout {
  const n = positionNumber(id, idxNum);
  return LAYOUT_ORDER[Math.abs(n - 1) % 8]!;
}

export function isLightLayout(layout: CoverLayout, plain = false): boolean {
  return !plain && (layout === 6 || layout === 7);
}

export function coverNumber(id: string, idxNum?: number | null): string {
  const n = typeof idxNum === 'number' && Number.isFinite(idxNum) ? Math.trunc(idxNum) : (hashSeed(id) % 99) + 1;
  return String(n).padStart(2, '0');
}

export interface CoverPalette {
  light: boolean;
  hue: number;
  hue2: number;
  from: string;
  to: string;
  accent: string;
  accent2: string;
  ink: string;
  softInk: string;
  tone: string;
  spine: string;
  spineOpacity: number;
}

function wrapHue(h: number): number {
  return ((h % 360) + 360) % 360;
}

// Draws are taken in a fixed order (second hue, then the dark gradient's lightness), and the
// generator is handed back so the pattern continues the same sequence.
export function coverPalette(id: string, hue: number, light: boolean): { palette: CoverPalette; draw: () => number } {
  const draw = xorshiftRandom(hashSeed(id));
  const H = wrapHue(hue);
  const hue2 = wrapHue(H + 24 + Math.floor(draw() * 26));
  if (light) {
    return {
      draw,
      palette: {
        light,
        hue: H,
        hue2,
        from: '#EAEAE4',
        to: '#DFDFD7',
        accent: '#B03224',
        accent2: `hsl(${H}, 26%, 34%)`,
        ink: '#151618',
        softInk: 'rgba(21,22,24,.72)',
        tone: `hsl(${H}, 36%, 32%)`,
        spine: `hsl(${H}, 24%, 24%)`,
        spineOpacity: 0.88,
      },
    };
  }
  const l1 = 18 + Math.floor(draw() * 4);
  const l2 = 28 + Math.floor(draw() * 6);
  return {
    draw,
    palette: {
      light,
      hue: H,
      hue2,
      from: `hsl(${H}, 22%, ${l1}%)`,
      to: `hsl(${hue2}, 25%, ${l2}%)`,
      accent: `hsl(${wrapHue(H + 32)}, 46%, 76%)`,
      accent2: `hsl(${wrapHue(H + 185)}, 30%, 72%)`,
      ink: '#F6F6F2',
      softInk: 'rgba(246,246,242,.82)',
      tone: `hsl(${H}, 36%, 72%)`,
      spine: `hsl(${H}, 24%, 12%)`,
      spineOpacity: 0.58,
    },
  };
}

// Cuts a text to n characters as a person counts them, marking the cut.
export function cutText(text: string, n: number): string {
  const all = chars(typeof text === 'string' ? text : '');
  return all.length > n ? `${all.slice(0, n).join('')}…` : all.join('');
}

export function coverAuthor(author: string | null | undefined): string {
  const name = typeof author === 'string' ? author.trim().replace(/^@+/, '') : '';
  return `@${chars(name || '晓笺收藏').slice(0, 14).join('')}`;
}
