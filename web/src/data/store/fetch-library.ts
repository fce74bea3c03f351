import { api } from '../api';
import { readLibraryItem, type LibraryItem } from '../fmt/notes';

export const LIBRARY_PAGE_SIZE = 2000;
export const LIBRARY_CAP = 20_000;

export interface WholeLibrary {
  total: number;
  items: LibraryItem[];
  // entries that were not items at all (a null, a number), left out
  skipped: number;
}

export async function fetchWholeLibrary(): Promise<WholeLibrary> {
  const items: LibraryItem[] = [];
  let skipped = 0;
  const page = (offset: number) => api.library({ limit: LIBRARY_PAGE_SIZE, offset, includeLegacy: true });
  // the cloud counts every entry, items or not, so the next page starts after all of them
  const held = () => items.length + skipped;
  const take = (entries: readonly unknown[] = []) => {
    for (const raw of entries) {
      const item = readLibraryItem(raw);
      if (item) items.push(item);
      else skipped++;
    }
    return entries.length;
  };
  const first = await page(0);
  const total = first.total ?? 0;
  take(first.items);
  while (held() < total && held() < LIBRARY_CAP) {
    if (take((await page(held())).items) === 0) break;
  }
  return { total, items, skipped };
}
