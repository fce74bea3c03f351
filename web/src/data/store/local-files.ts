// The local reading mode's files: the note index and one file per note, served beside the page
// by the local reading server. Inside the desktop the request goes through the desktop's
// request proxy, which refuses these paths, so there they read as absent.
import { ApiError } from '../api';
import { desktopBridge, isDesktop } from '../bridge';
import type { NoteSummary } from '../fmt/notes';
import type { LocalNote } from '../fmt/reader';

export interface LocalIndex {
  meta: { root?: string; generatedAt?: string; skipped?: number; first?: string; last?: string };
  notes: NoteSummary[];
}

async function readLocalFile(path: string): Promise<{ status: number; body: string }> {
  if (isDesktop()) return desktopBridge.apiRequest('GET', path, null);
  const response = await fetch(path, { credentials: 'same-origin' });
  return { status: response.status, body: await response.text() };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export async function loadLocalIndex(version: number | string): Promise<LocalIndex | null> {
  try {
    const reply = await readLocalFile(`/data/index.json?v=${encodeURIComponent(String(version))}`);
    if (reply.status < 200 || reply.status > 299 || !reply.body) return null;
    const parsed: unknown = JSON.parse(reply.body);
    if (!isObject(parsed)) return null;
    return {
      meta: isObject(parsed.meta) ? (parsed.meta as LocalIndex['meta']) : {},
      notes: Array.isArray(parsed.notes) ? (parsed.notes as NoteSummary[]) : [],
    };
  } catch {
    return null;
  }
}

export async function loadLocalNote(id: string): Promise<LocalNote> {
  if (id === '' || id === '.' || id === '..') throw new ApiError('CONTENT_NOT_FOUND', 0);
  let reply: { status: number; body: string };
  try {
    reply = await readLocalFile(`/data/notes/${encodeURIComponent(id)}.json`);
  } catch {
    throw new ApiError('CONTENT_NOT_FOUND', 0);
  }
  if (reply.status < 200 || reply.status > 299 || !reply.body) throw new ApiError('CONTENT_NOT_FOUND', reply.status);
  let parsed: unknown;
  try {
    parsed = JSON.parse(reply.body);
  } catch {
    throw new ApiError('CONTENT_NOT_FOUND', reply.status);
  }
  // A note file that is not a note would crash the reader further down.
  if (!isObject(parsed)) throw new ApiError('CONTENT_NOT_FOUND', reply.status);
  return parsed as unknown as LocalNote;
}
