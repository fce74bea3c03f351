import { readLocal, writeLocal } from './storage';

export type Theme = 'day' | 'night';

const THEME_KEY = 'vy:theme';

function prefersDark(): boolean {
  try {
    const w = (globalThis as { window?: Window }).window;
    return w?.matchMedia?.('(prefers-color-scheme: dark)').matches === true;
  } catch {
    return false;
  }
}

export function initialTheme(): Theme {
  const stored = readLocal(THEME_KEY);
  if (stored === 'day' || stored === 'night') return stored;
  return prefersDark() ? 'night' : 'day';
}

// The theme the page shows now: the one applied to the document, else the one it starts with.
export function currentTheme(): Theme {
  const attr = document.documentElement.getAttribute('data-theme');
  return attr === 'night' || attr === 'day' ? attr : initialTheme();
}

export function applyTheme(theme: Theme): void {
  const doc = (globalThis as { document?: Document }).document;
  doc?.documentElement.setAttribute('data-theme', theme);
  writeLocal(THEME_KEY, theme);
}

// Turns the page to the other theme and returns it. The document's attribute is the truth:
// something else may have switched it since the caller last rendered.
export function switchTheme(): Theme {
  const next: Theme = currentTheme() === 'night' ? 'day' : 'night';
  applyTheme(next);
  return next;
}
