// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { SliceCutter, postFromWorker, sliceAnswer, sliceCollector, streamAnswer } from './listSlices';
import type { SliceMessage, SliceRows } from './listSlices';
import { deferred, flush } from '../test/deferred';

const bytesOf = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;


// Rows shaped like the articles list, with what a scanner could trip over in their texts.
const rows = Array.from({ length: 23 }, (_, i) => ({
  id: i + 1,
  title: ['Café [crème], "oud" & nieuw', 'Año {nuevo}, ¿qué?', 'back\\slash\\', 'plain', '], {, "'][i % 5],
  site_name: i % 2 ? 'Straße 2' : null,
  tags: [i, { nested: [i, [i]] }],
}));

// What the cutter posts for a text given in pieces.
function cutInPieces(pieces: string[], sliceRows: SliceRows | number) {
  const messages: SliceMessage[] = [];
  const cutter = new SliceCutter(sliceRows, (message) => messages.push(message));
  for (const piece of pieces) cutter.push(piece);
  cutter.end();
  return messages;
}

function wholeMessages(text: string, sliceRows: SliceRows | number) {
  const messages: SliceMessage[] = [];
  sliceAnswer(bytesOf(text), sliceRows, (message) => messages.push(message));
  return messages;
}

const piecesOf = (text: string, size: number) =>
  Array.from({ length: Math.ceil(text.length / size) }, (_, i) => text.slice(i * size, (i + 1) * size));

// Texts whose escapes, quotes and brackets a cut between two pieces could misread.
const trickyRows = [
  { id: 1, t: 'a\\', u: '\\"', v: '"]},[{' },
  { id: 2, t: '\\\\', u: 'x\\\\\\"y', v: ',,,' },
  { id: 3, t: '', u: '\\', v: '{"a":[1,2]}' },
  { id: 4, t: 'Año', u: '日本', v: '😀' },
  { id: 5, list: [[1, 2], { a: ['b,c'] }], n: null },
  { id: 6, t: '\\"\\', u: 'end\\' },
  { id: 7, t: ']' },
];

describe('SliceCutter', () => {
  const text = JSON.stringify(trickyRows);
  const sizes = { first: 2, rest: 3 };

  it.each([1, 2, 3, 5, 7, 16, 64, text.length])('cuts a list given in pieces of %i characters as it cuts it whole', (size) => {
    expect(cutInPieces(piecesOf(text, size), sizes)).toEqual(wholeMessages(text, sizes));
  });

  it('cuts the same wherever one cut between two pieces falls, inside a row, a text or an escape', () => {
    const whole = wholeMessages(text, sizes);
    for (let at = 0; at <= text.length; at++) {
      expect(cutInPieces([text.slice(0, at), text.slice(at)], sizes)).toEqual(whole);
    }
  });

  it('posts a slice as soon as the comma after its last row has come, the first of its own size', () => {
    const messages: SliceMessage[] = [];
    const cutter = new SliceCutter(sizes, (message) => messages.push(message));
    const secondComma = text.indexOf(',{"id":3');
    cutter.push(text.slice(0, secondComma));
    expect(messages).toEqual([]);
    cutter.push(text.slice(secondComma, secondComma + 1));
    expect(messages).toHaveLength(1);
    expect(JSON.parse((messages[0] as { text: string }).text)).toEqual(trickyRows.slice(0, 2));
    expect(cutter.slices).toBe(1);
    cutter.push(text.slice(secondComma + 1));
    cutter.end();
    expect(messages.map((m) => (m.kind === 'slice' ? JSON.parse(m.text).length : m.kind))).toEqual([2, 3, 2, 'end']);
  });

  it.each([
    ['after its first slice', '[1,2,3,4,', [[1, 2], [3], [4]]],
    ['in its first slice', '[1,{"a":', []],
  ])('leaves a list broken off %s unreadable, after the slices it gave', async (_case, text, given) => {
    const slices: unknown[][] = [];
    const collector = sliceCollector((part) => slices.push(part), (then) => then());
    for (const message of cutInPieces(piecesOf(text, 2), { first: 2, rest: 1 })) collector.take(message);
    await expect(collector.outcome).resolves.toEqual({ kind: 'unreadable' });
    expect(slices).toEqual(given);
  });

  it("reads the core's mark of a list it failed part way as its 400 answer, the rows given before it and all", () => {
    const failed = `[{"id":1},{"id":2},{"id":3}\u0000"disk I/O error"`;
    for (const size of [1, 3, failed.length]) {
      expect(cutInPieces(piecesOf(failed, size), 2)).toEqual([
        { kind: 'slice', text: '[{"id":1},{"id":2}]' },
        { kind: 'answer', status: 400, body: '"disk I/O error"' },
      ]);
    }
    // Inside a text a NUL is only a broken answer, and such a list stays unreadable.
    expect(cutInPieces(['[{"t":"a\u0000b"},1,2]'], 2).at(-1)).toEqual({ kind: 'end' });
  });
});

// A response whose body comes in the given chunks of bytes, then ends or fails.
function streamedResponse(chunks: Uint8Array[], failure?: Error) {
  let pulls = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      const chunk = chunks[pulls++];
      if (chunk) controller.enqueue(chunk);
      else if (failure) controller.error(failure);
      else controller.close();
    },
  });
  return { response: new Response(body, { status: 200 }), pulls: () => pulls };
}

const bytesIn = (text: string, size: number) => {
  const bytes = new TextEncoder().encode(text);
  return Array.from({ length: Math.ceil(bytes.length / size) }, (_, i) => bytes.slice(i * size, (i + 1) * size));
};

describe('streamAnswer', () => {
  const text = `\uFEFF${JSON.stringify(trickyRows)}`;

  it.each([1, 2, 5, 64])('reads a body that comes in chunks of %i bytes, characters split between them', async (size) => {
    const messages: SliceMessage[] = [];
    await streamAnswer(streamedResponse(bytesIn(text, size)).response, 3, (message) => messages.push(message));
    expect(messages).toEqual(wholeMessages(text, 3));
  });

  it('posts its end only once the body has also been taken in whole', async () => {
    const { response } = streamedResponse(bytesIn(text, 64));
    const whole = deferred<ArrayBuffer>();
    const taken = vi.spyOn(response, 'arrayBuffer').mockReturnValue(whole.promise);
    const messages: SliceMessage[] = [];
    const reading = streamAnswer(response, 100, (message) => messages.push(message));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(taken).toHaveBeenCalledTimes(1);
    expect(messages).toEqual([]);
    whole.resolve(new ArrayBuffer(0));
    await reading;
    expect(messages.at(-1)).toEqual({ kind: 'end' });
  });

  it('gives the reason of a body that fails part way, after the slices that came', async () => {
    const messages: SliceMessage[] = [];
    const chunks = bytesIn(text, 40).slice(0, 3);
    await streamAnswer(streamedResponse(chunks, new TypeError('network error')).response, 1, (message) => messages.push(message));
    expect(messages.at(-1)).toEqual({ kind: 'failed', reason: 'network error' });
    expect(messages.slice(0, -1).every((message) => message.kind === 'slice')).toBe(true);
    expect(messages.length).toBeGreaterThan(1);
  });

  it('reads a 200 answer without a body as an empty one', async () => {
    const messages: SliceMessage[] = [];
    await streamAnswer(new Response(null, { status: 200 }), 2, (message) => messages.push(message));
    expect(messages).toEqual([{ kind: 'unreadable' }]);
  });
});

// What the page gets of an answer's text: the rows of each slice, and how the answer ended.
async function readAll(text: string, sliceRows: number) {
  const slices: unknown[][] = [];
  const collector = sliceCollector((part) => slices.push(part));
  const messages: SliceMessage[] = [];
  sliceAnswer(bytesOf(text), sliceRows, (message) => {
    messages.push(message);
    collector.take(message);
  });
  return { slices, outcome: await collector.outcome, messages };
}

describe('sliceAnswer', () => {
  it.each([
    ['fewer rows than a slice', 50],
    ['exactly one slice', 23],
    ['several slices and a short last one', 7],
    ['slices of one row', 1],
  ])('gives the rows of a list in order, in slices (%s)', async (_case, sliceRows) => {
    const text = JSON.stringify(rows, null, sliceRows === 1 ? 2 : undefined);
    const { slices, outcome, messages } = await readAll(text, sliceRows);
    expect(outcome).toEqual({ kind: 'read', value: rows });
    expect(messages.at(-1)).toEqual({ kind: 'end' });
    expect(slices.map((part) => part.length)).toEqual(
      Array.from({ length: Math.ceil(rows.length / sliceRows) }, (_, i) => Math.min(sliceRows, rows.length - i * sliceRows)),
    );
    expect(slices.flat()).toEqual(rows);
  });

  it('reads a list of many-byte characters and a byte order mark as the page would', async () => {
    const text = `\uFEFF${JSON.stringify([{ t: 'één' }, { t: '日本' }, { t: '😀' }])}`;
    const { slices } = await readAll(text, 2);
    expect(slices).toEqual([[{ t: 'één' }, { t: '日本' }], [{ t: '😀' }]]);
  });

  it.each([
    ['an empty list', '[]'],
    ['an object', '{"id":4,"list":[1,2,3]}'],
    ['null', 'null'],
    ['a text', '"x,y"'],
  ])('gives %s as the page would read it', async (_case, text) => {
    const { slices, outcome } = await readAll(text, 2);
    expect(outcome).toEqual({ kind: 'read', value: JSON.parse(text) });
    expect(slices).toEqual([]);
  });

  it.each([
    ['not JSON at all', '<html>', []],
    ['an empty body', '', []],
    ['a list that breaks off in its first slice', '[{"id":1},{"id"', []],
    ['a list broken in its first slice', '[{"id":1} {"id":2},{"id":3}]', []],
    ['an empty first element', '[ ,1,2]', []],
    ['a list broken after its first slice', '[1,2,3,}', [[1, 2]]],
    ['a list that breaks off after its first slice', '[1,2,3,4', [[1, 2]]],
    ['a list closed early in a later slice', '[1,2,3]],[4,5', [[1, 2]]],
    ['an empty element in a later slice', '[1,2,3,,4,5,6]', [[1, 2]]],
    ['a trailing comma right after a slice', '[1,2,3,4,]', [[1, 2], [3, 4]]],
    ['text after the list', '[1,2,3] x', [[1, 2]]],
  ])('calls %s unreadable, after the slices already given', async (_case, text, given) => {
    const { slices, outcome } = await readAll(text, 2);
    expect(outcome).toEqual({ kind: 'unreadable' });
    expect(slices).toEqual(given);
    expect(() => JSON.parse(text)).toThrow();
  });
});

describe('sliceCollector', () => {
  it('hands each slice on and settles with all rows in order', async () => {
    const seen: unknown[][] = [];
    const collector = sliceCollector((part) => seen.push(part));
    collector.take({ kind: 'slice', text: '[1,2]' });
    collector.take({ kind: 'slice', text: '[3]' });
    expect(collector.settled()).toBe(false);
    collector.take({ kind: 'end' });
    collector.take({ kind: 'slice', text: '[4]' });
    await expect(collector.outcome).resolves.toEqual({ kind: 'read', value: [1, 2, 3] });
    expect(seen).toEqual([[1, 2], [3]]);
  });

  it.each([
    ['an answer that is no list', [{ kind: 'value', value: { id: 4 } }], { kind: 'read', value: { id: 4 } }],
    ['unreadable rows', [{ kind: 'slice', text: '[1]' }, { kind: 'unreadable' }], { kind: 'unreadable' }],
    ['a slice that is no list', [{ kind: 'slice', text: '{"a":1}' }, { kind: 'end' }], { kind: 'unreadable' }],
    ['an empty slice', [{ kind: 'slice', text: '[]' }, { kind: 'end' }], { kind: 'unreadable' }],
    ['an answer other than 200', [{ kind: 'answer', status: 400, body: '"No"' }], { kind: 'answer', status: 400, body: '"No"' }],
    ['a failed request', [{ kind: 'started' }, { kind: 'failed', reason: 'Failed to fetch' }], { kind: 'failed', reason: 'Failed to fetch' }],
  ] as [string, SliceMessage[], unknown][])('settles with %s', async (_case, messages, outcome) => {
    const collector = sliceCollector(() => {});
    for (const message of messages) collector.take(message);
    await expect(collector.outcome).resolves.toEqual(outcome);
  });

  it('takes nothing after the first slice until the page has drawn it, then the rest in tasks of a few ms', async () => {
    const seen: unknown[][] = [];
    let drawn: () => void = () => {};
    const collector = sliceCollector(
      (part) => seen.push(part),
      (then) => {
        drawn = then;
      },
    );
    collector.take({ kind: 'slice', text: '[1]' });
    collector.take({ kind: 'slice', text: '[2]' });
    collector.take({ kind: 'slice', text: '[3]' });
    collector.take({ kind: 'end' });
    await flush();
    expect(seen).toEqual([[1]]);
    // Each look at the clock finds it 5 ms on: the second slice taken is past the task's time.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    drawn();
    expect(seen).toEqual([[1], [2], [3]]);
    expect(collector.settled()).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(collector.settled()).toBe(true);
    await expect(collector.outcome).resolves.toEqual({ kind: 'read', value: [1, 2, 3] });
  });

  it('still settles when the slice listener throws', async () => {
    const collector = sliceCollector(() => {
      throw new Error('render failed');
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    collector.take({ kind: 'slice', text: '[1]' });
    collector.take({ kind: 'end' });
    await expect(collector.outcome).resolves.toEqual({ kind: 'read', value: [1] });
    expect(logged).toHaveBeenCalledTimes(1);
  });

  it('reads the slices a worker hands over as bytes as the rows it cut, accents and all', async () => {
    const handed: [SliceMessage, Transferable[]][] = [];
    const post = postFromWorker((message, transfer) => handed.push([message, transfer]));
    sliceAnswer(bytesOf(JSON.stringify(rows)), 10, post);
    const [first] = handed;
    // A slice's buffer goes with it; the other messages carry nothing to hand over.
    expect(first![0].kind).toBe('bytes');
    expect(first![1]).toEqual([(first![0] as { bytes: Uint8Array }).bytes.buffer]);
    expect(handed.map(([message, transfer]) => `${message.kind}:${transfer.length}`)).toEqual(['bytes:1', 'bytes:1', 'bytes:1', 'end:0']);
    const collector = sliceCollector(() => {}, (then) => then());
    for (const [message] of handed) collector.take(message);
    await expect(collector.outcome).resolves.toEqual({ kind: 'read', value: rows });
  });
});
