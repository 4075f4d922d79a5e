// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { workerListReader } from './listReader';
import { SLICE_ROWS, fetchInSlices } from './listSlices';
import type { SliceMessage, SliceRequest } from './listSlices';
import { flush } from '../test/deferred';

const rows = Array.from({ length: SLICE_ROWS.first + SLICE_ROWS.rest + 10 }, (_, i) => ({ id: i + 1, title: `Café ${i + 1}` }));
const request: SliceRequest = { url: '/api/invoke/list_articles', init: { method: 'POST', body: '{}' } };

// The worker's own fetch; the page's fetch is another one, so that a test sees who asked.
const workerFetch = vi.fn(async () => new Response(JSON.stringify(rows), { status: 200 }));

// A stand-in for the browser's Worker that runs the worker's code in this thread, or fails the
// way a worker does: before it runs (its script could not load) or after.
type Behaviour = 'runs' | 'fails to start' | 'fails after start';
let behaviour: Behaviour = 'runs';
const workers: FakeWorker[] = [];
class FakeWorker {
  onmessage: ((event: MessageEvent<SliceMessage>) => void) | null = null;
  onerror: ((event: { preventDefault(): void }) => void) | null = null;
  terminated = false;
  constructor(
    readonly url: URL,
    readonly options: WorkerOptions,
  ) {
    workers.push(this);
    // A worker says that it runs as soon as it does, before any request.
    setTimeout(() => {
      if (behaviour === 'fails to start') return this.onerror?.({ preventDefault() {} });
      this.post({ kind: 'started' });
    });
  }
  private post(message: SliceMessage) {
    if (!this.terminated) this.onmessage?.({ data: message } as MessageEvent<SliceMessage>);
  }
  postMessage(sent: SliceRequest) {
    setTimeout(() => {
      if (behaviour === 'fails to start') return;
      if (behaviour === 'fails after start') return this.onerror?.({ preventDefault() {} });
      void fetchInSlices(workerFetch, sent, SLICE_ROWS, (message) => this.post(message));
    });
  }
  terminate() {
    this.terminated = true;
  }
}

afterEach(() => {
  workers.length = 0;
  workerFetch.mockClear();
  behaviour = 'runs';
});

async function read(pageFetch: ReturnType<typeof vi.fn>, warm = false) {
  vi.stubGlobal('Worker', FakeWorker);
  const slices: unknown[][] = [];
  const reader = workerListReader(pageFetch as never);
  if (warm) {
    reader.warm();
    reader.warm(); // a worker already waiting is not started twice
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  const outcome = await reader(request, (part) => slices.push(part));
  await flush();
  return { outcome, slices };
}

describe('workerListReader', () => {
  it('asks and reads in a module worker of its own, which ends with the answer', async () => {
    const pageFetch = vi.fn();
    const { outcome, slices } = await read(pageFetch);
    expect(outcome).toEqual({ kind: 'read', value: rows });
    expect(slices.map((part) => part.length)).toEqual([SLICE_ROWS.first, SLICE_ROWS.rest, 10]);
    expect(workerFetch).toHaveBeenCalledWith(request.url, request.init);
    expect(pageFetch).not.toHaveBeenCalled();
    expect(workers).toHaveLength(1);
    expect(workers[0]!.options).toEqual({ type: 'module' });
    expect(workers[0]!.url.pathname).toMatch(/listSlices\.worker\.ts$/);
    expect(workers[0]!.terminated).toBe(true);
  });

  it('reads in the worker that warm started ahead, and starts the next one after the answer', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    try {
      const reading = read(vi.fn(), true);
      await vi.advanceTimersByTimeAsync(10);
      const { outcome } = await reading;
      expect(outcome).toEqual({ kind: 'read', value: rows });
      expect(workers).toHaveLength(1);
      expect(workerFetch).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(1000);
      expect(workers).toHaveLength(2);
      expect(workers[1]!.terminated).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('replaces a warm worker that could not start with a new one for the request', async () => {
    behaviour = 'fails to start';
    vi.stubGlobal('Worker', FakeWorker);
    const reader = workerListReader(vi.fn() as never);
    reader.warm();
    await new Promise((resolve) => setTimeout(resolve, 0));
    behaviour = 'runs';
    const outcome = await reader(request, () => {});
    expect(outcome).toEqual({ kind: 'read', value: rows });
    expect(workers).toHaveLength(2);
  });

  it('asks on the page when the worker could not start, having sent nothing', async () => {
    behaviour = 'fails to start';
    const pageFetch = vi.fn(async () => new Response(JSON.stringify(rows), { status: 200 }));
    const { outcome, slices } = await read(pageFetch);
    expect(outcome).toEqual({ kind: 'read', value: rows });
    expect(slices.flat()).toEqual(rows);
    expect(pageFetch).toHaveBeenCalledTimes(1);
    expect(workerFetch).not.toHaveBeenCalled();
  });

  it('calls the answer unreadable, and asks nothing again, when the worker fails once it runs', async () => {
    behaviour = 'fails after start';
    const pageFetch = vi.fn();
    const { outcome } = await read(pageFetch);
    expect(outcome).toEqual({ kind: 'unreadable' });
    expect(pageFetch).not.toHaveBeenCalled();
    expect(workers[0]!.terminated).toBe(true);
  });

  it.each([
    ['an answer other than 200 as its status and text', async () => new Response('"Site not found"', { status: 400 }), { kind: 'answer', status: 400, body: '"Site not found"' }],
    ['a request that failed with its reason', async () => Promise.reject(new TypeError('Failed to fetch')), { kind: 'failed', reason: 'Failed to fetch' }],
    ['a list the core failed part way as its 400', async () => new Response(`[{"id":1},{"id":2}\u0000"disk I/O error"`, { status: 200 }), { kind: 'answer', status: 400, body: '"disk I/O error"' }],
  ])('gives %s', async (_case, answer, outcome) => {
    workerFetch.mockImplementationOnce(answer as never);
    const { outcome: got, slices } = await read(vi.fn());
    expect(got).toEqual(outcome);
    expect(slices).toEqual([]);
  });
});
