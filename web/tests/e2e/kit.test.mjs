// The interface kit in chromium against the stand-in cloud, in a browser and in desktop mode:
// the feedback sheet (local checks, the cloud's refusal, composition, stacked sheets) and the
// sample issue with its generated covers.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { assertClean, openPage, routeUrl, useStandIns, waitForRoute } from './harness.mjs';

const ME = { user: { id: 'u-kit', serial: 31, email: 'reader@example.com' }, mode: 'invite', quota: { credits: 120 } };

const { cloud, chromium } = useStandIns();

async function signedIn() {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: ME }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: { total: 0, items: [] } }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
}

async function signedOut() {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 401, json: { error: 'AUTH_REQUIRED' } }], true);
}

async function feedbackPosts() {
  return (await cloud.log()).filter((r) => r.method === 'POST' && r.path === '/api/v3/feedback');
}

const bodyLocked = (page) => page.evaluate(() => document.body.classList.contains('locked'));

async function openFeedbackSheet(page) {
  await page.getByRole('button', { name: '提建议 / 报问题' }).click();
  const sheet = page.getByRole('dialog', { name: '提交问题或建议' });
  await sheet.waitFor();
  return sheet;
}

for (const desktop of [false, true]) {
  const mode = desktop ? 'desktop' : 'browser';

  describe(`${mode} mode`, () => {
    test('feedback: one character is refused without a request, the cloud refusal shows its text, success closes with a toast', async () => {
      await signedIn();
      await cloud.script('POST', '/api/v3/feedback', [
        { status: 429, json: { error: 'FEEDBACK_RATE_LIMITED' } },
        { status: 200, json: { ok: true } },
      ]);
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.clock.install();
        await page.goto(routeUrl(cloud, desktop, '/issue'));
        const sheet = await openFeedbackSheet(page);
        assert.equal(await bodyLocked(page), true);
        assert.equal(await sheet.getByRole('radio', { name: '想要新功能' }).getAttribute('aria-checked'), 'true');
        const message = sheet.locator('#fb-message');
        assert.equal(await message.getAttribute('placeholder'), '希望晓笺增加什么功能，或哪里用起来不够顺手？');
        assert.equal(await sheet.locator('#fb-contact').inputValue(), 'reader@example.com');
        // arrow keys switch the kind, and the placeholder follows
        await sheet.getByRole('radio', { name: '想要新功能' }).focus();
        await page.keyboard.press('ArrowLeft');
        assert.equal(await sheet.getByRole('radio', { name: '遇到问题' }).getAttribute('aria-checked'), 'true');
        assert.match(await message.getAttribute('placeholder'), /^遇到了什么情况/);

        await message.fill(' 好 ');
        await sheet.getByRole('button', { name: '发给晓笺团队' }).click();
        assert.equal(await sheet.getByRole('alert').textContent(), '请至少写两个字，说说遇到的问题或想法。');
        assert.equal((await feedbackPosts()).length, 0);

        // 600 emoji are 600 characters for the box, its counter and the check alike
        await message.fill('😀'.repeat(600));
        assert.equal(await sheet.getByText('600 / 1000').count(), 1);
        assert.equal([...(await message.inputValue())].length, 600);
        await message.fill('😀'.repeat(1200));
        assert.equal(await sheet.getByText('1000 / 1000').count(), 1);
        assert.equal([...(await message.inputValue())].length, 1000);

        await message.fill('  导出按钮找不到  ');
        assert.equal(await sheet.getByText('11 / 1000').count(), 1);
        await message.press('Control+Enter');
        await sheet.getByRole('alert').filter({ hasText: '反馈提交太频繁了，请稍后再试。' }).waitFor();
        assert.equal(await sheet.isVisible(), true);

        // stop the page's clock: from here on its timers run only when the test advances them
        await page.clock.pauseAt(Date.now() + 5000);
        await sheet.getByRole('button', { name: '发给晓笺团队' }).click();
        const toast = page.locator('.toast.show').filter({ hasText: '已收到你的反馈，谢谢你帮晓笺变得更好' });
        await toast.waitFor();
        await sheet.waitFor({ state: 'detached' });
        assert.equal(await bodyLocked(page), false);
        await page.clock.runFor(2599);
        assert.equal(await toast.count(), 1);
        await page.clock.runFor(2);
        await toast.waitFor({ state: 'detached' });

        const posts = await feedbackPosts();
        assert.equal(posts.length, 2);
        for (const post of posts) {
          assert.deepEqual(JSON.parse(post.body), {
            kind: 'bug',
            message: '导出按钮找不到',
            contact: 'reader@example.com',
            pagePath: '/issue',
          });
        }
        // signed in, the contact stays for the next report; the message does not
        await openFeedbackSheet(page);
        assert.equal(await page.locator('#fb-message').inputValue(), '');
        assert.equal(await page.locator('#fb-contact').inputValue(), 'reader@example.com');
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('feedback: Escape while an input method composes keeps the sheet; stacked sheets keep the body locked until both close', async () => {
      await signedIn();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, '/issue'));
        const opener = page.getByRole('button', { name: '提建议 / 报问题' });
        const sheet = await openFeedbackSheet(page);
        const message = sheet.locator('#fb-message');
        await page.waitForFunction(() => document.activeElement?.id === 'fb-message');
        await message.type('ni');
        for (const init of [{ isComposing: true }, { keyCode: 229 }]) {
          await message.evaluate((el, extra) => {
            el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...extra }));
          }, init);
        }
        assert.equal(await sheet.isVisible(), true);

        // the search palette over the feedback sheet: Escape closes only the top one
        await page.keyboard.press('Control+k');
        const palette = page.getByRole('dialog', { name: '搜索或提问' });
        await palette.waitFor();
        assert.equal(await bodyLocked(page), true);
        await page.keyboard.press('Escape');
        await palette.waitFor({ state: 'detached' });
        assert.equal(await sheet.isVisible(), true);
        assert.equal(await bodyLocked(page), true);

        // Tab stays inside the sheet
        for (let i = 0; i < 8; i++) {
          await page.keyboard.press('Tab');
          assert.equal(await sheet.evaluate((el) => el.contains(document.activeElement)), true);
        }

        await page.keyboard.press('Escape');
        await sheet.waitFor({ state: 'detached' });
        assert.equal(await bodyLocked(page), false);
        // focus goes back where it came from
        assert.equal(await opener.evaluate((el) => el === document.activeElement), true);
        assert.equal((await feedbackPosts()).length, 0);
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('the sample issue: covers byte-identical across reloads, tabs, evidence chips and the signed-out action', async () => {
      await signedOut();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.clock.install();
        await page.goto(routeUrl(cloud, desktop, '/sample'));
        await page.getByRole('heading', { name: '今日刊 · 创刊样刊' }).waitFor();
        const covers = () => page.$$eval('svg.cv', (all) => all.map((svg) => svg.outerHTML));
        const first = await covers();
        assert.equal(first.length, 4, 'three tab covers and the article cover');
        await page.reload();
        await page.getByRole('heading', { name: '今日刊 · 创刊样刊' }).waitFor();
        assert.deepEqual(await covers(), first);

        const action = page.getByRole('link', { name: '领 500 积分开启' });
        await action.click();
        await waitForRoute(page, desktop, '/welcome?open=claim');
        await page.goBack();
        await page.getByRole('heading', { name: '今日刊 · 创刊样刊' }).waitFor();

        const article = page.locator('#sample-article');
        assert.equal(await article.getByRole('heading', { level: 2 }).textContent(), '先写验收标准，再让 AI 动手');
        await page.clock.pauseAt(Date.now() + 5000);
        await article.getByRole('button', { name: '画面 01:52', exact: true }).click();
        await article.getByText('屏幕上是作者真实使用的提示词，验收标准放在最前面。').waitFor();
        const item = page.locator('#sample-ev-wl-1-e2');
        assert.equal(await item.getAttribute('aria-pressed'), 'true');
        assert.match(await item.getAttribute('class'), /\bflash\b/);
        await page.clock.runFor(899);
        assert.match(await item.getAttribute('class'), /\bflash\b/);
        await page.clock.runFor(2);
        await page.waitForFunction(() => !document.getElementById('sample-ev-wl-1-e2')?.classList.contains('flash'));

        await page.getByRole('tab', { name: /课题分离：把作业还给孩子/ }).click();
        assert.equal(await article.getByRole('heading', { level: 2 }).textContent(), '课题分离：把作业还给孩子');
        assert.equal(await page.locator('#sample-ev-wl-3-e1').getAttribute('aria-pressed'), 'true');
        assert.equal(await page.locator('.cv').first().getAttribute('aria-label'), '先写验收标准，再让 AI 动手 的封面');
        // nothing on this page talks to the cloud beyond the sign-in check
        const calls = (await cloud.log()).map((r) => `${r.method} ${r.path}`);
        assert.ok(calls.every((c) => c === 'GET /api/v3/auth/me'), calls.join(', '));
        await assertClean(page);
      } finally {
        await context.close();
      }
    });

    test('the sample issue signed in offers the reader\'s own issue', async () => {
      await signedIn();
      const { context, page } = await openPage(chromium.browser, cloud, { desktop });
      try {
        await page.goto(routeUrl(cloud, desktop, '/sample'));
        await page.getByRole('link', { name: '翻开我的今日刊' }).waitFor();
        await page.getByRole('link', { name: '去读我的今日刊' }).click();
        await waitForRoute(page, desktop, '/issue');
        await assertClean(page);
      } finally {
        await context.close();
      }
    });
  });
}
