// The daily bell card against the stand-in cloud: the bell time as the desktop and every
// channel receive it, the connect guide's checks and bodies, the test bell's order, the
// calendar subscription, and the fresh defaults in a browser.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { SNAPSHOT, assertClean, logToasts, openPage, routeUrl, toastSeen, until, useStandIns } from './harness.mjs';

const ME = { user: { id: 'u-bell', serial: 8, email: 'me@qq.com' }, mode: 'invite', quota: { credits: 300 } };

const { cloud, chromium } = useStandIns();

async function account({ me = ME, channels = [] } = {}) {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: me }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: { total: 0, items: [] } }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  await cloud.script('GET', '/api/v3/auth/devices', [{ status: 200, json: { devices: [] } }], true);
  await cloud.script('GET', '/api/v3/push/channels', [{ status: 200, json: { channels } }], true);
}

async function open(desktop, { snap = SNAPSHOT, commands, storage } = {}) {
  const { context, page } = await openPage(chromium.browser, cloud, { desktop, snapshot: snap, storage });
  await page.addInitScript(logToasts);
  if (commands) await page.addInitScript(commands);
  await page.goto(routeUrl(cloud, desktop, '/me'));
  await page.getByRole('heading', { name: '每日晓笺', exact: true }).waitFor();
  return { context, page };
}

async function toasts(page) {
  return page.evaluate(() => window.__TOASTS__);
}

async function calls(page, cmd) {
  return page.evaluate((c) => window.__TEST__.calls.filter((x) => x.cmd === c), cmd);
}

async function requests(method, prefix) {
  return (await cloud.log()).filter((r) => r.method === method && r.path.startsWith(prefix));
}

const SNAP = {
  ...SNAPSHOT,
  schedule: {
    enabled: false,
    primary_time: '22:10',
    morning_time: '05:50',
    timezone_mode: 'local',
    morning_bell_enabled: true,
    morning_bell_time: '08:00',
  },
};

const CHANNELS = [
  { id: 'fs-1', kind: 'feishu', name: '飞书群消息', enabled: true, endpointMask: 'https://open.feishu.cn/…a1b2' },
  { id: 'em-1', kind: 'email', name: '纸刊邮件晨报', enabled: false, endpointMask: 'm***@qq.com' },
];

const echoSchedule = () => {
  window.__TEST__.commands = {
    update_schedule_config: (args, current) => {
      const next = { ...current, schedule: args.config };
      window.__TEST__.emit('capture-updated', next);
      return next;
    },
  };
};

describe('desktop mode', () => {
  test('the bell at 07:30 sends one schedule update with only the bell time changed and one PATCH per channel', async () => {
    await account({ channels: CHANNELS });
    for (const c of CHANNELS) await cloud.script('PATCH', `/api/v3/push/channels/${c.id}`, [{ status: 200, json: { ok: true } }]);
    const { context, page } = await open(true, { snap: SNAP, commands: echoSchedule });
    try {
      await page.getByText('已加密保存（https://open.feishu.cn/…a1b2）').waitFor();
      await page.getByRole('button', { name: '07:30', exact: true }).click();
      await toastSeen(page, '每日晓笺已调至 07:30');

      const updates = await calls(page, 'update_schedule_config');
      assert.equal(updates.length, 1);
      assert.deepEqual(updates[0].args, { config: { ...SNAP.schedule, morning_bell_time: '07:30' } });

      const patches = await until(async () => {
        const list = await requests('PATCH', '/api/v3/push/channels/');
        return list.length === 2 ? list : null;
      }, 'two channel patches', 10000);
      assert.deepEqual(patches.map((r) => r.path).sort(), ['/api/v3/push/channels/em-1', '/api/v3/push/channels/fs-1']);
      for (const r of patches) assert.equal(r.body, '{"scheduleTime":"07:30"}');

      assert.equal(await page.getByTestId('bell-time').textContent(), '07:30');
      assert.equal(await page.getByRole('button', { name: '07:30', exact: true }).getAttribute('aria-pressed'), 'true');
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('vyv3:bellPrefs')));
      assert.deepEqual(stored, { time: '07:30', workday: false, mac: true, preview: 'im' });

      // the desktop switch writes morning_bell_enabled over the schedule the desktop returned
      await page.getByRole('switch', { name: '桌面原生晨报通知' }).click();
      await until(async () => (await calls(page, 'update_schedule_config')).length === 2, 'the switch update', 10000);
      const second = (await calls(page, 'update_schedule_config'))[1];
      assert.deepEqual(second.args.config, { ...SNAP.schedule, morning_bell_time: '07:30', morning_bell_enabled: false });
      assert.equal(await page.getByRole('switch', { name: '桌面原生晨报通知' }).getAttribute('aria-checked'), 'false');
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('flipping the desktop switch while the bell time is still being written keeps the new time', async () => {
    await account();
    const { context, page } = await open(true, {
      snap: SNAP,
      commands: () => {
        // the desktop answers each write only when the test says so
        window.__answers = [];
        window.__TEST__.commands = {
          update_schedule_config: (args, current) =>
            new Promise((resolve) => window.__answers.push(() => resolve({ ...current, schedule: args.config }))),
        };
      },
    });
    try {
      await page.getByRole('button', { name: '07:30', exact: true }).click();
      await until(async () => (await calls(page, 'update_schedule_config')).length === 1, 'the time update', 10000);
      await page.getByRole('switch', { name: '桌面原生晨报通知' }).click();
      await until(async () => (await calls(page, 'update_schedule_config')).length === 2, 'the switch update', 10000);
      const configs = (await calls(page, 'update_schedule_config')).map((c) => c.args.config);
      assert.deepEqual(configs, [
        { ...SNAP.schedule, morning_bell_time: '07:30' },
        { ...SNAP.schedule, morning_bell_time: '07:30', morning_bell_enabled: false },
      ]);
      await page.evaluate(() => window.__answers.forEach((answer) => answer()));
      await toastSeen(page, '每日晓笺已调至 07:30');
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('a failed desktop write says the desktop bell did not change, never the success text', async () => {
    await account({ channels: [CHANNELS[0]] });
    await cloud.script('PATCH', '/api/v3/push/channels/fs-1', [{ status: 200, json: {} }]);
    const { context, page } = await open(true, {
      snap: SNAP,
      commands: () => {
        window.__TEST__.commands = {
          update_schedule_config: () => Promise.reject('时间格式无效'),
        };
      },
    });
    try {
      await page.getByText('已加密保存（https://open.feishu.cn/…a1b2）').waitFor();
      await page.getByRole('button', { name: '12:30', exact: true }).click();
      await toastSeen(page, '桌面端晓笺时刻未能改为 12:30，仍按 08:00 提醒');
      assert.ok(!(await toasts(page)).includes('每日晓笺已调至 12:30'));
      // the channel still hears of the new time: those writes do not wait on the desktop
      await until(async () => (await requests('PATCH', '/api/v3/push/channels/fs-1')).length === 1, 'the channel patch', 10000);
    } finally {
      await context.close();
    }
  });

  test('the guide refuses plain http and accepts HTTPS in capitals, creating the channel and testing it', async () => {
    await account();
    const { context, page } = await open(true);
    try {
      await page.getByRole('button', { name: '3 步接通指引' }).click();
      const sheet = page.getByRole('dialog', { name: '每日晓笺 · 3 步接通指引' });
      await sheet.waitFor();
      await sheet.getByText('打开你的个人晨读群，在右上角群设置里点「群机器人 → 添加自定义机器人」。').waitFor();
      const address = sheet.locator('input.bell-input').first();
      await address.fill('http://open.feishu.cn/open-apis/bot/v2/hook/x');
      await sheet.getByRole('button', { name: '保存并试响' }).click();
      await sheet.getByText('请粘贴以 https:// 开头的安全推送地址（不支持明文 http 或内网地址）').waitFor();
      assert.equal((await requests('POST', '/api/v3/push/channels')).length, 0);

      // switching the kind keeps the typed address and clears the error
      await sheet.getByRole('button', { name: '自定义', exact: true }).click();
      assert.equal(await address.inputValue(), 'http://open.feishu.cn/open-apis/bot/v2/hook/x');
      assert.equal(await sheet.getByRole('alert').count(), 0);

      const created = { id: 'wh-9', kind: 'webhook', name: '自定义推送', enabled: true, endpointMask: 'https://hooks.…/in' };
      await cloud.reset();
      await account({ channels: [created] });
      await cloud.script('POST', '/api/v3/push/channels', [{ status: 200, json: { channel: { id: 'wh-9' } } }]);
      await cloud.script('POST', '/api/v3/push/channels/wh-9/test', [{ status: 200, json: { latencyMs: 140 } }]);
      await address.fill(' HTTPS://hooks.example.com/in ');
      await sheet.getByRole('button', { name: '保存并试响' }).click();
      await toastSeen(page, '已加密保存推送地址，并成功发出试响样卡');
      await sheet.waitFor({ state: 'detached' });

      const posts = await requests('POST', '/api/v3/push/channels');
      const create = posts.find((r) => r.path === '/api/v3/push/channels');
      assert.deepEqual(JSON.parse(create.body), {
        kind: 'webhook',
        name: '自定义推送',
        enabled: true,
        webhookUrl: 'HTTPS://hooks.example.com/in',
        scheduleTime: '23:00',
        weekdaysOnly: false,
      });
      assert.ok(posts.some((r) => r.path === '/api/v3/push/channels/wh-9/test' && r.body === '{}'));
      await page.getByText('已接通 自定义推送 · 支持一键试响').waitFor();
      assert.equal(await page.getByText('hooks.example.com').count(), 0, 'the typed address is never shown back');
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('the test bell falls through a failing notifier to the first enabled channel; a working notifier ends it', async () => {
    const channels = [
      { id: 'wc-1', kind: 'wecom', name: '企业微信', enabled: false, endpointMask: 'https://qyapi…1' },
      { id: 'bk-1', kind: 'bark', name: 'Bark 手机通知', enabled: true, endpointMask: 'https://api.day.app/…' },
      { id: 'dd-1', kind: 'dingtalk', name: '钉钉', enabled: true, endpointMask: 'https://oapi…' },
    ];
    await account({ channels });
    await cloud.script('POST', '/api/v3/push/channels/bk-1/test', [{ status: 200, json: { latencyMs: 87 } }]);
    const { context, page } = await open(true, {
      commands: () => {
        window.__TEST__.notifierWorks = false;
        window.__TEST__.commands = {
          test_morning_notification: () => (window.__TEST__.notifierWorks ? { channel: 'notify-send' } : Promise.reject('notifier unavailable')),
        };
      },
    });
    try {
      await page.getByText('已接通 企业微信、Bark 手机通知、钉钉 · 支持一键试响').waitFor();
      await page.getByRole('button', { name: '试响一次' }).click();
      await toastSeen(page, '已向「Bark 手机通知」发出试响样卡（耗时 87 毫秒）');
      assert.equal((await calls(page, 'test_morning_notification')).length, 1);
      const tests = (await requests('POST', '/api/v3/push/channels/')).map((r) => r.path);
      assert.deepEqual(tests, ['/api/v3/push/channels/bk-1/test']);

      await page.evaluate(() => {
        window.__TEST__.notifierWorks = true;
      });
      await page.getByRole('button', { name: '试响一次' }).click();
      await toastSeen(page, '已弹出桌面原生晨报测试通知');
      assert.equal((await calls(page, 'test_morning_notification')).length, 2);
      assert.equal((await requests('POST', '/api/v3/push/channels/')).length, 1, 'no channel test after the notifier answered');

      // the other robots' switch is on while any of them is, and acts on the first of them
      const robots = page.getByRole('switch', { name: '企微 / 钉钉 / Bark / 自定义推送' });
      assert.equal(await robots.getAttribute('aria-checked'), 'true');
      await cloud.script('PATCH', '/api/v3/push/channels/wc-1', [{ status: 200, json: {} }]);
      await robots.click();
      await toastSeen(page, '已开启「企业微信」');
      const patches = await requests('PATCH', '/api/v3/push/channels/');
      assert.deepEqual(patches.map((r) => [r.path, r.body]), [['/api/v3/push/channels/wc-1', '{"enabled":true}']]);
    } finally {
      await context.close();
    }
  });

  test('the calendar: the weekday rule reaches the channels and the address query; a refused scheme keeps the app', async () => {
    await account({ channels: [CHANNELS[0]] });
    await cloud.script('PATCH', '/api/v3/push/channels/fs-1', [{ status: 200, json: {} }]);
    await cloud.script('GET', '/api/v3/push/calendar-url', [
      { status: 200, json: { webcalUrl: 'javascript:alert(1)', httpsUrl: 'https://cal.example/f.ics' } },
      { status: 200, json: { webcalUrl: 'webcal://cal.example/f.ics?t=1', httpsUrl: 'https://cal.example/f.ics?t=1' } },
    ]);
    const { context, page } = await open(true);
    try {
      await page.getByText('已加密保存（https://open.feishu.cn/…a1b2）').waitFor();
      await page.getByRole('checkbox', { name: '仅工作日晓笺' }).check();
      await toastSeen(page, '已设为仅工作日晓笺');
      await until(async () => (await requests('PATCH', '/api/v3/push/channels/fs-1')).length === 1, 'the weekday patch', 10000);
      assert.equal((await requests('PATCH', '/api/v3/push/channels/fs-1'))[0].body, '{"weekdaysOnly":true}');
      assert.equal((await calls(page, 'update_schedule_config')).length, 0, 'the desktop has no weekday rule');

      const before = page.url();
      await page.getByRole('button', { name: '一键订阅' }).click();
      await toastSeen(page, '暂时无法生成日历订阅，请稍后重试');
      await page.getByRole('button', { name: '一键订阅' }).click();
      await toastSeen(page, '正在拉起系统日历订阅，按提示确认即可');
      const asked = (await requests('GET', '/api/v3/push/calendar-url')).map((r) => r.path);
      assert.deepEqual(asked, ['/api/v3/push/calendar-url?time=23%3A00&weekdaysOnly=1', '/api/v3/push/calendar-url?time=23%3A00&weekdaysOnly=1']);
      assert.equal(page.url(), before);
      await page.getByRole('heading', { name: '每日晓笺', exact: true }).waitFor();
    } finally {
      await context.close();
    }
  });
});

describe('browser mode', () => {
  test('a fresh browser shows the defaults and no desktop row; own e-mail in another case saves directly, a new one asks for a letter', async () => {
    await account();
    await cloud.script('POST', '/api/v3/push/channels', [{ status: 200, json: { channel: { id: 'em-7' } } }]);
    await cloud.script('POST', '/api/v3/push/channels/em-7/test', [{ status: 400, json: { error: 'PUSH_TEST_FAILED' } }]);
    await cloud.script('POST', '/api/v3/auth/email-bind/request', [{ status: 200, json: { emailMask: 'n***@163.com', scheduleTime: '23:00' } }]);
    const { context, page } = await open(false);
    try {
      assert.equal(await page.getByTestId('bell-time').textContent(), '23:00');
      for (const t of ['07:30', '08:00', '12:30', '21:30']) {
        assert.equal(await page.getByRole('button', { name: t, exact: true }).getAttribute('aria-pressed'), 'false');
      }
      assert.equal(await page.getByRole('checkbox', { name: '仅工作日晓笺' }).isChecked(), false);
      assert.equal(await page.getByText('桌面原生晨报通知').count(), 0);
      assert.equal(await page.getByRole('button', { name: '消息卡片' }).getAttribute('aria-pressed'), 'true');
      await page.getByText('晓笺 · 今日刊').waitFor();

      await page.getByText('已确认登录邮箱 me@qq.com · 点右侧开关或配置开启每日晨报').waitFor();
      await page.getByRole('button', { name: '更换邮箱' }).click();
      const sheet = page.getByRole('dialog', { name: '每日晓笺 · 3 步接通指引' });
      const address = sheet.locator('input.bell-input').first();
      assert.equal(await address.inputValue(), 'me@qq.com');
      await address.fill('ME@QQ.com');
      await sheet.getByRole('button', { name: '保存并试响' }).click();
      await toastSeen(page, '已保存地址；试响提示：测试推送没有送达，请检查推送地址后再试。');
      const create = (await requests('POST', '/api/v3/push/channels')).find((r) => r.path === '/api/v3/push/channels');
      assert.deepEqual(JSON.parse(create.body), {
        kind: 'email',
        name: '纸刊邮件晨报',
        enabled: true,
        email: 'ME@QQ.com',
        scheduleTime: '23:00',
        weekdaysOnly: false,
      });

      await page.getByRole('button', { name: '更换邮箱' }).click();
      await address.fill('New@163.com');
      await sheet.getByRole('button', { name: '发送确认信' }).click();
      await toastSeen(page, '确认信已发至 n***@163.com，点开邮件里的确认按钮即可绑定登录邮箱并开启每日 23:00 晨报');
      const bind = await requests('POST', '/api/v3/auth/email-bind/request');
      assert.equal(bind.length, 1);
      assert.deepEqual(JSON.parse(bind[0].body), { email: 'new@163.com', enableDigest: true, scheduleTime: '23:00' });
      await page.getByText('待确认 n***@163.com（请到邮箱点开确认按钮完成绑定）').waitFor();
      await page.getByRole('button', { name: '重发确认信' }).waitFor();

      // with no channel enabled and no desktop, the test bell asks for a channel
      await page.getByRole('button', { name: '试响一次' }).click();
      await toastSeen(page, '请先接通飞书 / 企微 / 钉钉 / Bark 通道，或在桌面端试弹原生晨报');
      await assertClean(page);
    } finally {
      await context.close();
    }
  });
});
