import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

// The desktop embeds every file of dist/ under its path and hashes each script for the
// security policy, so the layout is fixed: one entry, one UI-library bundle, one module per
// shared concern and one per page, all named "<module>-<hash>.<ext>" under assets/.
// Groups capture only the modules they name: the bridge and cloud client that store and fmt
// import stay in the entry module, where the boot code needs them anyway.
const groups = [
  {
    name: 'vendor-react',
    test: /[\\/]node_modules[\\/](react|react-dom|react-router|scheduler|cookie|set-cookie-parser)[\\/]|[\\/]src[\\/]kit[\\/]react-bindings\.ts$/,
    priority: 30,
  },
  { name: 'store', test: /[\\/]src[\\/]data[\\/]store[\\/]/, priority: 20 },
  { name: 'fmt', test: /[\\/]src[\\/]data[\\/]fmt[\\/]/, priority: 20 },
  // The feature switch travels with the window-event helpers, the clipboard helper and the
  // part-per-frame drawing: small pieces that the shell and several pages share, none big
  // enough to be a file of its own.
  // The public site's address, the in-memory recovery code and the companion's user-agent rules
  // join them: the sign-in, companion and account pages read them.
  {
    name: 'features',
    test: /[\\/]src[\\/](kit[\\/](switches|events|clipboard|frames)|data[\\/]site|features[\\/]welcome[\\/](recovery-code|index)|features[\\/]companion[\\/]companion)\.ts$/,
    priority: 20,
  },
  { name: 'issue', test: /[\\/]src[\\/]features[\\/]issue[\\/](issue|index)\.ts$/, priority: 20 },
  { name: 'DouyinQrSyncCard', test: /[\\/]src[\\/]features[\\/]sync[\\/](DouyinQrSyncCard\.tsx|qr-sync\.ts)$/, priority: 20 },
  { name: 'SyncBacklogBar', test: /[\\/]src[\\/]features[\\/]sync[\\/](SyncBacklogBar\.tsx|backlog\.ts)$/, priority: 20 },
  // Covers (with the frame card and the sample covers that the welcome page fans out) and
  // badges (with the evidence chip) are shared by several pages: each is one file of its own,
  // whichever pages happen to import it, instead of a shared chunk named after a page.
  {
    name: 'BookCover',
    test: /[\\/]src[\\/](kit[\\/]covers[\\/](BookCover\.tsx|FrameCard\.tsx|covers\.ts)|features[\\/]sample[\\/](sample-covers|index)\.ts)$/,
    priority: 20,
  },
  { name: 'MaterialBadges', test: /[\\/]src[\\/]kit[\\/]badges[\\/](MaterialBadges\.tsx|EvidenceChip\.tsx|badges\.ts)$/, priority: 20 },
];

// The page preloads its one style sheet instead of linking it: a linked sheet holds back the
// first paint until it is in, and the page's own splash needs none of it. The entry module
// applies the sheet (main.tsx) before it mounts the interface.
const STYLE_LINK = /<link rel="stylesheet" crossorigin href="(\/assets\/index-[A-Za-z0-9_-]+\.css)">/;
const preloadStyleSheet: Plugin = {
  name: 'preload-style-sheet',
  apply: 'build',
  transformIndexHtml: {
    order: 'post',
    handler(html) {
      if (!STYLE_LINK.test(html)) throw new Error('the built page links no style sheet to turn into a preload');
      return html.replace(STYLE_LINK, '<link rel="preload" as="style" crossorigin href="$1">');
    },
  },
};

// React is CommonJS: a module that imports it calls each of its functions through a namespace
// object, `(0,x.useState)(…)`, and the automatic JSX runtime makes that a `(0,x.jsx)(…)` for
// every element, with the children folded into the props (`{…,children:[…]}`). In the build,
// our own modules import React through src/kit/react-bindings.ts instead, which hands the same
// functions out as ES bindings that the bundler calls directly, and our JSX is compiled to
// `createElement(type, props, ...children)`: React builds the same elements from either form
// (none of our element types has default props, the one thing only `createElement` reads).
// Only in the build and only for our sources: the libraries keep their own view of React, and
// the unit tests compile JSX as before.
const BINDINGS = fileURLToPath(new URL('./src/kit/react-bindings.ts', import.meta.url));
const SOURCES = fileURLToPath(new URL('./src/', import.meta.url));
const REACT_ENTRIES = new Set(['react', 'react-dom', 'react-dom/client']);
const reactBindings: Plugin = {
  name: 'react-bindings',
  apply: 'build',
  enforce: 'pre',
  config: () => ({ oxc: { jsx: { runtime: 'classic', pragma: '__jsx', pragmaFrag: '__Fragment' } } }),
  resolveId(source, importer) {
    if (!REACT_ENTRIES.has(source) || !importer || !importer.startsWith(SOURCES) || importer === BINDINGS) return null;
    return BINDINGS;
  },
  transform(code, id) {
    if (!id.endsWith('.tsx') || !id.startsWith(SOURCES)) return null;
    // On the first line, so that every line keeps its number.
    return { code: `import { createElement as __jsx, Fragment as __Fragment } from ${JSON.stringify(BINDINGS)};${code}`, map: null };
  },
};

export default defineConfig({
  plugins: [react(), reactBindings, preloadStyleSheet],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One style sheet for the whole interface: the table holds exactly one, loaded by the page.
    cssCodeSplit: false,
    target: 'es2022',
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (info) =>
          (info.names ?? []).some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
        codeSplitting: { includeDependenciesRecursively: false, groups },
      },
    },
  },
});
