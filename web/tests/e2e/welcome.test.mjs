// The welcome page and its sign-in sheet, in a browser and in desktop mode, against the
// stand-in cloud: what a visitor sees and exactly what the cloud receives.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { SNAPSHOT, assertClean, currentRoute, openPage, routeUrl, useStandIns, waitForRoute } from './harness.mjs';

const ME = { user: { id: 'u-9', serial: 9, email: null }, mode: 'invite', quota: { credits: 500 } };
const RECOVERY = 'VY-RECOVER-7Q4M-2KD9';

const { cloud, chromium } = useStandIns();

// Signed out at first; every later account call answers with the signed-in record.
async function signedOutUntilSignIn() {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 401, json: { error: 'AUTH_REQUIRED' } }, { status: 200, json: ME }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: { total: 0, items: [] } }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
}

async function signedOut() {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 401, json: { error: 'AUTH_REQUIRED' } }], true);
}

function sheet(page) {
  return page.getByRole('dialog', { name: '激活或登录晓笺' });
}

async function openOn(page, tabLabel) {
  await page.getByRole('button', { name: '输入群暗号或兑换码开启' }).click();
  await sheet(page).getByRole('tab', { name: tabLabel }).click();
}

async function requests(method, path) {
  return (await cloud.log()).filter((e) => e.method === method && e.path === path).map((e) => JSON.parse(e.body));
}

async function waitForRequests(method, path, n) {
  const start = Date.now();
  for (;;) {
    const found = await requests(method, path);
    if (found.length >= n) return found;
    if (Date.now() - start > 5000) throw new Error(`${method} ${path}: ${found.length} of ${n} requests`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

async function alertText(page) {
  const alert = sheet(page).getByRole('alert');
  await alert.waitFor();
  return alert.textContent();
}

// Sign-in calls go to the desktop's sign-in proxy, every other call to its request proxy.
async function desktopCalls(page) {
  return page.evaluate(() => window.__TEST__.calls.filter((c) => c.cmd.startsWith('desktop_')).map((c) => [c.cmd, c.args.path]));
}

for (const desktop of [false, true]) {
  const mode = desktop ? 'desktop' : 'browser';
  const clientType = desktop ? 'desktop' : 'web';

  describe(`${mode} mode`, () => {
    test('an address with a drop code and an invite code opens the invite tab with the invite code, as text', async () => {
      await signedOut();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        const invite = '<img src=x id=injected>Y';
        await page.goto(routeUrl(cloud, desktop, `/welcome?drop=X&invite=${encodeURIComponent(invite)}`));
        const dialog = sheet(page);
        await dialog.waitFor();
        assert.equal(await dialog.getByRole('tab', { name: '已有兑换码' }).getAttribute('aria-selected'), 'true');
        assert.equal(await dialog.getByRole('textbox', { name: '内测兑换码', exact: true }).inputValue(), invite);
        assert.equal(await page.locator('#injected').count(), 0);
        // switching tabs clears the error and moves focus to the tab's first field
        await dialog.getByRole('textbox', { name: '内测兑换码', exact: true }).fill('');
        await dialog.getByRole('button', { name: '激活' }).click();
        assert.equal(await alertText(page), '请输入内测兑换码');
        await dialog.getByRole('tab', { name: '6 位互认码' }).click();
        await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === '000 000');
        assert.equal(await dialog.getByRole('alert').count(), 0);
        assert.deepEqual(await requests('POST', '/api/v3/auth/redeem'), []);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('two claims of one code typed two ways send one request key; the recovery code stays out of storage', async () => {
      await signedOutUntilSignIn();
      await cloud.script('POST', '/api/v3/auth/claim', [
        { status: 503, json: { error: 'SYSTEM_BUSY' } },
        { status: 200, json: { code: RECOVERY } },
      ]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, '/welcome'));
        await openOn(page, '群暗号领码');
        const dialog = sheet(page);
        await dialog.getByRole('textbox', { name: '群内测暗号', exact: true }).fill(' A b\u3000C ');
        await dialog.getByRole('button', { name: '领码开启' }).click();
        assert.equal(await alertText(page), '当前正在整理的视频较多，请等 20 秒后再试一次。');
        await dialog.getByRole('textbox', { name: '群内测暗号', exact: true }).fill('abc');
        await dialog.getByRole('button', { name: '领码开启' }).click();
        await waitForRoute(page, desktop, '/issue');
        const toast = page.getByRole('status').filter({ hasText: '账号已开启' });
        assert.equal(await toast.textContent(), '账号已开启，500 积分已到账（专属恢复码已收进「我的」）');

        const [first, second] = await requests('POST', '/api/v3/auth/claim');
        assert.match(first.requestKey, /^[0-9a-f]{32}$/);
        assert.deepEqual(first, { dropCode: 'A b\u3000C', requestKey: first.requestKey, clientType });
        assert.deepEqual(second, { dropCode: 'abc', requestKey: first.requestKey, clientType });
        // no e-mail was given, so no confirmation mail is asked for
        assert.deepEqual(await requests('POST', '/api/v3/auth/email-bind/request'), []);

        const stored = await page.evaluate(() => {
          const all = (s) => Object.keys(s).map((k) => [k, s.getItem(k)]);
          return { local: all(localStorage), session: all(sessionStorage), href: location.href };
        });
        assert.ok(!JSON.stringify(stored).includes(RECOVERY), JSON.stringify(stored));
        // the key is dropped once the claim went through
        assert.deepEqual(stored.session.filter(([k]) => k.startsWith('vy_claim_req:')), []);
        if (desktop) {
          const calls = await desktopCalls(page);
          assert.equal(calls.filter(([cmd, p]) => cmd === 'desktop_auth_request' && p === '/api/v3/auth/claim').length, 2);
          assert.ok(!calls.some(([cmd, p]) => cmd === 'desktop_api_request' && p === '/api/v3/auth/claim'));
        }
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('a claimed recovery code is never shown to the account signed in next in the same tab', async () => {
      const A = { user: { id: 'u-a', serial: 101 }, mode: 'invite', quota: { credits: 500 } };
      const B = { user: { id: 'u-b', serial: 202 }, mode: 'invite', quota: { credits: 80 } };
      await cloud.script('GET', '/api/v3/auth/me', [{ status: 401, json: { error: 'AUTH_REQUIRED' } }, { status: 200, json: A }, { status: 200, json: B }], true);
      await cloud.script('GET', '/api/v3/library', [{ status: 200, json: { total: 0, items: [] } }], true);
      await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
      await cloud.script('GET', '/api/v3/auth/devices', [{ status: 200, json: { devices: [] } }], true);
      await cloud.script('POST', '/api/v3/auth/claim', [{ status: 200, json: { code: 'VY-A-7Q4M-2KD9' } }]);
      await cloud.script('POST', '/api/v3/auth/logout', [{ status: 200, json: { ok: true } }]);
      await cloud.script('POST', '/api/v3/auth/pair-redeem', [{ status: 200, json: { ok: true } }]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      const toMe = async (serial) => {
        await page.getByRole('link', { name: '我的', exact: true }).first().click();
        await page.getByText(`内测读者 #${serial}`).first().waitFor();
      };
      try {
        await page.goto(routeUrl(cloud, desktop, '/welcome'));
        await openOn(page, '群暗号领码');
        await sheet(page).getByRole('textbox', { name: '群内测暗号', exact: true }).fill('夏夜读书会');
        await sheet(page).getByRole('button', { name: '领码开启' }).click();
        await waitForRoute(page, desktop, '/issue');
        await toMe(101);
        await page.getByRole('button', { name: '查看 / 复制专属恢复码' }).click();
        const recovery = page.getByRole('dialog', { name: '专属恢复码' });
        await recovery.getByText('VY-A-7Q4M-2KD9').waitFor();
        await page.keyboard.press('Escape');
        await recovery.waitFor({ state: 'detached' });

        await page.getByRole('button', { name: '退出当前设备' }).click();
        await waitForRoute(page, desktop, '/welcome');
        await page.getByRole('button', { name: '6 位设备互认码登录' }).click();
        await sheet(page).getByRole('textbox', { name: '6 位互认码', exact: true }).fill('123456');
        await sheet(page).getByRole('button', { name: '登录' }).click();
        await waitForRoute(page, desktop, '/issue');
        await toMe(202);
        await page.getByRole('button', { name: '生成 6 位手机互认码' }).waitFor();
        assert.equal(await page.getByRole('button', { name: '查看 / 复制专属恢复码' }).count(), 0);
        assert.ok(!(await page.evaluate(() => document.body.innerText)).includes('VY-A-7Q4M-2KD9'));
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('pairing: seven digits are refused without a request; "12 34-56" is sent as six digits', async () => {
      await signedOutUntilSignIn();
      if (desktop) {
        await cloud.script('POST', '/api/v3/auth/pair-redeem', [{ status: 200, json: { ok: true } }]);
      } else {
        await cloud.script('POST', '/api/v3/auth/pair-redeem', [
          { status: 409, json: { error: { code: 'PAIR_CLIENT_TYPE_MISMATCH' } } },
          { status: 200, json: { ok: true } },
        ]);
      }
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, '/welcome?open=pair'));
        const dialog = sheet(page);
        await dialog.waitFor();
        const input = dialog.getByRole('textbox', { name: '6 位互认码', exact: true });
        await input.fill('1234567');
        await dialog.getByRole('button', { name: '登录' }).click();
        assert.equal(await alertText(page), '请输入完整的 6 位数字互认码');
        assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), '000 000');
        assert.deepEqual(await requests('POST', '/api/v3/auth/pair-redeem'), []);

        await input.fill('12 34-56');
        await dialog.getByRole('button', { name: '登录' }).click();
        await waitForRoute(page, desktop, '/issue');
        await page.getByRole('status').filter({ hasText: '已通过 6 位互认码同步登录' }).waitFor();
        const sent = await requests('POST', '/api/v3/auth/pair-redeem');
        // a browser retries a phone's code once as a phone; the desktop only ever pairs as itself
        assert.deepEqual(
          sent,
          desktop
            ? [{ code: '123456', clientType: 'desktop' }]
            : [
                { code: '123456', clientType: 'web' },
                { code: '123456', clientType: 'mobile' },
              ],
        );
        if (desktop) assert.ok((await desktopCalls(page)).some(([cmd, p]) => cmd === 'desktop_auth_request' && p === '/api/v3/auth/pair-redeem'));
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('a pairing code refused twice for its type is retried once at most and shows the refusal', async () => {
      await signedOut();
      await cloud.script('POST', '/api/v3/auth/pair-redeem', [{ status: 409, json: { error: { code: 'PAIR_CLIENT_TYPE_MISMATCH' } } }], true);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, '/welcome?open=pair'));
        const dialog = sheet(page);
        await dialog.getByRole('textbox', { name: '6 位互认码', exact: true }).fill('654321');
        await dialog.getByRole('button', { name: '登录' }).click();
        assert.equal(await alertText(page), '设备类型不匹配，请按目标设备重新生成互认码。');
        assert.equal((await requests('POST', '/api/v3/auth/pair-redeem')).length, desktop ? 1 : 2);
        assert.equal(currentRoute(page, desktop), '/welcome?open=pair');
      } finally {
        await context.close();
      }
    });

    test('an empty confirmation token is taken out of the address and opens nothing', async () => {
      await signedOut();
      for (const route of ['/welcome?confirm_email=', '/welcome?confirm_email=%20%20&x=1', '/welcome#confirm_email=']) {
        const { context, page } = await openPage(chromium.browser, cloud, { desktop });
        try {
          await page.goto(routeUrl(cloud, desktop, route));
          await page.getByRole('button', { name: '输入群暗号或兑换码开启' }).waitFor();
          await page.waitForFunction(() => !location.href.includes('confirm_email'));
          assert.equal(await page.getByRole('dialog', { name: '邮箱确认结果' }).count(), 0, route);
          assert.equal(await page.getByText('确认绑定此邮箱').count(), 0, route);
          assert.deepEqual(await requests('POST', '/api/v3/auth/email-bind/confirm'), []);
          await assertClean(page);
        } finally {
          await context.close();
        }
      }
    });

    test('a confirmation token leaves the address before the dialog shows, then confirms on request', async () => {
      await signedOut();
      await cloud.script('POST', '/api/v3/auth/email-bind/confirm', [
        { status: 200, json: { email: 'reader@qq.com', emailMask: 'r***r@qq.com', digestEnabled: true, scheduleTime: '07:45' } },
      ]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      // the address at the moment any dialog first appears
      await page.addInitScript(() => {
        window.__historyAtLoad = history.length;
        new MutationObserver(() => {
          if (!window.__dialogSeenAt && document.querySelector('[role="dialog"]')) window.__dialogSeenAt = location.href;
        }).observe(document, { childList: true, subtree: true });
      });
      try {
        await page.goto(routeUrl(cloud, desktop, '/welcome#confirm_email=T-123'));
        const dialog = page.getByRole('dialog', { name: '邮箱确认结果' });
        await dialog.getByRole('heading', { name: '确认绑定此邮箱' }).waitFor();
        const seenAt = await page.evaluate(() => window.__dialogSeenAt);
        assert.ok(seenAt && !seenAt.includes('confirm_email') && !seenAt.includes('T-123'), seenAt);
        assert.ok(!page.url().includes('T-123'), page.url());
        assert.equal(currentRoute(page, desktop), '/welcome');
        // the cleaned address replaced the entry instead of adding one
        assert.equal(await page.evaluate(() => history.length - window.__historyAtLoad), 0);
        // nothing is confirmed until the person asks for it
        assert.deepEqual(await requests('POST', '/api/v3/auth/email-bind/confirm'), []);

        await dialog.getByRole('button', { name: '确认绑定邮箱' }).click();
        await dialog.getByRole('heading', { name: '邮箱已确认' }).waitFor();
        assert.equal(
          await dialog.getByRole('status').textContent(),
          '已为你确认绑定 r***r@qq.com，每天 07:45《今日刊》杂志晨报已自动开启。以后换手机或电脑也可以直接用此邮箱验证码登录。',
        );
        assert.deepEqual(await requests('POST', '/api/v3/auth/email-bind/confirm'), [{ token: 'T-123' }]);
        await dialog.getByRole('button', { name: '用此邮箱验证码登录' }).click();
        const signIn = sheet(page);
        // the click can return before the sheet has rendered on a loaded machine
        await signIn.getByRole('tab', { name: '邮箱登录', selected: true }).waitFor({ timeout: 10000 });
        assert.equal(await signIn.getByRole('textbox', { name: '邮箱', exact: true }).inputValue(), 'reader@qq.com');
        await assertClean(page);
      } finally {
        await context.close();
      }
    });
  });
}

describe('browser mode only', () => {
  test('a confirmation token in the query is removed too; a refused token shows the table text', async () => {
    await signedOut();
    await cloud.script('POST', '/api/v3/auth/email-bind/confirm', [{ status: 410, json: { error: 'EMAIL_BIND_TOKEN_EXPIRED' } }]);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, '/welcome?confirm_email=Q9&from=mail'));
      const dialog = page.getByRole('dialog', { name: '邮箱确认结果' });
      await dialog.getByRole('button', { name: '确认绑定邮箱' }).click();
      await dialog.getByRole('heading', { name: '确认链接未能生效' }).waitFor();
      assert.equal(await dialog.getByRole('alert').textContent(), '邮箱确认链接已超过 24 小时有效期，请重新发起确认。');
      assert.equal(currentRoute(page, false), '/welcome?from=mail');
      await dialog.getByRole('button', { name: '知道了' }).click();
      await dialog.waitFor({ state: 'detached' });
    } finally {
      await context.close();
    }
  });

  test('an invite with an e-mail: redeem, then the confirmation mail with the digest choice', async () => {
    await signedOutUntilSignIn();
    await cloud.script('POST', '/api/v3/auth/redeem', [{ status: 200, json: { ok: true } }]);
    await cloud.script('POST', '/api/v3/auth/email-bind/request', [{ status: 200, json: { emailMask: 'm***@163.com', scheduleTime: '08:30' } }]);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, '/welcome?code=VY-BETA-01'));
      const dialog = sheet(page);
      await dialog.getByRole('textbox', { name: '接收每日晨报的邮箱（选填）', exact: true }).fill('bad@');
      await dialog.getByRole('button', { name: '激活' }).click();
      assert.equal(await alertText(page), '邮箱格式有误，请核对后重试（也可留空先体验）');
      assert.deepEqual(await requests('POST', '/api/v3/auth/redeem'), []);
      await dialog.getByRole('textbox', { name: '接收每日晨报的邮箱（选填）', exact: true }).fill(' Me@163.COM ');
      await dialog.getByRole('checkbox').uncheck();
      await dialog.getByRole('button', { name: '激活' }).click();
      await waitForRoute(page, false, '/issue');
      await page.getByRole('status').filter({ hasText: '确认信已发至' }).waitFor();
      assert.equal(
        await page.getByRole('status').filter({ hasText: '确认信已发至' }).textContent(),
        '账号已开启！确认信已发至 m***@163.com，点开即可完成邮箱绑定',
      );
      assert.deepEqual(await requests('POST', '/api/v3/auth/redeem'), [{ code: 'VY-BETA-01', clientType: 'web' }]);
      assert.deepEqual(await requests('POST', '/api/v3/auth/email-bind/request'), [
        { email: 'me@163.com', enableDigest: false, scheduleTime: '08:30' },
      ]);
    } finally {
      await context.close();
    }
  });

  test('the e-mail code: a countdown of 60 s before a resend, then six digits from what was typed', async () => {
    await signedOutUntilSignIn();
    await cloud.script('POST', '/api/v3/auth/email-otp/request', [{ status: 200, json: { ok: true } }], true);
    await cloud.script('POST', '/api/v3/auth/email-otp/verify', [{ status: 200, json: { ok: true } }]);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    await page.clock.install();
    try {
      await page.goto(routeUrl(cloud, false, '/welcome?open=email'));
      const dialog = sheet(page);
      await dialog.getByRole('button', { name: '发送验证码' }).waitFor();
      // from here on the page's time moves only when the test moves it
      await page.clock.pauseAt(new Date(Date.now() + 60_000));
      await dialog.getByRole('button', { name: '发送验证码' }).click();
      assert.equal(await alertText(page), '请输入你已绑定的邮箱地址');
      await dialog.getByRole('textbox', { name: '邮箱', exact: true }).fill('old@qq.com');
      await dialog.getByRole('button', { name: '发送验证码' }).click();
      const resend = dialog.getByRole('button', { name: /s 后重发$/ });
      await resend.waitFor();
      assert.equal(await resend.textContent(), '60s 后重发');
      assert.equal(await resend.isDisabled(), true);
      assert.equal(await dialog.getByRole('status').textContent(), '6 位登录验证码已发送至 old@qq.com，5 分钟内有效');
      await page.clock.runFor(1000);
      await dialog.getByRole('button', { name: '59s 后重发' }).waitFor();
      await page.clock.runFor(59_000);
      const again = dialog.getByRole('button', { name: '重发验证码' });
      await again.waitFor();
      assert.equal(await again.isEnabled(), true);

      await dialog.getByRole('textbox', { name: '验证码', exact: true }).fill('12 34');
      await dialog.getByRole('button', { name: '登录', exact: true }).click();
      assert.equal(await alertText(page), '请输入邮件中的 6 位数字验证码');
      await dialog.getByRole('textbox', { name: '验证码', exact: true }).fill('123-456');
      await dialog.getByRole('button', { name: '登录', exact: true }).click();
      await waitForRoute(page, false, '/issue');
      assert.deepEqual(await requests('POST', '/api/v3/auth/email-otp/request'), [{ email: 'old@qq.com' }]);
      assert.deepEqual(await requests('POST', '/api/v3/auth/email-otp/verify'), [{ email: 'old@qq.com', code: '123456', clientType: 'web' }]);
    } finally {
      await context.close();
    }
  });

  test('"告诉我们" closes the sheet and opens the feedback sheet for the welcome page', async () => {
    await signedOut();
    await cloud.script('POST', '/api/v3/feedback', [{ status: 200, json: { ok: true } }]);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, '/welcome?open=claim'));
      await sheet(page).getByRole('button', { name: '告诉我们' }).click();
      const feedback = page.getByRole('dialog', { name: '提交问题或建议' });
      await feedback.waitFor();
      assert.equal(await sheet(page).count(), 0);
      const message = feedback.getByRole('textbox').first();
      assert.equal(await message.getAttribute('placeholder'), '说说你在领码或登录哪一步卡住了（方便的话留个微信或邮箱，我们尽快联系你）…');
      await message.fill('领码按钮没反应');
      await feedback.getByRole('button', { name: '发给晓笺团队' }).click();
      const [sent] = await waitForRequests('POST', '/api/v3/feedback', 1);
      assert.deepEqual(sent, { kind: 'bug', message: '领码按钮没反应', pagePath: '/welcome' });
    } finally {
      await context.close();
    }
  });

  test('the sign-in tabs follow the keys of a tab row: arrows, Home and End choose and keep the focus; Tab goes on into the form', async () => {
    await signedOut();
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, '/welcome'));
      await page.getByRole('button', { name: '输入群暗号或兑换码开启' }).click();
      const dialog = sheet(page);
      await dialog.getByRole('tab', { name: '群暗号领码', selected: true }).waitFor();
      const state = () =>
        page.evaluate(() => ({
          focused: document.activeElement?.textContent,
          selected: [...document.querySelectorAll('[role=tab]')].filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.textContent),
          inTabOrder: [...document.querySelectorAll('[role=tab]')].filter((t) => t.tabIndex === 0).map((t) => t.textContent),
        }));
      await dialog.getByRole('tab', { name: '群暗号领码' }).focus();
      for (const [key, tab] of [
        ['ArrowRight', '已有兑换码'],
        ['ArrowRight', '邮箱登录'],
        ['End', '6 位互认码'],
        ['ArrowRight', '群暗号领码'],
        ['ArrowLeft', '6 位互认码'],
        ['Home', '群暗号领码'],
        ['ArrowLeft', '6 位互认码'],
      ]) {
        await page.keyboard.press(key);
        assert.deepEqual(await state(), { focused: tab, selected: [tab], inTabOrder: [tab] }, key);
      }
      await dialog.getByRole('tabpanel').getByPlaceholder('000 000').waitFor();
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), '000 000');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), '6 位互认码');
    } finally {
      await context.close();
    }
  });

  test('the landing page follows the sign-in state', async () => {
    await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: ME }], true);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: false });
    try {
      await page.goto(routeUrl(cloud, false, '/welcome?invite=IGNORED'));
      await page.getByText('案头私人精装杂志 · 已登录（余 500 积分）').waitFor();
      assert.equal(await page.getByRole('link', { name: '直接翻开今日刊' }).getAttribute('href'), '/issue');
      assert.equal(await page.getByRole('link', { name: '直达我的藏书架 →' }).getAttribute('href'), '/shelf');
      // a signed-in visitor is not pushed into the sign-in sheet by the address
      assert.equal(await sheet(page).count(), 0);
      // the fan is one link with no control inside it; Space opens it as Enter does
      const fan = page.getByRole('link', { name: '免登翻阅创刊样刊' });
      assert.equal(await fan.evaluate((el) => el.tagName), 'A');
      assert.equal(await fan.evaluate((el) => el.querySelectorAll('button, a, input, [tabindex]').length), 0);
      await fan.focus();
      await page.keyboard.press('Enter');
      await waitForRoute(page, false, '/sample');
      await page.goBack();
      await fan.focus();
      await page.keyboard.press(' ');
      await waitForRoute(page, false, '/sample');
    } finally {
      await context.close();
    }
  });
});

describe('desktop mode only', () => {
  test("the header's desktop status keeps the newest snapshot when the answer to its first ask comes late", async () => {
    await signedOut();
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: true, snapshot: { ...SNAPSHOT, stage: 'idle', stage_title: '等待同步' } });
    await page.addInitScript(() => {
      // the desktop holds its answer to the first ask (the snapshot of that moment) until the test lets it go
      window.__TEST__.commands = {
        get_capture_snapshot: (_args, current) => new Promise((resolve) => (window.__answerFirst = () => resolve(current))),
      };
    });
    try {
      await page.goto(routeUrl(cloud, true, '/welcome'));
      await page.getByTestId('desktop-status').waitFor();
      await page.waitForFunction(() => typeof window.__answerFirst === 'function' && window.__TEST__.listeners.size > 0);
      await page.evaluate((s) => window.__TEST__.emit('capture-updated', s), { ...SNAPSHOT, stage: 'syncing_list', stage_title: '正在读取收藏列表' });
      await page.getByTestId('stage-title').filter({ hasText: '正在读取收藏列表' }).waitFor();
      await page.evaluate(() => window.__answerFirst());
      // a render the late answer asks for is done once a task posted after it has run
      await page.evaluate(
        () =>
          new Promise((done) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => setTimeout(done, 0);
            channel.port2.postMessage(0);
          }),
      );
      assert.equal(await page.getByTestId('stage-title').textContent(), '正在读取收藏列表');
      await assertClean(page);
    } finally {
      await context.close();
    }
  });
});
