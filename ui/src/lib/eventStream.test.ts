// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { eventParser, openFetchStream } from './eventStream';
import { flush } from '../test/deferred';

describe('the event stream parser', () => {
  it.each([
    ['LF line ends', ['event: answer\ndata: {"id":"1"}\n\n'], [['answer', '{"id":"1"}']]],
    ['CR LF line ends', ['event: answer\r\ndata: 1\r\n\r\n'], [['answer', '1']]],
    ['CR line ends', ['data: 1\r\r'], [['message', '1']]],
    ['a CR LF split between pieces', ['data: 1\r', '\n\r', '\n'], [['message', '1']]],
    ['an event split anywhere', ['ev', 'ent: data-chan', 'ged\nda', 'ta: x\n', '\n'], [['data-changed', 'x']]],
    ['data over several lines', ['data: a\ndata: b\n\n'], [['message', 'a\nb']]],
    ['comments and pings', [': ready\n\n: ping\n\nretry: 1000\n\n'], []],
    ['a value without its space and a field without a colon', ['event:x\ndata:1\ndata\n\n'], [['x', '1\n']]],
    ['an event name that does not outlive its event', ['event: a\ndata: 1\n\ndata: 2\n\n'], [['a', '1'], ['message', '2']]],
    ['an event still without its blank line', ['data: 1\n'], []],
  ])('reads %s', (_case, pieces, events) => {
    const seen: [string, string][] = [];
    const push = eventParser((type, data) => seen.push([type, data]));
    for (const piece of pieces) push(piece);
    expect(seen).toEqual(events);
  });
});

/** A response whose body gives `pieces` and then ends. */
function streamed(status: number, pieces: string[]): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const piece of pieces) controller.enqueue(new TextEncoder().encode(piece));
      controller.close();
    },
  });
  return new Response(body, { status });
}

function listen(stream: ReturnType<typeof openFetchStream>, types: string[]) {
  const seen: string[] = [];
  for (const type of types) stream.addEventListener(type, (event) => seen.push(event.data ? `${type} ${event.data}` : type));
  return seen;
}

describe('a stream read with fetch', () => {
  it('sends its headers, opens, hands on its events and fails when the core ends it', async () => {
    const fetch = vi.fn(async () => streamed(200, ['retry: 1000\n: ready\n\n', 'event: data-changed\ndata: null\n\n']));
    const stream = openFetchStream(fetch, '/api/events?stream=s', { Authorization: 'Bearer t' });
    const seen = listen(stream, ['open', 'data-changed', 'refused', 'error']);
    await vi.waitFor(() => expect(seen).toEqual(['open', 'data-changed null', 'error']));
    const [url, init] = fetch.mock.calls[0]! as unknown as [string, RequestInit];
    expect(url).toBe('/api/events?stream=s');
    expect(init.headers).toEqual({ Accept: 'text/event-stream', Authorization: 'Bearer t' });
  });

  it.each([
    ['a refused token', async () => new Response('"Open Quorvane…"', { status: 401 }), ['refused']],
    ['another refusal', async () => new Response('"…"', { status: 403 }), ['error']],
    ['a core that is away', async () => Promise.reject(new TypeError('Failed to fetch')), ['error']],
  ])('says %s without opening', async (_case, answer, expected) => {
    const stream = openFetchStream(vi.fn(answer), '/api/events?stream=s', {});
    const seen = listen(stream, ['open', 'refused', 'error']);
    await vi.waitFor(() => expect(seen).toEqual(expected));
  });

  it('says nothing more once closed, and stops the request', async () => {
    let signal: AbortSignal | undefined;
    const fetch = vi.fn(async (_url: string, init: RequestInit) => {
      signal = init.signal ?? undefined;
      return streamed(200, ['data: 1\n\n']);
    });
    const stream = openFetchStream(fetch, '/api/events?stream=s', {});
    const seen = listen(stream, ['open', 'message', 'error']);
    stream.close();
    await flush();
    expect(seen).toEqual([]);
    expect(signal?.aborted).toBe(true);
  });
});
