// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatScore, languageChoices, nextSort, pageCount, scoreColour, seedsOf } from './researchLogic';

describe('research view rules', () => {
  it('takes the trimmed non-empty lines as seeds', () => {
    expect(seedsOf(' koffie \n\n  \nthee')).toEqual(['koffie', 'thee']);
    expect(seedsOf('a\nb\nc\nd\ne\nf')).toHaveLength(6);
  });

  it('offers a site language outside the list first', () => {
    expect(languageChoices('ja')[0]).toBe('ja');
    expect(languageChoices('ja')).toHaveLength(11);
    expect(languageChoices('de')[0]).toBe('nl');
  });

  it.each([
    [null, 'score-none'],
    [70, 'score-excellent'],
    [69.99, 'score-good'],
    [50, 'score-good'],
    [30, 'score-average'],
    [29.9, 'score-low'],
  ])('colours %s as %s', (score, colour) => {
    expect(scoreColour(score)).toBe(colour);
  });

  it('formats scores and counts pages', () => {
    expect(formatScore(null)).toBe('—');
    expect(formatScore(68.46, 1)).toBe('68.5');
    expect(pageCount(25, 25)).toBe(1);
    expect(pageCount(26, 25)).toBe(2);
    expect(pageCount(0, 50)).toBe(1);
  });

  it('flips the sorted column and starts another one descending', () => {
    const bySore = { column: 'opportunity_score', dir: 'desc' as const };
    const flipped = nextSort(bySore, 'opportunity_score');
    expect(flipped).toEqual({ column: 'opportunity_score', dir: 'asc' });
    expect(nextSort(flipped, 'keyword')).toEqual({ column: 'keyword', dir: 'desc' });
  });
});
