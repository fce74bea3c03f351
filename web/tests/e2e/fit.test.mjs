// Every page fits every width in both themes: each state of fit-states.mjs is reached once, then
// looked at in the day and the night theme at 320, 390, 768, 1024 and 1280 px without reloading.
// At every one of them: nothing is wider than the viewport, no text leaves its box, short labels
// and headings break where they should, tap targets are large enough on narrow screens
// (fit-checks.mjs), and axe-core finds no serious or critical contrast fault in the text.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { fitProblems } from './fit-checks.mjs';
import { STATES } from './fit-states.mjs';
import { openPage, routeUrl, useStandIns } from './harness.mjs';

const WIDTHS = [320, 390, 768, 1024, 1280];
// Colours change with the theme, not with the width: the contrast check runs once in each band
// of the style sheet's breakpoints (≤760, ≤900, ≤1120 and wider), where the elements shown differ.
const CONTRAST_WIDTHS = [390, 768, 1024, 1280];
const HEIGHT = 844;
const NARROW = 760;

const { cloud, chromium } = useStandIns();

// axe-core goes into the page once per state and is run there directly: the playwright wrapper
// injects its half-megabyte source again at every call and finishes each run in a blank page of
// its own, which made the contrast check most of this suite's time.
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function settle(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null)))));
}

async function contrastFaults(page) {
  const result = await page.evaluate(() =>
    window.axe.run(document, { runOnly: { type: 'rule', values: ['color-contrast'] }, resultTypes: ['violations'] }),
  );
  const faults = [];
  for (const v of result.violations) {
    if (v.impact !== 'serious' && v.impact !== 'critical') continue;
    for (const node of v.nodes) {
      const data = node.any[0]?.data ?? {};
      faults.push(`${v.id} ${data.contrastRatio ?? '?'}:1 (${data.fgColor ?? '?'} on ${data.bgColor ?? '?'}, needs ${data.expectedContrastRatio ?? '?'}): ${node.target.join(' ')}`);
    }
  }
  return faults;
}

// Looks at the page in both themes at every width; the faults are grouped by the first place
// they show, so one fault seen at five widths reads as one line with its places.
async function lookAt(page, widths) {
  const places = new Map();
  await page.evaluate(axeSource);
  for (const theme of ['day', 'night']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    for (const width of widths) {
      await page.setViewportSize({ width, height: HEIGHT });
      await settle(page);
      const found = [
        ...(await page.evaluate(fitProblems, { narrow: width <= NARROW })),
        ...(CONTRAST_WIDTHS.includes(width) ? await contrastFaults(page) : []),
      ];
      for (const f of found) {
        if (!places.has(f)) places.set(f, []);
        places.get(f).push(`${theme} ${width}`);
      }
    }
  }
  return [...places].map(([f, where]) => `${f} [${where.join(', ')}]`);
}

for (const state of STATES) {
  for (const mode of state.modes ?? ['browser']) {
    const desktop = mode === 'desktop';
    test(`${state.name} (${mode}) fits every width in both themes`, async () => {
      await state.cloud(cloud);
      const { context, page } = await openPage(chromium.browser, cloud, {
        desktop,
        snapshot: state.open?.snapshot,
        userAgent: state.open?.userAgent,
        reducedMotion: 'reduce',
      });
      try {
        // nothing leaves for the network: cover images of the fixtures point at made-up hosts
        await context.route((url) => url.origin !== cloud.origin && url.protocol !== 'data:', (route) => route.abort());
        if (state.open?.clock) await page.clock.install({ time: state.open.clock });
        const widths = state.widths ?? WIDTHS;
        await page.setViewportSize({ width: widths[widths.length - 1], height: HEIGHT });
        await state.run(page, (route) => page.goto(routeUrl(cloud, desktop, route)));
        await page.evaluate(() => document.fonts.ready.then(() => null));
        assert.deepEqual(await lookAt(page, widths), []);
      } finally {
        await context.close();
      }
    });
  }
}
