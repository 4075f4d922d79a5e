// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeTranslator } from '../../i18n/translate';
import { addressOfDomain, paragraphs, scoreBarColour, scoreTextColour, severityPill, splitList, stageText } from './roastLogic';

describe('audit view logic', () => {
  it.each([
    ['/blog,, /shop\n', ['/blog', '/shop']],
    [' /a \n\n,/b,', ['/a', '/b']],
    ['', []],
  ])('splitList(%j) gives %j', (text, expected) => {
    expect(splitList(text)).toEqual(expected);
  });

  it('translates counted stages through their {a}/{b} text', () => {
    const en = makeTranslator('en');
    const nl = makeTranslator('nl');
    expect(stageText(en, 'Reading pages 12/400')).toBe('Reading pages 12/400');
    expect(stageText(nl, 'Reading pages 12/400')).toBe("Pagina's lezen 12/400");
    expect(stageText(makeTranslator('es'), 'Quick review of the pages 4/10')).toBe('Revisión rápida de las páginas 4/10');
    expect(stageText(nl, 'Analysing links')).toBe('Links analyseren');
    expect(stageText(nl, 'Something new')).toBe('Something new');
    expect(stageText(nl, undefined)).toBe('');
  });

  it.each([
    [null, 'grey', 'red'],
    [80, 'green', 'green'],
    [79, 'amber', 'amber'],
    [60, 'amber', 'amber'],
    [59, 'red', 'red'],
    [0, 'red', 'red'],
  ] as const)('score %s shows as %s text and a %s bar', (score, text, bar) => {
    expect(scoreTextColour(score)).toBe(text);
    expect(scoreBarColour(score ?? 0)).toBe(bar);
  });

  it('severity pills: 3 high, 2 medium, anything else low', () => {
    expect(severityPill(3)).toEqual({ text: 'high', hue: 'red' });
    expect(severityPill(2)).toEqual({ text: 'medium', hue: 'amber' });
    for (const other of [1, 0, '3', null, 4]) expect(severityPill(other).text).toBe('low');
  });

  it('a site address is https with the bare domain', () => {
    expect(addressOfDomain('http://shop.example')).toBe('https://shop.example');
    expect(addressOfDomain('https://shop.example')).toBe('https://shop.example');
    expect(addressOfDomain('shop.example')).toBe('https://shop.example');
    expect(addressOfDomain('')).toBeNull();
  });

  it('the roast text is one paragraph per line that is not blank', () => {
    expect(paragraphs('One.\n  \nTwo.\n')).toEqual(['One.', 'Two.']);
    expect(paragraphs(42)).toEqual([]);
  });
});
