// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { barHeights, changeBadge, formatCount, formatDecimal, formatMoney, positionChange, trendPoints } from './analyticsFormat';

describe('analytics number formats', () => {
  it.each([
    [9999, '9.999'],
    [10000, '10.0K'],
    [1250000, '1.3M'],
    [null, '0'],
    [0, '0'],
  ])('formatCount(%s) is %s', (value, text) => {
    expect(formatCount(value)).toBe(text);
  });

  it('writes decimals, money and missing values', () => {
    expect(formatDecimal(7.25)).toBe('7.3');
    expect(formatDecimal(null)).toBe('—');
    expect(formatDecimal(42.456, 2)).toBe('42.46');
    expect(formatMoney(1234.5, 'EUR')).toBe('EUR 1.234,50');
    expect(formatMoney(undefined, 'USD')).toBe('USD 0,00');
  });

  it('shows changes only against a previous value, inverse measures good when falling', () => {
    expect(changeBadge(5, 0)).toBeNull();
    expect(changeBadge(5, null)).toBeNull();
    expect(changeBadge(9, 12, true)).toEqual({ text: '-25.0%', tone: 'good' });
    expect(changeBadge(15, 12)).toEqual({ text: '+25.0%', tone: 'good' });
    expect(changeBadge(12, 12)).toEqual({ text: '0.0%', tone: 'neutral' });
    expect(changeBadge(6, 12)).toEqual({ text: '-50.0%', tone: 'bad' });
  });

  it('marks position changes', () => {
    expect(positionChange(null).text).toBe('new');
    expect(positionChange(0).text).toBe('–');
    expect(positionChange(3.6)).toEqual({ text: '▲ +3.6', tone: 'good' });
    expect(positionChange(-4.3)).toEqual({ text: '▼ -4.3', tone: 'bad' });
  });

  it('lays out bars and trend lines', () => {
    expect(barHeights([0, 50, 100])).toEqual([2, 50, 100]);
    expect(barHeights([0, 0])).toEqual([2, 2]);
    expect(trendPoints([[5]])[0]?.[0]?.[0]).toBe(300);
    const [clicks, impressions] = trendPoints([
      [0, 10],
      [20, 40],
    ]);
    expect(clicks?.[1]).toEqual([600, 120 - (10 / 40) * 114 - 3]);
    expect(impressions?.[1]).toEqual([600, 3]);
    expect(clicks?.[0]).toEqual([0, 117]);
  });
});
