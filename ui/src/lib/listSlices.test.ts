// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { afterElements, sliceAnswer, sliceCollector } from './listSlices';
import type { SliceMessage } from './listSlices';

const bytesOf = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;


// Rows shaped like the articles list, with what a scanner could trip over in their texts.
const rows = Array.from({ length: 23 }, (_, i) => ({
  id: i + 1,
  title: ['Café [crème], "oud" & nieuw', 'Año {nuevo}, ¿qué?', 'back\\slash\\', 'plain', '], {, "'][i % 5],
  site_name: i % 2 ? 'Straße 2' : null,
  tags: [i, { nested: [i, [i]] }],
}));

describe('afterElements', () => {
  it.each([
    ['the first comma of a flat list', '[1,2,3]', 1, 2],
    ['a later element', '[1,2,3]', 2, 4],
    ['past nested arrays and objects', '[[1,2],{"a":[3,4]},5]', 2, 18],
    ['past commas and brackets inside strings', '["a,]", "b\\",["]', 1, 6],
    ['after leading space', ' \n\t[1, 2]', 1, 5],
    ['no comma after the last element', '[1,2,3]', 3, -1],
    ['an empty list', '[]', 1, -1],
    ['an object', '{"a":1,"b":2}', 1, -1],
    ['a text', '"[1,2]"', 1, -1],
    ['a list that breaks off', '[1', 1, -1],
    ['a list closed too early', '[1]],2', 1, -1],
    ['from inside the list, after a given comma', '[1,[2,3],4,5]', 2, 10],
    ['from inside the list, to its end', '[1,2,3]', 5, -1],
  ])('finds %s', (_case, text, count, at) => {
    const from = _case.startsWith('from inside') ? 2 : -1;
    expect(afterElements(text, count, from)).toBe(at);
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
});
