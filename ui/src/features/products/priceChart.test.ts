// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { historyPrice, priceChart } from './priceChart';

const row = (id: number, provider: string, price: number, fetched_at: string) => ({
  id,
  ean: '871',
  provider,
  price,
  currency: 'EUR',
  fetched_at,
});

describe('priceChart', () => {
  it('draws one line per offer, oldest left, cheapest at the bottom', () => {
    const chart = priceChart(
      [
        row(3, 'bolcom', 129.99, '2026-03-02 08:00:00'),
        row(1, 'bolcom', 119, '2026-03-01 08:00:00'),
        row(2, 'awin', 125, '2026-03-01 08:00:00'),
      ],
      200,
      100,
      10,
    )!;
    expect(chart.series.map((s) => s.key)).toEqual(['871|bolcom', '871|awin']);
    expect(chart.series[0]?.points).toEqual([
      { x: 10, y: 90, price: 119 },
      { x: 190, y: 10, price: 129.99 },
    ]);
    expect(chart.lowest).toBe(119);
    expect(chart.highest).toBe(129.99);
  });

  it('keeps the left margin free for the scale', () => {
    const chart = priceChart(
      [row(1, 'bolcom', 1, '2026-03-01 08:00:00'), row(2, 'bolcom', 2, '2026-03-03 08:00:00')],
      200,
      100,
      10,
      50,
    )!;
    expect(chart.series[0]?.points.map((p) => p.x)).toEqual([50, 190]);
    expect(priceChart([row(1, 'bolcom', 1, '2026-03-01 08:00:00')], 200, 100, 10, 50)!.series[0]?.points[0]?.x).toBe(120);
  });

  it('centres a single price and gives nothing without prices', () => {
    const chart = priceChart([row(1, 'bolcom', 5, '2026-03-01 08:00:00')], 200, 100, 10)!;
    expect(chart.series[0]?.points).toEqual([{ x: 100, y: 50, price: 5 }]);
    expect(priceChart([], 200, 100, 10)).toBeNull();
    expect(priceChart([row(1, 'bolcom', 5, 'not a time')], 200, 100, 10)).toBeNull();
  });

  it('writes prices with their currency and two decimals', () => {
    expect(historyPrice({ price: 20, currency: 'EUR' })).toBe('EUR 20.00');
  });
});
