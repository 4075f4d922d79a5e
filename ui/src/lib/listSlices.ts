// A command's answer read in slices. A list of tens of thousands of rows is megabytes of JSON:
// taking its bytes in and parsing them in one go would hold the page for a good part of a second
// on a slow machine. A worker (listSlices.worker.ts) asks for the answer, decodes it and cuts it
// between its rows into slices of JSON text, the first as soon as its rows are found; the page
// parses one slice per task, each a few milliseconds. (Texts cross to the page as one copy;
// parsed rows handed over would cost the page as much to take in as parsing them.)

/**
 * What the worker posts for one request: `started` when it runs; then a 200 answer's slices and
 * `end`, or its one `value`, or `unreadable`; any other answer's status and text as `answer`; a
 * request that failed (the app away) as `failed` with the reason.
 */
export type SliceMessage =
  | { kind: 'started' }
  | { kind: 'slice'; text: string }
  | { kind: 'end' }
  | { kind: 'value'; value: unknown }
  | { kind: 'unreadable' }
  | { kind: 'answer'; status: number; body: string }
  | { kind: 'failed'; reason: string };

/** How a request read in slices ended. */
export type SliceOutcome =
  | { kind: 'read'; value: unknown }
  | { kind: 'unreadable' }
  | { kind: 'answer'; status: number; body: string }
  | { kind: 'failed'; reason: string };

/** A request as the worker gets it. */
export interface SliceRequest {
  url: string;
  init: RequestInit;
}

/** Rows per slice: a few milliseconds for the page to take in. */
export const SLICE_ROWS = 1000;

const isJsonSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

/**
 * Where the comma that ends the `count`-th element of the JSON array in `text` stands; -1 when
 * the text is no array, holds no more than `count` elements, or breaks off before that comma.
 * Only the text up to that comma is looked at. With `from`, the count starts just after the
 * comma at `from`, inside the array.
 */
export function afterElements(text: string, count: number, from = -1): number {
  let at = from + 1;
  let depth = 1;
  if (from < 0) {
    while (at < text.length && isJsonSpace(text.charCodeAt(at))) at++;
    if (text.charCodeAt(at) !== 0x5b) return -1;
    depth = 0;
  }
  let seen = 0;
  for (; at < text.length; at++) {
    const c = text.charCodeAt(at);
    if (c === 0x22) {
      // A string: brackets and commas inside it count for nothing; a backslash escapes one.
      for (at++; at < text.length; at++) {
        const s = text.charCodeAt(at);
        if (s === 0x5c) at++;
        else if (s === 0x22) break;
      }
    } else if (c === 0x5b || c === 0x7b) {
      depth++;
    } else if (c === 0x5d || c === 0x7d) {
      if (--depth === 0) return -1;
    } else if (c === 0x2c && depth === 1 && ++seen === count) {
      return at;
    }
  }
  return -1;
}

function parse(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
}

/**
 * Decodes an answer's bytes as `response.text()` would and posts it: a list of more than
 * `sliceRows` rows as slices of JSON text of `sliceRows` rows each (the last fewer) followed by
 * `end`, a shorter list as one slice, anything else parsed as one `value`, JSON that does not
 * parse as `unreadable`.
 *
 * `[a, b, c]` cut after `a` and after `b` is `[a]`, `[b]` and `[c]`: the whole is JSON exactly
 * when every slice parses as a list that is not empty (`[a,]` is no JSON, nor `[a,,b]`), which
 * is what `sliceCollector` checks of each.
 */
export function sliceAnswer(bytes: ArrayBuffer, sliceRows: number, post: (message: SliceMessage) => void): void {
  const text = new TextDecoder().decode(bytes);
  let cut = afterElements(text, sliceRows);
  if (cut < 0) {
    const whole = parse(text);
    if (!whole.ok) return post({ kind: 'unreadable' });
    if (!Array.isArray(whole.value)) return post({ kind: 'value', value: whole.value });
    if (whole.value.length > 0) post({ kind: 'slice', text });
    return post({ kind: 'end' });
  }
  post({ kind: 'slice', text: `${text.slice(0, cut)}]` });
  for (;;) {
    const next = afterElements(text, sliceRows, cut);
    if (next < 0) break;
    post({ kind: 'slice', text: `[${text.slice(cut + 1, next)}]` });
    cut = next;
  }
  post({ kind: 'slice', text: `[${text.slice(cut + 1)}` });
  post({ kind: 'end' });
}

/**
 * Sends the request with `fetch` and posts what came of it: a 200 answer through `sliceAnswer`,
 * any other as its status and text, a failed request with its reason as the page shows it.
 */
export async function fetchInSlices(
  fetch: (url: string, init: RequestInit) => Promise<Response>,
  request: SliceRequest,
  sliceRows: number,
  post: (message: SliceMessage) => void,
): Promise<void> {
  let response: Response;
  let bytes: ArrayBuffer | null = null;
  let body = '';
  try {
    response = await fetch(request.url, request.init);
    if (response.status === 200) bytes = await response.arrayBuffer();
    else body = await response.text();
  } catch (error) {
    return post({ kind: 'failed', reason: error instanceof Error ? error.message : String(error) });
  }
  if (bytes) return sliceAnswer(bytes, sliceRows, post);
  post({ kind: 'answer', status: response.status, body });
}

/**
 * Takes the worker's messages in: parses each slice, hands its rows to `onSlice`, and settles
 * with the whole answer (the rows of every slice, in order) once it is complete; a slice that is
 * no list of rows makes the answer unreadable.
 */
export function sliceCollector(onSlice: (rows: unknown[]) => void) {
  const rows: unknown[] = [];
  let settle: (outcome: SliceOutcome) => void = () => {};
  let settled = false;
  const outcome = new Promise<SliceOutcome>((resolve) => {
    settle = (value) => {
      settled = true;
      resolve(value);
    };
  });
  function take(message: SliceMessage): void {
    if (settled || message.kind === 'started') return;
    if (message.kind === 'slice') {
      const slice = parse(message.text);
      if (!slice.ok || !Array.isArray(slice.value) || slice.value.length === 0) return settle({ kind: 'unreadable' });
      for (const row of slice.value) rows.push(row);
      try {
        onSlice(slice.value);
      } catch (error) {
        console.error(error);
      }
    } else if (message.kind === 'end') {
      settle({ kind: 'read', value: rows });
    } else if (message.kind === 'value') {
      settle({ kind: 'read', value: message.value });
    } else {
      settle(message);
    }
  }
  return { take, outcome, settled: () => settled };
}
