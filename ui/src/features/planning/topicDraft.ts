// The topic as the editor holds it, the rules of its buttons, and the site's topic ideas.

import { msg } from '../../i18n/translate';
import { call } from '../../lib/commandClient';
import type { Json, JsonObject } from '../../lib/commandTypes';
import type { SiteListRow } from '../../lib/records';
import type { ContentSuggestion, Topic, TopicAutofill } from './api';
import { parseJsonOr, splitLines } from '../../lib/format';

type Id = number;

/** A topic record that may not be stored yet (no id). */
export type TopicRecord = Omit<Topic, 'id'> & { id?: Id };

/** The editor's copy: the record, and its two lists as the owner edits them, one item a line. */
export interface TopicDraft {
  topic: TopicRecord;
  keywords: string;
  clusterIdeas: string;
}

export const NEW_TOPIC_TITLE = msg('New topic');

export const runningTopicStatuses = ['generating', 'suggesting', 'expanding'];
export const expandableTopicStatuses = ['generated', 'active', 'completed'];

/** The topic's background work is under way, so its buttons offer to start it again. */
export const isRunningTopic = (status: string): boolean => runningTopicStatuses.includes(status);

/** A stored list column, whether it came as a list or as the JSON text of one. */
export function topicList(value: unknown): string[] {
  const parsed = typeof value === 'string' ? parseJsonOr<unknown>(value, []) : value;
  return Array.isArray(parsed) ? parsed.map((item) => (typeof item === 'string' ? item : JSON.stringify(item))) : [];
}

/** The topic's suggested articles, from the list or its JSON text; anything else gives none. */
export function suggestionsOf(topic: Pick<Topic, 'content_suggestions'>): ContentSuggestion[] {
  const value = topic.content_suggestions;
  const parsed = typeof value === 'string' ? parseJsonOr<unknown>(value, []) : value;
  return Array.isArray(parsed)
    ? parsed.filter((item): item is ContentSuggestion => typeof item === 'object' && item !== null && !Array.isArray(item))
    : [];
}

export const newTopic = (siteId: Id): TopicRecord => ({
  site_id: siteId,
  template_id: null,
  name: '',
  description: '',
  writing_instructions: '',
  keywords: [],
  cluster_ideas: [],
  strategic_intent: 'traffic',
  category_id: null,
  cluster_min: null,
  cluster_max: null,
  status: 'pending',
  error: null,
  content_suggestions: '[]',
});

export const draftFromTopic = (topic: TopicRecord): TopicDraft => ({
  topic,
  keywords: topicList(topic.keywords).join('\n'),
  clusterIdeas: topicList(topic.cluster_ideas).join('\n'),
});

/** The record `save_topic` gets: the whole topic, its lists as lists of the non-empty lines. */
export function topicToSave(draft: TopicDraft): JsonObject {
  const record: JsonObject = {};
  for (const [key, value] of Object.entries(draft.topic)) {
    if (value !== undefined) record[key] = value as Json;
  }
  record.keywords = splitLines(draft.keywords);
  record.cluster_ideas = splitLines(draft.clusterIdeas);
  return record;
}

/** A template choice counts as changed only between different ids; null and absent are alike. */
export const templateChanged = (before: Id | null | undefined, after: Id | null | undefined): boolean =>
  (before ?? null) !== (after ?? null);

/** The autofill answer put into the draft; a list the answer lacks becomes empty. */
export function applyAutofill(draft: TopicDraft, answer: TopicAutofill): TopicDraft {
  const size = answer.cluster_size;
  const bound = (value: unknown) => (typeof value === 'number' ? value : null);
  return {
    topic: {
      ...draft.topic,
      description: typeof answer.description === 'string' ? answer.description : '',
      cluster_min: bound(size?.min),
      cluster_max: bound(size?.max),
    },
    keywords: topicList(answer.keywords ?? []).join('\n'),
    clusterIdeas: topicList(answer.cluster_ideas ?? []).join('\n'),
  };
}

/** A cleared number input stores null. */
export const optionalNumber = (text: string): number | null => (text.trim() === '' ? null : Number(text));

/**
 * The owner's answer to the expansion prompt as the count to send, or null when nothing should
 * happen (cancelled, not a number, or 0). The core checks the range.
 */
export function expansionCount(answer: string | null): number | null {
  if (answer === null) return null;
  const count = Number(answer);
  return Number.isNaN(count) || count === 0 ? null : count;
}

/** Starts a running topic's step again: the step its status names. */
export function startTopicAgain(id: Id, status: string): Promise<null> {
  if (status === 'suggesting') return call('topic_generate_suggestions', { id });
  if (status === 'expanding') return call('topic_expand', { id, count: 10 });
  return call('topic_generate_cluster', { id, fromSuggestions: false });
}

export function withSuggestionStatus(list: ContentSuggestion[], index: number, status: string): ContentSuggestion[] {
  return list.map((suggestion, i) => (i === index ? { ...suggestion, status } : suggestion));
}

/** One idea for a new topic, as the site-ideas task stores it. */
export type TopicIdea = JsonObject & {
  id?: Json;
  name?: Json;
  strategic_intent?: Json;
  estimated_articles?: Json;
  description?: Json;
  status?: Json;
};

export interface SiteIdeas {
  status: string;
  error: string;
  suggestions: TopicIdea[];
}

/** The site's topic ideas from its settings; null when it has none. */
export function siteIdeasOf(site: Pick<SiteListRow, 'settings'> | undefined): SiteIdeas | null {
  if (!site) return null;
  const settings = parseJsonOr<Json>(site.settings, {});
  if (typeof settings !== 'object' || settings === null || Array.isArray(settings)) return null;
  const ideas = settings.topic_suggestions;
  if (typeof ideas !== 'object' || ideas === null || Array.isArray(ideas)) return null;
  const list = Array.isArray(ideas.suggestions) ? ideas.suggestions : [];
  return {
    status: typeof ideas.status === 'string' ? ideas.status : '',
    error: typeof ideas.error === 'string' ? ideas.error : '',
    suggestions: list.filter((idea): idea is TopicIdea => typeof idea === 'object' && idea !== null && !Array.isArray(idea)),
  };
}

/** The ideas with one flipped: an approved idea becomes rejected, any other becomes approved. */
export function flipIdea(ideas: TopicIdea[], index: number): TopicIdea[] {
  return ideas.map((idea, i) =>
    i === index ? { ...idea, status: idea.status === 'approved' ? 'rejected' : 'approved' } : idea,
  );
}

/** The clusters search: the trimmed search, letter case ignored, anywhere in the name. */
export function clusterMatches(name: string, search: string): boolean {
  const wanted = search.trim().toLowerCase();
  return wanted === '' || name.toLowerCase().includes(wanted);
}

// Values from the core that these views show through the interface texts, so the tables hold them.
export const planningWords = [
  msg('traffic'), msg('money'), msg('pillar'), msg('cluster'), msg('hybrid'), msg('transactional'),
  msg('active'), msg('completed'),
];
