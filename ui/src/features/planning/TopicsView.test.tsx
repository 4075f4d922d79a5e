import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DialogHost } from '../../components/dialog';
import { invoke } from '../../lib/bridge';
import type { TopicListRow } from '../../lib/records';
import type { Topic } from './api';
import { flush } from '../../test/deferred';
import { siteRow } from '../../test/records';
import { callsOf, scriptCommands } from '../../test/scriptedInvoke';
import { TopicsView } from './TopicsView';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const TOPIC_BUSY = 'This topic is being planned right now. Wait until that is done.';

const listRow = (id: number, status: string, error: string | null = null): TopicListRow => ({
  id,
  site_id: 3,
  name: `Topic ${id}`,
  site_name: 'Dogs',
  category_name: null,
  strategic_intent: 'traffic',
  brief_count: 0,
  published_count: 0,
  status,
  error,
});

const storedTopic = (fields: Partial<Topic> = {}): Topic => ({
  id: 7,
  site_id: 3,
  template_id: null,
  name: 'Dog food',
  description: 'About food',
  keywords: '["dry food"]',
  cluster_ideas: '[]',
  writing_instructions: '',
  strategic_intent: 'traffic',
  category_id: null,
  cluster_min: null,
  cluster_max: null,
  status: 'pending',
  error: null,
  content_suggestions: '[]',
  ...fields,
});

const tables = scriptCommands(() => ({
  list_sites: [siteRow({ id: 3, name: 'Dogs' })],
  list_topics: [],
  list_categories: [{ id: 21, site_id: 3, site_name: 'Dogs', name: 'Food', slug: 'food', description: '', topic_count: 0 }],
  list_templates: [{ id: 5, name: 'Review', site_name: null }],
  get_topic: storedTopic(),
  save_topic: 7,
}));
afterEach(cleanup);

async function settle() {
  await act(async () => {
    await flush();
  });
}

async function show() {
  render(
    <>
      <TopicsView />
      <DialogHost />
    </>,
  );
  await settle();
}

const topicRow = (id: number) => document.querySelector(`[data-topic="${id}"]`) as HTMLElement;
const editor = () => screen.getByRole('dialog');
const names = () => vi.mocked(invoke).mock.calls.map(([name]) => name);

async function openTopic(fields: Partial<Topic> = {}) {
  tables.answers.list_topics = [listRow(7, fields.status ?? 'pending')];
  tables.answers.get_topic = storedTopic(fields);
  await show();
  fireEvent.click(within(topicRow(7)).getByText('Open'));
  await settle();
}

async function answerPrompt(text: string) {
  await settle();
  const input = within(screen.getByRole('alertdialog')).getByRole('textbox');
  fireEvent.change(input, { target: { value: text } });
  fireEvent.click(within(screen.getByRole('alertdialog')).getByText('OK'));
  await settle();
}

describe('TopicsView topic ideas', () => {
  const ideas = [
    { id: '171', name: 'Puppy care', strategic_intent: 'traffic', estimated_articles: 8, description: 'd', status: 'approved' },
    { id: '172', name: 'Dog toys', strategic_intent: 'money', estimated_articles: 5, description: 'd', status: 'new' },
  ];
  const withIdeas = (topicSuggestions: unknown) => {
    tables.answers.list_sites = [siteRow({ id: 3, name: 'Dogs', settings: JSON.stringify({ topic_suggestions: topicSuggestions }) })];
  };
  const idea = (id: string) => document.querySelector(`[data-idea="${id}"]`) as HTMLElement;

  it('flips one idea and sends the whole list; only an approved idea can become a cluster', async () => {
    withIdeas({ status: 'ready', suggestions: ideas });
    await show();
    expect(within(idea('171')).getByText('✓ approved')).toBeTruthy();
    expect((within(idea('171')).getByText('Create cluster') as HTMLButtonElement).disabled).toBe(false);
    expect((within(idea('172')).getByText('Create cluster') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(idea('172')).getByText('rejected'));
    await settle();
    expect(callsOf('site_ideas_save')[0]?.[1]).toEqual({
      siteId: 3,
      suggestions: [ideas[0], { ...ideas[1], status: 'approved' }],
    });
  });

  it('shows the core refusal of a cluster from an idea', async () => {
    withIdeas({ status: 'ready', suggestions: ideas });
    tables.failures.site_idea_commit = TOPIC_BUSY;
    await show();
    fireEvent.click(within(idea('171')).getByText('Create cluster'));
    await settle();
    expect(callsOf('site_idea_commit')[0]?.[1]).toEqual({ siteId: 3, suggestionId: '171' });
    expect(screen.getByRole('alert').textContent).toBe(`✗ ${TOPIC_BUSY}`);
  });

  it.each([
    [{ status: 'generating' }, 'Topic ideas — generating…'],
    [{ status: 'failed', error: 'No AI key' }, 'Topic ideas — failed: No AI key'],
  ])('heads the card for %j', async (state, heading) => {
    withIdeas(state);
    await show();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe(heading);
  });
});

describe('TopicsView topic list', () => {
  it.each([
    ['suggesting', 'topic_generate_suggestions', { id: 7 }],
    ['expanding', 'topic_expand', { id: 7, count: 10 }],
    ['generating', 'topic_generate_cluster', { id: 7, fromSuggestions: false }],
  ])('"Retry" on a %s topic sends %s', async (status, command, args) => {
    tables.answers.list_topics = [listRow(7, status)];
    await show();
    fireEvent.click(within(topicRow(7)).getByText('Retry'));
    await settle();
    expect(callsOf(command).map(([, a]) => a)).toEqual([args]);
    expect(screen.getByRole('status').textContent).toBe('✓ Started again');
  });

  it('labels the plan button of a failed pending topic "Retry" and shows the refusal', async () => {
    tables.answers.list_topics = [listRow(7, 'pending', 'Interrupted because the app was closed. Press the button to try again.')];
    tables.failures.topic_generate_cluster = TOPIC_BUSY;
    await show();
    const buttons = within(topicRow(7)).getAllByRole('button').map((b) => b.textContent);
    expect(buttons).toEqual(['Retry', 'Open']);
    fireEvent.click(within(topicRow(7)).getByText('Retry'));
    await settle();
    expect(callsOf('topic_generate_cluster')[0]?.[1]).toEqual({ id: 7, fromSuggestions: false });
    expect(screen.getByRole('alert').textContent).toBe(`✗ ${TOPIC_BUSY}`);
  });
});

describe('TopicsView topic editor', () => {
  it('saves a new topic with its lists, then reads it back', async () => {
    await show();
    fireEvent.click(screen.getByText('+ New topic'));
    const dialog = editor();
    expect(within(dialog).getByRole('heading').textContent).toBe('New topic');
    const [name] = within(dialog).getAllByRole('textbox');
    fireEvent.change(name!, { target: { value: 'Dog food' } });
    fireEvent.change(within(dialog).getByLabelText('Keywords (one per line, max 20)'), {
      target: { value: 'dry food\n\n wet food \n' },
    });
    fireEvent.click(within(dialog).getByText('Save'));
    await settle();
    expect(names().filter((n) => ['save_topic', 'assign_template', 'get_topic'].includes(n))).toEqual([
      'save_topic',
      'get_topic',
    ]);
    const sent = callsOf('save_topic')[0]?.[1] as { topic: Record<string, unknown> };
    expect(sent.topic).not.toHaveProperty('id');
    expect(sent.topic).toMatchObject({ site_id: 3, name: 'Dog food', keywords: ['dry food', 'wet food'], cluster_ideas: [] });
    // The stored topic is shown: titled with its stored name, and with an id it can be deleted.
    expect(within(editor()).getByRole('heading').textContent).toBe('Dog food');
    expect(within(editor()).getByText('Delete')).toBeTruthy();
  });

  it('assigns the template only when the choice changed', async () => {
    await openTopic({ template_id: 5 });
    fireEvent.click(within(editor()).getByText('Save'));
    await settle();
    expect(callsOf('assign_template')).toEqual([]);
    const template = within(editor()).getAllByRole('combobox')[2] as HTMLSelectElement;
    expect(template.value).toBe('5');
    fireEvent.change(template, { target: { value: '' } });
    fireEvent.click(within(editor()).getByText('Save'));
    await settle();
    expect(callsOf('assign_template').map(([, a]) => a)).toEqual([{ scope: 'topic', ids: [7], templateId: null }]);
  });

  it('saves before it starts the plan and stays open with the refusal in view', async () => {
    tables.failures.topic_generate_cluster = TOPIC_BUSY;
    await openTopic();
    fireEvent.click(within(editor()).getByText('Generate cluster plan'));
    await settle();
    expect(names().filter((n) => n === 'save_topic' || n.startsWith('topic_'))).toEqual(['save_topic', 'topic_generate_cluster']);
    expect(within(editor()).getByRole('alert').textContent).toBe(`✗ ${TOPIC_BUSY}`);
  });

  it('closes after a started suggestion run and notes it', async () => {
    await openTopic();
    fireEvent.click(within(editor()).getByText('Suggest articles first'));
    await settle();
    expect(callsOf('topic_generate_suggestions')[0]?.[1]).toEqual({ id: 7 });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('status').textContent).toBe('✓ Generating suggestions');
  });

  it.each([
    ['abc', []],
    ['0', []],
    ['100', [{ id: 7, count: 100 }]],
  ])('expands with the typed count %j as typed', async (typed, sent) => {
    await openTopic({ status: 'generated' });
    fireEvent.click(within(editor()).getByText('Expand cluster'));
    await answerPrompt(typed);
    expect(callsOf('topic_expand').map(([, a]) => a)).toEqual(sent);
  });

  it('offers the buttons that fit the status', async () => {
    await openTopic({ status: 'generated' });
    const buttons = () =>
      within(editor())
        .getAllByRole('button')
        .map((b) => b.textContent)
        .filter((text) => !['✕', ' Autofill'].includes(text ?? ''));
    expect(buttons()).toEqual(['Save', 'Expand cluster', 'Optimise keywords', 'Delete']);
    cleanup();
    await openTopic({ status: 'suggesting' });
    expect(buttons()).toEqual(['Save', 'Retry', 'Delete']);
  });

  it('sets a suggestion status at once and sends the whole list', async () => {
    const suggestions = [
      { id: 's1', title: 'Best dry food', article_type: 'pillar', content_intent: 'commercial_hard', focus_keyword: 'dry food', status: 'pending' },
      { id: 's2', title: 'Wet or dry', article_type: 'cluster', content_intent: 'comparison', focus_keyword: 'wet dry', status: 'rejected' },
    ];
    await openTopic({ status: 'suggestions_ready', content_suggestions: JSON.stringify(suggestions) });
    const fromApproved = within(editor()).getByText('Generate from approved') as HTMLButtonElement;
    expect(fromApproved.disabled).toBe(true);
    const line = document.querySelector('[data-suggestion="s1"]') as HTMLElement;
    expect(line.textContent).toContain('· pillar · commercial hard');
    fireEvent.click(within(line).getByText('approved'));
    await settle();
    expect(callsOf('topic_save_suggestions')[0]?.[1]).toEqual({
      id: 7,
      suggestions: [{ ...suggestions[0], status: 'approved' }, suggestions[1]],
    });
    expect(within(line).getByText('approved').getAttribute('aria-pressed')).toBe('true');
    expect(fromApproved.disabled).toBe(false);
    fireEvent.click(fromApproved);
    await settle();
    expect(callsOf('topic_generate_cluster')[0]?.[1]).toEqual({ id: 7, fromSuggestions: true });
    expect(callsOf('save_topic')).toEqual([]);
  });

  it('draws a long list of suggestions a window at a time; two with one id are both listed', async () => {
    const suggestions = Array.from({ length: 2008 }, (_, i) => ({
      id: i === 1 ? 's0' : `s${i}`,
      title: `Suggestion ${i}`,
      article_type: 'cluster',
      content_intent: 'informational',
      focus_keyword: `kw ${i}`,
      status: 'pending',
    }));
    await openTopic({ status: 'suggestions_ready', content_suggestions: JSON.stringify(suggestions) });
    const lines = Array.from(document.querySelectorAll<HTMLElement>('[data-suggestion]'));
    expect(lines.length).toBeGreaterThan(5);
    expect(lines.length).toBeLessThan(100);
    expect(lines.slice(0, 3).map((line) => line.textContent?.slice(0, 12))).toEqual(['Suggestion 0', 'Suggestion 1', 'Suggestion 2']);
    fireEvent.click(within(lines[1]!).getByText('approved'));
    await settle();
    const sent = callsOf('topic_save_suggestions')[0]?.[1] as { suggestions: { status: string }[] };
    expect(sent.suggestions.map((s, i) => (s.status === 'approved' ? i : -1)).filter((i) => i >= 0)).toEqual([1]);
    expect(sent.suggestions.length).toBe(2008);
  });

  it('fills in the autofill answer without saving', async () => {
    tables.answers.autofill_topic = { description: 'Planned', keywords: ['a', 'b'], cluster_size: { min: 6, max: 10 } };
    await openTopic();
    fireEvent.click(within(editor()).getByRole('button', { name: 'Autofill' }));
    await settle();
    expect(callsOf('autofill_topic')[0]?.[1]).toEqual({ siteId: 3, name: 'Dog food' });
    expect((within(editor()).getByLabelText('Keywords (one per line, max 20)') as HTMLTextAreaElement).value).toBe('a\nb');
    expect((within(editor()).getByLabelText('Cluster size min (optional)') as HTMLInputElement).value).toBe('6');
    expect(within(editor()).getByRole('status').textContent).toBe('✓ Filled in. Review and save.');
    expect(callsOf('save_topic')).toEqual([]);
  });

  it('deletes only after the confirmation', async () => {
    await openTopic();
    fireEvent.click(within(editor()).getByText('Delete'));
    await settle();
    fireEvent.click(within(screen.getByRole('alertdialog')).getByText('Cancel'));
    await settle();
    expect(callsOf('delete_topic')).toEqual([]);
    fireEvent.click(within(editor()).getByText('Delete'));
    await settle();
    expect(screen.getByRole('alertdialog').textContent).toContain('Delete the topic "Dog food"?');
    fireEvent.click(within(screen.getByRole('alertdialog')).getByText('Delete'));
    await settle();
    expect(callsOf('delete_topic')[0]?.[1]).toEqual({ id: 7 });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
