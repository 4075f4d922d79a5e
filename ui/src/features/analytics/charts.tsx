// The widgets of the analytics view: metric cards with their change badge, daily bars, trend
// lines, tables and section headings.

import type { ReactNode } from 'react';
import { useT } from '../../i18n/language';
import {
  TREND_HEIGHT,
  TREND_WIDTH,
  barHeights,
  changeBadge,
  formatCount,
  positionChange,
  trendPoints,
} from './analyticsFormat';

export function ChangeBadge({
  current,
  previous,
  inverse,
}: {
  current: number | null | undefined;
  previous: number | null | undefined;
  inverse?: boolean;
}) {
  const badge = changeBadge(current, previous, inverse);
  if (!badge) return null;
  return <span className={`an-change an-${badge.tone}`}>{badge.text}</span>;
}

export function PositionChange({ change }: { change: number | null | undefined }) {
  const t = useT();
  const shown = positionChange(change);
  return <span className={`an-${shown.tone}`}>{shown.text === 'new' ? t('new') : shown.text}</span>;
}

export function MetricCard({
  label,
  value,
  current,
  previous,
  inverse,
}: {
  label: string;
  value: string;
  current?: number | null;
  previous?: number | null;
  inverse?: boolean;
}) {
  return (
    <div className="card an-metric">
      <div className="an-caps">{label}</div>
      <div className="an-value">{value}</div>
      {current !== undefined && previous !== undefined && (
        <ChangeBadge current={current} previous={previous} inverse={inverse} />
      )}
    </div>
  );
}

export function DailyBars({
  rows,
  field,
  colour,
}: {
  rows: Array<Record<string, unknown> & { date: string }>;
  field: string;
  colour: string;
}) {
  const values = rows.map((row) => Number(row[field] ?? 0));
  const heights = barHeights(values);
  return (
    <div className="an-bars" role="img">
      {rows.map((row, i) => (
        <div
          key={row.date}
          className="an-bar"
          style={{ height: `${heights[i]}%`, background: colour }}
          title={`${row.date}: ${formatCount(values[i])}`}
        />
      ))}
    </div>
  );
}

export function TrendLines({
  rows,
  fields,
}: {
  rows: Array<Record<string, unknown>>;
  fields: Array<{ field: string; colour: string }>;
}) {
  const series = fields.map(({ field }) => rows.map((row) => Number(row[field] ?? 0)));
  const points = trendPoints(series);
  return (
    <svg
      className="an-trend"
      viewBox={`0 0 ${TREND_WIDTH} ${TREND_HEIGHT}`}
      preserveAspectRatio="none"
      role="img"
    >
      {points.map((line, i) => (
        <polyline
          key={fields[i]?.field ?? i}
          fill="none"
          stroke={fields[i]?.colour}
          strokeWidth={2}
          vectorEffect="non-scaling-stroke"
          points={line.map(([x, y]) => `${x},${y}`).join(' ')}
        />
      ))}
    </svg>
  );
}

export function DataTable({
  head,
  children,
}: {
  head: Array<{ label: string; right?: boolean }>;
  children: ReactNode;
}) {
  const t = useT();
  return (
    <div className="card an-table-card">
      <table className="an-table">
        <thead>
          <tr>
            {head.map((column) => (
              <th key={column.label} className={column.right ? 'an-right' : undefined}>
                {t(column.label)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>{children}</tbody>
      </table>
    </div>
  );
}

export function AnalyticsSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="an-section">
      <h3 className="an-caps">{title}</h3>
      {children}
    </section>
  );
}
