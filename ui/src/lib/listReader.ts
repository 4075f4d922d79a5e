// Reads a list answer's bytes in slices: in a worker in the page, here where there is no worker
// (the unit tests) or the worker could not start. The worker is started before the answer is
// asked for, so that its start overlaps the wait for the answer.

import { SLICE_ROWS, sliceAnswer, sliceCollector } from './listSlices';
import type { SliceMessage, SliceOutcome } from './listSlices';

export interface ListReader {
  /** Parses `bytes`, giving each slice of a list to `onSlice`. */
  read(bytes: ArrayBuffer, onSlice: (rows: unknown[]) => void): Promise<SliceOutcome>;
  /** Lets go of the reader without reading, when there is no answer to read. */
  cancel(): void;
}

/** Reads on the page's own thread, in the same slices. */
export function hereListReader(): ListReader {
  return {
    read(bytes, onSlice) {
      const collector = sliceCollector(onSlice);
      sliceAnswer(bytes, SLICE_ROWS, collector.take);
      return collector.outcome;
    },
    cancel() {},
  };
}

/** Reads in a worker of its own, which ends once the answer is read. */
export function workerListReader(): ListReader {
  if (typeof Worker === 'undefined') return hereListReader();
  let worker: Worker | null;
  try {
    worker = new Worker(new URL('./listSlices.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    worker = null;
  }
  return {
    read(bytes, onSlice) {
      if (!worker) return hereListReader().read(bytes, onSlice);
      const running = worker;
      const collector = sliceCollector(onSlice);
      let answered = false;
      running.onmessage = (event: MessageEvent<SliceMessage>) => {
        answered = true;
        collector.take(event.data);
        if (collector.settled()) running.terminate();
      };
      // A worker that could not start fails before its first message: the bytes, copied to it
      // rather than handed over (a copy of a few milliseconds), are then read here instead.
      running.onerror = (event) => {
        event.preventDefault();
        running.terminate();
        if (answered) collector.take({ kind: 'unreadable' });
        else sliceAnswer(bytes, SLICE_ROWS, collector.take);
      };
      running.postMessage(bytes);
      return collector.outcome;
    },
    cancel() {
      worker?.terminate();
    },
  };
}
