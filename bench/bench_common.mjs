// What the web benchmarks share: the repository's folders, a median timer, building TypeScript
// modules of the interface into plain ones that node can import, and the stand-in cloud with
// chromium for the benchmarks that time the built interface.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, startCloud } from '../web/tests/e2e/harness.mjs';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const web = path.join(root, 'web');

export const vite = await import(pathToFileURL(path.join(web, 'node_modules/vite/dist/node/index.js')).href);

// Runs fn(run) the given number of times; the median and slowest in ms, and the last result.
export function timeIt(fn, runs) {
  const times = [];
  let out;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    out = fn(i);
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], max: times[times.length - 1], out };
}

// Builds each entry ({ name: file }) with vite's bundler and imports it: { name: module }.
// The build goes to a folder of its own, so the shared install is not written to.
export async function loadModules(entries) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'web-bench-'));
  try {
    await vite.build({
      root: web,
      logLevel: 'silent',
      configFile: false,
      build: {
        outDir: out,
        emptyOutDir: true,
        minify: true,
        lib: { entry: entries, formats: ['es'], fileName: (_f, name) => `${name}.mjs` },
      },
    });
    const modules = {};
    for (const name of Object.keys(entries)) modules[name] = await import(pathToFileURL(path.join(out, `${name}.mjs`)).href);
    return modules;
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
}

// Runs fn(cloud, chromium) against a stand-in cloud serving web/dist (or the build in
// BENCH_DIST, to set two builds side by side) and a chromium, and stops both however it ends.
export async function withStandIns(fn) {
  const cloud = await startCloud(process.env.BENCH_DIST ? { staticDir: process.env.BENCH_DIST } : {});
  const chromium = await launchBrowser();
  try {
    return await fn(cloud, chromium);
  } finally {
    await chromium.close();
    await cloud.stop();
  }
}
