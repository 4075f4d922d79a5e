// The worker that asks for a list answer and reads it in slices (see listSlices.ts). It says that
// it runs before it takes its request, so that a worker that could not start is told apart from
// one that sent the request.

import { SLICE_ROWS, fetchInSlices } from './listSlices';
import type { SliceMessage, WorkerOrder } from './listSlices';

// The longest the worker waits, after its first slice, to hear that the page has drawn it.
const SHOWN_WAIT_MS = 1000;

const post = (message: SliceMessage) => self.postMessage(message);
let shown: () => void = () => {};
const afterFirst = () =>
  new Promise<void>((resolve) => {
    shown = resolve;
    setTimeout(resolve, SHOWN_WAIT_MS);
  });
post({ kind: 'started' });
self.onmessage = (event: MessageEvent<WorkerOrder>) => {
  if (event.data.kind === 'shown') return shown();
  void fetchInSlices((url, init) => fetch(url, init), event.data.request, SLICE_ROWS, post, afterFirst);
};
