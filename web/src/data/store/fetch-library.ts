import { api } from '../api';
import type { LibraryItem } from '../fmt/notes';

export const LIBRARY_PAGE_SIZE = 2000;
export const LIBRARY_CAP = 20_000;

export interface WholeLibrary {
  total: number;
  items: LibraryItem[];
}

interface LibraryPage {
  total?: unknown;
  items?: unknown;
}

function pageItems(page: LibraryPage): LibraryItem[] {
  return Array.isArray(page.items) ? (page.items as LibraryItem[]) : [];
}

export async function fetchWholeLibrary(): Promise<WholeLibrary> {
  const first = (await api.library({ limit: LIBRARY_PAGE_SIZE, offset: 0, includeLegacy: true })) as LibraryPage;
  const total = typeof first.total === 'number' && Number.isFinite(first.total) ? first.total : 0;
  const items = [...pageItems(first)];
  while (items.length < total && items.length < LIBRARY_CAP) {
    const page = (await api.library({ limit: LIBRARY_PAGE_SIZE, offset: items.length, includeLegacy: true })) as LibraryPage;
    const more = pageItems(page);
    if (more.length === 0) break;
    items.push(...more);
  }
  return { total, items };
}
