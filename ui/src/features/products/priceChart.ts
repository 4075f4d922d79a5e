// The price history as lines of an SVG chart: one line per offer (EAN and network), oldest price
// on the left, the cheapest and dearest prices of all offers at the bottom and top.

import { parseStoredMoment } from '../../lib/format';
import type { PriceHistoryRow } from './api';

export interface ChartSeries {
  key: string;
  label: string;
  points: { x: number; y: number; price: number }[];
}

export interface PriceChart {
  series: ChartSeries[];
  lowest: number;
  highest: number;
  currency: string;
}

/**
 * Lines in a `width` × `height` box with `pad` around it and `left` on the left, where the scale's
 * labels go; null without any price.
 */
export function priceChart(
  rows: PriceHistoryRow[],
  width: number,
  height: number,
  pad: number,
  left = pad,
): PriceChart | null {
  const dated = rows
    .map((row) => ({ row, at: parseStoredMoment(row.fetched_at)?.getTime() ?? NaN }))
    .filter((entry) => !Number.isNaN(entry.at) && Number.isFinite(entry.row.price))
    .sort((a, b) => a.at - b.at || a.row.id - b.row.id);
  const oldest = dated[0];
  const newest = dated[dated.length - 1];
  if (!oldest || !newest) return null;
  const first = oldest.at;
  const last = newest.at;
  const prices = dated.map((entry) => entry.row.price);
  const lowest = Math.min(...prices);
  const highest = Math.max(...prices);
  const x = (at: number) =>
    last === first ? (left + width - pad) / 2 : left + ((at - first) / (last - first)) * (width - left - pad);
  const y = (price: number) =>
    highest === lowest ? height / 2 : height - pad - ((price - lowest) / (highest - lowest)) * (height - 2 * pad);
  const byKey = new Map<string, ChartSeries>();
  for (const { row, at } of dated) {
    const key = `${row.ean}|${row.provider}`;
    let series = byKey.get(key);
    if (!series) {
      series = { key, label: `${row.provider} · ${row.ean}`, points: [] };
      byKey.set(key, series);
    }
    series.points.push({ x: x(at), y: y(row.price), price: row.price });
  }
  return { series: [...byKey.values()], lowest, highest, currency: newest.row.currency };
}

/** `currency` and the price with two decimals, as the history table writes it. */
export function historyPrice(row: { price: number; currency: string }): string {
  return `${row.currency} ${row.price.toFixed(2)}`;
}
