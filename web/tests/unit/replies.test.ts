// Every call of the cloud client fed the replies that are not what was asked for: a captive
// portal's page with a 200, an empty 200 or a 204, JSON behind a byte-order mark, fields of the
// wrong type, entries that are not entries, and five-megabyte texts.
import { describe, expect, test, vi } from 'vitest';
import { ApiError, REQUEST_TIMEOUT_MS, api, errorMessage } from '../../src/data/api';
import { LINE, TITLE } from '../../src/data/read';
import { installDesktop, installFetch, installWindow } from './support';

type Json = Record<string, unknown>;

interface Case {
  call: () => Promise<unknown>;
  // the reply the page reads; none for a call whose reply is empty
  good?: Json;
  // the reply is handed on whole, to be read by the note builders
  whole?: boolean;
  // lists whose entries are read one by one
  lists?: string[];
  // texts that a page shows, with the length they are cut to
  texts?: Array<[string, number]>;
}

const QR = {
  status: 'syncing',
  qrDataUrl: 'data:image/png;base64,iVBORw0KGgo=',
  qrExpiresAt: 1773990000,
  message: '正在同步',
  error: 'QR_TIMEOUT',
  errorCode: 'QR_TIMEOUT',
  fetchedCount: 5,
  pooledCount: 1,
  queuedCount: 2,
  imagePostCount: 0,
  completedJobs: 1,
  activeJobs: 1,
  failedJobs: 0,
  totalJobs: 3,
  readyCount: 1,
  chatsCount: 0,
  currentJobTitle: '第一篇',
  latestTitle: '第二篇',
  latestAwemeId: '7300000000000000001',
  startedAt: 1,
  updatedAt: 2,
};
const SOURCES = {
  favorites: true,
  likes: false,
  directMessages: true,
  dmWhitelist: ['张三'],
  groupChats: false,
  groupWhitelist: ['读书会'],
  hiddenChats: [],
  comments: false,
  commentsTopN: 5,
};
const REFERRALS = {
  maxCodes: 3,
  inviterBonus: 20,
  inviteeBonus: 10,
  monthlyCap: 5,
  monthlyGrantedCount: 1,
  totalEarnedUnits: 20,
  remainingCodeSlots: 2,
  codes: [{ code: 'VY-R-1', serial: '4', status: 'issued', rewardStatus: 'pending', rewardBonus: 10, masked: false }],
};

const CASES: Record<string, Case> = {
  me: {
    call: () => api.me(),
    good: {
      user: { id: 'u-1', serial: '7', email: 'a@b.c', pendingEmail: { email: 'n@b.c', emailMask: 'n***@b.c' } },
      mode: 'invite',
      quota: { credits: 120, trialQuota: 20 },
      rules: { askSynthesisCredits: 5, freeTranscriptsPerDay: 20 },
      hasDesktopDevice: true,
      hasExtensionDevice: false,
    },
    texts: [['mode', TITLE]],
  },
  logout: { call: () => api.logout() },
  redeem: { call: () => api.redeem('CODE') },
  claimDrop: { call: () => api.claimDrop('暗号', 'k-1'), good: { code: 'VY-A-1' }, texts: [['code', TITLE]] },
  requestEmailBind: { call: () => api.requestEmailBind('a@b.c'), good: { emailMask: 'a***@b.c', scheduleTime: '08:30' } },
  confirmEmailBind: {
    call: () => api.confirmEmailBind('t'),
    good: { email: 'a@b.c', emailMask: 'a***@b.c', digestEnabled: true, scheduleTime: '08:30' },
  },
  requestEmailOtp: { call: () => api.requestEmailOtp('a@b.c') },
  verifyEmailOtp: { call: () => api.verifyEmailOtp('a@b.c', '123456') },
  pairCode: { call: () => api.pairCode('web'), good: { code: '123456', expiresAt: 1773990000, accountLabel: 'No. 7' } },
  pairRedeem: { call: () => api.pairRedeem('123456') },
  devices: {
    call: () => api.devices(),
    good: { devices: [{ sessionId: 's1', clientType: 'desktop', deviceLabel: '我的电脑', isCurrent: true, lastSeenAt: 1773990000 }] },
    lists: ['devices'],
    texts: [['devices.0.deviceLabel', TITLE]],
  },
  revokeDevice: { call: () => api.revokeDevice('s1') },
  library: { call: () => api.library(), good: { total: 1, items: [{ title: 'x' }] } },
  itemDetail: { call: () => api.itemDetail('7300000000000000001'), good: { content: { title: 'x' } }, whole: true },
  legacyDetail: { call: () => api.legacyDetail('L-1'), good: { note: { title: 'x' } }, whole: true },
  content: { call: () => api.content('7300000000000000001'), good: { content: { title: 'x' } }, whole: true },
  patchReading: { call: () => api.patchReading('c1', { status: 'read' }) },
  issueToday: {
    call: () => api.issueToday(),
    good: {
      ok: true,
      issue: {
        issueDate: '2026-03-20',
        frozenAt: 1773990000,
        headline: { awemeId: '7300000000000000001', title: '头版' },
        freshItems: [{ awemeId: '7300000000000000002' }],
        totalCount: 3,
      },
    },
    lists: ['issue.freshItems'],
    texts: [['issue.headline.title', TITLE]],
  },
  listNotes: {
    call: () => api.listNotes('c1'),
    good: { notes: [{ id: 'n1', ref_id: 's01', quote_text: '原话', comment_text: '眉批', created_at: 1773990000 }] },
    lists: ['notes'],
    texts: [['notes.0.comment_text', LINE]],
  },
  createNote: {
    call: () => api.createNote({ collectionId: 'c1', refId: 's01', quoteText: 'q', commentText: 'c', color: 'brass' }),
    good: { note: { id: 'n9' } },
  },
  updateNote: { call: () => api.updateNote('n1', { commentText: 'c' }) },
  deleteNote: { call: () => api.deleteNote('n1') },
  ask: {
    call: () => api.ask('育儿', 'synthesis'),
    good: {
      refused: false,
      refusalReason: 'NONE',
      refusalMessage: '',
      charged: true,
      quotes: [
        {
          collectionId: 'c1',
          awemeId: '7300000000000000001',
          legacyNoteId: 'L-1',
          title: '标题',
          authorName: '作者',
          refId: 's01',
          refLabel: '口播 00:03',
          sourceType: 'speech',
          sourceRefId: 's01',
          quoteText: '原话一句',
        },
      ],
      synthesis: {
        consensus: [{ statement: '共识', refs: ['s01'] }],
        perspectives: [{ label: '视角', statement: '说法', refs: ['s01'] }],
        caveat: '提醒',
      },
    },
    lists: ['quotes', 'synthesis.consensus', 'synthesis.perspectives'],
    texts: [
      ['quotes.0.quoteText', LINE],
      ['quotes.0.title', TITLE],
      ['synthesis.caveat', LINE],
    ],
  },
  exportItems: {
    call: () => api.exportItems(),
    good: { items: [{ markdown: '# 标题', title: '标题', authorName: '作者', author_name: '作者' }], count: 1 },
    lists: ['items'],
  },
  captureLink: {
    call: () => api.captureLink('https://v.douyin.com/x/'),
    good: { awemeId: '7300000000000000001', pooled: false, mediaType: 'video', hasDesktopDevice: true, collectionId: 'c1' },
  },
  captureSample: { call: () => api.captureSample(), good: { awemeId: '7300000000000000001' } },
  withdrawCapture: { call: () => api.withdrawCapture('c1') },
  syncBacklog: {
    call: () => api.syncBacklog(),
    good: {
      readyCount: 3,
      activeJobs: 1,
      pendingConfirmCount: 2,
      needsResyncCount: 0,
      failedCount: 1,
      currentJobTitle: '正在整理',
      latestTitle: '最新一篇',
      latestAwemeId: '7300000000000000001',
      estimatedCost15: 30,
      estimatedCost30: 60,
      affordablePendingCount: 2,
      estimatedCostAffordable: 20,
      credits: 120,
      pendingItems: [{ awemeId: '7300000000000000099', cost: 10 }],
      totalCollections: 14,
      deepScan: { stage: 'scanning', totalScanned: 10 },
    },
    lists: ['pendingItems'],
    texts: [['currentJobTitle', TITLE]],
  },
  enrichMore: {
    call: () => api.enrichMore({ count: 15 }),
    good: { startedCount: 2, estimatedCredits: 20, skippedForBudget: 0, activeJobs: 2, remainingPending: 3, credits: 100 },
  },
  douyinQrStart: { call: () => api.douyinQrStart({ sources: ['favorites'] }), good: QR },
  douyinQrStatus: { call: () => api.douyinQrStatus(), good: QR, texts: [['message', LINE]] },
  douyinQrCancel: { call: () => api.douyinQrCancel(), good: QR },
  v3CaptureSources: { call: () => api.v3CaptureSources(), good: SOURCES, lists: ['dmWhitelist'] },
  saveV3CaptureSources: { call: () => api.saveV3CaptureSources({ likes: true }), good: SOURCES },
  v3ChatDirectory: {
    call: () => api.v3ChatDirectory(),
    good: { conversations: [{ name: '张三', kind: 'dm', lastTime: '昨天', preview: '你好' }] },
    lists: ['conversations'],
    texts: [['conversations.0.preview', LINE]],
  },
  pushChannels: {
    call: () => api.pushChannels(),
    good: { channels: [{ id: 'em-1', kind: 'email', name: '邮箱', enabled: true, endpointMask: 'a***@b.c' }] },
    lists: ['channels'],
  },
  createPushChannel: { call: () => api.createPushChannel({ kind: 'email' }), good: { channel: { id: 'em-2' } } },
  updatePushChannel: { call: () => api.updatePushChannel('em-1', { enabled: false }) },
  testPushChannel: { call: () => api.testPushChannel('em-1'), good: { latencyMs: 120 } },
  calendarUrl: { call: () => api.calendarUrl(), good: { webcalUrl: 'webcal://x.test/c.ics', httpsUrl: 'https://x.test/c.ics' } },
  referrals: { call: () => api.referrals(), good: { summary: REFERRALS }, lists: ['summary.codes'] },
  generateReferral: { call: () => api.generateReferral(), good: { summary: REFERRALS, created: { code: 'VY-R-2' } } },
  submitFeedback: { call: () => api.submitFeedback({ kind: 'bug', message: '坏了' }) },
};

const NETWORK_TEXT = '网络好像断开了，检查连接后再试一次。';

function at(value: unknown, path: string): unknown {
  return path.split('.').reduce<unknown>((v, k) => (v as Json | undefined)?.[k], value);
}

function withAt(value: Json, path: string, replacement: unknown): Json {
  const copy = structuredClone(value);
  const keys = path.split('.');
  const parent = at(copy, keys.slice(0, -1).join('.')) ?? copy;
  (parent as Json)[keys[keys.length - 1] as string] = replacement;
  return copy;
}

// another type for every field: an object where a text, number or flag was, a text where a
// list or an object was
function wrongTypes(good: Json): Json {
  return Object.fromEntries(Object.entries(good).map(([k, v]) => [k, v !== null && typeof v === 'object' ? 'x' : {}]));
}

async function failure(p: Promise<unknown>): Promise<ApiError> {
  try {
    await p;
  } catch (err) {
    expect(err).toBeInstanceOf(ApiError);
    return err as ApiError;
  }
  throw new Error('the call did not fail');
}

describe.each([
  ['browser', false],
  ['desktop', true],
])('every cloud call in the %s', (_mode, desktop) => {
  function serve(status: number, body: string) {
    if (desktop) installDesktop(async () => ({ status, body }));
    else {
      installWindow({});
      installFetch(() => new Response(status === 204 ? null : body, { status }));
    }
  }

  describe.each(Object.entries(CASES))('%s', (_name, c) => {
    test('a captive portal page with a 200 is a network failure', async () => {
      serve(200, '<!doctype html><html><body>请先登录 Wi-Fi</body></html>');
      const err = await failure(c.call());
      expect(err.code).toBe('NETWORK_ERROR');
      expect(errorMessage(err.code)).toBe(NETWORK_TEXT);
    });

    test.each([
      ['an empty 200', 200],
      ['a 204', 204],
    ])('%s is done for a call that reads nothing, a network failure for one that reads a reply', async (_label, status) => {
      serve(status, '');
      if (c.good) expect((await failure(c.call())).code).toBe('NETWORK_ERROR');
      else await expect(c.call()).resolves.toBeDefined();
    });

    if (!c.good) return;
    const good = c.good;

    test('the reply, also behind a byte-order mark, reads whole', async () => {
      serve(200, JSON.stringify(good));
      expect(await c.call()).toEqual(good);
      serve(200, `\uFEFF${JSON.stringify(good)}`);
      expect(await c.call()).toEqual(good);
    });

    if (c.whole) return;

    test('a field of the wrong type reads as absent', async () => {
      serve(200, JSON.stringify(wrongTypes(good)));
      expect(await c.call()).toEqual({});
    });

    for (const list of c.lists ?? []) {
      test(`entries of ${list} that are not entries are left out`, async () => {
        const entry = (at(good, list) as unknown[])[0];
        serve(200, JSON.stringify(withAt(good, list, [null, 5, [], true, entry])));
        expect(at(await c.call(), list)).toEqual([entry]);
      });
    }

    for (const [path, limit] of c.texts ?? []) {
      test(`a 5 MB ${path} is cut to ${limit} characters when read`, async () => {
        serve(200, JSON.stringify(withAt(good, path, '长'.repeat(5_000_000))));
        const text = at(await c.call(), path) as string;
        expect(text.length).toBe(limit + 1);
        expect(text.endsWith('…')).toBe(true);
      });
    }
  });

  test('ids sent as numbers read as texts, texts sent as numbers are absent', async () => {
    serve(200, JSON.stringify({ user: { id: 42, serial: 7, email: 12 }, mode: 3, quota: { credits: '120', trialQuota: 20 } }));
    expect(await api.me()).toEqual({ user: { id: '42', serial: '7' }, quota: { trialQuota: 20 } });
  });

  test.each([
    ['an SVG, which can carry script', 'data:image/svg+xml;base64,PHN2Zz48c2NyaXB0PjwvU2NyaXB0Pjwvc3ZnPg=='],
    ['a plain http address', 'http://qr.example.test/q.png'],
    ['a script address', 'javascript:alert(1)'],
  ])('a QR image that is %s is not taken', async (_label, qrDataUrl) => {
    serve(200, JSON.stringify({ status: 'qr_ready', qrDataUrl }));
    expect(await api.douyinQrStatus()).toEqual({ status: 'qr_ready' });
  });

  test.each([
    'data:image/png;base64,iVBORw0KGgo=',
    'data:image/jpeg;base64,/9j/4AAQ',
    'data:image/webp;base64,UklGRg==',
    'https://qr.example.test/q.png',
  ])('a QR image %s is taken', async (qrDataUrl) => {
    serve(200, JSON.stringify({ status: 'qr_ready', qrDataUrl }));
    expect(await api.douyinQrStatus()).toEqual({ status: 'qr_ready', qrDataUrl });
  });
});

describe('every request ends', () => {
  test('a browser request that never answers fails as a network failure at the time limit', async () => {
    vi.useFakeTimers();
    installWindow({});
    let signal: AbortSignal | undefined;
    installFetch((_url, init) => {
      signal = init?.signal ?? undefined;
      return new Promise<Response>((_, reject) => signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
    });
    const pending = failure(api.library());
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1);
    expect(signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((await pending).code).toBe('NETWORK_ERROR');
  });

  test('a browser reply whose body never ends fails at the time limit', async () => {
    vi.useFakeTimers();
    installWindow({});
    installFetch((_url, init) => {
      const body = new ReadableStream({
        start(controller) {
          controller.enqueue(new TextEncoder().encode('{"total":'));
          init?.signal?.addEventListener('abort', () => controller.error(new DOMException('aborted', 'AbortError')));
        },
      });
      return new Response(body, { status: 200 });
    });
    const pending = failure(api.library());
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS);
    expect((await pending).code).toBe('NETWORK_ERROR');
  });

  test('a desktop request that never answers fails as a network failure at the time limit', async () => {
    vi.useFakeTimers();
    installDesktop(() => new Promise(() => {}));
    const pending = failure(api.devices());
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS);
    expect((await pending).code).toBe('NETWORK_ERROR');
  });

  test('the caller stopping a request is still an abort, not a network failure', async () => {
    installWindow({});
    installFetch(
      (_url, init) =>
        new Promise<Response>((_, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))),
    );
    const controller = new AbortController();
    const pending = failure(api.ask('育儿', 'quotes', 12, controller.signal));
    controller.abort();
    expect((await pending).code).toBe('REQUEST_ABORTED');
  });

  test('the desktop single-link call keeps its own longer limit', async () => {
    vi.useFakeTimers();
    installDesktop(() => new Promise(() => {}));
    let settled = false;
    const pending = failure(api.streamSingleLink('https://v.douyin.com/x/', () => {})).finally(() => {
      settled = true;
    });
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS * 2);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(180_000);
    expect((await pending).code).toBe('NETWORK_ERROR');
  });
});
