// The one way views reach the core. `call` sends any listed command; the shorthands below each
// send exactly one command with its arguments in the order the method takes them. A rejection's
// reason is the core's error text; `errorText` turns any reason into a display text.

import { invoke } from './bridge';
import type { ArgsOf, BriefStatus, CommandName, Json, JsonObject, ResultOf } from './commands';

type Id = number;

// Commands whose arguments are all optional may be called without an argument object.
type ArgsParam<K extends CommandName> =
  Record<string, never> extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

export function call<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<ResultOf<K>> {
  return invoke(name, args[0] ?? {}) as Promise<ResultOf<K>>;
}

/** A text reason as it is; otherwise its `message`; otherwise its plain text form. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (typeof reason === 'object' && reason !== null && 'message' in reason) {
    const message = (reason as { message: unknown }).message;
    if (message !== undefined) return String(message);
  }
  return String(reason);
}

export const commandClient = {
  call,
  errorText,

  getPipeline: (kind: string, siteId: Id | null) => call('get_pipeline', { kind, siteId }),
  savePipeline: (kind: string, siteId: Id | null, steps: JsonObject[]) =>
    call('save_pipeline', { kind, siteId, steps }),
  resetPipeline: (kind: string, siteId: Id | null) => call('reset_pipeline', { kind, siteId }),
  pipelineCatalog: () => call('pipeline_catalog', {}),
  pipelineDefaultPrompt: (step: string, lang: string) =>
    call('pipeline_default_prompt', { step, lang }),

  listCategories: (siteId?: Id | null) => call('list_categories', { siteId: siteId ?? null }),
  saveCategory: (category: JsonObject) => call('save_category', { category }),
  deleteCategory: (id: Id) => call('delete_category', { id }),
  importCategories: (rows: Json[]) => call('import_categories', { rows }),

  listTopics: (siteId?: Id | null) => call('list_topics', { siteId: siteId ?? null }),
  getTopic: (id: Id) => call('get_topic', { id }),
  saveTopic: (topic: JsonObject) => call('save_topic', { topic }),
  deleteTopic: (id: Id) => call('delete_topic', { id }),
  autofillTopic: (siteId: Id, name: string) => call('autofill_topic', { siteId, name }),
  topicSuggest: (id: Id) => call('topic_generate_suggestions', { id }),
  topicSaveSuggestions: (id: Id, suggestions: Json[]) =>
    call('topic_save_suggestions', { id, suggestions }),
  topicGenerate: (id: Id, fromSuggestions: boolean) =>
    call('topic_generate_cluster', { id, fromSuggestions }),
  topicExpand: (id: Id, count: number) => call('topic_expand', { id, count }),

  siteIdeasGenerate: (siteId: Id) => call('site_ideas_generate', { siteId }),
  siteIdeasSave: (siteId: Id, suggestions: Json[]) =>
    call('site_ideas_save', { siteId, suggestions }),
  siteIdeasDiscard: (siteId: Id) => call('site_ideas_discard', { siteId }),
  siteIdeaCommit: (siteId: Id, suggestionId: string) =>
    call('site_idea_commit', { siteId, suggestionId }),

  optimizeKeywords: (siteId: Id | null, topicId: Id | null, secondaryOnly: boolean) =>
    call('optimize_keywords', { siteId, topicId, secondaryOnly }),
  fixOutdatedYears: (siteId: Id) => call('fix_outdated_years', { siteId }),

  listClusters: (siteId?: Id | null) => call('list_clusters', { siteId: siteId ?? null }),
  getCluster: (id: Id) => call('get_cluster', { id }),
  replanSchedule: (siteId: Id) => call('replan_schedule', { siteId }),
  listAgenda: (siteId?: Id | null, clusterId?: Id | null) =>
    call('list_agenda', { siteId: siteId ?? null, clusterId: clusterId ?? null }),

  getBrief: (id: Id) => call('get_brief', { id }),
  updateBrief: (
    id: Id,
    title: string,
    focusKeyword: string,
    secondaryKeywords: string[],
    instructions: string,
  ) => call('update_brief', { id, title, focusKeyword, secondaryKeywords, instructions }),
  approveBrief: (id: Id, publishNow: boolean) => call('approve_brief', { id, publishNow }),
  rejectBrief: (id: Id, action: string, feedback: string) =>
    call('reject_brief', { id, action, feedback }),
  resendBriefs: (ids: Id[]) => call('resend_briefs', { ids }),
  pipelineStats: (siteId?: Id | null) => call('pipeline_stats', { siteId: siteId ?? null }),

  checkQuality: (id: Id) => call('check_quality', { id }),
  getQuality: (id: Id) => call('get_quality', { id }),

  getSettings: () => call('get_settings', {}),
  saveSettings: (values: Record<string, string>) => call('save_settings', { values }),

  listSites: () => call('list_sites', {}),
  saveSite: (site: JsonObject) => call('save_site', { site }),
  deleteSite: (id: Id) => call('delete_site', { id }),
  testSite: (id: Id) => call('test_site', { id }),

  listBriefs: (status?: BriefStatus | null, siteId?: Id | null, search?: string | null) =>
    call('list_briefs', { status: status ?? null, siteId: siteId ?? null, search: search ?? null }),
  addBriefs: (
    siteId: Id,
    lines: string,
    articleType: string,
    contentIntent: string,
    schedule: boolean,
  ) => call('add_briefs', { siteId, lines, articleType, contentIntent, schedule }),
  deleteBrief: (id: Id) => call('delete_brief', { id }),
  generateBrief: (id: Id) => call('generate_brief', { id }),

  listStyleDocuments: () => call('list_style_documents', {}),
  addStyleDocument: (siteId: Id | null, name: string, text: string) =>
    call('add_style_document', { siteId, name, text }),
  deleteStyleDocument: (id: Id) => call('delete_style_document', { id }),

  listArticles: () => call('list_articles', {}),
  getArticle: (id: Id) => call('get_article', { id }),
  updateArticle: (article: JsonObject) => call('update_article', { article }),
  deleteArticle: (id: Id) => call('delete_article', { id }),
  publishArticle: (id: Id) => call('publish_article', { id }),

  queueStatus: () => call('queue_status', {}),
  queueSyncNow: () => call('queue_sync_now', {}),
  queueCancel: (articleId: Id) => call('queue_cancel', { articleId }),
};
