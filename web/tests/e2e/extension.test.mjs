// The browser companion's pages in a browser and in desktop mode: the install guide by user
// agent, and the connect handshake by window messages against the stand-in cloud.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { assertClean, openPage, routeUrl, useStandIns, waitForRoute } from './harness.mjs';

const ME = { user: { id: 'u-9', serial: 9, email: 'reader@qq.com' }, mode: 'invite', quota: { credits: 120 } };
const CHALLENGE = 'Ch4ll3nge_-'.repeat(4).slice(0, 43);
const NONCE = 'nonce-0123456789';
const CONNECT = `/extension/connect?challenge=${CHALLENGE}&nonce=${NONCE}`;
const PUBLIC_WEB_ORIGIN = 'https://vesperly.app';

const UA = {
  edge: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0',
  chromeMac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36',
  phone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1',
};

const { cloud, chromium } = useStandIns();

async function signedIn() {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: ME }], true);
}

async function signedOut() {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 401, json: { error: 'AUTH_REQUIRED' } }], true);
}

async function pairCodeRequests() {
  return (await cloud.log()).filter((e) => e.method === 'POST' && e.path === '/api/v3/auth/pair-code').map((e) => JSON.parse(e.body));
}

// Everything the page posts to its own window, as the companion's script would see it.
async function watchPosts(page) {
  await page.addInitScript(() => {
    window.__posted = [];
    window.addEventListener('message', (e) => {
      if (e.data && e.data.type === 'VESPERLY_EXT_PAIR_CODE') window.__posted.push({ data: e.data, origin: e.origin });
    });
  });
}

// The companion's script lives in the page's own window.
async function fromCompanion(page, data) {
  await page.evaluate((d) => window.postMessage(d, location.origin), data);
}

async function bridgeReady(page) {
  // the page listens once its module has loaded and the card is drawn
  await page.locator('[data-bridge]').waitFor();
  await fromCompanion(page, { type: 'VESPERLY_EXT_BRIDGE_READY' });
  await page.locator('[data-bridge="ready"]').waitFor();
}

async function waitForPost(page) {
  await page.waitForFunction(() => window.__posted.length > 0);
  return page.evaluate(() => window.__posted);
}

const fallbackHeading = (page) => page.getByRole('heading', { name: '没自动弹回伴侣？换 6 位配对码连接' });

for (const desktop of [false, true]) {
  const mode = desktop ? 'desktop' : 'browser';

  describe(`${mode} mode: connect page`, () => {
    test('a valid request posts the bound code with the nonce; an acknowledgement shows the success view', async () => {
      await signedIn();
      await cloud.script('POST', '/api/v3/auth/pair-code', [{ status: 200, json: { code: '731904', accountLabel: '晓笺 #9 · 读者' } }]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      await watchPosts(page);
      try {
        await page.goto(routeUrl(cloud, desktop, CONNECT));
        await bridgeReady(page);
        await page.getByRole('button', { name: '允许连接到 晓笺 #9' }).click();
        const [post] = await waitForPost(page);
        assert.deepEqual(post.data, { type: 'VESPERLY_EXT_PAIR_CODE', code: '731904', nonce: NONCE, accountLabel: '晓笺 #9 · 读者' });
        assert.equal(post.origin, cloud.origin);
        assert.deepEqual(await pairCodeRequests(), [{ targetClientType: 'extension', codeChallenge: CHALLENGE, nonce: NONCE }]);
        if (desktop) {
          const calls = await page.evaluate(() => window.__TEST__.calls.filter((c) => c.args?.path === '/api/v3/auth/pair-code'));
          assert.deepEqual(calls.map((c) => c.cmd), ['desktop_api_request']);
        }

        // an acknowledgement for another request changes nothing
        await fromCompanion(page, { type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce: 'another-nonce-000', ok: true });
        await fromCompanion(page, { type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce: NONCE, ok: true });
        const done = page.getByRole('status');
        await done.filter({ hasText: '已把连接请求发给伴侣插件' }).waitFor();
        assert.equal(
          await done.textContent(),
          '已把连接请求发给伴侣插件！请切到刚打开的伴侣确认页（或点右上角晓笺图标），核对账号 晓笺 #9 · 读者 并点一次「确认绑定」即完成。',
        );
        assert.equal(await page.getByRole('link', { name: '返回今日刊' }).isVisible(), true);
        assert.equal(await fallbackHeading(page).count(), 0);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('an acknowledgement before any code was posted counts for nothing; after success the fallback never shows', async () => {
      await signedIn();
      await cloud.script('POST', '/api/v3/auth/pair-code', [{ status: 200, json: { code: '731904' } }]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      await watchPosts(page);
      await page.clock.install();
      try {
        await page.goto(routeUrl(cloud, desktop, CONNECT));
        const allow = page.getByRole('button', { name: '允许连接到 晓笺 #9' });
        await allow.waitFor();
        // a companion (or anything in the page) acknowledging a code nobody was given
        await fromCompanion(page, { type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce: NONCE, ok: true });
        await fromCompanion(page, { type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce: NONCE, ok: false });
        assert.equal(await page.getByText('已把连接请求发给伴侣插件', { exact: false }).count(), 0);
        assert.equal(await fallbackHeading(page).count(), 0);
        assert.equal(await allow.isVisible(), true);

        // no bridge: the 2500 ms fallback timer runs, but the acknowledgement comes first
        await page.clock.pauseAt(new Date(Date.now() + 60_000));
        await allow.click();
        await waitForPost(page);
        await fromCompanion(page, { type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce: NONCE, ok: true });
        await page.getByRole('status').filter({ hasText: '已把连接请求发给伴侣插件' }).waitFor();
        await page.clock.runFor(31_000);
        // a later refusal cannot bring the fallback up beside the success view either
        await fromCompanion(page, { type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce: NONCE, ok: false });
        await page.getByRole('status').filter({ hasText: '已把连接请求发给伴侣插件' }).waitFor();
        assert.equal(await fallbackHeading(page).count(), 0);
        assert.deepEqual(await pairCodeRequests(), [{ targetClientType: 'extension', codeChallenge: CHALLENGE, nonce: NONCE }]);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('a refused acknowledgement shows the hand-typed fallback at once', async () => {
      await signedIn();
      await cloud.script('POST', '/api/v3/auth/pair-code', [{ status: 200, json: { code: '731904' } }, { status: 200, json: { code: '205318' } }]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      await watchPosts(page);
      try {
        await page.goto(routeUrl(cloud, desktop, CONNECT));
        await bridgeReady(page);
        await page.getByRole('button', { name: '允许连接到 晓笺 #9' }).click();
        const [post] = await waitForPost(page);
        // without a label from the cloud the page's own label travels
        assert.equal(post.data.accountLabel, '晓笺 #9');
        await fromCompanion(page, { type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce: NONCE, ok: false });
        await fallbackHeading(page).waitFor();
        await page.getByRole('button', { name: '生成 6 位独立配对码' }).click();
        await page.getByTestId('hand-code').filter({ hasText: '205 · 318' }).waitFor();
        assert.deepEqual((await pairCodeRequests())[1], { targetClientType: 'extension' });
      } finally {
        await context.close();
      }
    });

    test('messages from another window or another origin are ignored', async () => {
      await signedIn();
      await cloud.script('POST', '/api/v3/auth/pair-code', [{ status: 200, json: { code: '731904' } }], true);
      const forge = async (page, data) => {
        // a frame of the same origin is another window, not the companion's script
        await page.evaluate(() => {
          if (document.querySelector('iframe[name="other"]')) return;
          const frame = document.createElement('iframe');
          frame.name = 'other';
          document.body.appendChild(frame);
        });
        await page.frame({ name: 'other' }).evaluate(([d, origin]) => window.parent.postMessage(d, origin), [data, cloud.origin]);
        await page.evaluate(
          (d) => window.dispatchEvent(new MessageEvent('message', { data: d, origin: 'https://evil.example', source: window })),
          data,
        );
      };

      // forged bridge announcements: the page still treats the companion as absent
      {
        const { context, page } = await openPage(chromium.browser, cloud, { desktop });
        await watchPosts(page);
        await page.clock.install();
        try {
          await page.goto(routeUrl(cloud, desktop, CONNECT));
          await page.getByRole('button', { name: '允许连接到 晓笺 #9' }).waitFor();
          await forge(page, { type: 'VESPERLY_EXT_BRIDGE_READY' });
          await page.clock.pauseAt(new Date(Date.now() + 60_000));
          await page.getByRole('button', { name: '允许连接到 晓笺 #9' }).click();
          await waitForPost(page);
          await page.clock.runFor(2500);
          await fallbackHeading(page).waitFor();
          assert.equal(await page.locator('[data-bridge="absent"]').count(), 1);
        } finally {
          await context.close();
        }
      }

      // forged acknowledgements: only the genuine refusal that follows them counts
      {
        const { context, page } = await openPage(chromium.browser, cloud, { desktop });
        await watchPosts(page);
        try {
          await page.goto(routeUrl(cloud, desktop, CONNECT));
          await bridgeReady(page);
          await page.getByRole('button', { name: '允许连接到 晓笺 #9' }).click();
          await waitForPost(page);
          await forge(page, { type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce: NONCE, ok: true });
          await fromCompanion(page, { type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce: NONCE, ok: false });
          await fallbackHeading(page).waitFor();
          assert.equal(await page.getByText('已把连接请求发给伴侣插件', { exact: false }).count(), 0);
          assert.equal(await page.getByRole('button', { name: '允许连接到 晓笺 #9' }).isVisible(), true);
        } finally {
          await context.close();
        }
      }
    });

    test('a 42-character challenge takes the hand-typed path; the code copies', async () => {
      await signedIn();
      await cloud.script('POST', '/api/v3/auth/pair-code', [{ status: 200, json: { code: '482913' } }]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: cloud.origin });
      try {
        await page.goto(routeUrl(cloud, desktop, `/extension/connect?challenge=${CHALLENGE.slice(0, 42)}&nonce=${NONCE}`));
        await page.getByText('这个连接请求缺少伴侣校验信息', { exact: false }).waitFor();
        assert.equal(await page.getByRole('button', { name: /^允许连接到/ }).count(), 0);
        await page.getByRole('button', { name: '生成 6 位手输配对码' }).click();
        await page.getByTestId('hand-code').filter({ hasText: '482 · 913' }).waitFor();
        assert.deepEqual(await pairCodeRequests(), [{ targetClientType: 'extension' }]);
        await page.getByRole('button', { name: '复制 6 位配对码' }).click();
        await page.getByRole('status').filter({ hasText: '已复制 6 位配对码' }).waitFor();
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '482913');
        assert.equal(await page.getByRole('link', { name: '查看伴侣安装说明' }).isVisible(), true);
      } finally {
        await context.close();
      }
    });

    test('a failed request shows the error table text and the fallback at once', async () => {
      await signedIn();
      await cloud.script('POST', '/api/v3/auth/pair-code', [{ status: 400, json: { error: 'PAIR_PKCE_INVALID' } }]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, CONNECT));
        await page.getByRole('button', { name: '允许连接到 晓笺 #9' }).click();
        await page.getByRole('alert').filter({ hasText: '配对校验信息不完整，请重新发起连接。' }).waitFor();
        await fallbackHeading(page).waitFor();
        assert.equal(await page.getByRole('button', { name: '允许连接到 晓笺 #9' }).isEnabled(), true);
      } finally {
        await context.close();
      }
    });

    test('signed out, the page asks to sign in first and requests nothing', async () => {
      await signedOut();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, CONNECT));
        await page.getByText('请先在这个浏览器里登录你的晓笺账号，登录完成后再回来点击「允许连接」。').waitFor();
        await page.getByRole('link', { name: '去登录晓笺 →' }).click();
        await waitForRoute(page, desktop, '/welcome');
        assert.deepEqual(await pairCodeRequests(), []);
      } finally {
        await context.close();
      }
    });
  });

  describe(`${mode} mode: install page`, () => {
    test('a phone gets the copy button with the install address, and no download link', async () => {
      await signedOut();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop, userAgent: UA.phone });
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: cloud.origin });
      try {
        await page.goto(routeUrl(cloud, desktop, '/extension'));
        await page.getByText('你现在用的是手机浏览器').waitFor();
        assert.equal(await page.getByRole('link', { name: /下载伴侣安装包/ }).count(), 0);
        await page.getByRole('button', { name: '复制电脑安装页链接' }).click();
        await page.getByRole('status').filter({ hasText: '已复制安装页链接，去电脑浏览器粘贴打开即可' }).waitFor();
        // inside the desktop the page's own origin is the app's, which a computer's browser cannot open
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `${desktop ? PUBLIC_WEB_ORIGIN : cloud.origin}/extension`);
        assert.equal(await page.getByRole('link', { name: '登录 / 开通' }).getAttribute('href'), desktop ? '#/welcome' : '/welcome');
      } finally {
        await context.close();
      }
    });

    test('Edge on Windows: the download link, the Edge steps, and switching to Chrome', async () => {
      await signedIn();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop, userAgent: UA.edge });
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: cloud.origin });
      try {
        await page.goto(routeUrl(cloud, desktop, '/extension'));
        const download = page.getByRole('link', { name: '下载伴侣安装包（v0.2.1 · 约 21KB）' });
        await download.waitFor();
        assert.equal(await download.getAttribute('href'), `${desktop ? PUBLIC_WEB_ORIGIN : cloud.origin}/downloads/vesperly-sync-ext-latest.zip`);
        assert.equal(await download.getAttribute('download'), 'vesperly-sync-ext-v0.2.1.zip');
        assert.equal(await page.getByText('浏览器收藏同步伴侣 · v0.2.1').count(), 1);
        assert.equal(await page.getByRole('heading', { level: 2 }).first().textContent(), '内测期三步安装（Windows · Microsoft Edge）');
        assert.equal(await page.getByRole('button', { name: 'Microsoft Edge（推荐）' }).getAttribute('aria-pressed'), 'true');
        assert.equal(await page.locator('code').textContent(), 'edge://extensions');
        await page.getByText('右键「全部解压缩」', { exact: false }).waitFor();

        await page.getByRole('button', { name: 'Google Chrome' }).click();
        assert.equal(await page.locator('code').textContent(), 'chrome://extensions');
        await page.getByRole('button', { name: '一键复制地址' }).click();
        await page.getByRole('status').filter({ hasText: '已复制 chrome://extensions，粘贴到地址栏回车即可' }).waitFor();
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'chrome://extensions');

        assert.equal(await page.getByRole('link', { name: '回到我的书架' }).getAttribute('href'), desktop ? '#/me' : '/me');
        assert.equal(await page.getByRole('link', { name: '晓笺闻卷' }).getAttribute('href'), desktop ? '#/issue' : '/issue');
        assert.equal(await page.locator('#privacy').getByRole('heading').textContent(), '隐私与权限承诺');
        await assertClean(page);
      } finally {
        await context.close();
      }
    });
  });
}

describe('browser mode only', () => {
  test('Chrome on a Mac: macOS steps with a double-click to unpack', async () => {
    await signedOut();
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false, userAgent: UA.chromeMac });
    try {
      await page.goto(routeUrl(cloud, false, '/extension'));
      await page.getByRole('heading', { name: '内测期三步安装（macOS · Google Chrome）' }).waitFor();
      assert.equal(await page.getByRole('button', { name: 'Google Chrome' }).getAttribute('aria-pressed'), 'true');
      await page.getByText('双击解压', { exact: false }).waitFor();
    } finally {
      await context.close();
    }
  });

  test('no bridge when the code is posted: the fallback shows 2500 ms later; no acknowledgement: after 30 s', async () => {
    await signedIn();
    await cloud.script('POST', '/api/v3/auth/pair-code', [{ status: 200, json: { code: '731904' } }], true);
    for (const withBridge of [false, true]) {
      const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
      await watchPosts(page);
      await page.clock.install();
      try {
        await page.goto(routeUrl(cloud, false, CONNECT));
        if (withBridge) await bridgeReady(page);
        await page.getByRole('button', { name: '允许连接到 晓笺 #9' }).waitFor();
        // from here on the page's time moves only when the test moves it
        await page.clock.pauseAt(new Date(Date.now() + 60_000));
        await page.getByRole('button', { name: '允许连接到 晓笺 #9' }).click();
        await waitForPost(page);
        const wait = withBridge ? 30_000 : 2500;
        await page.clock.runFor(wait - 100);
        assert.equal(await fallbackHeading(page).count(), 0, `fallback before ${wait} ms`);
        await page.clock.runFor(100);
        await fallbackHeading(page).waitFor();
        // the waiting view stays next to the fallback
        assert.equal(await page.getByRole('button', { name: '允许连接到 晓笺 #9' }).isVisible(), true);
      } finally {
        await context.close();
      }
    }
  });
});
