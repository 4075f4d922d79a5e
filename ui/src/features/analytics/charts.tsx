// The widgets of the analytics view: metric cards with their change badge, daily bars, trend
// lines, tables and section headings.

import { createContext, useContext, useId } from 'react';
import type { Key, ReactNode } from 'react';
import { EmptyState } from '../../components/widgets';
import { useT } from '../../i18n/language';
import {
  TREND_HEIGHT,
  TREND_WIDTH,
  barHeights,
  changeBadge,
  formatCount,
  formatDecimal,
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
  label,
}: {
  rows: Array<Record<string, unknown> & { date: string }>;
  field: string;
  colour: string;
  /** What the chart shows, its name for a screen reader. */
  label: string;
}) {
  const values = rows.map((row) => Number(row[field] ?? 0));
  const heights = barHeights(values);
  return (
    <div className="an-bars" role="img" aria-label={label}>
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
  label,
}: {
  rows: Array<Record<string, unknown>>;
  fields: Array<{ field: string; colour: string }>;
  /** What the chart shows, its name for a screen reader. */
  label: string;
}) {
  const series = fields.map(({ field }) => rows.map((row) => Number(row[field] ?? 0)));
  const points = trendPoints(series);
  return (
    <svg
      className="an-trend"
      viewBox={`0 0 ${TREND_WIDTH} ${TREND_HEIGHT}`}
      preserveAspectRatio="none"
      role="img"
      aria-label={label}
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

// The id of the heading of the section a table is in, which names the table's scrolling card.
const SectionHeading = createContext<string | undefined>(undefined);

/**
 * A table in a card that scrolls sideways (and, with `tall`, up and down) when the table does not
 * fit: the card takes the focus, so that the arrow keys reach every column, and is named by its
 * section's heading, or by `label` outside a section.
 */
export function DataTable({
  head,
  label,
  tall = false,
  children,
}: {
  head: Array<{ label: string; right?: boolean }>;
  label?: string;
  tall?: boolean;
  children: ReactNode;
}) {
  const t = useT();
  const heading = useContext(SectionHeading);
  return (
    <div
      className={tall ? 'card an-table-card an-scroll' : 'card an-table-card'}
      role="region"
      tabIndex={0}
      aria-label={label}
      aria-labelledby={label === undefined ? heading : undefined}
    >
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

type Figure = number | null | undefined;

/**
 * A column of a RowTable: its heading (a msg text, translated in the head) and what a row shows
 * in it: a count or a one-decimal figure (both right-aligned), or any cell, right-aligned or
 * with a class of its own where asked.
 */
export type Column<Row> = { label: string } & (
  | { count: (row: Row) => Figure }
  | { decimal: (row: Row) => Figure }
  | { cell: (row: Row) => ReactNode; right?: boolean; className?: string }
);

const alignedRight = <Row,>(column: Column<Row>) => !('cell' in column) || column.right === true;

function cellClass<Row>(column: Column<Row>): string | undefined {
  if (!('cell' in column)) return 'an-right';
  return [column.right ? 'an-right' : '', column.className ?? ''].filter(Boolean).join(' ') || undefined;
}

function cellOf<Row>(column: Column<Row>, row: Row): ReactNode {
  if ('count' in column) return formatCount(column.count(row));
  if ('decimal' in column) return formatDecimal(column.decimal(row));
  return column.cell(row);
}

/**
 * A DataTable written from its columns: a row a record, a cell a column. With `empty`, no rows
 * show that text instead of the table; with `onRowClick`, the rows are clickable.
 */
export function RowTable<Row>({
  rows,
  columns,
  rowKey,
  empty,
  onRowClick,
  label,
  tall,
}: {
  rows: Row[];
  columns: Array<Column<Row>>;
  rowKey: (row: Row) => Key;
  empty?: string;
  onRowClick?: (row: Row) => void;
  /** The table's name where it is in no AnalyticsSection (see DataTable). */
  label?: string;
  tall?: boolean;
}) {
  if (empty !== undefined && rows.length === 0) return <EmptyState text={empty} />;
  return (
    <DataTable head={columns.map((column) => ({ label: column.label, right: alignedRight(column) }))} label={label} tall={tall}>
      {rows.map((row) => (
        <tr
          key={rowKey(row)}
          className={onRowClick ? 'an-clickable' : undefined}
          onClick={onRowClick ? () => onRowClick(row) : undefined}
        >
          {columns.map((column, index) => (
            <td key={column.label} className={cellClass(column)}>
              {/* The first cell is the row's way in by keyboard; a click anywhere on the row opens it too. */}
              {onRowClick && index === 0 ? (
                <button
                  type="button"
                  className="row-open"
                  onClick={(event) => {
                    event.stopPropagation();
                    onRowClick(row);
                  }}
                >
                  {cellOf(column, row)}
                </button>
              ) : (
                cellOf(column, row)
              )}
            </td>
          ))}
        </tr>
      ))}
    </DataTable>
  );
}

export function AnalyticsSection({ title, children }: { title: string; children: ReactNode }) {
  const heading = useId();
  return (
    <section className="an-section">
      <h3 className="an-caps" id={heading}>
        {title}
      </h3>
      <SectionHeading.Provider value={heading}>{children}</SectionHeading.Provider>
    </section>
  );
}
