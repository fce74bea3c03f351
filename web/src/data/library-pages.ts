// The library's pages as the cloud gives them, and the first of them asked for early. Kept out
// of the store's module: the entry module asks early, and it stays free of the store.
import { ApiError, api, onUnauthorized } from './api';

export const LIBRARY_PAGE_SIZE = 2000;

// A page without its list of items is not a page of the library: taking it for an empty one
// would show a reader's notes as gone.
export const libraryPage = (offset: number) =>
  api.library({ limit: LIBRARY_PAGE_SIZE, offset, includeLegacy: true }).then((p) => {
    if (!p.items) throw new ApiError('NETWORK_ERROR', 0, undefined, 'NO_ITEMS');
    return p;
  });

export type FirstPage = ReturnType<typeof libraryPage>;
type TodayIssue = ReturnType<typeof api.issueToday>;

// A signed-in start asks for the library's first page and today's issue as soon as the account
// is known, while the shell's modules load and mount; the first load of that same account takes
// them instead of asking again. Anything else (another account, a sign-out, a load that comes
// later than a start would) asks the cloud itself.
const EARLY_FOR_MS = 30_000;
let early: { account: string; at: number; firstPage: FirstPage; issue: TodayIssue } | null = null;
let dropOnSignOut: (() => void) | null = null;

export function prefetchLibrary(account: string): void {
  const firstPage = libraryPage(0);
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
