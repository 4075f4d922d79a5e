// The commands of analytics: the connection to the owner's Google accounts, the sync, and the
// reports of a site, a cluster and an article.

import type { Command, Id } from '../../lib/commandTypes';

export interface AnalyticsRoiConfig {
  conversion_value: number;
  cost_per_article: number;
  cost_per_pillar: number;
  currency: string;
}

/** The connection card's state, as `analytics_status` gives it. */
export interface AnalyticsStatus {
  connected: boolean;
  service_account_email: string | null;
  property_id: string | null;
  search_console_url: string | null;
  connected_at: string | null;
  last_synced_at: string | null;
  sync_status: string | null;
  last_sync: { ga4_rows: number; sc_rows: number; sc_status: string; matched: number } | null;
  last_error: string | null;
  has_data: boolean;
  metric_rows: number;
  roi_config: AnalyticsRoiConfig;
}

export interface AnalyticsTestReport {
  ga4: { ok: boolean; error?: string };
  search_console: { ok: boolean; url?: string; error?: string };
  properties: Array<{ url: string | null; permission: string | null }>;
  properties_error: string | null;
}

export interface AnalyticsSummary {
  total_pageviews: number;
  total_sessions: number;
  total_users: number;
  total_conversions: number;
  total_clicks: number;
  total_impressions: number;
  avg_position: number;
  avg_bounce_rate: number;
}

export interface AnalyticsArticleRow {
  article_id: number;
  title: string;
  quality_score: number | null;
  total_pageviews: number;
  total_sessions?: number;
  total_clicks: number;
  total_impressions?: number;
  avg_position: number | null;
}

export interface AnalyticsOverview {
  days: number;
  summary: AnalyticsSummary;
  prev_summary: AnalyticsSummary;
  daily_trend: Array<{ date: string; pageviews: number; clicks: number; impressions: number }>;
  top_articles: AnalyticsArticleRow[];
  top_pages: Array<Omit<AnalyticsArticleRow, 'article_id' | 'title' | 'quality_score'> & { page_path: string }>;
  underperforming: AnalyticsArticleRow[];
  position_changes: Array<{
    article_id: number;
    title: string;
    current_position: number;
    previous_position: number | null;
    change: number | null;
  }>;
}

export interface AnalyticsArticleReport {
  article: { title: string; article_type: string; content_intent: string | null; cluster_name: string | null };
  days: number;
  summary: AnalyticsSummary;
  daily: Array<{
    id: number;
    date: string;
    pageviews: number;
    sessions: number;
    users: number;
    clicks: number;
    impressions: number;
    avg_position: number | null;
    conversions: number;
  }>;
  queries: Array<{ query: string; clicks: number; impressions: number; position: number; ctr: number }>;
}

export interface AnalyticsClusterRow {
  cluster_id: number;
  name: string;
  article_count: number;
  pageviews: number;
  clicks: number;
  conversions: number;
  cost: number;
  revenue: number;
  currency: string;
  roi_percentage: number | null;
  has_data: boolean;
}

export interface AnalyticsClusterDetail {
  cluster: { name: string };
  roi: { cost: number; revenue: number; currency: string; roi_percentage: number | null; conversions: number };
  intents: Array<{
    intent: string;
    post_count: number;
    pageviews: number;
    clicks: number;
    conversions: number;
    revenue: number;
    currency: string;
  }>;
  posts: Array<{
    article_id: number;
    title: string;
    article_type: string;
    content_intent: string | null;
    total_pageviews: number;
    total_clicks: number;
    total_conversions: number;
    avg_position: number | null;
  }>;
}

export interface AnalyticsCommands {
  analytics_status: Command<{ siteId: Id }, AnalyticsStatus>;
  analytics_connect: Command<
    { siteId: Id; credentials: string; propertyId: string; searchConsoleUrl: string | null },
    { ok: boolean; service_account_email: string }
  >;
  analytics_test: Command<{ siteId: Id }, AnalyticsTestReport>;
  analytics_sync: Command<{ siteId: Id }, null>;
  analytics_disconnect: Command<{ siteId: Id }, null>;
  analytics_set_roi_config: Command<
    { siteId: Id; conversionValue: number; costPerArticle: number; costPerPillar: number; currency: string },
    null
  >;
  analytics_overview: Command<{ siteId: Id; days: number }, AnalyticsOverview>;
  analytics_cluster_roi: Command<{ siteId: Id; days: number }, { days: number; currency: string; clusters: AnalyticsClusterRow[] }>;
  analytics_cluster_detail: Command<{ clusterId: Id; days: number }, AnalyticsClusterDetail>;
  analytics_article: Command<{ articleId: Id; days: number }, AnalyticsArticleReport>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends AnalyticsCommands {}
}
