import type { LibraryItem } from '../fmt/notes';
import { libraryPage as page, type FirstPage } from '../library-pages';
import { isObj } from '../read';

export { LIBRARY_PAGE_SIZE, prefetchLibrary, takePrefetchedLibrary } from '../library-pages';
export const LIBRARY_CAP = 20_000;

export interface WholeLibrary {
  total: number;
  // the items as the cloud sent them: a note reads each field through its shape when it needs it
  items: LibraryItem[];
  // entries that were not items at all (a null, a number), left out
  skipped: number;
}

export async function fetchWholeLibrary(firstPage?: FirstPage): Promise<WholeLibrary> {
  const items: LibraryItem[] = [];
  let skipped = 0;
  // the cloud counts every entry, items or not, so the next page starts after all of them
  const held = () => items.length + skipped;
  const take = (entries: readonly unknown[]) => {
    for (const raw of entries) {
      if (isObj(raw)) items.push(raw as LibraryItem);
      else skipped++;
    }
    return entries.length;
  };
  const first = await (firstPage ?? page(0));
  const total = first.total ?? 0;
  take(first.items as unknown[]);
  while (held() < total && held() < LIBRARY_CAP) {
    if (take((await page(held())).items as unknown[]) === 0) break;
  }
  return { total, items, skipped };
}
