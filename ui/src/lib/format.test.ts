// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatDateTime, formatMomentFor, parseJsonOr, splitLines, utcStamp } from './format';

describe('parseJsonOr', () => {
  it.each([
    ['null', undefined, null],
    ['', undefined, {}],
    [null, [], []],
    ['{', [], []],
    ['not json', 7, 7],
    ['[1,2]', [], [1, 2]],
    ['{"a":1}', undefined, { a: 1 }],
    ['0', 5, 0],
    ['""', 'x', ''],
  ] as const)('%j with default %j gives %j', (text, fallback, expected) => {
    expect(parseJsonOr(text, fallback)).toEqual(expected);
  });
});

describe('formatDateTime', () => {
  it.each([
    ['', '—'],
    [null, '—'],
    [undefined, '—'],
    ['2024-03-05 14:07:00', '5 mrt 2024, 14:07'],
    ['2024-03-05T14:07:00', '5 mrt 2024, 14:07'],
    ['2024-03-05T14:07:00Z', '5 mrt 2024, 14:07'],
    ['2024-03-05T15:07:00+01:00', '5 mrt 2024, 14:07'],
    ['2024-12-31 23:59', '31 dec 2024, 23:59'],
    ['no date', 'no date'],
  ] as const)('%j reads %j', (value, expected) => {
    expect(formatDateTime(value, 'UTC').replace(/\u202f|\u00a0/g, ' ')).toBe(expected);
  });

  it('shows the moment in the given time zone', () => {
    expect(formatDateTime('2024-03-05 14:07:00', 'Europe/Amsterdam')).toContain('15:07');
  });
});

describe('splitLines', () => {
  it.each([
    ['a\r\n b \n\n c', ['a', 'b', 'c']],
    ['', []],
    ['  \n\t', []],
  ])('%j splits into %j', (text, expected) => {
    expect(splitLines(text)).toEqual(expected);
  });
});

describe('utcStamp', () => {
  it.each([
    ['2024-05-01T09:30:15.123Z', '2024-05-01T09:30:15+00:00'],
    ['2024-05-01T11:30:00+02:00', '2024-05-01T09:30:00+00:00'],
    ['2024-12-31T23:59:59.999-01:00', '2025-01-01T00:59:59+00:00'],
    ['2024-02-29T00:00:00Z', '2024-02-29T00:00:00+00:00'],
  ])('%s is stored as %s', (moment, expected) => {
    expect(utcStamp(new Date(moment))).toBe(expected);
  });
});

describe('formatMomentFor', () => {
  it.each([
    ['2024-03-05T13:07:00+00:00', 'en', '5 March 2024 at 14:07'],
    ['2024-03-05T13:07:00+00:00', 'nl', '5 maart 2024 om 14:07'],
    ['2024-03-05T13:07:00+00:00', 'es', '5 de marzo de 2024 a las 14:07'],
    // A stored time without a zone is UTC; an unknown language reads as English.
    ['2024-07-01 08:00:00', 'de', '1 July 2024 at 10:00'],
    ['not a date', 'nl', 'not a date'],
  ])('%s in %s reads "%s"', (value, language, expected) => {
    expect(formatMomentFor(value, language, 'Europe/Amsterdam')).toBe(expected);
  });
});
