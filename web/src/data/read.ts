// Replies from the cloud and records from the desktop are read through the shape the interface
// expects: a field of another type reads as absent, a list entry of another kind is left out,
// and a text is cut to what a page can show, so that no page ever meets a number where it
// expects a title or a five-megabyte summary where it expects a line.
export type Json = Record<string, unknown>;
export type Read<T> = (v: unknown) => T | undefined;
export type Shape<T> = { [K in keyof T]-?: Read<NonNullable<T[K]>> };

// How much of a text a page can show: an id or a title, a line (a lede, a quote, an evidence
// line), a body (a section, an exported note) and a raw text that is split into lines first.
export const TITLE = 200;
export const LINE = 1000;
export const BODY = 20_000;
export const RAW = 200_000;

export const isObj = (v: unknown): v is Json => v !== null && typeof v === 'object' && !Array.isArray(v);

export function cut(t: string, n: number): string {
  if (t.length <= n) return t;
  // never leave half of a surrogate pair at the end
  const end = /[\uD800-\uDBFF]/.test(t[n - 1] as string) ? n - 1 : n;
  return `${t.slice(0, end)}…`;
}

export const str =
  (n = LINE): Read<string> =>
  (v) =>
    typeof v === 'string' ? cut(v, n) : undefined;
export const title = str(TITLE);
export const line = str();
export const num: Read<number> = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
export const bool: Read<boolean> = (v) => (typeof v === 'boolean' ? v : undefined);
// An id the cloud may send as a number or a text: a text either way.
export const key: Read<string> = (v) => (num(v) !== undefined ? String(v) : title(v));

export const list =
  <T>(read: Read<T>, max = 500): Read<T[]> =>
  (v) => {
    if (!Array.isArray(v)) return undefined;
    const out: T[] = [];
    for (const x of v.slice(0, max)) {
      const r = read(x);
      if (r !== undefined) out.push(r);
    }
    return out;
  };

export const obj =
  <T>(shape: Shape<T>): Read<T> =>
  (v) => {
    if (!isObj(v)) return undefined;
    const out: Json = {};
    for (const k in shape) {
      const r = shape[k](v[k]);
      if (r !== undefined) out[k] = r;
    }
    return out as T;
  };

// A record of numbers under any keys (an account's quota and price rules).
export const numbers: Read<Record<string, number>> = (v) => {
  if (!isObj(v)) return undefined;
  const out: Record<string, number> = {};
  for (const k in v) if (num(v[k]) !== undefined) out[k] = v[k] as number;
  return out;
};

// An image the page may show: https, or a raster data address (never SVG, which can carry
// script and would be offered for saving as a picture).
export const image: Read<string> = (v) =>
  typeof v === 'string' && v.length <= RAW && /^(https:\/\/|data:image\/(png|jpeg|webp)[;,])/i.test(v) ? v : undefined;

// A list entry that lacks the field it is known by is no entry.
export const named =
  <T>(read: Read<T>, field: keyof T): Read<T> =>
  (v) => {
    const r = read(v);
    return r && r[field] !== undefined ? r : undefined;
  };
