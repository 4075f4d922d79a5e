// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AffiliateProduct } from './api';
import { composeBriefs, composeSecondaryKeywords, formatProductPrice } from './importBriefs';

const product = (title: string, brand: string | null, ean: string | null = null): AffiliateProduct => ({
  ean,
  title,
  description: '',
  price: null,
  currency: 'EUR',
  image_url: null,
  rating: null,
  rating_count: null,
  brand,
  category: null,
  url: null,
  provider: 'bolcom',
});

describe('composeSecondaryKeywords', () => {
  it('builds the roundup keywords of a Dutch group', () => {
    const products = [product('A', 'B1'), product('B', 'B2'), product('C', 'B1'), product('D', null), product('E', null)];
    expect(composeSecondaryKeywords(products, 'Airfryers', 'nl', 'group', 'beste airfryers 2026')).toEqual([
      'airfryers review',
      'airfryers kopen',
      'airfryers vergelijken',
      'airfryers prijs',
      'b1 airfryers',
      'b2 airfryers',
      'beste airfryers goedkoop',
      'airfryers top 5',
    ]);
  });

  it('gives a product without a brand four keywords in single mode', () => {
    expect(composeSecondaryKeywords([product('Big Red Lamp Model X', null)], 'Lamps', 'xx', 'single', 'x')).toEqual([
      'big red lamp model review',
      'lamps kopen',
      'lamps prijs',
      'big red lamp model kopen',
    ]);
  });
});

describe('composeBriefs', () => {
  it('cuts eleven products into groups of five, five and one, keyed by EAN or title', () => {
    const selection = Array.from({ length: 11 }, (_, i) => product(`P${i}`, null, i === 0 ? null : `E${i}`));
    const briefs = composeBriefs(selection, 'group', 5, 'Lampen', 'nl', 2026);
    expect(briefs.map((b) => b.products.length)).toEqual([5, 5, 1]);
    expect(briefs[0]?.title).toBe('Top 5 Beste Lampen 2026');
    expect(briefs[2]?.title).toBe('Top 1 Beste Lampen 2026');
    expect(briefs[0]?.focus_keyword).toBe('beste lampen 2026');
    expect(briefs[0]?.products[0]?.ean).toBe('P0');
  });

  it('treats a group size below two as two', () => {
    expect(composeBriefs([product('a', null), product('b', null), product('c', null)], 'group', 1, null, 'en', 2026)).toHaveLength(2);
  });
});

describe('formatProductPrice', () => {
  it('shows the currency and two decimals, or a dash', () => {
    expect(formatProductPrice({ price: 12.5, currency: '' })).toBe('EUR 12.50');
    expect(formatProductPrice({ price: null, currency: 'USD' })).toBe('—');
  });
});
