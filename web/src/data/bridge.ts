// The one way into the desktop program. Pages never touch the shell's script objects;
// off the desktop every method degrades the same fixed way so the pages run in a browser.
import type {
  CaptureSnapshot,
  DesktopApiResponse,
  DesktopAuthResponse,
  OpenDailyIssuePayload,
  PairSuccessSummary,
  ScheduleConfig,
  StreamEventPayload,
  TestNotificationResult,
} from './desktop-types';
import { bool, line, list, num, obj, title, type Read } from './read';

type InvokeFn = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
type Unlisten = () => void;
interface ShellEvent {
  event: string;
  payload: unknown;
}
type ListenFn = (event: string, handler: (e: ShellEvent) => void) => Promise<Unlisten>;
interface ShellChannel {
  onmessage: ((message: unknown) => void) | null;
}
type ChannelCtor = new () => ShellChannel;

interface PageGlobal {
  navigator?: { userAgent?: string };
  __VESPERLY_INTERNALS__?: { invoke?: unknown };
  __VESPERLY__?: {
    core?: { invoke?: unknown; Channel?: unknown };
    event?: { listen?: unknown };
  };
}

const POLL_INTERVAL_MS = 3000;
const SINGLE_LINK_PATH = '/api/v2/pipeline/single-link';

function pageGlobal(): PageGlobal | undefined {
  return (globalThis as { window?: PageGlobal }).window;
}

function unavailable(): Error {
  return new Error('DESKTOP_UNAVAILABLE');
}

export function isDesktop(): boolean {
  const w = pageGlobal();
  return w !== undefined && w !== null && w.__VESPERLY_INTERNALS__ != null;
}

export function invokeCommand<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  const w = pageGlobal();
  if (!w) throw unavailable();
  const fn = w.__VESPERLY_INTERNALS__?.invoke ?? w.__VESPERLY__?.core?.invoke;
  if (typeof fn !== 'function') throw new Error('DESKTOP_INVOKE_MISSING');
  return (fn as InvokeFn)(name, args) as Promise<T>;
}

function listenFn(): ListenFn | null {
  const fn = pageGlobal()?.__VESPERLY__?.event?.listen;
  return typeof fn === 'function' ? (fn as ListenFn) : null;
}

function channelCtor(): ChannelCtor | null {
  const ctor = pageGlobal()?.__VESPERLY__?.core?.Channel;
  return typeof ctor === 'function' ? (ctor as ChannelCtor) : null;
}

export function platformLabel(platform?: unknown): string {
  const p = String(title(platform) ?? '').toLowerCase();
  if (p === 'windows') return 'Windows 桌面端';
  if (p === 'macos') return 'macOS 桌面端';
  const ua = pageGlobal()?.navigator?.userAgent ?? '';
  return ua.toLowerCase().includes('windows') ? 'Windows 桌面端' : '晓笺桌面端';
}

const SCHEDULE = obj({
  enabled: bool,
  primary_time: title,
  morning_time: title,
  timezone_mode: title,
  morning_bell_enabled: bool,
  morning_bell_time: title,
});

// The snapshot as the pages read it. A field of another type is absent; the schedule is always
// an object, since the bell writes it back with one time changed.
const readSnapshot = obj({
  platform: title,
  stage: title,
  stage_title: title,
  stage_subtitle: line,
  total_unique: num,
  last_sync_display: title,
  schedule: (v) => SCHEDULE(v) ?? {},
  pending_quote: obj({
    quoteId: title,
    freeReadyCount: num,
    pendingVideoIds: list(title),
    pendingVideoCount: num,
    estimatedMaxCredits: num,
    unsupportedLongCount: num,
    unsupportedImageCount: num,
    credits: num,
    affordableCount: num,
    affordableCredits: num,
  }),
}) as unknown as Read<CaptureSnapshot>;
const snap = (v: unknown) => readSnapshot(v) ?? null;

// Desktop-only command: throws off the desktop, invokes otherwise.
async function command<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  if (!isDesktop()) throw unavailable();
  return invokeCommand<T>(name, args);
}

async function getSnapshot(): Promise<CaptureSnapshot | null> {
  if (!isDesktop()) return null;
  try {
    return snap(await invokeCommand('get_capture_snapshot'));
  } catch {
    return null;
  }
}

async function subscribeSnapshot(handler: (snapshot: CaptureSnapshot) => void): Promise<Unlisten> {
  if (!isDesktop()) return () => {};
  const listen = listenFn();
  if (listen) {
    try {
      return await listen('capture-updated', (e) => {
        const snapshot = readSnapshot(e?.payload);
        if (snapshot) handler(snapshot);
      });
    } catch {
      // the shell refused the listener: fall back to polling below
    }
  }
  // A tick is skipped while the previous answer is still out, so a slow older snapshot can
  // never arrive after (and overwrite) a newer one.
  let pending = false;
  let stopped = false;
  const timer = setInterval(() => {
    if (pending || stopped) return;
    pending = true;
    void getSnapshot().then((snapshot) => {
      pending = false;
      if (!stopped && snapshot) handler(snapshot);
    });
  }, POLL_INTERVAL_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}

async function subscribeOpenDailyIssue(handler: (payload: OpenDailyIssuePayload) => void): Promise<Unlisten> {
  const noop = () => {};
  if (!isDesktop()) return noop;
  const listen = listenFn();
  if (!listen) return noop;
  try {
    return await listen('open-daily-issue', (e) => {
      if (e && e.payload != null) handler(e.payload as OpenDailyIssuePayload);
    });
  } catch {
    return noop;
  }
}

async function streamSingleLink(text: string, onEvent: (message: StreamEventPayload) => void): Promise<void> {
  if (!isDesktop()) throw unavailable();
  const Channel = channelCtor();
  if (Channel) {
    const channel = new Channel();
    channel.onmessage = (message) => onEvent(message as StreamEventPayload);
    await invokeCommand('desktop_stream_single_link', { text, onEvent: channel });
    return;
  }
  const reply = await invokeCommand<DesktopApiResponse>('desktop_api_request', {
    method: 'POST',
    path: SINGLE_LINK_PATH,
    body: JSON.stringify({ text }),
  });
  if (reply.status >= 200 && reply.status <= 299) {
    onEvent({ kind: 'event', event: 'result', data: reply.body });
    onEvent({ kind: 'done', status: reply.status });
    return;
  }
  onEvent({ kind: 'error', message: reply.body, status: reply.status });
  throw new Error(`HTTP_${reply.status}`);
}

export const desktopBridge = {
  isDesktop,
  platformLabel,
  getSnapshot,
  async startSyncNow(trigger: string = 'manual'): Promise<void> {
    await command('start_auto_sync', { trigger });
  },
  cancelSync: () => command('cancel_sync').then(snap),
  async focusLogin(): Promise<void> {
    await command('stop_or_focus_login');
  },
  updateSchedule: (config: ScheduleConfig) => command('update_schedule_config', { config }).then(snap),
  toggleSchedulePaused: () => command('toggle_schedule_paused').then(snap),
  testMorningNotification: () => command<TestNotificationResult>('test_morning_notification'),
  pairWithCode: (code: string, deviceName: string) =>
    command<PairSuccessSummary>('pair_device_with_code', { code, deviceName }),
  disconnectDevice: () => command('disconnect_device').then(snap),
  // With a request id the call can be stopped by cancelApiRequest; without one it is sent as
  // it always was.
  apiRequest: (method: string, path: string, body?: string | null, requestId?: string) =>
    command<DesktopApiResponse>('desktop_api_request', {
      method,
      path,
      body: typeof body === 'string' ? body : null,
      ...(requestId === undefined ? {} : { requestId }),
    }),
  // Stops this page's call of that id: true when it was still out, false when there is none
  // (never sent, or already answered).
  cancelApiRequest: (requestId: string) => command<boolean>('cancel_desktop_api_request', { requestId }),
  authRequest: (path: string, body?: string | null) =>
    command<DesktopAuthResponse>('desktop_auth_request', { path, body: typeof body === 'string' ? body : null }),
  streamSingleLink,
  subscribeSnapshot,
  subscribeOpenDailyIssue,
};

export type DesktopBridge = typeof desktopBridge;
