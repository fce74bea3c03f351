import { describe, expect, test } from 'vitest';
import type { ExportReply } from '../../src/data/api';
import type { Me } from '../../src/data/auth';
import type { CaptureSnapshot, SyncBatchQuote } from '../../src/data/desktop-types';
import type { NoteSummary } from '../../src/data/fmt/notes';
import {
  accountFigures,
  accountTag,
  canCopyReferral,
  deviceMeta,
  exportFileName,
  exportText,
  exportedCount,
  gauge,
  grantDate,
  inviteMessage,
  pairDigits,
  pairKicker,
  referralButton,
  referralState,
  secondsLeft,
  shortReadsAffordable,
  expirySeconds,
} from '../../src/features/me/account';
import {
  DEFAULT_SCOPE,
  SnapshotKeeper,
  cardFacts,
  confirmLabel,
  desktopStartedLines,
  mainLine,
  quoteDetail,
  quoteHeadline,
  quotePlan,
  scopeReads,
  secondLine,
  stageControls,
  statusDot,
  visibleQuote,
  type CardFacts,
} from '../../src/features/sync/sync-card';

function quote(over: Partial<SyncBatchQuote> = {}): SyncBatchQuote {
  return {
    quoteId: 'q-1',
    freeReadyCount: 3,
    pendingVideoIds: ['a1', 'a2', 'a3', 'a4', 'a5', 'a6'],
    pendingVideoCount: 6,
    estimatedMaxCredits: 60,
    unsupportedLongCount: 0,
    unsupportedImageCount: 0,
    credits: 40,
    affordableCount: 4,
    affordableCredits: 40,
    ...over,
  };
}

function snap(over: Partial<CaptureSnapshot> = {}): CaptureSnapshot {
  return { stage: 'idle', stage_title: '', stage_subtitle: '', pending_quote: null, ...over } as CaptureSnapshot;
}

describe('desktop controls follow the stage alone', () => {
  test.each<[string, boolean, boolean]>([
    ['idle', false, false],
    ['checking_session', true, false],
    ['waiting_login', true, true],
    ['syncing_list', true, false],
    ['scenario_risk_paused', false, true],
    ['registering_cloud', false, false],
    ['awaiting_confirm', false, false],
    ['completed', false, false],
    ['error', false, false],
    ['', false, false],
  ])('%s → cancel %s, login window %s', (stage, cancel, login) => {
    expect(stageControls(stage)).toEqual({ cancel, login });
  });

  test('no snapshot shows neither', () => {
    expect(stageControls(undefined)).toEqual({ cancel: false, login: false });
  });
});

describe('the quote', () => {
  test('not covered: the affordable part, its first ids and its credits, keyed by the quote', () => {
    const q = quote();
    expect(confirmLabel(q, false)).toBe('先读能读的 4 篇（最多 40 积分）');
    expect(quotePlan(q)).toEqual({ ids: ['a1', 'a2', 'a3', 'a4'], maxCredits: 40, idempotencyKey: 'desk_quote_q-1' });
  });

  test('covered: every pending id and the estimate', () => {
    const q = quote({ credits: 60 });
    expect(confirmLabel(q, false)).toBe('确认并精读全部 6 篇（最多 60 积分）');
    expect(quotePlan(q)).toEqual({ ids: ['a1', 'a2', 'a3', 'a4', 'a5', 'a6'], maxCredits: 60, idempotencyKey: 'desk_quote_q-1' });
    expect(confirmLabel(q, true)).toBe('正在确认…');
  });

  test('nothing affordable sends no ids', () => {
    expect(quotePlan(quote({ credits: 5, affordableCount: 0, affordableCredits: 0 })).ids).toEqual([]);
  });

  test('the same quote always carries the same key; another quote another', () => {
    expect(quotePlan(quote()).idempotencyKey).toBe(quotePlan(quote()).idempotencyKey);
    expect(quotePlan(quote({ quoteId: 'q-2' })).idempotencyKey).toBe('desk_quote_q-2');
  });

  test.each<[string, Partial<SyncBatchQuote>, string]>([
    ['plain', {}, '当前可用余额 40 积分。整理失败将自动全额退还积分。'],
    ['images and long videos, in that order', { unsupportedImageCount: 2, unsupportedLongCount: 1 }, '当前可用余额 40 积分 · 另有 2 篇图文已登记清单（暂不扣分） · 1 篇超长视频已自动跳过。整理失败将自动全额退还积分。'],
    ['grouped figures', { credits: 12500 }, '当前可用余额 12,500 积分。整理失败将自动全额退还积分。'],
  ])('second line: %s', (_name, over, text) => {
    expect(quoteDetail(quote(over))).toBe(text);
  });

  test('headline', () => {
    expect(quoteHeadline(quote())).toBe('透明积分报价：免费就绪 3 篇 · 新视频 6 篇（最多消耗 60 积分）');
  });

  test.each<[string, SyncBatchQuote | null, string | null, boolean]>([
    ['no quote', null, null, false],
    ['nothing pending, free items only', quote({ pendingVideoCount: 0, freeReadyCount: 8 }), null, false],
    ['pending', quote(), null, true],
    ['declined', quote(), 'q-1', false],
    ['a new quote after a decline', quote({ quoteId: 'q-2' }), 'q-1', true],
  ])('box shown: %s', (_name, q, dismissed, shown) => {
    expect(visibleQuote(snap({ pending_quote: q }), dismissed) !== null).toBe(shown);
  });
});

describe('heading lines and facts', () => {
  const base: CardFacts = { desktop: false, starting: false, snapshot: null, hasDesktopDevice: false, noteCount: 0 };
  test.each<[string, Partial<CardFacts>, string, string]>([
    ['starting wins', { desktop: true, starting: true, snapshot: snap({ stage_title: '正在读取收藏' }) }, '正在同步你的抖音收藏…', 'busy'],
    ['desktop stage title', { desktop: true, snapshot: snap({ stage_title: '正在读取收藏' }) }, '正在读取收藏', 'on'],
    ['desktop without a title', { desktop: true }, '桌面端已就绪 · 静默守候中', 'on'],
    ['web with a desktop device', { hasDesktopDevice: true }, '已连接你的抖音收藏', 'on'],
    ['web with notes', { noteCount: 3 }, '已连接你的抖音收藏', 'on'],
    ['web, nothing yet', {}, '随时同步你的抖音收藏', 'off'],
  ])('%s', (_name, over, line, dot) => {
    const f = { ...base, ...over };
    expect(mainLine(f)).toBe(line);
    expect(statusDot(f)).toBe(dot);
  });

  test('second line: the subtitle inside the desktop, the fixed line when it is empty', () => {
    expect(secondLine({ ...base, desktop: true, snapshot: snap({ stage_subtitle: '请扫码' }) })).toBe('请扫码');
    expect(secondLine({ ...base, desktop: true })).toBe('登录状态仅留在当前电脑上，绝不上传抖音密码或登录凭证');
  });

  test('facts without a snapshot read the default times', () => {
    expect(cardFacts(null, 1234)).toEqual([
      { value: '06:30', label: '最近补齐同步' },
      { value: '1,234 篇', label: '当前书架藏书' },
      { value: '23:00', label: '每晚例行同步' },
    ]);
  });

  test('facts follow the snapshot', () => {
    const s = snap({ last_sync_display: '今天 07:02', schedule: { primary_time: '22:10', morning_time: '05:00' } as CaptureSnapshot['schedule'] });
    expect(cardFacts(s, 0).map((f) => f.value)).toEqual(['今天 07:02', '0 篇', '22:10']);
  });

  test('run lines after a desktop start', () => {
    expect(desktopStartedLines(snap({ total_unique: 1200, stage_title: '' }))).toEqual([
      ['桌面端已启动静默同步', '1,200 条'],
      ['当前阶段', '正在同步收藏'],
    ]);
  });
});

describe('the newest snapshot wins', () => {
  test('a first answer that arrives after an event is dropped', () => {
    const k = new SnapshotKeeper();
    const first = k.ticket(); // the page asks once
    expect(k.offer(k.ticket())).toBe(true); // an event arrives meanwhile
    expect(k.offer(first)).toBe(false); // then the late answer
  });

  test('answers in order are all kept', () => {
    const k = new SnapshotKeeper();
    const a = k.ticket();
    expect(k.offer(a)).toBe(true);
    const b = k.ticket();
    expect(k.offer(b)).toBe(true);
    expect(k.offer(k.ticket())).toBe(true);
  });

  test('a command result asked after an event still wins over that event', () => {
    const k = new SnapshotKeeper();
    expect(k.offer(k.ticket())).toBe(true);
    const cancel = k.ticket();
    expect(k.offer(cancel)).toBe(true);
  });
});

describe('scope summary', () => {
  test('defaults read the favourites only', () => {
    expect(scopeReads(DEFAULT_SCOPE)).toEqual(['收藏夹里的视频与图文：编号、标题、作者、时长']);
  });
  test('every source, with and without whitelists', () => {
    const all = { ...DEFAULT_SCOPE, likes: true, directMessages: true, groupChats: true, comments: true, commentsTopN: 8 };
    expect(scopeReads({ ...all, dmWhitelist: ['阿青', '老周'] })).toEqual([
      '收藏夹里的视频与图文：编号、标题、作者、时长',
      '喜欢列表（红心点赞）的视频与图文',
      '指定私聊转发与对话（阿青、老周）',
      '高价值群聊洞察（自动筛选高信号群）',
      '每条视频前 8 条高赞评论精华',
    ]);
    expect(scopeReads({ ...all, favorites: false, likes: false, comments: false, groupWhitelist: ['读书会'] })).toEqual([
      '指定私聊转发与对话（全部可见私聊）',
      '高价值群聊洞察（读书会）',
    ]);
  });
});

describe('account figures', () => {
  test('an account without quota or rules reads the defaults', () => {
    const f = accountFigures({ mode: 'invite' });
    expect([f.balance, f.monthlyGrant, f.monthlyCap]).toEqual([500, 150, 1000]);
    expect(shortReadsAffordable(f)).toBe(50);
  });

  test.each<[string, Me, Partial<ReturnType<typeof accountFigures>>]>([
    ['credits before the trial quota', { quota: { credits: 0, trialQuota: 300 } }, { balance: 0 }],
    ['trial quota when credits are absent', { quota: { trialQuota: 300 } }, { balance: 300 }],
    ['quota before rules', { quota: { monthlyGrant: 90 }, rules: { monthlyGrant: 70, monthlyCap: 400 } }, { monthlyGrant: 90, monthlyCap: 400 }],
    ['pool units when credits are absent', { quota: { poolSavedUnits: 35 } as Me['quota'] }, { poolSaved: 35 }],
    ['grant time falls back to the monthly reset', { quota: { monthlyResetAt: 100 } as Me['quota'] }, { nextGrantAt: 100 }],
  ])('%s', (_name, me, expected) => {
    expect(accountFigures(me)).toMatchObject(expected);
  });

  test('a free short price never divides by zero', () => {
    expect(shortReadsAffordable(accountFigures({ quota: { credits: 77 }, rules: { shortVideoCredits: 0 } }))).toBe(77);
  });

  test.each<[number, number, number, string]>([
    [1500, 1000, 1500, '0.0'],
    [500, 1000, 1000, '169.6'],
    [0, 1000, 1000, '339.3'],
    [0, 0, 0, '339.3'],
  ])('gauge: balance %d over cap %d', (balance, cap, maximum, offset) => {
    expect(gauge(balance, cap)).toEqual({ maximum, dashArray: '339.3', dashOffset: offset });
  });

  test.each<[number | null, string]>([
    [null, '下月 1 日'],
    // 16:30 UTC on the last day of January is already 1 February in UTC+8
    [Date.UTC(2026, 0, 31, 16, 30) / 1000, '2026 年 2 月 1 日'],
    [Date.UTC(2026, 11, 31, 16, 30) / 1000, '2027 年 1 月 1 日'],
    [Date.UTC(2026, 0, 31, 15, 59) / 1000, '2026 年 1 月 31 日'],
  ])('grant date of %s', (t, text) => {
    expect(grantDate(t)).toBe(text);
  });

  test.each<[Me | null, string]>([
    [{ mode: 'invite', user: { serial: 42 } }, '内测读者 #42'],
    [{ mode: 'invite', user: {} }, '内测读者 '],
    [{ mode: 'local' }, '本机精印版'],
    [null, '本机精印版'],
  ])('tag %j', (me, text) => {
    expect(accountTag(me)).toBe(text);
  });
});

describe('invitations', () => {
  test.each<[object, string, boolean]>([
    [{ code: 'AB12', status: 'issued' }, '待好友激活', true],
    [{ code: 'AB**', status: 'issued', masked: true }, '待好友激活', false],
    [{ code: 'AB12', status: 'revoked' }, '已停用', false],
    [{ code: 'AB12', status: 'used', rewardStatus: 'granted', rewardBonus: 1200 }, '已到账 +1,200 积分', false],
    [{ code: 'AB12', status: 'used', rewardStatus: 'blocked' }, '本月已达上限', false],
    [{ code: 'AB12', status: 'used' }, '已激活 · 待完成首篇深读', false],
  ])('%j', (code, state, copyable) => {
    expect(referralState(code)).toBe(state);
    expect(canCopyReferral(code)).toBe(copyable);
  });

  test('the invitation text carries the encoded code on the given origin', () => {
    expect(inviteMessage('A B&1', 200, 'https://vesperly.app')).toBe(
      '送你一个「晓笺」内测好友码：A B&1\n激活即赠 500 积分，完成首篇精读再得 +200 积分，点这里开启：https://vesperly.app/?invite=A%20B%261',
    );
  });

  test.each<[object, boolean, string, boolean]>([
    [{ maxCodes: 3, remainingCodeSlots: 2 }, false, '生成专属好友码（余 2 / 3）', false],
    [{ maxCodes: 3, remainingCodeSlots: 0 }, false, '3 个好友码已全部生成', true],
    [{ maxCodes: 3, remainingCodeSlots: 2 }, true, '生成中…', true],
  ])('button %j busy %s', (s, busy, label, disabled) => {
    expect(referralButton(s, busy)).toEqual({ label, disabled });
  });
});

describe('devices and pairing', () => {
  test.each<[object, string]>([
    [{ isCurrent: true, clientType: 'web' }, '当前设备'],
    [{ isCurrent: true, clientType: 'extension' }, '浏览器同步伴侣 · 当前设备'],
    [{ isCurrent: false, lastSeenAt: Date.UTC(2026, 2, 9, 23, 0) / 1000 }, '最近活跃 · 2026 年 3 月 9 日'],
  ])('%j', (d, text) => {
    expect(deviceMeta(d)).toBe(text);
  });

  test.each<[number | null, number, number, string]>([
    [1000, 700, 300, '已登录设备互认 · 剩余 5 分 00 秒有效'],
    [1000, 935, 65, '已登录设备互认 · 剩余 1 分 05 秒有效'],
    [1000, 1000, 0, '已登录设备互认 · 已过期，请重新生成'],
    [1000, 1200, 0, '已登录设备互认 · 已过期，请重新生成'],
    [null, 5, 0, '已登录设备互认 · 已过期，请重新生成'],
  ])('expires %s at %d', (at, now, left, kicker) => {
    expect(secondsLeft(at, now)).toBe(left);
    expect(pairKicker(left)).toBe(kicker);
  });

  test('expiry given as digits text or number; anything else is none', () => {
    expect(expirySeconds('1700000000')).toBe(1700000000);
    expect(expirySeconds(17)).toBe(17);
    expect(expirySeconds('soon')).toBe(null);
  });

  test('digits', () => {
    expect(pairDigits('482913')).toBe('482 · 913');
    expect(pairDigits(null)).toBe('--- · ---');
  });
});

describe('export', () => {
  const note = (over: Partial<NoteSummary>): NoteSummary => ({ id: 'n', title: '标题', date: '2026-03-01', col: 'ai', lede: '', ...over }) as NoteSummary;

  test('a leading level-one heading becomes the numbered heading; a level-two heading stays', () => {
    const reply: ExportReply = {
      items: [{ markdown: '  # 第一篇\n正文' }, { markdown: '## 第二篇\n正文' }, { markdown: '   ', title: '空文', authorName: '阿青' }, { title: null, author_name: '老周' }],
      count: 4,
    };
    expect(exportText(reply, [], 'obsidian', '2026-03-05').split('\n')).toEqual([
      '# 晓笺藏书导出（2026 年 3 月 5 日）',
      '',
      '格式：Obsidian 双链',
      '',
      '## 1. 第一篇',
      '正文',
      '',
      '---',
      '',
      '## 第二篇',
      '正文',
      '',
      '---',
      '',
      '## 3. 空文',
      '- 作者：@阿青',
      '',
      '## 4. 未命名收藏',
      '- 作者：@老周',
      '',
    ]);
  });

  test('a "#" inside the text is left alone', () => {
    const text = exportText({ items: [{ markdown: '正文 # 不是标题' }] }, [], 'md', '2026-03-05');
    expect(text).toContain('\n正文 # 不是标题\n');
  });

  test('without items the shelf is written, with column names, authors and ledes', () => {
    const notes = [note({ title: '甲', author: '阿青', lede: '一句话' }), note({ title: '乙', col: 'nonsense-col' })];
    const lines = exportText({ count: 0 }, notes, 'archive', '2026-03-05').split('\n');
    expect(lines.slice(2)).toEqual([
      '格式：离线书匣',
      '',
      '## 1. 甲',
      '- 栏目：AI 与模型 · 日期：2026-03-01 · @阿青',
      '- 摘要：一句话',
      '',
      '## 2. 乙',
      expect.stringMatching(/^- 栏目：.+ · 日期：2026-03-01$/),
      '',
    ]);
    expect(exportText(null, notes, 'md', '2026-03-05')).toBe(exportText({ items: [] }, notes, 'md', '2026-03-05'));
  });

  test('file name and count', () => {
    expect(exportFileName('obsidian', '2026-03-05')).toBe('晓笺-obsidian-2026-03-05.md');
    expect(exportedCount({ count: 7 }, 3)).toBe(7);
    expect(exportedCount({ count: 0 }, 3)).toBe(3);
    expect(exportedCount(null, 3)).toBe(3);
  });
});
