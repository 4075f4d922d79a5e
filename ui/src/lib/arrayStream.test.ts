import { describe, expect, it } from 'vitest';
import { ArrayStreamParser } from './arrayStream';

const rows = [
  { id: 1, title: 'Koffie [1], "vers" gebrand', tags: ['a,b', '{x}'] },
  { id: 2, title: 'Café con leche \\ ñandú', nested: { list: [1, [2, 3]], empty: {} } },
  { id: 3, title: '', quote: '\\"]}' },
  { id: 4, title: 'Ελληνικά · emoji-free' },
];

function parseInPieces(text: string, size: number) {
  const parser = new ArrayStreamParser();
  const found: unknown[] = [];
  const parts: number[] = [];
  for (let at = 0; at < text.length; at += size) {
    const part = parser.push(text.slice(at, at + size));
    if (part.length) parts.push(part.length);
    found.push(...part);
  }
  return { found, parts, parser };
}

describe('ArrayStreamParser', () => {
  const text = JSON.stringify(rows, null, 1);
  it.each([1, 2, 3, 7, 16, 64, text.length])('reads the array in pieces of %i characters', (size) => {
    const { found, parser } = parseInPieces(text, size);
    expect(found).toEqual(rows);
    expect(parser.complete).toBe(true);
  });

  it('hands over the elements complete so far, before the end arrives', () => {
    const cut = text.indexOf('"id": 3');
    const parser = new ArrayStreamParser();
    expect(parser.push(text.slice(0, cut))).toEqual(rows.slice(0, 2));
    expect(parser.complete).toBe(false);
    expect(parser.push(text.slice(cut))).toEqual(rows.slice(2));
  });

  it.each([
    ['[]', []],
    [' [ ] ', []],
    ['[1,2,"3"]', [1, 2, '3']],
  ])('reads %j', (input, expected) => {
    expect(parseInPieces(input, 1).found).toEqual(expected);
  });

  it('says when the answer is no array', () => {
    const parser = new ArrayStreamParser();
    expect(parser.push('{"a": [1, 2]}')).toEqual([]);
    expect(parser.array).toBe(false);
  });
});
