// The page states the style comparison photographs: each one scripts the stand-in cloud, opens
// its route and drives the page until the state shows. Every state is taken in both modes
// (unless it says otherwise), in the day and the night theme, at every width of WIDTHS (or its
// own list). A state that does not show fails the run: a snapshot of the wrong page proves
// nothing.
import fs from 'node:fs';
import path from 'node:path';
import { SNAPSHOT, webRoot } from '../e2e/harness.mjs';

const fixture = (name) => JSON.parse(fs.readFileSync(path.join(webRoot, 'tests/fixtures', name), 'utf8'));

export const WIDTHS = [1400, 1000, 760, 420];
export const HEIGHT = 900;

const READER = fixture('reader-docs.json');
const HOME = fixture('home-library.json');
const SHELF = fixture('shelf-items.json');
const ASK = fixture('ask-library.json');
const READY = READER.ready.content.aweme_id;

// 09:00 UTC on the day the home fixture's issue is pinned for.
const MORNING = new Date('2026-03-20T09:00:00Z');
const QR_PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

const ME = {
  user: { id: 'u-style', serial: 9, email: 'reader@qq.com' },
  mode: 'invite',
  quota: { credits: 320 },
  rules: { shortVideoCredits: 10, longVideoCredits: 20, askSynthesisCredits: 8 },
  hasDesktopDevice: true,
  hasExtensionDevice: false,
};

const DEVICES = [
  { id: 'd-1', clientType: 'desktop', label: '这台电脑', current: true, lastSeenAt: 1773968400 },
  { id: 'd-2', clientType: 'web', label: 'Chrome · Windows', current: false, lastSeenAt: 1773882000 },
];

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
      { code: 'VX7Q2A', serial: 1, status: 'issued' },
      { code: 'VX****', serial: 2, status: 'issued', masked: true },
    ],
  },
};

const CHANNELS = [
  { id: 'fs-1', kind: 'feishu', name: '飞书群消息', enabled: true, endpointMask: 'https://open.feishu.cn/…a1b2' },
  { id: 'em-1', kind: 'email', name: '纸刊邮件晨报', enabled: false, endpointMask: 'm***@qq.com' },
];

const SOURCES = {
  favorites: true,
  likes: false,
  directMessages: true,
  dmWhitelist: ['远方好友', '老王'],
  groupChats: true,
  groupWhitelist: ['老王'],
  hiddenChats: ['旧群', 'Work 群'],
  comments: false,
  commentsTopN: 20,
};

const CHATS = {
  conversations: [
    { name: '老王', kind: 'dm', lastTime: '昨天', preview: '这个视频讲透了' },
    { name: 'AI 产品群', kind: 'group', lastTime: '10:20', preview: '新模型发布' },
    { name: '小李', kind: 'dm', lastTime: '周一' },
    { name: 'DIY 手工群', kind: 'group', lastTime: '09:00', preview: '木工' },
  ],
};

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

const DECISION = {
  readyCount: 15,
  activeJobs: 0,
  pendingConfirmCount: 40,
  needsResyncCount: 0,
  failedCount: 0,
  estimatedCost15: 220,
  estimatedCost30: 450,
  affordablePendingCount: 35,
  estimatedCostAffordable: 520,
  credits: 600,
  pendingItems: Array.from({ length: 40 }, (_, i) => ({ awemeId: String(7500000000000000000n + BigInt(i)), cost: i % 2 === 0 ? 10 : 20 })),
};

const SYNTHESIS = {
  refused: false,
  charged: true,
  quotes: [
    { awemeId: ASK.items[0].aweme_id, title: ASK.items[0].title, authorName: '林老师', refId: 'q1', sourceRefId: 'S02', refLabel: '口播 00:41', quoteText: '作业的选择权还给孩子。' },
    { awemeId: ASK.items[1].aweme_id, title: ASK.items[1].title, authorName: '周周妈妈', refId: 'q2', sourceRefId: 'F01', refLabel: '画面 01:05', quoteText: '家长先退出监工的位置。' },
  ],
  synthesis: {
    consensus: [{ statement: '先把主动权交回孩子，家长退后一步 [q1, q2]', refs: ['q1', 'q2'] }],
    perspectives: [{ label: '育儿亲子 · @林老师', statement: '只约定开始时间，不盯过程（q1）', refs: ['q1'] }],
    caveat: '两篇都来自小学阶段的经验。',
  },
};

const CHALLENGE = 'Ch4ll3nge_-'.repeat(4).slice(0, 43);
const NONCE = 'nonce-0123456789';
const CONNECT = `/extension/connect?challenge=${CHALLENGE}&nonce=${NONCE}`;
const UA_EDGE = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0';
const UA_PHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';

// ---- cloud set-ups ----

async function signedOut(cloud) {
  await cloud.script('GET', '/api/v3/auth/me', [{ status: 401, json: { error: 'AUTH_REQUIRED' } }], true);
}

// A signed-in account with every list the pages read answered, so no page waits on a call
// nobody scripted.
async function account(cloud, over = {}) {
  const o = {
    me: ME,
    library: { total: 0, items: [] },
    issue: null,
    backlog: { readyCount: 0, activeJobs: 0, pendingConfirmCount: 0 },
    qr: { status: 'idle' },
    sources: { favorites: true, likes: false },
    chats: CHATS,
    devices: DEVICES,
    channels: [],
    referrals: REFERRALS,
    ...over,
  };
  const sticky = (method, p, json) => cloud.script(method, p, [{ status: 200, json }], true);
  await sticky('GET', '/api/v3/auth/me', o.me);
  await sticky('GET', '/api/v3/library', o.library);
  await sticky('GET', '/api/v3/issues/today', { ok: true, issue: o.issue });
  await sticky('GET', '/api/v3/sync/backlog', o.backlog);
  if (o.qr) await sticky('GET', '/api/v3/douyin-qr/status', o.qr);
  await sticky('GET', '/api/v3/capture-sources', o.sources);
  await sticky('GET', '/api/v3/chats', o.chats);
  await sticky('GET', '/api/v3/auth/devices', { devices: o.devices });
  await sticky('GET', '/api/v3/push/channels', { channels: o.channels });
  await sticky('GET', '/api/v3/referrals', o.referrals);
  await sticky('GET', '/api/v3/notes', { notes: [] });
}

async function readerCloud(cloud) {
  await account(cloud, { library: READER.library });
  for (const key of ['ready', 'fetch300', 'fetch301', 'enriching', 'protected', 'picture']) {
    const doc = READER[key];
    await cloud.script('GET', `/api/v3/items/${doc.content.aweme_id}`, [{ status: 200, json: doc }], true);
    await cloud.script('PATCH', `/api/v3/reading/${doc.collectionId}`, [{ status: 200, json: { ok: true } }], true);
  }
  await cloud.script('GET', '/api/v3/legacy/legacy-note-7', [{ status: 200, json: READER.archived }], true);
}

// ---- page helpers ----

const button = (page, name, exact = true) => page.getByRole('button', { name, exact });
const dialog = (page, name) => page.getByRole('dialog', { name });

async function heading(page, text) {
  await page.locator('h1.page-title', { hasText: text }).first().waitFor({ timeout: 15000 });
}

async function libraryState(page, ...states) {
  await page.waitForFunction((s) => s.includes(document.getElementById('main')?.dataset.library ?? ''), states, { timeout: 15000 });
}

async function shown(page, selector) {
  await page.locator(selector).first().waitFor({ timeout: 15000 });
}

async function text(page, t) {
  await page.getByText(t, { exact: false }).first().waitFor({ timeout: 15000 });
}

async function openShelf(page, go) {
  await go('/shelf');
  await heading(page, '书架');
  await libraryState(page, 'ready', 'empty');
}

async function openMe(page, go) {
  await go('/me');
  await heading(page, '我的');
  await page.getByRole('heading', { name: '每日晓笺', exact: true }).waitFor({ timeout: 15000 });
}

async function signInSheet(page, tab) {
  await button(page, '输入群暗号或兑换码开启').click();
  const sheet = dialog(page, '激活或登录晓笺');
  await sheet.getByRole('tab', { name: tab }).click();
  return sheet;
}

async function bridgeReady(page) {
  await page.locator('[data-bridge]').waitFor({ timeout: 15000 });
  await page.evaluate(() => window.postMessage({ type: 'VESPERLY_EXT_BRIDGE_READY' }, location.origin));
  await page.locator('[data-bridge="ready"]').waitFor();
}

// ---- the states ----
// name, modes (default both), open: options for the page (userAgent, snapshot, clock),
// widths (default WIDTHS), cloud(cloud), run(page, go) that brings the state about, and
// expect: selectors that must be on the page when it is photographed.

export const STATES = [
  // welcome and sign-in
  { name: 'welcome', cloud: signedOut, run: async (page, go) => (await go('/welcome'), shown(page, '.wl-hero')) },
  {
    name: 'welcome-signed-in',
    cloud: (c) => account(c),
    run: async (page, go) => (await go('/welcome'), text(page, '直接翻开今日刊')),
  },
  ...['群暗号领码', '已有兑换码', '邮箱登录', '6 位互认码'].map((tab, i) => ({
    name: `sign-in-sheet-${['claim', 'invite', 'email', 'pair'][i]}`,
    cloud: signedOut,
    run: async (page, go) => {
      await go('/welcome');
      const sheet = await signInSheet(page, tab);
      await sheet.getByRole('tab', { name: tab, selected: true }).waitFor();
    },
  })),
  {
    name: 'sign-in-sheet-error',
    cloud: signedOut,
    expect: ['.wl-error'],
    run: async (page, go) => {
      await go('/welcome');
      const sheet = await signInSheet(page, '已有兑换码');
      await sheet.getByRole('button', { name: '激活' }).click();
      await sheet.getByRole('alert').filter({ hasText: '请输入内测兑换码' }).waitFor();
    },
  },
  {
    name: 'sign-in-sheet-cloud-error',
    cloud: async (c) => {
      await signedOut(c);
      await c.script('POST', '/api/v3/auth/claim', [{ status: 503, json: { error: 'SYSTEM_BUSY' } }], true);
    },
    expect: ['.wl-error'],
    run: async (page, go) => {
      await go('/welcome');
      const sheet = await signInSheet(page, '群暗号领码');
      await sheet.getByRole('textbox', { name: '群内测暗号', exact: true }).fill('abc');
      await sheet.getByRole('button', { name: '领码开启' }).click();
      await sheet.getByRole('alert').waitFor();
    },
  },
  {
    name: 'confirm-email-ready',
    modes: ['browser'],
    cloud: signedOut,
    run: async (page, go) => {
      await go('/welcome?confirm_email=Q9&from=mail');
      await dialog(page, '邮箱确认结果').getByRole('button', { name: '确认绑定邮箱' }).waitFor();
    },
  },
  {
    name: 'confirm-email-error',
    modes: ['browser'],
    cloud: async (c) => {
      await signedOut(c);
      await c.script('POST', '/api/v3/auth/email-bind/confirm', [{ status: 410, json: { error: 'EMAIL_BIND_TOKEN_EXPIRED' } }]);
    },
    expect: ['.wl-confirm-text.error-line'],
    run: async (page, go) => {
      await go('/welcome?confirm_email=Q9&from=mail');
      const d = dialog(page, '邮箱确认结果');
      await d.getByRole('button', { name: '确认绑定邮箱' }).click();
      await d.getByRole('heading', { name: '确认链接未能生效' }).waitFor();
    },
  },

  // the sample issue and the companion's pages
  { name: 'sample', cloud: signedOut, run: async (page, go) => (await go('/sample'), shown(page, '.smp')) },
  {
    name: 'extension-edge',
    open: { userAgent: UA_EDGE },
    cloud: (c) => account(c),
    expect: ['.solo-head', '.ext-head-row'],
    run: async (page, go) => (await go('/extension'), text(page, '下载伴侣安装包')),
  },
  {
    name: 'extension-phone',
    open: { userAgent: UA_PHONE },
    cloud: signedOut,
    expect: ['.solo-head'],
    run: async (page, go) => (await go('/extension'), text(page, '你现在用的是手机浏览器')),
  },
  {
    name: 'extension-connect',
    cloud: (c) => account(c),
    run: async (page, go) => {
      await go(CONNECT);
      await bridgeReady(page);
      await button(page, '允许连接到 晓笺 #9').waitFor();
    },
  },
  {
    name: 'extension-connect-error',
    cloud: async (c) => {
      await account(c);
      await c.script('POST', '/api/v3/auth/pair-code', [{ status: 400, json: { error: 'PAIR_PKCE_INVALID' } }]);
    },
    expect: ['.cx-error', '.cx-fallback'],
    run: async (page, go) => {
      await go(CONNECT);
      await button(page, '允许连接到 晓笺 #9').click();
      await page.getByRole('alert').filter({ hasText: '配对校验信息不完整，请重新发起连接。' }).waitFor();
    },
  },
  {
    name: 'extension-connect-invalid-error',
    cloud: async (c) => {
      await account(c);
      await c.script('POST', '/api/v3/auth/pair-code', [{ status: 503, json: { error: 'SYSTEM_BUSY' } }]);
    },
    expect: ['.cx-error'],
    run: async (page, go) => {
      await go('/extension/connect?challenge=short');
      await button(page, '生成 6 位手输配对码').click();
      await page.getByRole('alert').waitFor();
    },
  },
  {
    name: 'extension-connect-hand-code',
    cloud: async (c) => {
      await account(c);
      await c.script('POST', '/api/v3/auth/pair-code', [{ status: 200, json: { code: '482913' } }]);
    },
    run: async (page, go) => {
      await go('/extension/connect?challenge=short');
      await button(page, '生成 6 位手输配对码').click();
      await page.getByTestId('hand-code').waitFor();
    },
  },
  {
    name: 'extension-connect-done',
    cloud: async (c) => {
      await account(c);
      await c.script('POST', '/api/v3/auth/pair-code', [{ status: 200, json: { code: '731904', accountLabel: '晓笺 #9 · 读者' } }]);
    },
    // the companion's script would see what the page posts to its own window
    init: () => {
      window.__posted = 0;
      window.addEventListener('message', (e) => {
        if (e.data && e.data.type === 'VESPERLY_EXT_PAIR_CODE') window.__posted += 1;
      });
    },
    run: async (page, go) => {
      await go(CONNECT);
      await bridgeReady(page);
      await button(page, '允许连接到 晓笺 #9').click();
      await page.waitForFunction(() => window.__posted > 0);
      await page.evaluate((nonce) => window.postMessage({ type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce, ok: true }, location.origin), NONCE);
      await page.getByRole('status').filter({ hasText: '已把连接请求发给伴侣插件' }).waitFor();
    },
  },
  {
    name: 'extension-connect-signed-out',
    cloud: signedOut,
    run: async (page, go) => (await go(CONNECT), text(page, '请先在这个浏览器里登录你的晓笺账号')),
  },

  // the issue, the palette, the feedback sheet, an unknown route
  {
    name: 'issue',
    open: { clock: MORNING },
    cloud: (c) =>
      account(c, {
        library: HOME,
        issue: { issueDate: '2026-03-20', frozenAt: 1773968400, headline: { awemeId: '7300000000000055433', title: '复盘会议的提问清单' }, totalCount: 3 },
      }),
    run: async (page, go) => (await go('/issue'), shown(page, '#iss-lead-title')),
  },
  {
    name: 'issue-empty',
    cloud: (c) => account(c),
    run: async (page, go) => (await go('/issue'), heading(page, '编出你的创刊号')),
  },
  {
    name: 'issue-onboarding',
    modes: ['browser'],
    cloud: (c) => account(c, { backlog: { totalCollections: 40, readyCount: 15, activeJobs: 3, deepScan: { stage: 'scanning', totalScanned: 100 } } }),
    run: async (page, go) => (await go('/issue?onboarding=sync'), text(page, '前 30 篇优先精读，其余收藏后台静默深扫')),
  },
  {
    name: 'palette',
    open: { clock: MORNING },
    cloud: (c) => account(c, { library: HOME }),
    run: async (page, go) => {
      await go('/issue');
      await shown(page, '#iss-lead-title');
      await page.evaluate(() => window.dispatchEvent(new Event('vy:open-cmdk')));
      const d = dialog(page, '搜索或提问');
      await d.waitFor();
      await d.getByRole('combobox').fill('复盘');
      await d.locator('.cmdk-row').first().waitFor();
    },
  },
  {
    name: 'feedback-error',
    cloud: (c) => account(c),
    expect: ['.fb-error'],
    run: async (page, go) => {
      await go('/issue');
      await heading(page, '编出你的创刊号');
      await button(page, '提建议 / 报问题').click();
      const sheet = dialog(page, '提交问题或建议');
      await sheet.locator('#fb-message').fill('a');
      await sheet.getByRole('button', { name: '发给晓笺团队' }).click();
      await sheet.getByRole('alert').waitFor();
    },
  },
  {
    name: 'unknown-route',
    cloud: (c) => account(c),
    run: async (page, go) => (await go('/no-such-page'), heading(page, '编出你的创刊号')),
  },

  // the shelf and its QR card
  { name: 'shelf-gallery', cloud: (c) => account(c, { library: { total: SHELF.length, items: SHELF } }), run: openShelf },
  {
    name: 'shelf-list',
    cloud: (c) => account(c, { library: { total: SHELF.length, items: SHELF } }),
    run: async (page, go) => {
      await openShelf(page, go);
      await page.getByRole('group', { name: '视图' }).getByRole('button', { name: '清单' }).click();
      await shown(page, '.shelf-body[data-view="list"]');
    },
  },
  {
    name: 'shelf-spine-quick-add',
    cloud: (c) => account(c, { library: { total: SHELF.length, items: SHELF } }),
    run: async (page, go) => {
      await go('/shelf?col=ai&qa=1');
      await heading(page, '书架');
      await page.waitForFunction(() => document.activeElement?.id === 'shelf-quick-input', null, { timeout: 15000 });
    },
  },
  {
    name: 'shelf-quick-add-error',
    cloud: (c) => account(c, { library: { total: SHELF.length, items: SHELF } }),
    run: async (page, go) => {
      await go('/shelf?qa=1');
      await heading(page, '书架');
      await page.getByRole('textbox', { name: '抖音分享链接' }).fill('https://www.bilibili.com/video/BV1xx411c7mD');
      await button(page, '收入书架').click();
      await page.getByRole('alert').filter({ hasText: '这看起来不是抖音链接' }).waitFor();
    },
  },
  {
    name: 'shelf-backlog',
    cloud: (c) => account(c, { library: { total: 4, items: SHELF.filter((i) => i.status !== 'processing') }, backlog: DECISION }),
    run: async (page, go) => {
      await openShelf(page, go);
      await page.getByRole('region', { name: '待精读收藏决策' }).waitFor();
    },
  },
  ...[
    ['idle', [{ status: 200, json: { status: 'idle' } }], null],
    ['qr-ready', [{ status: 200, json: { status: 'idle' } }], 'qr_ready'],
    ['error', [{ status: 200, json: { status: 'idle' } }], 'error'],
    ['done', [{ status: 200, json: { status: 'done', fetchedCount: 30, pooledCount: 5, queuedCount: 15, completedJobs: 15, activeJobs: 0, failedJobs: 0 } }], null],
  ].map(([label, status, start]) => ({
    name: `qr-card-${label}`,
    expect: label === 'error' ? ['.qrc-error'] : [],
    cloud: async (c) => {
      await account(c, { library: { total: 4, items: SHELF.filter((i) => i.status !== 'processing') }, qr: null });
      await c.script('GET', '/api/v3/douyin-qr/status', status, true);
      if (start === 'qr_ready') {
        const now = Math.floor(Date.now() / 1000);
        const ready = { status: 'qr_ready', qrDataUrl: QR_PNG, qrExpiresAt: now + 600, startedAt: now };
        await c.script('POST', '/api/v3/douyin-qr/start', [{ status: 200, json: ready }]);
        await c.script('GET', '/api/v3/douyin-qr/status', [{ status: 200, json: ready }], true);
      }
      if (start === 'error') await c.script('POST', '/api/v3/douyin-qr/start', [{ status: 503, json: { error: { code: 'DOUYIN_QR_BUSY' } } }]);
    },
    run: async (page, go) => {
      await openShelf(page, go);
      await button(page, '扫码同步抖音').click();
      await dialog(page, '扫码同步抖音收藏').waitFor();
      if (start) await button(page, '获取抖音登录二维码').click();
      const want = { idle: 'idle', 'qr-ready': 'qr_ready', error: 'error', done: 'done' }[label];
      await page.waitForFunction((n) => document.querySelector('.qrc')?.getAttribute('data-status') === n, want, { timeout: 15000 });
    },
  })),

  // the reader
  {
    name: 'reader-evidence',
    cloud: readerCloud,
    run: async (page, go) => {
      await go(`/read/${READY}/s03`);
      await shown(page, '.ev-panel');
      await shown(page, '.rd-article');
    },
  },
  {
    name: 'reader-pending',
    cloud: readerCloud,
    run: async (page, go) => (await go(`/read/${READER.fetch300.content.aweme_id}`), text(page, '这篇收藏已入架，待你按需精读')),
  },
  {
    name: 'reader-enriching',
    cloud: readerCloud,
    run: async (page, go) => (await go(`/read/${READER.enriching.content.aweme_id}`), text(page, '云端精读进行中')),
  },
  {
    name: 'reader-protected',
    cloud: readerCloud,
    run: async (page, go) => (await go(`/read/${READER.protected.content.aweme_id}`), text(page, '该视频受版权加密保护，暂不支持精读')),
  },
  {
    name: 'reader-picture',
    cloud: readerCloud,
    run: async (page, go) => (await go(`/read/${READER.picture.content.aweme_id}`), text(page, '2 张原图 · 点击正文锚点可逐张核对')),
  },
  {
    name: 'reader-archived',
    cloud: readerCloud,
    run: async (page, go) => (await go('/read/legacy-note-7'), page.getByRole('heading', { name: '深度拆解与剖析' }).waitFor()),
  },
  {
    name: 'reader-not-found',
    cloud: async (c) => {
      await readerCloud(c);
      await c.script('GET', '/api/v3/items/7300000000000000404', [{ status: 404, json: { error: 'NOT_FOUND' } }], true);
      await c.script('GET', '/api/single-link/content/7300000000000000404', [{ status: 404, json: { error: 'NOT_FOUND' } }], true);
    },
    run: async (page, go) => (await go('/read/7300000000000000404'), page.getByRole('heading', { name: '书架里没有找到这篇收藏' }).waitFor()),
  },
  {
    name: 'reader-drawer',
    widths: [760, 420],
    cloud: readerCloud,
    run: async (page, go) => {
      await go(`/read/${READY}`);
      const bar = page.getByRole('navigation', { name: '深读快捷栏' });
      await bar.waitFor({ timeout: 15000 });
      await bar.getByRole('button', { name: '原文与画面' }).click();
      await shown(page, '.rd-drawer');
    },
  },
  {
    name: 'reader-poster',
    cloud: readerCloud,
    run: async (page, go) => {
      await go(`/read/${READY}`);
      await shown(page, '.rd-article');
      await button(page, '分享海报').first().click();
      await dialog(page, '分享海报 · 1080×1440').waitFor();
    },
  },

  // the ask page
  {
    name: 'ask-start',
    cloud: (c) => account(c, { library: ASK }),
    run: async (page, go) => (await go('/ask'), shown(page, '#ask-input')),
  },
  {
    name: 'ask-synthesis',
    cloud: async (c) => {
      await account(c, { library: ASK });
      await c.script('POST', '/api/v3/ask', [{ status: 200, json: SYNTHESIS }], true);
    },
    run: async (page, go) => (await go('/ask?q=' + encodeURIComponent('怎样让孩子主动写作业？')), text(page, '边界提示：两篇都来自小学阶段的经验。')),
  },
  {
    name: 'ask-quotes',
    cloud: async (c) => {
      await account(c, { library: ASK });
      await c.script('POST', '/api/v3/ask', [{ status: 200, json: { ...SYNTHESIS, charged: false, synthesis: undefined } }], true);
    },
    run: async (page, go) => {
      await go('/ask?q=' + encodeURIComponent('作业'));
      await button(page, '只看原话 0 积分').click();
      await text(page, '以下全部是收藏里的逐字原话与原图文字，未掺入任何概括。');
    },
  },
  {
    name: 'ask-loading',
    cloud: async (c) => {
      await account(c, { library: ASK });
      await c.script('POST', '/api/v3/ask', [{ hang: true }], true);
    },
    run: async (page, go) => (await go('/ask?q=' + encodeURIComponent('作业')), text(page, '正在从你的书架里逐条核对原话出处…')),
  },
  {
    name: 'ask-error',
    cloud: async (c) => {
      await account(c, { library: ASK });
      await c.script('POST', '/api/v3/ask', [{ status: 500, json: { error: 'SYSTEM_BUSY' } }], true);
    },
    expect: ['.ask-error'],
    run: async (page, go) => (await go('/ask?q=' + encodeURIComponent('作业')), text(page, '暂时未能完成追问')),
  },
  {
    name: 'ask-refused',
    cloud: async (c) => {
      await account(c, { library: ASK });
      await c.script('POST', '/api/v3/ask', [{ status: 200, json: { refused: true, refusalMessage: '收藏里只谈到了咖啡的水温。', charged: false } }], true);
    },
    run: async (page, go) => (await go('/ask?q=' + encodeURIComponent('咖啡')), text(page, '继续换个问题：')),
  },
  {
    name: 'ask-insufficient',
    cloud: async (c) => {
      await account(c, { library: ASK });
      await c.script('POST', '/api/v3/ask', [{ status: 402, json: { error: 'INSUFFICIENT_CREDITS' } }], true);
    },
    run: async (page, go) => (await go('/ask?q=' + encodeURIComponent('作业')), text(page, '积分不足')),
  },

  // the account page, its cards and sheets
  { name: 'account', cloud: (c) => account(c, { library: HOME, channels: CHANNELS }), run: openMe },
  {
    name: 'account-quote',
    modes: ['desktop'],
    open: { snapshot: { ...SNAPSHOT, stage: 'awaiting_confirm', stage_title: '等待确认报价', pending_quote: QUOTE } },
    cloud: (c) => account(c),
    run: async (page, go) => (await openMe(page, go), page.getByRole('group', { name: '积分报价' }).waitFor()),
  },
  {
    name: 'account-syncing',
    modes: ['desktop'],
    open: {
      snapshot: { ...SNAPSHOT, stage: 'syncing_list', stage_title: '正在读取收藏', stage_subtitle: '已读到 12 条', total_unique: 12, pages_captured: 2, queued_count: 3 },
    },
    cloud: (c) => account(c),
    run: async (page, go) => (await openMe(page, go), page.getByTestId('stage-title').filter({ hasText: '正在读取收藏' }).waitFor()),
  },
  {
    name: 'account-web',
    modes: ['browser'],
    cloud: (c) => account(c, { me: { user: { id: 'u-2', serial: 5 }, mode: 'local', quota: { credits: 1500, monthlyCap: 1000 } } }),
    run: async (page, go) => (await openMe(page, go), page.getByRole('heading', { name: '抖音收藏同步' }).waitFor()),
  },
  {
    name: 'capture-scope',
    modes: ['browser'],
    cloud: (c) => account(c, { sources: SOURCES }),
    run: async (page, go) => {
      await openMe(page, go);
      await page.getByRole('heading', { name: '采集范围与进阶开关' }).waitFor();
      await shown(page, '.cs-picker');
    },
  },
  {
    name: 'capture-scope-hidden-sheet',
    modes: ['browser'],
    cloud: (c) => account(c, { sources: SOURCES }),
    run: async (page, go) => {
      await openMe(page, go);
      await button(page, '误删找回 · 打开隐私清单 →').click();
      await dialog(page, '隐私隐藏清单 · 误删找回').waitFor();
    },
  },
  {
    name: 'beta-sheet-error',
    cloud: async (c) => {
      await account(c);
      await c.script('POST', '/api/v3/auth/redeem', [{ status: 400, json: { error: 'INVITE_INVALID' } }], true);
    },
    expect: ['.me-field-error'],
    run: async (page, go) => {
      await openMe(page, go);
      await button(page, '输入内测兑换码').click();
      const sheet = dialog(page, '输入内测兑换码');
      await sheet.getByLabel('内测兑换码').fill('BETA-42');
      await sheet.getByRole('button', { name: '确认兑换' }).click();
      await sheet.getByRole('alert').filter({ hasText: '这个兑换码无效，请核对后重新输入。' }).waitFor();
    },
  },
  {
    name: 'pairing-sheet',
    cloud: async (c) => {
      await account(c);
      const now = Math.floor(Date.now() / 1000);
      await c.script('POST', '/api/v3/auth/pair-code', [{ status: 200, json: { code: '482913', expiresAt: now + 280, accountLabel: 'x' } }], true);
    },
    run: async (page, go) => {
      await openMe(page, go);
      await button(page, '生成 6 位手机互认码').click();
      await dialog(page, '在另一台设备登录晓笺').getByTestId('pair-code').waitFor();
    },
  },
  {
    name: 'account-qr-sheet',
    modes: ['browser'],
    cloud: (c) => account(c, { me: { user: { id: 'u-2', serial: 5 }, mode: 'local' } }),
    run: async (page, go) => {
      await openMe(page, go);
      await button(page, '网页扫码同步抖音收藏').click();
      await dialog(page, '扫码同步抖音收藏').waitFor();
      await shown(page, '.qrc[data-status="idle"]');
    },
  },
  {
    name: 'bell-channels',
    cloud: (c) => account(c, { channels: CHANNELS }),
    run: async (page, go) => (await openMe(page, go), text(page, '已加密保存（https://open.feishu.cn/…a1b2）')),
  },
  {
    name: 'bell-guide-error',
    cloud: (c) => account(c),
    expect: ['.bell-guide .error-line'],
    run: async (page, go) => {
      await openMe(page, go);
      await button(page, '3 步接通指引').click();
      const sheet = dialog(page, '每日晓笺 · 3 步接通指引');
      await sheet.locator('input.bell-input').first().fill('http://open.feishu.cn/open-apis/bot/v2/hook/x');
      await sheet.getByRole('button', { name: '保存并试响' }).click();
      await sheet.getByRole('alert').waitFor();
    },
  },
];
