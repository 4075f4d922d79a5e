// The commands the front end sends, with the argument object each one takes and the answer it
// gives. `call` accepts only names listed here, so a misspelt command or a wrong argument key
// fails to compile. Argument keys are camelCase; records (site, category, topic, article, ...)
// carry the stored snake_case keys inside. An optional argument the view does not have is sent as
// an explicit null.

export type Json = null | boolean | number | string | Json[] | JsonObject;
export interface JsonObject {
  [key: string]: Json;
}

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

type Id = number;
type NoArgs = Record<string, never>;

interface Command<Args, Result> {
  args: Args;
  result: Result;
}

export interface Commands {
  content_languages: Command<NoArgs, Language[]>;
  open_url: Command<{ url: string }, null>;

  get_pipeline: Command<{ kind: string; siteId: Id | null }, Json>;
  save_pipeline: Command<{ kind: string; siteId: Id | null; steps: JsonObject[] }, string[]>;
  reset_pipeline: Command<{ kind: string; siteId: Id | null }, null>;
  pipeline_catalog: Command<NoArgs, Json>;
  pipeline_default_prompt: Command<{ step: string; lang: string }, string>;

  list_categories: Command<{ siteId: Id | null }, JsonObject[]>;
  save_category: Command<{ category: JsonObject }, Id>;
  delete_category: Command<{ id: Id }, null>;
  import_categories: Command<{ rows: Json[] }, string>;

  list_topics: Command<{ siteId: Id | null }, JsonObject[]>;
  get_topic: Command<{ id: Id }, Json>;
  save_topic: Command<{ topic: JsonObject }, Id>;
  delete_topic: Command<{ id: Id }, null>;
  autofill_topic: Command<{ siteId: Id; name: string }, Json>;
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

  list_clusters: Command<{ siteId: Id | null }, JsonObject[]>;
  get_cluster: Command<{ id: Id }, Json>;
  replan_schedule: Command<{ siteId: Id }, null>;
  list_agenda: Command<{ siteId: Id | null; clusterId: Id | null }, JsonObject[]>;

  brief_progress: Command<{ id: Id }, BriefProgressAnswer>;
  list_templates: Command<{ siteId: Id | null }, JsonObject[]>;
  save_template: Command<{ template: JsonObject }, Id>;
  delete_template: Command<{ id: Id }, null>;
  assign_template: Command<{ scope: string; ids: Id[]; templateId: Id | null }, null>;
  set_template_data: Command<{ briefId: Id; data: JsonObject }, null>;
  template_for_brief: Command<{ briefId: Id }, TemplateForBrief | null>;
  set_brief_external_links: Command<{ briefIds: Id[]; count: number | null }, null>;

  list_briefs: Command<
    { status: string | null; siteId: Id | null; search: string | null },
    JsonObject[]
  >;
  get_brief: Command<{ id: Id }, Json>;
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

  list_sites: Command<NoArgs, JsonObject[]>;
  save_site: Command<{ site: JsonObject }, Id>;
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

  list_articles: Command<NoArgs, JsonObject[]>;
  get_article: Command<{ id: Id }, Json>;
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

  queue_status: Command<NoArgs, JsonObject[]>;
  queue_sync_now: Command<NoArgs, JsonObject[]>;
  queue_cancel: Command<{ articleId: Id }, null>;

  list_models: Command<{ provider: string; apiKey: string | null }, ModelList>;
  test_api_key: Command<{ provider: string; apiKey: string }, null>;

  check_domain: Command<{ domain: string }, DomainCheck>;
  detect_platform: Command<{ domain: string }, PlatformDetection>;
  integration_download: Command<{ kind: string }, string>;
  test_connection_values: Command<
    { platform: string; webhookUrl: string; apiKey: string; custom: JsonObject | null },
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
}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type ResultOf<K extends CommandName> = Commands[K]['result'];
