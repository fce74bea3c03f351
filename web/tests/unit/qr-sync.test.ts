import { describe, expect, test } from 'vitest';
import type { QrJobStatus } from '../../src/data/api';
import {
  doneEffects,
  doneProgressLine,
  doneTags,
  isCode,
  isPolling,
  localErrorStatus,
  pollInterval,
  qrErrorText,
  qrFigures,
  qrHeading,
  qrSteps,
  statusName,
} from '../../src/features/sync/qr-sync';

describe('figures', () => {
  test.each<[string, QrJobStatus, number, { waited: number; qrSecondsLeft: number | null; jobsTotal: number; percent: number }]>([
    [
      'queued count sets the total; 3 done + 1 failed of 15 rounds to 27%',
      { totalJobs: 0, queuedCount: 15, completedJobs: 3, activeJobs: 2, failedJobs: 1, startedAt: 1000 },
      1012,
      { waited: 12, qrSecondsLeft: null, jobsTotal: 15, percent: 27 },
    ],
    ['nothing known: waited 1, total 0 counts as done', {}, 5000, { waited: 1, qrSecondsLeft: null, jobsTotal: 0, percent: 100 }],
    [
      'started this very second still shows 1 s; expiry in the past gives 0',
      { startedAt: 2000, qrExpiresAt: 1990 },
      2000,
      { waited: 1, qrSecondsLeft: 0, jobsTotal: 0, percent: 100 },
    ],
    [
      'the sum of the job counts beats a smaller total',
      { totalJobs: 4, completedJobs: 5, activeJobs: 2, failedJobs: 1, qrExpiresAt: 2100 },
      2000,
      { waited: 1, qrSecondsLeft: 100, jobsTotal: 8, percent: 75 },
    ],
    [
      'percent never passes 100',
      { totalJobs: 2, queuedCount: 1, completedJobs: 2, failedJobs: 0 },
      0,
      { waited: 1, qrSecondsLeft: null, jobsTotal: 2, percent: 100 },
    ],
    ['1 of 3 rounds to 33', { totalJobs: 3, completedJobs: 1 }, 0, { waited: 1, qrSecondsLeft: null, jobsTotal: 3, percent: 33 }],
    ['2 of 3 rounds to 67', { totalJobs: 3, completedJobs: 1, failedJobs: 1 }, 0, { waited: 1, qrSecondsLeft: null, jobsTotal: 3, percent: 67 }],
  ])('%s', (_name, status, now, expected) => {
    expect(qrFigures(status, now)).toEqual(expected);
  });

  test('the done tags of the 3 / 15 case', () => {
    const s: QrJobStatus = { status: 'done', fetchedCount: 40, pooledCount: 0, queuedCount: 15, completedJobs: 3, activeJobs: 2, failedJobs: 1, imagePostCount: 2 };
    expect(doneTags(s, qrFigures(s, 0).jobsTotal)).toEqual(['共读取 40 条', '云端精读 3 / 15 篇', '含图文 2 篇']);
  });
});

describe('steps', () => {
  const S = ['扫码授权', '读取收藏夹', '云端精读成刊'];
  const C = ['扫码授权', '读取会话清单', '更新白名单可选项'];
  test.each<[QrJobStatus | null, 'sync' | 'chats', string]>([
    [null, 'sync', 'idle idle idle'],
    [{ status: 'idle' }, 'chats', 'idle idle idle'],
    [{ status: 'error' }, 'sync', 'idle idle idle'],
    [{ status: 'something-new' }, 'sync', 'idle idle idle'],
    [{ status: 'launching' }, 'sync', 'active idle idle'],
    [{ status: 'qr_ready' }, 'chats', 'active idle idle'],
    [{ status: 'scanned' }, 'sync', 'active idle idle'],
    [{ status: 'syncing' }, 'sync', 'done active idle'],
    [{ status: 'syncing' }, 'chats', 'done active idle'],
    [{ status: 'done', fetchedCount: 0, activeJobs: 3 }, 'sync', 'done done idle'],
    [{ status: 'done', fetchedCount: 9, activeJobs: 3 }, 'sync', 'done done active'],
    [{ status: 'done', fetchedCount: 9, activeJobs: 0 }, 'sync', 'done done done'],
    [{ status: 'done', fetchedCount: 9, chatsCount: 0 }, 'chats', 'done done idle'],
    [{ status: 'done', chatsCount: 4 }, 'chats', 'done done done'],
  ])('%j in mode %s gives %s', (status, mode, states) => {
    const steps = qrSteps(status, mode);
    expect(steps.map((s) => s.state).join(' ')).toBe(states);
    expect(steps.map((s) => s.num)).toEqual(['01', '02', '03']);
    expect(steps.map((s) => s.label)).toEqual(mode === 'sync' ? S : C);
  });
});

describe('polling', () => {
  test.each<[QrJobStatus | null, boolean, number]>([
    [null, false, 1800],
    [{ status: 'launching' }, true, 1200],
    [{ status: 'qr_ready' }, true, 1800],
    [{ status: 'scanned' }, true, 1200],
    [{ status: 'syncing' }, true, 1800],
    [{ status: 'done', activeJobs: 3 }, true, 1800],
    [{ status: 'done', activeJobs: 0 }, false, 1800],
    [{ status: 'error' }, false, 1800],
  ])('%j polls %s every %i ms', (status, polls, every) => {
    expect(isPolling(status)).toBe(polls);
    expect(pollInterval(statusName(status))).toBe(every);
  });
});

describe('error text', () => {
  test.each<[QrJobStatus, string]>([
    [{ errorCode: 'QR_TIMEOUT', error: 'something else' }, '本次二维码已超时未确认，点击下方按钮即可重新生成新二维码。'],
    [{ error: 'WORKER_CRASHED' }, '扫码连接意外中断，点击重新获取二维码即可继续。'],
    [{ errorCode: 'QR_WORKER_MISSING' }, '当前云端扫码通道暂未就绪，你可以先粘贴单条抖音链接 1 分钟精读，或先翻阅创刊样刊。'],
    [{ errorCode: 'COLLECTION_FETCH_FAILED' }, '已连通账号，但读取收藏夹时遇到抖音限流或波动，稍候片刻重试即可。'],
    [{ error: 'LIKES_FETCH_FAILED', message: '点赞列表暂时读不到，请稍后再试' }, '点赞列表暂时读不到，请稍后再试'],
    [{ errorCode: 'DOUYIN_QR_BUSY', error: '上一次还没结束' }, '上一次还没结束'],
    [{ error: 'NO_SOURCE_SELECTED', message: 'NO_SOURCE_SELECTED' }, '扫码同步未能完成，请重试一次。'],
    [{ error: 'Worker exited with 1' }, 'Worker exited with 1'],
    [{}, '扫码同步未能完成，请重试一次。'],
    [localErrorStatus('暂时无法发起扫码同步，请稍后重试', 9), '暂时无法发起扫码同步，请稍后重试'],
  ])('%j shows %s', (status, text) => {
    expect(qrErrorText(status)).toBe(text);
  });

  test.each([
    ['QR_TIMEOUT', true],
    ['E42', true],
    ['Qr_timeout', false],
    ['QR TIMEOUT', false],
    ['二维码超时', false],
    ['', false],
  ])('%j is a code: %s', (text, code) => {
    expect(isCode(text)).toBe(code);
  });

  test('the local error status carries the text and zero counts', () => {
    const s = localErrorStatus('失败了', 77);
    expect(s).toMatchObject({ status: 'error', message: '失败了', error: '失败了', startedAt: null, updatedAt: 77, fetchedCount: 0, activeJobs: 0 });
    expect(isPolling(s)).toBe(false);
  });
});

describe('a finished job', () => {
  const done = (extra: QrJobStatus): QrJobStatus => ({ status: 'done', ...extra });

  test.each<[string, QrJobStatus, string | null, boolean]>([
    ['pooled and queued', done({ fetchedCount: 40, pooledCount: 6, queuedCount: 15 }), '已同步 40 条收藏（6 篇秒开），已优先精读首批 15 篇，其余收藏已入架待你确认（暂未扣分）', true],
    ['nothing pooled, all ready', done({ fetchedCount: 3, readyCount: 3 }), '已同步 3 条收藏，已全部就绪', true],
    ['only chats', done({ chatsCount: 5 }), '已更新 5 个私聊与群聊会话', true],
    ['nothing at all', done({}), null, false],
    ['queued but nothing delivered yet', done({ fetchedCount: 20, queuedCount: 15 }), '已同步 20 条收藏，已优先精读首批 15 篇，其余收藏已入架待你确认（暂未扣分）', false],
  ])('first sight, %s', (_name, status, toast, synced) => {
    const e = doneEffects('sync', false, 0, status);
    expect(e).toMatchObject({ reported: true, reloadLibrary: true, refreshAccount: true, backlogRefresh: true, toast, callSynced: synced });
  });

  test('after the announcement only a rise of completedJobs counts, and never with a toast', () => {
    const first = doneEffects('sync', false, 0, done({ fetchedCount: 30, queuedCount: 15, completedJobs: 5, activeJobs: 3 }));
    expect(first.baseline).toBe(5);
    const same = doneEffects('sync', first.reported, first.baseline, done({ fetchedCount: 30, completedJobs: 5, activeJobs: 3 }));
    expect(same).toMatchObject({ reloadLibrary: false, callSynced: false, toast: null, baseline: 5 });
    const rose = doneEffects('sync', true, 5, done({ fetchedCount: 30, completedJobs: 6, activeJobs: 2 }));
    expect(rose).toMatchObject({ baseline: 6, reloadLibrary: true, refreshAccount: true, backlogRefresh: true, callSynced: true, toast: null });
  });

  test('chats mode announces once, reloading only when items were read', () => {
    expect(doneEffects('chats', false, 0, done({ chatsCount: 2 }))).toMatchObject({ reported: true, reloadLibrary: false, callSynced: true, toast: null, refreshAccount: false });
    expect(doneEffects('chats', false, 0, done({ fetchedCount: 1 }))).toMatchObject({ reloadLibrary: true, callSynced: false });
    expect(doneEffects('chats', true, 0, done({ chatsCount: 9, completedJobs: 9 }))).toMatchObject({ reloadLibrary: false, callSynced: false });
  });

  test.each<[QrJobStatus, string]>([
    [done({ activeJobs: 2, currentJobTitle: '长标题' }), '已优先精读首批 15 篇，正在听写整理《长标题》（剩余 2 篇）；其余收藏已入架待你确认（暂未扣分）。'],
    [done({ activeJobs: 2 }), '已优先精读首批 15 篇，剩余 2 篇正在听写与排版；其余收藏已入架待你确认（暂未扣分）。'],
    [done({ completedJobs: 15 }), '首批同步已完成。 已优先精读首批 15 篇，其余收藏已入架待你确认（暂未扣分）。'],
    [done({ completedJobs: 15, message: '全部完成。' }), '全部完成。 已优先精读首批 15 篇，其余收藏已入架待你确认（暂未扣分）。'],
  ])('progress line of %j', (status, line) => {
    expect(doneProgressLine(status, qrFigures(status, 0).jobsTotal)).toBe(line);
  });
  test('without a jobs total the line falls back to the synced sentence', () => {
    expect(doneProgressLine(done({ fetchedCount: 4 }), 0)).toBe('已同步你的收藏夹。 已优先精读首批 15 篇，其余收藏已入架待你确认（暂未扣分）。');
  });
});

test.each<['sync' | 'chats', boolean, boolean, string, string]>([
  ['chats', true, true, '私聊与群聊白名单', '扫码读取私聊与群聊会话清单'],
  ['sync', true, false, '增量同步 · 连接抖音收藏夹', '扫码拉取最新抖音收藏'],
  ['sync', false, true, '增量同步 · 连接抖音收藏夹', '扫码拉取最新抖音收藏'],
  ['sync', false, false, '第一步 · 连接你的抖音收藏夹', '扫码同步抖音收藏，自动编出你的创刊号'],
])('heading in mode %s (existing %s, compact %s)', (mode, existing, compact, kicker, title) => {
  expect(qrHeading(mode, existing, compact)).toMatchObject({ kicker, title });
});
