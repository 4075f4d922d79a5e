// Asks for a list answer and reads it in slices: in a worker in the page, here where there is no
// worker (the unit tests) or the worker could not start.

import { SLICE_ROWS, fetchInSlices, sliceCollector } from './listSlices';
import type { SliceMessage, SliceOutcome, SliceRequest } from './listSlices';

type Fetch = (url: string, init: RequestInit) => Promise<Response>;

/** Sends one request and reads its answer, giving each slice of a list to `onSlice`. */
export type ListReader = (request: SliceRequest, onSlice: (rows: unknown[]) => void) => Promise<SliceOutcome>;

/** Sends and reads on the page's own thread, with `fetch`, in the same slices. */
export function hereListReader(fetch: Fetch): ListReader {
  return (request, onSlice) => {
    const collector = sliceCollector(onSlice);
    void fetchInSlices(fetch, request, SLICE_ROWS, collector.take);
    return collector.outcome;
  };
}

/**
 * Sends and reads in a worker of its own, which ends once the answer is read. A worker that
 * could not start (it fails before it says that it runs, so it sent nothing) leaves the request
 * to `hereListReader`.
 */
export function workerListReader(fetch: Fetch): ListReader {
  if (typeof Worker === 'undefined') return hereListReader(fetch);
  return (request, onSlice) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL('./listSlices.worker.ts', import.meta.url), { type: 'module' });
    } catch {
      return hereListReader(fetch)(request, onSlice);
    }
    const collector = sliceCollector(onSlice);
    let started = false;
    worker.onmessage = (event: MessageEvent<SliceMessage>) => {
      if (event.data.kind === 'started') started = true;
      collector.take(event.data);
      if (collector.settled()) worker.terminate();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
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
}
