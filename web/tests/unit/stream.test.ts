import { describe, expect, test, vi } from 'vitest';
import { api } from '../../src/data/api';
import { installFetch, installWindow } from './support';

const enc = new TextEncoder();

// Splits the stream's bytes at the given offsets, so that lines, blank lines and even
// multi-byte characters arrive in pieces.
function streamOf(text: string, cuts: number[]): ReadableStream<Uint8Array> {
  const bytes = enc.encode(text);
  const pieces: Uint8Array[] = [];
  let at = 0;
  for (const cut of [...cuts, bytes.length]) {
    if (cut > at) pieces.push(bytes.slice(at, cut));
    at = Math.max(at, cut);
  }
  return new ReadableStream({
    pull(controller) {
      const next = pieces.shift();
      if (next) controller.enqueue(next);
      else controller.close();
    },
  });
}

function sse(text: string, cuts: number[] = []) {
  installWindow({});
  return installFetch(
    () => new Response(streamOf(text, cuts), { status: 200, headers: { 'content-type': 'Text/Event-Stream; charset=utf-8' } }),
  );
}

const STREAM = [
  ': keep-alive',
  '',
  'event: progress',
  'data: {"stage":"metadata"}',
  '',
  'event: progress',
  'data: {"stage":"uploading"}',
  '',
  'data: {"type":"meta","meta":{"title":"睡前故事"},"units":2}',
  '',
  'event: progress\r\ndata: {"stage":"summarizing"}\r\n',
  'event: result',
  'data: {"content":',
  'data:  {"aweme_id":"7301"}, "cached": false}',
  '',
  'event: progress',
  'data: {"stage":"transcribing"}',
  '',
  '',
].join('\n');

const EXPECTED = [
  { type: 'progress', stage: 'metadata' },
  { type: 'meta', meta: { title: '睡前故事' }, units: 2 },
  { type: 'progress', stage: 'summarizing' },
  { type: 'result', result: { content: { aweme_id: '7301' }, cached: false } },
];

describe('browser single-link stream', () => {
  const total = enc.encode(STREAM).length;
  const splits: Array<[string, number[]]> = [
    ['one chunk', []],
    ['byte by byte', Array.from({ length: total }, (_, i) => i + 1)],
    ['inside the blank line and the CR LF', [STREAM.indexOf('\n\n') + 1, STREAM.indexOf('\r') + 1]],
    ['inside a Chinese character', [enc.encode(STREAM.slice(0, STREAM.indexOf('睡'))).length + 1]],
  ];
  test.each(splits)('%s', async (_label, cuts) => {
    const calls = sse(STREAM, cuts);
    const progress: unknown[] = [];
    const result = await api.streamSingleLink('https://v.douyin.com/abc/', (e) => progress.push(e));
    expect(result).toEqual({ content: { aweme_id: '7301' }, cached: false });
    // the stream is done at the result: the later progress block is never read
    expect(progress).toEqual(EXPECTED);
    const init = calls[0]?.init as RequestInit;
    expect(calls[0]?.url).toBe('/api/v2/pipeline/single-link');
    expect(init.method).toBe('POST');
    expect(init.credentials).toBe('same-origin');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Accept: 'text/event-stream' });
    expect(init.body).toBe('{"text":"https://v.douyin.com/abc/"}');
  });

  test.each([
    ['[DONE] before any result', 'data: [DONE]\n\nevent: result\ndata: {"x":1}\n\n', 'PIPELINE_EXTERNAL_FAILED', 502, undefined],
    ['an error event with a code', 'event: error\ndata: {"error":{"code":"SYSTEM_BUSY","retryAfter":20}}\n\n', 'SYSTEM_BUSY', 502, 20],
    ['an error event with a text', 'event: error\ndata: {"error":"VIDEO_TOO_LONG"}\n\n', 'VIDEO_TOO_LONG', 502, undefined],
    ['an error event without a code', 'event: error\ndata: {"message":"x"}\n\n', 'PIPELINE_EXTERNAL_FAILED', 502, undefined],
    ['an end without a result', 'event: progress\ndata: {"stage":"metadata"}\n\n', 'PIPELINE_EXTERNAL_FAILED', 502, undefined],
  ])('%s', async (_label, text, code, status, retryAfter) => {
    sse(text);
    await expect(api.streamSingleLink('x', () => {})).rejects.toMatchObject({ code, status, retryAfter });
  });

  test('a last block without the closing blank line still counts', async () => {
    sse('event: result\ndata: {"cached":true}');
    expect(await api.streamSingleLink('x', () => {})).toEqual({ cached: true });
  });

  test('a JSON reply instead of a stream is the result; an unreadable one is PIPELINE_EXTERNAL_FAILED', async () => {
    installWindow({});
    installFetch(() => new Response('{"content":{"aweme_id":"9"}}', { status: 200, headers: { 'content-type': 'application/json' } }));
    const progress = vi.fn();
    expect(await api.streamSingleLink('x', progress)).toEqual({ content: { aweme_id: '9' } });
    expect(progress).toHaveBeenCalledWith({ type: 'result', result: { content: { aweme_id: '9' } } });
    installFetch(() => new Response('<html>', { status: 200, headers: { 'content-type': 'text/html' } }));
    await expect(api.streamSingleLink('x', progress)).rejects.toMatchObject({ code: 'PIPELINE_EXTERNAL_FAILED', status: 502 });
  });

  test.each([
    [404, '', 'REQUEST_FAILED'],
    [429, '{"error":{"code":"TOO_MANY_REQUESTS","retryAfter":5}}', 'TOO_MANY_REQUESTS'],
  ])('a %i reply (no NOT_FOUND mapping here)', async (status, body, code) => {
    installWindow({});
    installFetch(() => new Response(body, { status }));
    await expect(api.streamSingleLink('x', () => {})).rejects.toMatchObject({ code, status });
  });

  // A body that never sends anything but honours the abort signal, as fetch's does.
  function hangingStream() {
    installWindow({});
    return installFetch((_url, init) => {
      const signal = init?.signal as AbortSignal;
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(enc.encode('event: progress\ndata: {"stage":"metadata"}\n\n'));
          signal.addEventListener('abort', () => controller.error(new DOMException('aborted', 'AbortError')));
        },
      });
      return new Response(body, { status: 200, headers: { 'content-type': 'text/event-stream' } });
    });
  }

  test('the time limit ends a silent stream with STREAM_TIMEOUT', async () => {
    vi.useFakeTimers();
    hangingStream();
    const progress = vi.fn();
    const run = api.streamSingleLink('x', progress, undefined, 1000);
    const outcome = expect(run).rejects.toMatchObject({ code: 'STREAM_TIMEOUT', status: 0 });
    await vi.advanceTimersByTimeAsync(999);
    expect(progress).toHaveBeenCalledWith({ type: 'progress', stage: 'metadata' });
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
  });

  test('the default time limit is 180 s', async () => {
    vi.useFakeTimers();
    hangingStream();
    let settled = false;
    const run = api.streamSingleLink('x', () => {}).finally(() => (settled = true));
    const outcome = expect(run).rejects.toMatchObject({ code: 'STREAM_TIMEOUT' });
    await vi.advanceTimersByTimeAsync(179_999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
  });

  test("the caller's abort gives REQUEST_ABORTED, also when already aborted", async () => {
    hangingStream();
    const controller = new AbortController();
    const run = api.streamSingleLink('x', () => {}, controller.signal);
    setTimeout(() => controller.abort(), 10);
    await expect(run).rejects.toMatchObject({ code: 'REQUEST_ABORTED' });
    installWindow({});
    installFetch((_u, init) => {
      if ((init?.signal as AbortSignal).aborted) throw new DOMException('aborted', 'AbortError');
      return new Response('{}', { status: 200 });
    });
    await expect(api.streamSingleLink('x', () => {}, AbortSignal.abort())).rejects.toMatchObject({ code: 'REQUEST_ABORTED' });
  });

  test('a failed fetch is NETWORK_ERROR', async () => {
    installWindow({});
    installFetch(() => {
      throw new TypeError('Failed to fetch');
    });
    await expect(api.streamSingleLink('x', () => {})).rejects.toMatchObject({ code: 'NETWORK_ERROR', status: 0 });
  });
});
