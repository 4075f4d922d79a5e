// Number formats and chart geometry of the analytics view. Figures are written in the Dutch
// number style whatever the interface language.

const dutchWhole = new Intl.NumberFormat('nl-NL', { maximumFractionDigits: 0 });
const dutchMoney = new Intl.NumberFormat('nl-NL', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** 1.3M, 10.0K, or the whole number with a full stop between thousands. */
export function formatCount(value: number | null | undefined): string {
  const v = value ?? 0;
  if (v >= 1_000_000) return `${(v / 1_000_000).toFixed(1)}M`;
  if (v >= 10_000) return `${(v / 1_000).toFixed(1)}K`;
  return dutchWhole.format(Math.round(v));
}

/** "—" for no value, else the number with `decimals` decimals and a decimal point. */
export function formatDecimal(value: number | null | undefined, decimals = 1): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  return value.toFixed(decimals);
}

/** "EUR 1.234,50". */
export function formatMoney(value: number | null | undefined, currency: string): string {
  return `${currency} ${dutchMoney.format(value ?? 0)}`;
}

export type ChangeTone = 'neutral' | 'good' | 'bad';

/** The period-over-period change, or null when there is nothing to compare with. */
export function changeBadge(
  current: number | null | undefined,
  previous: number | null | undefined,
  inverse = false,
): { text: string; tone: ChangeTone } | null {
  if (!previous) return null;
  const p = (((current ?? 0) - previous) / previous) * 100;
  if (!Number.isFinite(p)) return null;
  const text = `${p > 0 ? '+' : ''}${p.toFixed(1)}%`;
  if (p === 0) return { text, tone: 'neutral' };
  const good = inverse ? p < 0 : p > 0;
  return { text, tone: good ? 'good' : 'bad' };
}

/** A position change as shown: "new", "–", "▲ +3.6" or "▼ -4.3". */
export function positionChange(change: number | null | undefined): { text: string; tone: ChangeTone } {
  if (change === null || change === undefined) return { text: 'new', tone: 'neutral' };
  if (change === 0) return { text: '–', tone: 'neutral' };
  if (change > 0) return { text: `▲ +${change.toFixed(1)}`, tone: 'good' };
  return { text: `▼ ${change.toFixed(1)}`, tone: 'bad' };
}

/** Bar heights in percent: max(2, value / M × 100) with M = max(1, the largest value). */
export function barHeights(values: number[]): number[] {
  const most = Math.max(1, ...values);
  return values.map((v) => Math.max(2, (v / most) * 100));
}

export const TREND_WIDTH = 600;
export const TREND_HEIGHT = 120;

/** The points of each series in a 600 × 120 area, all on one common maximum. */
export function trendPoints(series: number[][]): Array<Array<[number, number]>> {
  const most = Math.max(1, ...series.flat());
  return series.map((values) =>
    values.map((v, i) => {
      const x = values.length === 1 ? TREND_WIDTH / 2 : (i / (values.length - 1)) * TREND_WIDTH;
      const y = TREND_HEIGHT - (v / most) * 114 - 3;
      return [x, y];
    }),
  );
}
