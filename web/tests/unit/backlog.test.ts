import { describe, expect, test } from 'vitest';
import type { SyncBacklog } from '../../src/data/api';
import { afterBatch, backlogPanel, batchBody, batchButtons, batchToast, busyTexts, decisionTexts, deskBarKey, pollOutcome, rescanTexts } from '../../src/features/sync/backlog';

describe('which panel shows', () => {
  test.each<[SyncBacklog | null, string]>([
    [null, 'none'],
    [{ readyCount: 20 }, 'none'],
    [{ activeJobs: 0, pendingConfirmCount: 0, needsResyncCount: 0 }, 'none'],
    [{ activeJobs: 1, pendingConfirmCount: 9, needsResyncCount: 3 }, 'busy'],
    [{ pendingConfirmCount: 0, needsResyncCount: 3 }, 'rescan'],
    [{ pendingConfirmCount: 2, needsResyncCount: 3 }, 'decision'],
    [{ pendingConfirmCount: 2 }, 'decision'],
  ])('%j → %s', (b, panel) => {
    expect(backlogPanel(b)).toBe(panel);
  });
});

describe('batch buttons', () => {
  const rec = (pending: number, affordable: number, extra: SyncBacklog = {}): SyncBacklog => ({
    pendingConfirmCount: pending,
    affordablePendingCount: affordable,
    estimatedCost15: 150,
    estimatedCost30: 300,
    estimatedCostAffordable: 350,
    ...extra,
  });
  test.each<[string, SyncBacklog, Array<[number, string]>]>([
    ['40 pending, 35 affordable', rec(40, 35), [[15, '继续精读下一批 15 篇（约 150 积分）'], [30, '继续精读 30 篇（约 300 积分）'], [35, '按余额继续 35 篇（约 350 积分）']]],
    ['12 pending', rec(12, 12), [[12, '继续精读剩余 12 篇（约 150 积分）']]],
    ['exactly 15', rec(15, 15), [[15, '继续精读下一批 15 篇（约 150 积分）']]],
    ['20 pending', rec(20, 20), [[15, '继续精读下一批 15 篇（约 150 积分）'], [20, '继续精读全部 20 篇（约 300 积分）']]],
    ['exactly 30', rec(30, 30), [[15, '继续精读下一批 15 篇（约 150 积分）'], [30, '继续精读 30 篇（约 300 积分）']]],
    ['40 pending, only 30 affordable', rec(40, 30), [[15, '继续精读下一批 15 篇（约 150 积分）'], [30, '继续精读 30 篇（约 300 积分）']]],
    ['affordable cost missing → 10 each', rec(50, 31, { estimatedCostAffordable: null }), [[15, '继续精读下一批 15 篇（约 150 积分）'], [30, '继续精读 30 篇（约 300 积分）'], [31, '按余额继续 31 篇（约 310 积分）']]],
  ])('%s', (_name, b, expected) => {
    expect(batchButtons(b, null).map((x) => [x.count, x.label])).toEqual(expected);
  });

  test('the button of the starting count reads "正在启动…", the others keep their label', () => {
    const labels = batchButtons(rec(40, 35), 30).map((x) => x.label);
    expect(labels).toEqual(['继续精读下一批 15 篇（约 150 积分）', '正在启动…', '按余额继续 35 篇（约 350 积分）']);
  });
});

describe('batch body', () => {
  const items = Array.from({ length: 40 }, (_, i) => ({ awemeId: String(7300000000000000000n + BigInt(i)), cost: i % 2 === 0 ? 10 : 20 }));
  const draws = (values: number[]) => {
    let at = 0;
    return () => values[at++ % values.length] ?? 0;
  };

  test('inside the desktop: the first 15 ids, their summed costs and a fresh desk_bar_ key', () => {
    const body = batchBody({ pendingItems: items }, 15, true, 1_700_000_000_000, draws([0, 0.999, 0.5, 0.25, 0.1, 0.75]));
    expect(body).toEqual({
      awemeIds: items.slice(0, 15).map((i) => i.awemeId),
      maxCredits: 220,
      idempotencyKey: `desk_bar_${(1_700_000_000_000).toString(36)}_0zi93r`,
    });
  });

  test.each<[string, SyncBacklog, boolean]>([
    ['in a browser', { pendingItems: items }, false],
    ['inside the desktop without listed items', { pendingItems: [] }, true],
    ['inside the desktop, items absent', {}, true],
  ])('%s the body is the count only', (_name, b, desktop) => {
    expect(batchBody(b, 30, desktop, 0, Math.random)).toEqual({ count: 30 });
  });

  test('fewer listed items than the count send what there is', () => {
    const body = batchBody({ pendingItems: items.slice(0, 3) }, 15, true, 0, () => 0);
    expect(body).toMatchObject({ awemeIds: items.slice(0, 3).map((i) => i.awemeId), maxCredits: 40 });
  });

  test('each key differs with the time and the draws and has the documented shape', () => {
    const a = deskBarKey(1000, Math.random);
    const b = deskBarKey(1001, Math.random);
    expect(a).toMatch(/^desk_bar_rs_[0-9a-z]{6}$/);
    expect(b).toMatch(/^desk_bar_rt_[0-9a-z]{6}$/);
  });
});

describe('toasts and the record after a batch', () => {
  test.each([
    [{ startedCount: 15, estimatedCredits: 150 }, '已启动下一批 15 篇后台精读，预计消耗 150 积分，可边看边等'],
    [{ startedCount: 10, estimatedCredits: 100, skippedForBudget: 5 }, '已启动下一批 10 篇后台精读，预计消耗 100 积分，可边看边等（另有 5 篇因余额不足暂未启动）'],
    [{ startedCount: 0 }, '当前没有等待精读的收藏条目'],
    [{}, '当前没有等待精读的收藏条目'],
  ])('%j → %s', (reply, text) => {
    expect(batchToast(reply)).toBe(text);
  });

  test('the record shows the batch at once', () => {
    const next = afterBatch({ readyCount: 15, activeJobs: 0, pendingConfirmCount: 40, credits: 500 }, { startedCount: 15, activeJobs: 0, remainingPending: 25, credits: 350 });
    expect(next).toEqual({ readyCount: 15, activeJobs: 15, pendingConfirmCount: 25, credits: 350 });
    expect(backlogPanel(next)).toBe('busy');
  });

  test.each<[number | null, boolean, SyncBacklog, boolean, string | null]>([
    [null, false, { readyCount: 5 }, false, null],
    [5, false, { readyCount: 5 }, false, null],
    [5, false, { readyCount: 6, activeJobs: 1 }, true, null],
    [5, true, { readyCount: 5, activeJobs: 1 }, false, null],
    [15, true, { readyCount: 17, activeJobs: 0, pendingConfirmCount: 25 }, true, '本批精读已完成（已成刊 17 篇），另有 25 篇待你决定是否继续'],
    [15, true, { readyCount: 15, activeJobs: 0 }, true, '本批精读已完成！当前共成刊 15 篇'],
  ])('previous %j / active %s then %j: refresh %s, toast %j', (prevReady, prevActive, b, refresh, toast) => {
    expect(pollOutcome(prevReady, prevActive, b)).toEqual({ refresh, toast });
  });
});

test('panel texts', () => {
  const busy = busyTexts({ readyCount: 3, activeJobs: 12, pendingConfirmCount: 25, currentJobTitle: '一二三四五六七八九十一二三四五六七八九十一二三', latestTitle: '一二三四五六七八九十一二三四五六', latestAwemeId: '7300000000000000001' });
  expect(busy).toEqual({
    head: '后台正在精读中 · 已成刊 3 篇，本批还剩 12 篇',
    tag: '正在处理《一二三四五六七八九十一二三四五六七八九十一…》',
    body: '另有 25 篇 已入架待你决定（暂未扣分）；你可以先翻阅已成刊的文章，每完成一篇会自动亮出。',
    link: { text: '刚成刊：《一二三四五六七八九十一二三…》', to: '/read/7300000000000000001' },
  });
  expect(busyTexts({ activeJobs: 1 }).body).toBe('你可以先翻阅已成刊的文章，每完成一篇会自动亮出。');
  expect(rescanTexts({ readyCount: 4, needsResyncCount: 7, failedCount: 2 }).body).toMatch(/（另有 2 篇因版权加密或素材受限已跳过并全额退分）$/);
  expect(rescanTexts({ readyCount: 4, needsResyncCount: 7 }).head).toBe('已成刊 4 篇 · 另有 7 篇收藏仅入架了目录（暂未扣积分）');
  expect(decisionTexts({ readyCount: 15, pendingConfirmCount: 40, failedCount: 1 }).body).toMatch(/另有 1 篇受版权\/素材限制已跳过并全额退分。$/);
  expect(decisionTexts({ readyCount: 15, pendingConfirmCount: 40 }).head).toBe('已为你优先成刊 15 篇 · 书架还有 40 篇收藏待精读（暂未扣积分）');
});
