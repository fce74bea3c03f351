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

export function applyTheme(theme: Theme): void {
  const doc = (globalThis as { document?: Document }).document;
  doc?.documentElement.setAttribute('data-theme', theme);
  writeLocal(THEME_KEY, theme);
}
