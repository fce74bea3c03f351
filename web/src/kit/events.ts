// Window events that pages send one another. Each name lives here once, with the function
// that sends it and the one that listens for it, so a typo can never split one event in two.

export const OPEN_CMDK_EVENT = 'vy:open-cmdk';
export const SYNC_BACKLOG_REFRESH_EVENT = 'vy:sync-backlog-refresh';

function pageWindow(): Window | null {
  return typeof window === 'undefined' ? null : window;
}

function send(name: string): void {
  const w = pageWindow();
  if (!w) return;
  w.dispatchEvent(new Event(name));
}

function listen(name: string, handler: () => void): () => void {
  const w = pageWindow();
  if (!w) return () => {};
  const listener = () => handler();
  w.addEventListener(name, listener);
  return () => w.removeEventListener(name, listener);
}

// Opens the shell's search palette from anywhere (the shelf's search button sends it).
export function openCommandPalette(): void {
  send(OPEN_CMDK_EVENT);
}

export function onOpenCommandPalette(handler: () => void): () => void {
  return listen(OPEN_CMDK_EVENT, handler);
}

// Every visible backlog bar polls at once when it hears this.
export function requestBacklogRefresh(): void {
  send(SYNC_BACKLOG_REFRESH_EVENT);
}

export function onBacklogRefresh(handler: () => void): () => void {
  return listen(SYNC_BACKLOG_REFRESH_EVENT, handler);
}
