// The cloud client. Inside the desktop every call goes through the desktop's request and
// sign-in proxies (the page never holds the cloud address or a token); in a browser the same
// paths are fetched on the page's own origin with its cookies.
import type { Me } from './auth';
import { desktopBridge, isDesktop } from './bridge';
import { errorMessage } from './errors';
import { RAW, bool, image, isObj, key, line, list, named, num, numbers, obj, str, title, type Json, type Read } from './read';

export class ApiError extends Error {
  readonly code: string;
  readonly status: number;
  readonly retryAfter?: unknown;
  // The original failure text when the code hides it (a desktop refusal reported as
  // NETWORK_ERROR), kept for the console and for tests, never shown to the user.
  readonly detail?: string;

  constructor(code: string, status = 0, retryAfter?: unknown, detail?: string) {
    super(code);
    this.name = 'ApiError';
    this.code = code;
    this.status = status;
    if (retryAfter !== undefined) this.retryAfter = retryAfter;
    if (detail !== undefined) this.detail = detail;
  }
}

// What a page tells the reader when a call failed: the code's own text when the cloud (or the
// client) named one, else the page's own words for what did not happen.
export function failureText(err: unknown, fallback: string): string {
  return err instanceof ApiError ? errorMessage(err.code) : fallback;
}

export interface RequestOptions {
  method?: string;
  // how long the whole exchange may take, body included
  timeoutMs?: number;
  headers?: Record<string, string>;
  body?: string;
  signal?: AbortSignal;
  credentials?: RequestCredentials;
}

export const AUTH_PATHS: ReadonlySet<string> = new Set([
  '/api/auth/redeem',
  '/api/v3/auth/redeem',
  '/api/auth/logout',
  '/api/v3/auth/logout',
  '/api/v3/auth/claim',
  '/api/v3/auth/email-otp/verify',
  '/api/v3/auth/pair-redeem',
]);

const UNAUTHORIZED_EXEMPT = [
  '/api/v3/auth/me',
  '/api/v3/auth/logout',
  '/api/v3/auth/redeem',
  '/api/v3/auth/claim',
  '/api/v3/auth/pair-redeem',
];

const SINGLE_LINK_PATH = '/api/v2/pipeline/single-link';
const STREAM_TIMEOUT_MS = 180_000;
// Every request ends: past this the page hears of a network failure and offers a retry. The
// desktop's own proxy gives up after 45 s, so a browser waits as long.
export const REQUEST_TIMEOUT_MS = 45_000;

type Listener = () => void;
const unauthorizedListeners: Listener[] = [];

export function onUnauthorized(listener: Listener): () => void {
  unauthorizedListeners.push(listener);
  return () => {
    const at = unauthorizedListeners.indexOf(listener);
    if (at >= 0) unauthorizedListeners.splice(at, 1);
  };
}

// Told whenever a reply says credits were spent, also one whose caller had stopped waiting:
// the sign-in state reads the account again, so the balance shown is the cloud's.
const chargeListeners = new Set<Listener>();

export function onCharged(listener: Listener): () => void {
  chargeListeners.add(listener);
  return () => void chargeListeners.delete(listener);
}

function noteCharge(body: Json | undefined): Json | undefined {
  if (body && (body.charged === true || Number(body.unitsCharged) > 0)) for (const listener of chargeListeners) listener();
  return body;
}

function checkUnauthorized(path: string, status: number): void {
  if (status !== 401) return;
  if (UNAUTHORIZED_EXEMPT.some((prefix) => path.startsWith(prefix))) return;
  for (const listener of [...unauthorizedListeners]) {
    try {
      listener();
    } catch {
      // one failing listener must not keep the others from hearing about the 401
    }
  }
}

// A leading byte-order mark is skipped; anything but a JSON object reads as undefined.
function parseJsonObject(text: unknown): Json | undefined {
  try {
    const value: unknown = JSON.parse(String(text).replace(/^\uFEFF/, ''));
    return isObj(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

// A 2xx reply that is not a JSON object (a captive portal's page, a proxy's empty answer) did
// not come from the cloud: a failure, never an empty success. Only a call that reads nothing
// from its reply takes an empty body (a 204) as done.
function success<T>(text: unknown, read?: Read<T>): T {
  const parsed = noteCharge(parseJsonObject(text));
  if (parsed) return (read ? read(parsed) : parsed) as T;
  if (!read && !text) return {} as T;
  throw new ApiError('NETWORK_ERROR', 0, undefined, 'UNREADABLE_REPLY');
}

export function errorFields(body: Record<string, unknown>): { code?: string; retryAfter?: unknown } {
  const err = body.error;
  if (typeof err === 'string') return { code: err };
  if (err !== null && typeof err === 'object') {
    const obj = err as Record<string, unknown>;
    const out: { code?: string; retryAfter?: unknown } = {};
    if (typeof obj.code === 'string') out.code = obj.code;
    if (obj.retryAfter !== undefined) out.retryAfter = obj.retryAfter;
    return out;
  }
  return {};
}

function failure(path: string, status: number, body: Record<string, unknown>, notFound = true): ApiError {
  checkUnauthorized(path, status);
  const { code, retryAfter } = errorFields(body);
  const fallback = notFound && status === 404 ? 'NOT_FOUND' : 'REQUEST_FAILED';
  return new ApiError(code ?? fallback, status, retryAfter);
}

function isOk(status: number): boolean {
  return status >= 200 && status <= 299;
}

function describe(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  try {
    return JSON.stringify(err);
  } catch {
    return String(err);
  }
}

let lastRequestId = 0;

// An abort ends the waiting at once and asks the desktop to stop the call (only request proxy
// calls can be stopped, not sign-in calls). The cloud may have done its work before the stop
// reached it, and an older desktop without the stop lets the call run on: a reply that still
// comes is dropped, read only for a charge it may report.
function untilAborted<T extends { body?: string }>(
  start: (requestId?: string) => Promise<T>,
  signal: AbortSignal | undefined,
  stop?: (requestId: string) => Promise<unknown>,
): Promise<T> {
  if (!signal) return start();
  if (signal.aborted) return Promise.reject(new ApiError('REQUEST_ABORTED'));
  const requestId = stop ? `r${++lastRequestId}` : undefined;
  const call = start(requestId);
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      reject(new ApiError('REQUEST_ABORTED'));
      if (requestId !== undefined && stop) stop(requestId).catch(() => {});
    };
    signal.addEventListener('abort', onAbort, { once: true });
    call.then(
      (reply) => (signal.aborted ? noteCharge(parseJsonObject(reply?.body)) : resolve(reply)),
      reject,
    ).finally(() => signal.removeEventListener('abort', onAbort));
  });
}

async function desktopRequest<T>(path: string, options: RequestOptions, read?: Read<T>): Promise<T> {
  const bare = path.split('?', 1)[0] ?? path;
  const body = typeof options.body === 'string' ? options.body : null;
  let reply: { status: number; body: string };
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    reply = await Promise.race([
      AUTH_PATHS.has(bare)
        ? untilAborted(() => desktopBridge.authRequest(bare, body), options.signal)
        : untilAborted(
            (requestId) => desktopBridge.apiRequest(options.method || 'GET', path, body, requestId),
            options.signal,
            desktopBridge.cancelApiRequest,
          ),
      new Promise<never>((_, fail) => {
        timer = setTimeout(() => fail('TIMEOUT'), options.timeoutMs ?? REQUEST_TIMEOUT_MS);
      }),
    ]);
    if (!num(reply?.status)) throw 'NO_STATUS';
  } catch (err) {
    throw err instanceof ApiError ? err : new ApiError('NETWORK_ERROR', 0, undefined, describe(err));
  } finally {
    clearTimeout(timer);
  }
  if (!isOk(reply.status)) throw failure(path, reply.status, noteCharge(parseJsonObject(reply.body)) ?? {});
  return success(reply.body, read);
}

function isAbort(err: unknown): boolean {
  return (err as { name?: unknown } | null)?.name === 'AbortError';
}

async function browserRequest<T>(path: string, options: RequestOptions, read?: Read<T>): Promise<T> {
  // The caller's signal and the time limit both stop the exchange, the body's reading included.
  const controller = new AbortController();
  const outer = options.signal;
  const stop = () => controller.abort();
  if (outer?.aborted) stop();
  else outer?.addEventListener('abort', stop);
  let late = false;
  const timer = setTimeout(() => {
    late = true;
    stop();
  }, options.timeoutMs ?? REQUEST_TIMEOUT_MS);
  const lost = (err: unknown) =>
    new ApiError(!late && (isAbort(err) || controller.signal.aborted) ? 'REQUEST_ABORTED' : 'NETWORK_ERROR', 0, undefined, describe(err));
  try {
    let response: Response;
    try {
      response = await fetch(path, { ...options, signal: controller.signal, credentials: options.credentials ?? 'same-origin' });
    } catch (err) {
      throw lost(err);
    }
    let text = '';
    try {
      text = await response.text();
    } catch (err) {
      if (isOk(response.status)) throw lost(err);
    }
    if (!isOk(response.status)) throw failure(path, response.status, noteCharge(parseJsonObject(text)) ?? {});
    return success(text, read);
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener('abort', stop);
  }
}

// With a reader the reply must be a JSON object, which is returned as the reader reads it;
// without one the reply may be empty.
export function request<T = Json>(path: string, options: RequestOptions = {}, read?: Read<T>): Promise<T> {
  return isDesktop() ? desktopRequest<T>(path, options, read) : browserRequest<T>(path, options, read);
}

export function jsonBody(value: unknown, method = 'POST'): RequestOptions {
  return { method, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(value) };
}

// A path segment taken from a route or a record. "." and ".." would climb out of the
// resource once the address is normalised, so they never reach a path.
export function segment(id: string | number): string {
  const text = String(id);
  if (text === '' || text === '.' || text === '..') throw new ApiError('CONTENT_NOT_FOUND', 0);
  return encodeURIComponent(text);
}

function query(params: Array<[string, string | undefined | null | false]>): string {
  const parts: string[] = [];
  for (const [key, value] of params) {
    if (value === undefined || value === null || value === false || value === '') continue;
    parts.push(`${encodeURIComponent(key)}=${encodeURIComponent(value)}`);
  }
  return parts.length ? `?${parts.join('&')}` : '';
}

function clientType(): 'desktop' | 'web' {
  return isDesktop() ? 'desktop' : 'web';
}

function withOptional<T extends Record<string, unknown>>(base: T, optional: Record<string, unknown>): T {
  const out: Record<string, unknown> = { ...base };
  for (const [k, v] of Object.entries(optional)) {
    if (v !== undefined && v !== null && v !== '') out[k] = v;
  }
  return out as T;
}

// ---- the single-link stream, browser side ----

export type ProgressEvent =
  | { type: 'result'; result: Record<string, unknown> }
  | { type: 'progress'; stage: string }
  | { type: string; [key: string]: unknown };

const PROGRESS_STAGES = new Set(['metadata', 'transcribing', 'summarizing']);

export interface StreamState {
  done: boolean;
  result: Record<string, unknown> | null;
  errorCode: string | null;
  retryAfter?: unknown;
}

// One server-sent block: "event:" and "data:" lines, comments and blanks skipped.
export function parseStreamBlock(block: string, state: StreamState, onProgress: (e: ProgressEvent) => void): void {
  let event = '';
  const data: string[] = [];
  for (const line of block.split(/\r?\n/)) {
    if (line === '' || line.startsWith(':')) continue;
    if (line.startsWith('event:')) event = line.slice(6).trim();
    else if (line.startsWith('data:')) data.push(line.slice(5).trim());
  }
  if (data.length === 0) return;
  const text = data.join('\n');
  if (text === '[DONE]') {
    state.done = true;
    return;
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return;
  }
  const obj = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : null;
  if (event === 'error') {
    const err = obj?.error;
    let code = 'PIPELINE_EXTERNAL_FAILED';
    if (typeof err === 'string') code = err;
    else if (err && typeof err === 'object' && typeof (err as { code?: unknown }).code === 'string') {
      code = (err as { code: string }).code;
    }
    state.errorCode = code;
    if (err && typeof err === 'object') state.retryAfter = (err as { retryAfter?: unknown }).retryAfter;
    state.done = true;
  } else if (event === 'result') {
    state.result = obj ?? {};
    onProgress({ type: 'result', result: state.result });
    state.done = true;
  } else if (event === 'progress') {
    const stage = obj?.stage;
    if (typeof stage === 'string' && PROGRESS_STAGES.has(stage)) onProgress({ type: 'progress', stage });
  } else if (obj && !Array.isArray(obj) && 'type' in obj) {
    onProgress(obj as ProgressEvent);
  }
}

const BLANK_LINE = /\r?\n\r?\n/;

async function browserSingleLink(
  text: string,
  onProgress: (e: ProgressEvent) => void,
  signal: AbortSignal | undefined,
  timeoutMs: number,
): Promise<Record<string, unknown>> {
  const controller = new AbortController();
  let timedOut = false;
  const onAbort = () => controller.abort();
  if (signal?.aborted) controller.abort();
  else signal?.addEventListener('abort', onAbort);
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  const thrownCode = () => (timedOut ? 'STREAM_TIMEOUT' : controller.signal.aborted ? 'REQUEST_ABORTED' : 'NETWORK_ERROR');
  try {
    let response: Response;
    try {
      response = await fetch(SINGLE_LINK_PATH, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream' },
        body: JSON.stringify({ text }),
        signal: controller.signal,
      });
    } catch (err) {
      throw new ApiError(thrownCode(), 0, undefined, describe(err));
    }
    if (!isOk(response.status)) {
      let body: Record<string, unknown> = {};
      try {
        body = parseJsonObject(await response.text()) ?? {};
      } catch {
        body = {};
      }
      throw failure(SINGLE_LINK_PATH, response.status, body, false);
    }
    const type = (response.headers.get('content-type') ?? '').toLowerCase();
    if (!type.includes('text/event-stream') || !response.body) {
      let result: Record<string, unknown>;
      try {
        const value: unknown = JSON.parse(await response.text());
        if (value === null || typeof value !== 'object') throw new Error('not an object');
        result = value as Record<string, unknown>;
      } catch {
        throw new ApiError('PIPELINE_EXTERNAL_FAILED', 502);
      }
      onProgress({ type: 'result', result });
      return result;
    }
    const state: StreamState = { done: false, result: null, errorCode: null };
    const reader = response.body.getReader();
    const decoder = new TextDecoder('utf-8');
    let buffer = '';
    try {
      while (!state.done) {
        let chunk: ReadableStreamReadResult<Uint8Array>;
        try {
          chunk = await reader.read();
        } catch (err) {
          throw new ApiError(thrownCode(), 0, undefined, describe(err));
        }
        if (chunk.done) break;
        buffer += decoder.decode(chunk.value, { stream: true });
        const blocks = buffer.split(BLANK_LINE);
        buffer = blocks.pop() ?? '';
        for (const block of blocks) {
          parseStreamBlock(block, state, onProgress);
          if (state.done) break;
        }
      }
      if (!state.done) {
        buffer += decoder.decode();
        if (buffer.trim() !== '') parseStreamBlock(buffer, state, onProgress);
      }
    } finally {
      try {
        await reader.cancel();
      } catch {
        // the stream may already be closed or errored
      }
    }
    if (state.errorCode) throw new ApiError(state.errorCode, 502, state.retryAfter);
    if (!state.result) throw new ApiError(timedOut ? 'STREAM_TIMEOUT' : 'PIPELINE_EXTERNAL_FAILED', 502);
    return state.result;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', onAbort);
  }
}

// ---- ask page: the reply of POST /api/v3/ask ----
// Every field may be missing or of another type in a reply; the ask page reads them defensively.

export type AskMode = 'quotes' | 'synthesis';

export interface AskQuote {
  collectionId?: string | null;
  awemeId?: string | null;
  legacyNoteId?: string | null;
  title?: string | null;
  authorName?: string | null;
  refId?: string | null;
  refLabel?: string | null;
  sourceType?: string | null;
  sourceRefId?: string | null;
  quoteText?: string | null;
}

export interface AskStatement {
  statement?: string | null;
  refs?: string[] | null;
}

export interface AskPerspectiveReply extends AskStatement {
  label?: string | null;
}

export interface AskReply {
  refused?: boolean;
  refusalReason?: string | null;
  refusalMessage?: string | null;
  charged?: boolean;
  quotes?: AskQuote[] | null;
  synthesis?: {
    consensus?: AskStatement[] | null;
    perspectives?: AskPerspectiveReply[] | null;
    caveat?: string | null;
  } | null;
}

// ---- sign-in and browser companion pages: reply shapes ----
// Fields are optional because they come from the network; pages check each before use.

export interface ClaimReply {
  code?: string;
}

export interface EmailBindReply {
  emailMask?: string;
  scheduleTime?: string;
}

export interface EmailConfirmReply {
  email?: string;
  emailMask?: string;
  digestEnabled?: boolean;
  scheduleTime?: string;
}

export interface PairCodeReply {
  code?: string;
  expiresAt?: string | number;
  accountLabel?: string;
}

// ---- the account page: reply shapes ----

export interface DeviceRecord {
  sessionId?: string;
  deviceLabel?: string;
  clientType?: string;
  isCurrent?: boolean;
  lastSeenAt?: number;
}

export interface DevicesReply {
  devices?: DeviceRecord[];
}

export interface ReferralCode {
  code?: string;
  serial?: string | number;
  status?: string;
  rewardStatus?: string;
  rewardBonus?: number;
  masked?: boolean;
}

export interface ReferralSummary {
  maxCodes?: number;
  inviterBonus?: number;
  inviteeBonus?: number;
  monthlyCap?: number;
  monthlyGrantedCount?: number;
  totalEarnedUnits?: number;
  remainingCodeSlots?: number;
  codes?: ReferralCode[];
}

export interface ReferralsReply {
  summary?: ReferralSummary;
}

export interface GenerateReferralReply {
  summary?: ReferralSummary;
  created?: { code?: string };
}

export interface ExportItem {
  markdown?: string | null;
  title?: string | null;
  authorName?: string | null;
  author_name?: string | null;
}

export interface ExportReply {
  items?: ExportItem[];
  count?: number;
}

// ---- the QR sync card, the backlog bar and the shelf: reply shapes ----

export type QrJobStatusName = 'idle' | 'launching' | 'qr_ready' | 'scanned' | 'syncing' | 'done' | 'error';

// The cloud's QR sync job. Every field may be missing; counts then read as 0.
export interface QrJobStatus {
  status?: QrJobStatusName | string;
  qrDataUrl?: string | null;
  qrExpiresAt?: number | null;
  message?: string | null;
  error?: string | null;
  errorCode?: string | null;
  fetchedCount?: number;
  pooledCount?: number;
  queuedCount?: number;
  imagePostCount?: number;
  completedJobs?: number;
  activeJobs?: number;
  failedJobs?: number;
  totalJobs?: number;
  readyCount?: number;
  chatsCount?: number;
  currentJobTitle?: string | null;
  latestTitle?: string | null;
  latestAwemeId?: string | null;
  startedAt?: number | null;
  updatedAt?: number | null;
}

export interface CaptureSourcesReply {
  favorites?: boolean;
  likes?: boolean;
}

export interface BacklogPendingItem {
  awemeId: string;
  cost: number;
}

export interface SyncBacklog {
  readyCount?: number;
  activeJobs?: number;
  pendingConfirmCount?: number;
  needsResyncCount?: number;
  failedCount?: number;
  currentJobTitle?: string | null;
  latestTitle?: string | null;
  latestAwemeId?: string | null;
  estimatedCost15?: number;
  estimatedCost30?: number;
  affordablePendingCount?: number;
  estimatedCostAffordable?: number | null;
  credits?: number;
  pendingItems?: BacklogPendingItem[];
  totalCollections?: number;
  deepScan?: { stage?: string; totalScanned?: number } | null;
}

export interface EnrichMoreReply {
  startedCount?: number;
  estimatedCredits?: number;
  skippedForBudget?: number;
  activeJobs?: number;
  remainingPending?: number;
  credits?: number;
}

export type EnrichMoreBody =
  | { count: number }
  | { awemeIds: string[]; maxCredits?: number; idempotencyKey?: string };

export interface CaptureLinkReply {
  awemeId?: string;
  pooled?: boolean;
  mediaType?: string | null;
  hasDesktopDevice?: boolean;
  collectionId?: string | null;
}

// ---- reader page and margin notes: reply shapes ----

export interface NoteRecord {
  id?: string | null;
  ref_id?: string | null;
  quote_text?: string | null;
  comment_text?: string | null;
  created_at?: number | null;
}

export interface NotesReply {
  notes?: NoteRecord[] | null;
}

export interface CreatedNoteReply {
  note?: { id?: string | null } | null;
}

// ---- the daily bell and the capture scope: reply shapes ----

// A channel as the cloud lists it. The page reads these through the bell module, which keeps
// only the masked address.
export interface PushChannelReply {
  id?: string | number;
  kind?: string;
  name?: string;
  enabled?: boolean;
  endpointMask?: string;
}

export interface PushChannelsReply {
  channels?: PushChannelReply[];
}

export interface PushChannelCreated {
  channel?: { id?: string | number };
}

export interface PushTestReply {
  latencyMs?: number;
}

export interface CalendarUrlReply {
  webcalUrl?: string;
  httpsUrl?: string;
}

export interface ChatEntryReply {
  name?: string;
  kind?: string;
  lastTime?: string;
  preview?: string;
}

export interface ChatDirectoryReply {
  conversations?: ChatEntryReply[];
}

export interface CaptureSourcesSaved {
  favorites?: boolean;
  likes?: boolean;
  directMessages?: boolean;
  dmWhitelist?: string[];
  groupChats?: boolean;
  groupWhitelist?: string[];
  hiddenChats?: string[];
  comments?: boolean;
  commentsTopN?: number;
}

// ---- the shell and the daily issue: reply shapes ----

export interface TodayIssue {
  issueDate?: string;
  frozenAt?: number;
  headline?: { awemeId?: string; title?: string } | null;
  freshItems?: Array<{ awemeId?: string }>;
  totalCount?: number;
}

export interface IssueTodayReply {
  ok?: boolean;
  issue?: TodayIssue | null;
}

export interface CaptureSampleReply {
  awemeId?: string;
}

// ---- the catalogue ----

// ---- the shapes the replies are read through ----

// The body itself must be a JSON object; its fields are read later by the note builders.
const whole: Read<Json> = (v) => v as Json;
const texts = list(title);
const refs = list(title, 20);
const ME = obj({
  user: obj({ id: key, serial: key, email: title, pendingEmail: obj({ email: title, emailMask: title }) }),
  mode: title,
  quota: numbers,
  rules: numbers,
  hasDesktopDevice: bool,
  hasExtensionDevice: bool,
}) as Read<Me>;
const LIBRARY = obj<{ total?: number; items?: unknown[] }>({
  total: num,
  items: (v) => (Array.isArray(v) ? v : undefined),
});
const ISSUE = obj<IssueTodayReply>({
  ok: bool,
  issue: obj<TodayIssue>({
    issueDate: title,
    frozenAt: num,
    headline: obj({ awemeId: key, title }),
    freshItems: list(obj({ awemeId: key })),
    totalCount: num,
  }),
});
const STATEMENT = { statement: line, refs };
const ASK = obj<AskReply>({
  refused: bool,
  refusalReason: title,
  refusalMessage: line,
  charged: bool,
  quotes: list(
    obj<AskQuote>({
      collectionId: key,
      awemeId: key,
      legacyNoteId: key,
      title,
      authorName: title,
      refId: title,
      refLabel: title,
      sourceType: title,
      sourceRefId: title,
      quoteText: line,
    }),
  ),
  synthesis: obj({
    consensus: list(obj<AskStatement>(STATEMENT)),
    perspectives: list(obj<AskPerspectiveReply>({ ...STATEMENT, label: title })),
    caveat: line,
  }),
});
const QR = obj<QrJobStatus>({
  status: title,
  qrDataUrl: image,
  qrExpiresAt: num,
  message: line,
  error: title,
  errorCode: title,
  fetchedCount: num,
  pooledCount: num,
  queuedCount: num,
  imagePostCount: num,
  completedJobs: num,
  activeJobs: num,
  failedJobs: num,
  totalJobs: num,
  readyCount: num,
  chatsCount: num,
  currentJobTitle: title,
  latestTitle: title,
  latestAwemeId: key,
  startedAt: num,
  updatedAt: num,
});
const BACKLOG = obj<SyncBacklog>({
  readyCount: num,
  activeJobs: num,
  pendingConfirmCount: num,
  needsResyncCount: num,
  failedCount: num,
  currentJobTitle: title,
  latestTitle: title,
  latestAwemeId: key,
  estimatedCost15: num,
  estimatedCost30: num,
  affordablePendingCount: num,
  estimatedCostAffordable: num,
  credits: num,
  pendingItems: list(named(obj<BacklogPendingItem>({ awemeId: key, cost: num }), 'awemeId')),
  totalCollections: num,
  deepScan: obj({ stage: title, totalScanned: num }),
});
const ENRICHED = obj<EnrichMoreReply>({
  startedCount: num,
  estimatedCredits: num,
  skippedForBudget: num,
  activeJobs: num,
  remainingPending: num,
  credits: num,
});
const SOURCES = obj<CaptureSourcesSaved>({
  favorites: bool,
  likes: bool,
  directMessages: bool,
  dmWhitelist: texts,
  groupChats: bool,
  groupWhitelist: texts,
  hiddenChats: texts,
  comments: bool,
  commentsTopN: num,
});
const SINGLE_LINK = obj({ content: obj({ aweme_id: key }), quota: numbers, cached: bool, unitsCharged: num }) as Read<Json>;
const REFERRALS = obj<ReferralSummary>({
  maxCodes: num,
  inviterBonus: num,
  inviteeBonus: num,
  monthlyCap: num,
  monthlyGrantedCount: num,
  totalEarnedUnits: num,
  remainingCodeSlots: num,
  codes: list(
    obj<ReferralCode>({ code: title, serial: key, status: title, rewardStatus: title, rewardBonus: num, masked: bool }),
  ),
});
const ID = obj({ id: key });

export interface LibraryQuery {
  limit?: number;
  offset?: number;
  col?: string;
  status?: string;
  includeLegacy?: boolean;
}

// A path rule that refuses an id throws while the path is being built; every method turns that
// into a rejected promise, so callers only ever handle failures in one place.
function rejectingThrows<T extends Record<string, (...args: never[]) => Promise<unknown>>>(methods: T): T {
  const out: Record<string, unknown> = {};
  for (const [name, fn] of Object.entries(methods)) {
    out[name] = (...args: never[]) => {
      try {
        return fn(...args);
      } catch (err) {
        return Promise.reject(err);
      }
    };
  }
  return out as T;
}

// The first sign-in check leaves as soon as the entry module runs, not once the style sheet is
// in and the interface has mounted: its answer decides the first page, and it is mostly waiting
// on the cloud, so it travels while the rest loads. The sign-in state's first refresh takes
// that request instead of sending its own; every later check is a request of its own.
let accountCheck: ReturnType<typeof sendAccountCheck> | null = null;

const sendAccountCheck = () => request('/api/v3/auth/me', {}, ME);

// Sends the check (once) and gives it, for the boot module to see where the answer leads.
export function startAccountCheck(): ReturnType<typeof sendAccountCheck> {
  if (accountCheck) return accountCheck;
  performance.mark('vesperly:account-asked');
  const check = sendAccountCheck();
  accountCheck = check;
  // Settled for the start-up timeline; a failure is the taker's to handle.
  check.then(
    () => performance.mark('vesperly:account-answered'),
    () => performance.mark('vesperly:account-answered'),
  );
  return check;
}

function takeAccountCheck(): ReturnType<typeof sendAccountCheck> | null {
  const check = accountCheck;
  accountCheck = null;
  return check;
}

export const api = rejectingThrows({
  me: () => takeAccountCheck() ?? sendAccountCheck(),
  logout: () => request('/api/v3/auth/logout', jsonBody({})),
  redeem: (code: string, deviceLabel?: string) =>
    request('/api/v3/auth/redeem', jsonBody(withOptional({ code, clientType: clientType() }, { deviceLabel }))),
  claimDrop: (dropCode: string, requestKey: string, deviceLabel?: string) =>
    request(
      '/api/v3/auth/claim',
      jsonBody(withOptional({ dropCode, requestKey, clientType: clientType() }, { deviceLabel })),
      obj<ClaimReply>({ code: title }),
    ),
  requestEmailBind: (email: string, opts: { enableDigest?: boolean; scheduleTime?: string } = {}) =>
    request(
      '/api/v3/auth/email-bind/request',
      jsonBody(withOptional({ email, enableDigest: opts.enableDigest !== false }, { scheduleTime: opts.scheduleTime })),
      obj<EmailBindReply>({ emailMask: title, scheduleTime: title }),
    ),
  confirmEmailBind: (token: string) =>
    request(
      '/api/v3/auth/email-bind/confirm',
      jsonBody({ token }),
      obj<EmailConfirmReply>({ email: title, emailMask: title, digestEnabled: bool, scheduleTime: title }),
    ),
  requestEmailOtp: (email: string) => request('/api/v3/auth/email-otp/request', jsonBody({ email })),
  verifyEmailOtp: (email: string, code: string) =>
    request('/api/v3/auth/email-otp/verify', jsonBody({ email, code, clientType: clientType() })),
  pairCode: (targetClientType = 'web', opts: { codeChallenge?: string; nonce?: string } = {}) =>
    request(
      '/api/v3/auth/pair-code',
      jsonBody(withOptional({ targetClientType }, { codeChallenge: opts.codeChallenge, nonce: opts.nonce })),
      obj<PairCodeReply>({ code: title, expiresAt: (v) => num(v) ?? title(v), accountLabel: title }),
    ),
  pairRedeem: (code: string, clientTypeValue = 'web', deviceLabel?: string) =>
    request('/api/v3/auth/pair-redeem', jsonBody(withOptional({ code, clientType: clientTypeValue }, { deviceLabel }))),
  devices: () =>
    request(
      '/api/v3/auth/devices',
      {},
      obj<DevicesReply>({
        devices: list(
          named(
            obj<DeviceRecord>({ sessionId: key, deviceLabel: title, clientType: title, isCurrent: bool, lastSeenAt: num }),
            'sessionId',
          ),
        ),
      }),
    ),
  revokeDevice: (sessionId: string) => request(`/api/v3/auth/devices/${segment(sessionId)}`, { method: 'DELETE' }),

  library: (q: LibraryQuery = {}) =>
    request(
      `/api/v3/library${query([
        ['limit', q.limit ? String(q.limit) : undefined],
        ['offset', q.offset ? String(q.offset) : undefined],
        ['col', q.col],
        ['status', q.status],
        ['includeLegacy', q.includeLegacy === false ? '0' : undefined],
      ])}`,
      {},
      LIBRARY,
    ),
  itemDetail: (awemeId: string, signal?: AbortSignal) =>
    request(`/api/v3/items/${segment(awemeId)}`, signal ? { signal } : {}, whole),
  legacyDetail: (id: string, signal?: AbortSignal) =>
    request(`/api/v3/legacy/${segment(id)}`, signal ? { signal } : {}, whole),
  content: (id: string, signal?: AbortSignal) =>
    request(`/api/single-link/content/${segment(id)}`, signal ? { signal } : {}, whole),
  patchReading: (collectionId: string, patch: Json) =>
    request(`/api/v3/reading/${segment(collectionId)}`, jsonBody(patch, 'PATCH')),
  issueToday: () => request('/api/v3/issues/today', {}, ISSUE),
  listNotes: (collectionId?: string) =>
    request(
      `/api/v3/notes${query([['collectionId', collectionId]])}`,
      {},
      obj<NotesReply>({
        notes: list(obj<NoteRecord>({ id: key, ref_id: title, quote_text: line, comment_text: line, created_at: num })),
      }),
    ),
  createNote: (note: { collectionId: string; refId: string; quoteText: string; commentText: string; color: string }) =>
    request('/api/v3/notes', jsonBody(note), obj<CreatedNoteReply>({ note: ID })),
  updateNote: (id: string, patch: { commentText: string }) =>
    request(`/api/v3/notes/${segment(id)}`, jsonBody(patch, 'PATCH')),
  deleteNote: (id: string) => request(`/api/v3/notes/${segment(id)}`, { method: 'DELETE' }),
  ask: (question: string, mode: AskMode = 'quotes', limit = 12, signal?: AbortSignal) =>
    // a synthesis may take its time in the cloud
    request('/api/v3/ask', { ...jsonBody({ question, mode, limit }), timeoutMs: 90_000, ...(signal ? { signal } : {}) }, ASK),
  exportItems: (opts: { awemeId?: string; legacyNoteId?: string } = {}) =>
    request(
      `/api/v3/export${query([
        ['awemeId', opts.awemeId],
        ['legacyNoteId', opts.legacyNoteId],
      ])}`,
      {},
      obj<ExportReply>({
        items: list(obj<ExportItem>({ markdown: str(RAW), title, authorName: title, author_name: title }), 20_000),
        count: num,
      }),
    ),

  captureLink: (text: string, signal?: AbortSignal) =>
    request(
      '/api/v3/capture/link',
      { ...jsonBody({ text }), signal },
      obj<CaptureLinkReply>({ awemeId: key, pooled: bool, mediaType: title, hasDesktopDevice: bool, collectionId: key }),
    ),
  captureSample: () => request('/api/v3/capture/sample', jsonBody({}), obj<CaptureSampleReply>({ awemeId: key })),
  withdrawCapture: (collectionId: string) =>
    request(`/api/v3/capture/${segment(collectionId)}`, { method: 'DELETE' }),
  async streamSingleLink(
    text: string,
    onProgress: (e: ProgressEvent) => void,
    signal?: AbortSignal,
    timeoutMs?: number,
  ): Promise<Json> {
    if (isDesktop()) {
      const result = await request(SINGLE_LINK_PATH, { ...jsonBody({ text }), timeoutMs: STREAM_TIMEOUT_MS, signal }, SINGLE_LINK);
      onProgress({ type: 'result', result });
      return result;
    }
    return SINGLE_LINK(await browserSingleLink(text, onProgress, signal, timeoutMs ?? STREAM_TIMEOUT_MS)) ?? {};
  },
  syncBacklog: () => request('/api/v3/sync/backlog', {}, BACKLOG),
  enrichMore: (body: EnrichMoreBody | Json) => request('/api/v3/sync/enrich-more', jsonBody(body), ENRICHED),
  douyinQrStart: (body: Json) => request('/api/v3/douyin-qr/start', jsonBody(body), QR),
  douyinQrStatus: () => request('/api/v3/douyin-qr/status', {}, QR),
  douyinQrCancel: () => request('/api/v3/douyin-qr/cancel', jsonBody({}), QR),
  v3CaptureSources: () => request<CaptureSourcesReply>('/api/v3/capture-sources', {}, SOURCES),
  saveV3CaptureSources: (sources: Json) => request('/api/v3/capture-sources', jsonBody(sources, 'PUT'), SOURCES),
  v3ChatDirectory: () =>
    request(
      '/api/v3/chats',
      {},
      obj<ChatDirectoryReply>({
        conversations: list(obj<ChatEntryReply>({ name: title, kind: title, lastTime: title, preview: line })),
      }),
    ),

  pushChannels: () =>
    request(
      '/api/v3/push/channels',
      {},
      obj<PushChannelsReply>({
        channels: list(obj<PushChannelReply>({ id: key, kind: title, name: title, enabled: bool, endpointMask: title })),
      }),
    ),
  createPushChannel: (channel: Json) =>
    request('/api/v3/push/channels', jsonBody(channel), obj<PushChannelCreated>({ channel: ID })),
  updatePushChannel: (id: string, patch: Json) =>
    request(`/api/v3/push/channels/${segment(id)}`, jsonBody(patch, 'PATCH')),
  testPushChannel: (id: string) =>
    request(`/api/v3/push/channels/${segment(id)}/test`, jsonBody({}), obj<PushTestReply>({ latencyMs: num })),
  calendarUrl: (opts: { time?: string; weekdaysOnly?: boolean } = {}) =>
    request(
      `/api/v3/push/calendar-url${query([
        ['time', opts.time],
        ['weekdaysOnly', opts.weekdaysOnly === true ? '1' : undefined],
      ])}`,
      {},
      obj<CalendarUrlReply>({ webcalUrl: line, httpsUrl: line }),
    ),
  referrals: () => request('/api/v3/referrals', {}, obj<ReferralsReply>({ summary: REFERRALS })),
  generateReferral: () =>
    request(
      '/api/v3/referrals/generate',
      jsonBody({}),
      obj<GenerateReferralReply>({ summary: REFERRALS, created: obj({ code: title }) }),
    ),
  submitFeedback: (feedback: Json) => request('/api/v3/feedback', jsonBody(feedback)),
  // The local reading server's calls are left out: the pages keep no local branch.
});

export { errorMessage };
