// The commands the front end sends, with the argument object each one takes and the answer it
// gives. `call` accepts only names listed here, so a misspelt command or a wrong argument key
// fails to compile. Argument keys are camelCase; records (site, category, topic, article, ...)
// carry the stored snake_case keys inside. An optional argument the view does not have is sent as
// an explicit null.

export type Json = null | boolean | number | string | Json[] | JsonObject;
export interface JsonObject {
  [key: string]: Json;
}

type Id = number;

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

// The stored records come as their table rows: every column is present, an empty one as null, and
// a column holding JSON (a list, the settings) as its text. They are type aliases rather than
// interfaces so that a record, or the edited copy a view holds, can be sent back as the JSON
// argument of a save command.

/** One learned rule as the learning overview lists it. */
export interface LessonRow {
  id: Id;
  site_id: Id | null;
  rule: string;
  rationale: string;
  status: string;
  /** 1 or 0, as stored. */
  enabled: number | boolean;
  source: string;
  check_type: string;
  confirmations: number;
  used_n: number;
  avg_score: number | null;
  effect: number | null;
  note: string;
}

/** A suggested change of the write step's instructions. */
export interface PromptSuggestion {
  id: Id;
  site_id: Id | null;
  status: string;
  reason: string;
  current_text: string;
  proposed_text: string;
}

/** One applied version of the write step's instructions. */
export interface PromptVersion {
  id: Id;
  applied_at: string;
  rolled_back: number | boolean;
}

/** The answer of `learning_overview`. */
export interface LearningOverview {
  auto_learn: boolean;
  baseline: number | null;
  last30: number | null;
  prev30: number | null;
  before_prompt_change: number | null;
  after_prompt_change: number | null;
  lessons: LessonRow[];
  trend: { week: string; avg: number | null; n: number }[];
  suggestions: PromptSuggestion[];
  history: PromptVersion[];
}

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

/** One line of a brief's log, newest first. */
export interface BriefLog {
  message: string;
  created_at: string;
}

/** The answer of `get_brief`. */
export interface BriefDetail {
  brief: Brief;
  logs: BriefLog[];
}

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

/** A model with the short description the provider list gives it. */
export interface TaggedModel {
  id: string;
  tag: string;
}

/** The answer of `list_models`. */
export interface ModelList {
  recommended?: TaggedModel[];
  all?: string[];
  recommended_image?: TaggedModel[];
  image?: string[];
}

/** The answer of `check_domain`. */
export interface DomainCheck {
  reachable?: boolean;
  redirected?: boolean;
  final_host?: string | null;
  alternative?: string | null;
}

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
  state: string;
  note: string;
}

/** The answer of `brief_progress`. */
export interface BriefProgressAnswer {
  live: boolean;
  steps: ProgressStep[];
}

/** The answer of `template_for_brief` when a template applies. */
export interface TemplateForBrief {
  template: JsonObject;
  source: string;
}

/** One side of an overlapping pair: an article, or a brief not yet written ("planned"). */
export interface OverlapItem {
  title: string;
  kind: string;
}

/** One entry of `overlap_report`. */
export interface OverlapPair {
  level: string;
  score: number;
  a: OverlapItem;
  b: OverlapItem;
  advice: string;
}

/** The answer of `overlap_cleanup`. */
export interface OverlapCleanup {
  cancelled: Json[];
  replaced: number;
  live: Json[];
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

// Keyword research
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
// Knowledge library
/** A row of `list_style_documents`: a library document or a building block. */
export type StyleDocumentRow = {
  id: Id;
  site_id: Id | null;
  name: string;
  chunk_count: number;
  kind: string;
  block_type: string | null;
  topic_id: Id | null;
  created_at: string;
  site_name: string | null;
  topic_name: string | null;
};

/** One hit of `library_search`. */
export type LibraryHit = { doc: string; score: number | null; text: string };

/** A proposed building block, reviewed by the owner before it is saved. */
export type ProposedBlock = { type: string; title?: string; text: string };

/** One gap of `experience_gaps`. */
export type ExperienceGap = { type: string; question: string };

/** A row of `list_site_sources`. */
export type SiteSourceRow = { id: Id; site_id: Id; url: string };

type NoArgs = Record<string, never>;

interface Command<Args, Result> {
  args: Args;
  result: Result;
}

/** A newer version that the update server offers. */
export interface UpdateInfo {
  version: string;
  notes: string;
}

export interface Commands {
  content_languages: Command<NoArgs, Language[]>;
  open_url: Command<{ url: string }, null>;

  get_pipeline: Command<{ kind: string; siteId: Id | null }, Json>;
  save_pipeline: Command<{ kind: string; siteId: Id | null; steps: JsonObject[] }, string[]>;
  reset_pipeline: Command<{ kind: string; siteId: Id | null }, null>;
  pipeline_catalog: Command<NoArgs, Json>;
  pipeline_default_prompt: Command<{ step: string; lang: string }, string>;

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
  fix_outdated_years: Command<{ siteId: Id }, Json>;

  list_clusters: Command<{ siteId: Id | null }, ClusterListRow[]>;
  get_cluster: Command<{ id: Id }, ClusterDetail>;
  replan_schedule: Command<{ siteId: Id }, null>;
  list_agenda: Command<{ siteId: Id | null; clusterId: Id | null }, AgendaRow[]>;

  brief_progress: Command<{ id: Id }, BriefProgressAnswer>;
  list_templates: Command<{ siteId: Id | null }, JsonObject[]>;
  save_template: Command<{ template: JsonObject }, Id>;
  delete_template: Command<{ id: Id }, null>;
  assign_template: Command<{ scope: string; ids: Id[]; templateId: Id | null }, number>;
  set_template_data: Command<{ briefId: Id; data: JsonObject }, null>;
  template_for_brief: Command<{ briefId: Id }, TemplateForBrief | null>;
  set_brief_external_links: Command<{ briefIds: Id[]; count: number | null }, number>;

  list_briefs: Command<
    { status: BriefStatus | null; siteId: Id | null; search: string | null },
    BriefListRow[]
  >;
  get_brief: Command<{ id: Id }, BriefDetail>;
  update_brief: Command<
    {
      id: Id;
      title: string;
      focusKeyword: string;
      secondaryKeywords: string[];
      instructions: string;
    },
    null
  >;
  approve_brief: Command<{ id: Id; publishNow: boolean }, null>;
  reject_brief: Command<{ id: Id; action: string; feedback: string }, null>;
  resend_briefs: Command<{ ids: Id[] }, number>;
  add_briefs: Command<
    {
      siteId: Id;
      lines: string;
      articleType: string;
      contentIntent: string;
      schedule: boolean;
      templateId?: Id | null;
    },
    number
  >;
  delete_brief: Command<{ id: Id }, null>;
  generate_brief: Command<{ id: Id }, null>;
  pipeline_stats: Command<{ siteId: Id | null }, Json>;

  check_quality: Command<{ id: Id }, Json>;
  get_quality: Command<{ id: Id }, Json[]>;

  get_settings: Command<NoArgs, Record<string, string>>;
  save_settings: Command<{ values: Record<string, string> }, null>;

  list_sites: Command<NoArgs, SiteListRow[]>;
  save_site: Command<{ site: JsonObject }, Id>;
  site_secret: Command<{ siteId: Id }, string>;
  delete_site: Command<{ id: Id }, null>;
  test_site: Command<{ id: Id }, null>;

  list_style_documents: Command<{ kind?: string | null; siteId?: Id | null }, JsonObject[]>;
  add_style_document: Command<
    {
      siteId: Id | null;
      name: string;
      text: string;
      kind?: string | null;
      blockType?: string | null;
      topicId?: Id | null;
    },
    number
  >;
  delete_style_document: Command<{ id: Id }, null>;

  list_articles: Command<NoArgs, ArticleListRow[]>;
  get_article: Command<{ id: Id }, Article>;
  update_article: Command<{ article: JsonObject }, null>;
  delete_article: Command<{ id: Id }, null>;
  publish_article: Command<{ id: Id; asDraft?: boolean | null }, string>;

  overlap_report: Command<{ siteId: Id }, OverlapPair[]>;
  overlap_cleanup: Command<{ siteId: Id | null }, OverlapCleanup>;
  list_translations: Command<{ articleId: Id }, JsonObject[]>;
  translate_article: Command<{ articleId: Id; languages: string[] | null }, null>;
  search_stock_images: Command<{ query: string }, string[]>;
  set_featured_image: Command<{ articleId: Id; url: string }, null>;
  generate_featured_alt: Command<{ articleId: Id }, string>;
  regenerate_images: Command<{ articleId: Id }, string>;
  learning_learn_now: Command<{ articleId: Id }, number>;

  // Learned rules
  learning_overview: Command<{ siteId: Id | null }, LearningOverview>;
  learning_add: Command<{ siteId: Id | null; rule: string }, null>;
  learning_delete: Command<{ id: Id }, null>;
  learning_promote: Command<{ id: Id }, null>;
  learning_set_enabled: Command<{ id: Id; enabled: boolean }, null>;
  learning_set_auto: Command<{ enabled: boolean }, null>;
  learning_suggest_prompt: Command<{ siteId: Id | null }, number>;
  learning_apply_suggestion: Command<{ id: Id }, null>;
  learning_dismiss_suggestion: Command<{ id: Id }, null>;
  learning_rollback: Command<{ id: Id }, null>;

  queue_status: Command<NoArgs, JsonObject[]>;
  queue_sync_now: Command<NoArgs, JsonObject[]>;
  queue_cancel: Command<{ articleId: Id }, null>;

  list_models: Command<{ provider: string; apiKey: string | null; keySetting?: string | null }, ModelList>;
  test_api_key: Command<{ provider: string; apiKey: string }, null>;

  check_domain: Command<{ domain: string }, DomainCheck>;
  detect_platform: Command<{ domain: string }, PlatformDetection>;
  integration_download: Command<{ kind: string }, string>;
  test_connection_values: Command<
    { platform: string; webhookUrl: string; apiKey: string; custom: JsonObject | null; siteId?: Id | null },
    string | null
  >;
  connect_help: Command<
    { platform: string; webhookUrl: string; error: string; domain: string; language: string },
    string
  >;
  site_scan_website: Command<{ domain: string }, Json>;
  site_setup_prefill: Command<
    { name: string; domain: string; language: string; scan: Json },
    string[]
  >;
  site_setup_generate: Command<
    { name: string; domain: string; language: string; answers: string[] },
    JsonObject
  >;

  // Keyword research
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

  // Affiliate networks and the import.
  affiliate_providers: Command<NoArgs, AffiliateNetwork[]>;
  affiliate_site_state: Command<{ siteId: Id }, AffiliateSiteState>;
  affiliate_save_credentials: Command<{ siteId: Id; provider: string; creds: Record<string, string> }, null>;
  affiliate_validate: Command<{ siteId: Id; provider: string }, { valid: boolean; message: string | null }>;
  affiliate_set_masterfeed: Command<{ siteId: Id; provider: string | null }, null>;
  affiliate_categories: Command<{ siteId: Id; provider: string }, AffiliateCategory[]>;
  affiliate_search: Command<
    { siteId: Id; provider: string; query: string; categoryId: string | null; page: number; pageSize: number },
    AffiliateSearchPage
  >;
  affiliate_find_links: Command<
    { siteId: Id; ean: string; excludeProvider: string },
    Record<string, AffiliateOffer>
  >;
  affiliate_create_briefs: Command<
    { siteId: Id; provider: string; briefs: JsonObject[] },
    { created: number; ids: Id[] }
  >;
  // Product pages and price tracking.
  product_page_create: Command<
    {
      siteId: Id;
      title: string;
      focusKeyword: string;
      secondaryKeywords: string[];
      productNames: string[];
      categoryId: Id | null;
    },
    Id
  >;
  product_briefs_list: Command<{ siteId: Id | null }, ProductBriefRow[]>;
  product_articles_list: Command<{ siteId: Id | null }, ProductArticleRow[]>;
  product_price_history: Command<{ articleId: Id }, PriceHistoryRow[]>;
  product_prices_run_now: Command<{ force: boolean }, PriceCheckSummary>;
  // The updater: a check answers the newer version or null; the install reports its download on
  // "update-download" events; a restart follows an install.
  updater_check: Command<NoArgs, UpdateInfo | null>;
  updater_install: Command<NoArgs, null>;
  app_restart: Command<NoArgs, null>;
  app_version: Command<NoArgs, string>;
  // Knowledge library (list_style_documents, add_style_document and delete_style_document above)
  library_search: Command<{ siteId: Id; query: string; kind: string }, LibraryHit[]>;
  read_document_text: Command<{ name: string; dataBase64: string | null; text: string | null }, string>;
  suggest_blocks: Command<{ text: string }, ProposedBlock[]>;
  add_experience_block: Command<
    { siteId: Id | null; topicId: Id | null; blockType: string; name: string; text: string },
    number
  >;
  update_experience_block: Command<{ id: Id; name: string; text: string }, number>;
  get_block_text: Command<{ id: Id }, string>;
  set_block_scope: Command<{ id: Id; siteId: Id | null; topicId: Id | null }, null>;
  experience_gaps: Command<{ siteId: Id; topic: string }, { blocks?: number; missing?: ExperienceGap[] }>;
  list_site_sources: Command<{ siteId: Id }, SiteSourceRow[]>;
  add_site_source: Command<{ siteId: Id; url: string }, null>;
  delete_site_source: Command<{ id: Id }, null>;
  experience_from_website: Command<
    { siteId: Id; topicId: Id | null; instructions: string | null; skipBlog: boolean | null },
    { blocks?: ProposedBlock[]; pages?: number; skipped?: string[] }
  >;
}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type ResultOf<K extends CommandName> = Commands[K]['result'];

// ---- analytics ----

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

/** The analytics commands, merged into the command list. */
export interface Commands {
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
// Affiliate networks and the import.

/** One credential field of a network: "select" fields carry their options (value → label). */
export interface AffiliateField {
  key: string;
  label: string;
  type: string;
  options?: Record<string, string>;
}

/** A network of `affiliate_providers`. */
export interface AffiliateNetwork {
  id: string;
  label: string;
  signup_url: string;
  fields: AffiliateField[];
  required: string[];
}

/** The answer of `affiliate_site_state`. */
export interface AffiliateSiteState {
  providers: string[];
  masterfeed_provider: string | null;
  credentials: Record<string, Record<string, string>>;
  language: string | null;
}

/** A product of one network, as the search answers it. */
export type AffiliateProduct = {
  ean: string | null;
  title: string;
  description: string;
  price: number | null;
  currency: string;
  image_url: string | null;
  rating: number | null;
  rating_count: number | null;
  brand: string | null;
  category: string | null;
  url: string | null;
  provider: string;
};

export interface AffiliateSearchPage {
  products: AffiliateProduct[];
  total: number;
  refinements: Json[];
}

export interface AffiliateCategory {
  id: string;
  name: string;
  has_children: boolean;
  product_count: Json;
}

/** The buy link of one network for one product. */
export type AffiliateOffer = {
  currency: string;
  price: number | null;
  title?: string;
  url: string;
};

/** A row of `product_briefs_list`: a product brief not yet written. */
export interface ProductBriefRow {
  id: Id;
  title: string;
  focus_keyword: string;
  status: string;
  error: string | null;
  scheduled_at: string | null;
  site_name: string;
}

/** A row of `product_articles_list`; `last_checked` is a stored UTC time without a zone. */
export interface ProductArticleRow {
  id: Id;
  title: string;
  status: string;
  site_id: Id;
  site_name: string;
  wordpress_post_id: string | null;
  wordpress_url: string | null;
  tracked_links: number;
  last_checked: string | null;
  history_count: number;
}

/** A row of `product_price_history`; `fetched_at` is a stored UTC time without a zone. */
export interface PriceHistoryRow {
  id: Id;
  ean: string;
  provider: string;
  price: number;
  currency: string;
  fetched_at: string;
}

/** The answer of `product_prices_run_now`. */
export interface PriceCheckSummary {
  updated: number;
  failed: number;
  skipped: number;
}

// Site audits ("Roast my website"): a scan row as the list gives it, one scan with its parsed
// result, and the options the form sends.

/** A row of `roast_list`; `overall` and `pages` come from the result, null while there is none. */
export type RoastListRow = {
  id: Id;
  site_id: Id | null;
  url: string;
  status: string;
  stage: string;
  pct: number;
  error: string | null;
  created_at: string;
  finished_at: string | null;
  overall: number | null;
  pages: number | null;
};

/** One scan as `roast_get` answers it: the row, with `result` parsed (null until it is done). */
export type RoastScan = {
  id: Id;
  status: string;
  url: string;
  stage: string;
  pct: number;
  error: string | null;
  result: JsonObject | null;
};

export type RoastStartOptions = {
  checks: string[];
  include: string[];
  exclude: string[];
  max_pages: number;
  budget_usd: number;
  tone: string;
  extra_prompt: string;
  pagespeed_key: string;
  lang: string;
};

export interface Commands {
  roast_list: Command<NoArgs, RoastListRow[]>;
  roast_start: Command<{ siteId: Id | null; url: string; options: RoastStartOptions }, Id>;
  roast_get: Command<{ id: Id }, RoastScan>;
  roast_pdf: Command<{ id: Id }, string>;
  roast_delete: Command<{ id: Id }, null>;
}
