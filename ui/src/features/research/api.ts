// The commands of keyword research: the sessions, their keywords and clusters.

import type { Command, Id, JsonObject } from '../../lib/commandTypes';

/** A research session as `kr_list_sessions` lists it (and `kr_get_session` shows it). */
export type ResearchSession = {
  id: Id;
  site_id: Id;
  seeds: string[] | null;
  language: string;
  country: string;
  settings: JsonObject | null;
  status: string;
  error: string | null;
  keywords_discovered: number;
  keywords_analyzed: number;
  clusters_created: number;
  serper_credits_used: number;
  started_at: string | null;
  completed_at: string | null;
  created_at: string;
  site_name: string;
  keyword_count?: number;
  cluster_count?: number;
};

/** One keyword of the session page. */
export type ResearchKeyword = {
  id: Id;
  keyword: string;
  source: string;
  depth: number;
  paa_count: number;
  ad_count: number;
  intent_type: string | null;
  serp_weakness_score: number | null;
  volume_proxy_score: number | null;
  cpc_proxy_score: number | null;
  opportunity_score: number | null;
  cluster_id: Id | null;
  cluster_name: string | null;
};

/** One cluster of a session. */
export type ResearchCluster = {
  id: Id;
  name: string;
  description: string | null;
  cluster_type: string;
  avg_opportunity_score: number | null;
  keywords_count: number;
  suggested_pillar_keyword: string | null;
  topic_id: Id | null;
  topic_name: string | null;
};

/** The answer of `kr_get_session`. */
export interface ResearchPage {
  session: ResearchSession;
  in_progress: boolean;
  stats: { total_keywords: number; avg_score: number; clusters_count: number; serper_credits: number | null };
  score_distribution: { excellent: number; good: number; average: number; low: number };
  clusters: ResearchCluster[];
  categories: { id: Id; name: string }[];
  keywords: ResearchKeyword[];
  total: number;
  page: number;
  page_size: number;
}

export interface ResearchCommands {
  kr_capabilities: Command<{ siteId: Id | null }, { serper: boolean; llm: boolean }>;
  kr_list_sessions: Command<{ siteId: Id | null; search: string | null }, ResearchSession[]>;
  kr_create_session: Command<
    {
      siteId: Id;
      seeds: string[];
      language: string;
      country: string;
      maxDepth: number | null;
      maxKeywords: number | null;
      maxSerpAnalysis: number | null;
    },
    Id
  >;
  kr_get_session: Command<
    {
      id: Id;
      search: string | null;
      intentType: string | null;
      clusterId: Id | null;
      minScore: number | null;
      sortBy: string | null;
      sortDir: 'asc' | 'desc' | null;
      page: number | null;
    },
    ResearchPage
  >;
  kr_delete_session: Command<{ id: Id }, null>;
  kr_promote_cluster: Command<
    {
      sessionId: Id;
      clusterId: Id;
      categoryId: Id | null;
      clusterMin: number | null;
      clusterMax: number | null;
    },
    Id
  >;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends ResearchCommands {}
}
