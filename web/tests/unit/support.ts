// Stand-ins for the page globals the logic reads, installed per test and removed after it.
import { afterEach, vi } from 'vitest';

export class MemoryStorage {
  readonly map = new Map<string, string>();
  getItem(key: string): string | null {
    return this.map.has(key) ? (this.map.get(key) as string) : null;
  }
  setItem(key: string, value: string): void {
    this.map.set(key, String(value));
  }
  removeItem(key: string): void {
    this.map.delete(key);
  }
}

export class ThrowingStorage {
  getItem(): string | null {
    throw new Error('SecurityError');
  }
  setItem(): void {
    throw new Error('QuotaExceededError');
  }
}

export interface FakeWindow {
  localStorage?: unknown;
  matchMedia?: (q: string) => { matches: boolean };
  navigator?: { userAgent?: string };
  __VESPERLY_INTERNALS__?: unknown;
  __VESPERLY__?: unknown;
  [key: string]: unknown;
}

export function installWindow(win: FakeWindow): FakeWindow {
  vi.stubGlobal('window', win);
  return win;
}

export function installDocument(): { attrs: Map<string, string> } {
  const attrs = new Map<string, string>();
  vi.stubGlobal('document', {
    documentElement: {
      setAttribute: (k: string, v: string) => attrs.set(k, v),
      getAttribute: (k: string) => attrs.get(k) ?? null,
    },
  });
  return { attrs };
}

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

// A desktop page: the internal bridge object present, with the given invoke.
export function installDesktop(invoke: Invoke, extra: Record<string, unknown> = {}): FakeWindow {
  return installWindow({ __VESPERLY_INTERNALS__: { invoke }, __VESPERLY__: { core: { invoke }, ...extra } });
}

export interface FetchCall {
  url: string;
  init: RequestInit | undefined;
}

// fetch answering from a handler; every call is recorded.
export function installFetch(handler: (url: string, init?: RequestInit) => Response | Promise<Response>): FetchCall[] {
  const calls: FetchCall[] = [];
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    calls.push({ url, init });
    return handler(url, init);
  });
  return calls;
}

export function jsonResponse(status: number, value: unknown, headers: Record<string, string> = {}): Response {
  return new Response(typeof value === 'string' ? value : JSON.stringify(value), {
    status,
    headers: { 'content-type': 'application/json', ...headers },
  });
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

// A note's every field as a plain record: notes of the library work most fields out when first
// read, so spreading one copies only what it was made with.
const NOTE_FIELDS = ['id', 'title', 'date', 'col', 'rawCat', 'colWhy', 'score', 'lede', 'facets', 'author', 'tags', 'mat', 'src', 'text', 'deep', 'acts', 'stub', 'syncStage', 'url', 'coverUrl', 'mediaType'] as const;

export function noteFields<T extends object>(note: T): T {
  const out: Record<string, unknown> = {};
  for (const k of NOTE_FIELDS) {
    const v = (note as Record<string, unknown>)[k];
    if (v !== undefined) out[k] = v;
  }
  return out as T;
}
