// Web interface benchmark: the size of the built interface (bytes served, and bytes stored
// after Brotli as the desktop embeds them), and local search over a 20,000-note library
// (index build and one query), each set beside the floor of its own stack.
//
//   node bench/web_bench.mjs        (after `npm run build` in web/)
import { brotliCompressSync, constants } from 'node:zlib';
import fs from 'node:fs';
import path from 'node:path';
import { loadModules, root, timeIt, web } from './bench_common.mjs';

const dist = path.join(root, 'web/dist');
const REFERENCE = { served: 742_862, stored: 219_900 };

function walk(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(path.join(dir, e.name)) : [path.join(dir, e.name)]));
}

function sizes() {
  let served = 0;
  let stored = 0;
  const rows = [];
  for (const file of walk(dist).sort()) {
    const bytes = fs.readFileSync(file);
    const packed = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
    served += bytes.length;
    stored += packed.length;
    rows.push([path.relative(dist, file), bytes.length, packed.length]);
  }
  return { served, stored, rows };
}

// A deterministic library: titles, tags and bodies drawn from a fixed vocabulary.
function makeNotes(count) {
  const words = '育儿 睡眠 绘本 英语 启蒙 露营 装备 基金 定投 复利 健身 深蹲 减脂 编程 前端 模型 提示词 工作流 收纳 装修 旅行 攻略 美食 红烧肉 心理 焦虑 情绪 历史 唐朝 电影 解说 效率 笔记 投资 宏观 周期 咖啡 烘焙 手账 摄影'.split(' ');
  let seed = 42;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const pick = (n) => Array.from({ length: n }, () => words[Math.floor(rand() * words.length)]);
  return Array.from({ length: count }, (_, i) => ({
    id: String(7300000000000 + i),
    title: `${pick(3).join('')}的${pick(2).join('')}方法`,
    tags: pick(3),
    text: `${pick(40).join('，')}。AI 工具 gpt-4o 与 C++ 在第 ${i} 条笔记里出现。`.slice(0, 700),
  }));
}

const { served, stored, rows } = sizes();
console.log('built interface');
for (const [name, s, b] of rows) console.log(`  ${name.padEnd(44)} ${String(s).padStart(8)} served ${String(b).padStart(8)} stored`);
console.log(`  total: ${served} bytes served (${(served / REFERENCE.served).toFixed(3)} of ${REFERENCE.served}), ${stored} bytes stored (${(stored / REFERENCE.stored).toFixed(3)} of ${REFERENCE.stored})`);
console.log(`  files: ${rows.length}`);

const { buildNoteIndex } = (await loadModules({ search: path.join(web, 'src/data/store/search.ts') })).search;
const notes = makeNotes(20_000);
const json = JSON.stringify(notes);
// The floor: parsing the same notes as JSON, the least any in-page index must spend on them.
const floor = timeIt(() => JSON.parse(json), 5);
const built = timeIt(() => buildNoteIndex(notes), 5);
const index = built.out;
const queries = ['我收藏过哪些关于育儿睡眠的视频？', '露营装备清单', 'gpt 提示词 工作流', '基金定投复利'];
const query = timeIt(() => queries.map((q) => index.search(q, 20)), 21);
console.log('search over 20,000 notes');
console.log(`  JSON.parse of the notes (floor): ${floor.median.toFixed(1)} ms`);
console.log(`  index build: ${built.median.toFixed(1)} ms (${(built.median / floor.median).toFixed(1)}x the parse), ${index.termCount} terms`);
console.log(`  one query: ${(query.median / queries.length).toFixed(2)} ms (median of 21 runs of ${queries.length} queries)`);
const hits = index.search(queries[0], 20);
console.log(`  first query: ${hits.length} hits, top score ${hits[0]?.score.toFixed(3)}`);
