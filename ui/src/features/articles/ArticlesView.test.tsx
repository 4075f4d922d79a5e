import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DialogHost } from '../../components/dialog';
import { invoke, onDataChanged } from '../../lib/bridge';
import type { JsonObject } from '../../lib/commandTypes';
import type { Article, ArticleListRow } from '../../lib/records';
import { deferred, flush } from '../../test/deferred';
import { articleRecord, articleRow } from '../../test/records';
import { answerInvokeFrom, callsOf } from '../../test/scriptedInvoke';
import { LanguageProvider } from '../../i18n/language';
import { forgetArticleList, preloadArticleList } from './articleList';
import { ArticlesView } from './ArticlesView';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));
// The visual editor as a plain text area: these tests are about what the view does with its HTML.
vi.mock('../../components/RichTextEditor', () => ({
  RichTextEditor: ({ initialHtml, onChange }: { initialHtml: string; onChange: (html: string) => void }) => (
    <textarea aria-label="visual editor" defaultValue={initialHtml} onChange={(e) => onChange(e.target.value)} />
  ),
}));

process.env.TZ = 'Europe/Amsterdam';

const row = (id: number, extra: Partial<ArticleListRow> = {}): ArticleListRow =>
  articleRow({
    id,
    title: `Article ${id}`,
    site_name: 'Dogs',
    focus_keyword: `kw ${id}`,
    publish_at: null,
    created_at: '2024-03-05 14:07:00',
    quality_score: 81,
    failed_checks: 0,
    status: 'draft',
    queue_status: null,
    queue_error: null,
    queue_due_at: null,
    ...extra,
  });

const record = (extra: Partial<Article> = {}): Article =>
  articleRecord({
    id: 4,
    brief_id: null,
    site_id: 3,
    title: 'Dog food',
    slug: 'dog-food',
    publish_at: null,
    meta_title: '',
    meta_description: '',
    focus_keyword: 'dog food',
    category_id: 7,
    article_type: '',
    featured_image: '',
    featured_image_alt: '',
    quality_score: 81,
    content: '<p>Old</p>',
    faq_items: '',
    ...extra,
  });

let answers: Record<string, unknown>;
let failures: Record<string, string>;

beforeEach(() => {
  forgetArticleList();
  failures = {};
  answers = {
    list_articles: [row(4)],
    list_categories: [
      { id: 7, site_id: 3, name: 'Food' },
      { id: 8, site_id: 3, name: 'Toys' },
      { id: 9, site_id: 5, name: 'Cats only' },
    ],
    get_article: record(),
    get_quality: [
      { check_type: 'keyword_density', score: 72.6, passed: false },
      { check_type: 'readability', score: 90, passed: true },
    ],
    list_translations: [],
    list_sites: [],
    queue_status: [],
    publish_article: '',
  };
  answerInvokeFrom(
    () => answers,
    () => failures,
  );
});
afterEach(cleanup);

const names = () => vi.mocked(invoke).mock.calls.map(([n]) => n);
const lastArticleSaved = () => (callsOf('update_article').at(-1)?.[1] as { article: JsonObject }).article;

async function settle() {
  await act(async () => {
    await flush();
  });
}

async function show(initialArticleId: number | null = null) {
  render(
    <LanguageProvider>
      <ArticlesView initialArticleId={initialArticleId} />
      <DialogHost />
    </LanguageProvider>,
  );
  await settle();
}

async function click(text: string | RegExp, within_: HTMLElement = document.body) {
  fireEvent.click(within(within_).getByText(text));
  await settle();
}

const note = () => screen.getByRole('status');
const failureNote = () => screen.getByRole('alert');
const box = (id: string) => screen.getByTestId(id);

describe('the article list', () => {
  it('shows each row with its publish or creation date, badges and buttons', async () => {
    answers.list_articles = [
      row(1, { publish_at: '2024-05-01T09:30:00+00:00', queue_status: 'queued' }),
      row(2, { quality_score: 55, failed_checks: 2, status: 'published' }),
    ];
    await show();
    const first = document.querySelector('[data-article="1"]') as HTMLElement;
    const second = document.querySelector('[data-article="2"]') as HTMLElement;
    expect(first.textContent?.replace(/\u202f|\u00a0/g, ' ')).toContain('Dogs · kw 1 · publish 1 mei 2024, 11:30');
    expect(second.textContent?.replace(/\u202f|\u00a0/g, ' ')).toContain('Dogs · kw 2 · created 5 mrt 2024, 15:07');
    expect(within(first).getByText('Waiting in the delivery queue')).toBeTruthy();
    expect(within(first).getByText('Cancel queue')).toBeTruthy();
    expect(within(second).queryByText('Cancel queue')).toBeNull();
    expect(within(second).getByText('published')).toBeTruthy();
    expect(screen.getByText('Check now')).toBeTruthy();
  });

  it('shows the empty state and no queue check without articles', async () => {
    answers.list_articles = [];
    await show();
    expect(screen.getByText('No articles yet. Generate one from the content queue.')).toBeTruthy();
    expect(screen.queryByText('Check now')).toBeNull();
  });

  it('says before deleting a sent article that its post stays on the website', async () => {
    answers.list_articles = [
      row(4, { status: 'published', site_name: 'Dog blog' }),
      row(5, { status: 'wp_draft', site_name: 'Dog blog' }),
      row(6, { status: 'draft', site_name: 'Dog blog' }),
    ];
    await show();
    for (const [id, stays] of [[4, true], [5, true], [6, false]] as const) {
      fireEvent.click(screen.getByLabelText(`Delete "Article ${id}"`));
      await settle();
      const question = screen.getByRole('alertdialog');
      const text = question.textContent ?? '';
      expect(text).toContain(`Delete the article "Article ${id}"? This cannot be undone.`);
      expect(text.includes("Its post stays on Dog blog: remove it in the website's own admin (in WordPress under Posts → Trash).")).toBe(stays);
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
      await settle();
    }
    expect(callsOf('delete_article')).toHaveLength(0);
  });

  it('deletes only after a confirmation that names the article and keeps Cancel focused', async () => {
    await show();
    fireEvent.click(screen.getByLabelText('Delete "Article 4"'));
    await settle();
    const question = screen.getByRole('alertdialog');
    expect(question.getAttribute('aria-modal')).toBe('true');
    expect(question.textContent).toContain('Delete the article "Article 4"? This cannot be undone.');
    expect(document.activeElement?.textContent).toBe('Cancel');
    expect(within(question).getByText('Delete').className).toContain('btn-danger');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await settle();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(callsOf('delete_article')).toHaveLength(0);
    fireEvent.click(screen.getByLabelText('Delete "Article 4"'));
    await settle();
    await click('Delete', screen.getByRole('alertdialog'));
    expect(callsOf('delete_article')[0]?.[1]).toEqual({ id: 4 });
    expect(callsOf('list_articles')).toHaveLength(2);
  });

  it('shows a failed delete with ✗ in the failure style', async () => {
    failures.delete_article = 'Article is being published';
    await show();
    fireEvent.click(screen.getByLabelText('Delete "Article 4"'));
    await settle();
    await click('Delete', screen.getByRole('alertdialog'));
    expect(failureNote().textContent).toBe('✗ Article is being published');
    expect(failureNote().className).toBe('note note-error');
  });
});

describe('the kept list', () => {
  const listCalls = () => callsOf('list_articles').length;

  it('opens again from the kept list and loads it again only after a change', async () => {
    const listeners = new Set<() => void>();
    vi.mocked(onDataChanged).mockImplementation((listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    });
    const changed = async () => {
      for (const listener of [...listeners]) listener();
      await settle();
    };
    answers.list_articles = [row(4), row(5)];
    await show();
    expect(listCalls()).toBe(1);
    cleanup();

    // Back to the view with nothing changed: the rows are there at once, nothing is asked.
    answers.list_articles = [row(4), row(5), row(6)];
    await show();
    expect(listCalls()).toBe(1);
    expect(document.querySelectorAll('[data-article]')).toHaveLength(2);

    // A change while the view is shown loads the list at once.
    await changed();
    expect(listCalls()).toBe(2);
    expect(document.querySelectorAll('[data-article]')).toHaveLength(3);
    cleanup();

    // A change while the view is away loads it on the next open.
    answers.list_articles = [row(4)];
    await changed();
    expect(listCalls()).toBe(2);
    await show();
    expect(listCalls()).toBe(3);
    expect(document.querySelectorAll('[data-article]')).toHaveLength(1);
    vi.mocked(onDataChanged).mockImplementation(() => () => {});
  });

  it('takes on the load that the opening click started, and the click starts none for a kept list', async () => {
    answers.list_articles = [row(4), row(5)];
    preloadArticleList();
    preloadArticleList();
    expect(listCalls()).toBe(1);
    await show();
    expect(listCalls()).toBe(1);
    expect(document.querySelectorAll('[data-article]')).toHaveLength(2);
    cleanup();
    preloadArticleList();
    await show();
    expect(listCalls()).toBe(1);
  });

  it('loads again on the next open when the last load failed', async () => {
    failures.list_articles = 'Failed to fetch';
    await show();
    expect(screen.getByRole('alert').textContent).toContain('Quorvane did not answer. Is the app still running?');
    cleanup();
    delete failures.list_articles;
    await show();
    expect(listCalls()).toBe(2);
    expect(document.querySelectorAll('[data-article]')).toHaveLength(1);
  });
});

describe('a first load read in slices', () => {
  // list_articles answers through the test: its slices and its end come when the test says.
  function scriptList() {
    const list = deferred<ArticleListRow[]>();
    let onSlice: (rows: ArticleListRow[]) => void = () => {};
    const plain = vi.mocked(invoke).getMockImplementation()!;
    vi.mocked(invoke).mockImplementation(async (name: string, args: object, slice?: (rows: unknown[]) => void) => {
      if (name !== 'list_articles') return plain(name, args);
      onSlice = slice ?? (() => {});
      return list.promise;
    });
    return {
      slice: async (rows: ArticleListRow[]) => {
        await act(async () => {
          onSlice(rows);
          await flush();
        });
      },
      end: async (rows: ArticleListRow[]) => {
        list.resolve(rows);
        await settle();
      },
      fail: async (text: string) => {
        list.reject(text);
        await settle();
      },
    };
  }
  const shownIds = () => Array.from(document.querySelectorAll('[data-article]')).map((e) => Number(e.getAttribute('data-article')));

  it('shows the first rows at once, the others as they come, and the whole list at its end', async () => {
    const list = scriptList();
    // The clock stands still: the slices come within one showing's time however slow the test.
    vi.spyOn(performance, 'now').mockReturnValue(5000);
    await show();
    expect(shownIds()).toEqual([]);
    await list.slice([row(9), row(8)]);
    expect(shownIds()).toEqual([9, 8]);
    // A slice right after the first waits for the next showing.
    await list.slice([row(7)]);
    expect(shownIds()).toEqual([9, 8]);
    await list.end([row(9), row(8), row(7), row(6)]);
    expect(shownIds()).toEqual([9, 8, 7, 6]);
  });

  it('takes the rows back and shows the error alone when the rest of the list cannot be read', async () => {
    const list = scriptList();
    await show();
    await list.slice([row(9), row(8)]);
    await list.fail('Unreadable answer to list_articles');
    expect(shownIds()).toEqual([]);
    expect(screen.getByRole('alert').textContent).toContain('Unreadable answer to list_articles');
  });

  it('keeps the list it shows while a new one is read, until the new one is whole', async () => {
    const listeners = new Set<() => void>();
    vi.mocked(onDataChanged).mockImplementation((listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    });
    answers.list_articles = [row(4), row(5)];
    await show();
    expect(shownIds()).toEqual([4, 5]);
    const list = scriptList();
    await act(async () => {
      for (const listener of [...listeners]) listener();
      await flush();
    });
    await list.slice([row(6)]);
    expect(shownIds()).toEqual([4, 5]);
    await list.end([row(6), row(4), row(5)]);
    expect(shownIds()).toEqual([6, 4, 5]);
    vi.mocked(onDataChanged).mockImplementation(() => () => {});
  });
});

describe('the overlap check', () => {
  it.each([
    ['no sites', [], {}],
    ['sites without pairs', [{ id: 3, name: 'Dogs' }], { 3: [] }],
  ])('with %s finds no overlap', async (_case, sites, reports) => {
    answers.list_sites = sites;
    vi.mocked(invoke).mockImplementation(async (name: string, args?: object) => {
      if (name === 'overlap_report') return (reports as Record<number, unknown>)[(args as { siteId: number }).siteId];
      return answers[name] ?? null;
    });
    await show();
    await click('Check for overlap');
    expect(screen.getByText('No overlapping articles found.')).toBeTruthy();
  });

  it('shows a failing site report as a failure and the pairs of the others', async () => {
    answers.list_sites = [
      { id: 3, name: 'Dogs' },
      { id: 5, name: 'Cats' },
    ];
    vi.mocked(invoke).mockImplementation(async (name: string, args?: object) => {
      if (name === 'overlap_report') {
        if ((args as { siteId: number }).siteId === 3) throw 'database is locked';
        return [
          {
            level: 'close',
            score: 74,
            a: { title: 'Cat food', kind: 'article' },
            b: { title: 'Feeding cats', kind: 'planned' },
            advice: 'Close: give each its own search goal, shorten the shared part and link them to each other.',
          },
        ];
      }
      return answers[name] ?? null;
    });
    await show();
    await click('Check for overlap');
    expect(callsOf('overlap_report').map(([, a]) => a)).toEqual([{ siteId: 3 }, { siteId: 5 }]);
    expect(screen.queryByText('Dogs', { selector: 'h3' })).toBeNull();
    expect(screen.getByText('✗ Dogs: database is locked').className).toBe('error-text');
    expect(screen.getByText('Cats', { selector: 'h3' })).toBeTruthy();
    expect(screen.getByText('Cat food (article)')).toBeTruthy();
    expect(screen.getByText('Feeding cats (planned)')).toBeTruthy();
    expect(screen.getByText('Close', { selector: '.pill' }).parentElement?.textContent).toBe('Close 74%');
    await click('Close', screen.getByRole('button', { name: 'Close' }).parentElement!);
    expect(screen.queryByText('Overlap between articles')).toBeNull();
  });

  it('never says "no overlap" when the only report failed', async () => {
    answers.list_sites = [{ id: 3, name: 'Dogs' }];
    failures.overlap_report = 'Command overlap_report failed';
    await show();
    await click('Check for overlap');
    expect(screen.getByText('✗ Dogs: Command overlap_report failed')).toBeTruthy();
    expect(screen.queryByText('No overlapping articles found.')).toBeNull();
  });

  it('shows the error with a retry, not the empty state, when the list cannot load', async () => {
    failures.list_articles = 'Could not reach the core';
    await show();
    expect(screen.queryByText('No articles yet. Generate one from the content queue.')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('✗ Could not reach the core');
  });

  it('reports live duplicates after a clean-up that cancelled nothing, then checks again', async () => {
    answers.overlap_cleanup = { cancelled: [], replaced: 0, live: [{ id: 1 }] };
    await show();
    await click('Check for overlap');
    await click('Clean up duplicates');
    expect(callsOf('overlap_cleanup')[0]?.[1]).toEqual({ siteId: null });
    expect(
      screen.getByText(
        'No duplicates to clean up. 1 duplicate is already live: decide yourself which one to keep.',
      ),
    ).toBeTruthy();
    expect(callsOf('list_sites')).toHaveLength(2);
  });

  it('shows a failed clean-up with ✗', async () => {
    failures.overlap_cleanup = 'Command overlap_cleanup not found';
    await show();
    await click('Check for overlap');
    await click('Clean up duplicates');
    expect(screen.getByText('✗ Command overlap_cleanup not found')).toBeTruthy();
  });
});

describe('the article editor', () => {
  it('opens the article handed over by the shell and reads its quality and translations', async () => {
    answers.list_translations = [
      { language: 'de', status: 'done', error: null },
      { language: 'fr', status: 'failed', error: 'Model refused' },
    ];
    await show(4);
    expect(screen.getByText('Edit article')).toBeTruthy();
    expect(callsOf('get_article')[0]?.[1]).toEqual({ id: 4 });
    expect(callsOf('list_translations')[0]?.[1]).toEqual({ articleId: 4 });
    expect(box('quality-box').textContent).toContain('keyword density73 ✗');
    expect(box('quality-box').textContent).toContain('readability90 ✓');
    expect(box('translations-box').textContent).toContain('DE done');
    expect(box('translations-box').textContent).toContain('FR failed — Model refused');
    expect(within(box('translations-box')).getByText('failed').className).toBe('error-text');
    expect(within(box('translations-box')).getByText('done').className).toBe('ok-text');
    await click('← Back');
    expect(screen.getByText('Articles')).toBeTruthy();
  });

  it('says that an article whose send failed waits on the website and is sent again', async () => {
    const note = 'Site answered 503 Service Unavailable: down';
    const cases = [
      // Decided to publish, sent, refused: waiting, before its date too.
      [{ status: 'scheduled', publish_at: '2024-03-05T09:00:00+00:00', publish_note: note }, true],
      [{ status: 'scheduled', publish_at: '2099-03-05T09:00:00+00:00', publish_note: note }, true],
      // A plain failure of a draft: the note alone.
      [{ status: 'draft', publish_at: null, publish_note: note }, false],
    ] as const;
    for (const [fields, waiting] of cases) {
      answers.get_article = record({ ...fields, wordpress_post_id: null, next_publish_try: '2024-05-01T09:30:00+00:00' });
      await show(4);
      const shown = box('publish-note').textContent ?? '';
      expect(shown.includes('The website has not taken this article yet: sending it failed. The app sends it again until the website answers.')).toBe(waiting);
      expect(shown).toContain(note);
      // The next try shows in either box.
      expect(within(box('publish-note')).getByTestId('next-try').textContent?.replace(/\u202f|\u00a0/g, ' ')).toBe(
        'The app tries again at 1 mei 2024, 11:30.',
      );
      cleanup();
      forgetArticleList();
    }
  });

  it('says at once that the website still has the earlier date when a moved date could not be sent', async () => {
    const tomorrow = new Date(Date.now() + 86_400_000).toISOString().replace(/\.\d{3}Z$/, '+00:00');
    const later = new Date(Date.now() + 2 * 86_400_000).toISOString().replace(/\.\d{3}Z$/, '+00:00');
    const failedNote =
      'The website still has the earlier date: the new one could not be sent (Site answered 503 Service Unavailable). The app sends it again until the website takes it.';
    answers.list_sites = [{ id: 3, name: 'Dogs', settings: '{}' }];
    answers.get_article = record({ status: 'scheduled', wordpress_post_id: '12', publish_at: tomorrow });
    await show(4);
    expect(box('site-schedule-line').textContent).toContain('Scheduled on the website for');
    // The save stores the new date; the site was down, as the article read back says.
    answers.get_article = record({
      status: 'scheduled',
      wordpress_post_id: '12',
      publish_at: later,
      publish_note: failedNote,
      next_publish_try: '2024-05-01T09:30:00+00:00',
    });
    await click('Save');
    const line = box('site-schedule-line');
    expect(line.textContent).toContain(failedNote);
    expect(line.textContent).not.toContain('Scheduled on the website for');
    expect(within(line).getByTestId('next-try').textContent?.replace(/\u202f|\u00a0/g, ' ')).toBe(
      'The app tries again at 1 mei 2024, 11:30.',
    );
    expect(screen.queryByText('✓ Saved')).toBeNull();
    expect(screen.getAllByText(failedNote, { exact: false })).toHaveLength(1);

    // Saved while the site takes it: saved, and scheduled for the new date.
    answers.get_article = record({ status: 'scheduled', wordpress_post_id: '12', publish_at: later, publish_note: '' });
    await click('Save');
    expect(note().textContent).toBe('✓ Saved');
    expect(box('site-schedule-line').textContent).toContain('Scheduled on the website for');
  });

  it("shows the hosted queue's due time beside a moved date until the two agree, and a hand-over that failed at once", async () => {
    const queued = '2099-03-06T09:00:00Z';
    const moved = '2099-03-06T15:00:00+00:00';
    const failedNote =
      'The hosted queue still has the earlier date: the new one could not be sent (Too many requests to the queue. Try again in a minute.). The app sends it again until the queue takes it.';
    answers.list_sites = [{ id: 3, name: 'Dogs', settings: '{}' }];
    answers.list_articles = [row(4, { status: 'scheduled', publish_at: '2099-03-06T09:00:00+00:00', queue_status: 'queued', queue_due_at: queued })];
    answers.get_article = record({ status: 'scheduled', publish_at: '2099-03-06T09:00:00+00:00' });
    await show(4);
    // The same moment in two forms agrees.
    expect(screen.queryByTestId('queue-due-apart')).toBeNull();

    // The queue did not take the new date: the note read back, not "Saved", and the queue's time.
    answers.list_articles = [row(4, { status: 'scheduled', publish_at: moved, queue_status: 'queued', queue_due_at: queued })];
    answers.get_article = record({ status: 'scheduled', publish_at: moved, publish_note: failedNote, next_publish_try: '2099-03-05T09:30:00+00:00' });
    await click('Save');
    expect(screen.queryByText('✓ Saved')).toBeNull();
    expect(box('publish-note').textContent).toContain(failedNote);
    expect(within(box('publish-note')).getByTestId('next-try')).toBeTruthy();
    expect(screen.getAllByText(failedNote, { exact: false })).toHaveLength(1);
    expect(box('queue-due-apart').textContent?.replace(/\u202f|\u00a0/g, ' ')).toBe('The hosted queue still has it for 6 March 2099 at 10:00.');

    // The next hand-over worked: the two agree, and the line is gone.
    answers.list_articles = [row(4, { status: 'scheduled', publish_at: moved, queue_status: 'queued', queue_due_at: '2099-03-06T15:00:00Z' })];
    answers.get_article = record({ status: 'scheduled', publish_at: moved, publish_note: '' });
    await click('Save');
    expect(note().textContent).toBe('✓ Saved');
    expect(screen.queryByTestId('queue-due-apart')).toBeNull();
  });

  it('offers "Send as draft to WordPress" only for a WordPress site', async () => {
    const cases = [
      ['{}', true],
      ['{"platform":"wordpress"}', true],
      ['{"platform":"custom"}', false],
      ['{"platform":"laravel"}', false],
      ['{"platform":"shopify"}', false],
    ] as const;
    for (const [settings, offered] of cases) {
      answers.list_sites = [{ id: 3, name: 'Dogs', settings }];
      await show(4);
      expect(screen.queryByText('Send as draft to WordPress') !== null).toBe(offered);
      cleanup();
      forgetArticleList();
    }
  });

  it('shows the reason of a re-send that failed in the note box at once', async () => {
    answers.get_article = record({ status: 'published', wordpress_post_id: '5', publish_note: 'Site answered 502 Bad Gateway' });
    await show(4);
    expect(box('publish-note').textContent).toContain('Site answered 502 Bad Gateway');
    const now = 'The website still shows the earlier version: the new one could not be sent (Site answered 500 Internal Server Error).';
    failures.publish_article = now;
    answers.get_article = record({ status: 'published', wordpress_post_id: '5', publish_note: now });
    await click('Publish');
    expect(box('publish-note').textContent).toContain(now);
    expect(box('publish-note').textContent).not.toContain('502');
    expect(screen.getAllByText(now, { exact: false })).toHaveLength(1);
  });

  it('without a brief shows no approve buttons and no status badge, and reads no brief', async () => {
    await show(4);
    expect(screen.queryByText('Approve')).toBeNull();
    expect(screen.queryByText('Approve & publish')).toBeNull();
    expect(callsOf('get_brief')).toHaveLength(0);
    expect(screen.getByText('Article text').parentElement?.querySelector('.pill')).toBeNull();
  });

  it('approves and publishes a brief waiting for approval, saving first and opening again', async () => {
    answers.get_article = record({ brief_id: 11 });
    answers.get_brief = { brief: { id: 11, status: 'pending_approval' }, logs: [] };
    await show(4);
    expect(screen.getByText('Article text').parentElement?.textContent).toContain('pending approval');
    answers.get_brief = { brief: { id: 11, status: 'published' }, logs: [] };
    vi.mocked(invoke).mockClear();
    await click('Approve & publish');
    expect(names().slice(0, 3)).toEqual(['update_article', 'approve_brief', 'get_article']);
    expect(callsOf('approve_brief')[0]?.[1]).toEqual({ id: 11, publishNow: true });
    expect(note().textContent).toBe('✓ Approved and published');
    expect(screen.queryByText('Approve')).toBeNull();
  });

  it('treats a brief that cannot be read as having no status', async () => {
    answers.get_article = record({ brief_id: 11 });
    failures.get_brief = 'Brief not found';
    await show(4);
    expect(screen.getByText('Edit article')).toBeTruthy();
    expect(screen.queryByText('Approve')).toBeNull();
  });

  it.each([
    ['visual', 'visual editor'],
    ['HTML', 'HTML'],
  ])('saves the HTML edited in the %s editor', async (mode, label) => {
    await show(4);
    if (mode === 'HTML') await click('HTML', screen.getByRole('tablist'));
    fireEvent.change(screen.getByLabelText(label), { target: { value: '<p>New</p>' } });
    await click('Save');
    expect(lastArticleSaved()).toMatchObject({ id: 4, content: '<p>New</p>', slug: 'dog-food' });
    expect(note().textContent).toBe('✓ Saved');
    expect(note().className).toBe('note');
  });

  it('carries the HTML edits into the visual editor on a switch', async () => {
    await show(4);
    await click('HTML', screen.getByRole('tablist'));
    fireEvent.change(screen.getByLabelText('HTML'), { target: { value: '<h2>Typed</h2>' } });
    await click('Visual', screen.getByRole('tablist'));
    expect((screen.getByLabelText('visual editor') as HTMLTextAreaElement).value).toBe('<h2>Typed</h2>');
  });

  it.each([
    ['update_article', 'Save', 'Article not found'],
    ['check_quality', 'Re-check', 'Command check_quality not found'],
  ])('shows a failing %s after ✗ in the page note', async (command, button, error) => {
    failures[command] = error;
    await show(4);
    await click(button);
    expect(failureNote().textContent).toBe(`✗ ${error}`);
  });

  it('says a publish that fails as the try before did once, not twice', async () => {
    answers.get_article = record({ publish_note: 'Site answered 500 Internal Server Error' });
    failures.publish_article = 'Site answered 500 Internal Server Error';
    await show(4);
    await click('Publish');
    expect(screen.getAllByText(/Site answered 500 Internal Server Error/)).toHaveLength(1);
  });

  it('re-checks, then reads the quality, the article and the list again', async () => {
    await show(4);
    vi.mocked(invoke).mockClear();
    await click('Re-check');
    expect(names()).toEqual(['check_quality', 'get_quality', 'get_article', 'list_articles']);
  });

  it('shows the stored publish date in local time and stores the chosen one as UTC text', async () => {
    answers.get_article = record({ publish_at: '2024-05-01T09:30:00+00:00' });
    await show(4);
    const input = screen.getByLabelText('Publish date (empty = now)') as HTMLInputElement;
    expect(input.value).toBe('2024-05-01T11:30');
    fireEvent.change(input, { target: { value: '2024-12-24T08:15' } });
    await click('Save');
    expect(lastArticleSaved().publish_at).toBe('2024-12-24T07:15:00+00:00');
    fireEvent.change(input, { target: { value: '' } });
    await click('Save');
    expect(lastArticleSaved().publish_at).toBeNull();
  });

  it('offers only the categories of the article site and stores "—" as null', async () => {
    await show(4);
    const select = screen.getByLabelText('Category') as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => o.text)).toEqual(['—', 'Food', 'Toys']);
    fireEvent.change(select, { target: { value: '8' } });
    await click('Save');
    expect(lastArticleSaved().category_id).toBe(8);
    fireEvent.change(select, { target: { value: '' } });
    await click('Save');
    expect(lastArticleSaved().category_id).toBeNull();
    expect((screen.getByLabelText('Type') as HTMLSelectElement).value).toBe('general');
  });

  it.each([
    ['2099-01-01T10:00:00+00:00', 'Schedule on site'],
    ['2020-01-01T10:00:00+00:00', 'Publish'],
    [null, 'Publish'],
  ])('with publish_at %j the primary button reads %j and publishes', async (publishAt, label) => {
    answers.get_article = record({ publish_at: publishAt });
    await show(4);
    vi.mocked(invoke).mockClear();
    await click(label);
    expect(names()).toEqual(['update_article', 'publish_article', 'queue_status', 'get_article', 'list_articles']);
    expect(callsOf('publish_article')[0]?.[1]).toEqual({ id: 4 });
  });

  it.each([
    [
      'an open queue item',
      () => (answers.queue_status = [{ article_id: 4, queue_status: 'queued' }]),
      "✓ Queued on the hosted delivery service. Your site's plugin publishes it at the chosen time, even when your computer is off.",
    ],
    [
      'a failing queue status',
      () => (failures.queue_status = 'Command queue_status not found'),
      '✓ Sent to your site',
    ],
    [
      'a picture warning',
      () => (answers.publish_article = '1 picture could not be stored'),
      // The warning sign is drawn as the icon set's mark, not as a glyph.
      ' Sent to your site, but not all pictures were stored: 1 picture could not be stored',
    ],
    ['a failing publish', () => (failures.publish_article = 'Site has no webhook'), '✗ Site has no webhook'],
  ])('publishing with %s leaves the right note', async (_case, arrange, expected) => {
    arrange();
    await show(4);
    await click('Publish');
    // A failure is read out as an alert, everything else as a status.
    const shown = expected.startsWith('✗') ? failureNote() : note();
    expect(shown.textContent).toBe(expected);
    expect(shown.querySelector('svg.mark-warning') !== null).toBe(_case === 'a picture warning');
  });

  it('sends a draft with its edits saved first', async () => {
    await show(4);
    fireEvent.change(screen.getByLabelText('Title'), { target: { value: 'Better dog food' } });
    await click('Send as draft to WordPress');
    expect(lastArticleSaved().title).toBe('Better dog food');
    expect(callsOf('publish_article')[0]?.[1]).toEqual({ id: 4, asDraft: true });
    expect(note().textContent).toBe('✓ Sent to WordPress as a draft');
  });

  it('offers to send as a new post only when the site no longer holds the article, and shows the next try', async () => {
    const gone =
      "The website's post 5 now holds another article, so it was left as it is. Send it as a new post to put it on the website again.";
    answers.get_article = record({ publish_note: 'Site answered 502 Bad Gateway', next_publish_try: '2024-05-01T09:30:00+00:00' });
    await show(4);
    expect(box('publish-note').textContent).not.toContain('Send as a new post');
    expect(screen.getByTestId('next-try').textContent?.replace(/\u202f|\u00a0/g, ' ')).toBe(
      'The app tries again at 1 mei 2024, 11:30.',
    );
    cleanup();

    answers.get_article = record({ publish_note: gone, wordpress_post_id: '5' });
    answers.publish_as_new_post = '';
    await show(4);
    expect(box('publish-note').textContent).toContain(gone);
    expect(screen.queryByTestId('next-try')).toBeNull();
    answers.get_article = record({ publish_note: '', wordpress_post_id: '9' });
    await click('Send as a new post', box('publish-note'));
    expect(callsOf('publish_as_new_post')[0]?.[1]).toEqual({ id: 4 });
    expect(screen.queryByTestId('publish-note')).toBeNull();
    expect(note().textContent).toBe('✓ Sent to your site');
    cleanup();

    // A publish that the site refuses so shows the offer at once, read back with the article.
    answers.get_article = record({ publish_note: '', wordpress_post_id: '5' });
    failures.publish_article = gone;
    await show(4);
    answers.get_article = record({ publish_note: gone, wordpress_post_id: '5' });
    await click('Publish');
    expect(within(box('publish-note')).getByText('Send as a new post')).toBeTruthy();
  });

  it.each([
    ['en', 'On the website at https://shop.test/news/opening-hours'],
    ['nl', 'Op de website op https://shop.test/news/opening-hours'],
  ])('shows the address the website gave the published article as a link that opens in the browser (%s)', async (language, sentence) => {
    localStorage.setItem('qv_ui_lang', language);
    answers.get_article = record({ status: 'published', wordpress_post_id: '12', wordpress_url: 'https://shop.test/news/opening-hours' });
    answers.open_post_address = null;
    await show(4);
    expect(box('post-address').textContent).toBe(sentence);
    const link = within(box('post-address')).getByRole('link', { name: 'https://shop.test/news/opening-hours' });
    expect(link.getAttribute('href')).toBe('https://shop.test/news/opening-hours');
    // The window stays on the app: the core opens the article's own address.
    expect(fireEvent.click(link)).toBe(false);
    await settle();
    expect(callsOf('open_post_address')).toEqual([['open_post_address', { id: 4 }]]);
    localStorage.removeItem('qv_ui_lang');
  });

  it('shows no address before the website gave one, and says when it cannot be opened', async () => {
    answers.get_article = record({ status: 'draft', wordpress_url: '' });
    await show(4);
    expect(screen.queryByTestId('post-address')).toBeNull();
    cleanup();
    answers.get_article = record({ status: 'published', wordpress_url: 'https://shop.test/a' });
    failures.open_post_address = 'This article has no address on the website to open.';
    await show(4);
    fireEvent.click(within(box('post-address')).getByRole('link'));
    await settle();
    expect(screen.getByText('✗ This article has no address on the website to open.')).toBeTruthy();
  });

  it.each([
    ['en', 'Restore and update', 'Send as a new post'],
    ['es', 'Restaurar y actualizar', 'Enviar como entrada nueva'],
  ])('asks the owner about a post in the trash: restore it and update it, or send a new post (%s)', async (language, restore, asNew) => {
    localStorage.setItem('qv_ui_lang', language);
    const trashed =
      "The website's post 5 of this article is in the trash, so nothing was changed. Restore it and update it, or send the article as a new post.";
    answers.get_article = record({ status: 'published', publish_note: trashed, wordpress_post_id: '5' });
    answers.publish_restoring_post = '';
    answers.publish_as_new_post = '';
    await show(4);
    if (language === 'es') expect(box('publish-note').textContent).toContain('La entrada 5 de este artículo está en la papelera del sitio web');
    else expect(box('publish-note').textContent).toContain(trashed);
    expect(within(box('publish-note')).getByText(asNew)).toBeTruthy();
    answers.get_article = record({ status: 'published', publish_note: '', wordpress_post_id: '5' });
    await click(restore, box('publish-note'));
    expect(callsOf('publish_restoring_post')).toEqual([['publish_restoring_post', { id: 4 }]]);
    expect(callsOf('publish_as_new_post')).toEqual([]);
    expect(screen.queryByTestId('publish-note')).toBeNull();
    localStorage.removeItem('qv_ui_lang');
  });

  it('shows the queue line of a queued article with its due time', async () => {
    answers.list_articles = [row(4, { queue_status: 'queued', queue_due_at: '2024-05-01T09:30:00+00:00' })];
    await show(4);
    const line = screen.getByTestId('queue-line');
    expect(line.textContent?.replace(/\u202f|\u00a0/g, ' ')).toContain('Due 1 mei 2024, 11:30');
    expect(within(line).getByText('Cancel queue')).toBeTruthy();
  });

  it('searches stock photos by the focus keyword and shows "No results" for none', async () => {
    answers.search_stock_images = [];
    await show(4);
    await click('Search stock photos');
    expect(callsOf('search_stock_images')[0]?.[1]).toEqual({ query: 'dog food' });
    expect(within(box('images-box')).getByText('No results')).toBeTruthy();
  });

  it('makes a chosen thumbnail the featured image and drops the results', async () => {
    answers.search_stock_images = ['https://img.test/a.jpg', 'https://img.test/b.jpg'];
    await show(4);
    await click('Search stock photos');
    const thumbs = box('images-box').querySelectorAll('button.stock-thumb');
    expect(thumbs).toHaveLength(2);
    fireEvent.click(thumbs[1]!);
    await settle();
    expect(callsOf('set_featured_image')[0]?.[1]).toEqual({ articleId: 4, url: 'https://img.test/b.jpg' });
    expect(box('images-box').querySelectorAll('button.stock-thumb')).toHaveLength(0);
    expect(within(box('images-box')).getByText('✓ Featured image set')).toBeTruthy();
  });

  it.each([
    ['search_stock_images', 'Search stock photos', 'images-box'],
    ['regenerate_images', 'Create missing images', 'images-box'],
    ['learning_learn_now', 'Learn from this', 'images-box'],
    ['translate_article', 'Translate now', 'images-box'],
  ])('shows a failing %s after ✗ in the tool note', async (command, button, where) => {
    failures[command] = `Command ${command} not found`;
    await show(4);
    await click(button);
    expect(within(box(where)).getByText(`✗ Command ${command} not found`)).toBeTruthy();
  });

  it('puts a generated alt text into the local record only', async () => {
    answers.generate_featured_alt = 'A dog eating';
    await show(4);
    await click('Generate alt text');
    expect((screen.getByLabelText('Featured image alt text') as HTMLInputElement).value).toBe('A dog eating');
    expect(callsOf('update_article')).toHaveLength(0);
  });

  it.each([
    [3, '✓ 3 new rules learned. They are used for the next articles of this site (see Learned rules).'],
    [0, 'Nothing new to learn here: all checks are fine or the rules already exist. You can add a rule yourself on the Learned rules page.'],
  ])('learning %i rules leaves its note', async (count, expected) => {
    answers.learning_learn_now = count;
    await show(4);
    await click('Learn from this');
    expect(within(box('images-box')).getByText(expected)).toBeTruthy();
  });

  it.each(['', 'not json'])('reads FAQ text %j as no items and adds one as a one-element list', async (faq) => {
    answers.get_article = record({ faq_items: faq });
    await show(4);
    expect(within(box('faq')).getByText('FAQ (0)')).toBeTruthy();
    await click('+ Add', box('faq'));
    fireEvent.change(within(box('faq')).getByLabelText('Question'), { target: { value: 'Why?' } });
    await click('Save');
    expect(lastArticleSaved().faq_items).toBe('[{"question":"Why?","answer":""}]');
    await click('Remove', box('faq'));
    await click('Save');
    expect(lastArticleSaved().faq_items).toBe('[]');
  });
});

describe('a long article list', () => {
  it('renders only the rows around the visible part, and the others as the page scrolls', async () => {
    answers.list_articles = Array.from({ length: 20000 }, (_, i) => row(20000 - i));
    await show();
    const shown = () => Array.from(document.querySelectorAll('[data-article]')).map((e) => Number(e.getAttribute('data-article')));
    const first = shown();
    expect(first[0]).toBe(20000);
    expect(first.length).toBeGreaterThan(5);
    expect(first.length).toBeLessThan(60);
    // The list keeps the height of every row, so the page scrolls through all of them.
    const list = document.querySelector('[data-windowed-list]') as HTMLElement;
    expect(parseFloat(list.style.height)).toBeGreaterThan(20000 * 50);
    // Scrolled down by 1,000 estimated rows: the rows there are rendered instead.
    vi.spyOn(list, 'getBoundingClientRect').mockReturnValue({ top: -90000 } as DOMRect);
    await act(async () => {
      window.dispatchEvent(new Event('scroll'));
      await flush();
    });
    const later = shown();
    expect(later.length).toBeLessThan(60);
    expect(later).toContain(19000);
    expect(later).not.toContain(20000);
  });
});
