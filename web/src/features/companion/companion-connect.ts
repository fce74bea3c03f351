// The browser companion's connect page rules: whether a connect request is well formed, the
// account label shown to the person, and the window messages the page and the companion's
// script exchange.

export interface ConnectRequest {
  challenge: string;
  nonce: string;
  valid: boolean;
}

const CHALLENGE = /^[A-Za-z0-9_-]{43,128}$/;
const NONCE = /^[A-Za-z0-9_-]{16,64}$/;

export function connectRequest(search: string): ConnectRequest {
  const q = new URLSearchParams(search.startsWith('?') ? search.slice(1) : search);
  const challenge = (q.get('challenge') ?? '').trim();
  const nonce = (q.get('nonce') ?? '').trim();
  return { challenge, nonce, valid: CHALLENGE.test(challenge) && NONCE.test(nonce) };
}

export function accountLabel(user: { serial?: string | number | null; email?: string | null } | null | undefined): string {
  const serial = user?.serial;
  if ((typeof serial === 'number' && Number.isFinite(serial)) || (typeof serial === 'string' && serial.trim() !== '')) {
    return `晓笺 #${String(serial).trim()}`;
  }
  const email = typeof user?.email === 'string' ? user.email.trim() : '';
  return email || '我的晓笺账号';
}

export const BRIDGE_READY = 'VESPERLY_EXT_BRIDGE_READY';
export const PAIR_CODE = 'VESPERLY_EXT_PAIR_CODE';
export const PAIR_CODE_ACK = 'VESPERLY_EXT_PAIR_CODE_ACK';

export type CompanionMessage = { type: 'ready' } | { type: 'ack'; nonce: string; ok: boolean };

// What a window message means to the connect page, or null when it is not the companion's:
// another window, another origin or an unknown shape.
export function readCompanionMessage(
  event: { source: unknown; origin: string; data: unknown },
  self: unknown,
  origin: string,
): CompanionMessage | null {
  if (event.source !== self || event.origin !== origin) return null;
  const data = event.data;
  if (data === null || typeof data !== 'object') return null;
  const record = data as { type?: unknown; nonce?: unknown; ok?: unknown };
  if (record.type === BRIDGE_READY) return { type: 'ready' };
  if (record.type === PAIR_CODE_ACK && typeof record.nonce === 'string') {
    return { type: 'ack', nonce: record.nonce, ok: record.ok === true };
  }
  return null;
}

// "123456" shown as "123 · 456", easier to read off one screen and type into another.
export function groupedCode(code: string): string {
  return code.length > 3 ? `${code.slice(0, 3)} · ${code.slice(3)}` : code;
}
