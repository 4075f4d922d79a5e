import { describe, expect, it } from 'vitest';
import { jsonList, jsonNumber, jsonObject, jsonText, shownText } from './json';

// Each value of another type than the one asked for reads as the empty value; the two text
// readings differ on numbers, booleans and the like, which only shownText writes out.
describe('json readers', () => {
  it.each([
    ['text', 'é x', 'é x', 'é x', null, {}, []],
    ['empty text', '', '', '', null, {}, []],
    ['null', null, '', '', null, {}, []],
    ['missing', undefined, '', '', null, {}, []],
    ['zero', 0, '', '0', 0, {}, []],
    ['number', 12.5, '', '12.5', 12.5, {}, []],
    ['false', false, '', 'false', null, {}, []],
    ['list', ['a'], '', 'a', null, {}, ['a']],
    ['empty list', [], '', '', null, {}, []],
    ['object', { a: 1 }, '', '[object Object]', null, { a: 1 }, []],
  ])('%s', (_name, value, text, shown, number, object, list) => {
    expect(jsonText(value)).toBe(text);
    expect(shownText(value)).toBe(shown);
    expect(jsonNumber(value)).toBe(number);
    expect(jsonObject(value)).toEqual(object);
    expect(jsonList(value)).toEqual(list);
  });

  it('hands back the object and the list themselves, not copies', () => {
    const object = { a: [1] };
    const list = [{ b: 2 }];
    expect(jsonObject(object)).toBe(object);
    expect(jsonList(list)).toBe(list);
  });
});
