import { beforeEach, describe, expect, it, vi } from 'vitest';
import { call, commandClient as qv, errorText } from './commandClient';
import { invoke } from './bridge';

vi.mock('./bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn() }));

const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockResolvedValue(null);
});

/** What the shorthand sent: the command and its argument object as JSON, in key order. */
async function sent(send: () => Promise<unknown>): Promise<[string, string]> {
  invokeMock.mockClear();
  await send();
  expect(invokeMock).toHaveBeenCalledTimes(1);
  const [name, args] = invokeMock.mock.calls[0]!;
  return [name, JSON.stringify(args)];
}

describe('shorthand methods', () => {
  const step = { id: 'outline' };
  const record = { id: 4, name: 'n' };
  // [method, call, command, arguments as sent]
  const rows: [string, () => Promise<unknown>, string, object][] = [
    ['getPipeline', () => qv.getPipeline('article', 3), 'get_pipeline', { kind: 'article', siteId: 3 }],
    ['savePipeline', () => qv.savePipeline('article', null, [step]), 'save_pipeline', { kind: 'article', siteId: null, steps: [step] }],
    ['resetPipeline', () => qv.resetPipeline('article', 3), 'reset_pipeline', { kind: 'article', siteId: 3 }],
    ['pipelineCatalog', () => qv.pipelineCatalog(), 'pipeline_catalog', {}],
    ['pipelineDefaultPrompt', () => qv.pipelineDefaultPrompt('outline', 'nl'), 'pipeline_default_prompt', { step: 'outline', lang: 'nl' }],
    ['listCategories', () => qv.listCategories(), 'list_categories', { siteId: null }],
    ['listCategories with a site', () => qv.listCategories(2), 'list_categories', { siteId: 2 }],
    ['saveCategory', () => qv.saveCategory(record), 'save_category', { category: record }],
    ['deleteCategory', () => qv.deleteCategory(4), 'delete_category', { id: 4 }],
    ['importCategories', () => qv.importCategories([record]), 'import_categories', { rows: [record] }],
    ['listTopics', () => qv.listTopics(), 'list_topics', { siteId: null }],
    ['getTopic', () => qv.getTopic(5), 'get_topic', { id: 5 }],
    ['saveTopic', () => qv.saveTopic(record), 'save_topic', { topic: record }],
    ['deleteTopic', () => qv.deleteTopic(5), 'delete_topic', { id: 5 }],
    ['autofillTopic', () => qv.autofillTopic(2, 'Tea'), 'autofill_topic', { siteId: 2, name: 'Tea' }],
    ['topicSuggest', () => qv.topicSuggest(5), 'topic_generate_suggestions', { id: 5 }],
    ['topicSaveSuggestions', () => qv.topicSaveSuggestions(5, ['a']), 'topic_save_suggestions', { id: 5, suggestions: ['a'] }],
    ['topicGenerate', () => qv.topicGenerate(5, true), 'topic_generate_cluster', { id: 5, fromSuggestions: true }],
    ['topicExpand', () => qv.topicExpand(5, 10), 'topic_expand', { id: 5, count: 10 }],
    ['siteIdeasGenerate', () => qv.siteIdeasGenerate(2), 'site_ideas_generate', { siteId: 2 }],
    ['siteIdeasSave', () => qv.siteIdeasSave(2, ['a']), 'site_ideas_save', { siteId: 2, suggestions: ['a'] }],
    ['siteIdeasDiscard', () => qv.siteIdeasDiscard(2), 'site_ideas_discard', { siteId: 2 }],
    ['siteIdeaCommit', () => qv.siteIdeaCommit(2, 's1'), 'site_idea_commit', { siteId: 2, suggestionId: 's1' }],
    ['optimizeKeywords', () => qv.optimizeKeywords(null, 5, false), 'optimize_keywords', { siteId: null, topicId: 5, secondaryOnly: false }],
    ['fixOutdatedYears', () => qv.fixOutdatedYears(2), 'fix_outdated_years', { siteId: 2 }],
    ['listClusters', () => qv.listClusters(), 'list_clusters', { siteId: null }],
    ['getCluster', () => qv.getCluster(6), 'get_cluster', { id: 6 }],
    ['replanSchedule', () => qv.replanSchedule(2), 'replan_schedule', { siteId: 2 }],
    ['listAgenda', () => qv.listAgenda(), 'list_agenda', { siteId: null, clusterId: null }],
    ['listAgenda with a site only', () => qv.listAgenda(2), 'list_agenda', { siteId: 2, clusterId: null }],
    ['listAgenda with a cluster only', () => qv.listAgenda(undefined, 6), 'list_agenda', { siteId: null, clusterId: 6 }],
    ['getBrief', () => qv.getBrief(7), 'get_brief', { id: 7 }],
    ['updateBrief', () => qv.updateBrief(7, 'T', 'k', ['a', 'b'], ''), 'update_brief', { id: 7, title: 'T', focusKeyword: 'k', secondaryKeywords: ['a', 'b'], instructions: '' }],
    ['approveBrief', () => qv.approveBrief(7, true), 'approve_brief', { id: 7, publishNow: true }],
    ['rejectBrief', () => qv.rejectBrief(7, 'rewrite', 'Shorter'), 'reject_brief', { id: 7, action: 'rewrite', feedback: 'Shorter' }],
    ['resendBriefs', () => qv.resendBriefs([7, 8]), 'resend_briefs', { ids: [7, 8] }],
    ['pipelineStats', () => qv.pipelineStats(), 'pipeline_stats', { siteId: null }],
    ['checkQuality', () => qv.checkQuality(9), 'check_quality', { id: 9 }],
    ['getQuality', () => qv.getQuality(9), 'get_quality', { id: 9 }],
    ['getSettings', () => qv.getSettings(), 'get_settings', {}],
    ['saveSettings', () => qv.saveSettings({ a: '1' }), 'save_settings', { values: { a: '1' } }],
    ['listSites', () => qv.listSites(), 'list_sites', {}],
    ['saveSite', () => qv.saveSite(record), 'save_site', { site: record }],
    ['deleteSite', () => qv.deleteSite(2), 'delete_site', { id: 2 }],
    ['testSite', () => qv.testSite(2), 'test_site', { id: 2 }],
    ['listBriefs', () => qv.listBriefs(), 'list_briefs', { status: null, siteId: null, search: null }],
    ['listBriefs with a search only', () => qv.listBriefs(undefined, undefined, 'tea'), 'list_briefs', { status: null, siteId: null, search: 'tea' }],
    ['listBriefs with all three', () => qv.listBriefs('pending', 2, ''), 'list_briefs', { status: 'pending', siteId: 2, search: '' }],
    ['addBriefs', () => qv.addBriefs(2, 'k | T', 'general', 'informational', false), 'add_briefs', { siteId: 2, lines: 'k | T', articleType: 'general', contentIntent: 'informational', schedule: false }],
    ['deleteBrief', () => qv.deleteBrief(7), 'delete_brief', { id: 7 }],
    ['generateBrief', () => qv.generateBrief(7), 'generate_brief', { id: 7 }],
    ['listStyleDocuments', () => qv.listStyleDocuments(), 'list_style_documents', {}],
    ['addStyleDocument', () => qv.addStyleDocument(null, 'Guide', 'text'), 'add_style_document', { siteId: null, name: 'Guide', text: 'text' }],
    ['deleteStyleDocument', () => qv.deleteStyleDocument(3), 'delete_style_document', { id: 3 }],
    ['listArticles', () => qv.listArticles(), 'list_articles', {}],
    ['getArticle', () => qv.getArticle(9), 'get_article', { id: 9 }],
    ['updateArticle', () => qv.updateArticle(record), 'update_article', { article: record }],
    ['deleteArticle', () => qv.deleteArticle(9), 'delete_article', { id: 9 }],
    ['publishArticle', () => qv.publishArticle(9), 'publish_article', { id: 9 }],
    ['queueStatus', () => qv.queueStatus(), 'queue_status', {}],
    ['queueSyncNow', () => qv.queueSyncNow(), 'queue_sync_now', {}],
    ['queueCancel', () => qv.queueCancel(9), 'queue_cancel', { articleId: 9 }],
  ];

  it.each(rows)('%s sends its one command with the keys in order', async (_m, send, command, args) => {
    expect(await sent(send)).toEqual([command, JSON.stringify(args)]);
  });

  it('covers every shorthand method', () => {
    const methods = Object.keys(qv).filter((k) => k !== 'call' && k !== 'errorText');
    const tested = new Set(rows.map(([method]) => method.split(' ')[0]));
    expect(methods.filter((m) => !tested.has(m))).toEqual([]);
    expect(methods).toHaveLength(57);
  });
});

describe('call', () => {
  it('sends an empty argument object when none is given', async () => {
    expect(await sent(() => call('content_languages'))).toEqual(['content_languages', '{}']);
  });

  it('passes the answer and the rejection through unchanged', async () => {
    invokeMock.mockResolvedValueOnce([{ code: 'nl', name: 'Dutch' }]);
    await expect(call('content_languages')).resolves.toEqual([{ code: 'nl', name: 'Dutch' }]);
    invokeMock.mockRejectedValueOnce('Command x not found');
    await expect(call('open_url', { url: 'https://example.com/' })).rejects.toBe('Command x not found');
  });
});

describe('errorText', () => {
  it.each([
    ['a text', 'Site not found', 'Site not found'],
    ['an empty text', '', ''],
    ['an Error', new Error('Failed to fetch'), 'Failed to fetch'],
    ['an object with a message', { message: 'No key' }, 'No key'],
    ['a message that is no text', { message: 404 }, '404'],
    ['an object without a message', { code: 1 }, '[object Object]'],
    ['a number', 42, '42'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
  ])('of %s', (_case, reason, text) => {
    expect(errorText(reason)).toBe(text);
  });
});
