// The capture scope box against the stand-in cloud: pickers, saves as the cloud receives them,
// hiding with undo, the hidden-chats sheet, failed and superseded saves, and its absence inside
// the desktop.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { assertClean, logToasts, openPage, routeUrl, toastSeen, until, useStandIns } from './harness.mjs';

const ME = { user: { id: 'u-scope', serial: 12 }, mode: 'invite' };

const DIRECTORY = {
  conversations: [
    { name: '老王', kind: 'dm', lastTime: '昨天', preview: '这个视频讲透了' },
    { name: 'AI 产品群', kind: 'group', lastTime: '10:20', preview: '新模型发布' },
    { name: '小李', kind: 'dm', lastTime: '周一' },
    { name: 'DIY 手工群', kind: 'group', lastTime: '09:00', preview: '木工' },
  ],
};

const SOURCES = {
  favorites: true,
  likes: false,
  directMessages: true,
  dmWhitelist: ['远方好友', '老王'],
  groupChats: true,
  groupWhitelist: ['老王'],
  hiddenChats: ['旧群'],
  comments: false,
  commentsTopN: 20,
};

const { cloud, chromium } = useStandIns();

async function account({ sources = SOURCES, directory = DIRECTORY, headers = {} } = {}) {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: ME }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: { total: 0, items: [] } }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  await cloud.script('GET', '/api/v3/auth/devices', [{ status: 200, json: { devices: [] } }], true);
  await cloud.script('GET', '/api/v3/push/channels', [{ status: 200, json: { channels: [] } }], true);
  await cloud.script('GET', '/api/v3/capture-sources', [{ status: 200, json: sources, headers }], true);
  await cloud.script('GET', '/api/v3/chats', [{ status: 200, json: directory }], true);
}

async function open(desktop = false) {
  const { context, page } = await openPage(chromium.browser, cloud, { desktop });
  await page.addInitScript(logToasts);
  await page.goto(routeUrl(cloud, desktop, '/me'));
  await page.getByRole('heading', { name: '每日晓笺', exact: true }).waitFor();
  return { context, page };
}

async function puts() {
  return (await cloud.log()).filter((r) => r.method === 'PUT' && r.path === '/api/v3/capture-sources').map((r) => JSON.parse(r.body));
}

function picker(page, kind) {
  return page.locator(`.cs-picker[data-kind="${kind}"]`);
}

async function rowNames(page, kind) {
  return picker(page, kind).locator('.cs-cand-name strong').allTextContents();
}

async function tags(page, kind) {
  return picker(page, kind).locator('.cs-tag > span').allTextContents();
}

describe('browser mode', () => {
  test('a whitelisted name missing from the directory shows among the ticked ones as "已选"; ticking and adding save the list', async () => {
    await account();
    await cloud.script('PUT', '/api/v3/capture-sources', [
      { status: 200, json: { dmWhitelist: ['远方好友', '老王', '小李'] } },
      { status: 200, json: { dmWhitelist: ['远方好友', '老王', '小李', '阿杰'] } },
    ]);
    const { context, page } = await open();
    try {
      await page.getByRole('heading', { name: '采集范围与进阶开关' }).waitFor();
      // ticked names lead in directory order, the missing one after them, unticked ones last;
      // the heading is up before the sources are in, with only the directory's names listed
      const names = await until(async () => {
        const now = await rowNames(page, 'dm');
        return now.length === 3 && now;
      }, 'the direct-chat picker with the whitelist in', 15000);
      assert.deepEqual(names, ['老王', '远方好友', '小李']);
      const first = picker(page, 'dm').locator('.cs-cand').nth(1);
      assert.equal(await first.locator('em').textContent(), '已选');
      assert.equal(await first.locator('.cs-cand-preview').textContent(), '已加入同步白名单');
      assert.equal(await first.getByRole('checkbox').isChecked(), true);
      // the hidden chat is nowhere, the group picker leads with its ticked name
      assert.equal(await page.getByText('旧群', { exact: true }).count(), 0);
      assert.deepEqual(await rowNames(page, 'group'), ['老王', 'AI 产品群', 'DIY 手工群']);
      await page.getByText('拉取视频前 20 条高赞评论，提炼评论区反驳、实操补充与避坑提示').waitFor();

      await picker(page, 'dm').getByRole('checkbox', { name: /小李/ }).check();
      await toastSeen(page, '已勾选「小李」');
      await picker(page, 'dm').getByPlaceholder('筛选私聊联系人，或直接输入好友昵称添加').fill(' 阿杰 ');
      await picker(page, 'dm').getByRole('button', { name: '+ 添加' }).click();
      await toastSeen(page, '已勾选「阿杰」');
      assert.deepEqual(await puts(), [{ dmWhitelist: ['远方好友', '老王', '小李'] }, { dmWhitelist: ['远方好友', '老王', '小李', '阿杰'] }]);
      assert.deepEqual(await tags(page, 'dm'), ['远方好友', '老王', '小李', '阿杰']);
      assert.equal(await picker(page, 'dm').getByPlaceholder('筛选私聊联系人，或直接输入好友昵称添加').inputValue(), '');

      // reading the chats again goes through the page's QR sheet
      await picker(page, 'group').getByRole('button', { name: '扫码读取群聊列表' }).click();
      await page.getByRole('dialog', { name: '扫码读取私聊与群聊' }).waitFor();
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('hiding a chat whitelisted in both lists, then undo, restores all three lists', async () => {
    await account();
    await cloud.script('PUT', '/api/v3/capture-sources', [
      { status: 200, json: { hiddenChats: ['旧群', '老王'], dmWhitelist: ['远方好友'], groupWhitelist: [] } },
      { status: 200, json: { hiddenChats: ['旧群'], dmWhitelist: ['远方好友', '老王'], groupWhitelist: ['老王'] } },
    ]);
    const { context, page } = await open();
    try {
      await picker(page, 'dm').getByRole('button', { name: '不再显示 老王' }).click();
      await toastSeen(page, '已移出「老王」（刷新也不再显示）');
      assert.deepEqual(await tags(page, 'dm'), ['远方好友']);
      assert.equal(await picker(page, 'group').locator('.cs-tag').count(), 0);
      await page.getByText('已隐私隐藏 2 个会话（平时不露名字，刷新与同步均不再出现）').waitFor();
      assert.equal(await page.locator('.cs-cand-name strong', { hasText: '老王' }).count(), 0);

      await page.locator('.toast.show').getByRole('button', { name: '撤销' }).click();
      await toastSeen(page, '已撤销，恢复「老王」显示');
      assert.deepEqual(await puts(), [
        { hiddenChats: ['旧群', '老王'], dmWhitelist: ['远方好友'], groupWhitelist: [] },
        { hiddenChats: ['旧群'], dmWhitelist: ['远方好友', '老王'], groupWhitelist: ['老王'] },
      ]);
      assert.deepEqual(await tags(page, 'dm'), ['远方好友', '老王']);
      assert.deepEqual(await tags(page, 'group'), ['老王']);
      await page.getByText('已隐私隐藏 1 个会话（平时不露名字，刷新与同步均不再出现）').waitFor();
      const chatReads = (await cloud.log()).filter((r) => r.method === 'GET' && r.path === '/api/v3/chats');
      assert.equal(chatReads.length, 2, 'the directory is read again after the undo');
    } finally {
      await context.close();
    }
  });

  test('a failed PUT reverts the switch with the cloud text; a reply overtaken by a newer change is dropped', async () => {
    await account();
    await cloud.script('PUT', '/api/v3/capture-sources', [{ status: 400, json: { error: 'NO_SOURCE_SELECTED' } }]);
    const { context, page } = await open();
    try {
      const favorites = page.getByRole('switch', { name: '同步收藏夹' });
      await favorites.click();
      await toastSeen(page, '请至少选择一个同步来源。');
      assert.equal(await favorites.getAttribute('aria-checked'), 'true');
      assert.deepEqual(await puts(), [{ favorites: false }]);

      // The two saves below are answered in reverse order: the reply to the first change
      // arrives after the reply to the second.
      const held = [];
      const bodies = [];
      await page.route('**/api/v3/capture-sources', async (route) => {
        if (route.request().method() !== 'PUT') return route.fallback();
        bodies.push(JSON.parse(route.request().postData()));
        held.push(route);
        if (held.length === 2) {
          await held[1].fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ likes: false }) });
          await page.waitForFunction(() => window.__TOASTS__.includes('已关闭喜欢列表同步'));
          await held[0].fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ likes: true }) });
        }
      });
      const likes = page.getByRole('switch', { name: '同步喜欢列表' });
      await likes.click();
      await until(async () => held.length === 1, 'the first likes save', 10000);
      await likes.click();
      await toastSeen(page, '已开启喜欢列表同步（下次同步生效）');
      assert.deepEqual(bodies, [{ likes: true }, { likes: false }]);
      // the late reply to the first change must not turn the switch back on
      assert.equal(await likes.getAttribute('aria-checked'), 'false');
      await page.getByText('喜欢列表（红心点赞）的视频与图文').waitFor({ state: 'detached' });
    } finally {
      await context.close();
    }
  });

  test('two quick presses of one switch, both refused in either order, leave it as the cloud has it', async () => {
    const BUSY = '当前正在整理的视频较多，请等 20 秒后再试一次。';
    const NONE = '请至少选择一个同步来源。';
    for (const first of ['on', 'off']) {
      await cloud.reset();
      // chromium holds a second write to an address whose read it may cache until the first
      // write is answered: the record is marked not to be stored, so both writes are out at once
      await account({ headers: { 'cache-control': 'no-store' } });
      await cloud.script('PUT', '/api/v3/capture-sources', [
        { hold: 'on', status: 503, json: { error: 'SYSTEM_BUSY' } },
        { hold: 'off', status: 400, json: { error: 'NO_SOURCE_SELECTED' } },
      ]);
      const { context, page } = await open();
      try {
        const likes = page.getByRole('switch', { name: '同步喜欢列表' });
        await likes.click();
        await until(async () => (await puts()).length === 1, 'the first likes save');
        await likes.click();
        await until(async () => (await puts()).length === 2, `the second likes save (${first} first)`);
        assert.deepEqual(await puts(), [{ likes: true }, { likes: false }]);
        const second = first === 'on' ? 'off' : 'on';
        await cloud.release(first);
        await toastSeen(page, first === 'on' ? BUSY : NONE);
        await cloud.release(second);
        await toastSeen(page, second === 'on' ? BUSY : NONE);
        // the cloud never took either change: likes stay off
        assert.equal(await likes.getAttribute('aria-checked'), 'false', `refused ${first} first`);
        assert.equal(await page.getByText('喜欢列表（红心点赞）的视频与图文').count(), 0);
      } finally {
        await context.close();
      }
    }
  });

  test('the hidden-chats sheet searches, brings one chat back and then all', async () => {
    await account({ sources: { ...SOURCES, hiddenChats: ['Work 群', '家人', 'workout 搭子'] } });
    await cloud.script('PUT', '/api/v3/capture-sources', [
      { status: 200, json: { hiddenChats: ['家人', 'workout 搭子'] } },
      { status: 200, json: { hiddenChats: [] } },
    ]);
    const { context, page } = await open();
    try {
      await page.getByRole('button', { name: '误删找回 · 打开隐私清单 →' }).click();
      const sheet = page.getByRole('dialog', { name: '隐私隐藏清单 · 误删找回' });
      await sheet.getByPlaceholder('按名称搜索已隐藏会话…').fill(' WORK ');
      assert.deepEqual(await sheet.locator('.cs-hidden-list li > span').allTextContents(), ['Work 群', 'workout 搭子']);
      await sheet.getByRole('button', { name: '拉回列表 Work 群' }).click();
      await toastSeen(page, '已将「Work 群」拉回可选列表');
      await sheet.getByRole('button', { name: '全部拉回' }).click();
      await toastSeen(page, '已将全部隐藏会话拉回列表');
      await sheet.waitFor({ state: 'detached' });
      assert.deepEqual(await puts(), [{ hiddenChats: ['家人', 'workout 搭子'] }, { hiddenChats: [] }]);
      assert.equal(await page.getByText(/已隐私隐藏/).count(), 0);
    } finally {
      await context.close();
    }
  });
});

describe('desktop mode', () => {
  test('the box is hidden and nothing about it is loaded', async () => {
    await account();
    const { context, page } = await open(true);
    try {
      await page.getByRole('heading', { name: '晓笺桌面端' }).waitFor();
      assert.equal(await page.getByText('采集范围与进阶开关').count(), 0);
      const paths = (await cloud.log()).map((r) => r.path);
      assert.ok(!paths.some((p) => p.startsWith('/api/v3/capture-sources') || p.startsWith('/api/v3/chats')), paths.join(' '));
      await page.getByText('收藏夹里的视频与图文：编号、标题、作者、时长').waitFor();
      assert.equal(await page.getByText('喜欢列表（红心点赞）的视频与图文').count(), 0);
    } finally {
      await context.close();
    }
  });
});
