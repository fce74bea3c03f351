// The build's module layout, read from web/dist: every module that the desktop's asset table
// names comes out as one file of its own, once something imports it, and its code lives in
// that file only. No browser needed; the built files are the subject.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { distDir, webRoot } from './harness.mjs';

const assetsDir = path.join(distDir, 'assets');
const files = fs.readdirSync(assetsDir);
const src = path.join(webRoot, 'src');


// Reachable from the entry through runtime imports (static or on demand): only then does the
// build emit a module. Type-only imports leave nothing behind.
const IMPORT = /(?:import|export)\s+(type\s+)?(?:[^'"]*?\sfrom\s*)?['"](\.{1,2}\/[^'"]+)['"]|import\(\s*['"](\.{1,2}\/[^'"]+)['"]\s*\)/g;

function resolve(from, spec) {
  const base = path.resolve(path.dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, 'index.ts')]) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  return null;
}

function reachableFromEntry() {
  const seen = new Set();
  const queue = [path.join(src, 'main.tsx')];
  while (queue.length) {
    const file = queue.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    const code = fs.readFileSync(file, 'utf8');
    for (const m of code.matchAll(IMPORT)) {
      if (m[1]) continue;
      const target = resolve(file, m[2] ?? m[3]);
      if (target && /\.(ts|tsx)$/.test(target)) queue.push(target);
    }
  }
  return seen;
}
const reachable = reachableFromEntry();

function imported(relative) {
  return reachable.has(path.join(webRoot, relative));
}

function named(module, ext = 'js') {
  return files.filter((f) => new RegExp(`^${module}-[A-Za-z0-9_-]{8}\\.${ext}$`).test(f));
}

const jsFiles = files.filter((f) => f.endsWith('.js'));
const text = new Map(jsFiles.map((f) => [f, fs.readFileSync(path.join(assetsDir, f), 'utf8')]));

// module, its source, texts found only in its code
const MODULES = [
  ['BookCover', 'src/kit/covers/BookCover.tsx', ['cv-author', 'xMidYMid slice', '老周讲工程']],
  ['MaterialBadges', 'src/kit/badges/MaterialBadges.tsx', ['查看口播原文', '在原文与画面中定位']],
  ['issue', 'src/features/issue/issue.ts', []],
  ['features', 'src/kit/switches.ts', ['vy:quickAdd']],
  ['store', 'src/data/store/library.tsx', ['LibraryProvider missing']],
  ['fmt', 'src/data/fmt/columns.ts', ['未命名收藏']],
  ['DouyinQrSyncCard', 'src/features/sync/DouyinQrSyncCard.tsx', []],
  ['SyncBacklogBar', 'src/features/sync/SyncBacklogBar.tsx', []],
  ['Shell', 'src/app/shell/Shell.tsx', []],
  ['SampleIssuePage', 'src/features/sample/SampleIssuePage.tsx', ['今日刊 · 创刊样刊']],
];

describe('module split', () => {
  for (const [module, source, markers] of MODULES) {
    const exists = fs.existsSync(path.join(webRoot, source));
    test(`${module} is one file of its own`, { skip: exists && imported(source) ? false : `${source} is not built yet` }, () => {
      const found = named(module);
      assert.equal(found.length, 1, `files for ${module}: ${found.join(', ') || 'none'}`);
      for (const marker of markers) {
        const holders = jsFiles.filter((f) => text.get(f).includes(marker));
        assert.deepEqual(holders, found, `${JSON.stringify(marker)} is in ${holders.join(', ')}`);
      }
    });
  }

  test('one style sheet and one entry module, both named by the page; the sheet does not hold back the first paint', () => {
    const html = fs.readFileSync(path.join(distDir, 'index.html'), 'utf8');
    const css = files.filter((f) => f.endsWith('.css'));
    assert.deepEqual(css, named('index', 'css'));
    const entry = named('index');
    assert.equal(entry.length, 1);
    assert.ok(html.includes(`<link rel="preload" as="style" crossorigin href="/assets/${css[0]}">`), 'the page preloads the style sheet');
    assert.ok(!/rel="stylesheet"/.test(html), 'no linked style sheet blocks the splash');
    assert.ok(html.includes(`/assets/${entry[0]}`), 'the page loads the entry module');
    // the kit that every page uses rides in the entry module
    for (const marker of ['useToast outside ToastProvider', '问题与建议', 'locked']) {
      assert.ok(text.get(entry[0]).includes(marker), `${marker} in the entry module`);
    }
  });

  test('every file is named module-hash.ext after a module of the table', () => {
    const known = new Set([
      'index', 'vendor-react', 'rolldown-runtime', 'store', 'features', 'fmt', 'issue', 'Shell', 'BookCover',
      'MaterialBadges', 'WelcomePage', 'SampleIssuePage', 'IssuePage', 'ShelfPage', 'ReaderPage', 'AskPage',
      'MePage', 'DouyinQrSyncCard', 'SyncBacklogBar', 'ExtensionPage', 'ExtensionConnectPage',
    ]);
    for (const f of files) {
      const m = /^([A-Za-z][A-Za-z0-9-]*)-[A-Za-z0-9_-]{8}\.(js|css)$/.exec(f);
      assert.ok(m, `${f} is not named module-hash.ext`);
      assert.ok(known.has(m[1]), `${f} is a shared chunk the table does not name`);
    }
  });
});
