// Asks for a list answer and reads it in slices: in a worker in the page, here where there is no
// worker (the unit tests) or the worker could not start.

import { SLICE_ROWS, fetchInSlices, sliceCollector } from './listSlices';
import type { SliceMessage, SliceOutcome, SliceRequest } from './listSlices';

type Fetch = (url: string, init: RequestInit) => Promise<Response>;

/** Sends one request and reads its answer, giving each slice of a list to `onSlice`. */
export type ListReader = (request: SliceRequest, onSlice: (rows: unknown[]) => void) => Promise<SliceOutcome>;

/** A reader in workers, which can start its next worker ahead of the request that needs it. */
export interface WorkerListReader extends ListReader {
  /** Starts a worker now (unless one is waiting already), so that the next request finds it running. */
  warm(): void;
}

/** Sends and reads on the page's own thread, with `fetch`, in the same slices. */
export function hereListReader(fetch: Fetch): ListReader {
  return (request, onSlice) => {
    const collector = sliceCollector(onSlice);
    void fetchInSlices(fetch, request, SLICE_ROWS, collector.take);
    return collector.outcome;
  };
}

// A worker and what it said so far; `take` and `fail` are set once a request is given to it.
interface Hand {
  worker: Worker;
  started: boolean;
  failed: boolean;
  take: ((message: SliceMessage) => void) | null;
  fail: ((started: boolean) => void) | null;
}

// How long after a request has been read the next worker is started, out of the way of the rows
// being shown.
const WARM_AGAIN_MS = 1000;

/**
 * Sends and reads in a worker of its own, which ends once the answer is read. A worker is started
 * ahead by `warm` (and again after each request), so that its start is not on the way of the
 * request; one that could not start (it fails before it says that it runs, so it sent nothing)
 * leaves the request to `hereListReader`.
 */
export function workerListReader(fetch: Fetch): WorkerListReader {
  let spare: Hand | null = null;

  function hire(): Hand | null {
    if (typeof Worker === 'undefined') return null;
    let worker: Worker;
    try {
      worker = new Worker(new URL('./listSlices.worker.ts', import.meta.url), { type: 'module' });
    } catch {
      return null;
    }
    const hand: Hand = { worker, started: false, failed: false, take: null, fail: null };
    worker.onmessage = (event: MessageEvent<SliceMessage>) => {
      if (event.data.kind === 'started') hand.started = true;
      hand.take?.(event.data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      if (hand.failed) return;
      hand.failed = true;
      hand.fail?.(hand.started);
    };
    return hand;
  }

  function warm(): void {
    if (spare && !spare.failed) return;
    spare = hire();
  }

  const read: ListReader = (request, onSlice) => {
    // A waiting worker that failed on its own (before any request) is replaced by a new one.
    const hand = spare && !spare.failed ? spare : hire();
    spare = null;
    if (!hand) return hereListReader(fetch)(request, onSlice);
    const worker = hand.worker;
    const collector = sliceCollector(onSlice);
    void collector.outcome.then(() => setTimeout(warm, WARM_AGAIN_MS));
    void collector.outcome.then(() => worker.terminate());
    hand.take = collector.take;
    hand.fail = (started) => {
      if (started) {
        collector.take({ kind: 'unreadable' });
      } else {
        void hereListReader(fetch)(request, onSlice).then((outcome) =>
          collector.take(outcome.kind === 'read' ? { kind: 'value', value: outcome.value } : outcome),
        );
      }
    };
    worker.postMessage(request);
    return collector.outcome;
  };

  return Object.assign(read, { warm });
}
