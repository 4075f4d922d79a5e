// The worker that reads a list answer in slices (see listSlices.ts): it gets the answer's bytes,
// handed over rather than copied, and posts its messages back.

import { SLICE_ROWS, sliceAnswer } from './listSlices';
import type { SliceMessage } from './listSlices';

self.onmessage = (event: MessageEvent<ArrayBuffer>) => {
  sliceAnswer(event.data, SLICE_ROWS, (message: SliceMessage) => self.postMessage(message));
};
