import { readLocal } from './storage';

// Build-time default for quick add; absent means on.
const BUILD_DEFAULT: string | undefined = import.meta.env.VITE_QUICK_ADD as string | undefined;

export function quickAddEnabled(stored: string | null, buildDefault: string | undefined): boolean {
  if (stored === '0') return false;
  if (stored === '1') return true;
  if (buildDefault === undefined || buildDefault === '') return true;
  return buildDefault !== '0' && buildDefault !== 'false';
}

export const quickAdd: boolean = quickAddEnabled(readLocal('vy:quickAdd'), BUILD_DEFAULT);
