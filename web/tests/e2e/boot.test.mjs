// Boot, routing, the sign-in gate and the theme, in a browser and in desktop mode, against the
// stand-in cloud serving the built interface under the desktop's security policy.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { SNAPSHOT, assertClean, currentRoute, openPage, routeUrl, until, useStandIns, waitForRoute } from './harness.mjs';

const ME = { user: { id: 'u-1', serial: 7 }, mode: 'invite', quota: { credits: 12 } };

const { cloud, chromium } = useStandIns();

async function signedIn() {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: ME }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: { total: 0, items: [] } }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
}

// With `hold`, the account check waits until the test releases that name.
async function signedOut(hold) {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 401, json: { error: 'AUTH_REQUIRED' }, ...(hold ? { hold } : {}) }], true);
}

async function heading(page) {
  const h = page.locator('h1.page-title');
  await h.first().waitFor({ timeout: 15000 });
  return h.first().textContent();
}

// Route changes render in a transition: the address changes first and the old page stays
// until the new page's module has loaded, so wait for the heading itself.
async function expectHeading(page, text) {
  try {
    await page.waitForFunction((t) => document.querySelector('h1.page-title')?.textContent === t, text, { timeout: 15000 });
  } catch {
    // fall through to the assertion, which reports what was shown instead
  }
  assert.equal(await heading(page), text);
}

for (const desktop of [false, true]) {
  const mode = desktop ? 'desktop' : 'browser';

  describe(`${mode} mode`, () => {
    test('a signed-out visit to the account page shows the splash, then lands on /welcome with no history entry for /me', async () => {
      // The check is held until the splash was seen: a timed delay could end before a loaded
      // machine had even painted the page.
      await signedOut('me');
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, '/me'));
        await page.getByRole('status', { name: '正在打开晓笺' }).waitFor({ timeout: 15000 });
        await cloud.release('me');
        await waitForRoute(page, desktop, '/welcome');
        await expectHeading(page, '把吃灰的收藏夹，读成自己的精装纸刊。');
        await page.goBack();
        assert.ok(!page.url().includes('/me'), `back went to ${page.url()}`);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('the welcome page keeps its query; a guarded page sends its query along to /welcome', async () => {
      await signedOut();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, '/welcome?invite=ABC-123'));
        await heading(page);
        assert.equal(currentRoute(page, desktop), '/welcome?invite=ABC-123');
        await page.goto(routeUrl(cloud, desktop, '/shelf?qa=1'));
        if (desktop) await page.reload();
        await waitForRoute(page, desktop, '/welcome?qa=1');
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('signed in, /setup shows the account page and an unknown path the daily issue', async () => {
      await signedIn();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, '/setup'));
        await waitForRoute(page, desktop, '/me');
        await expectHeading(page, '我的');
        await page.goto(routeUrl(cloud, desktop, '/nothing-here'));
        if (desktop) await page.reload();
        await waitForRoute(page, desktop, '/issue');
        await expectHeading(page, '编出你的创刊号');
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('signed in, a start on the welcome or sample page asks the cloud for neither the library nor today’s issue', async () => {
      await signedIn();
      for (const route of ['/welcome', '/sample']) {
        const { context, page } = await openPage(chromium.browser, cloud, { desktop });
        try {
          // every cloud call as the page makes it
          await page.addInitScript(() => {
            window.__cloudCalls = () => window.__TEST__.calls.filter((c) => c.cmd === 'desktop_api_request').map((c) => c.args.path);
            if (window.__VESPERLY_INTERNALS__) return;
            const calls = [];
            window.__cloudCalls = () => calls;
            const original = window.fetch;
            window.fetch = function (input, init) {
              calls.push(String(input instanceof Request ? input.url : input));
              return original.call(this, input, init);
            };
          });
          await page.goto(routeUrl(cloud, desktop, route));
          // the early calls would leave in the turn that marks the account's answer
          await page.waitForFunction(() => performance.getEntriesByName('vesperly:account-answered').length > 0);
          await heading(page);
          const calls = await page.evaluate(() => window.__cloudCalls());
          assert.ok(calls.some((c) => c.includes('/api/v3/auth/me')), `no account check among ${calls}`);
          assert.deepEqual(calls.filter((c) => /\/api\/v3\/(library|issues\/today)/.test(c)), [], route);
          await assertClean(page);
        } finally {
          await context.close();
        }
      }
    });

    for (const [stored, scheme, expected] of [
      ['night', 'light', 'night'],
      ['day', 'dark', 'day'],
      ['dusk', 'light', 'day'],
      ['dusk', 'dark', 'night'],
      [null, 'dark', 'night'],
    ]) {
      test(`stored theme ${stored} with a ${scheme} preference gives ${expected}`, async () => {
        await signedOut();
        const storage = stored === null ? {} : { 'vy:theme': stored };
        const { context, page } = await openPage(chromium.browser, cloud, { desktop, colorScheme: scheme, storage });
        try {
          await page.goto(routeUrl(cloud, desktop, '/welcome'));
          assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), expected);
          assert.equal(await page.evaluate(() => localStorage.getItem('vy:theme')), expected);
        } finally {
          await context.close();
        }
      });
    }

    test('an unreachable cloud at start gives the offline state and the signed-in pages render', async () => {
      if (!desktop) await cloud.script('GET', '/api/v3/auth/me', [{ status: 503, body: 'gateway down' }], true);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop, offlineCloud: true });
      try {
        await page.goto(routeUrl(cloud, desktop, '/shelf'));
        await expectHeading(page, '书架');
        assert.equal(currentRoute(page, desktop), '/shelf');
        await page.getByRole('navigation', { name: '主导航' }).waitFor();
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('the theme button switches the theme and remembers it across a reload', async () => {
      await signedIn();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop, colorScheme: 'light' });
      try {
        await page.goto(routeUrl(cloud, desktop, '/issue'));
        await heading(page);
        await page.getByTestId('theme-toggle').click();
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'night');
        await page.reload();
        await heading(page);
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'night');
      } finally {
        await context.close();
      }
    });
  });
}

describe('desktop mode only', () => {
  test('open-daily-issue while reading navigates to /issue', async () => {
    await signedIn();
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: true });
    try {
      await page.goto(routeUrl(cloud, true, '/read/7301234567890'));
      await expectHeading(page, '书架里没有找到这篇收藏');
      await page.waitForFunction(() => [...window.__TEST__.listeners.values()].some((l) => l.event === 'open-daily-issue'));
      await page.evaluate(() => window.__TEST__.emit('open-daily-issue', { issue_date: '2026-12-16', web_url: 'https://x.invalid/' }));
      await waitForRoute(page, true, '/issue');
      await expectHeading(page, '编出你的创刊号');
    } finally {
      await context.close();
    }
  });

  test('cloud calls go through the desktop proxies, never straight to the network', async () => {
    await signedIn();
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: true });
    const direct = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname.startsWith('/api/')) direct.push(r.url());
    });
    try {
      await page.goto(routeUrl(cloud, true, '/issue'));
      await heading(page);
      await page.waitForFunction(() => window.__TEST__.calls.some((c) => c.args?.path?.startsWith('/api/v3/library')));
      const calls = await page.evaluate(() => window.__TEST__.calls);
      const me = calls.find((c) => c.cmd === 'desktop_api_request' && c.args.path === '/api/v3/auth/me');
      assert.deepEqual(me.args, { method: 'GET', path: '/api/v3/auth/me', body: null });
      const library = calls.find((c) => c.args?.path?.startsWith('/api/v3/library'));
      assert.equal(library.args.path, '/api/v3/library?limit=2000');
      assert.deepEqual(direct, []);
      const log = await cloud.log();
      assert.ok(log.some((e) => e.path === '/api/v3/auth/me'));
    } finally {
      await context.close();
    }
  });

  test('the stage title comes from the snapshot and follows capture-updated', async () => {
    await signedIn();
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: true });
    try {
      // the desktop status line stands on the welcome page until the account page carries it
      await page.goto(routeUrl(cloud, true, '/welcome'));
      const title = page.getByTestId('stage-title');
      await page.waitForFunction(() => document.querySelector('[data-testid="stage-title"]')?.textContent === '等待同步');
      await page.waitForFunction(() => [...window.__TEST__.listeners.values()].some((l) => l.event === 'capture-updated'));
      await page.evaluate((s) => window.__TEST__.emit('capture-updated', { ...s, stage: 'syncing_list', stage_title: '正在读取收藏' }), SNAPSHOT);
      await page.waitForFunction(() => document.querySelector('[data-testid="stage-title"]')?.textContent === '正在读取收藏');
      assert.equal(await title.textContent(), '正在读取收藏');
      await assertClean(page);
    } finally {
      await context.close();
    }
  });
});

describe('style sheet', () => {
  test('the navigation shows at 761 px and hides at 760 px', async () => {
    await signedIn();
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      // the top navigation and the bottom tab bar share their label; one shows at a time
      const nav = page.locator('nav.mainnav');
      const tabbar = page.locator('nav.tabbar');
      await page.setViewportSize({ width: 761, height: 700 });
      await page.goto(routeUrl(cloud, false, '/issue'));
      await heading(page);
      assert.equal(await nav.getAttribute('aria-label'), '主导航');
      assert.equal(await nav.isVisible(), true);
      assert.equal(await tabbar.isVisible(), false);
      await page.setViewportSize({ width: 760, height: 700 });
      await page.waitForFunction(() => getComputedStyle(document.querySelector('nav.mainnav')).display === 'none');
      assert.equal(await nav.isVisible(), false);
      assert.equal(await tabbar.isVisible(), true);
    } finally {
      await context.close();
    }
  });

  test('switching the theme attribute recolours the page without a reload; keyboard focus shows the seal outline, a click does not', async () => {
    await signedIn();
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false, colorScheme: 'light' });
    try {
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.goto(routeUrl(cloud, false, '/issue'));
      await heading(page);
      const colours = () =>
        page.evaluate(() => {
          const body = getComputedStyle(document.body);
          return [body.backgroundColor, body.color];
        });
      assert.deepEqual(await colours(), ['rgb(234, 234, 229)', 'rgb(21, 22, 24)']);
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'night'));
      await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'rgb(19, 20, 22)');
      assert.deepEqual(await colours(), ['rgb(19, 20, 22)', 'rgb(236, 236, 232)']);
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).transitionDuration), '1e-06s');

      const toggle = page.getByTestId('theme-toggle');
      const outline = () => toggle.evaluate((el) => getComputedStyle(el).outlineStyle);
      await toggle.click();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'day');
      assert.equal(await outline(), 'none');
      await page.evaluate(() => document.activeElement?.blur());
      await toggle.focus();
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'theme-toggle');
      assert.equal(await outline(), 'solid');
      assert.equal(await toggle.evaluate((el) => getComputedStyle(el).outlineColor), 'rgb(176, 50, 36)');
    } finally {
      await context.close();
    }
  });
});

describe('first paint', () => {
  // The entry module and the style sheet are held at the door: what the reader sees meanwhile
  // is the page's own splash, already in the stored theme; once the module runs it mounts the
  // interface only after the sheet is in, never an unstyled page.
  test('the splash paints in the stored theme before any module runs, and the interface waits for the style sheet', async () => {
    await signedIn();
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false, colorScheme: 'light', storage: { 'vy:theme': 'night' } });
    const held = (pattern) => {
      let release;
      const gate = new Promise((r) => (release = r));
      let asked = false;
      page.route(pattern, async (route) => {
        asked = true;
        await gate;
        await route.continue();
      });
      return { release, asked: () => asked };
    };
    try {
      const entry = held(/\/assets\/index-[^/]+\.js$/);
      const sheet = held(/\/assets\/index-[^/]+\.css$/);
      await page.goto(routeUrl(cloud, false, '/issue'), { waitUntil: 'commit' });
      const splash = page.getByRole('status', { name: '正在打开晓笺' });
      await splash.waitFor({ timeout: 5000 });
      await until(() => entry.asked() && sheet.asked(), 'the entry module and the style sheet requested');
      const colours = () =>
        page.evaluate(() => [
          document.documentElement.dataset.theme,
          getComputedStyle(document.body).backgroundColor,
          getComputedStyle(document.querySelector('.boot')).color,
        ]);
      assert.deepEqual(await colours(), ['night', 'rgb(19, 20, 22)', 'rgb(224, 107, 88)']);
      assert.ok(await splash.isVisible());

      // Anything but the splash in the root while no style sheet applies is an unstyled page.
      await page.evaluate(() => {
        const root = document.getElementById('root');
        const styled = () => [...document.styleSheets].some((s) => s.href?.endsWith('.css'));
        new MutationObserver(() => {
          if (!styled() && [...root.children].some((el) => !el.matches('.boot'))) window.__unstyled = true;
        }).observe(root, { childList: true, subtree: true });
      });
      entry.release();
      // the entry module has run once it asks for the sheet as a style sheet of the page; the
      // cloud answers at once, so an interface that did not wait would show its page meanwhile
      await page.waitForFunction(() => document.querySelector('link[rel="stylesheet"]') !== null);
      await new Promise((r) => setTimeout(r, 400));
      assert.ok(await splash.isVisible());

      sheet.release();
      await heading(page);
      assert.equal(await page.evaluate(() => window.__unstyled === true), false, 'the page showed unstyled');
      // the sheet's own rules now apply (the page's few rules set no type), in the same theme
      assert.deepEqual(
        await page.evaluate(() => {
          const body = getComputedStyle(document.body);
          return [document.documentElement.dataset.theme, body.backgroundColor, body.fontSize];
        }),
        ['night', 'rgb(19, 20, 22)', '16px'],
      );
      await assertClean(page);
    } finally {
      await context.close();
    }
  });
});
