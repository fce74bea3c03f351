// Writes tests/fixtures/classifier-outputs.json: what the classifier and the note adapter give
// today for the generated corpus, so that a faster classifier can be held to exactly the same
// answers. Run it only when the classifier's rules change on purpose:
//
//   node tests/corpus/record-classifier.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { cloudCorpus } from './cloud-items.mjs';
import { CORPUS_COUNT, CORPUS_SEED, classifierRecord } from './classifier-record.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const vite = await import(pathToFileURL(path.join(web, 'node_modules/vite/dist/node/index.js')).href);
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'classifier-record-'));
try {
  await vite.build({
    root: web,
    logLevel: 'silent',
    configFile: false,
    build: { outDir: out, emptyOutDir: true, minify: false, lib: { entry: { fmt: path.join(web, 'src/data/fmt/index.ts') }, formats: ['es'], fileName: (_f, n) => `${n}.mjs` } },
  });
  const fmt = await import(pathToFileURL(path.join(out, 'fmt.mjs')).href);
  const record = classifierRecord(fmt, cloudCorpus(CORPUS_COUNT, CORPUS_SEED));
  const file = path.join(web, 'tests/fixtures/classifier-outputs.json');
  fs.writeFileSync(file, `${JSON.stringify(record).replace(/\],\[/g, '],\n[')}\n`);
  console.log(`wrote ${file}: ${fs.statSync(file).size} bytes`);
} finally {
  fs.rmSync(out, { recursive: true, force: true });
}
