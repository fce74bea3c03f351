// The rules of the sign-in sheet that need no React: tabs, what an arrival address asks for,
// the checks of each form and the request key that makes a repeated claim idempotent.
import { readSession, removeSession, writeSession } from '../../kit/storage';

export type SignInTab = 'claim' | 'invite' | 'email' | 'pair';

export const SIGN_IN_TABS: ReadonlyArray<readonly [SignInTab, string]> = [
  ['claim', '群暗号领码'],
  ['invite', '已有兑换码'],
  ['email', '邮箱登录'],
  ['pair', '6 位互认码'],
];

// The tab a key moves to in the tab row, as in any row of tabs: the arrows step to the next or
// previous tab and wrap around, Home and End go to the ends; null for every other key.
export function tabForKey(current: SignInTab, key: string): SignInTab | null {
  const ids = SIGN_IN_TABS.map(([id]) => id);
  const at = ids.indexOf(current);
  const last = ids.length - 1;
  const index =
    key === 'ArrowRight' ? (at + 1) % ids.length : key === 'ArrowLeft' ? (at + last) % ids.length : key === 'Home' ? 0 : key === 'End' ? last : -1;
  return index < 0 ? null : (ids[index] ?? null);
}

export function isSignInTab(value: unknown): value is SignInTab {
  return value === 'claim' || value === 'invite' || value === 'email' || value === 'pair';
}

// ---- arrival ----

const CONFIRM_KEY = 'confirm_email';

function params(text: string, lead: string): URLSearchParams {
  return new URLSearchParams(text.startsWith(lead) ? text.slice(lead.length) : text);
}

function rebuild(p: URLSearchParams, lead: string): string {
  const text = p.toString();
  return text ? lead + text : '';
}

export interface ConfirmArrival {
  token: string;
  search: string;
  hash: string;
}

// The confirmation token may come in the fragment (read as a query string) or in the query.
// It is taken out of both, so the cleaned address can replace the history entry before
// anything is shown.
export function takeConfirmToken(search: string, hash: string): ConfirmArrival | null {
  const q = params(search, '?');
  const h = params(hash, '#');
  const token = h.get(CONFIRM_KEY) || q.get(CONFIRM_KEY) || '';
  if (!h.has(CONFIRM_KEY) && !q.has(CONFIRM_KEY)) return null;
  const hadHash = h.has(CONFIRM_KEY);
  const hadQuery = q.has(CONFIRM_KEY);
  h.delete(CONFIRM_KEY);
  q.delete(CONFIRM_KEY);
  return {
    token: token.trim(),
    search: hadQuery ? rebuild(q, '?') : search,
    hash: hadHash ? rebuild(h, '#') : hash,
  };
}

export interface SheetArrival {
  tab: SignInTab;
  code?: string;
}

// What a signed-out visitor's address asks the sheet to open with. The values are only ever
// put into inputs as text.
export function arrivalSheet(search: string): SheetArrival | null {
  const q = params(search, '?');
  const invite = (q.get('invite') || q.get('code') || '').trim();
  if (invite) return { tab: 'invite', code: invite };
  const drop = (q.get('drop') || '').trim();
  if (drop) return { tab: 'claim', code: drop };
  const open = q.get('open');
  if (isSignInTab(open)) return { tab: open };
  return null;
}

// ---- checks ----

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isEmail(text: string): boolean {
  return EMAIL.test(text);
}

export function digitsOf(text: string): string {
  return text.replace(/\D/g, '');
}

export type FieldProblem = { field: 'code' | 'email'; message: string } | null;

export const OPTIONAL_EMAIL_TEXT = '邮箱格式有误，请核对后重试（也可留空先体验）';

function optionalEmailProblem(email: string): FieldProblem {
  const e = email.trim();
  return e !== '' && !isEmail(e) ? { field: 'email', message: OPTIONAL_EMAIL_TEXT } : null;
}

export function claimProblem(dropCode: string, email: string): FieldProblem {
  if (dropCode.trim() === '') return { field: 'code', message: '请输入群里公布的暗号' };
  return optionalEmailProblem(email);
}

export function inviteProblem(code: string, email: string): FieldProblem {
  if (code.trim() === '') return { field: 'code', message: '请输入内测兑换码' };
  return optionalEmailProblem(email);
}

export function otpEmailProblem(email: string): FieldProblem {
  return isEmail(email.trim()) ? null : { field: 'email', message: '请输入你已绑定的邮箱地址' };
}

export function otpProblem(email: string, code: string): FieldProblem {
  const emailProblem = otpEmailProblem(email);
  if (emailProblem) return emailProblem;
  return digitsOf(code).length === 6 ? null : { field: 'code', message: '请输入邮件中的 6 位数字验证码' };
}

export function pairProblem(code: string): FieldProblem {
  return digitsOf(code).length === 6 ? null : { field: 'code', message: '请输入完整的 6 位数字互认码' };
}

// ---- the claim request key ----

const CLAIM_KEY_PREFIX = 'vy_claim_req:';
const STORED_KEY = /^[A-Za-z0-9_-]{16,64}$/;

// Blanks anywhere (the ideographic space included) and letter case do not make another code.
export function normaliseDropCode(code: string): string {
  return code.trim().replace(/[\s\u3000]+/g, '').toLowerCase();
}

export type RandomBytes = (n: number) => Uint8Array;

export function randomBytes(n: number): Uint8Array {
  const bytes = new Uint8Array(n);
  const source = (globalThis as { crypto?: Crypto }).crypto;
  if (source && typeof source.getRandomValues === 'function') {
    source.getRandomValues(bytes);
    return bytes;
  }
  for (let i = 0; i < n; i++) bytes[i] = Math.floor(Math.random() * 256);
  return bytes;
}

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function claimRequestKey(dropCode: string, random: RandomBytes = randomBytes): string {
  const storageKey = CLAIM_KEY_PREFIX + normaliseDropCode(dropCode);
  const stored = readSession(storageKey);
  if (stored !== null && STORED_KEY.test(stored)) return stored;
  const key = hex(random(16));
  writeSession(storageKey, key);
  return key;
}

export function forgetClaimRequestKey(dropCode: string): void {
  removeSession(CLAIM_KEY_PREFIX + normaliseDropCode(dropCode));
}
