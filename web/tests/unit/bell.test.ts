import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import {
  DEFAULT_BELL_PREFS,
  EMAIL_INVALID,
  HTTPS_REQUIRED,
  calendarCopyUrl,
  calendarOpen,
  desktopNoteLine,
  emailRow,
  guideError,
  guideSave,
  needsEmailConfirm,
  othersLine,
  othersSwitch,
  readBellPrefs,
  readChannels,
  ScheduleWrites,
  testBellSteps,
  writeBellPrefs,
  type PushChannel,
} from '../../src/features/bell/bell';
import type { ScheduleConfig } from '../../src/data/desktop-types';

class MemoryStorage {
  private map = new Map<string, string>();
  getItem(k: string) {
    return this.map.has(k) ? this.map.get(k)! : null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, v);
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
}

const g = globalThis as unknown as { window?: { localStorage: MemoryStorage } };
beforeEach(() => {
  g.window = { localStorage: new MemoryStorage() };
});
afterEach(() => {
  delete g.window;
});

function ch(over: Partial<PushChannel>): PushChannel {
  return { id: 'c', kind: 'wecom', name: '企业微信', enabled: true, endpointMask: 'https://qyapi…***', ...over };
}

describe('bell preferences', () => {
  test('defaults when nothing is stored; a stored record replaces them whole', () => {
    expect(readBellPrefs()).toEqual({ time: '23:00', workday: false, mac: true, preview: 'im' });
    g.window!.localStorage.setItem('vyv3:bellPrefs', JSON.stringify({ time: '07:30' }));
    expect(readBellPrefs()).toEqual({ time: '07:30', workday: false, mac: false, preview: 'im' });
  });

  test('written under vyv3:bellPrefs and read back; a stored non-record reads as the defaults', () => {
    writeBellPrefs({ time: '12:30', workday: true, mac: false, preview: 'mail' });
    expect(JSON.parse(g.window!.localStorage.getItem('vyv3:bellPrefs')!)).toEqual({ time: '12:30', workday: true, mac: false, preview: 'mail' });
    expect(readBellPrefs().preview).toBe('mail');
    g.window!.localStorage.setItem('vyv3:bellPrefs', '[1]');
    expect(readBellPrefs()).toEqual(DEFAULT_BELL_PREFS);
  });

  test('the desktop schedule changes only the bell field', () => {
    const s: ScheduleConfig = {
      enabled: false,
      primary_time: '22:10',
      morning_time: '05:50',
      timezone_mode: 'local',
      morning_bell_enabled: true,
      morning_bell_time: '08:00',
    };
    expect(new ScheduleWrites().next(s, { morning_bell_time: '07:30' })).toEqual({ ...s, morning_bell_time: '07:30' });
    expect(new ScheduleWrites().next(s, { morning_bell_enabled: false })).toEqual({ ...s, morning_bell_enabled: false });
  });

  test('a write made while an earlier one is out carries the values already sent, not the old snapshot', () => {
    const s: ScheduleConfig = {
      enabled: true,
      primary_time: '23:00',
      morning_time: '06:30',
      timezone_mode: 'asia_shanghai',
      morning_bell_enabled: true,
      morning_bell_time: '08:00',
    };
    const writes = new ScheduleWrites();
    writes.next(s, { morning_bell_time: '07:30' });
    // the snapshot still says 08:00 while the desktop has not answered
    expect(writes.next(s, { morning_bell_enabled: false })).toEqual({ ...s, morning_bell_time: '07:30', morning_bell_enabled: false });
    expect(writes.next(s, { morning_bell_time: '12:30' })).toEqual({ ...s, morning_bell_time: '12:30', morning_bell_enabled: false });
    // the desktop's own schedule stays the base for every other field
    const returned = { ...s, primary_time: '22:00', morning_bell_time: '12:30', morning_bell_enabled: false };
    expect(writes.next(returned, { morning_bell_enabled: true })).toEqual({ ...returned, morning_bell_enabled: true });
  });
});

describe('guide checks', () => {
  test.each([
    ['feishu', 'http://open.feishu.cn/hook/x', HTTPS_REQUIRED],
    ['webhook', 'HTTPS://example.com/in', null],
    ['bark', '  https://api.day.app/k  ', null],
    ['wecom', 'ftp://x', HTTPS_REQUIRED],
    ['dingtalk', 'https:/missing-slash', HTTPS_REQUIRED],
    ['email', 'me@qq.com', null],
    ['email', ' Me@163.COM ', null],
    ['email', 'me@qq', EMAIL_INVALID],
    ['email', 'a b@qq.com', EMAIL_INVALID],
    ['email', 'a@@qq.com', EMAIL_INVALID],
  ] as const)('%s %j', (kind, address, expected) => {
    expect(guideError(kind, address)).toBe(expected);
  });

  test('own e-mail in another case is saved directly; a new one in a browser needs a letter; the desktop never does', () => {
    expect(needsEmailConfirm('email', ' ME@qq.com', 'me@QQ.com ', false)).toBe(false);
    expect(needsEmailConfirm('email', 'new@qq.com', 'me@qq.com', false)).toBe(true);
    expect(needsEmailConfirm('email', 'new@qq.com', null, true)).toBe(false);
    expect(needsEmailConfirm('feishu', 'new@qq.com', null, false)).toBe(false);
  });

  test('saving creates a channel of a new kind with its name, or patches the existing one; the address stays as typed', () => {
    const prefs = { ...DEFAULT_BELL_PREFS, time: '07:30', workday: true };
    expect(guideSave({ kind: 'dingtalk', address: ' HTTPS://Oapi.x/y ', secret: ' SEC1 ', prefs }, [])).toEqual({
      action: 'create',
      body: { kind: 'dingtalk', name: '钉钉', enabled: true, webhookUrl: 'HTTPS://Oapi.x/y', signingSecret: 'SEC1', scheduleTime: '07:30', weekdaysOnly: true },
    });
    expect(guideSave({ kind: 'email', address: 'Me@qq.com', secret: 'ignored', prefs }, [ch({ id: 'm1', kind: 'email' })])).toEqual({
      action: 'patch',
      id: 'm1',
      body: { enabled: true, email: 'Me@qq.com', scheduleTime: '07:30', weekdaysOnly: true },
    });
    expect(guideSave({ kind: 'dingtalk', address: 'https://a', secret: '  ', prefs }, []).body).not.toHaveProperty('signingSecret');
  });
});

describe('channel rows', () => {
  test('channels keep only the masked address, whatever else the reply holds', () => {
    const list = readChannels({ channels: [{ id: 7, kind: 'feishu', name: '飞书群消息', enabled: true, endpointMask: 'https://open…***', webhookUrl: 'https://secret', signingSecret: 'SEC' }, { kind: 'x' }] });
    expect(list).toEqual([{ id: '7', kind: 'feishu', name: '飞书群消息', enabled: true, endpointMask: 'https://open…***' }]);
  });

  test.each([
    {
      what: 'a pending mask wins and offers a resend',
      args: { pending: { email: 'n@qq.com', emailMask: 'n***@qq.com' }, accountPending: null, accountEmail: 'me@qq.com', channel: undefined },
      line: '待确认 n***@qq.com（请到邮箱点开确认按钮完成绑定）',
      link: '重发确认信',
      prefill: 'n@qq.com',
    },
    {
      what: "the account's pending e-mail",
      args: { pending: null, accountPending: { email: 'p@163.com', emailMask: 'p***@163.com' }, accountEmail: null, channel: undefined },
      line: '待确认 p***@163.com（请到邮箱点开确认按钮完成绑定）',
      link: '重发确认信',
      prefill: 'p@163.com',
    },
    {
      what: 'account e-mail with a channel',
      args: { pending: null, accountPending: null, accountEmail: 'me@qq.com', channel: ch({ kind: 'email', endpointMask: 'm***@qq.com' }) },
      line: '已确认登录邮箱 me@qq.com · 晨报投递至 m***@qq.com',
      link: '更换邮箱',
      prefill: 'me@qq.com',
    },
    {
      what: 'account e-mail without a channel',
      args: { pending: null, accountPending: null, accountEmail: 'me@qq.com', channel: undefined },
      line: '已确认登录邮箱 me@qq.com · 点右侧开关或配置开启每日晨报',
      link: '更换邮箱',
      prefill: 'me@qq.com',
    },
    {
      what: 'a channel but no account e-mail',
      args: { pending: null, accountPending: null, accountEmail: null, channel: ch({ kind: 'email', endpointMask: 'x***@qq.com' }) },
      line: '投递至 x***@qq.com · 尚未绑定登录邮箱',
      link: '绑定邮箱',
      prefill: '',
    },
    {
      what: 'nothing at all',
      args: { pending: null, accountPending: null, accountEmail: null, channel: undefined },
      line: '填 QQ / 163 邮箱即可，确认后同时开启每日晨报与邮箱找回登录',
      link: '绑定邮箱',
      prefill: '',
    },
  ])('e-mail row: $what', ({ args, line, link, prefill }) => {
    expect(emailRow(args)).toEqual({ line, link, prefill });
  });

  test('the other robots: names joined, the switch on when any is on and acting on the first', () => {
    const list = [ch({ id: 'f', kind: 'feishu', name: '飞书群消息' }), ch({ id: 'a', kind: 'wecom', name: '企业微信', enabled: false }), ch({ id: 'b', kind: 'bark', name: 'Bark 手机通知', enabled: true })];
    expect(othersLine(list)).toBe('已接通 企业微信、Bark 手机通知 · 支持一键试响');
    const sw = othersSwitch(list);
    expect(sw.on).toBe(true);
    expect(sw.target?.id).toBe('a');
    expect(othersLine([])).toBe('支持企业微信、钉钉、Bark 手机通知及自定义推送地址');
  });

  test('the desktop row never calls a working Linux notifier unsupported', () => {
    expect(desktopNoteLine('linux')).not.toMatch(/macOS|Windows|不支持/);
    expect(desktopNoteLine('macos')).toContain('当前支持 macOS');
  });
});

describe('test bell chain', () => {
  const channels = [ch({ id: 'off', enabled: false }), ch({ id: 'on1', enabled: true }), ch({ id: 'on2', enabled: true })];
  test.each([
    { desktop: true, mac: true, list: channels, expect: ['desktop', 'channel:on1'] },
    { desktop: true, mac: false, list: channels, expect: ['channel:on1'] },
    { desktop: false, mac: true, list: channels, expect: ['channel:on1'] },
    { desktop: true, mac: true, list: [ch({ enabled: false })], expect: ['desktop', 'none'] },
    { desktop: false, mac: false, list: [], expect: ['none'] },
  ])('desktop $desktop, mac $mac', ({ desktop, mac, list, expect: expected }) => {
    expect(testBellSteps(desktop, mac, list).map((s) => (s.kind === 'channel' ? `channel:${s.channel.id}` : s.kind))).toEqual(expected);
  });
});

describe('calendar addresses', () => {
  test.each([
    ['webcal://cal.example/feed.ics?t=a%20b', false, { how: 'navigate', url: 'webcal://cal.example/feed.ics?t=a%20b' }],
    ['webcal://cal.example/feed.ics', true, { how: 'navigate', url: 'webcal://cal.example/feed.ics' }],
    ['https://cal.example/feed.ics', true, { how: 'window', url: 'https://cal.example/feed.ics' }],
    ['https://cal.example/feed.ics', false, { how: 'navigate', url: 'https://cal.example/feed.ics' }],
    ['javascript:alert(1)', false, null],
    ['http://cal.example/feed.ics', true, null],
    ['webcal:feed', true, null],
    ['', false, null],
    [undefined, false, null],
  ] as const)('%s (desktop %s)', (url, desktop, expected) => {
    expect(calendarOpen(url, desktop)).toEqual(expected);
  });

  test('only an https address is copied', () => {
    expect(calendarCopyUrl('https://cal.example/f.ics')).toBe('https://cal.example/f.ics');
    expect(calendarCopyUrl('data:text/plain,x')).toBeNull();
  });
});
