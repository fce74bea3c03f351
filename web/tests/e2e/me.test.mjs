// The account page in both modes against the stand-in cloud: the synchronisation card driving
// scripted desktop commands and snapshots, the quote confirmation as the cloud receives it,
// credits, pairing, devices and export.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { SNAPSHOT, assertClean, openPage, routeUrl, useStandIns, webRoot } from './harness.mjs';

const LIBRARY = JSON.parse(fs.readFileSync(path.join(webRoot, 'tests/fixtures/home-library.json'), 'utf8'));
const ME = { user: { id: 'u-9', serial: 31 }, mode: 'invite', quota: { credits: 40 }, hasDesktopDevice: true };

const { cloud, chromium } = useStandIns();

async function account({ me = ME, library = { total: 0, items: [] }, devices = [] } = {}) {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 200, json: me }], true);
  await cloud.script('GET', '/api/v3/library', [{ status: 200, json: library }], true);
  await cloud.script('GET', '/api/v3/issues/today', [{ status: 200, json: { ok: true, issue: null } }], true);
  if (devices) await cloud.script('GET', '/api/v3/auth/devices', [{ status: 200, json: { devices } }], true);
}

function snapshot(over = {}) {
  return { ...SNAPSHOT, ...over };
}

async function open(desktop, { snap = SNAPSHOT, init } = {}) {
  const { context, page } = await openPage(chromium.browser, cloud, { desktop, snapshot: snap });
  if (init) await page.addInitScript(init);
  await page.goto(routeUrl(cloud, desktop, '/me'));
  await page.locator('h1.page-title', { hasText: '我的' }).waitFor();
  return { context, page };
}

async function emit(page, snap) {
  await page.evaluate((s) => window.__TEST__.emit('capture-updated', s), snap);
}

async function calls(page, cmd) {
  return page.evaluate((c) => window.__TEST__.calls.filter((x) => x.cmd === c), cmd);
}

async function requests(method, p) {
  return (await cloud.log()).filter((r) => r.method === method && r.path === p);
}

async function toastText(page, text) {
  await page.locator('.toast.show', { hasText: text }).waitFor();
}

const QUOTE = {
  quoteId: 'qt-77',
  freeReadyCount: 2,
  pendingVideoIds: ['v1', 'v2', 'v3', 'v4', 'v5', 'v6'],
  pendingVideoCount: 6,
  estimatedMaxCredits: 60,
  unsupportedLongCount: 1,
  unsupportedImageCount: 0,
  credits: 40,
  affordableCount: 4,
  affordableCredits: 40,
};

describe('desktop mode: the synchronisation card', () => {
  test('waiting_login shows cancel and the login window; registering_cloud shows neither; cancel keeps the snapshot it returns', async () => {
    await account();
    const { context, page } = await open(true, {
      init: () => {
        window.__TEST__.commands = {
          stop_or_focus_login: () => null,
          cancel_sync: (_args, current) => ({ ...current, stage: 'idle', stage_title: '本次同步已取消', stage_subtitle: '' }),
        };
      },
    });
    try {
      const cancel = page.getByRole('button', { name: '取消同步' });
      const login = page.getByRole('button', { name: '打开抖音确认窗' });
      await page.getByRole('heading', { name: '晓笺桌面端' }).waitFor();
      assert.equal(await cancel.count(), 0);

      await emit(page, snapshot({ stage: 'waiting_login', stage_title: '请扫码登录抖音', stage_subtitle: '扫码后自动继续' }));
      await cancel.waitFor();
      await login.waitFor();
      assert.equal(await page.getByTestId('stage-title').textContent(), '请扫码登录抖音');

      await login.click();
      await page.waitForFunction(() => window.__TEST__.calls.some((c) => c.cmd === 'stop_or_focus_login'));

      await emit(page, snapshot({ stage: 'registering_cloud', stage_title: '正在登记到云端' }));
      await page.getByTestId('stage-title').filter({ hasText: '正在登记到云端' }).waitFor();
      assert.equal(await cancel.count(), 0);
      assert.equal(await login.count(), 0);

      await emit(page, snapshot({ stage: 'syncing_list', stage_title: '正在读取收藏' }));
      await cancel.click();
      await toastText(page, '已取消本次同步');
      await page.getByTestId('stage-title').filter({ hasText: '本次同步已取消' }).waitFor();
      assert.equal(await cancel.count(), 0);
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('Start sends start_auto_sync with "manual" once however often it is pressed, then shows the run lines', async () => {
    await account();
    const { context, page } = await open(true, {
      init: () => {
        window.__TEST__.commands = {
          start_auto_sync: () =>
            new Promise((resolve) => {
              window.__TEST__.releaseStart = () => resolve(null);
            }),
          get_capture_snapshot: (_a, current) => ({ ...current, stage: 'checking_session', stage_title: '正在检查登录', total_unique: 1234 }),
        };
      },
    });
    try {
      const start = page.getByRole('button', { name: '同步最近 30 条抖音收藏' });
      await start.click();
      const busy = page.getByRole('button', { name: '正在同步收藏…' });
      await busy.waitFor();
      assert.equal(await busy.isDisabled(), true);
      await page.getByText('正在连接同步任务…').waitFor();
      // a second press, forced through the disabled state, must not start a second run
      await busy.dispatchEvent('click');
      await page.evaluate(() => window.__TEST__.releaseStart());
      await toastText(page, '已通知桌面端开始同步收藏');
      assert.deepEqual(await calls(page, 'start_auto_sync'), [{ cmd: 'start_auto_sync', args: { trigger: 'manual' } }]);
      await page.getByText('桌面端已启动静默同步').waitFor();
      await page.getByText('1,234 条').waitFor();
      await page.getByRole('button', { name: '取消同步' }).waitFor();
      await start.waitFor();
    } finally {
      await context.close();
    }
  });

  test('a failing start reports it and leaves the card usable', async () => {
    await account();
    const { context, page } = await open(true, {
      init: () => {
        window.__TEST__.commands = { start_auto_sync: () => Promise.reject('desktop gone') };
      },
    });
    try {
      await page.getByRole('button', { name: '同步最近 30 条抖音收藏' }).click();
      await toastText(page, '请在晓笺桌面端中点击同步');
      await page.getByText('请确认桌面端处于开启状态').waitFor();
      assert.equal(await page.getByRole('button', { name: '同步最近 30 条抖音收藏' }).isEnabled(), true);
    } finally {
      await context.close();
    }
  });

  test('a late answer to the first snapshot request never paints over a newer event', async () => {
    await account();
    const { context, page } = await open(true, {
      init: () => {
        window.__TEST__.commands = {
          get_capture_snapshot: (_a, current) =>
            new Promise((resolve) => {
              window.__TEST__.releaseFirst = () => resolve({ ...current, stage: 'idle', stage_title: '旧的快照' });
            }),
        };
      },
    });
    try {
      await page.waitForFunction(() => typeof window.__TEST__.releaseFirst === 'function');
      await page.waitForFunction(() => [...window.__TEST__.listeners.values()].some((l) => l.event === 'capture-updated' && l.handler));
      await emit(page, snapshot({ stage: 'syncing_list', stage_title: '新的快照' }));
      await page.getByTestId('stage-title').filter({ hasText: '新的快照' }).waitFor();
      await page.evaluate(() => window.__TEST__.releaseFirst());
      // give the late answer every chance to land, then check it did not
      await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
      assert.equal(await page.getByTestId('stage-title').textContent(), '新的快照');
    } finally {
      await context.close();
    }
  });

  test('the quote: affordable part, decline hides this quote only, a retried confirmation sends the same key', async () => {
    await account();
    const { context, page } = await open(true);
    try {
      await emit(page, snapshot({ stage: 'awaiting_confirm', stage_title: '等待确认报价', pending_quote: QUOTE }));
      const box = page.getByRole('group', { name: '积分报价' });
      await box.waitFor();
      await box.getByText('透明积分报价：免费就绪 2 篇 · 新视频 6 篇（最多消耗 60 积分）').waitFor();
      await box.getByText('当前可用余额 40 积分 · 1 篇超长视频已自动跳过。整理失败将自动全额退还积分。').waitFor();
      const confirm = box.getByRole('button', { name: '先读能读的 4 篇（最多 40 积分）' });
      await confirm.waitFor();

      await box.getByRole('button', { name: '暂不精读（0 扣分）' }).click();
      await box.waitFor({ state: 'detached' });
      // the desktop sends the same quote again: it stays hidden
      await emit(page, snapshot({ stage: 'awaiting_confirm', stage_title: '等待确认', pending_quote: QUOTE }));
      await page.getByTestId('stage-title').filter({ hasText: '等待确认' }).waitFor();
      assert.equal(await box.count(), 0);
      assert.deepEqual(await requests('POST', '/api/v3/sync/enrich-more'), []);

      // a new quote brings the box back
      const next = { ...QUOTE, quoteId: 'qt-78' };
      await emit(page, snapshot({ stage: 'awaiting_confirm', pending_quote: next }));
      await box.waitFor();

      await cloud.script('POST', '/api/v3/sync/enrich-more', [
        { status: 409, json: { error: { code: 'QUOTE_EXCEEDED' } } },
        { status: 200, json: { startedCount: 4, estimatedCredits: 40 } },
      ]);
      await page.evaluate(() => {
        window.__backlogPings = 0;
        window.addEventListener('vy:sync-backlog-refresh', () => (window.__backlogPings += 1));
      });
      const loads = async () => (await cloud.log()).filter((r) => r.path.startsWith('/api/v3/library') || r.path === '/api/v3/auth/me').length;
      await confirm.click();
      await toastText(page, '本次所需积分超过确认上限，已取消启动且未扣分，请重新核对报价。');
      await confirm.waitFor();
      assert.equal(await page.evaluate(() => window.__backlogPings), 0);
      const before = await loads();
      await confirm.click();
      await toastText(page, '已启动 4 篇后台精读（预留 40 积分），完成后自动上架');
      await box.waitFor({ state: 'detached' });
      // the shelf, the account and every backlog bar hear about the started reads
      assert.equal(await page.evaluate(() => window.__backlogPings), 1);
      for (let i = 0; (await loads()) < before + 2 && i < 200; i++) await page.waitForTimeout(25);
      assert.ok((await loads()) >= before + 2, 'library reload and account refresh after the confirmation');

      const sent = await requests('POST', '/api/v3/sync/enrich-more');
      assert.equal(sent.length, 2);
      const expected = { awemeIds: ['v1', 'v2', 'v3', 'v4'], maxCredits: 40, idempotencyKey: 'desk_quote_qt-78' };
      for (const r of sent) assert.deepEqual(JSON.parse(r.body), expected);
      await assertClean(page);
    } finally {
      await context.close();
    }
  });

  test('a quote with nothing affordable sends nothing', async () => {
    await account();
    const { context, page } = await open(true);
    try {
      await emit(page, snapshot({ pending_quote: { ...QUOTE, credits: 5, affordableCount: 0, affordableCredits: 0 } }));
      await page.getByRole('button', { name: '先读能读的 0 篇（最多 0 积分）' }).click();
      await toastText(page, '当前可用积分不足，可先翻阅免费命中的文章');
      assert.deepEqual(await requests('POST', '/api/v3/sync/enrich-more'), []);
    } finally {
      await context.close();
    }
  });
});

describe('desktop mode: the account cards', () => {
  test('an account without quota shows 500 / 1,000, the monthly grant of 150 and 50 short reads', async () => {
    await account({ me: { user: { id: 'u-1' }, mode: 'invite' } });
    const { context, page } = await open(true);
    try {
      await page.getByTestId('credits-balance').filter({ hasText: '500' }).waitFor();
      assert.equal(await page.getByTestId('credits-max').textContent(), '/ 1,000');
      assert.equal(await page.getByTestId('credits-reads').textContent(), '约可精读 50 篇短内容');
      assert.equal(await page.getByTestId('monthly-cap').textContent(), '1,000 积分');
      await page.getByText('下次发放 +150 积分').waitFor();
      assert.equal(await page.getByTestId('grant-date').textContent(), '下月 1 日');
    } finally {
      await context.close();
    }
  });

  test('pairing: a valid code offers copy; an expired one says so, hides copy and greys the digits', async () => {
    await account();
    const now = Math.floor(Date.now() / 1000);
    await cloud.script('POST', '/api/v3/auth/pair-code', [
      { status: 200, json: { code: '482913', expiresAt: now + 280, accountLabel: 'x' } },
      { status: 200, json: { code: '771204', expiresAt: now - 5, accountLabel: 'x' } },
    ]);
    const { context, page } = await open(true);
    try {
      await page.getByRole('button', { name: '生成 6 位手机互认码' }).click();
      const sheet = page.getByRole('dialog', { name: '在另一台设备登录晓笺' });
      await sheet.waitFor();
      assert.equal(await sheet.getByTestId('pair-code').textContent(), '482 · 913');
      assert.match(await sheet.getByTestId('pair-kicker').textContent(), /^已登录设备互认 · 剩余 4 分 \d\d 秒有效$/);
      await sheet.getByRole('button', { name: '复制 6 位短码' }).waitFor();

      await sheet.getByRole('tab', { name: '桌面端（Linux）' }).click();
      await sheet.getByTestId('pair-code').filter({ hasText: '771 · 204' }).waitFor();
      assert.equal(await sheet.getByTestId('pair-kicker').textContent(), '已登录设备互认 · 已过期，请重新生成');
      assert.equal(await sheet.getByRole('button', { name: '复制 6 位短码' }).count(), 0);
      assert.match(await sheet.getByTestId('pair-code').getAttribute('class'), /is-expired/);

      const sent = await requests('POST', '/api/v3/auth/pair-code');
      assert.deepEqual(sent.map((r) => JSON.parse(r.body)), [{ targetClientType: 'web' }, { targetClientType: 'desktop' }]);
    } finally {
      await context.close();
    }
  });

  test('the pairing countdown ticks every second on the page clock and ends in the expired state', async () => {
    await account();
    const t0 = Date.UTC(2026, 4, 20, 9, 0, 0);
    await cloud.script('POST', '/api/v3/auth/pair-code', [{ status: 200, json: { code: '305118', expiresAt: t0 / 1000 + 600 } }]);
    const { context, page } = await openPage(chromium.browser, cloud, { desktop: true });
    try {
      await page.clock.install({ time: new Date(t0) });
      await page.goto(routeUrl(cloud, true, '/me'));
      await page.getByRole('button', { name: '生成 6 位手机互认码' }).click();
      const sheet = page.getByRole('dialog', { name: '在另一台设备登录晓笺' });
      await sheet.getByTestId('pair-code').filter({ hasText: '305 · 118' }).waitFor();
      const kicker = sheet.getByTestId('pair-kicker');

      await page.clock.pauseAt(new Date(t0 + 300_000));
      await page.clock.runFor(1000);
      await kicker.filter({ hasText: '已登录设备互认 · 剩余 4 分 59 秒有效' }).waitFor();
      await page.clock.runFor(61_000);
      await kicker.filter({ hasText: '已登录设备互认 · 剩余 3 分 58 秒有效' }).waitFor();
      await sheet.getByRole('button', { name: '复制 6 位短码' }).waitFor();

      await page.clock.runFor(240_000);
      await kicker.filter({ hasText: '已登录设备互认 · 已过期，请重新生成' }).waitFor();
      assert.equal(await sheet.getByRole('button', { name: '复制 6 位短码' }).count(), 0);
      assert.match(await sheet.getByTestId('pair-code').getAttribute('class'), /is-expired/);
    } finally {
      await context.close();
    }
  });

  test('devices: only the current device has no "移除"; removing another sends DELETE and reloads the list', async () => {
    const current = { sessionId: 's-1', deviceLabel: '这台电脑', clientType: 'desktop', isCurrent: true, lastSeenAt: 1 };
    const phone = { sessionId: 's/2', deviceLabel: '我的手机', clientType: 'mobile', isCurrent: false, lastSeenAt: 1767225600 };
    await account({ devices: [current] });
    const { context, page } = await open(true);
    try {
      await page.getByText('这台电脑').waitFor();
      assert.equal(await page.getByRole('button', { name: '移除' }).count(), 0);
    } finally {
      await context.close();
    }

    await cloud.reset();
    await account({ devices: null });
    await cloud.script('GET', '/api/v3/auth/devices', [
      { status: 200, json: { devices: [current, phone] } },
      { status: 200, json: { devices: [current] } },
    ]);
    await cloud.script('DELETE', '/api/v3/auth/devices/s%2F2', [{ status: 200, json: { ok: true } }]);
    const second = await open(true);
    try {
      await second.page.getByText('最近活跃 · 2026 年 1 月 1 日').waitFor();
      await second.page.getByRole('button', { name: '移除' }).click();
      await toastText(second.page, '已撤销该设备的登录授权');
      await second.page.getByText('我的手机').waitFor({ state: 'detached' });
      assert.equal((await requests('DELETE', '/api/v3/auth/devices/s%2F2')).length, 1);
    } finally {
      await second.context.close();
    }
  });

  test('an empty device list stands for this desktop', async () => {
    await account();
    const { context, page } = await open(true);
    try {
      await page.locator('.me-device', { hasText: '晓笺桌面端' }).getByText('支持与手机端 6 位互认码同账号在线').waitFor();
    } finally {
      await context.close();
    }
  });

  test('export downloads 晓笺-obsidian-{date}.md with the numbered headings', async () => {
    await account({ library: LIBRARY });
    await cloud.script('GET', '/api/v3/export', [
      { status: 200, json: { count: 2, items: [{ markdown: '# 第一篇\n正文' }, { markdown: '## 第二篇' }] } },
    ]);
    const { context, page } = await open(true);
    try {
      const button = page.getByRole('button', { name: `导出全部 ${LIBRARY.items.length} 篇` });
      await button.waitFor();
      const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
      const today = await page.evaluate(() => {
        const d = new Date();
        return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      });
      assert.equal(download.suggestedFilename(), `晓笺-obsidian-${today}.md`);
      const text = fs.readFileSync(await download.path(), 'utf8');
      assert.match(text, /^# 晓笺藏书导出（\d+ 年 \d+ 月 \d+ 日）\n\n格式：Obsidian 双链\n\n## 1\. 第一篇\n正文\n\n---\n\n## 第二篇\n/);
      await toastText(page, '已导出 2 篇收藏');
    } finally {
      await context.close();
    }
  });
});

describe('browser mode', () => {
  test('the web branch: QR sync, quick add, refresh, the desktop note, no desktop command', async () => {
    await account({ me: { user: { id: 'u-2', serial: 5 }, mode: 'local' } });
    const { context, page } = await open(false);
    try {
      await page.getByRole('heading', { name: '抖音收藏同步' }).waitFor();
      await page.getByText('收藏同步、每日晓笺、积分权益与设备管理。').waitFor();
      await page.getByText('本机精印版').waitFor();
      assert.equal(await page.getByTestId('stage-title').textContent(), '随时同步你的抖音收藏');
      await page.getByText('晓笺桌面端（Linux 一体化安装包）：').waitFor();
      assert.equal(await page.getByRole('button', { name: '同步最近 30 条抖音收藏' }).count(), 0);

      await page.getByRole('button', { name: '刷新云端书架' }).click();
      await toastText(page, '已刷新云端书架；网页端可直接点「网页扫码同步抖音收藏」');
      await page.getByText('已刷新云端书架状态').waitFor();

      await cloud.script('GET', '/api/v3/douyin-qr/status', [{ status: 200, json: { status: 'idle' } }], true);
      await page.getByRole('button', { name: '网页扫码同步抖音收藏' }).click();
      await page.getByRole('dialog', { name: '扫码同步抖音收藏' }).waitFor();
      const local = (await cloud.log()).filter((r) => r.path.startsWith('/api/douyin/') || r.path === '/api/scan');
      assert.deepEqual(local, []);
      await assertClean(page);
    } finally {
      await context.close();
    }
  });
});

const REFERRALS = {
  summary: {
    maxCodes: 3,
    inviterBonus: 300,
    inviteeBonus: 200,
    monthlyCap: 5,
    monthlyGrantedCount: 1,
    totalEarnedUnits: 300,
    remainingCodeSlots: 1,
    codes: [
      { code: 'VX7 Q2&', serial: 1, status: 'issued' },
      { code: 'VX****', serial: 2, status: 'issued', masked: true },
    ],
  },
};

for (const desktop of [false, true]) {
  describe(`${desktop ? 'desktop' : 'browser'} mode: invitations and the beta code`, () => {
    test('copy the invitation with the link a friend can open; a masked code offers no copy; a new code replaces the summary', async () => {
      await account();
      await cloud.script('GET', '/api/v3/referrals', [{ status: 200, json: REFERRALS }], true);
      const after = { ...REFERRALS.summary, remainingCodeSlots: 0, codes: [...REFERRALS.summary.codes, { code: 'NEW123', serial: 3, status: 'issued' }] };
      await cloud.script('POST', '/api/v3/referrals/generate', [{ status: 200, json: { summary: after, created: { code: 'NEW123' } } }]);
      const { context, page } = await open(desktop);
      try {
        await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: cloud.origin });
        const card = page.locator('.me-referrals');
        await card.getByText('本月已获赠 1 / 5 位 · 累计已到账 300 积分').waitFor();
        await card.getByText('最高可得 1,500 积分', { exact: false }).waitFor();
        const masked = card.locator('.me-ref-row', { hasText: 'VX****' });
        await masked.getByText('待好友激活').waitFor();
        assert.equal(await masked.getByRole('button').count(), 0);

        await card.locator('.me-ref-row', { hasText: 'VX7 Q2&' }).getByRole('button', { name: '复制邀请链接' }).click();
        await toastText(page, '已复制邀请文案与直达链接');
        const origin = desktop ? 'https://vesperly.app' : cloud.origin;
        assert.equal(
          await page.evaluate(() => navigator.clipboard.readText()),
          `送你一个「晓笺」内测好友码：VX7 Q2&\n激活即赠 500 积分，完成首篇精读再得 +200 积分，点这里开启：${origin}/?invite=VX7%20Q2%26`,
        );

        await card.getByRole('button', { name: '生成专属好友码（余 1 / 3）' }).click();
        await toastText(page, '已生成专属邀请码 NEW123');
        await card.getByRole('button', { name: '3 个好友码已全部生成' }).waitFor();
        assert.equal(await card.getByRole('button', { name: '3 个好友码已全部生成' }).isDisabled(), true);
        await card.getByText('NEW123').waitFor();
        const sent = await requests('POST', '/api/v3/referrals/generate');
        assert.deepEqual(sent.map((r) => JSON.parse(r.body)), [{}]);
      } finally {
        await context.close();
      }
    });

    test('beta code: empty input is refused on the page, a refused code shows the mapped text, a good one closes the sheet', async () => {
      await account();
      await cloud.script('POST', '/api/v3/auth/redeem', [
        { status: 400, json: { error: 'INVITE_INVALID' } },
        { status: 200, json: { ok: true } },
      ]);
      const { context, page } = await open(desktop);
      try {
        await page.getByRole('button', { name: '输入内测兑换码' }).click();
        const sheet = page.getByRole('dialog', { name: '输入内测兑换码' });
        await sheet.getByRole('button', { name: '确认兑换' }).click();
        await sheet.getByRole('alert').filter({ hasText: '请输入内测兑换码' }).waitFor();
        assert.deepEqual(await requests('POST', '/api/v3/auth/redeem'), []);

        await sheet.getByLabel('内测兑换码').fill('BETA-42');
        await sheet.getByRole('button', { name: '确认兑换' }).click();
        await sheet.getByRole('alert').filter({ hasText: '这个兑换码无效，请核对后重新输入。' }).waitFor();
        await sheet.getByRole('button', { name: '确认兑换' }).click();
        await toastText(page, '兑换成功，500 积分已实时到账');
        await sheet.waitFor({ state: 'detached' });
        const sent = await requests('POST', '/api/v3/auth/redeem');
        const body = { code: 'BETA-42', clientType: desktop ? 'desktop' : 'web' };
        assert.deepEqual(sent.map((r) => JSON.parse(r.body)), [body, body]);

        // opened again, the sheet starts empty
        await page.getByRole('button', { name: '输入内测兑换码' }).click();
        assert.equal(await sheet.getByLabel('内测兑换码').inputValue(), '');
        assert.equal(await sheet.getByRole('alert').count(), 0);
      } finally {
        await context.close();
      }
    });
  });
}

describe('browser mode: problems and signing out', () => {
  test('each problem button opens the feedback sheet on its own kind; an invite account signs out to the welcome page', async () => {
    await account();
    await cloud.script('POST', '/api/v3/auth/logout', [{ status: 200, json: { ok: true } }]);
    const { context, page } = await open(false);
    try {
      const sheet = page.getByRole('dialog', { name: '提交问题或建议' });
      for (const [button, kind] of [['遇到问题了', '遇到问题'], ['提个新想法', '想要新功能']]) {
        await page.getByRole('button', { name: button }).click();
        await sheet.waitFor();
        assert.equal(await sheet.getByRole('radio', { name: kind }).getAttribute('aria-checked'), 'true');
        await page.keyboard.press('Escape');
        await sheet.waitFor({ state: 'detached' });
      }

      await page.getByRole('button', { name: '退出当前设备' }).click();
      await page.waitForURL((url) => url.pathname === '/welcome');
      assert.equal((await requests('POST', '/api/v3/auth/logout')).length, 1);
    } finally {
      await context.close();
    }
  });

  test('a local-mode account has no sign-out button and reads as the web branch', async () => {
    await account({ me: { user: { id: 'u-3' }, mode: 'local', quota: { credits: 1500, monthlyCap: 1000 } } });
    const { context, page } = await open(false);
    try {
      await page.getByTestId('credits-max').filter({ hasText: '/ 1,500' }).waitFor();
      assert.equal(await page.getByRole('button', { name: '退出当前设备' }).count(), 0);
      assert.equal(await page.getByRole('button', { name: '本机立即同步' }).count(), 0);
    } finally {
      await context.close();
    }
  });
});
