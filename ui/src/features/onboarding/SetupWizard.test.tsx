import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../App';
import { LanguageProvider } from '../../i18n/language';
import { es } from '../../i18n/es';
import { nl } from '../../i18n/nl';
import { invoke, onDataChanged } from '../../lib/bridge';
import { callsOf, scriptCommands } from '../../test/scriptedInvoke';
import { deferred } from '../../test/deferred';
import { articleRecord, briefRow, siteRow } from '../../test/records';
import { SetupWizard } from './SetupWizard';
import { LONG_TEXT_CUT } from './wizardShared';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const tables = scriptCommands(() => ({ content_languages: [{ code: 'en', name: 'English' }], list_sites: [], pipeline_stats: { briefs: [], articles: [], daily: [], sites: [] } }));

beforeEach(() => {
  localStorage.clear();
});
afterEach(cleanup);

/** Runs the handlers that the views registered for "data-changed", as an event from the core. */
const announceChange = () => {
  for (const [handler] of vi.mocked(onDataChanged).mock.calls) (handler as () => void)();
};

const wizard = (mode: 'first' | 'site', exit = vi.fn()) =>
  render(
    <LanguageProvider>
      <SetupWizard mode={mode} exit={exit} />
    </LanguageProvider>,
  );

describe('the first-run rule', () => {
  const progress = JSON.stringify({ step: 'keys', siteId: 1 });
  it.each([
    ['no key and no site', {}, [], 'Welcome to Quorvane'],
    ['a key but no site', { anthropic_api_key: 'sk' }, [], 'Welcome to Quorvane'],
    ['an OpenAI key and a site', { openai_api_key: 'sk' }, [siteRow({ id: 1 })], null],
    ['onboarding done, with nothing', { onboarding_done: '1' }, [], null],
    ['a key, a site and a wizard left half way', { anthropic_api_key: 'sk', wizard_progress: progress }, [siteRow({ id: 1 })], 'Connect your AI'],
  ])('%s: the wizard opens by itself at %s', async (_name, settings, sites, heading) => {
    tables.answers.get_settings = settings;
    tables.answers.list_sites = sites;
    render(<App />);
    // The whole shell renders first; on a busy machine that takes a while.
    if (heading) expect(await screen.findByText(heading, {}, { timeout: 8000 })).toBeTruthy();
    else {
      await waitFor(() => expect(callsOf('list_sites').length).toBeGreaterThan(0), { timeout: 8000 });
      expect(screen.queryByText('Welcome to Quorvane')).toBeNull();
      expect(screen.getByRole('navigation', { name: 'Navigation' })).toBeTruthy();
    }
  }, 20_000);
});

describe('the wizard frame', () => {
  it('starts a new website at its website step when a Claude key is stored', async () => {
    tables.answers.get_settings = { anthropic_api_key: 'sk-ant' };
    wizard('site');
    expect(await screen.findByText('Which website are we writing for?')).toBeTruthy();
    expect(screen.getByText('Step 2 of 8: Your website')).toBeTruthy();
    tables.answers.get_settings = {};
    cleanup();
    wizard('site');
    expect(await screen.findByText('Connect your AI')).toBeTruthy();
  });

  it('resumes at the saved step with its site, and starts over when that site is gone', async () => {
    tables.answers.get_settings = { wizard_progress: JSON.stringify({ step: 'brand', siteId: 4 }) };
    tables.answers.list_sites = [siteRow({ id: 4, name: 'Dogs', domain: 'dogs.test' })];
    tables.answers.site_scan_website = 'scan';
    tables.answers.site_setup_prefill = ['About dogs', '', '', '', '', '', ''];
    wizard('first');
    expect(await screen.findByText('Tell me about your business')).toBeTruthy();
    expect(callsOf('site_scan_website')[0]?.[1]).toEqual({ domain: 'dogs.test' });
    // Seven answers are not eight: all stay empty.
    expect(screen.getAllByRole('textbox').every((box) => (box as HTMLTextAreaElement).value === '')).toBe(true);
    cleanup();
    tables.answers.list_sites = [];
    wizard('first');
    expect(await screen.findByText('Welcome to Quorvane')).toBeTruthy();
  });

  it('resumes "Set up a new website" on its connect step with its site and passed test, and never saves a second site', async () => {
    const webhook = 'https://dogs.test/wp-json/quorvane/v1/article';
    tables.answers.get_settings = {
      anthropic_api_key: 'sk-ant',
      site_wizard_progress: JSON.stringify({ step: 'plugin', siteId: 4, connected: `wordpress|${webhook}` }),
    };
    tables.answers.list_sites = [
      siteRow({ id: 4, name: 'Dogs', domain: 'dogs.test', webhook_url: webhook, api_key: 'k', settings: JSON.stringify({ platform: 'wordpress' }) }),
    ];
    tables.answers.detect_platform = { platform: 'wordpress', evidence: ['wp-json'] };
    tables.answers.save_site = 4;
    wizard('site');
    expect(await screen.findByText('Connect your website')).toBeTruthy();
    expect(screen.getByText('✓ Connected! Your website can receive articles.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Continue' }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: '← Back' }));
    expect(await screen.findByText('Which website are we writing for?')).toBeTruthy();
    expect(callsOf('save_settings').at(-1)?.[1]).toEqual({
      values: { site_wizard_progress: JSON.stringify({ step: 'site', siteId: 4, connected: `wordpress|${webhook}` }) },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(await screen.findByText('Connect your website')).toBeTruthy();
    const saved = callsOf('save_site').map(([, args]) => (args as { site: { id?: number } }).site.id);
    expect(saved.length).toBeGreaterThan(0);
    expect(saved.every((id) => id === 4)).toBe(true);
  });

  it('stores the progress on every step and the done flag on leaving', async () => {
    const exit = vi.fn();
    tables.answers.get_settings = {};
    wizard('first', exit);
    fireEvent.click(await screen.findByRole('button', { name: "Let's start" }));
    expect(await screen.findByText('Connect your AI')).toBeTruthy();
    expect(callsOf('save_settings').map(([, a]) => a)).toEqual([
      { values: { wizard_progress: JSON.stringify({ step: 'keys', siteId: 0 }) } },
    ]);
    fireEvent.click(screen.getByRole('button', { name: "I'll do this later" }));
    await waitFor(() => expect(exit).toHaveBeenCalledWith(undefined));
    expect(callsOf('save_settings').at(-1)?.[1]).toEqual({ values: { onboarding_done: '1', wizard_progress: '' } });
  });
});

describe('the keys step', () => {
  it('blocks Continue while a filled key fails its test, and saves the trimmed keys', async () => {
    tables.answers.get_settings = { anthropic_api_key: 'sk-ant-stored' };
    tables.failures.test_api_key = 'Serper 401';
    wizard('first');
    fireEvent.click(await screen.findByRole('button', { name: "Let's start" }));
    const proceed = await screen.findByRole('button', { name: 'Continue' });
    expect((proceed as HTMLButtonElement).disabled).toBe(false);
    fireEvent.change(screen.getByLabelText('Serper'), { target: { value: ' bad-key ' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Test' })[3]!);
    expect(await screen.findByText('✗ This key does not work')).toBeTruthy();
    // A screen reader hears the result of Test: a failure as an alert, a working key as a status.
    expect(screen.getByRole('alert').textContent).toBe('✗ This key does not work');
    expect(screen.getByText('Serper 401')).toBeTruthy();
    expect((proceed as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Serper'), { target: { value: '' } });
    expect((proceed as HTMLButtonElement).disabled).toBe(false);
    tables.failures = {};
    fireEvent.change(screen.getByLabelText('Pixabay'), { target: { value: '  pix  ' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Test' })[2]!);
    await waitFor(() => expect(screen.getAllByText('✓ Works')).toHaveLength(2));
    expect(screen.getAllByRole('status').map((region) => region.textContent)).toEqual(['✓ Works', '✓ Works']);
    expect(callsOf('test_api_key').at(-1)?.[1]).toEqual({ provider: 'pixabay', apiKey: 'pix' });
    fireEvent.click(proceed);
    await screen.findByText('Which website are we writing for?');
    expect(callsOf('save_settings').map(([, a]) => a)).toContainEqual({
      values: { text_provider: 'anthropic', anthropic_api_key: 'sk-ant-stored', pixabay_api_key: 'pix' },
    });
  });
});

describe('the knowledge step', () => {
  const long = 'We roast every bean ourselves in a small shop in Utrecht, every week.';
  const proposal = [
    { type: 'tip', title: 'Grind just before brewing', text: 'Ground coffee goes stale within a day.' },
    { type: 'fact', title: '', text: long },
    { type: 'rule', title: 'No health claims', text: 'Never promise that coffee is healthy.' },
  ];
  const atKnowledge = () => {
    tables.answers.get_settings = { wizard_progress: JSON.stringify({ step: 'knowledge', siteId: 4 }) };
    tables.answers.list_sites = [siteRow({ id: 4, name: 'Beans', domain: 'beans.test' })];
    tables.answers.list_site_sources = [];
    tables.answers.list_briefs = [];
    wizard('first');
  };
  const storedBlocks = () => callsOf('add_experience_block').map(([, a]) => a);

  it('reads the websites while the owner waits, then saves the ticked blocks in order and goes on', async () => {
    const scan = deferred<unknown>();
    tables.answers.experience_from_website = scan.promise;
    atKnowledge();
    fireEvent.click(await screen.findByRole('button', { name: 'Scan my websites' }));
    expect(await screen.findByRole('status')).toBeTruthy();
    expect(screen.getAllByText('Reading your websites… this can take a few minutes')).toHaveLength(1);
    expect((screen.getByRole('button', { name: 'Skip for now' }) as HTMLButtonElement).disabled).toBe(true);
    expect(callsOf('experience_from_website')[0]?.[1]).toEqual({ siteId: 4, topicId: null, instructions: '', skipBlog: true });
    scan.resolve({ blocks: proposal, skipped: [] });
    expect(await screen.findByText('The AI found 3 building blocks. Untick what you do not want.')).toBeTruthy();
    const boxes = screen.getAllByRole('checkbox').filter((box) => box.getAttribute('aria-label') !== null);
    expect(boxes.map((box) => (box as HTMLInputElement).checked)).toEqual([true, true, true]);
    fireEvent.click(screen.getByLabelText('No health claims'));
    fireEvent.change(screen.getByDisplayValue('Ground coffee goes stale within a day.'), {
      target: { value: 'Grind right before you brew.' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Save selected' }));
    expect(await screen.findByRole('heading', { name: 'Your first article' })).toBeTruthy();
    // A block without a title is named by its first 40 characters.
    expect(storedBlocks()).toEqual([
      { siteId: 4, topicId: null, blockType: 'tip', name: 'Grind just before brewing', text: 'Grind right before you brew.' },
      { siteId: 4, topicId: null, blockType: 'fact', name: long.slice(0, 40), text: long },
    ]);
  });

  it('keeps what was stored before a failure and does not store it again', async () => {
    tables.answers.experience_from_website = { blocks: proposal };
    let adds = 0;
    Object.defineProperty(tables.answers, 'add_experience_block', {
      enumerable: true,
      get: () => {
        adds += 1;
        if (adds === 2) throw 'Disk full';
        return adds;
      },
    });
    atKnowledge();
    fireEvent.click(await screen.findByRole('button', { name: 'Scan my websites' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Save selected' }));
    expect(await screen.findByText('✗ Disk full')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'What only you know' })).toBeTruthy();
    expect(screen.getByText('The AI found 2 building blocks. Untick what you do not want.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save selected' }));
    expect(await screen.findByRole('heading', { name: 'Your first article' })).toBeTruthy();
    expect(storedBlocks().map((a) => (a as { blockType: string }).blockType)).toEqual(['tip', 'fact', 'fact', 'rule']);
  });

  it.each([
    ['nothing found, one source unreadable', { blocks: [], skipped: ['linkedin.com/in/me'] }, null,
      'The AI found nothing new on your website. Could not read (login needed or offline): linkedin.com/in/me. Upload their PDF export or paste the text instead.'],
    ['the scan fails', null, 'Could not read that website.', '✗ Could not read that website.'],
  ])('%s: the note says so and nothing is proposed', async (_name, answer, failure, note) => {
    tables.answers.experience_from_website = answer;
    if (failure) tables.failures.experience_from_website = failure;
    atKnowledge();
    fireEvent.click(await screen.findByRole('button', { name: 'Scan my websites' }));
    expect(await screen.findByText(note)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Save selected' })).toBeNull();
    expect((screen.getByRole('button', { name: 'Skip for now' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('drops the proposal on Cancel, and Skip for now goes on without storing anything', async () => {
    tables.answers.experience_from_website = { blocks: proposal };
    atKnowledge();
    fireEvent.click(await screen.findByRole('button', { name: 'Scan my websites' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    expect(screen.queryByTestId('proposal')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Skip for now' }));
    expect(await screen.findByRole('heading', { name: 'Your first article' })).toBeTruthy();
    expect(storedBlocks()).toEqual([]);
  });
});

describe('the language switch', () => {
  it('changes the interface on the welcome page, and the new site is written in that language', async () => {
    tables.answers.get_settings = { anthropic_api_key: 'sk-ant-stored' };
    tables.answers.save_site = 9;
    wizard('first');
    await screen.findByText('Welcome to Quorvane');
    fireEvent.click(screen.getByRole('button', { name: 'NL' }));
    expect(await screen.findByText(nl['Welcome to Quorvane']!)).toBeTruthy();
    expect(localStorage.getItem('qv_ui_lang')).toBe('nl');
    fireEvent.click(screen.getByRole('button', { name: nl["Let's start"] }));
    fireEvent.click(await screen.findByRole('button', { name: nl['Continue'] }));
    fireEvent.change(await screen.findByLabelText(nl['Name of your website']!), { target: { value: 'Honden' } });
    fireEvent.click(screen.getByRole('button', { name: nl['No website yet'] }));
    fireEvent.click(screen.getByRole('button', { name: nl['Continue'] }));
    await waitFor(() => expect(callsOf('save_site')).toHaveLength(1));
    expect(callsOf('save_site')[0]?.[1]).toMatchObject({ site: { name: 'Honden', language: 'nl', country: 'nl' } });
  });

  it('takes a WordPress in a folder with its folder, and the address that detection found', async () => {
    const cases = [
      // Chosen by hand: the folder goes into the suggested address and the site's address.
      ['wordpress', 'blog.example/blog/', null, 'https://blog.example/blog/wp-json/quorvane/v1/article'],
      // Detected: the address that detection found, here the one for Plain permalinks.
      ['auto', 'blog.example/blog', 'https://blog.example/blog/index.php?rest_route=/quorvane/v1/article', 'https://blog.example/blog/index.php?rest_route=/quorvane/v1/article'],
    ] as const;
    for (const [choice, typed, detected, expected] of cases) {
      tables.answers.get_settings = { anthropic_api_key: 'sk-ant-stored' };
      tables.answers.save_site = 9;
      tables.answers.detect_platform = { platform: 'wordpress', evidence: [], plugin_installed: true, suggested_url: detected };
      wizard('first');
      fireEvent.click(await screen.findByRole('button', { name: "Let's start" }));
      fireEvent.click(await screen.findByRole('button', { name: 'Continue' }));
      fireEvent.change(await screen.findByLabelText('Name of your website'), { target: { value: 'Honden' } });
      fireEvent.change(screen.getByLabelText(/^Website address/), { target: { value: typed } });
      expect(screen.queryByText('This does not look like a website address. It should look like mywebsite.com.')).toBeNull();
      if (choice === 'wordpress') fireEvent.click(screen.getByRole('button', { name: 'WordPress' }));
      fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
      await waitFor(() => expect(callsOf('save_site').length).toBeGreaterThan(0));
      expect(callsOf('save_site')[0]?.[1]).toMatchObject({
        site: { domain: 'blog.example', wordpress_url: 'https://blog.example/blog', webhook_url: expected },
      });
      if (choice === 'auto') expect(callsOf('detect_platform')[0]?.[1]).toEqual({ domain: 'blog.example/blog' });
      cleanup();
      vi.mocked(invoke).mockClear();
    }
  });

  it('goes on with the website already set up at the typed address instead of making a second one', async () => {
    const existing = siteRow({ id: 5, name: 'Honden', domain: 'blog.example', webhook_url: 'https://blog.example/wp-json/quorvane/v1/article' });
    // The same address however it is typed; a WordPress in another folder of the host is another website.
    for (const [typed, offered] of [['https://Blog.example/', true], ['blog.example/shop', false]] as const) {
      tables.answers.get_settings = { anthropic_api_key: 'sk-ant-stored' };
      tables.answers.list_sites = [existing];
      tables.answers.save_site = 9;
      wizard('site');
      fireEvent.change(await screen.findByLabelText('Name of your website'), { target: { value: 'Honden' } });
      fireEvent.change(screen.getByLabelText(/^Website address/), { target: { value: typed } });
      fireEvent.click(screen.getByRole('button', { name: 'WordPress' }));
      fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
      if (offered) {
        const offer = await screen.findByRole('alert');
        expect(offer.textContent).toContain('Honden already uses this address. Go on with that website, or fill in another address.');
        expect((screen.getByRole('button', { name: 'Continue' }) as HTMLButtonElement).disabled).toBe(true);
        fireEvent.click(screen.getByRole('button', { name: 'Go on with Honden' }));
        expect(await screen.findByText('Connect your website')).toBeTruthy();
        expect(callsOf('save_site')).toHaveLength(0);
        const stored = callsOf('save_settings').at(-1)?.[1] as { values: Record<string, string> };
        expect(JSON.parse(stored.values.site_wizard_progress ?? '{}')).toMatchObject({ step: 'plugin', siteId: 5 });
      } else {
        await waitFor(() => expect(callsOf('save_site')).toHaveLength(1));
        expect(screen.queryByRole('button', { name: 'Go on with Honden' })).toBeNull();
      }
      cleanup();
      vi.mocked(invoke).mockClear();
    }
  });

  it('puts a validation line that shows into the language chosen after it', async () => {
    tables.answers.get_settings = { anthropic_api_key: 'sk-ant-stored' };
    wizard('first');
    fireEvent.click(await screen.findByRole('button', { name: "Let's start" }));
    fireEvent.click(await screen.findByRole('button', { name: 'Continue' }));
    fireEvent.change(await screen.findByLabelText('Name of your website'), { target: { value: 'Honden' } });
    fireEvent.change(screen.getByLabelText(/^Website address/), { target: { value: 'localhost' } });
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(await screen.findByText('✗ This does not look like a website address. It should look like mywebsite.com.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'NL' }));
    expect(await screen.findByText(`✗ ${nl['This does not look like a website address. It should look like mywebsite.com.']}`)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'ES' }));
    expect(await screen.findByText(`✗ ${es['This does not look like a website address. It should look like mywebsite.com.']}`)).toBeTruthy();
    expect(callsOf('save_site')).toHaveLength(0);
  });
});

describe('the topics step', () => {
  const atTopics = (settings: Record<string, unknown> = {}) => {
    tables.answers.get_settings = { wizard_progress: JSON.stringify({ step: 'topics', siteId: 4 }) };
    tables.answers.list_sites = [siteRow({ id: 4, name: 'Beans', settings: JSON.stringify(settings) })];
    wizard('first');
  };
  const topic = (id: number, name: string, status: string, brief_count = 4) => ({
    id, site_id: 4, name, site_name: 'Beans', category_name: null, strategic_intent: 'traffic', brief_count, published_count: 0, status, error: null,
  });

  it('lets the owner add a category when ideas failed for the lack of one, then ask again', async () => {
    tables.answers.list_categories = [];
    tables.answers.list_topics = [];
    Object.defineProperty(tables.answers, 'save_category', {
      enumerable: true,
      get: () => {
        tables.answers.list_categories = [{ id: 1, site_id: 4, site_name: 'Beans', name: 'Brewing', slug: 'brewing', description: '', topic_count: 0 }];
        return 1;
      },
    });
    atTopics({ topic_suggestions: { status: 'failed', error: 'Add at least one category first' } });
    const again = (await screen.findByRole('button', { name: 'Try again' })) as HTMLButtonElement;
    await waitFor(() => expect(screen.getByText('Your website has no categories yet')).toBeTruthy());
    // The usual first time, explained by the category box: not shown as an error.
    expect(screen.queryByText('✗ Add at least one category first')).toBeNull();
    expect(again.disabled).toBe(true);
    const add = screen.getByRole('button', { name: 'Add category' }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Category name'), { target: { value: '  Brewing ' } });
    fireEvent.click(add);
    expect(await screen.findByText('Brewing')).toBeTruthy();
    expect(callsOf('save_category').map(([, a]) => a)).toEqual([{ category: { site_id: 4, name: 'Brewing', description: '' } }]);
    expect((screen.getByLabelText('Category name') as HTMLInputElement).value).toBe('');
    expect(again.disabled).toBe(false);
    // Entering the step asked once already.
    expect(callsOf('site_ideas_generate')).toHaveLength(1);
    fireEvent.click(again);
    await waitFor(() => expect(callsOf('site_ideas_generate')).toHaveLength(2));
    expect(callsOf('site_ideas_generate')[1]?.[1]).toEqual({ siteId: 4 });
  });

  it('shows the refusal of a category and keeps the typed name', async () => {
    tables.answers.list_categories = [];
    tables.answers.list_topics = [];
    tables.failures.save_category = 'A category with that name exists';
    atTopics({ topic_suggestions: { status: 'failed', error: 'Add at least one category first' } });
    fireEvent.change(await screen.findByLabelText('Category name'), { target: { value: 'Brewing' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add category' }));
    expect(await screen.findByText('✗ A category with that name exists')).toBeTruthy();
    expect((screen.getByLabelText('Category name') as HTMLInputElement).value).toBe('Brewing');
  });

  it.each([
    ['both plans are ready', [topic(1, 'Espresso at home', 'generated'), topic(2, 'Choosing beans', 'generated', 6)], true],
    ['one plan is still being made', [topic(1, 'Espresso at home', 'generated'), topic(2, 'Choosing beans', 'generating', 0)], false],
  ])('after a reload with committed topics (%s) it shows them instead of new ideas', async (_name, topics, ready) => {
    tables.answers.list_categories = [];
    tables.answers.list_topics = topics;
    atTopics({ topic_suggestions: { status: 'ready', suggestions: [{ id: 's3', name: 'Cold brew', description: 'Cold.' }] } });
    expect(await screen.findByText('Building your content plan')).toBeTruthy();
    expect(screen.getByText('Espresso at home')).toBeTruthy();
    expect(screen.getByText('Choosing beans')).toBeTruthy();
    expect(screen.queryByText('Cold brew')).toBeNull();
    expect(screen.getAllByText(/^Planned articles: \d+$/).map((n) => n.textContent)).toEqual(
      ready ? ['Planned articles: 4', 'Planned articles: 6'] : ['Planned articles: 4'],
    );
    expect(screen.queryByRole('button', { name: 'Continue' }) !== null).toBe(ready);
    if (ready) {
      tables.answers.list_site_sources = [];
      expect(screen.getByText('Your content plan is ready: 2 topics with their articles are planned.')).toBeTruthy();
      fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
      expect(await screen.findByRole('heading', { name: 'What only you know' })).toBeTruthy();
    } else {
      expect(screen.getByText('Planning…')).toBeTruthy();
    }
    expect(callsOf('site_ideas_generate')).toHaveLength(0);
  });
});

describe('the done step', () => {
  // The article step writes brief 7; its article 3 is then shown on the done step.
  const toDone = async (button = 'Publish to my website') => {
    tables.answers.get_settings = { wizard_progress: JSON.stringify({ step: 'article', siteId: 4 }) };
    tables.answers.list_sites = [siteRow({ id: 4, webhook_url: 'https://beans.test/wp-json/quorvane/v1/article' })];
    tables.answers.list_briefs = [briefRow({ id: 7, site_id: 4, status: 'pending', article_id: null })];
    wizard('first');
    fireEvent.click(await screen.findByRole('button', { name: 'Create now' }));
    await waitFor(() => expect(callsOf('generate_brief')).toHaveLength(1));
    tables.answers.list_briefs = [briefRow({ id: 7, site_id: 4, status: 'pending_approval', article_id: 3 })];
    announceChange();
    return screen.findByRole('button', { name: button }, { timeout: 4000 });
  };

  // A date still ahead is said before the owner presses the button, which then schedules.
  it.each([
    ['a future date: scheduled', 'scheduled', '2030-05-01T08:00:00+00:00', /^✓ Scheduled on your website for 1 May 2030 at \d\d:\d\d\.$/, 'Schedule on site', /^Planned for 1 May 2030 at \d\d:\d\d: your website publishes it then\.$/],
    ['a date gone by: published', 'published', '2020-05-01T08:00:00+00:00', /^✓ Published on your website!$/, 'Publish to my website', null],
    ['no date: published', 'published', null, /^✓ Published on your website!$/, 'Publish to my website', null],
    ['held by the site: a draft there', 'wp_draft', null, /^✓ Sent to your website as a draft\.$/, 'Publish to my website', null],
  ] as const)('%s; the Publish button goes', async (_name, status, publishAt, note, button, planned) => {
    Object.defineProperty(tables.answers, 'get_article', {
      enumerable: true,
      get: () =>
        callsOf('publish_article').length === 0
          ? articleRecord({ id: 3, site_id: 4, title: 'Espresso at home', publish_at: publishAt })
          : articleRecord({ id: 3, site_id: 4, title: 'Espresso at home', publish_at: publishAt, status }),
    });
    tables.answers.publish_article = '';
    const publish = await toDone(button);
    if (planned) expect(screen.getByText(planned)).toBeTruthy();
    else expect(screen.queryByText(/^Planned for /)).toBeNull();
    fireEvent.click(publish);
    expect(await screen.findByText(note)).toBeTruthy();
    expect(callsOf('publish_article')[0]?.[1]).toEqual({ id: 3 });
    expect(screen.queryByRole('button', { name: button })).toBeNull();
    expect(screen.getByRole('button', { name: 'Read and edit the article' })).toBeTruthy();
  }, 10_000);

  it('keeps the Publish button after a failed send', async () => {
    tables.answers.get_article = articleRecord({ id: 3, site_id: 4, title: 'Espresso at home' });
    tables.failures.publish_article = 'The site answered 500';
    fireEvent.click(await toDone());
    expect(await screen.findByText('✗ The site answered 500')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Publish to my website' })).toBeTruthy();
  }, 10_000);
});

describe('a connection test with a long answer', () => {
  const atConnect = () => {
    tables.answers.get_settings = { wizard_progress: JSON.stringify({ step: 'plugin', siteId: 4 }) };
    tables.answers.list_sites = [
      siteRow({ id: 4, webhook_url: 'https://api.beans.test/articles', api_key: 'k', settings: JSON.stringify({ platform: 'custom' }) }),
    ];
    tables.answers.save_site = 4;
    wizard('first');
  };
  const paragraph = (start: string) => () =>
    screen.getByText((_, node) => node?.tagName === 'P' && (node.textContent ?? '').startsWith(start));

  it.each([
    ['the answer of a working API', null, `HTTP 200 — {"id":1,"note":"${'x'.repeat(150)}"}`, 'HTTP 200'],
    ['the refusal of a failing one', `Your API answered 500: ${'y'.repeat(300)}`, null, '✗ Your API answered'],
  ])('cuts %s and shows all of it on request', async (_name, failure, answer, start) => {
    if (failure) tables.failures.test_connection_values = failure;
    tables.answers.test_connection_values = answer;
    atConnect();
    fireEvent.click(await screen.findByRole('button', { name: 'Send a test draft' }));
    const shown = paragraph(start);
    await waitFor(() => expect(shown()).toBeTruthy());
    const whole = failure ? `✗ ${failure}` : answer!;
    expect(shown().textContent).toBe(`${whole.slice(0, LONG_TEXT_CUT)}…`);
    fireEvent.click(screen.getByRole('button', { name: 'Show all' }));
    expect(shown().textContent).toBe(whole);
    fireEvent.click(screen.getByRole('button', { name: 'Show less' }));
    expect(shown().textContent).toBe(`${whole.slice(0, LONG_TEXT_CUT)}…`);
  });

  it('shows a short answer whole, without a button', async () => {
    tables.answers.test_connection_values = 'HTTP 201 — {"id":5}';
    atConnect();
    fireEvent.click(await screen.findByRole('button', { name: 'Send a test draft' }));
    expect(await screen.findByText('HTTP 201 — {"id":5}')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Show all' })).toBeNull();
  });
});

describe('a blog plugin that refuses the secret', () => {
  const secretDiffers =
    'The secret code on the website differs from the one in Quorvane. Copy your secret code from Quorvane, paste it in WordPress under Quorvane → Settings → Webhook Secret, save, and check again.';
  const notActive =
    'The Quorvane plugin is not active on this site. In WordPress, open Plugins and activate Quorvane, then check again.';

  it.each([
    ['en', secretDiffers, secretDiffers],
    ['nl', secretDiffers, nl[secretDiffers]!],
    ['es', secretDiffers, es[secretDiffers]!],
    ['nl', notActive, nl[notActive]!],
    ['es', notActive, es[notActive]!],
  ])('says it in %s and keeps Continue shut', async (language, failure, shown) => {
    localStorage.setItem('qv_ui_lang', language);
    const table: Record<string, string> = language === 'nl' ? nl : language === 'es' ? es : {};
    const tr = (text: string) => table[text] ?? text;
    tables.answers.get_settings = { wizard_progress: JSON.stringify({ step: 'plugin', siteId: 4 }) };
    tables.answers.list_sites = [
      siteRow({ id: 4, webhook_url: 'https://dogs.test/wp-json/quorvane/v1/article', api_key: 'k', settings: JSON.stringify({ platform: 'wordpress' }) }),
    ];
    tables.answers.save_site = 4;
    tables.failures.test_connection_values = failure;
    wizard('first');
    fireEvent.click(await screen.findByRole('button', { name: tr('Check connection') }));
    expect(await screen.findByText(`✗ ${shown}`)).toBeTruthy();
    expect(screen.queryByText(`✓ ${tr('Connected! Your website can receive articles.')}`)).toBeNull();
    expect((screen.getByRole('button', { name: tr('Continue') }) as HTMLButtonElement).disabled).toBe(true);
  });
});
