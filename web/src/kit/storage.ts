// Browser storage that never throws: private browsing, a full quota or a storage that is
// switched off read as "absent" and silently drop writes.

function local(): Storage | null {
  try {
    const w = (globalThis as { window?: Window }).window;
    return w?.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readLocal(key: string): string | null {
  try {
    return local()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeLocal(key: string, text: string): void {
  try {
    local()?.setItem(key, text);
  } catch {
    // ignored: the value simply is not remembered
  }
}

const PREF_PREFIX = 'vyv3:';

// A stored value must have the fallback's shape (a list where a list is kept, an object
// where an object is kept, the same kind of scalar); anything else, "null" included, was
// written by an older build or by hand and reads as absent rather than breaking a render.
// A fallback of null or undefined accepts any value: the caller checks it itself.
export function sameShape(value: unknown, fallback: unknown): boolean {
  if (fallback === null || fallback === undefined) return true;
  if (Array.isArray(fallback)) return Array.isArray(value);
  if (typeof fallback === 'object') return value !== null && typeof value === 'object' && !Array.isArray(value);
  return typeof value === typeof fallback;
}

export function readPref<T>(key: string, fallback: T): T {
  const raw = readLocal(PREF_PREFIX + key);
  if (raw === null) return fallback;
  try {
    const value: unknown = JSON.parse(raw);
    return sameShape(value, fallback) ? (value as T) : fallback;
  } catch {
    return fallback;
  }
}

export function writePref(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeLocal(PREF_PREFIX + key, text);
}

// Session storage, for values that belong to this tab only; the same never-throw rules.
function session(): Storage | null {
  try {
    const w = (globalThis as { window?: Window }).window;
    return w?.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function readSession(key: string): string | null {
  try {
    return session()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeSession(key: string, text: string): void {
  try {
    session()?.setItem(key, text);
  } catch {
    // ignored: the value simply is not remembered
  }
}

export function removeSession(key: string): void {
  try {
    session()?.removeItem(key);
  } catch {
    // ignored
  }
}
