// The daily bell without React: the stored preferences, the delivery channel kinds and their
// guide, the texts of the channel rows, the guide's checks and what it sends, the order the
// test bell tries, and where a calendar address may go.
import type { ScheduleConfig } from '../../data/desktop-types';
import { readPref, writePref } from '../../kit/storage';

export type PreviewKind = 'im' | 'mac' | 'mail';

export interface BellPrefs {
  time: string;
  workday: boolean;
  mac: boolean;
  preview: PreviewKind;
}

export const DEFAULT_BELL_PREFS: BellPrefs = { time: '23:00', workday: false, mac: true, preview: 'im' };
const PREFS_KEY = 'bellPrefs';

const PREVIEWS: readonly PreviewKind[] = ['im', 'mac', 'mail'];

// A stored record replaces the defaults whole: a field it lacks is not filled in from them.
export function readBellPrefs(): BellPrefs {
  const raw = readPref<Record<string, unknown> | null>(PREFS_KEY, null);
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return { ...DEFAULT_BELL_PREFS };
  return {
    time: typeof raw.time === 'string' ? raw.time : '',
    workday: raw.workday === true,
    mac: raw.mac === true,
    preview: PREVIEWS.includes(raw.preview as PreviewKind) ? (raw.preview as PreviewKind) : 'im',
  };
}

export function writeBellPrefs(prefs: BellPrefs): void {
  writePref(PREFS_KEY, prefs);
}

export const BELL_CHIPS: readonly string[] = ['07:30', '08:00', '12:30', '21:30'];

// The bell fields this page has written to the desktop. Each write is the schedule the desktop
// last returned with every bell value sent so far laid over it: a write made while an earlier
// one is still out never puts back what that one changed. Only this page changes these fields.
export class ScheduleWrites {
  private sent: Partial<ScheduleConfig> = {};

  next(schedule: ScheduleConfig, patch: Partial<Pick<ScheduleConfig, 'morning_bell_time' | 'morning_bell_enabled'>>): ScheduleConfig {
    this.sent = { ...this.sent, ...patch };
    return { ...schedule, ...this.sent };
  }
}

export function bellTimeToast(t: string): string {
  return `每日晓笺已调至 ${t}`;
}

// After a failed desktop write the toast says plainly that the desktop still rings at its old time.
export function desktopBellFailedToast(t: string, old: string | null): string {
  return old ? `桌面端晓笺时刻未能改为 ${t}，仍按 ${old} 提醒` : `桌面端晓笺时刻未能改为 ${t}，请稍后重试`;
}

// ---- channels ----

export type ChannelKind = 'feishu' | 'wecom' | 'dingtalk' | 'bark' | 'webhook' | 'email';

export interface PushChannel {
  id: string;
  kind: string;
  name: string;
  enabled: boolean;
  endpointMask: string;
}

// Only what the page may show: never a stored address or secret, even if a reply carried one.
export function readChannels(reply: unknown): PushChannel[] {
  const list = (reply as { channels?: unknown } | null)?.channels;
  if (!Array.isArray(list)) return [];
  const out: PushChannel[] = [];
  for (const raw of list) {
    if (raw === null || typeof raw !== 'object') continue;
    const c = raw as Record<string, unknown>;
    if (typeof c.id !== 'string' && typeof c.id !== 'number') continue;
    out.push({
      id: String(c.id),
      kind: typeof c.kind === 'string' ? c.kind : '',
      name: typeof c.name === 'string' ? c.name : '',
      enabled: c.enabled === true,
      endpointMask: typeof c.endpointMask === 'string' ? c.endpointMask : '',
    });
  }
  return out;
}

export interface GuideStep {
  bold: string;
  small: string;
}

export interface KindInfo {
  kind: ChannelKind;
  chip: string;
  name: string;
  hint: string;
  steps: readonly GuideStep[];
}

export const CHANNEL_KINDS: readonly KindInfo[] = [
  {
    kind: 'feishu',
    chip: '飞书',
    name: '飞书群消息',
    hint: '粘贴飞书群机器人推送地址（https://open.feishu.cn/open-apis/bot/v2/hook/…）',
    steps: [
      { bold: '打开你的个人晨读群，在右上角群设置里点「群机器人 → 添加自定义机器人」。', small: '只需建一个只有你自己的小群，每天早上就像翻开案头晨报。' },
      { bold: '复制飞书给出的专属推送地址，粘贴到下方输入框。', small: '地址在服务端独立加密保存，且强制核对飞书官方域名。' },
      { bold: '点击「保存并试响」，群里会立刻收到一张晨报样卡。', small: '每天 07:15 成刊后按约定时刻投递，同一期绝不重发。' },
    ],
  },
  {
    kind: 'wecom',
    chip: '企业微信',
    name: '企业微信',
    hint: '粘贴企业微信群机器人推送地址（https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=…）',
    steps: [
      { bold: '在企业微信个人群右键选择「添加群机器人 → 新创建一个机器人」。', small: '支持电脑与微信插件同步接收提醒。' },
      { bold: '复制机器人推送地址并粘贴到下方。', small: '强制核验企业微信官方域名，杜绝私网误连。' },
      { bold: '点「保存并试响」确认送达，之后每日准点晓笺。', small: '空刊日自动静默，不发无意义空消息。' },
    ],
  },
  {
    kind: 'dingtalk',
    chip: '钉钉',
    name: '钉钉',
    hint: '粘贴钉钉群机器人推送地址（https://oapi.dingtalk.com/robot/send?access_token=…）',
    steps: [
      { bold: '在钉钉个人群打开「智能群助手 → 添加自定义机器人」。', small: '支持加签保护，密钥与地址一并独立加密。' },
      { bold: '复制推送地址粘贴到下方。', small: '系统仅允许发往钉钉官方域名。' },
      { bold: '点击「保存并试响」，确认收到素雅晨报卡即完成。', small: '可在「我的」随时暂停或修改晓笺时刻。' },
    ],
  },
  {
    kind: 'bark',
    chip: 'Bark',
    name: 'Bark 手机通知',
    hint: '粘贴 Bark 应用首页的专属推送地址（https://api.day.app/…）',
    steps: [
      { bold: '在 iPhone 打开 Bark 应用，复制首页显示的专属推送地址。', small: '适合偏爱系统锁屏横幅、不想建群的读者。' },
      { bold: '把地址粘贴到下方输入框。', small: '点击通知可直接跳回手机浏览器翻开当期《今日刊》。' },
      { bold: '点「保存并试响」，手机锁屏收到晓笺即配置完成。', small: '可与电脑端桌面通知同时开启。' },
    ],
  },
  {
    kind: 'webhook',
    chip: '自定义',
    name: '自定义推送',
    hint: '粘贴以 https:// 开头的个人收信地址',
    steps: [
      { bold: '准备你常用的个人通知接收地址（仅支持加密连接）。', small: '适合把每日晨报接入你自己的阅读器或个人工作台。' },
      { bold: '粘贴地址到下方输入框。', small: '自动拦截内网地址与重定向，超时 8 秒即止。' },
      { bold: '点击「保存并试响」验证连通。', small: '每天同一期只投递一次。' },
    ],
  },
  {
    kind: 'email',
    chip: '邮件',
    name: '纸刊邮件晨报',
    hint: '输入 QQ / 163 邮箱地址（确认后同时支持邮箱找回登录）',
    steps: [
      { bold: '填入你日常查收邮件的个人邮箱地址并发送确认信。', small: '确认归属后将自动绑定为登录找回邮箱，并开启每日《今日刊》邮件晨报。' },
      { bold: '微信里开启「QQ 邮箱提醒」即可在手机端同步弹窗提醒。', small: '与纸刊同版式，空刊日不打扰。' },
    ],
  },
];

export const SECRET_HINT = '钉钉加签密钥（选填，以 SEC 开头）';

export function kindInfo(kind: ChannelKind): KindInfo {
  return CHANNEL_KINDS.find((k) => k.kind === kind) ?? CHANNEL_KINDS[0]!;
}

// ---- the guide's checks ----

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const HTTPS_START = /^https:\/\//i;

export const EMAIL_INVALID = '请填写有效的邮箱地址';
export const HTTPS_REQUIRED = '请粘贴以 https:// 开头的安全推送地址（不支持明文 http 或内网地址）';

export function guideError(kind: ChannelKind, address: string): string | null {
  const a = address.trim();
  if (kind === 'email') return EMAIL_SHAPE.test(a) ? null : EMAIL_INVALID;
  return HTTPS_START.test(a) ? null : HTTPS_REQUIRED;
}

function folded(text: string | null | undefined): string {
  return (text ?? '').trim().toLowerCase();
}

// A confirmation letter is needed for a new address in a browser; the account's own address
// (in any letter case) and every address inside the desktop are saved directly.
export function needsEmailConfirm(kind: ChannelKind, address: string, accountEmail: string | null | undefined, desktop: boolean): boolean {
  return kind === 'email' && !desktop && folded(address) !== folded(accountEmail);
}

export interface GuideInput {
  kind: ChannelKind;
  address: string;
  secret: string;
  prefs: BellPrefs;
}

export type GuideSave =
  | { action: 'patch'; id: string; body: Record<string, unknown> }
  | { action: 'create'; body: Record<string, unknown> };

export function guideSave(input: GuideInput, channels: readonly PushChannel[]): GuideSave {
  const address = input.address.trim();
  const secret = input.secret.trim();
  const fields: Record<string, unknown> = { enabled: true };
  if (input.kind === 'email') fields.email = address;
  else {
    fields.webhookUrl = address;
    if (input.kind === 'dingtalk' && secret !== '') fields.signingSecret = secret;
  }
  fields.scheduleTime = input.prefs.time;
  fields.weekdaysOnly = input.prefs.workday;
  const existing = channels.find((c) => c.kind === input.kind);
  if (existing) return { action: 'patch', id: existing.id, body: fields };
  return { action: 'create', body: { kind: input.kind, name: kindInfo(input.kind).name, ...fields } };
}

// ---- the channel rows ----

export interface PendingEmail {
  email: string;
  emailMask: string;
}

export function readPendingEmail(value: unknown): PendingEmail | null {
  if (value === null || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  const email = typeof v.email === 'string' ? v.email : '';
  const emailMask = typeof v.emailMask === 'string' ? v.emailMask : '';
  return email || emailMask ? { email, emailMask } : null;
}

export interface EmailRow {
  line: string;
  link: '重发确认信' | '更换邮箱' | '绑定邮箱';
  prefill: string;
}

export function emailRow(args: {
  pending: PendingEmail | null;
  accountPending: PendingEmail | null;
  accountEmail: string | null | undefined;
  channel: PushChannel | undefined;
}): EmailRow {
  const { pending, accountPending, accountEmail, channel } = args;
  const prefill = pending?.email || accountPending?.email || accountEmail || '';
  const mask = pending?.emailMask || accountPending?.emailMask || '';
  if (mask) return { line: `待确认 ${mask}（请到邮箱点开确认按钮完成绑定）`, link: '重发确认信', prefill };
  if (accountEmail) {
    return {
      line: channel
        ? `已确认登录邮箱 ${accountEmail} · 晨报投递至 ${channel.endpointMask}`
        : `已确认登录邮箱 ${accountEmail} · 点右侧开关或配置开启每日晨报`,
      link: '更换邮箱',
      prefill,
    };
  }
  return {
    line: channel ? `投递至 ${channel.endpointMask} · 尚未绑定登录邮箱` : '填 QQ / 163 邮箱即可，确认后同时开启每日晨报与邮箱找回登录',
    link: '绑定邮箱',
    prefill,
  };
}

export function feishuLine(channels: readonly PushChannel[]): string {
  const c = channels.find((x) => x.kind === 'feishu');
  return c ? `已加密保存（${c.endpointMask}）` : '接通群机器人后，每天准点收到素雅晨报卡';
}

export function otherChannels(channels: readonly PushChannel[]): PushChannel[] {
  return channels.filter((c) => c.kind !== 'feishu' && c.kind !== 'email');
}

export function othersLine(channels: readonly PushChannel[]): string {
  const others = otherChannels(channels);
  return others.length ? `已接通 ${others.map((c) => c.name).join('、')} · 支持一键试响` : '支持企业微信、钉钉、Bark 手机通知及自定义推送地址';
}

// The other robots share one switch: on when any of them is on, acting on the first of them.
export function othersSwitch(channels: readonly PushChannel[]): { on: boolean; target: PushChannel | undefined } {
  const others = otherChannels(channels);
  return { on: others.some((c) => c.enabled), target: others[0] };
}

// The desktop notification row names the platforms only where the notifier really is missing.
export function desktopNoteLine(platform: string | null | undefined): string {
  const lead = '本机保底 · 每天同一期只提醒一次，点击直达《今日刊》';
  const p = (platform ?? '').toLowerCase();
  if (p === 'windows') return `${lead}（Windows 暂不支持桌面通知，请优先开启上方邮件晨报）`;
  if (p === 'macos') return `${lead}（当前支持 macOS，Windows 请优先开启上方邮件晨报）`;
  return `${lead}（由本机系统通知中心弹出）`;
}

// ---- the test bell ----

export type TestStep = { kind: 'desktop' } | { kind: 'channel'; channel: PushChannel } | { kind: 'none' };

// The order the test bell tries: the desktop notifier, then the first enabled channel, and
// without one the hint to connect a channel. A step that answers ends the chain, except a
// failing desktop notifier, which hands on to the next step.
export function testBellSteps(desktop: boolean, mac: boolean, channels: readonly PushChannel[]): TestStep[] {
  const steps: TestStep[] = [];
  if (desktop && mac) steps.push({ kind: 'desktop' });
  const first = channels.find((c) => c.enabled);
  steps.push(first ? { kind: 'channel', channel: first } : { kind: 'none' });
  return steps;
}

export const NO_CHANNEL_TEXT = '请先接通飞书 / 企微 / 钉钉 / Bark 通道，或在桌面端试弹原生晨报';

// ---- the calendar ----

export type CalendarOpen = { how: 'navigate'; url: string } | { how: 'window'; url: string } | null;

function parsed(url: unknown): URL | null {
  if (typeof url !== 'string' || url === '') return null;
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

// A subscription address is followed only as webcal: or https:. Inside the desktop the main
// window never leaves the app: webcal is navigated to (the shell hands it to the system's
// calendar), https goes out as a new window (the shell hands it to the default browser).
export function calendarOpen(webcalUrl: unknown, desktop: boolean): CalendarOpen {
  const u = parsed(webcalUrl);
  if (!u) return null;
  if (u.protocol === 'webcal:' && u.host !== '') return { how: 'navigate', url: u.href };
  if (u.protocol === 'https:') return desktop ? { how: 'window', url: u.href } : { how: 'navigate', url: u.href };
  return null;
}

export function calendarCopyUrl(httpsUrl: unknown): string | null {
  const u = parsed(httpsUrl);
  return u && u.protocol === 'https:' ? u.href : null;
}
