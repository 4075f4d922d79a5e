// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createBridge } from './bridge';
import type { BridgeEnv, EventStream } from './bridge';
import { deferred, flush } from '../test/deferred';

class FakeStream implements EventStream {
  readyState = 0;
  closed = false;
  private listeners = new Map<string, ((event: MessageEvent) => void)[]>();

  constructor(
    readonly url: string,
    readonly headers: Record<string, string> = {},
  ) {}

  addEventListener(type: string, listener: (event: MessageEvent) => void): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  close(): void {
    this.closed = true;
    this.readyState = 2;
  }

  emit(type: string, data?: unknown): void {
    if (type === 'open') this.readyState = 1;
    const event = new MessageEvent(type, { data: data === undefined ? '' : JSON.stringify(data) });
    for (const listener of this.listeners.get(type) ?? []) listener(event);
  }

  /** The stream failing, as when the core is away. */
  fail(): void {
    this.readyState = 2;
    for (const listener of this.listeners.get('error') ?? []) listener(new MessageEvent('error'));
  }

  /** The core refusing the stream's token. */
  refuse(): void {
    this.readyState = 2;
    for (const listener of this.listeners.get('refused') ?? []) listener(new MessageEvent('refused'));
  }
}

interface FakeResponse {
  status: number;
  text(): Promise<string>;
  arrayBuffer(): Promise<ArrayBuffer>;
}

function response(status: number, body: string | Promise<string>): FakeResponse {
  return {
    status,
    text: () => Promise.resolve(body),
    arrayBuffer: async () => new TextEncoder().encode(await body).buffer as ArrayBuffer,
  };
}

function setup(extra: Partial<BridgeEnv> = {}) {
  const streams: FakeStream[] = [];
  const answers: (FakeResponse | Promise<FakeResponse> | Error)[] = [];
  const fetch = vi.fn(async (_url: string, _init: RequestInit) => {
    const next = answers.shift();
    if (!next) throw new Error('no answer scripted');
    if (next instanceof Error) throw next;
    return (await next) as unknown as Response;
  });
  const bridge = createBridge({
    fetch,
    openStream: (url, headers) => {
      const stream = new FakeStream(url, headers);
      streams.push(stream);
      return stream;
    },
    reopenDelayMs: 1000,
    ...extra,
  });
  const stream = () => {
    const last = streams[streams.length - 1];
    if (!last) throw new Error('no stream opened');
    return last;
  };
  return { bridge, fetch, streams, stream, answers };
}

/** A bridge whose stream is already open. */
async function openBridge(extra: Partial<BridgeEnv> = {}) {
  const env = setup(extra);
  env.bridge.onDataChanged(() => {});
  env.stream().emit('open');
  await flush();
  return env;
}

afterEach(() => {
  vi.useRealTimers();
});

// Answers that fail a call, and the error text each gives.
const failedAnswers: [string, FakeResponse | Error, string][] = [
  ['a 400 with the error text', response(400, '"Site not found"'), 'Site not found'],
  ['a 401 with a text body', response(401, '"Not authorised"'), 'Not authorised'],
  ['a 413 with a plain body', response(413, 'Payload Too Large'), 'HTTP 413'],
  ['a 500 with an empty body', response(500, ''), 'HTTP 500'],
  ['a 400 whose body is no text', response(400, '{"error":"x"}'), 'HTTP 400'],
  ['a 200 that is not JSON', response(200, '<html>'), 'Unreadable answer to get_site'],
  ['a 202 without a call id', response(202, '{}'), 'Unreadable answer to get_site'],
  ['a network failure', new TypeError('Failed to fetch'), 'Failed to fetch'],
];

describe('invoke', () => {
  it('posts the arguments as JSON naming the stream and resolves with a 200 answer', async () => {
    const { bridge, fetch, stream, answers } = await openBridge();
    answers.push(response(200, '[{"id":1}]'));

    await expect(bridge.invoke('list_sites', { siteId: null, name: 'x' })).resolves.toEqual([
      { id: 1 },
    ]);

    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe('/api/invoke/list_sites');
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{"siteId":null,"name":"x"}');
    const headers = init.headers as Record<string, string>;
    expect(headers['Content-Type']).toBe('application/json');
    expect(headers['X-Quorvane-Stream']).toBe(bridge.streamId());
    expect(stream().url).toBe(`/api/events?stream=${bridge.streamId()}`);
  });

  it('resolves a unit answer as null', async () => {
    const { bridge, answers } = await openBridge();
    answers.push(response(200, 'null'));
    await expect(bridge.invoke('delete_site', { id: 1 })).resolves.toBeNull();
  });

  it.each(failedAnswers)('rejects %s', async (_case, answer, text) => {
    const { bridge, answers } = await openBridge();
    answers.push(answer);
    await expect(bridge.invoke('get_site', {})).rejects.toBe(text);
  });

  it('sends nothing before the event stream has opened', async () => {
    const { bridge, fetch, stream, answers } = setup();
    answers.push(response(200, '1'), response(200, '2'));

    const first = bridge.invoke('one', {});
    const second = bridge.invoke('two', {});
    await flush();
    expect(fetch).not.toHaveBeenCalled();

    stream().emit('open');
    await expect(first).resolves.toBe(1);
    await expect(second).resolves.toBe(2);
  });

  it('shares one event stream and one stream id among all calls and listeners', async () => {
    const { bridge, fetch, streams, answers } = await openBridge();
    answers.push(response(200, '1'), response(200, '2'));
    bridge.onDataChanged(() => {});
    await bridge.invoke('one', {});
    await bridge.invoke('two', {});

    expect(streams).toHaveLength(1);
    expect(bridge.streamId()).toMatch(/^[0-9a-f]{32}$/);
    const ids = fetch.mock.calls.map(
      ([, init]) => (init.headers as Record<string, string>)['X-Quorvane-Stream'],
    );
    expect(ids).toEqual([bridge.streamId(), bridge.streamId()]);
  });

  it('gives each page its own stream id', () => {
    const a = setup().bridge.streamId();
    const b = setup().bridge.streamId();
    expect(a).not.toBe(b);
  });
});

describe('invoke with slices', () => {
  const rows = Array.from({ length: 2500 }, (_, i) => ({ id: i + 1, title: `Artículo ${i + 1}` }));

  it('hands the rows of a list over in slices, in order, and resolves with the whole list', async () => {
    const { bridge, answers } = await openBridge();
    answers.push(response(200, JSON.stringify(rows)));
    const slices: unknown[][] = [];
    await expect(bridge.invoke('list_articles', {}, (part) => slices.push(part))).resolves.toEqual(rows);
    expect(slices.map((part) => part.length)).toEqual([100, 1000, 1000, 400]);
    expect(slices.flat()).toEqual(rows);
  });

  it('resolves an answer that is no list as it is, with no slices', async () => {
    const { bridge, answers } = await openBridge();
    answers.push(response(200, '{"id":4}'));
    const onSlice = vi.fn();
    await expect(bridge.invoke('get_site', {}, onSlice)).resolves.toEqual({ id: 4 });
    expect(onSlice).not.toHaveBeenCalled();
  });

  it.each([
    ...failedAnswers,
    ['a 200 list broken after its first slice', response(200, `${JSON.stringify(rows).slice(0, -1)},]`), 'Unreadable answer to get_site'],
    ['a 200 list the core failed part way, with its text', response(200, `${JSON.stringify(rows).slice(0, -1)}\u0000"Site not found"`), 'Site not found'],
  ])('rejects %s with the same text as a call without slices', async (_case, answer, text) => {
    const { bridge, answers } = await openBridge();
    answers.push(answer);
    await expect(bridge.invoke('get_site', {}, () => {})).rejects.toBe(text);
  });

  it('sends the same request through the list reader as a call without slices', async () => {
    const listReader = vi.fn(async () => ({ kind: 'read' as const, value: [] }));
    const { bridge, fetch, answers } = await openBridge({ listReader });
    answers.push(response(200, '[]'));
    await bridge.invoke('list_articles', { siteId: 3 });
    await bridge.invoke('list_articles', { siteId: 3 }, () => {});
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(listReader).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0]!;
    expect(listReader.mock.calls[0]).toEqual([{ url, init }, expect.any(Function)]);
  });
});

describe('background commands', () => {
  it('resolve when their answer event arrives', async () => {
    const { bridge, stream, answers } = await openBridge();
    answers.push(response(202, '{"id":"c1"}'));
    let settled = false;
    const result = bridge.invoke('test_site', { id: 1 }).finally(() => (settled = true));
    await flush();
    expect(settled).toBe(false);

    stream().emit('answer', { id: 'c1', ok: true, value: { published: 'yes' } });
    await expect(result).resolves.toEqual({ published: 'yes' });
  });

  it('resolve when the answer event came before the 202 body was read', async () => {
    const { bridge, stream, answers } = await openBridge();
    const body = deferred<string>();
    answers.push(response(202, body.promise));
    const result = bridge.invoke('test_site', { id: 1 });
    await flush();

    stream().emit('answer', { id: 'c1', ok: true, value: 7 });
    body.resolve('{"id":"c1"}');
    await expect(result).resolves.toBe(7);
  });

  it('reject with the error text of a failed answer', async () => {
    const { bridge, stream, answers } = await openBridge();
    answers.push(response(202, '{"id":"c1"}'));
    const result = bridge.invoke('test_site', { id: 1 });
    await flush();

    stream().emit('answer', { id: 'c1', ok: false, error: 'Could not reach the site' });
    await expect(result).rejects.toBe('Could not reach the site');
  });

  it('match each answer to its own call by id', async () => {
    const { bridge, stream, answers } = await openBridge();
    answers.push(response(202, '{"id":"a"}'), response(202, '{"id":"b"}'));
    const a = bridge.invoke('one', {});
    const b = bridge.invoke('two', {});
    await flush();

    stream().emit('answer', { id: 'zzz', ok: true, value: 'stranger' });
    stream().emit('answer', { id: 'b', ok: true, value: 'B' });
    stream().emit('answer', { id: 'a', ok: false, error: 'A failed' });
    await expect(b).resolves.toBe('B');
    await expect(a).rejects.toBe('A failed');
  });

  it('still get their answer after the stream was refused and opened again', async () => {
    vi.useFakeTimers();
    const { bridge, streams, stream, answers } = await openBridge();
    answers.push(response(202, '{"id":"c1"}'));
    const result = bridge.invoke('test_site', { id: 1 });
    await flush();

    const first = stream();
    first.fail();
    expect(first.closed).toBe(true);
    vi.advanceTimersByTime(1000);
    expect(streams).toHaveLength(2);
    expect(stream().url).toBe(first.url);

    stream().emit('open');
    stream().emit('answer', { id: 'c1', ok: true, value: 'done' });
    await expect(result).resolves.toBe('done');
  });
});

describe('onDataChanged', () => {
  it('calls every listener once per event until it unsubscribes', async () => {
    const { bridge, stream } = setup();
    const a = vi.fn();
    const b = vi.fn();
    const stopA = bridge.onDataChanged(a);
    bridge.onDataChanged(b);

    stream().emit('data-changed', null);
    stopA();
    stream().emit('data-changed', null);

    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(2);
  });

  it('keeps the same function subscribed twice until both subscriptions end', () => {
    const { bridge, stream } = setup();
    const listener = vi.fn();
    const stopFirst = bridge.onDataChanged(listener);
    const stopSecond = bridge.onDataChanged(listener);

    stopFirst();
    stream().emit('data-changed', null);
    expect(listener).toHaveBeenCalledTimes(1);
    stopSecond();
    stream().emit('data-changed', null);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('reaches the other listeners when one of them throws', () => {
    const { bridge, stream } = setup();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    bridge.onDataChanged(() => {
      throw new Error('view bug');
    });
    bridge.onDataChanged(after);

    stream().emit('data-changed', null);
    expect(after).toHaveBeenCalledTimes(1);
    expect(logged).toHaveBeenCalledTimes(1);
  });
});

describe('a lost event stream', () => {
  it('is opened again after 1 s, 2 s, 4 s … up to 30 s, and the delay starts over once it opens', async () => {
    vi.useFakeTimers();
    const { streams, stream } = await openBridge();
    const waits: number[] = [];
    for (let failure = 0; failure < 7; failure += 1) {
      const before = streams.length;
      stream().fail();
      let waited = 0;
      while (streams.length === before) {
        vi.advanceTimersByTime(500);
        waited += 500;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    stream().emit('open');
    const before = streams.length;
    stream().fail();
    vi.advanceTimersByTime(1000);
    expect(streams).toHaveLength(before + 1);
  });

  it('reports the connection lost and back, and then reloads every view once', async () => {
    vi.useFakeTimers();
    const { bridge, stream } = await openBridge();
    const states: boolean[] = [];
    bridge.onConnectionChange((connected) => states.push(connected));
    const changed = vi.fn();
    bridge.onDataChanged(changed);
    stream().fail();
    expect(bridge.connected()).toBe(false);
    vi.advanceTimersByTime(1000);
    stream().fail();
    vi.advanceTimersByTime(2000);
    expect(changed).not.toHaveBeenCalled();
    stream().emit('open');
    expect(bridge.connected()).toBe(true);
    expect(states).toEqual([false, true]);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('does not reload on the first open', async () => {
    const env = setup();
    const changed = vi.fn();
    env.bridge.onDataChanged(changed);
    env.stream().emit('open');
    expect(changed).not.toHaveBeenCalled();
  });
});

describe("the page's token", () => {
  /** A bridge with a token that the test changes, as another tab's new address would. */
  function withToken(first: string | null) {
    let token = first;
    const changes = new Set<() => void>();
    const tokenAccepted = vi.fn();
    const tokenRefused = vi.fn();
    const env = setup({
      token: () => token,
      onTokenChange: (listener) => {
        changes.add(listener);
        return () => changes.delete(listener);
      },
      tokenAccepted,
      tokenRefused,
    });
    const bring = (next: string) => {
      token = next;
      for (const listener of changes) listener();
    };
    return { ...env, bring, tokenAccepted, tokenRefused };
  }

  it('goes with every call and with the event stream, and no header goes without one', async () => {
    const held = withToken('a'.repeat(64));
    held.bridge.onDataChanged(() => {});
    held.stream().emit('open');
    held.answers.push(response(200, '1'));
    await held.bridge.invoke('one', {});
    const bearer = `Bearer ${'a'.repeat(64)}`;
    expect(held.stream().headers).toEqual({ Authorization: bearer });
    expect((held.fetch.mock.calls[0]![1].headers as Record<string, string>).Authorization).toBe(bearer);

    const none = withToken(null);
    none.bridge.onDataChanged(() => {});
    none.stream().emit('open');
    none.answers.push(response(200, '1'));
    await none.bridge.invoke('one', {});
    expect(none.stream().headers).toEqual({});
    expect(Object.keys(none.fetch.mock.calls[0]![1].headers as Record<string, string>)).not.toContain('Authorization');
  });

  it('refused on the stream is said until a new token opens the stream at once and every view reloads', async () => {
    vi.useFakeTimers();
    const { bridge, streams, stream, bring, tokenAccepted, tokenRefused } = withToken('a'.repeat(64));
    const changed = vi.fn();
    bridge.onDataChanged(changed);
    stream().emit('open');
    expect(tokenAccepted).toHaveBeenCalledTimes(1);
    const refusals: boolean[] = [];
    bridge.onRefusedChange((refused) => refusals.push(refused));

    stream().refuse();
    expect(tokenRefused).toHaveBeenCalledTimes(1);
    expect(bridge.refused()).toBe(true);
    expect(bridge.connected()).toBe(false);
    // Still tried again later, with the token it has.
    vi.advanceTimersByTime(1000);
    expect(streams).toHaveLength(2);
    stream().refuse();
    expect(bridge.refused()).toBe(true);

    bring('b'.repeat(64));
    expect(streams).toHaveLength(3);
    expect(streams[1]!.closed).toBe(true);
    expect(stream().headers).toEqual({ Authorization: `Bearer ${'b'.repeat(64)}` });
    stream().emit('open');
    expect(bridge.refused()).toBe(false);
    expect(bridge.connected()).toBe(true);
    expect(refusals).toEqual([true, false]);
    expect(tokenAccepted).toHaveBeenCalledTimes(2);
    expect(changed).toHaveBeenCalledTimes(1);
    // The timer of the refused stream opens no second one.
    vi.advanceTimersByTime(60_000);
    expect(streams).toHaveLength(3);
  });

  it('refused on a call is said as well, and the call fails with the text of the refusal', async () => {
    const { bridge, answers } = await openBridge();
    answers.push(response(401, '"Open Quorvane through the address it printed when it started."'));
    await expect(bridge.invoke('list_sites', {})).rejects.toBe('Open Quorvane through the address it printed when it started.');
    expect(bridge.refused()).toBe(true);
  });
});
