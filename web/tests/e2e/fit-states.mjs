// The page states the fit guard (fit.test.mjs) walks through: every page and every sheet, each
// reached by navigation and a click or two, with the long texts real accounts bring (titles,
// authors, previews, job titles, balances of seven digits, device names). Each state scripts the
// stand-in cloud, opens its route and waits until the state shows; the guard then checks it at
// every width in both themes without reloading.
import fs from 'node:fs';
import path from 'node:path';
import { SNAPSHOT, webRoot } from './harness.mjs';

const fixture = (name) => JSON.parse(fs.readFileSync(path.join(webRoot, 'tests/fixtures', name), 'utf8'));

const READER = fixture('reader-docs.json');
const HOME = fixture('home-library.json');
const ASK = fixture('ask-library.json');
const READY = READER.ready.content.aweme_id;

// 09:00 UTC on the day the home fixture's issue is pinned for.
const MORNING = new Date('2026-03-20T09:00:00Z');

// ---- long texts ----

const LONG_TITLE = '提示词工程实战：先写验收标准，再让 AI 动手，把一次性的灵感变成团队可复用的工作流程与检查清单';
const LONG_AUTHOR = '晚点工程师与他的AI编程实验室官方账号';
const LATIN_TITLE = 'Understanding-Transformer-Architectures-From-First-Principles-Without-Prior-Knowledge';
const LONG_JOB = '从零到一搭建自己的第二大脑：笔记、卡片与每周复盘的完整工作流程演示';
const LONG_PREVIEW = '这个视频把提示词写法讲透了，尤其是先写验收标准再动手那一段，建议你周末一定抽空看完，然后我们下周一起复盘一下怎么落地到项目里';
const LONG_DEVICE = 'Chrome 131 · Windows 11 专业工作站版 · 书房里那台 2019 年组装的旧台式电脑';
const BIG = 1234567;

const summary = (category, oneSentence) => JSON.stringify({ category, oneSentence, coreArguments: [{ point: oneSentence }] });

// A shelf of long titles and authors in every processing state the list and gallery draw.
const SHELF = [
  { collection_id: 'fit-1', aweme_id: '7412000000000000101', title: LONG_TITLE, structured_summary: summary('AI 与模型', '把验收标准写在提示词前面，AI 的产出才有对照；没有标准的提示词只会得到看似正确、实则无法验收的结果。'), collected_at: 1765814400, media_type: 'video', status: 'complete', author_name: LONG_AUTHOR, reading_status: 'read' },
  { collection_id: 'fit-2', aweme_id: '7412000000000000102', title: LATIN_TITLE, structured_summary: summary('AI 与模型', 'Attention is a weighted average; everything else is bookkeeping.'), collected_at: 1765814300, media_type: 'video', status: 'complete', author_name: 'a_very_long_latin_handle_without_any_spaces_2024' },
  { collection_id: 'fit-3', aweme_id: '7412000000000000103', title: '九张图看懂一页 PPT 只讲一件事：结论先行、证据在后、每页一个主张的版式方法', structured_summary: summary('设计与审美', '每页一个结论，其余都是证据。'), collected_at: 1765728000, media_type: 'image_post', status: 'complete', author_name: '版式研究所' },
  { collection_id: 'fit-4', aweme_id: '7412000000000000104', title: '独立站冷启动的三个渠道，以及为什么第一千个用户比第一个用户难得多', collected_at: 1765727000, media_type: 'video', status: 'processing', author_name: '出海老陈的跨境电商实战笔记' },
  { collection_id: 'fit-5', aweme_id: '7412000000000000105', title: '面试时怎么讲清楚一个项目：背景、动作、结果与复盘的四段式讲法', collected_at: 1765641600, media_type: 'video', status: 'stub', fetch_state: 'pending_fetch', author_name: '职场研究社' },
  { collection_id: 'fit-6', aweme_id: '7412000000000000106', title: '每天十分钟的语言学习：用影子跟读练出自然语调', structured_summary: summary('语言学习', '跟读的关键是模仿停顿，而不是单词。'), collected_at: 1765641500, media_type: 'video', status: 'complete', author_name: '口语教练' },
];

const ME = {
  user: { id: 'u-fit', serial: 1234567, email: 'a.very.long.reader.address.for.testing@example-mail.qq.com' },
  mode: 'invite',
  quota: { credits: BIG, monthlyCap: 1000 },
  rules: { shortVideoCredits: 10, longVideoCredits: 20, askSynthesisCredits: 8 },
  hasDesktopDevice: true,
  hasExtensionDevice: false,
};

const DEVICES = [
  { sessionId: 's-1', clientType: 'desktop', deviceLabel: LONG_DEVICE, isCurrent: true, lastSeenAt: 1773968400 },
  { sessionId: 's-2', clientType: 'mobile', deviceLabel: 'iPhone 15 Pro Max · 晓笺网页版 · 出差用的备用手机', isCurrent: false, lastSeenAt: 1773882000 },
  { sessionId: 's-3', clientType: 'extension', deviceLabel: 'Microsoft Edge 131 · macOS Sonoma 14.6 · 公司笔记本', isCurrent: false, lastSeenAt: 1773792000 },
];

const REFERRALS = {
  summary: {
    maxCodes: 3,
    inviterBonus: 300,
    inviteeBonus: 200,
    monthlyCap: 5,
    monthlyGrantedCount: 1,
    totalEarnedUnits: BIG,
    remainingCodeSlots: 1,
    codes: [
      { code: 'VX7Q2A-LONGER-CODE', serial: 1, status: 'issued' },
      { code: 'VX****', serial: 2, status: 'issued', masked: true },
      { code: 'VX9Z1B', serial: 3, status: 'used', rewardStatus: 'granted', rewardBonus: 300 },
    ],
  },
};

const CHANNELS = [
  { id: 'fs-1', kind: 'feishu', name: '飞书群消息', enabled: true, endpointMask: 'https://open.feishu.cn/open-apis/bot/v2/hook/…a1b2c3d4' },
  { id: 'em-1', kind: 'email', name: '纸刊邮件晨报', enabled: false, endpointMask: 'a.very.long.reader***@example-mail.qq.com' },
  { id: 'bk-1', kind: 'bark', name: 'Bark 手机通知', enabled: true, endpointMask: 'https://api.day.app/…x9' },
];

const SOURCES = {
  favorites: true,
  likes: false,
  directMessages: true,
  dmWhitelist: ['远方好友', '一位昵称特别长的大学室友（现在在深圳做硬件）'],
  groupChats: true,
  groupWhitelist: ['老王'],
  hiddenChats: ['旧群', 'Work 群', '一个很长名字的已经解散的兴趣小组群聊'],
  comments: true,
  commentsTopN: 20,
};

const CHATS = {
  conversations: [
    { name: '老王', kind: 'dm', lastTime: '昨天', preview: LONG_PREVIEW },
    { name: 'AI 产品群', kind: 'group', lastTime: '10:20', preview: 'https://www.iesdouyin.com/share/video/7412000000000000101/?region=CN&mid=7412000000000000999' },
    { name: '小李', kind: 'dm', lastTime: '周一' },
    { name: 'DIY 手工群', kind: 'group', lastTime: '09:00', preview: '木工' },
  ],
};

const QUOTE = {
  quoteId: 'qt-fit',
  freeReadyCount: 1234,
  pendingVideoIds: ['v1', 'v2', 'v3', 'v4', 'v5', 'v6'],
  pendingVideoCount: 1206,
  estimatedMaxCredits: 1234560,
  unsupportedLongCount: 12,
  unsupportedImageCount: 34,
  credits: BIG,
  affordableCount: 4,
  affordableCredits: 40,
};

const BUSY = {
  readyCount: 12345,
  activeJobs: 28,
  pendingConfirmCount: 1200,
  needsResyncCount: 0,
  failedCount: 3,
  currentJobTitle: LONG_JOB,
  latestTitle: LONG_TITLE,
  latestAwemeId: '7412000000000000101',
  credits: BIG,
};

const DECISION = {
  readyCount: 12345,
  activeJobs: 0,
  pendingConfirmCount: 1200,
  needsResyncCount: 0,
  failedCount: 34,
  estimatedCost15: 220,
  estimatedCost30: 450,
  affordablePendingCount: 1180,
  estimatedCostAffordable: 123450,
  credits: BIG,
  pendingItems: [],
};

const RESCAN = { readyCount: 12345, activeJobs: 0, pendingConfirmCount: 0, needsResyncCount: 1234, failedCount: 56 };

const SYNTHESIS = {
  refused: false,
  charged: true,
  quotes: [
    { awemeId: ASK.items[0].aweme_id, title: ASK.items[0].title, authorName: LONG_AUTHOR, refId: 'q1', sourceRefId: 'S02', refLabel: '口播 00:41', quoteText: '作业的选择权还给孩子。' },
    { awemeId: ASK.items[1].aweme_id, title: ASK.items[1].title, authorName: '周周妈妈', refId: 'q2', sourceRefId: 'F01', refLabel: '画面 01:05', quoteText: '家长先退出监工的位置。' },
  ],
  synthesis: {
    consensus: [{ statement: '先把主动权交回孩子，家长退后一步 [q1, q2]', refs: ['q1', 'q2'] }],
    perspectives: [{ label: `育儿亲子 · @${LONG_AUTHOR}`, statement: '只约定开始时间，不盯过程（q1）', refs: ['q1'] }],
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
    library: { total: SHELF.length, items: SHELF },
    issue: null,
    backlog: { readyCount: 0, activeJobs: 0, pendingConfirmCount: 0 },
    sources: SOURCES,
    chats: CHATS,
    devices: DEVICES,
    channels: CHANNELS,
    referrals: REFERRALS,
    ...over,
  };
  const sticky = (method, p, json) => cloud.script(method, p, [{ status: 200, json }], true);
  await sticky('GET', '/api/v3/auth/me', o.me);
  await sticky('GET', '/api/v3/library', o.library);
  await sticky('GET', '/api/v3/issues/today', { ok: true, issue: o.issue });
  await sticky('GET', '/api/v3/sync/backlog', o.backlog);
  await sticky('GET', '/api/v3/douyin-qr/status', { status: 'idle' });
  await sticky('GET', '/api/v3/capture-sources', o.sources);
  await sticky('GET', '/api/v3/chats', o.chats);
  await sticky('GET', '/api/v3/auth/devices', { devices: o.devices });
  await sticky('GET', '/api/v3/push/channels', { channels: o.channels });
  await sticky('GET', '/api/v3/referrals', o.referrals);
  await sticky('GET', '/api/v3/notes', { notes: [] });
}

async function readerCloud(cloud) {
  await account(cloud, { library: READER.library });
  for (const key of ['ready', 'fetch300', 'enriching', 'protected', 'picture']) {
    const doc = READER[key];
    await cloud.script('GET', `/api/v3/items/${doc.content.aweme_id}`, [{ status: 200, json: doc }], true);
    await cloud.script('PATCH', `/api/v3/reading/${doc.collectionId}`, [{ status: 200, json: { ok: true } }], true);
  }
  await cloud.script('GET', '/api/v3/legacy/legacy-note-7', [{ status: 200, json: READER.archived }], true);
}

// ---- page helpers ----

const button = (page, name, exact = true) => page.getByRole('button', { name, exact });
const dialog = (page, name) => page.getByRole('dialog', { name });
const T = { timeout: 15000 };

async function heading(page, text) {
  await page.locator('h1.page-title', { hasText: text }).first().waitFor(T);
}

async function shown(page, selector) {
  await page.locator(selector).first().waitFor(T);
}

async function text(page, t) {
  await page.getByText(t, { exact: false }).first().waitFor(T);
}

async function openShelf(page, go, route = '/shelf') {
  await go(route);
  await heading(page, '书架');
  await page.waitForFunction(() => ['ready', 'empty'].includes(document.getElementById('main')?.dataset.library ?? ''), null, T);
}

async function openMe(page, go) {
  await go('/me');
  await heading(page, '我的');
  await page.getByRole('heading', { name: '每日晓笺', exact: true }).waitFor(T);
}

async function signInSheet(page, tab) {
  await button(page, '输入群暗号或兑换码开启').click();
  const sheet = dialog(page, '激活或登录晓笺');
  await sheet.getByRole('tab', { name: tab }).click();
  await sheet.getByRole('tab', { name: tab, selected: true }).waitFor();
  return sheet;
}

async function bridgeReady(page) {
  await page.locator('[data-bridge]').waitFor(T);
  await page.evaluate(() => window.postMessage({ type: 'VESPERLY_EXT_BRIDGE_READY' }, location.origin));
  await page.locator('[data-bridge="ready"]').waitFor();
}

// ---- the states ----
// name; modes (default the browser only: the desktop mode draws the same markup, except where a
// state says so); open: userAgent, snapshot, clock; widths (default all of the guard's);
// cloud(cloud); run(page, go) brings the state about.

export const STATES = [
  // welcome, sign-in and the e-mail confirmation
  { name: 'welcome', cloud: signedOut, run: async (page, go) => (await go('/welcome'), shown(page, '.wl-hero')) },
  { name: 'welcome-signed-in', cloud: (c) => account(c), run: async (page, go) => (await go('/welcome'), text(page, '直接翻开今日刊')) },
  ...[
    ['claim', '群暗号领码'],
    ['email', '邮箱登录'],
    ['pair', '6 位互认码'],
  ].map(([key, tab]) => ({
    name: `sign-in-${key}`,
    cloud: signedOut,
    run: async (page, go) => (await go('/welcome'), signInSheet(page, tab)),
  })),
  {
    name: 'sign-in-error',
    cloud: async (c) => {
      await signedOut(c);
      await c.script('POST', '/api/v3/auth/redeem', [{ status: 400, json: { error: 'INVITE_INVALID' } }], true);
    },
    run: async (page, go) => {
      await go('/welcome');
      const sheet = await signInSheet(page, '已有兑换码');
      await sheet.getByRole('textbox', { name: '内测兑换码', exact: true }).fill('BETA-42');
      await sheet.getByRole('button', { name: '激活' }).click();
      await sheet.getByRole('alert').waitFor(T);
    },
  },
  {
    name: 'confirm-email-error',
    cloud: async (c) => {
      await signedOut(c);
      await c.script('POST', '/api/v3/auth/email-bind/confirm', [{ status: 410, json: { error: 'EMAIL_BIND_TOKEN_EXPIRED' } }]);
    },
    run: async (page, go) => {
      await go('/welcome?confirm_email=Q9&from=mail');
      const d = dialog(page, '邮箱确认结果');
      await d.getByRole('button', { name: '确认绑定邮箱' }).click();
      await d.getByRole('heading', { name: '确认链接未能生效' }).waitFor(T);
    },
  },

  // the sample issue and the companion's pages
  { name: 'sample', cloud: signedOut, run: async (page, go) => (await go('/sample'), shown(page, '.smp')) },
  {
    name: 'extension-edge',
    open: { userAgent: UA_EDGE },
    cloud: (c) => account(c),
    run: async (page, go) => (await go('/extension'), text(page, '下载伴侣安装包')),
  },
  {
    name: 'extension-phone',
    open: { userAgent: UA_PHONE },
    cloud: signedOut,
    run: async (page, go) => (await go('/extension'), text(page, '你现在用的是手机浏览器')),
  },
  {
    name: 'extension-connect',
    cloud: (c) => account(c),
    run: async (page, go) => {
      await go(CONNECT);
      await bridgeReady(page);
      await button(page, '允许连接到 晓笺 #1234567').waitFor(T);
    },
  },
  {
    name: 'extension-connect-fallback',
    cloud: async (c) => {
      await account(c);
      await c.script('POST', '/api/v3/auth/pair-code', [{ status: 400, json: { error: 'PAIR_PKCE_INVALID' } }, { status: 200, json: { code: '482913' } }]);
    },
    run: async (page, go) => {
      await go(CONNECT);
      await button(page, '允许连接到 晓笺 #1234567').click();
      await page.getByRole('alert').waitFor(T);
      await button(page, '生成 6 位独立配对码').click();
      await page.getByTestId('hand-code').waitFor(T);
    },
  },
  { name: 'extension-connect-signed-out', cloud: signedOut, run: async (page, go) => (await go(CONNECT), text(page, '请先在这个浏览器里登录你的晓笺账号')) },

  // the issue, its backlog bar, the palette and the feedback sheet
  {
    name: 'issue',
    open: { clock: MORNING },
    cloud: (c) =>
      account(c, {
        library: HOME,
        backlog: BUSY,
        issue: { issueDate: '2026-03-20', frozenAt: 1773968400, headline: { awemeId: '7300000000000055433', title: LONG_TITLE }, totalCount: 1234 },
      }),
    run: async (page, go) => {
      await go('/issue');
      await shown(page, '#iss-lead-title');
      await page.getByRole('status', { name: '后台精读进度' }).waitFor(T);
    },
  },
  {
    name: 'issue-empty',
    cloud: (c) => account(c, { library: { total: 0, items: [] }, backlog: RESCAN }),
    run: async (page, go) => (await go('/issue'), heading(page, '编出你的创刊号')),
  },
  {
    name: 'issue-onboarding',
    cloud: (c) => account(c, { library: { total: 0, items: [] }, backlog: { totalCollections: 1234, readyCount: 15, activeJobs: 3, deepScan: { stage: 'scanning', totalScanned: 100 } } }),
    // the page shows its title before the backlog's first answer: the steps wait for it
    run: async (page, go) => (await go('/issue?onboarding=sync'), await text(page, '前 30 篇优先精读，其余收藏后台静默深扫'), text(page, '已成刊 15 篇')),
  },
  {
    name: 'palette',
    cloud: (c) => account(c),
    run: async (page, go) => {
      await openShelf(page, go);
      await page.evaluate(() => window.dispatchEvent(new Event('vy:open-cmdk')));
      const d = dialog(page, '搜索或提问');
      await d.waitFor(T);
      await d.getByRole('combobox').fill('提示词');
      await d.locator('.cmdk-row').first().waitFor(T);
    },
  },
  {
    name: 'feedback-error',
    cloud: (c) => account(c),
    run: async (page, go) => {
      await openShelf(page, go);
      await button(page, '提建议 / 报问题').click();
      const sheet = dialog(page, '提交问题或建议');
      await sheet.locator('#fb-message').fill('a');
      await sheet.getByRole('button', { name: '发给晓笺团队' }).click();
      await sheet.getByRole('alert').waitFor(T);
    },
  },

  // the shelf
  { name: 'shelf-gallery', cloud: (c) => account(c, { backlog: BUSY }), run: async (page, go) => (await openShelf(page, go), shown(page, '.sbb-busy')) },
  {
    name: 'shelf-list',
    cloud: (c) => account(c, { backlog: DECISION }),
    run: async (page, go) => {
      await openShelf(page, go);
      await page.getByRole('group', { name: '视图' }).getByRole('button', { name: '清单' }).click();
      await shown(page, '.shelf-body[data-view="list"]');
      await page.getByRole('region', { name: '待精读收藏决策' }).waitFor(T);
    },
  },
  {
    name: 'shelf-quick-add',
    cloud: (c) => account(c, { backlog: RESCAN }),
    run: async (page, go) => {
      await openShelf(page, go, '/shelf?col=ai&qa=1');
      await page.getByRole('textbox', { name: '抖音分享链接' }).fill('https://www.bilibili.com/video/BV1xx411c7mD');
      await button(page, '收入书架').click();
      await page.getByRole('alert').filter({ hasText: '这看起来不是抖音链接' }).waitFor(T);
    },
  },
  {
    name: 'shelf-empty',
    cloud: (c) => account(c, { library: { total: 0, items: [] } }),
    run: async (page, go) => (await openShelf(page, go), text(page, '把你的抖音收藏，编成第一排书脊')),
  },
  {
    name: 'qr-sheet',
    cloud: (c) => account(c),
    run: async (page, go) => {
      await openShelf(page, go);
      await button(page, '扫码同步抖音').click();
      await dialog(page, '扫码同步抖音收藏').waitFor(T);
      await shown(page, '.qrc[data-status="idle"]');
    },
  },

  // the reader
  {
    name: 'reader',
    cloud: readerCloud,
    run: async (page, go) => (await go(`/read/${READY}/s03`), shown(page, '.rd-article')),
  },
  { name: 'reader-pending', cloud: readerCloud, run: async (page, go) => (await go(`/read/${READER.fetch300.content.aweme_id}`), text(page, '这篇收藏已入架，待你按需精读')) },
  { name: 'reader-enriching', cloud: readerCloud, run: async (page, go) => (await go(`/read/${READER.enriching.content.aweme_id}`), text(page, '云端精读进行中')) },
  { name: 'reader-picture', cloud: readerCloud, run: async (page, go) => (await go(`/read/${READER.picture.content.aweme_id}`), text(page, '2 张原图 · 点击正文锚点可逐张核对')) },
  { name: 'reader-archived', cloud: readerCloud, run: async (page, go) => (await go('/read/legacy-note-7'), page.getByRole('heading', { name: '深度拆解与剖析' }).waitFor(T)) },
  {
    name: 'reader-drawer',
    widths: [320, 390, 768],
    cloud: readerCloud,
    run: async (page, go) => {
      await go(`/read/${READY}`);
      const bar = page.getByRole('navigation', { name: '深读快捷栏' });
      await bar.waitFor(T);
      await bar.getByRole('button', { name: '原文与画面' }).click();
      await shown(page, '.rd-drawer');
    },
  },
  {
    name: 'poster',
    cloud: readerCloud,
    run: async (page, go) => {
      await go(`/read/${READY}`);
      await shown(page, '.rd-article');
      await button(page, '分享海报').first().click();
      await dialog(page, '分享海报 · 1080×1440').waitFor(T);
    },
  },

  // the ask page
  { name: 'ask-start', cloud: (c) => account(c, { library: ASK }), run: async (page, go) => (await go('/ask'), shown(page, '#ask-input')) },
  {
    name: 'ask-synthesis',
    cloud: async (c) => {
      await account(c, { library: ASK });
      await c.script('POST', '/api/v3/ask', [{ status: 200, json: SYNTHESIS }], true);
    },
    run: async (page, go) => (await go('/ask?q=' + encodeURIComponent('怎样让孩子主动写作业？')), text(page, '边界提示：两篇都来自小学阶段的经验。')),
  },
  {
    name: 'ask-error',
    cloud: async (c) => {
      await account(c, { library: ASK });
      await c.script('POST', '/api/v3/ask', [{ status: 402, json: { error: 'INSUFFICIENT_CREDITS' } }], true);
    },
    run: async (page, go) => (await go('/ask?q=' + encodeURIComponent('作业')), text(page, '积分不足')),
  },

  // the account page, its cards and sheets
  { name: 'account', cloud: (c) => account(c), run: async (page, go) => (await openMe(page, go), shown(page, '.cs-picker')) },
  {
    name: 'account-desktop',
    modes: ['desktop'],
    open: { snapshot: { ...SNAPSHOT, stage: 'awaiting_confirm', stage_title: '等待确认报价', last_sync_display: '今天 06:31', total_unique: BIG, pending_quote: QUOTE } },
    cloud: (c) => account(c),
    run: async (page, go) => (await openMe(page, go), page.getByRole('group', { name: '积分报价' }).waitFor(T)),
  },
  {
    name: 'account-local',
    cloud: (c) => account(c, { me: { user: { id: 'u-2', serial: 5 }, mode: 'local', quota: { credits: 1500, monthlyCap: 1000 } }, channels: [], devices: [] }),
    run: async (page, go) => (await openMe(page, go), page.getByRole('heading', { name: '抖音收藏同步' }).waitFor(T)),
  },
  {
    name: 'hidden-chats-sheet',
    cloud: (c) => account(c),
    run: async (page, go) => {
      await openMe(page, go);
      await button(page, '误删找回 · 打开隐私清单 →').click();
      await dialog(page, '隐私隐藏清单 · 误删找回').waitFor(T);
    },
  },
  {
    name: 'beta-sheet-error',
    cloud: async (c) => {
      await account(c);
      await c.script('POST', '/api/v3/auth/redeem', [{ status: 400, json: { error: 'INVITE_INVALID' } }], true);
    },
    run: async (page, go) => {
      await openMe(page, go);
      await button(page, '输入内测兑换码').click();
      const sheet = dialog(page, '输入内测兑换码');
      await sheet.getByLabel('内测兑换码').fill('BETA-42');
      await sheet.getByRole('button', { name: '确认兑换' }).click();
      await sheet.getByRole('alert').waitFor(T);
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
      await dialog(page, '在另一台设备登录晓笺').getByTestId('pair-code').waitFor(T);
    },
  },
  {
    name: 'bell-guide-error',
    cloud: (c) => account(c),
    run: async (page, go) => {
      await openMe(page, go);
      await button(page, '3 步接通指引').click();
      const sheet = dialog(page, '每日晓笺 · 3 步接通指引');
      await sheet.getByRole('button', { name: '钉钉' }).click();
      await sheet.locator('input.bell-input').first().fill('http://oapi.dingtalk.com/robot/send?access_token=x');
      await sheet.getByRole('button', { name: '保存并试响' }).click();
      await sheet.getByRole('alert').waitFor(T);
    },
  },
];
