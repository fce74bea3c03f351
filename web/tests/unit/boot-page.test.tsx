// The page's own start: the theme script and the splash markup that paint before any module
// has loaded must agree with what the entry module then mounts over them.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, test } from 'vitest';
import { BootSplash } from '../../src/app/BootSplash';
import { initialTheme } from '../../src/kit/theme';
import { MemoryStorage, ThrowingStorage, installWindow } from './support';

const web = path.resolve(__dirname, '../..');
const page = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
const themeScript = fs.readFileSync(path.join(web, 'public/theme.js'), 'utf8');
const styles = fs.readFileSync(path.join(web, 'src/styles.css'), 'utf8');

// Runs the classic script as the page would, against the same window the module code sees.
function pageScriptTheme(window: object): string | undefined {
  const attrs = new Map<string, string>();
  const document = { documentElement: { setAttribute: (k: string, v: string) => attrs.set(k, v) } };
  vm.runInNewContext(themeScript, { window, document });
  return attrs.get('data-theme');
}

describe('the theme script of the page', () => {
  test.each([
    ['night', false],
    ['day', true],
    ['dusk', true],
    ['dusk', false],
    [null, true],
    [null, false],
    ['throws', true],
    ['throws', false],
  ] as const)('stored %s with a dark preference %s chooses what the entry module chooses', (stored, dark) => {
    const storage = stored === 'throws' ? new ThrowingStorage() : new MemoryStorage();
    if (stored !== null && stored !== 'throws') storage.setItem('vy:theme', stored);
    const win = installWindow({ localStorage: storage, matchMedia: () => ({ matches: dark }) });
    expect(pageScriptTheme(win)).toBe(initialTheme());
  });

  test('a window without media queries gets the day theme from both', () => {
    const win = installWindow({ localStorage: new MemoryStorage() });
    expect(pageScriptTheme(win)).toBe('day');
    expect(initialTheme()).toBe('day');
  });
});

describe('the splash in the page', () => {
  test('is the markup that BootSplash renders, so mounting over it changes nothing on screen', () => {
    const root = /<div id="root">([\s\S]*?)<\/div>\s*(?:<script|<\/body>)/.exec(page);
    expect(root).not.toBeNull();
    expect(root![1]).toBe(renderToStaticMarkup(<BootSplash />));
  });

  // The page's few rules stand in for the style sheet's until it is in: the same page colour
  // and the same seal colour in either theme.
  test.each([
    ['day', /:root,\s*\[data-theme='day'\]\s*\{([^}]*)\}/, /body\{[^}]*background:(#[0-9a-f]{6})/, /\.boot\{[^}]*color:(#[0-9a-f]{6})/],
    [
      'night',
      /\[data-theme='night'\]\s*\{([^}]*)\}/,
      /\[data-theme=night\] body\{[^}]*background:(#[0-9a-f]{6})/,
      /\[data-theme=night\] \.boot\{[^}]*color:(#[0-9a-f]{6})/,
    ],
  ] as const)('paints the %s colours of the style sheet', (_, block, pageBackground, splashColour) => {
    const theme = block.exec(styles)?.[1] ?? '';
    const value = (name: string) => new RegExp(`--${name}:\\s*(#[0-9a-f]{6});`).exec(theme)?.[1];
    expect(value('pg')).toMatch(/^#/);
    const critical = (/<style>([\s\S]*?)<\/style>/.exec(page)?.[1] ?? '').replace(/\s+/g, ' ').replace(/ ?([{}:;,]) ?/g, '$1');
    expect(pageBackground.exec(critical)?.[1]).toBe(value('pg'));
    expect(splashColour.exec(critical)?.[1]).toBe(value('seal'));
  });
});
