// The interface's folders are its rooms: app (boot, routes, shell), kit (what every page may
// use), data (cloud, desktop, library, formatting) and one folder per feature. A feature
// reaches another only through that feature's index.ts, and the kit and the data layer never
// reach up into a feature or the app. Read from the sources, so a forbidden import fails here
// before it can tangle the tree.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, test } from 'vitest';

const SRC = path.resolve(__dirname, '../../src');

// Every relative specifier of a module: static imports and re-exports (type-only ones too,
// they tie the folders together just the same) and dynamic imports.
const SPECIFIER = /(?:import|export)\s+(?:type\s+)?(?:[^'"]*?\sfrom\s*)?['"](\.{1,2}\/[^'"]+)['"]|import\(\s*['"](\.{1,2}\/[^'"]+)['"]\s*\)/g;

function walk(dir: string): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    return entry.isDirectory() ? walk(full) : [full];
  });
}

function resolveTarget(from: string, spec: string): string {
  const base = path.resolve(path.dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, 'index.ts')]) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  return base;
}

interface ImportEdge {
  from: string; // relative to src, with "/"
  to: string;
}

function importEdges(files: ReadonlyMap<string, string>, resolve: (from: string, spec: string) => string): ImportEdge[] {
  const edges: ImportEdge[] = [];
  for (const [from, code] of files) {
    for (const m of code.matchAll(SPECIFIER)) {
      const spec = m[1] ?? m[2];
      if (spec) edges.push({ from, to: resolve(from, spec) });
    }
  }
  return edges;
}

// The one rule, as a function of a pair of paths: null when allowed, else why not.
function forbidden(from: string, to: string): string | null {
  const [fromRoom, fromFeature] = from.split('/');
  const [toRoom, toFeature, ...rest] = to.split('/');
  if ((fromRoom === 'kit' || fromRoom === 'data') && (toRoom === 'features' || toRoom === 'app')) {
    return `${fromRoom} must not depend on ${toRoom}`;
  }
  if (fromRoom === 'features' && toRoom === 'app') return 'a feature must not depend on the app';
  if (fromRoom === 'features' && toRoom === 'features' && fromFeature !== toFeature) {
    const inner = rest.join('/');
    if (inner !== 'index.ts') return `reaches into ${toFeature}'s ${inner}; import from its index.ts`;
  }
  return null;
}

function sourceFiles(): Map<string, string> {
  const files = new Map<string, string>();
  for (const full of walk(SRC)) {
    if (/\.(ts|tsx)$/.test(full)) files.set(path.relative(SRC, full).split(path.sep).join('/'), fs.readFileSync(full, 'utf8'));
  }
  return files;
}

function resolveInSrc(from: string, spec: string): string {
  return path.relative(SRC, resolveTarget(path.join(SRC, from), spec)).split(path.sep).join('/');
}

describe('layout of the interface', () => {
  test.each([
    ['features/me/MePage.tsx', 'features/sync/index.ts', null],
    ['features/me/MePage.tsx', 'features/sync/SyncCard.tsx', "reaches into sync's SyncCard.tsx; import from its index.ts"],
    ['features/me/MePage.tsx', 'features/me/account.ts', null],
    ['features/reader/ReaderPage.tsx', 'kit/Sheet.tsx', null],
    ['features/reader/ReaderPage.tsx', 'app/shell/Shell.tsx', 'a feature must not depend on the app'],
    ['kit/covers/BookCover.tsx', 'features/sample/index.ts', 'kit must not depend on features'],
    ['data/store/library.tsx', 'app/gate.tsx', 'data must not depend on app'],
    ['data/auth.tsx', 'kit/storage.ts', null],
    ['app/App.tsx', 'features/issue/IssuePage.tsx', null],
  ])('%s → %s', (from, to, why) => {
    expect(forbidden(from, to)).toBe(why);
  });

  test('the edges are read from every kind of import', () => {
    const files = new Map([
      [
        'features/a/A.tsx',
        [
          "import { X } from '../b/X';",
          "import type { T } from '../b/types';",
          "export { Y } from '../b/Y';",
          "const P = lazy(() => import('../b/Page'));",
          "import './A.css';",
        ].join('\n'),
      ],
    ]);
    const edges = importEdges(files, (from, spec) => path.posix.normalize(path.posix.join(path.posix.dirname(from), spec)));
    expect(edges.map((e) => e.to)).toEqual(['features/b/X', 'features/b/types', 'features/b/Y', 'features/b/Page', 'features/a/A.css']);
  });

  test('no import in the sources breaks the rule', () => {
    const broken = importEdges(sourceFiles(), resolveInSrc)
      .map((e) => ({ ...e, why: forbidden(e.from, e.to) }))
      .filter((e) => e.why !== null)
      .map((e) => `${e.from} → ${e.to}: ${e.why}`);
    expect(broken).toEqual([]);
  });

  test('the root of src holds only the entry, the global style sheet and the type shims', () => {
    const root = fs
      .readdirSync(SRC, { withFileTypes: true })
      .filter((entry) => entry.isFile())
      .map((entry) => entry.name)
      .sort();
    expect(root).toEqual(['main.tsx', 'styles.css', 'vite-env.d.ts']);
    const rooms = fs
      .readdirSync(SRC, { withFileTypes: true })
      .filter((entry) => entry.isDirectory())
      .map((entry) => entry.name)
      .sort();
    expect(rooms).toEqual(['app', 'data', 'features', 'kit']);
  });
});
