// The commands of planning: categories, topics and their suggestions, site ideas, keywords,
// clusters and the agenda.

import type { Command, Id, Json, JsonObject } from '../../lib/commandTypes';
import type { Brief, BriefStatus, CategoryRow, TopicListRow } from '../../lib/records';

/** One suggested article of a topic, reviewed by the owner before its cluster is planned. */
export type ContentSuggestion = {
  id: string | number;
  title: string;
  article_type: string;
  content_intent: string;
  focus_keyword: string;
  status: string;
};

/**
 * A topic's row as `get_topic` gives it. The list columns hold JSON list text as stored; a topic
 * that a view built itself may hold the lists.
 */
export type Topic = {
  id: Id;
  site_id: Id;
  template_id: Id | null;
  name: string;
  description: string;
  keywords: string | string[] | null;
  cluster_ideas: string | string[] | null;
  writing_instructions: string;
  strategic_intent: string;
  category_id: Id | null;
  cluster_min: number | null;
  cluster_max: number | null;
  status: string;
  error: string | null;
  content_suggestions: string | ContentSuggestion[];
  cluster_plan?: string;
  expansion_count?: number;
  created_at?: string;
};

/** The answer of `autofill_topic`; a member the model left out is absent. */
export interface TopicAutofill {
  description?: string;
  keywords?: string[];
  cluster_ideas?: string[];
  cluster_size?: { min?: number | null; max?: number | null };
}

/** A row of `list_clusters`. */
export type ClusterListRow = {
  id: Id;
  site_id: Id;
  topic_id: Id | null;
  name: string;
  slug: string;
  site_name: string;
  brief_count: number;
  published_count: number;
};

/** A brief of a cluster as `get_cluster` lists it. */
export type ClusterBrief = Pick<
  Brief,
  | 'id'
  | 'title'
  | 'focus_keyword'
  | 'article_type'
  | 'content_intent'
  | 'status'
  | 'scheduled_at'
  | 'article_id'
  | 'template_id'
  | 'brief_content'
>;

/** The answer of `get_cluster`: the cluster's row and its briefs, the pillar first. */
export interface ClusterDetail {
  cluster: { id: Id; name: string; site_id: Id } & JsonObject;
  briefs: ClusterBrief[];
}

/** A row of `list_agenda`. */
export type AgendaRow = {
  id: Id;
  title: string;
  status: BriefStatus;
  scheduled_at: string | null;
  created_at: string;
  published_at: string | null;
  article_type: string;
  content_intent: string;
  site_name: string;
  cluster_name: string | null;
  /** 1 while the brief waits to be written, so its date may still move. */
  is_estimate: number | boolean;
  queue_status: string | null;
  queue_error: string | null;
};

export interface PlanningCommands {
  list_categories: Command<{ siteId: Id | null }, CategoryRow[]>;
  save_category: Command<{ category: JsonObject }, Id>;
  delete_category: Command<{ id: Id }, null>;
  import_categories: Command<{ rows: Json[] }, string>;
  list_topics: Command<{ siteId: Id | null }, TopicListRow[]>;
  get_topic: Command<{ id: Id }, Topic>;
  save_topic: Command<{ topic: JsonObject }, Id>;
  delete_topic: Command<{ id: Id }, null>;
  autofill_topic: Command<{ siteId: Id; name: string }, TopicAutofill>;
  topic_generate_suggestions: Command<{ id: Id }, null>;
  topic_save_suggestions: Command<{ id: Id; suggestions: Json[] }, null>;
  topic_generate_cluster: Command<{ id: Id; fromSuggestions: boolean }, null>;
  topic_expand: Command<{ id: Id; count: number }, null>;
  site_ideas_generate: Command<{ siteId: Id }, null>;
  site_ideas_save: Command<{ siteId: Id; suggestions: Json[] }, null>;
  site_ideas_discard: Command<{ siteId: Id }, null>;
  site_idea_commit: Command<{ siteId: Id; suggestionId: string }, Id>;
  optimize_keywords: Command<
    { siteId: Id | null; topicId: Id | null; secondaryOnly: boolean },
    number
  >;
  list_clusters: Command<{ siteId: Id | null }, ClusterListRow[]>;
  get_cluster: Command<{ id: Id }, ClusterDetail>;
  list_agenda: Command<{ siteId: Id | null; clusterId: Id | null }, AgendaRow[]>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends PlanningCommands {}
}
