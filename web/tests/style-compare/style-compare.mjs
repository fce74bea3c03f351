// Style comparison: shows that a change to the style sheets leaves every computed style of
// the interface as it was. A manual tool; scripts/test.sh does not run it.
//
// From web/, with chromium at /usr/bin/chromium:
//   1. node tests/style-compare/style-compare.mjs snap --commit <old> --out <dir>
//        builds commit <old> in a temporary folder, serves it from the stand-in cloud and saves
//        the page states of states.mjs (both modes, day and night, several widths) as DOM
//        snapshots in <dir>, with that build's style sheet beside them (old.css).
//   2. npm run --silent build
//   3. node tests/style-compare/style-compare.mjs compare --snaps <dir> [--css <file>]
//        renders each snapshot, without its scripts, once with old.css and once with the new
//        sheet (web/dist/assets/index-*.css or <file>), the renames of class-map.mjs applied to
//        the markup for the new one, and compares every computed property of every element
//        and text box, its ::before, ::after and ::marker, the ::placeholder of its fields,
//        the custom properties and the layout boxes, with animations and transitions
//        cancelled; then the same with hover (forced on an element and its ancestors) and
//        with keyboard focus on a sample of elements of each snapshot.
//   node tests/style-compare/style-compare.mjs show --snaps <dir> --only <text> --png <dir>
//        renders the matching snapshots with old.css as pictures, to see what they hold.
// Options: --only <text> (states or snapshots whose name contains it; snap then keeps the
// others), --jobs N (pages side by side, default 2), --samples N (hover and focus samples per
// snapshot, default 3), --report <file> (every difference as JSON), --verbose. The exit
// status is 1 when any difference is found.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, openPage, policyForDist, repoRoot, routeUrl, startCloud, webRoot } from '../e2e/harness.mjs';
import { CLASS_MAP } from './class-map.mjs';
import { HEIGHT, STATES, WIDTHS } from './states.mjs';

function parseArgs(argv) {
  const [command, ...rest] = argv;
  const opts = { command, jobs: 2, samples: 3, verbose: false };
  for (let i = 0; i < rest.length; i++) {
    const a = rest[i];
    const next = () => {
      if (i + 1 >= rest.length) throw new Error(`missing value after ${a}`);
      return rest[++i];
    };
    if (a === '--commit') opts.commit = next();
    else if (a === '--out' || a === '--snaps') opts.dir = path.resolve(next());
    else if (a === '--css') opts.css = path.resolve(next());
    else if (a === '--only') opts.only = next();
    else if (a === '--jobs') opts.jobs = Math.max(1, Number(next()));
    else if (a === '--samples') opts.samples = Math.max(0, Number(next()));
    else if (a === '--png') opts.png = path.resolve(next());
    else if (a === '--report') opts.report = path.resolve(next());
    else if (a === '--verbose') opts.verbose = true;
    else throw new Error(`unknown option ${a}`);
  }
  return opts;
}

// Runs tasks with at most `jobs` of them at once, each worker with its own set-up.
async function pool(items, jobs, setUp, work, tearDown) {
  let next = 0;
  const workers = Array.from({ length: Math.min(jobs, items.length) }, async () => {
    const env = await setUp();
    try {
      while (next < items.length) {
        const item = items[next++];
        await work(env, item);
      }
    } finally {
      await tearDown(env);
    }
  });
  await Promise.all(workers);
}

// ---------------------------------------------------------------------------------------
// snap: the old build's pages as DOM snapshots

function buildCommit(commit) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'style-compare-build-'));
  const archive = execFileSync('git', ['-C', repoRoot, 'archive', '--format=tar', commit, 'web'], { maxBuffer: 1 << 30 });
  execFileSync('tar', ['-x', '-C', dir], { input: archive });
  const web = path.join(dir, 'web');
  fs.symlinkSync(path.join(webRoot, 'node_modules'), path.join(web, 'node_modules'));
  execFileSync(path.join(web, 'node_modules/.bin/vite'), ['build', '--logLevel', 'error'], { cwd: web, stdio: 'inherit' });
  return { dir, dist: path.join(web, 'dist') };
}

function sheetOf(dist) {
  const assets = path.join(dist, 'assets');
  const sheets = fs.readdirSync(assets).filter((f) => /^index-.*\.css$/.test(f));
  if (sheets.length !== 1) throw new Error(`expected one style sheet in ${assets}, found ${sheets.length}`);
  return path.join(assets, sheets[0]);
}

// In the page: the document as markup, with the live state of its fields written into
// attributes, its scripts and module links taken out and the style sheet's link replaced by an
// empty <style data-style-compare>. The focused element is given as a path of child indices.
function serialiseDocument() {
  const live = document.documentElement;
  const copy = live.cloneNode(true);
  const walkLive = document.createTreeWalker(live, NodeFilter.SHOW_ELEMENT);
  const walkCopy = document.createTreeWalker(copy, NodeFilter.SHOW_ELEMENT);
  let focusCopy = null;
  for (let l = walkLive.currentNode, c = walkCopy.currentNode; l && c; l = walkLive.nextNode(), c = walkCopy.nextNode()) {
    if (l === document.activeElement && l !== document.body) focusCopy = c;
    if (l instanceof HTMLInputElement) {
      if (l.type === 'checkbox' || l.type === 'radio') c.toggleAttribute('checked', l.checked);
      else if (l.type !== 'file') c.setAttribute('value', l.value);
    } else if (l instanceof HTMLTextAreaElement) {
      c.textContent = l.value;
    } else if (l instanceof HTMLOptionElement) {
      c.toggleAttribute('selected', l.selected);
    }
  }
  for (const el of copy.querySelectorAll('script, link[rel="modulepreload"], link[rel="preload"]')) el.remove();
  const links = copy.querySelectorAll('link[rel="stylesheet"]');
  if (links.length !== 1) throw new Error(`expected one linked style sheet, found ${links.length}`);
  const slot = document.createElement('style');
  slot.setAttribute('data-style-compare', '');
  links[0].replaceWith(slot);
  let focus = null;
  if (focusCopy && copy.contains(focusCopy)) {
    const indices = [];
    for (let el = focusCopy; el !== copy; el = el.parentElement) indices.unshift(Array.prototype.indexOf.call(el.parentElement.children, el));
    focus = { path: indices, visible: document.activeElement.matches(':focus-visible') };
  }
  const classes = [...new Set([...copy.querySelectorAll('[class]')].flatMap((el) => [...el.classList]))].sort();
  return { html: copy.outerHTML, focus, classes, title: document.title };
}

async function settleFrames(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null)))));
}

async function snap(opts) {
  if (!opts.commit || !opts.dir) throw new Error('snap needs --commit and --out');
  const { dir: buildDir, dist } = buildCommit(opts.commit);
  const shots = path.join(opts.dir, 'snapshots');
  // with --only the other states' snapshots stay
  if (!opts.only) fs.rmSync(opts.dir, { recursive: true, force: true });
  fs.mkdirSync(shots, { recursive: true });
  fs.copyFileSync(sheetOf(dist), path.join(opts.dir, 'old.css'));

  const jobs = [];
  for (const state of STATES) {
    if (opts.only && !state.name.includes(opts.only)) continue;
    for (const mode of state.modes ?? ['browser', 'desktop']) {
      for (const theme of ['day', 'night']) jobs.push({ state, mode, theme });
    }
  }
  const failures = [];
  let written = 0;
  await pool(
    jobs,
    opts.jobs,
    async () => ({ cloud: await startCloud({ staticDir: dist, csp: policyForDist(dist) }), chromium: await launchBrowser() }),
    async ({ cloud, chromium }, { state, mode, theme }) => {
      const desktop = mode === 'desktop';
      const label = `${state.name} ${mode} ${theme}`;
      await cloud.reset();
      await state.cloud(cloud);
      const widths = state.widths ?? WIDTHS;
      const { context, page } = await openPage(chromium.browser, cloud, {
        desktop,
        colorScheme: theme === 'night' ? 'dark' : 'light',
        snapshot: state.open?.snapshot,
        userAgent: state.open?.userAgent,
      });
      try {
        // nothing leaves for the network: cover images of the fixtures point at made-up hosts
        await context.route((url) => url.origin !== cloud.origin && url.protocol !== 'data:', (route) => route.abort());
        if (state.init) await page.addInitScript(state.init);
        if (state.open?.clock) await page.clock.install({ time: state.open.clock });
        await page.setViewportSize({ width: widths[0], height: HEIGHT });
        const go = (route) => page.goto(routeUrl(cloud, desktop, route));
        await state.run(page, go);
        const themeNow = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
        if (themeNow !== theme) throw new Error(`the page shows the ${themeNow} theme`);
        for (const width of widths) {
          await page.setViewportSize({ width, height: HEIGHT });
          await settleFrames(page);
          await page.evaluate(() => document.fonts.ready.then(() => null));
          for (const selector of state.expect ?? []) {
            if ((await page.locator(selector).count()) === 0) throw new Error(`${selector} is missing at ${width} px`);
          }
          const dom = await page.evaluate(serialiseDocument);
          const name = `${state.name}.${mode}.${theme}.${width}`;
          const record = { name, state: state.name, mode, theme, width, height: HEIGHT, colorScheme: theme === 'night' ? 'dark' : 'light', ...dom };
          fs.writeFileSync(path.join(shots, `${name}.json`), JSON.stringify(record));
          written++;
        }
        if (opts.verbose) console.log(`snap ${label}: ${widths.length} widths`);
      } catch (err) {
        failures.push(`${label}: ${err.message.split('\n')[0]}`);
        console.error(`snap ${label} FAILED: ${err.message.split('\n')[0]}`);
      } finally {
        await context.close();
      }
    },
    async ({ cloud, chromium }) => {
      await chromium.close();
      await cloud.stop();
    },
  );
  fs.rmSync(buildDir, { recursive: true, force: true });
  console.log(`${written} snapshots of ${jobs.length} page sessions in ${shots}; ${failures.length} sessions failed`);
  for (const f of failures) console.log(`  failed: ${f}`);
  if (failures.length) process.exitCode = 1;
}

// ---------------------------------------------------------------------------------------
// compare: each snapshot under the old sheet and the new one

const ORIGIN = 'http://style-compare.test';

// Installed in the rendered snapshot: switching sheets (with the class renames), cancelling
// animations, focus, the elements' own names, and the computed styles that the DOM snapshot of
// the protocol does not carry (custom properties, placeholders, unrendered elements).
function installPageHelpers(classMap) {
  const elements = [...document.querySelectorAll('*')];
  const original = new Map(elements.filter((el) => el.hasAttribute('class')).map((el) => [el, el.getAttribute('class')]));
  const slot = document.querySelector('style[data-style-compare]');
  const renamed = (cls) =>
    cls
      .split(/\s+/)
      .filter(Boolean)
      .flatMap((c) => classMap[c] ?? [c])
      .filter((c, i, all) => all.indexOf(c) === i)
      .join(' ');
  const standard = [...getComputedStyle(document.documentElement)].filter((n) => !n.startsWith('--'));
  window.__sc = {
    elements,
    standard,
    setSheet(css, rename) {
      slot.textContent = css;
      for (const [el, cls] of original) el.setAttribute('class', rename ? renamed(cls) : cls);
    },
    cancelAnimations() {
      for (const a of document.getAnimations()) a.cancel();
      return document.getAnimations().length;
    },
    describe(i) {
      if (!(i >= 0)) return '(generated content)';
      const parts = [];
      for (let el = elements[i]; el && parts.length < 4; el = el.parentElement) {
        const cls = original.get(el);
        parts.unshift(el.localName + (el.id ? `#${el.id}` : '') + (cls ? '.' + cls.trim().split(/\s+/).join('.') : ''));
      }
      return `${parts.join(' > ')} [${i}]`;
    },
    focus(i, visible) {
      const el = elements[i];
      el.focus({ focusVisible: visible, preventScroll: true });
      return document.activeElement === el;
    },
    focusPath(indices, visible) {
      let el = document.documentElement;
      for (const k of indices) el = el?.children[k];
      if (!el) return false;
      el.focus({ focusVisible: visible, preventScroll: true });
      return document.activeElement === el;
    },
    activeIndex() {
      return elements.indexOf(document.activeElement);
    },
    // Elements worth a hover or focus sample: things a person points at or tabs to, and the
    // elements that carry a renamed class.
    samples(renamedClasses) {
      const pointable = 'a[href], button, input, textarea, select, summary, label, [role="button"], [role="tab"], [role="radio"], [tabindex]';
      const out = { hover: [], focus: [], marked: [] };
      elements.forEach((el, i) => {
        if (!el.checkVisibility()) return;
        if (el.matches(pointable)) out.hover.push(i);
        if (el.matches(pointable) && !el.matches(':disabled') && el.tabIndex >= 0) out.focus.push(i);
        if ([...el.classList].some((c) => renamedClasses.includes(c))) out.marked.push(i);
      });
      return out;
    },
    extras(unrendered, custom) {
      const read = (cs, names) => names.map((n) => cs.getPropertyValue(n)).join('\u0001');
      const out = { unrendered: {}, custom: [], placeholder: {} };
      for (const i of unrendered) out.unrendered[i] = read(getComputedStyle(elements[i]), standard.concat(custom));
      for (const el of elements) out.custom.push(read(getComputedStyle(el), custom));
      elements.forEach((el, i) => {
        if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) out.placeholder[i] = read(getComputedStyle(el, '::placeholder'), standard);
      });
      return out;
    },
  };
  return { count: elements.length, standard };
}

// Every custom property a sheet or an inline style of the snapshot defines.
function customNames(...texts) {
  const names = new Set();
  for (const t of texts) for (const m of t.matchAll(/(--[A-Za-z0-9_-]+)\s*:/g)) names.add(m[1]);
  return [...names].sort();
}

// One capture: the protocol's DOM snapshot (computed styles and boxes of everything in the
// layout tree) keyed by element index, pseudo-element and text index, plus the page's extras.
async function capture(page, cdp, standard, custom) {
  await page.evaluate(() => window.__sc.cancelAnimations());
  const snapshot = await cdp.send('DOMSnapshot.captureSnapshot', { computedStyles: standard });
  if (snapshot.documents.length !== 1) throw new Error(`${snapshot.documents.length} documents in the snapshot`);
  const doc = snapshot.documents[0];
  const S = snapshot.strings;
  const { parentIndex, nodeType, pseudoType } = doc.nodes;
  const pseudoOf = new Map((pseudoType?.index ?? []).map((n, k) => [n, S[pseudoType.value[k]]]));
  const keyOf = new Array(parentIndex.length);
  const elementIndex = new Array(parentIndex.length).fill(-1);
  let elements = 0;
  let texts = 0;
  for (let n = 0; n < parentIndex.length; n++) {
    if (nodeType[n] === 1 && !pseudoOf.has(n)) {
      elementIndex[n] = elements;
      keyOf[n] = `e${elements++}`;
    } else if (nodeType[n] === 1) {
      keyOf[n] = `${keyOf[parentIndex[n]]}::${pseudoOf.get(n)}`;
    } else if (nodeType[n] === 3) {
      keyOf[n] = `t${texts++}`;
    } else {
      keyOf[n] = `n${n}`;
    }
  }
  const boxes = new Map();
  const rendered = new Set();
  const seen = new Map();
  const { nodeIndex, styles, bounds } = doc.layout;
  for (let k = 0; k < nodeIndex.length; k++) {
    const n = nodeIndex[k];
    const base = keyOf[n];
    const occurrence = seen.get(base) ?? 0;
    seen.set(base, occurrence + 1);
    if (elementIndex[n] >= 0) rendered.add(elementIndex[n]);
    boxes.set(`${base}@${occurrence}`, {
      node: n,
      element: elementIndex[n] >= 0 ? elementIndex[n] : elementIndex[parentIndex[n]],
      values: styles[k].map((s) => S[s]).join('\u0001'),
      box: bounds[k].map((v) => Math.round(v * 100) / 100).join(','),
    });
  }
  const unrendered = [];
  for (let i = 0; i < elements; i++) if (!rendered.has(i)) unrendered.push(i);
  const extras = await page.evaluate(([u, c]) => window.__sc.extras(u, c), [unrendered, custom]);
  return { elements, boxes, unrendered: new Set(unrendered), extras };
}

// The differences between two captures of the same document, as readable lines.
function differences(a, b, standard, custom) {
  const out = [];
  const split = (v) => v.split('\u0001');
  const props = (names, va, vb, where) => {
    if (va === vb) return;
    const x = split(va);
    const y = split(vb);
    names.forEach((n, i) => {
      if (x[i] !== y[i]) out.push({ where, prop: n, old: x[i], new: y[i] });
    });
  };
  if (a.elements !== b.elements) out.push({ where: { key: 'document', element: 0 }, prop: 'element count', old: a.elements, new: b.elements });
  for (const [key, boxA] of a.boxes) {
    const boxB = b.boxes.get(key);
    if (!boxB) {
      out.push({ where: { key, element: boxA.element }, prop: 'layout box', old: 'rendered', new: 'absent' });
      continue;
    }
    props(standard, boxA.values, boxB.values, { key, element: boxA.element });
    if (boxA.box !== boxB.box) out.push({ where: { key, element: boxA.element }, prop: 'layout box', old: boxA.box, new: boxB.box });
  }
  for (const [key, boxB] of b.boxes) {
    if (!a.boxes.has(key)) out.push({ where: { key, element: boxB.element }, prop: 'layout box', old: 'absent', new: 'rendered' });
  }
  for (const i of a.unrendered) {
    if (b.unrendered.has(i)) props(standard.concat(custom), a.extras.unrendered[i], b.extras.unrendered[i], { key: `e${i} (unrendered)`, element: i });
  }
  a.extras.custom.forEach((v, i) => props(custom, v, b.extras.custom[i], { key: `e${i}`, element: i }));
  for (const [i, v] of Object.entries(a.extras.placeholder)) props(standard, v, b.extras.placeholder[i], { key: `e${i}::placeholder`, element: Number(i) });
  return out;
}

async function compare(opts) {
  if (!opts.dir) throw new Error('compare needs --snaps');
  const oldCss = fs.readFileSync(path.join(opts.dir, 'old.css'), 'utf8');
  const newPath = opts.css ?? sheetOf(path.join(webRoot, 'dist'));
  const newCss = fs.readFileSync(newPath, 'utf8');
  const shotsDir = path.join(opts.dir, 'snapshots');
  const files = fs
    .readdirSync(shotsDir)
    .filter((f) => f.endsWith('.json') && (!opts.only || f.includes(opts.only)))
    .sort();
  const renamedClasses = Object.keys(CLASS_MAP);
  const totals = { snapshots: 0, captures: 0, boxes: 0, values: 0, hover: 0, focus: 0, focusVisible: 0, differences: 0 };
  const coverage = Object.fromEntries(renamedClasses.map((c) => [c, 0]));
  const report = [];
  const failures = [];

  await pool(
    files.map((f, index) => ({ f, index })),
    opts.jobs,
    async () => {
      const chromium = await launchBrowser();
      const context = await chromium.browser.newContext();
      const page = await context.newPage();
      const cdp = await context.newCDPSession(page);
      await cdp.send('DOM.enable');
      await cdp.send('CSS.enable');
      let html = '';
      await page.route('**/*', (route) => (route.request().url() === `${ORIGIN}/` ? route.fulfill({ contentType: 'text/html', body: html }) : route.abort()));
      return { chromium, page, cdp, setHtml: (h) => (html = h) };
    },
    async (env, { f, index }) => {
      const { page, cdp } = env;
      const shot = JSON.parse(fs.readFileSync(path.join(shotsDir, f), 'utf8'));
      try {
        for (const c of shot.classes) if (c in coverage) coverage[c]++;
        env.setHtml(`<!doctype html>\n${shot.html}`);
        await page.setViewportSize({ width: shot.width, height: shot.height });
        await page.emulateMedia({ colorScheme: shot.colorScheme, reducedMotion: 'no-preference' });
        await page.goto(`${ORIGIN}/`, { waitUntil: 'load' });
        const custom = customNames(oldCss, newCss, shot.html);
        const { standard, count } = await page.evaluate(installPageHelpers, CLASS_MAP);
        await page.evaluate((css) => window.__sc.setSheet(css, false), oldCss);
        await page.evaluate(() => document.fonts.ready.then(() => null));
        await page.waitForFunction(() => [...document.images].every((img) => img.complete || img.loading === 'lazy'));
        if (shot.focus) await page.evaluate(([p, v]) => window.__sc.focusPath(p, v), [shot.focus.path, shot.focus.visible]);

        const found = [];
        const pair = async (what) => {
          await page.evaluate((css) => window.__sc.setSheet(css, false), oldCss);
          const a = await capture(page, cdp, standard, custom);
          await page.evaluate((css) => window.__sc.setSheet(css, true), newCss);
          const b = await capture(page, cdp, standard, custom);
          // the protocol's element order must be the page's, or the keys would pair strangers
          if (a.elements !== count || b.elements !== count) throw new Error(`${count} elements in the page, ${a.elements} and ${b.elements} in the captures`);
          totals.captures += 2;
          totals.boxes += a.boxes.size;
          totals.values += a.boxes.size * standard.length + a.extras.custom.length * custom.length;
          for (const d of differences(a, b, standard, custom)) found.push({ ...d, what });
        };
        // hover and keyboard focus on a few elements, chosen differently in each snapshot (read
        // while the elements still carry the old classes)
        const candidates = await page.evaluate((r) => window.__sc.samples(r), renamedClasses);
        await pair('plain');

        const pick = (list, n, seed) => {
          if (list.length <= n) return list;
          return Array.from({ length: n }, (_, k) => list[(seed + Math.floor((k * list.length) / n)) % list.length]);
        };
        const hover = [...new Set([...pick(candidates.marked, 1, index), ...pick(candidates.hover, opts.samples, index * 7)])];
        const focus = [...new Set(pick(candidates.focus, opts.samples, index * 5))];
        const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
        for (const i of hover) {
          const { result } = await cdp.send('Runtime.evaluate', { expression: `window.__sc.elements[${i}]` });
          const chain = [];
          let { nodeId } = await cdp.send('DOM.requestNode', { objectId: result.objectId });
          while (nodeId && nodeId !== root.nodeId) {
            chain.push(nodeId);
            const { object } = await cdp.send('DOM.resolveNode', { nodeId });
            const parent = await cdp.send('Runtime.callFunctionOn', { objectId: object.objectId, functionDeclaration: 'function () { return this.parentElement; }' });
            if (!parent.result.objectId) break;
            ({ nodeId } = await cdp.send('DOM.requestNode', { objectId: parent.result.objectId }));
          }
          for (const id of chain) await cdp.send('CSS.forcePseudoState', { nodeId: id, forcedPseudoClasses: ['hover'] });
          await pair(`hover ${i}`);
          for (const id of chain) await cdp.send('CSS.forcePseudoState', { nodeId: id, forcedPseudoClasses: [] });
          totals.hover++;
        }
        const before = await page.evaluate(() => window.__sc.activeIndex());
        for (const i of focus) {
          if (!(await page.evaluate((k) => window.__sc.focus(k, true), i))) continue;
          if (await page.evaluate(() => document.activeElement.matches(':focus-visible'))) totals.focusVisible++;
          await pair(`focus ${i}`);
          totals.focus++;
        }
        await page.evaluate(() => document.activeElement?.blur());
        if (before >= 0 && shot.focus) await page.evaluate(([p, v]) => window.__sc.focusPath(p, v), [shot.focus.path, shot.focus.visible]);

        totals.snapshots++;
        if (found.length) {
          const named = await page.evaluate((list) => list.map((i) => window.__sc.describe(i)), found.map((d) => d.where.element));
          found.forEach((d, k) => (d.element = named[k]));
          totals.differences += found.length;
          report.push({ name: shot.name, found });
        }
        if (opts.verbose) console.log(`${shot.name}: ${found.length} differences (${hover.length} hover, ${focus.length} focus samples)`);
      } catch (err) {
        failures.push(`${shot.name}: ${err.message.split('\n')[0]}`);
        console.error(`compare ${shot.name} FAILED: ${err.message.split('\n')[0]}`);
      }
    },
    async ({ chromium }) => chromium.close(),
  );

  report.sort((x, y) => x.name.localeCompare(y.name));
  if (opts.report) fs.writeFileSync(opts.report, JSON.stringify(report, null, 1));
  for (const { name, found } of report) console.log(`${name}: ${found.length} differences`);
  // the same difference in many snapshots and samples is one line, with its count
  const grouped = new Map();
  for (const { found } of report) {
    for (const d of found) {
      const line = `${d.element.replace(/ \[\d+\]$/, '')} ${d.where.key.replace(/^[et]\d+/, '').replace(/@\d+$/, '')}  ${d.prop}: ${JSON.stringify(d.old)} -> ${JSON.stringify(d.new)}`;
      grouped.set(line, (grouped.get(line) ?? 0) + 1);
    }
  }
  const lines = [...grouped].sort((x, y) => y[1] - x[1]);
  if (lines.length) console.log(`\n${lines.length} distinct differences:`);
  for (const [line, n] of lines.slice(0, 300)) console.log(`  ${String(n).padStart(5)}× ${line}`);
  if (lines.length > 300) console.log(`  … ${lines.length - 300} more (all of them with --report <file>)`);
  console.log(`\nold sheet: ${path.join(opts.dir, 'old.css')} (${Buffer.byteLength(oldCss)} B)`);
  console.log(`new sheet: ${newPath} (${Buffer.byteLength(newCss)} B)`);
  console.log(`class renames: ${JSON.stringify(CLASS_MAP)}`);
  console.log(`snapshots holding each renamed class: ${JSON.stringify(coverage)}`);
  console.log(
    `${totals.snapshots} snapshots compared (${failures.length} failed to render): ${totals.captures} captures, ` +
      `${totals.boxes} layout boxes, ${totals.values} computed values per sheet, ${totals.hover} hover and ${totals.focus} focus samples ` +
      `(${totals.focusVisible} with :focus-visible); ${totals.differences} differences in ${report.length} snapshots`,
  );
  for (const f of failures) console.log(`  failed: ${f}`);
  if (totals.differences || failures.length) process.exitCode = 1;
}

async function show(opts) {
  if (!opts.dir || !opts.png) throw new Error('show needs --snaps and --png');
  const css = fs.readFileSync(path.join(opts.dir, 'old.css'), 'utf8');
  const shotsDir = path.join(opts.dir, 'snapshots');
  fs.mkdirSync(opts.png, { recursive: true });
  const chromium = await launchBrowser();
  try {
    const page = await chromium.browser.newPage();
    let html = '';
    await page.route('**/*', (route) => (route.request().url() === `${ORIGIN}/` ? route.fulfill({ contentType: 'text/html', body: html }) : route.abort()));
    for (const f of fs.readdirSync(shotsDir).filter((n) => n.endsWith('.json') && (!opts.only || n.includes(opts.only))).sort()) {
      const shot = JSON.parse(fs.readFileSync(path.join(shotsDir, f), 'utf8'));
      html = `<!doctype html>\n${shot.html}`;
      await page.setViewportSize({ width: shot.width, height: shot.height });
      await page.emulateMedia({ colorScheme: shot.colorScheme });
      await page.goto(`${ORIGIN}/`, { waitUntil: 'load' });
      await page.evaluate(installPageHelpers, {});
      await page.evaluate((text) => window.__sc.setSheet(text, false), css);
      await page.evaluate(() => window.__sc.cancelAnimations());
      await page.screenshot({ path: path.join(opts.png, `${shot.name}.png`) });
    }
  } finally {
    await chromium.close();
  }
}

const opts = parseArgs(process.argv.slice(2));
if (opts.command === 'snap') await snap(opts);
else if (opts.command === 'compare') await compare(opts);
else if (opts.command === 'show') await show(opts);
else {
  console.error('usage: style-compare.mjs snap --commit <old> --out <dir> | compare --snaps <dir> [--css <file>] | show --snaps <dir> --png <dir>');
  process.exitCode = 2;
}
