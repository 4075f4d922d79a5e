// The stored records that several views show: briefs, articles, sites and the rows that point at
// them. They come as their table rows: every column is present, an empty one as null, and a
// column holding JSON (a list, the settings) as its text. They are type aliases rather than
// interfaces so that a record, or the edited copy a view holds, can be sent back as the JSON
// argument of a save command.

import type { Id } from './commandTypes';

/** The statuses of a brief, from waiting in the queue to published on the site. */
export type BriefStatus =
  | 'pending'
  | 'writing'
  | 'rewriting'
  | 'quality_check'
  | 'pending_approval'
  | 'approved'
  | 'published'
  | 'rejected'
  | 'failed';

/** The statuses of a stored article. */
export type ArticleStatus = 'draft' | 'scheduled' | 'published' | 'wp_draft';

/** A brief's row with its site's name, as `get_brief` gives it. */
export type Brief = {
  id: Id;
  site_id: Id;
  title: string;
  focus_keyword: string;
  /** JSON list text. */
  secondary_keywords: string;
  article_type: string;
  notes: string;
  status: BriefStatus;
  error: string | null;
  scheduled_at: string | null;
  article_id: Id | null;
  created_at: string;
  template_id: Id | null;
  topic_id: Id | null;
  experience_used: string | null;
  cluster_id: Id | null;
  /** JSON object text: the writer's brief (instructions, template data, link count, ...). */
  brief_content: string;
  content_intent: string;
  retry_count: number;
  max_retries: number;
  started_at: string | null;
  approved_at: string | null;
  published_at: string | null;
  site_name: string;
};

/** A row of `list_briefs`: the brief with its cluster, its article's quality and queue state. */
export type BriefListRow = Brief & {
  cluster_name: string | null;
  quality_score: number | null;
  failed_checks: number;
  queue_status: string | null;
  queue_error: string | null;
};

/** An article's row, as `get_article` gives it. */
export type Article = {
  id: Id;
  site_id: Id;
  brief_id: Id | null;
  title: string;
  slug: string;
  content: string;
  excerpt: string;
  meta_title: string;
  meta_description: string;
  focus_keyword: string;
  /** JSON list text. */
  secondary_keywords: string;
  article_type: string;
  /** JSON list text of `{ question, answer }` objects. */
  faq_items: string;
  featured_image: string | null;
  status: ArticleStatus;
  publish_at: string | null;
  wordpress_post_id: string | null;
  published_at: string | null;
  created_at: string;
  updated_at: string;
  cluster_id: Id | null;
  category_id: Id | null;
  content_intent: string;
  quality_score: number | null;
  featured_image_alt: string;
  wordpress_url: string;
  /** The owner's text of the last send that failed, until one succeeds ('' when none). */
  publish_note?: string;
  /** When the app tries a failed background send again (UTC); absent when it does not wait. */
  next_publish_try?: string;
};

/** A row of `list_articles`: part of the article with its site's name and queue state. */
export type ArticleListRow = Pick<
  Article,
  | 'id'
  | 'site_id'
  | 'title'
  | 'status'
  | 'publish_at'
  | 'published_at'
  | 'focus_keyword'
  | 'created_at'
  | 'quality_score'
> & {
  failed_checks: number;
  site_name: string;
  queue_status: string | null;
  queue_error: string | null;
  queue_due_at: string | null;
};

/** A site's row with its secrets opened ('' for one that cannot be opened). */
export type Site = {
  id: Id;
  name: string;
  domain: string;
  language: string;
  webhook_url: string;
  api_key: string;
  min_posts_per_day: number;
  max_posts_per_day: number;
  /** 1 while queued articles are written, 0 when the site is paused. */
  is_active: number;
  created_at: string;
  /** JSON object text. */
  settings: string;
  /** JSON list text of the weekdays (0 is Sunday) without new articles. */
  excluded_days: string;
  total_posts_target: number | null;
  country: string;
  wordpress_url: string;
  serper_api_key: string;
};

/** A row of `list_sites`: the site with its number of articles and of briefs waiting. */
export type SiteListRow = Site & {
  article_count: number;
  pending_count: number;
};

/** One article language as `content_languages` lists it. */
export interface Language {
  code: string;
  name: string;
}

/** A row of `list_categories`. */
export type CategoryRow = {
  id: Id;
  site_id: Id;
  site_name: string;
  name: string;
  slug: string;
  description: string;
  topic_count: number;
};

/** A row of `list_topics`: the topic with its site, category and brief counts. */
export type TopicListRow = {
  id: Id;
  site_id: Id;
  name: string;
  site_name: string;
  category_name: string | null;
  strategic_intent: string;
  brief_count: number;
  published_count: number;
  status: string;
  error: string | null;
};

/** The answer of `detect_platform`. */
export interface PlatformDetection {
  platform?: string | null;
  evidence?: string[];
  plugin_installed?: boolean;
  suggested_url?: string | null;
}

/** One step of a brief's pipeline run as `brief_progress` reports it. */
export interface ProgressStep {
  label: string;
  /** The step's type (`final_polish`, `write`, …); older answers leave it out. */
  type?: string;
  state: string;
  note: string;
}

/** A proposed building block, reviewed by the owner before it is saved. */
export type ProposedBlock = { type: string; title?: string; text: string };

/** A row of `list_site_sources`. */
export type SiteSourceRow = { id: Id; site_id: Id; url: string };
