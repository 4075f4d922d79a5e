// The worker that asks for a list answer and reads it in slices (see listSlices.ts). It says that
// it runs before it takes its request, so that a worker that could not start is told apart from
// one that sent the request.

import { SLICE_ROWS, fetchInSlices, postFromWorker } from './listSlices';
import type { SliceRequest } from './listSlices';

const post = postFromWorker((message, transfer) => self.postMessage(message, { transfer }));
post({ kind: 'started' });
self.onmessage = (event: MessageEvent<SliceRequest>) => {
  void fetchInSlices((url, init) => fetch(url, init), event.data, SLICE_ROWS, post);
};
