import { describe, expect, test } from 'vitest';
import { applyTheme, initialTheme } from '../../src/kit/theme';
import { readLocal, readPref, writeLocal, writePref } from '../../src/kit/storage';
import { quickAddEnabled } from '../../src/kit/switches';
import { MemoryStorage, ThrowingStorage, installDocument, installWindow } from './support';

describe('initialTheme', () => {
  test.each([
    ['night', false, 'night'],
    ['night', true, 'night'],
    ['day', true, 'day'],
    ['dusk', false, 'day'],
    ['dusk', true, 'night'],
    [null, false, 'day'],
    [null, true, 'night'],
  ] as const)('stored %s, dark preference %s gives %s', (stored, dark, expected) => {
    const storage = new MemoryStorage();
    if (stored !== null) storage.setItem('vy:theme', stored);
    installWindow({ localStorage: storage, matchMedia: () => ({ matches: dark }) });
    expect(initialTheme()).toBe(expected);
  });

  test('a storage that throws reads as absent and the preference decides', () => {
    installWindow({ localStorage: new ThrowingStorage(), matchMedia: () => ({ matches: true }) });
    expect(initialTheme()).toBe('night');
  });

  test('no matchMedia at all means day', () => {
    installWindow({ localStorage: new MemoryStorage() });
    expect(initialTheme()).toBe('day');
  });
});

describe('applyTheme', () => {
  test('sets the root attribute and stores the theme', () => {
    const storage = new MemoryStorage();
    installWindow({ localStorage: storage });
    const { attrs } = installDocument();
    applyTheme('night');
    expect(attrs.get('data-theme')).toBe('night');
    expect(storage.getItem('vy:theme')).toBe('night');
  });

  test('still sets the attribute when the write fails', () => {
    installWindow({ localStorage: new ThrowingStorage() });
    const { attrs } = installDocument();
    expect(() => applyTheme('day')).not.toThrow();
    expect(attrs.get('data-theme')).toBe('day');
  });
});

describe('storage helpers', () => {
  test('preferences are JSON under vyv3:', () => {
    const storage = new MemoryStorage();
    installWindow({ localStorage: storage });
    writePref('read', ['a', 'b']);
    expect(storage.getItem('vyv3:read')).toBe('["a","b"]');
    expect(readPref('read', [])).toEqual(['a', 'b']);
  });

  test.each([
    ['missing', undefined],
    ['not JSON', '{oops'],
  ])('a %s preference gives the fallback', (_name, raw) => {
    const storage = new MemoryStorage();
    if (raw !== undefined) storage.setItem('vyv3:shelfView', raw);
    installWindow({ localStorage: storage });
    expect(readPref('shelfView', 'grid')).toBe('grid');
  });

  test.each([
    ['read', 'null', [] as unknown, []],
    ['read', '{"a":1}', [], []],
    ['read', '"a,b"', [], []],
    ['read', '["a"]', [], ['a']],
    ['bellPrefs', '[]', { time: '23:00' }, { time: '23:00' }],
    ['bellPrefs', 'null', { time: '23:00' }, { time: '23:00' }],
    ['bellPrefs', '{"time":"07:30"}', { time: '23:00' }, { time: '07:30' }],
    ['shelfView', '3', 'grid', 'grid'],
    ['shelfView', '"list"', 'grid', 'list'],
    ['posterTpl', '0', 1, 0],
    // a null fallback leaves the check to the caller
    ['bellPrefs', '[1]', null, [1]],
  ])('stored %s %s read with fallback %j gives %j', (key, raw, fallback, expected) => {
    const storage = new MemoryStorage();
    storage.setItem(`vyv3:${key}`, raw);
    installWindow({ localStorage: storage });
    expect(readPref(key, fallback)).toEqual(expected);
  });

  test('every helper survives a throwing storage and a missing window', () => {
    installWindow({ localStorage: new ThrowingStorage() });
    expect(readLocal('vy:theme')).toBeNull();
    expect(readPref('read', ['x'])).toEqual(['x']);
    expect(() => writeLocal('vy:theme', 'day')).not.toThrow();
    expect(() => writePref('read', [])).not.toThrow();
    installWindow(undefined as never);
    expect(readLocal('vy:theme')).toBeNull();
  });

  test('a value that cannot be serialised is not written', () => {
    const storage = new MemoryStorage();
    installWindow({ localStorage: storage });
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    writePref('margins', cyclic);
    expect(storage.getItem('vyv3:margins')).toBeNull();
  });
});

describe('quick add flag', () => {
  test.each([
    ['0', undefined, false],
    ['1', '0', true],
    [null, undefined, true],
    [null, '', true],
    [null, '0', false],
    [null, '1', true],
    ['yes', '0', false],
  ] as const)('stored %s, build default %s gives %s', (stored, build, expected) => {
    expect(quickAddEnabled(stored, build)).toBe(expected);
  });
});
