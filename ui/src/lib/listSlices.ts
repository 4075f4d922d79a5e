// A command's answer read in slices. A list of tens of thousands of rows is megabytes of JSON:
// taking its bytes in and parsing them in one go would hold the page for a good part of a second
// on a slow machine. A worker (listSlices.worker.ts) asks for the answer, reads its body as it
// arrives (the core sends a long list as it reads its rows), decodes it and cuts it between its
// rows into slices of JSON text, each posted as soon as its rows are in; the page parses them in
// tasks of a few milliseconds. The first slice is small, and until the page has drawn its rows
// nothing else of the answer is taken in on the page. (A slice crosses to the page as its UTF-8
// bytes, handed over without a copy: a text posted is copied whole in the task that receives it,
// megabytes of them queued ahead of the page's drawing of its first rows; parsed rows handed over
// would cost the page as much to take in as parsing them.)

/**
 * What the worker posts for one request: `started` when it runs; then a 200 answer's slices (as
 * `slice` texts, or as `bytes`, their UTF-8 encoding) and `end`, or its one `value`, or `unreadable`; any other answer's status and text as `answer` (also
 * a list the core failed part way through, as its 400); a request or body that failed (the app
 * away) as `failed` with the reason.
 */
export type SliceMessage =
  | { kind: 'started' }
  | { kind: 'slice'; text: string }
  | { kind: 'bytes'; bytes: Uint8Array }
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

/** Rows per slice: the first slice's, and every later one's. */
export interface SliceRows {
  first: number;
  rest: number;
}

/**
 * A slice of 1,000 rows is a few milliseconds for the page to take in. The first is smaller: it
 * has arrived, and is parsed and laid out, sooner, and still holds more rows than a window shows.
 */
export const SLICE_ROWS: SliceRows = { first: 100, rest: 1000 };

const sizesOf = (rows: SliceRows | number): SliceRows => (typeof rows === 'number' ? { first: rows, rest: rows } : rows);

const isJsonSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

function parse(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
}

/**
 * Cuts the text of an answer, given in pieces as it arrives, the way `sliceAnswer` cuts it whole:
 * each slice of `sliceRows` rows is posted as soon as the comma after its last row has arrived;
 * `end` posts the rest. A row, a text or an escape may be split between two pieces. Each piece is
 * scanned on its own, once, and kept until its rows are cut off: text put together from pieces
 * (a rope of strings) would be copied whole at every look into it.
 *
 * A NUL character between two rows, which no JSON text holds outside a text, is how the core says
 * that it failed part way through the list (`Bridge::k_failed_after_pieces`): what follows it is
 * the error text as the body of a 400 answer, and the answer is posted as that 400.
 */
export class SliceCutter {
  // The text after the last cut (all of it before the first cut) in pieces, and what the scan
  // knows at their end.
  private parts: string[] = [];
  private opened = false;
  private closed = false;
  private inString = false;
  private escaped = false; // inside a text, after a backslash that escapes the next character
  private depth = 0; // of the brackets and braces open inside the list
  private seen = 0; // rows ended since the last cut
  private cuts = 0;
  private failed = false; // the core's failure mark was read: `parts` hold its error text

  private readonly rows: SliceRows;

  constructor(
    rows: SliceRows | number,
    private readonly post: (message: SliceMessage) => void,
  ) {
    this.rows = sizesOf(rows);
  }

  /** How many slices have been posted so far. */
  get slices(): number {
    return this.cuts;
  }

  push(piece: string): void {
    if (piece === '') return;
    if (this.closed) {
      this.parts.push(piece);
      return;
    }
    const length = piece.length;
    let at = 0;
    if (!this.opened) {
      while (at < length && isJsonSpace(piece.charCodeAt(at))) at++;
      if (at === length) {
        this.parts.push(piece);
        return;
      }
      if (piece.charCodeAt(at) !== 0x5b) {
        // No list: it is read whole at the end.
        this.closed = true;
        this.parts.push(piece);
        return;
      }
      this.opened = true;
      at++;
    }
    let { inString, depth, seen } = this;
    if (inString && this.escaped) at++; // the character the last piece's backslash escaped
    this.escaped = false;
    // Where the text being scanned starts in this piece: its backslashes are counted from there.
    let textFrom = at;
    let from = 0; // where the rows not yet cut start in this piece
    while (at < length) {
      if (inString) {
        // Brackets and commas inside a text count for nothing: the scan goes on after its closing
        // quote, the first one not escaped by an odd number of backslashes.
        const quote = piece.indexOf('"', at);
        if (quote < 0) {
          let before = length - 1;
          while (before >= textFrom && piece.charCodeAt(before) === 0x5c) before--;
          this.escaped = (length - 1 - before) % 2 === 1;
          at = length;
          break;
        }
        let before = quote - 1;
        while (before >= textFrom && piece.charCodeAt(before) === 0x5c) before--;
        if ((quote - 1 - before) % 2 === 0) inString = false;
        at = quote + 1;
        textFrom = at;
        continue;
      }
      const c = piece.charCodeAt(at);
      if (c === 0x22) {
        inString = true;
        textFrom = at + 1;
      } else if (c === 0x5b || c === 0x7b) {
        depth++;
      } else if (c === 0x5d || c === 0x7d) {
        if (--depth < 0) {
          // The list closed: what follows belongs to the last slice.
          this.closed = true;
          break;
        }
      } else if (c === 0 && depth === 0) {
        this.failed = true;
        this.closed = true;
        this.parts = [piece.slice(at + 1)];
        from = length;
        break;
      } else if (c === 0x2c && depth === 0 && ++seen === (this.cuts === 0 ? this.rows.first : this.rows.rest)) {
        this.parts.push(piece.slice(from, at));
        const rows = this.parts.join('');
        this.parts = [];
        this.post({ kind: 'slice', text: this.cuts++ === 0 ? `${rows}]` : `[${rows}]` });
        seen = 0;
        from = at + 1;
      }
      at++;
    }
    this.inString = inString;
    this.depth = depth;
    this.seen = seen;
    if (from < length) this.parts.push(from === 0 ? piece : piece.slice(from));
  }

  /** Posts what is left once the whole answer has been pushed, and how it ended. */
  end(): void {
    const text = this.parts.join('');
    this.parts = [];
    if (this.failed) return this.post({ kind: 'answer', status: 400, body: text });
    if (this.cuts > 0) {
      this.post({ kind: 'slice', text: `[${text}` });
      return this.post({ kind: 'end' });
    }
    const whole = parse(text);
    if (!whole.ok) return this.post({ kind: 'unreadable' });
    if (!Array.isArray(whole.value)) return this.post({ kind: 'value', value: whole.value });
    if (whole.value.length > 0) this.post({ kind: 'slice', text });
    this.post({ kind: 'end' });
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
export function sliceAnswer(bytes: ArrayBuffer, sliceRows: SliceRows | number, post: (message: SliceMessage) => void): void {
  const cutter = new SliceCutter(sliceRows, post);
  cutter.push(new TextDecoder().decode(bytes));
  cutter.end();
}

/**
 * Reads a 200 answer's body as it arrives, decoded as `response.text()` would, and cuts it with a
 * `SliceCutter`: the first slice is posted once its rows have arrived, not once the whole answer
 * has. A body that fails part way posts `failed` with the reason, after the slices already posted.
 *
 * The bytes are read from a copy of the body (`clone`), while the body itself is taken in whole
 * by `arrayBuffer`, and `end` is posted once both are done. A body read to its end only through a
 * stream's reader is reported by Chromium, now and then (for small bodies, about every second
 * one), as a request that failed (`net::ERR_ABORTED`, canceled) although every byte arrived: the
 * stream ends before the load does. The browser's own reading of the whole body completes the
 * load as any other; the copy costs the answer's size once more while it is read.
 */
export async function streamAnswer(
  response: Response,
  sliceRows: SliceRows | number,
  post: (message: SliceMessage) => void,
): Promise<void> {
  const cutter = new SliceCutter(sliceRows, post);
  const decoder = new TextDecoder();
  try {
    if (!response.body) {
      cutter.push(decoder.decode(await response.arrayBuffer()));
    } else {
      const copy = response.clone();
      const loaded = response.arrayBuffer().then(
        () => {},
        () => {},
      );
      const reader = copy.body!.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        cutter.push(decoder.decode(value, { stream: true }));
      }
      cutter.push(decoder.decode());
      await loaded;
    }
  } catch (error) {
    return post({ kind: 'failed', reason: error instanceof Error ? error.message : String(error) });
  }
  cutter.end();
}

/**
 * Sends the request with `fetch` and posts what came of it: a 200 answer through `streamAnswer`,
 * any other as its status and text, a failed request with its reason as the page shows it.
 */
export async function fetchInSlices(
  fetch: (url: string, init: RequestInit) => Promise<Response>,
  request: SliceRequest,
  sliceRows: SliceRows | number,
  post: (message: SliceMessage) => void,
): Promise<void> {
  let response: Response;
  let body = '';
  try {
    response = await fetch(request.url, request.init);
    if (response.status === 200) return await streamAnswer(response, sliceRows, post);
    body = await response.text();
  } catch (error) {
    return post({ kind: 'failed', reason: error instanceof Error ? error.message : String(error) });
  }
  post({ kind: 'answer', status: response.status, body });
}

// How long the page takes slices in, one after another, before it gives other work a turn.
const TAKE_TASK_MS = 8;

/**
 * Waits for the page to show what it was just given: until the next frame has been drawn, where
 * the page draws frames, else for the next task.
 */
export function afterNextFrame(then: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(then, 0));
  else setTimeout(then, 0);
}

/**
 * Takes the worker's messages in: parses each slice, hands its rows to `onSlice`, and settles
 * with the whole answer (the rows of every slice, in order) once it is complete; a slice that is
 * no list of rows makes the answer unreadable.
 *
 * The first slice's rows are shown before anything else is taken in: the messages that come
 * meanwhile wait until `afterFirst` calls back (by default, once the next frame is drawn), and
 * then are taken in tasks of a few milliseconds, so that the page draws and answers between them.
 */
export function sliceCollector(onSlice: (rows: unknown[]) => void, afterFirst: (then: () => void) => void = afterNextFrame) {
  const rows: unknown[] = [];
  let settle: (outcome: SliceOutcome) => void = () => {};
  let settled = false;
  const outcome = new Promise<SliceOutcome>((resolve) => {
    settle = (value) => {
      settled = true;
      resolve(value);
    };
  });
  const waiting: SliceMessage[] = [];
  const decoder = new TextDecoder();
  let held = false; // until the first slice has been shown, or the next task
  let slices = 0;

  function handle(message: SliceMessage): void {
    if (settled) return;
    if (message.kind === 'slice' || message.kind === 'bytes') {
      const slice = parse(message.kind === 'slice' ? message.text : decoder.decode(message.bytes));
      if (!slice.ok || !Array.isArray(slice.value) || slice.value.length === 0) return settle({ kind: 'unreadable' });
      for (const row of slice.value) rows.push(row);
      slices++;
      try {
        onSlice(slice.value);
      } catch (error) {
        console.error(error);
      }
    } else if (message.kind === 'end') {
      settle({ kind: 'read', value: rows });
    } else if (message.kind === 'value') {
      settle({ kind: 'read', value: message.value });
    } else if (message.kind !== 'started') {
      settle(message);
    }
  }

  function release(): void {
    held = false;
    takeNext();
  }

  function takeNext(): void {
    const started = performance.now();
    for (;;) {
      const message = waiting.shift();
      if (message === undefined) return;
      const first = (message.kind === 'slice' || message.kind === 'bytes') && slices === 0;
      handle(message);
      if (settled) {
        waiting.length = 0;
        return;
      }
      if (first && slices === 1) {
        held = true;
        return afterFirst(release);
      }
      if (waiting.length > 0 && performance.now() - started >= TAKE_TASK_MS) {
        held = true;
        return void setTimeout(release, 0);
      }
    }
  }

  function take(message: SliceMessage): void {
    if (settled || message.kind === 'started') return;
    waiting.push(message);
    if (!held) takeNext();
  }
  return { take, outcome, settled: () => settled };
}

/**
 * Posts `message` from a worker: a slice as its UTF-8 bytes, whose buffer is handed over with it
 * rather than copied; everything else as it is.
 */
export function postFromWorker(post: (message: SliceMessage, transfer: Transferable[]) => void): (message: SliceMessage) => void {
  const encoder = new TextEncoder();
  return (message) => {
    if (message.kind !== 'slice') return post(message, []);
    const bytes = encoder.encode(message.text);
    post({ kind: 'bytes', bytes }, [bytes.buffer]);
  };
}
