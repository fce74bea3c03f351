import { ApiError, api, onUnauthorized } from '../api';
import type { LibraryItem } from '../fmt/notes';
import { isObj } from '../read';

export const LIBRARY_PAGE_SIZE = 2000;
export const LIBRARY_CAP = 20_000;

export interface WholeLibrary {
  total: number;
  // the items as the cloud sent them: a note reads each field through its shape when it needs it
  items: LibraryItem[];
  // entries that were not items at all (a null, a number), left out
  skipped: number;
}

// A page without its list of items is not a page of the library: taking it for an empty one
// would show a reader's notes as gone.
const page = (offset: number) =>
  api.library({ limit: LIBRARY_PAGE_SIZE, offset, includeLegacy: true }).then((p) => {
    if (!p.items) throw new ApiError('NETWORK_ERROR', 0, undefined, 'NO_ITEMS');
    return p;
  });

type FirstPage = ReturnType<typeof page>;
type TodayIssue = ReturnType<typeof api.issueToday>;

// A signed-in start asks for the library's first page and today's issue as soon as the account
// is known, while the shell's modules load and mount; the first load of that same account takes
// them instead of asking again. Anything else (another account, a sign-out, a load that comes
// later than a start would) asks the cloud itself.
const EARLY_FOR_MS = 30_000;
let early: { account: string; at: number; firstPage: FirstPage; issue: TodayIssue } | null = null;
let dropOnSignOut: (() => void) | null = null;

export function prefetchLibrary(account: string): void {
  const firstPage = page(0);
  const issue = api.issueToday();
  // the taker handles a failure; untaken, it is of no interest
  firstPage.catch(() => undefined);
  issue.catch(() => undefined);
  early = { account, at: Date.now(), firstPage, issue };
  dropOnSignOut ??= onUnauthorized(() => {
    early = null;
  });
}

// The early calls, once, to the first load of the account they were made for.
export function takePrefetchedLibrary(account: string | undefined): { firstPage: FirstPage; issue: TodayIssue } | null {
  const taken = early;
  early = null;
  if (!taken || account === undefined || taken.account !== account) return null;
  return Date.now() - taken.at <= EARLY_FOR_MS ? taken : null;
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
