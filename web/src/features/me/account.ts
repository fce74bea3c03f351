// The account page's figures and texts, without React or a clock: credits and prices from the
// account record, the gauge, the next grant date, invitation rows, the pairing countdown and
// the export file.
import type { DeviceRecord, ExportReply, ReferralCode, ReferralSummary } from '../../data/api';
import type { Me } from '../../data/auth';
import { columnInfo } from '../../data/fmt/columns';
import { longDate } from '../../data/fmt/labels';
import type { NoteSummary } from '../../data/fmt/notes';
import { cleanTitle } from '../../data/fmt/text';
import { zh } from '../../data/fmt/labels';

// The interface's one text for a favourite without a title.
const UNTITLED = cleanTitle(null);

function num(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function first(...values: unknown[]): number | undefined {
  for (const v of values) {
    const n = num(v);
    if (n !== undefined) return n;
  }
  return undefined;
}

export interface AccountFigures {
  balance: number;
  monthlyGrant: number;
  monthlyCap: number;
  shortPrice: number;
  longPrice: number;
  synthesisPrice: number;
  freeTranscripts: number;
  poolSaved: number;
  poolVideos: number;
  nextGrantAt: number | null;
}

export function accountFigures(me: Me | null): AccountFigures {
  const quota = (me?.quota ?? {}) as Record<string, unknown>;
  const rules = (me?.rules ?? {}) as Record<string, unknown>;
  return {
    balance: first(quota.credits, quota.trialQuota) ?? 500,
    monthlyGrant: first(quota.monthlyGrant, rules.monthlyGrant) ?? 150,
    monthlyCap: first(quota.monthlyCap, rules.monthlyCap) ?? 1000,
    shortPrice: first(rules.shortVideoCredits) ?? 10,
    longPrice: first(rules.longVideoCredits) ?? 20,
    synthesisPrice: first(rules.askSynthesisCredits) ?? 5,
    freeTranscripts: first(rules.freeTranscriptsPerDay) ?? 20,
    poolSaved: first(quota.poolSavedCredits, quota.poolSavedUnits) ?? 0,
    poolVideos: first(quota.poolSavedVideos) ?? 0,
    nextGrantAt: first(quota.nextGrantAt, quota.monthlyResetAt) ?? null,
  };
}

export function shortReadsAffordable(f: AccountFigures): number {
  return Math.floor(f.balance / Math.max(1, f.shortPrice));
}

export const GAUGE_RADIUS = 54;

export interface Gauge {
  maximum: number;
  dashArray: string;
  dashOffset: string;
}

// The ring never overflows: a balance above the cap becomes the ring's own maximum.
export function gauge(balance: number, cap: number): Gauge {
  const maximum = Math.max(cap, balance);
  const circumference = 2 * Math.PI * GAUGE_RADIUS;
  const share = Math.min(1, balance / Math.max(1, maximum));
  return {
    maximum,
    dashArray: circumference.toFixed(1),
    dashOffset: (circumference * (1 - Math.max(0, share))).toFixed(1),
  };
}

// Grants are dated in UTC+8, whatever the reader's own zone is.
export function grantDate(nextGrantAt: number | null): string {
  if (nextGrantAt === null) return '下月 1 日';
  const d = new Date((nextGrantAt + 28_800) * 1000);
  if (Number.isNaN(d.getTime())) return '下月 1 日';
  return `${d.getUTCFullYear()} 年 ${d.getUTCMonth() + 1} 月 ${d.getUTCDate()} 日`;
}

// ---- invitations ----

export function referralState(code: ReferralCode): string {
  if (code.status === 'issued') return '待好友激活';
  if (code.status === 'revoked') return '已停用';
  if (code.rewardStatus === 'granted') return `已到账 +${zh(code.rewardBonus ?? 0)} 积分`;
  if (code.rewardStatus === 'blocked') return '本月已达上限';
  return '已激活 · 待完成首篇深读';
}

export function canCopyReferral(code: ReferralCode): boolean {
  return code.status === 'issued' && code.masked !== true && typeof code.code === 'string' && code.code !== '';
}

export function inviteLink(origin: string, code: string): string {
  return `${origin}/?invite=${encodeURIComponent(code)}`;
}

export function inviteMessage(code: string, inviteeBonus: number, origin: string): string {
  return (
    `送你一个「晓笺」内测好友码：${code}\n` +
    `激活即赠 500 积分，完成首篇精读再得 +${zh(inviteeBonus)} 积分，点这里开启：${inviteLink(origin, code)}`
  );
}

export function referralIntro(s: ReferralSummary): string {
  const inviter = s.inviterBonus ?? 0;
  const cap = s.monthlyCap ?? 0;
  return (
    `每人可生成 ${zh(s.maxCodes)} 个专属好友码，好友完成首篇精读后你得 +${zh(inviter)} 积分、好友得 +${zh(s.inviteeBonus)} 积分` +
    `（每月最多获赠 ${zh(cap)} 位，最高可得 ${zh(inviter * cap)} 积分，不占月度赠分上限）。`
  );
}

export function referralProgress(s: ReferralSummary): string {
  return `本月已获赠 ${zh(s.monthlyGrantedCount)} / ${zh(s.monthlyCap)} 位 · 累计已到账 ${zh(s.totalEarnedUnits)} 积分`;
}

export function referralButton(s: ReferralSummary, busy: boolean): { label: string; disabled: boolean } {
  const left = s.remainingCodeSlots ?? 0;
  if (busy) return { label: '生成中…', disabled: true };
  if (left > 0) return { label: `生成专属好友码（余 ${zh(left)} / ${zh(s.maxCodes)}）`, disabled: false };
  return { label: `${zh(s.maxCodes)} 个好友码已全部生成`, disabled: true };
}

// ---- devices ----

export function deviceMeta(d: DeviceRecord): string {
  const lead = d.clientType === 'extension' ? '浏览器同步伴侣 · ' : '';
  if (d.isCurrent) return `${lead}当前设备`;
  return `${lead}最近活跃 · ${utcLongDate(d.lastSeenAt)}`;
}

export function utcLongDate(unix: number | undefined): string {
  if (typeof unix !== 'number' || !Number.isFinite(unix)) return '—';
  const d = new Date(unix * 1000);
  if (Number.isNaN(d.getTime())) return '—';
  return `${d.getUTCFullYear()} 年 ${d.getUTCMonth() + 1} 月 ${d.getUTCDate()} 日`;
}

export function accountLine(me: Me | null): string {
  const user = me?.user;
  const serial = user?.serial;
  const who = user?.email
    ? user.email
    : serial !== undefined && serial !== null && serial !== ''
      ? `内测编号 #${serial}`
      : '本机藏书室';
  return `${who} · 桌面与手机同时在线，互不挤下线`;
}

export function accountTag(me: Me | null): string {
  if (me?.mode !== 'invite') return '本机精印版';
  const serial = me.user?.serial;
  return serial !== undefined && serial !== null && serial !== '' ? `内测读者 #${serial}` : '内测读者 ';
}

// ---- pairing codes ----

export type PairKind = 'web' | 'desktop' | 'extension';

export function expirySeconds(expiresAt: unknown): number | null {
  if (typeof expiresAt === 'number' && Number.isFinite(expiresAt)) return expiresAt;
  if (typeof expiresAt === 'string' && /^\d+$/.test(expiresAt.trim())) return Number(expiresAt.trim());
  return null;
}

export function secondsLeft(expiresAt: number | null, nowSeconds: number): number {
  if (expiresAt === null) return 0;
  return Math.max(0, Math.floor(expiresAt - nowSeconds));
}

export function pairKicker(left: number): string {
  if (left <= 0) return '已登录设备互认 · 已过期，请重新生成';
  const m = Math.floor(left / 60);
  const s = left % 60;
  return `已登录设备互认 · 剩余 ${m} 分 ${String(s).padStart(2, '0')} 秒有效`;
}

export function pairDigits(code: string | null | undefined): string {
  if (!code) return '--- · ---';
  return `${code.slice(0, 3)} · ${code.slice(3)}`;
}

// ---- export ----

export type ExportFormat = 'md' | 'obsidian' | 'archive';

export const EXPORT_FORMATS: ReadonlyArray<{ key: ExportFormat; name: string; note: string; header: string }> = [
  { key: 'md', name: 'Markdown', note: '标准纯文本与出处', header: 'Markdown' },
  { key: 'obsidian', name: 'Obsidian', note: '含双链、时间与眉批', header: 'Obsidian 双链' },
  { key: 'archive', name: '离线书匣', note: '保留栏目目录结构', header: '离线书匣' },
];

// A level-one heading at the very start becomes the item's numbered level-two heading, so the
// file keeps one title of its own; any deeper heading is the writer's and stays as it is.
export function numberedMarkdown(markdown: string, n: number): string {
  return markdown.replace(/^#[ \t]+/, `## ${n}. `);
}

export function exportText(
  reply: ExportReply | null,
  notes: readonly NoteSummary[],
  format: ExportFormat,
  today: string,
): string {
  const header = EXPORT_FORMATS.find((f) => f.key === format)?.header ?? 'Markdown';
  const lines: string[] = [`# 晓笺藏书导出（${longDate(today)}）`, '', `格式：${header}`, ''];
  const items = Array.isArray(reply?.items) ? reply.items : [];
  if (items.length > 0) {
    items.forEach((item, i) => {
      const n = i + 1;
      const md = typeof item?.markdown === 'string' ? item.markdown.trim() : '';
      if (md) {
        lines.push(numberedMarkdown(md, n), '', '---', '');
        return;
      }
      lines.push(`## ${n}. ${item?.title || UNTITLED}`);
      const author = item?.authorName || item?.author_name;
      if (author) lines.push(`- 作者：@${author}`);
      lines.push('');
    });
  } else {
    notes.forEach((note, i) => {
      lines.push(`## ${i + 1}. ${note.title}`);
      lines.push(`- 栏目：${columnInfo(note.col).name} · 日期：${note.date}${note.author ? ` · @${note.author}` : ''}`);
      if (note.lede) lines.push(`- 摘要：${note.lede}`);
      lines.push('');
    });
  }
  return lines.join('\n');
}

export function exportFileName(format: ExportFormat, today: string): string {
  return `晓笺-${format}-${today}.md`;
}

export function exportedCount(reply: ExportReply | null, noteCount: number): number {
  const c = reply?.count;
  return typeof c === 'number' && c > 0 ? c : noteCount;
}
