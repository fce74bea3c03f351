// The sign-in sheet's rules and the browser companion's: request keys, arrival addresses,
// form checks, user-agent rules, connect requests and window messages.
import { describe, expect, test, vi } from 'vitest';
import { defaultBrowser, extensionsAddress, readUserAgent } from '../../src/features/companion/companion';
import { accountLabel, connectRequest, groupedCode, readCompanionMessage } from '../../src/features/companion/companion-connect';
import { getRecoveryCode, setRecoveryCode } from '../../src/features/welcome/recovery-code';
import {
  arrivalSheet,
  claimProblem,
  claimRequestKey,
  forgetClaimRequestKey,
  inviteProblem,
  normaliseDropCode,
  otpProblem,
  pairProblem,
  tabForKey,
  takeConfirmToken,
} from '../../src/features/welcome/signin';
import { MemoryStorage, ThrowingStorage, installWindow } from './support';

function counterBytes() {
  let next = 0;
  return vi.fn((n: number) => Uint8Array.from({ length: n }, () => next++ & 0xff));
}

describe('the claim request key', () => {
  test.each([
    [' A b\u3000C ', 'abc'],
    ['夏夜\t读书会', '夏夜读书会'],
    ['ＡＢＣ', 'ａｂｃ'],
  ])('%j is the code %j', (typed, normal) => {
    expect(normaliseDropCode(typed)).toBe(normal);
  });

  test('one code typed two ways gives one key, kept in session storage only', () => {
    const session = new MemoryStorage();
    const local = new MemoryStorage();
    installWindow({ sessionStorage: session, localStorage: local });
    const random = counterBytes();
    const first = claimRequestKey(' A b\u3000C ', random);
    expect(first).toMatch(/^[0-9a-f]{32}$/);
    expect(first).toBe('000102030405060708090a0b0c0d0e0f');
    expect(claimRequestKey('abc', random)).toBe(first);
    expect(random).toHaveBeenCalledTimes(1);
    expect([...session.map.entries()]).toEqual([['vy_claim_req:abc', first]]);
    expect(local.map.size).toBe(0);
    // another code draws another key
    expect(claimRequestKey('abd', random)).not.toBe(first);
    // after a successful claim the key is dropped, and the next claim draws afresh
    forgetClaimRequestKey('ABC');
    expect(session.map.has('vy_claim_req:abc')).toBe(false);
    expect(claimRequestKey('abc', random)).not.toBe(first);
  });

  test.each([
    ['short', false],
    ['has space in it 0123456789', false],
    ['abc_DEF-0123456789', true],
    ['x'.repeat(64), true],
    ['x'.repeat(65), false],
  ])('a stored key %j is reused: %s', (stored, reused) => {
    const session = new MemoryStorage();
    session.setItem('vy_claim_req:abc', stored);
    installWindow({ sessionStorage: session });
    const key = claimRequestKey('abc', counterBytes());
    expect(key === stored).toBe(reused);
    expect(session.getItem('vy_claim_req:abc')).toBe(key);
  });

  test('storage that throws still gives a fresh key every time', () => {
    installWindow({ sessionStorage: new ThrowingStorage() });
    const random = counterBytes();
    const a = claimRequestKey('abc', random);
    const b = claimRequestKey('abc', random);
    expect(a).toMatch(/^[0-9a-f]{32}$/);
    expect(b).not.toBe(a);
  });
});

describe('keys on the tab row', () => {
  test.each([
    ['claim', 'ArrowRight', 'invite'],
    ['pair', 'ArrowRight', 'claim'],
    ['claim', 'ArrowLeft', 'pair'],
    ['email', 'ArrowLeft', 'invite'],
    ['email', 'Home', 'claim'],
    ['invite', 'End', 'pair'],
    ['invite', 'Enter', null],
    ['invite', 'ArrowDown', null],
    ['invite', 'a', null],
  ] as const)('%s + %s gives %s', (current, key, next) => {
    expect(tabForKey(current, key)).toBe(next);
  });
});

describe('the recovery code holder', () => {
  test('keeps the code in memory only', () => {
    const session = new MemoryStorage();
    const local = new MemoryStorage();
    installWindow({ sessionStorage: session, localStorage: local });
    expect(getRecoveryCode('u-1')).toBe('');
    setRecoveryCode(' VY-7Q4M-2KD9 ', 'u-1');
    expect(getRecoveryCode('u-1')).toBe('VY-7Q4M-2KD9');
    expect(session.map.size + local.map.size).toBe(0);
    setRecoveryCode(null);
    expect(getRecoveryCode('u-1')).toBe('');
  });

  test('belongs to the account that claimed it', () => {
    setRecoveryCode('VY-A', 'u-a');
    // no account known (a failed check): nothing shown, nothing dropped
    expect(getRecoveryCode(undefined)).toBe('');
    expect(getRecoveryCode('u-a')).toBe('VY-A');
    // another account never sees it, and it is gone for the first one too
    expect(getRecoveryCode('u-b')).toBe('');
    expect(getRecoveryCode('u-a')).toBe('');
    // claimed while the account was not known: the first account to ask takes it
    setRecoveryCode('VY-C');
    expect(getRecoveryCode(7)).toBe('VY-C');
    expect(getRecoveryCode('u-b')).toBe('');
  });
});

describe('arrival addresses', () => {
  test.each([
    ['', '#confirm_email=T', { token: 'T', search: '', hash: '' }],
    ['?confirm_email=T&x=1', '', { token: 'T', search: '?x=1', hash: '' }],
    ['?invite=A', '#confirm_email=T&y=2', { token: 'T', search: '?invite=A', hash: '#y=2' }],
    ['?confirm_email=Q', '#confirm_email=T', { token: 'T', search: '', hash: '' }],
    ['?confirm_email=%', '', { token: '%', search: '', hash: '' }],
    ['?invite=A', '#top', null],
  ])('%j %j', (search, hash, expected) => {
    expect(takeConfirmToken(search, hash)).toEqual(expected);
  });

  test.each([
    ['?drop=X&invite=Y', { tab: 'invite', code: 'Y' }],
    ['?code=Z', { tab: 'invite', code: 'Z' }],
    ['?drop=%20夏夜%20', { tab: 'claim', code: '夏夜' }],
    ['?open=pair', { tab: 'pair' }],
    ['?open=admin', null],
    ['?invite=&open=email', { tab: 'email' }],
    ['?invite=<b>x</b>', { tab: 'invite', code: '<b>x</b>' }],
    ['', null],
  ])('%j opens %j', (search, expected) => {
    expect(arrivalSheet(search)).toEqual(expected);
  });
});

describe('form checks', () => {
  test.each([
    [claimProblem('  ', ''), { field: 'code', message: '请输入群里公布的暗号' }],
    [claimProblem('夏夜', 'a@b'), { field: 'email', message: '邮箱格式有误，请核对后重试（也可留空先体验）' }],
    [claimProblem('夏夜', ' A@qq.com '), null],
    [claimProblem('夏夜', ''), null],
    [inviteProblem('', 'x'), { field: 'code', message: '请输入内测兑换码' }],
    [inviteProblem('VY-1', 'a b@c.d'), { field: 'email', message: '邮箱格式有误，请核对后重试（也可留空先体验）' }],
    [otpProblem('', '123456'), { field: 'email', message: '请输入你已绑定的邮箱地址' }],
    [otpProblem('me@163.com', '12 34 5'), { field: 'code', message: '请输入邮件中的 6 位数字验证码' }],
    [otpProblem('me@163.com', '123-456'), null],
    [pairProblem('12 34-56'), null],
    [pairProblem('1234567'), { field: 'code', message: '请输入完整的 6 位数字互认码' }],
    [pairProblem('12345'), { field: 'code', message: '请输入完整的 6 位数字互认码' }],
  ])('case %#', (problem, expected) => {
    expect(problem).toEqual(expected);
  });
});

const UA = {
  edgeWin: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0',
  chromeMac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36',
  iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1',
  android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Mobile Safari/537.36',
  firefox: 'Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0',
};

describe('the companion install page', () => {
  test.each([
    [UA.edgeWin, { phone: false, mac: false, edge: true, chrome: false }, 'edge://extensions'],
    [UA.chromeMac, { phone: false, mac: true, edge: false, chrome: true }, 'chrome://extensions'],
    [UA.iphone, { phone: true, mac: true, edge: false, chrome: false }, 'chrome://extensions'],
    [UA.android, { phone: true, mac: false, edge: false, chrome: true }, 'chrome://extensions'],
    [UA.firefox, { phone: false, mac: false, edge: false, chrome: false }, 'chrome://extensions'],
  ])('%s', (ua, info, address) => {
    expect(readUserAgent(ua)).toEqual(info);
    expect(extensionsAddress(defaultBrowser(readUserAgent(ua)))).toBe(address);
  });
});

describe('the companion connect page', () => {
  const c43 = 'a'.repeat(42) + '_';
  test.each([
    [`?challenge=${c43}&nonce=${'n'.repeat(16)}`, true],
    [`?challenge=${'a'.repeat(42)}&nonce=${'n'.repeat(16)}`, false],
    [`?challenge=${'Z9-_'.repeat(32)}&nonce=${'n'.repeat(64)}`, true],
    [`?challenge=${'a'.repeat(129)}&nonce=${'n'.repeat(16)}`, false],
    [`?challenge=${c43}&nonce=${'n'.repeat(15)}`, false],
    [`?challenge=${c43}&nonce=${'n'.repeat(15)}%2B`, false],
    [`?challenge=${c43}&nonce=${'n'.repeat(15)}%3D`, false],
    [`?challenge=%20${c43}%20&nonce=${'n'.repeat(16)}`, true],
    [`?nonce=${'n'.repeat(16)}`, false],
  ])('%s valid: %s', (search, valid) => {
    expect(connectRequest(search).valid).toBe(valid);
  });

  test('values are trimmed', () => {
    expect(connectRequest(`?challenge=%20${c43}&nonce=%20${'n'.repeat(16)}%20`)).toEqual({ challenge: c43, nonce: 'n'.repeat(16), valid: true });
  });

  test.each([
    [{ serial: 42, email: 'a@b.c' }, '晓笺 #42'],
    [{ serial: '0042' }, '晓笺 #0042'],
    [{ serial: '', email: ' a@b.c ' }, 'a@b.c'],
    [{ email: null }, '我的晓笺账号'],
    [null, '我的晓笺账号'],
  ])('account label of %o', (user, label) => {
    expect(accountLabel(user)).toBe(label);
  });

  test('only messages from this window and origin count', () => {
    const self = {};
    const origin = 'https://vesperly.app';
    const msg = (data: unknown, source: unknown = self, from = origin) => readCompanionMessage({ source, origin: from, data }, self, origin);
    expect(msg({ type: 'VESPERLY_EXT_BRIDGE_READY' })).toEqual({ type: 'ready' });
    expect(msg({ type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce: 'n1', ok: true })).toEqual({ type: 'ack', nonce: 'n1', ok: true });
    expect(msg({ type: 'VESPERLY_EXT_PAIR_CODE_ACK', nonce: 'n1', ok: 'yes' })).toEqual({ type: 'ack', nonce: 'n1', ok: false });
    expect(msg({ type: 'VESPERLY_EXT_BRIDGE_READY' }, {})).toBeNull();
    expect(msg({ type: 'VESPERLY_EXT_BRIDGE_READY' }, self, 'https://evil.example')).toBeNull();
    expect(msg({ type: 'VESPERLY_EXT_PAIR_CODE_ACK', ok: true })).toBeNull();
    expect(msg('VESPERLY_EXT_BRIDGE_READY')).toBeNull();
    expect(msg({ type: 'VESPERLY_EXT_PAIR_CODE', code: '123456' })).toBeNull();
  });

  test('codes read in two groups', () => {
    expect(groupedCode('123456')).toBe('123 · 456');
  });
});
