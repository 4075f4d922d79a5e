// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { fill, LANGUAGE_STORAGE_KEY, makeTranslator, readStoredLanguage } from './translate';

const storageWith = (value: string | null) => ({
  getItem: (key: string) => (key === LANGUAGE_STORAGE_KEY ? value : null),
});

describe('translate', () => {
  it.each([
    ['nl', 'Step {n} of {m}', { n: 2, m: 5 }, 'Stap 2 van 5'],
    ['es', 'Step {n} of {m}', { n: 2, m: 5 }, 'Paso 2 de 5'],
    ['nl', 'Step {n} of {m}', { n: 2 }, 'Stap 2 van {m}'],
    ['en', 'Step {n} of {m}', { n: 2 }, 'Step 2 of {m}'],
    ['nl', 'Resend {n}', { n: 3 }, '3 opnieuw versturen'],
    ['es', '{min}-{max}/day', { min: 1, max: 3 }, '1-3/día'],
    ['nl', 'Step {n} of {m}', { n: '{m}', m: 4 }, 'Stap {m} van 4'],
    ['nl', 'Step {n} of {m}', undefined, 'Stap {n} van {m}'],
    ['nl', 'A text nobody translated {x}', { x: 1 }, 'A text nobody translated 1'],
    ['es', 'OK', undefined, 'Aceptar'],
    ['nl', 'Content queue', undefined, 'Content\u00adwachtrij'],
    ['nl', 'pending approval', undefined, 'wacht op goedkeuring'],
    ['es', 'wp draft', undefined, 'borrador en WordPress'],
    ['nl', 'Fix the red fields first.', undefined, 'Los eerst de rode velden op.'],
  ] as const)('%s %j with %j gives %j', (language, key, values, expected) => {
    expect(makeTranslator(language)(key, values)).toBe(expected);
  });

  it.each([
    ['en', 1, '1 article'],
    ['en', 0, '0 articles'],
    ['nl', 1, '1 artikel'],
    ['nl', 2, '2 artikelen'],
    ['nl', 0, '0 artikelen'],
    ['es', 1, '1 artículo'],
    ['es', 21, '21 artículos'],
    ['es', 1000000, '1000000 artículos'],
  ] as const)('%s counts %d as %j', (language, n, expected) => {
    expect(makeTranslator(language).plural(n, '{n} article', '{n} articles')).toBe(expected);
  });

  it('fills the other placeholders of a counted text', () => {
    expect(makeTranslator('nl').plural(3, 'Brief {number} · {n} product', 'Brief {number} · {n} products', { number: 2 })).toBe(
      'Briefing 2 · 3 producten',
    );
  });

  it.each([
    ['en', 'Review'],
    ['nl', 'Beoordeling'],
    ['es', 'Reseña'],
  ] as const)('a key that carries its meaning reads in %s as %j', (language, expected) => {
    expect(makeTranslator(language)('article format::Review')).toBe(expected);
  });

  it.each([
    ['{a}{a}', { a: 'x' }, 'xx'],
    ['Use {{variables}} here {v}', { variables: 'no', v: 1 }, 'Use {{variables}} here 1'],
    ['{a} {b}', { a: '{b}', b: '<b>' }, '{b} <b>'],
    ['{a}', { a: 0 }, '0'],
  ] as const)('fill %j with %j gives %j', (text, values, expected) => {
    expect(fill(text, values)).toBe(expected);
  });
});

describe('readStoredLanguage', () => {
  it.each([
    ['nl', 'nl'],
    ['es', 'es'],
    ['en', 'en'],
    ['de', 'en'],
    ['EN', 'en'],
    ['NL', 'en'],
    [' nl', 'en'],
    ['', 'en'],
    [null, 'en'],
  ] as const)('stored %j starts in %j', (stored, expected) => {
    expect(readStoredLanguage(storageWith(stored))).toBe(expected);
  });

  it('falls back to English when storage cannot be read', () => {
    const broken = {
      getItem: () => {
        throw new Error('SecurityError');
      },
    };
    expect(readStoredLanguage(broken)).toBe('en');
    expect(readStoredLanguage(null)).toBe('en');
  });
});
