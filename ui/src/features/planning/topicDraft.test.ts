// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Topic } from './api';
import {
  applyAutofill,
  clusterMatches,
  draftFromTopic,
  expansionCount,
  flipIdea,
  newTopic,
  siteIdeasOf,
  suggestionsOf,
  templateChanged,
  topicList,
  topicToSave,
} from './topicDraft';
import type { TopicIdea } from './topicDraft';

const storedTopic = (fields: Partial<Topic> = {}): Topic => ({
  id: 7,
  site_id: 3,
  template_id: null,
  name: 'Dog food',
  description: '',
  keywords: '["dry food","wet food"]',
  cluster_ideas: '[]',
  writing_instructions: '',
  strategic_intent: 'traffic',
  category_id: null,
  cluster_min: null,
  cluster_max: null,
  status: 'pending',
  error: null,
  content_suggestions: '[]',
  cluster_plan: '{}',
  expansion_count: 0,
  created_at: '2025-01-01 10:00:00',
  ...fields,
});

describe('topic lists', () => {
  it.each([
    ['a list', ['a', 'b'], ['a', 'b']],
    ['the JSON text of a list', '["a","b c"]', ['a', 'b c']],
    ['the stored text null', 'null', []],
    ['null', null, []],
    ['text that is no JSON', 'a, b', []],
    ['the JSON text of an object', '{"a":1}', []],
  ])('reads %s', (_case, value, list) => {
    expect(topicList(value)).toEqual(list);
  });

  it('reads suggested articles from the list or its text and skips what is no article', () => {
    const article = { id: '1', title: 'T', article_type: 'pillar', content_intent: 'informational', focus_keyword: 'k', status: 'pending' };
    expect(suggestionsOf({ content_suggestions: [article] })).toEqual([article]);
    expect(suggestionsOf({ content_suggestions: JSON.stringify([article, 'x', null, [1]]) })).toEqual([article]);
    expect(suggestionsOf({ content_suggestions: 'not json' })).toEqual([]);
  });
});

describe('saving a topic', () => {
  it('sends the stored record whole, its lists as trimmed non-empty lines', () => {
    const draft = draftFromTopic(storedTopic());
    expect(draft.keywords).toBe('dry food\nwet food');
    const edited = { ...draft, keywords: ' dry food \n\n  \nsenior food\n', clusterIdeas: 'best kibble' };
    expect(topicToSave(edited)).toEqual({
      ...storedTopic(),
      keywords: ['dry food', 'senior food'],
      cluster_ideas: ['best kibble'],
    });
  });

  it('sends a new topic without an id and with the starting values', () => {
    const saved = topicToSave({ ...draftFromTopic(newTopic(3)), keywords: 'a' });
    expect(saved).not.toHaveProperty('id');
    expect(saved).toMatchObject({
      site_id: 3,
      template_id: null,
      name: '',
      strategic_intent: 'traffic',
      category_id: null,
      status: 'pending',
      content_suggestions: '[]',
      keywords: ['a'],
      cluster_ideas: [],
    });
  });

  it.each([
    [null, undefined, false],
    [undefined, null, false],
    [4, 4, false],
    [null, 4, true],
    [4, null, true],
    [4, 5, true],
  ])('a template going from %j to %j is assigned: %j', (before, after, changed) => {
    expect(templateChanged(before, after)).toBe(changed);
  });

  it('fills the draft from the autofill answer; what the answer lacks becomes empty', () => {
    const draft = { ...draftFromTopic(storedTopic({ description: 'old', cluster_min: 4, cluster_max: 9 })), clusterIdeas: 'old idea' };
    expect(applyAutofill(draft, { description: 'New', keywords: ['k1', 'k2'], cluster_size: { min: 5, max: 12 } })).toMatchObject({
      topic: { description: 'New', cluster_min: 5, cluster_max: 12, name: 'Dog food' },
      keywords: 'k1\nk2',
      clusterIdeas: '',
    });
    expect(applyAutofill(draft, {})).toMatchObject({
      topic: { cluster_min: null, cluster_max: null },
      keywords: '',
      clusterIdeas: '',
    });
  });
});

describe('the expansion prompt', () => {
  it.each([
    [null, null],
    ['abc', null],
    ['0', null],
    ['', null],
    ['100', 100],
    [' 12 ', 12],
    ['2', 2],
  ])('answer %j sends %j', (answer, count) => {
    expect(expansionCount(answer)).toBe(count);
  });
});

describe('site topic ideas', () => {
  const site = (settings: unknown) => ({ settings: typeof settings === 'string' ? settings : JSON.stringify(settings) });

  it.each([
    ['settings that are no JSON', 'not json'],
    ['settings without ideas', {}],
    ['ideas that are no object', { topic_suggestions: 'x' }],
  ])('has none for %s', (_case, settings) => {
    expect(siteIdeasOf(site(settings))).toBeNull();
  });

  it('reads the status, the error and the ideas, skipping entries that are no idea', () => {
    expect(siteIdeasOf(site({ topic_suggestions: { status: 'generating' } }))).toEqual({ status: 'generating', error: '', suggestions: [] });
    expect(
      siteIdeasOf(site({ topic_suggestions: { status: 'failed', error: 'No key', suggestions: [{ id: 'a' }, 3] } })),
    ).toEqual({ status: 'failed', error: 'No key', suggestions: [{ id: 'a' }] });
  });

  it('flips only the clicked idea: approved becomes rejected, anything else approved', () => {
    const ideas: TopicIdea[] = [
      { id: 'a', status: 'approved' },
      { id: 'b', status: 'rejected' },
      { id: 'c', status: 'pending' },
      { id: 'd' },
    ];
    expect(flipIdea(ideas, 0).map((idea) => idea.status)).toEqual(['rejected', 'rejected', 'pending', undefined]);
    expect(flipIdea(ideas, 1)[1]?.status).toBe('approved');
    expect(flipIdea(ideas, 2)[2]?.status).toBe('approved');
    expect(flipIdea(ideas, 3)[3]).toEqual({ id: 'd', status: 'approved' });
    expect(ideas[0]?.status).toBe('approved');
  });
});

describe('clusters search', () => {
  it.each([
    ['Best GARDEN tools', '  garden ', true],
    ['Best garden tools', '', true],
    ['Best garden tools', '   ', true],
    ['Best garden tools', 'kitchen', false],
    ['Tuinieren', 'TUIN', true],
  ])('%j with search %j: %j', (name, search, kept) => {
    expect(clusterMatches(name, search)).toBe(kept);
  });
});
