import type { Json } from '../../lib/commandTypes';
import type { ArticleStatus, BriefStatus } from '../../lib/records';

export interface BriefRow {
  status: BriefStatus;
  n: number;
}
export interface ArticleRow {
  status: ArticleStatus;
  n: number;
  avg_quality?: number | null;
}
export interface DailyRow {
  day: string;
  total: number;
}
export interface SiteRow {
  id: number;
  name: string;
  total: number;
  published: number;
  pending_approval: number;
}
export interface PipelineStats {
  briefs: BriefRow[];
  articles: ArticleRow[];
  daily: DailyRow[];
  sites: SiteRow[];
  /** Scheduled articles past their date that no hosted-queue item holds. */
  waitingOnSite: number;
}

export const emptyStats: PipelineStats = { briefs: [], articles: [], daily: [], sites: [], waitingOnSite: 0 };

const listOr = <T,>(value: Json | undefined): T[] => (Array.isArray(value) ? (value as T[]) : []);

/** The answer of `pipeline_stats` with every list present. */
export function readStats(answer: Json): PipelineStats {
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) return emptyStats;
  return {
    briefs: listOr(answer.briefs),
    articles: listOr(answer.articles),
    daily: listOr(answer.daily),
    sites: listOr(answer.sites),
    waitingOnSite: typeof answer.waiting_on_site === 'number' ? answer.waiting_on_site : 0,
  };
}

/** The counts of the rows in one of `statuses`, added up; the statuses are of the rows' kind. */
export function countOf<S extends string>(
  rows: { status: S; n: number }[],
  ...statuses: NoInfer<S>[]
): number {
  return rows.filter((row) => statuses.includes(row.status)).reduce((sum, row) => sum + (row.n || 0), 0);
}

/** The weighted average quality with one decimal, or "–" without article rows. */
export function averageQuality(rows: Pick<ArticleRow, 'n' | 'avg_quality'>[]): string {
  if (rows.length === 0) return '–';
  const weighted = rows.reduce((sum, row) => sum + (row.avg_quality ?? 0) * (row.n || 0), 0);
  const count = rows.reduce((sum, row) => sum + (row.n || 0), 0);
  return (weighted / Math.max(1, count)).toFixed(1);
}

/** Bar heights in per cent of the chart, relative to the largest day (at least 1). */
export function barHeights(days: DailyRow[]): number[] {
  const largest = Math.max(1, ...days.map((d) => d.total || 0));
  return days.map((d) => ((d.total || 0) / largest) * 100);
}
