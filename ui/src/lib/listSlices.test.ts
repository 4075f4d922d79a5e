import { describe, expect, it, vi } from 'vitest';
import { afterElements, sliceAnswer, sliceCollector } from './listSlices';
import type { SliceMessage } from './listSlices';

const bytesOf = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;

function messagesOf(text: string, sliceRows: number): SliceMessage[] {
  const messages: SliceMessage[] = [];
  sliceAnswer(bytesOf(text), sliceRows, (message) => messages.push(message));
  return messages;
}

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
  ])('finds %s', (_case, text, count, at) => {
    expect(afterElements(text, count)).toBe(at);
  });
});

describe('sliceAnswer', () => {
  it.each([
    ['fewer rows than a slice', 5],
    ['exactly one slice', 23],
    ['several slices and a short last one', 7],
    ['slices of one row', 1],
  ])('gives the rows of a list in order, in slices (%s)', (_case, sliceRows) => {
    const text = JSON.stringify(rows, null, sliceRows === 1 ? 2 : undefined);
    const messages = messagesOf(text, sliceRows);
    expect(messages.at(-1)).toEqual({ kind: 'end' });
    const slices = messages.slice(0, -1);
    expect(slices.every((m) => m.kind === 'slice' && m.rows.length > 0 && m.rows.length <= sliceRows)).toBe(true);
    expect(slices).toHaveLength(Math.ceil(rows.length / sliceRows));
    expect(slices.flatMap((m) => (m.kind === 'slice' ? m.rows : []))).toEqual(rows);
  });

  it('reads a list of many-byte characters and a byte order mark as the page would', () => {
    const text = `\uFEFF${JSON.stringify([{ t: 'één' }, { t: '日本' }, { t: '😀' }])}`;
    expect(messagesOf(text, 2)).toEqual([
      { kind: 'slice', rows: [{ t: 'één' }, { t: '日本' }] },
      { kind: 'slice', rows: [{ t: '😀' }] },
      { kind: 'end' },
    ]);
  });

  it.each([
    ['an empty list', '[]', []],
    ['an object', '{"id":4,"list":[1,2,3]}', null],
    ['null', 'null', null],
    ['a text', '"x,y"', null],
  ])('gives %s as the page would read it', (_case, text, asList) => {
    const messages = messagesOf(text, 2);
    if (asList) expect(messages).toEqual([{ kind: 'end' }]);
    else expect(messages).toEqual([{ kind: 'value', value: JSON.parse(text) }]);
  });

  it.each([
    ['not JSON at all', '<html>', []],
    ['an empty body', '', []],
    ['a list that breaks off in its first slice', '[{"id":1},{"id"', []],
    ['a list broken in its first slice', '[{"id":1} {"id":2},{"id":3}]', []],
    ['a list broken after its first slice', '[1,2,3,}', [[1, 2]]],
    ['a list that breaks off after its first slice', '[1,2,3,4', [[1, 2]]],
    ['a trailing comma right after the first slice', '[1,2,]', [[1, 2]]],
    ['text after the list', '[1,2,3] x', [[1, 2]]],
  ])('calls %s unreadable, after the slices already given', (_case, text, given) => {
    const messages = messagesOf(text, 2);
    expect(messages.at(-1)).toEqual({ kind: 'unreadable' });
    expect(messages.slice(0, -1)).toEqual(given.map((part) => ({ kind: 'slice', rows: part })));
    expect(() => JSON.parse(text)).toThrow();
  });
});

describe('sliceCollector', () => {
  it('hands each slice on and settles with all rows in order', async () => {
    const seen: unknown[][] = [];
    const collector = sliceCollector((part) => seen.push(part));
    collector.take({ kind: 'slice', rows: [1, 2] });
    collector.take({ kind: 'slice', rows: [3] });
    expect(collector.settled()).toBe(false);
    collector.take({ kind: 'end' });
    collector.take({ kind: 'slice', rows: [4] });
    await expect(collector.outcome).resolves.toEqual({ kind: 'read', value: [1, 2, 3] });
    expect(seen).toEqual([[1, 2], [3]]);
  });

  it.each([
    ['an answer that is no list', [{ kind: 'value', value: { id: 4 } }], { kind: 'read', value: { id: 4 } }],
    ['unreadable rows', [{ kind: 'slice', rows: [1] }, { kind: 'unreadable' }], { kind: 'unreadable' }],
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
    collector.take({ kind: 'slice', rows: [1] });
    collector.take({ kind: 'end' });
    await expect(collector.outcome).resolves.toEqual({ kind: 'read', value: [1] });
    expect(logged).toHaveBeenCalledTimes(1);
  });
});
