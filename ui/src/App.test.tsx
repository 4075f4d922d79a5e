import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { invoke } from './lib/bridge';
import { articleRecord, articleRow, briefRow, siteRow } from './test/records';

vi.mock('./lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

type Answers = Record<string, unknown>;

/** Answers each command from `answers`; a function answer gets the arguments; a missing one rejects. */
function answerWith(answers: Answers) {
  vi.mocked(invoke).mockImplementation(async (name: string, args: object) => {
    if (!(name in answers)) throw `Command ${name} not found`;
    const answer = answers[name];
    return typeof answer === 'function' ? (answer as (a: object) => unknown)(args) : answer;
  });
}

const calls = (name: string) => vi.mocked(invoke).mock.calls.filter(([n]) => n === name).map(([, a]) => a);

beforeEach(() => {
  localStorage.clear();
  vi.mocked(invoke).mockClear();
});
afterEach(cleanup);

const baseAnswers: Answers = {
  list_sites: [],
  // onboarding_done keeps the set-up wizard from opening by itself over the shell.
  get_settings: { onboarding_done: '1' },
  pipeline_stats: { briefs: [], articles: [], daily: [], sites: [] },
  content_languages: [
    { code: 'nl', name: 'Dutch' },
    { code: 'en', name: 'English' },
  ],
};

describe('the shell', () => {
  it('shows the 20 navigation entries in order, the version and the language switch', () => {
    answerWith(baseAnswers);
    render(<App />);
    const nav = screen.getByRole('navigation', { name: 'Navigation' });
    const labels = within(nav).getAllByRole('button').map((b) => b.textContent);
    expect(labels).toEqual([
      'Dashboard', 'Sites', 'Categories', 'Topics', 'Clusters', 'Article templates', 'Content queue',
      'Content agenda', 'Keyword research', 'Product pages', 'Affiliate import', 'Analytics',
      'Roast my website', 'Articles', 'Pipeline', 'Learned rules', 'Library', 'Integrations',
      'Updates', 'Settings',
    ]);
    expect(screen.getByText('Quorvane Desktop v0.1').getAttribute('title')).toBe(`v${__APP_VERSION__}`);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Dashboard');
  });

  it('switches the labels to Dutch at once and remembers the choice', () => {
    answerWith(baseAnswers);
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: 'NL' }));
    expect(screen.getByRole('button', { name: 'Content\u00adwachtrij' })).toBeTruthy();
    // The screen reader's names of the sidebar and of the language switch too.
    expect(screen.getByRole('navigation', { name: 'Navigatie' })).toBeTruthy();
    expect(screen.getByRole('group', { name: 'Taal' })).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Dashboard');
    expect(screen.getByText('Gekoppelde sites')).toBeTruthy();
    expect(localStorage.getItem('qv_ui_lang')).toBe('nl');
    cleanup();
    render(<App />);
    expect(screen.getByRole('button', { name: 'Instellingen' })).toBeTruthy();
  });
});

describe('opening an article', () => {
  it('shows the editor of the article opened from the queue, and the list from the navigation', async () => {
    answerWith({
      ...baseAnswers,
      list_briefs: [briefRow({ id: 2, title: 'Dog food', status: 'published', article_id: 4 })],
      list_templates: [],
      list_articles: [articleRow({ id: 4, title: 'Dog food', status: 'published' })],
      list_categories: [],
      get_article: (args: { id: number }) => articleRecord({ id: args.id, site_id: 1, title: 'Dog food', content: '' }),
      get_quality: [],
      list_translations: [],
    });
    render(<App />);
    const nav = screen.getByRole('navigation', { name: 'Navigation' });
    fireEvent.click(within(nav).getByText('Content queue'));
    fireEvent.click(await screen.findByRole('button', { name: 'Article' }));
    expect(await screen.findByRole('heading', { name: 'Edit article' })).toBeTruthy();
    expect(calls('get_article')).toEqual([{ id: 4 }]);
    fireEvent.click(within(nav).getByText('Articles'));
    expect(await screen.findByRole('button', { name: 'Open' })).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Articles');
  });
});

describe('leaving unsaved work', () => {
  it.each([
    ['an edited article', 'Articles', async () => {
      fireEvent.click(await screen.findByRole('button', { name: 'Open' }));
      const title = await screen.findByLabelText('Title');
      fireEvent.change(title, { target: { value: 'Dog food for seniors' } });
      return () => (screen.getByLabelText('Title') as HTMLInputElement).value === 'Dog food for seniors';
    }],
    ['an edited setting', 'Settings', async () => {
      const threshold = await screen.findByLabelText('Quality threshold (0-100)');
      fireEvent.change(threshold, { target: { value: '91' } });
      return () => (screen.getByLabelText('Quality threshold (0-100)') as HTMLInputElement).value === '91';
    }],
  ])('%s asks before another view opens; Cancel keeps it, Discard leaves', async (_case, view, edit) => {
    answerWith({
      ...baseAnswers,
      list_articles: [articleRow({ id: 4, title: 'Dog food', status: 'draft' })],
      list_categories: [],
      get_article: (args: { id: number }) => articleRecord({ id: args.id, site_id: 1, title: 'Dog food', content: '' }),
      get_quality: [],
      list_translations: [],
      list_briefs: [],
      list_templates: [],
    });
    render(<App />);
    const nav = screen.getByRole('navigation', { name: 'Navigation' });
    fireEvent.click(within(nav).getByText(view));
    const kept = await edit();
    fireEvent.click(within(nav).getByText('Content queue'));
    const question = await screen.findByRole('alertdialog');
    expect(question.textContent).toContain('Discard your changes?');
    fireEvent.click(within(question).getByText('Cancel'));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(kept()).toBe(true);
    fireEvent.click(within(nav).getByText('Content queue'));
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByText('Discard'));
    expect(await screen.findByRole('heading', { name: 'Content queue' })).toBeTruthy();
  });

  it('switches at once when nothing was changed', async () => {
    answerWith({ ...baseAnswers, list_briefs: [], list_templates: [] });
    render(<App />);
    const nav = screen.getByRole('navigation', { name: 'Navigation' });
    fireEvent.click(within(nav).getByText('Settings'));
    await screen.findByLabelText('Quality threshold (0-100)');
    fireEvent.click(within(nav).getByText('Content queue'));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Content queue');
  });
});

describe('the dashboard', () => {
  it('adds up the tiles from the pipeline statistics', async () => {
    answerWith({
      ...baseAnswers,
      list_sites: [{ id: 1 }, { id: 2 }],
      get_settings: { anthropic_api_key: 'sk-ant-1' },
      pipeline_stats: {
        briefs: [
          { status: 'pending', n: 3 },
          { status: 'writing', n: 1 },
          { status: 'rewriting', n: 2 },
          { status: 'failed', n: 4 },
        ],
        articles: [
          { status: 'done', n: 1, avg_quality: 90 },
          { status: 'scheduled', n: 3, avg_quality: 70 },
        ],
        daily: [{ day: '2024-05-01', total: 2 }],
        sites: [{ id: 1, name: 'Blog', total: 5, published: 2, pending_approval: 1 }],
      },
    });
    render(<App />);
    const tile = (label: string) => screen.getByText(label).closest('button')?.textContent;
    await waitFor(() => expect(tile('Connected sites')).toBe('2Connected sites'));
    expect(tile('Queued')).toBe('3Queued');
    expect(tile('Writing')).toBe('3Writing');
    expect(tile('Failed')).toBe('4Failed');
    expect(tile('Average quality')).toBe('75.0Average quality');
    expect(screen.getByText('2/5 published · 1 to approve')).toBeTruthy();
    expect(screen.getByText('05-01')).toBeTruthy();
    expect(screen.queryByText('Get started:')).toBeNull();
    // Without a hosted queue the sentence does not speak of one.
    expect(screen.getByText(/No hosted delivery queue is set up.*Scheduled now: 3\./)).toBeTruthy();
    expect(screen.queryByText(/articles are scheduled now/)).toBeNull();
    expect(screen.queryByTestId('waiting-on-site')).toBeNull();
  });

  it('speaks of the hosted queue only when it is set up, and of articles that wait on the website', async () => {
    answerWith({
      ...baseAnswers,
      list_sites: [{ id: 1 }],
      get_settings: { anthropic_api_key: 'sk-ant-1', queue_api_url: 'https://queue.example', queue_api_key: 'k' },
      pipeline_stats: { briefs: [], articles: [{ status: 'scheduled', n: 2, avg_quality: 70 }], daily: [], sites: [], waiting_on_site: 1 },
    });
    render(<App />);
    expect(await screen.findByText(/2 articles are scheduled now/)).toBeTruthy();
    expect(screen.getByTestId('waiting-on-site').textContent).toBe(
      '1 scheduled article is past its date and waits on the website. The app sends it again until the website has published it.',
    );
  });
});

describe('the settings view', () => {
  it('saves only the keys the owner changed', async () => {
    answerWith({
      ...baseAnswers,
      get_settings: {
        onboarding_done: '1',
        daily_jobs_date: '2024-05-01',
        quality_threshold: '70',
        allow_brief_resend: '1',
      },
      save_settings: null,
    });
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    const threshold = await screen.findByLabelText('Quality threshold (0-100)');
    await waitFor(() => expect((threshold as HTMLInputElement).value).toBe('70'));
    fireEvent.change(threshold, { target: { value: '82' } });
    fireEvent.click(screen.getByLabelText('Allow resending/regenerating briefs'));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByRole('button', { name: '✓ Saved' });
    expect(calls('save_settings')).toEqual([{ values: { quality_threshold: '82', allow_brief_resend: '0' } }]);
  });

  it('shows a failed save in the note', async () => {
    answerWith({ ...baseAnswers });
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    fireEvent.change(await screen.findByLabelText('Quality threshold (0-100)'), { target: { value: '50' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('✗ Command save_settings not found')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
  });
});

describe('an empty data folder', () => {
  // Each of these needs a site before anything can be added, and says so; once the sites answer.
  it.each([['Categories'], ['Topics'], ['Product pages'], ['Keyword research'], ['Affiliate import'], ['Content queue']])(
    '%s says a site comes first',
    async (view) => {
      answerWith({
        ...baseAnswers,
        list_categories: [],
        list_topics: [],
        kr_list_sessions: [],
        product_articles_list: [],
        product_briefs_list: [],
        affiliate_providers: [],
        list_briefs: [],
        list_templates: [],
      });
      render(<App />);
      fireEvent.click(within(screen.getByRole('navigation', { name: 'Navigation' })).getByRole('button', { name: view }));
      if (view === 'Content queue') fireEvent.click(await screen.findByRole('button', { name: '+ Add keywords' }));
      expect(await screen.findByText('Add a site first.')).toBeTruthy();
    },
  );
});

describe('the sites view', () => {
  it('shows a refused delete in the note and keeps the card', async () => {
    answerWith({
      ...baseAnswers,
      list_sites: [siteRow({ id: 7, name: 'Blog', domain: 'blog.nl', language: 'nl', min_posts_per_day: 1, max_posts_per_day: 2 })],
      delete_site: () => Promise.reject('Site has articles'),
    });
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: 'Sites' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Remove' }));
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Remove' }));
    expect(await screen.findByText('✗ Site has articles')).toBeTruthy();
    expect(screen.getByText('blog.nl')).toBeTruthy();
    expect(screen.getByText('0 articles · 0 queued · 1-2/day')).toBeTruthy();
  });

  it('keeps the editor open with the error when the save fails', async () => {
    answerWith({ ...baseAnswers, save_site: () => Promise.reject('Domain already used') });
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: 'Sites' }));
    fireEvent.click(screen.getByRole('button', { name: '+ Connect site' }));
    const save = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: 'Blog' } });
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    // The editor's top note is read out as it arrives.
    expect((await screen.findByRole('alert')).textContent).toBe('✗ Domain already used');
    expect(screen.getByRole('dialog', { name: 'Connect a website' })).toBeTruthy();
  });

  it.each([
    ['a click beside it', () => fireEvent.click(document.querySelector('.modal-layer')!)],
    ['its Cancel button', () => fireEvent.click(within(screen.getByRole('dialog')).getAllByRole('button', { name: 'Cancel' }).at(-1)!)],
    ['"Open the full guide"', () => {
      fireEvent.click(screen.getByRole('tab', { name: /^2\./ }));
      fireEvent.click(screen.getByRole('button', { name: 'Open the full guide' }));
    }],
  ])('asks before %s throws away a half-filled site editor; Cancel keeps every field', async (_way, leave) => {
    answerWith(baseAnswers);
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: 'Sites' }));
    fireEvent.click(screen.getByRole('button', { name: '+ Connect site' }));
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: 'Blog' } });
    fireEvent.change(screen.getByLabelText(/^Domain/), { target: { value: 'blog.nl' } });
    leave();
    const question = await screen.findByRole('alertdialog');
    expect(question.textContent).toContain('Discard your changes?');
    fireEvent.click(within(question).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    fireEvent.click(screen.getByRole('tab', { name: /^1\./ }));
    expect((screen.getByLabelText(/^Name/) as HTMLInputElement).value).toBe('Blog');
    expect((screen.getByLabelText(/^Domain/) as HTMLInputElement).value).toBe('blog.nl');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Sites');
  });

  it('blocks saving and flags the step while the address is plain http', () => {
    answerWith(baseAnswers);
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: 'Sites' }));
    fireEvent.click(screen.getByRole('button', { name: '+ Connect site' }));
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: 'Blog' } });
    fireEvent.click(screen.getByRole('tab', { name: '2. Connect' }));
    fireEvent.change(screen.getByLabelText(/^Address articles are sent to/), {
      target: { value: 'http://blog.nl/wp-json/quorvane/v1/article' },
    });
    expect(screen.getByRole('tab', { name: '2. Connect needs attention' })).toBeTruthy();
    expect(screen.getByText('Fix the red fields first.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('stores what steps 3 and 4 were told, and nothing for untouched fields', async () => {
    answerWith({ ...baseAnswers, save_site: 9 });
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: 'Sites' }));
    fireEvent.click(screen.getByRole('button', { name: '+ Connect site' }));
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: 'Blog' } });
    const domain = screen.getByLabelText(/^Domain/);
    fireEvent.paste(domain, { clipboardData: { getData: () => 'https://User@Blog.NL:443/shop?x=1' } });
    expect((domain as HTMLInputElement).value).toBe('blog.nl');
    expect(await screen.findByText('✓ Corrected to blog.nl')).toBeTruthy();

    fireEvent.click(screen.getByRole('tab', { name: '3. Brand & style' }));
    const overlap = screen.getByLabelText(/^Overlap protection/);
    fireEvent.change(overlap, { target: { value: 'normal' } });
    const competitors = screen.getByRole('checkbox', { name: /Competitors may be named/ });
    fireEvent.click(competitors);
    fireEvent.click(competitors);
    fireEvent.change(screen.getByLabelText(/^Tone descriptors/), { target: { value: 'warm, ,direct' } });

    fireEvent.click(screen.getByRole('tab', { name: '4. Schedule & strategy' }));
    fireEvent.change(screen.getByLabelText(/^Articles per day \(min\)/), { target: { value: '4' } });
    fireEvent.change(screen.getByLabelText(/^Articles per day \(max\)/), { target: { value: '2' } });
    expect(screen.getByRole('tab', { name: '4. Schedule & strategy needs attention' })).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText(/^Articles per day \(max\)/), { target: { value: '4' } });
    fireEvent.click(screen.getByLabelText('Sat'));
    fireEvent.click(screen.getByLabelText('Mon'));
    fireEvent.click(screen.getByLabelText('comparison'));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));

    await waitFor(() => expect(calls('save_site')).toHaveLength(1));
    const saved = (calls('save_site')[0] as { site: Record<string, unknown> }).site;
    expect(saved.domain).toBe('blog.nl');
    expect(saved.min_posts_per_day).toBe(4);
    expect(saved.max_posts_per_day).toBe(4);
    expect(saved.excluded_days).toBe('[6,1]');
    expect(JSON.parse(saved.settings as string)).toEqual({
      overlap_mode: 'normal',
      tone_of_voice: { tone_descriptors: ['warm', 'direct'] },
      search_intents: ['comparison'],
    });
  });

  it('applies the assistant setup and reports a category that could not be created', async () => {
    answerWith({
      ...baseAnswers,
      save_site: 5,
      site_setup_generate: {
        summary: 'A dog shop.',
        tone_of_voice: { formality: 'informal', tone_descriptors: ['warm'] },
        search_intents: ['practical'],
        cluster_size: { min_articles: 4, max_articles: 8 },
        review_mode: 'smart',
        extra_instructions: 'Never give medical advice.',
        min_posts_per_day: 2,
        max_posts_per_day: 3,
        total_posts_target: 60,
        categories: [{ name: 'Food', description: 'What dogs eat' }],
      },
      save_category: () => Promise.reject('Category store is closed'),
    });
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: 'Sites' }));
    fireEvent.click(screen.getByRole('button', { name: '+ Connect site' }));
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: 'Dogs' } });
    fireEvent.click(screen.getByRole('tab', { name: '3. Brand & style' }));
    fireEvent.click(screen.getByRole('button', { name: 'Start the assistant' }));
    const create = screen.getByRole('button', { name: 'Create my setup' }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText(/^1\. What is this website about/), { target: { value: '   ' } });
    expect(create.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText(/^1\. What is this website about/), { target: { value: 'Dog food' } });
    fireEvent.click(create);
    fireEvent.click(await screen.findByRole('button', { name: 'Use this setup' }));
    expect(screen.getByText(/^✓ Applied\./)).toBeTruthy();
    expect(screen.getByText('Categories that will be created when you save: Food')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));

    expect(await screen.findByText('✗ Food: Category store is closed')).toBeTruthy();
    expect(calls('save_category')).toEqual([{ category: { site_id: 5, name: 'Food', description: 'What dogs eat' } }]);
    const saved = (calls('save_site')[0] as { site: Record<string, unknown> }).site;
    expect(saved.min_posts_per_day).toBe(2);
    expect(saved.total_posts_target).toBe(60);
    expect(JSON.parse(saved.settings as string)).toEqual({
      tone_of_voice: { formality: 'informal', tone_descriptors: ['warm'] },
      search_intents: ['practical'],
      cluster_size: { min_articles: 4, max_articles: 8 },
      review_mode: 'smart',
      writing_prompts: { extra_instructions: 'Never give medical advice.' },
    });
  });
});
