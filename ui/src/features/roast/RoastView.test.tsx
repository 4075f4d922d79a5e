import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../i18n/language';
import { LANGUAGE_STORAGE_KEY } from '../../i18n/translate';
import type { JsonObject } from '../../lib/commandTypes';
import type { RoastScan } from './api';
import { flush } from '../../test/deferred';
import { siteRow } from '../../test/records';
import { callsOf, scriptCommands } from '../../test/scriptedInvoke';
import { AuditReport } from './AuditReport';
import { POLL_MS, RoastView } from './RoastView';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const scan = (fields: Partial<RoastScan> = {}): RoastScan => ({
  id: 7,
  status: 'running',
  url: 'https://shop.example',
  stage: 'Reading pages 12/400',
  pct: 11,
  error: null,
  result: null,
  ...fields,
});

const issue = (n: number, fields: JsonObject = {}): JsonObject => ({
  kind: `kind_${n}`,
  severity: 1,
  label: `Finding ${n}`,
  count: 1,
  share: 4,
  advice: `Advice ${n}`,
  samples: [],
  ...fields,
});

const tables = scriptCommands(() => ({
  list_sites: [siteRow({ id: 3, name: 'Shop', domain: 'http://shop.example' })],
  roast_list: [],
  roast_start: 7,
  roast_get: scan(),
}));

beforeEach(() => {
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function settle() {
  await act(async () => {
    await flush();
  });
}

function show() {
  return render(
    <LanguageProvider>
      <RoastView />
    </LanguageProvider>,
  );
}

const startButton = () => screen.getByRole('button', { name: 'Start the scan' }) as HTMLButtonElement;

describe('RoastView', () => {
  it.each([
    ['one site', [siteRow({ id: 3, name: 'Shop', domain: 'shop.example' })], '3', 'https://shop.example'],
    [
      'two sites',
      [siteRow({ id: 3, name: 'Shop', domain: 'shop.example' }), siteRow({ id: 4, name: 'Blog', domain: 'blog.example' })],
      '',
      '',
    ],
    ['no site', [], '', ''],
  ])('with %s the picker starts on %j', async (_case, sites, chosen, address) => {
    tables.answers.list_sites = sites;
    show();
    await settle();
    expect((screen.getByLabelText('One of my websites') as HTMLSelectElement).value).toBe(chosen);
    expect((screen.getByLabelText('Web address') as HTMLInputElement).value).toBe(address);
  });

  it('keeps an address typed before the sites arrive', async () => {
    let answerSites: (rows: unknown) => void = () => {};
    const sites = tables.answers.list_sites;
    tables.answers.list_sites = new Promise((resolve) => (answerSites = resolve));
    show();
    fireEvent.change(screen.getByLabelText('Web address'), { target: { value: 'other.example' } });
    answerSites(sites);
    await settle();
    expect((screen.getByLabelText('Web address') as HTMLInputElement).value).toBe('other.example');
    expect((screen.getByLabelText('One of my websites') as HTMLSelectElement).value).toBe('');
  });

  it('cannot start without an address or without a category', async () => {
    tables.answers.list_sites = [];
    show();
    await settle();
    expect(startButton().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Web address'), { target: { value: 'shop.example' } });
    expect(startButton().disabled).toBe(false);
    for (const box of screen.getAllByRole('checkbox')) fireEvent.click(box);
    expect(startButton().disabled).toBe(true);
  });

  it('fills the address from a site, sends the options and follows the audit until it is done', async () => {
    vi.useFakeTimers();
    localStorage.setItem(LANGUAGE_STORAGE_KEY, 'nl');
    show();
    await settle();
    fireEvent.change(screen.getByLabelText('Een van mijn websites'), { target: { value: '3' } });
    expect((screen.getByLabelText('Webadres') as HTMLInputElement).value).toBe('https://shop.example');
    fireEvent.change(screen.getByLabelText(/^Alleen pagina's/), { target: { value: '/blog,, /shop\n' } });
    fireEvent.click(screen.getByRole('button', { name: 'Start de scan' }));
    await settle();
    expect(callsOf('roast_start')[0]?.[1]).toEqual({
      siteId: 3,
      url: 'https://shop.example',
      options: {
        checks: ['technical', 'onpage', 'content', 'speed', 'links', 'cannibalization'],
        include: ['/blog', '/shop'],
        exclude: [],
        max_pages: 400,
        budget_usd: 1,
        tone: 'savage',
        extra_prompt: '',
        pagespeed_key: '',
        lang: 'nl',
      },
    });
    expect(callsOf('roast_get')).toHaveLength(1);
    expect(screen.getByText("Pagina's lezen 12/400…")).toBeTruthy();

    tables.answers.roast_get = scan({ stage: 'Analysing links', pct: 46 });
    await act(async () => {
      vi.advanceTimersByTime(POLL_MS);
      await flush();
    });
    expect(callsOf('roast_get')).toHaveLength(2);
    expect(screen.getByText('Links analyseren…')).toBeTruthy();
    const listCalls = callsOf('roast_list').length;

    tables.answers.roast_get = scan({ status: 'done', stage: 'Done', pct: 100, result: { overall: 81, host: 'shop.example' } });
    await act(async () => {
      vi.advanceTimersByTime(POLL_MS);
      await flush();
    });
    expect(callsOf('roast_list').length).toBe(listCalls + 1);
    expect(screen.getByText('81')).toBeTruthy();
    // Done: no more polling.
    await act(async () => {
      vi.advanceTimersByTime(3 * POLL_MS);
      await flush();
    });
    expect(callsOf('roast_get')).toHaveLength(3);

    tables.answers.roast_pdf = '/home/owner/Downloads/Website-audit-shop-example-2026-12-16.pdf';
    fireEvent.click(screen.getByRole('button', { name: 'Pdf downloaden' }));
    await settle();
    expect(callsOf('roast_pdf')[0]?.[1]).toEqual({ id: 7 });
    expect(
      screen.getByText('✓ Opgeslagen in je map Downloads: /home/owner/Downloads/Website-audit-shop-example-2026-12-16.pdf'),
    ).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '← Terug' }));
    expect((screen.getByLabelText('Webadres') as HTMLInputElement).value).toBe('https://shop.example');
  });

  it('shows a failed audit and errors of the commands', async () => {
    tables.answers.roast_list = [
      { id: 9, site_id: null, url: 'https://gone.example', status: 'failed', stage: 'Finding the pages of the website', pct: 2, error: 'Could not reach https://gone.example: connection refused', created_at: '2026-12-16 00:10:00', finished_at: null, overall: null, pages: null },
    ];
    tables.answers.roast_get = scan({ id: 9, status: 'failed', error: 'Could not reach https://gone.example: connection refused' });
    show();
    await settle();
    expect(screen.getByText('failed')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await settle();
    expect(screen.getByText('✗ Could not reach https://gone.example: connection refused')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '← Back' }));
    tables.failures.roast_start = 'Fill in a web address, for example https://example.com';
    fireEvent.change(screen.getByLabelText('Web address'), { target: { value: 'localhost' } });
    fireEvent.click(startButton());
    await settle();
    expect(screen.getByText('✗ Fill in a web address, for example https://example.com')).toBeTruthy();
  });

  it.each([
    ['nl', '✗ https://nowhere-qv.invalid is niet bereikbaar: het adres is niet gevonden (controleer de domeinnaam en je internetverbinding)'],
    ['es', '✗ No se puede acceder a https://nowhere-qv.invalid: no se encontró la dirección (comprueba el nombre de dominio y tu conexión a internet)'],
  ])('says an audit that could not reach its site in %s', async (language, expected) => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
    const error = 'Could not reach https://nowhere-qv.invalid: Could not resolve host: nowhere-qv.invalid';
    tables.answers.roast_list = [
      { id: 9, site_id: null, url: 'https://nowhere-qv.invalid', status: 'failed', stage: 'Finding the pages of the website', pct: 2, error, created_at: '2026-12-16 00:10:00', finished_at: null, overall: null, pages: null },
    ];
    tables.answers.roast_get = scan({ id: 9, status: 'failed', error });
    show();
    await settle();
    fireEvent.click(screen.getAllByRole('button').find((button) => button.textContent === (language === 'nl' ? 'Openen' : 'Abrir'))!);
    await settle();
    expect(screen.getByText(expected)).toBeTruthy();
  });
});

describe('AuditReport', () => {
  const showReport = (result: JsonObject) =>
    render(
      <LanguageProvider>
        <AuditReport result={result} />
      </LanguageProvider>,
    );

  it('shows twelve findings and offers the rest', () => {
    const twelve = Array.from({ length: 12 }, (_, i) => issue(i));
    const { unmount } = showReport({ issues: twelve });
    expect(screen.getByText('All findings (12)')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Show all' })).toBeNull();
    unmount();

    showReport({ issues: [...twelve, issue(12)] });
    expect(screen.queryByText('Finding 12')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show all' }));
    expect(screen.getByText('Finding 12')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Show fewer' }));
    expect(screen.queryByText('Finding 12')).toBeNull();
  });

  it('opens one finding at a time with its samples and the number not shown', () => {
    const samples = Array.from({ length: 10 }, (_, i) => `https://shop.example/p${i}`);
    showReport({ issues: [issue(1, { count: 40, samples, severity: 3 }), issue(2)] });
    fireEvent.click(screen.getByText('Finding 1'));
    expect(screen.getByText('Advice 1')).toBeTruthy();
    expect(screen.getByText('https://shop.example/p9')).toBeTruthy();
    expect(screen.getByText('+ 30 more')).toBeTruthy();
    expect(screen.getByText('high')).toBeTruthy();
    fireEvent.click(screen.getByText('Finding 2'));
    expect(screen.queryByText('Advice 1')).toBeNull();
    expect(screen.getByText('Advice 2')).toBeTruthy();
  });

  it('renders model answers as text, never as markup', () => {
    const { container } = showReport({
      headline: '<img src=x onerror="alert(1)"> Slow <b>shop</b>',
      roast: 'First <script>alert(2)</script>\n\nSecond',
      top_fixes: [{ title: '<i>Titles</i>', impact: 'high', effort: 'low', why: 'Nine pages', how: '<a href="javascript:x">edit</a>', pages: ['/a'] }],
      pages: [{ url: 'https://shop.example/x', review: { verdict: '<u>Weak</u>', fixes: ['<em>Add text</em>'] } }],
      ai_notes: ['<b>note</b>'],
      cost: { estimated_usd: 0.012, limit_usd: 1 },
    });
    expect(container.querySelector('img, script, b, i, u, a, .audit-report em em')).toBeNull();
    expect(screen.getByText('<img src=x onerror="alert(1)"> Slow <b>shop</b>')).toBeTruthy();
    expect(screen.getByText('First <script>alert(2)</script>')).toBeTruthy();
    expect(screen.getByText('Second')).toBeTruthy();
    expect(screen.getByText('<u>Weak</u>')).toBeTruthy();
    expect(screen.getByText('<b>note</b>')).toBeTruthy();
    expect(screen.getByText('Estimated AI cost of this scan: $0.012 (limit $1)')).toBeTruthy();
  });

  it('shows the eight sections of a full report', () => {
    showReport({
      overall: 72,
      host: 'shop.example',
      pages_crawled: 25,
      duration_s: 12.5,
      scores: { technical: 81, links: 55 },
      top_fixes: [{ title: 'Add titles', impact: 'high', effort: 'low' }],
      cannibalization: [
        {
          members: [{ url: 'https://shop.example/a', words: 150 }],
          judgement: { cannibalizing: true, action: 'merge', intent: 'buy shoes', advice: 'Merge them.', keep: 'https://shop.example/a' },
          searches: [{ query: 'shoes', pages: [1, 2] }],
        },
      ],
      gsc_used: false,
      speed: [
        { url: 'https://shop.example', score: 81.0, lcp_ms: 784.0, cls: 0.0, tbt_ms: 780.0 },
        { url: 'https://shop.example/b', error: 'PageSpeed answered 429' },
      ],
      issues: [issue(1)],
      pages: [{ url: 'https://shop.example/a', review: { verdict: 'Thin.', fixes: ['Write more'] } }],
      ai_notes: ['The quick AI review did not cover every page; the budget was reached.'],
      cost: { estimated_usd: 0.2, limit_usd: 1 },
    });
    expect(screen.getByText('72')).toBeTruthy();
    expect(screen.getByText('shop.example · 25 pages read · 12.5s')).toBeTruthy();
    expect(screen.getByText('Technical SEO')).toBeTruthy();
    expect(screen.getByText('Fix this first')).toBeTruthy();
    expect(screen.getByText('Pages that compete with each other (1)')).toBeTruthy();
    expect(screen.getByText('Competing')).toBeTruthy();
    expect(screen.getByText('Keep: https://shop.example/a')).toBeTruthy();
    expect(screen.getByText('Real search: “shoes” → 2 of these pages')).toBeTruthy();
    expect(screen.getByText('Speed (PageSpeed Insights, mobile)')).toBeTruthy();
    expect(screen.getByText('https://shop.example/b: PageSpeed answered 429')).toBeTruthy();
    expect(screen.getByText('All findings (1)')).toBeTruthy();
    expect(screen.getByText('The weakest pages, read in depth')).toBeTruthy();
    expect(screen.getByText('The quick AI review did not cover every page; the budget was reached.')).toBeTruthy();
    expect(screen.getByText('Estimated AI cost of this scan: $0.2 (limit $1)')).toBeTruthy();
  });

  it('gives a fix its impact and effort with the level agreeing with the noun', () => {
    const fixes = [
      { title: 'One', impact: 'high', effort: 'low' },
      { title: 'Two', impact: 'medium', effort: 'substantial' },
    ];
    localStorage.setItem(LANGUAGE_STORAGE_KEY, 'es');
    const { unmount } = showReport({ top_fixes: fixes });
    for (const text of ['impacto alto', 'esfuerzo bajo', 'impacto medio', 'esfuerzo substantial'])
      expect(screen.getByText(text)).toBeTruthy();
    unmount();
    localStorage.setItem(LANGUAGE_STORAGE_KEY, 'en');
    showReport({ top_fixes: fixes });
    for (const text of ['impact high', 'effort low', 'impact medium', 'effort substantial'])
      expect(screen.getByText(text)).toBeTruthy();
  });

  it.each([
    ['nl', 'https://shop.example/c: De verbinding is mislukt: het adres is niet gevonden (controleer de domeinnaam en je internetverbinding)'],
    ['es', 'https://shop.example/c: La conexión ha fallado: no se encontró la dirección (comprueba el nombre de dominio y tu conexión a internet)'],
  ])('says a page the speed test could not reach in %s', (language, expected) => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
    showReport({ speed: [{ url: 'https://shop.example/c', error: 'could not resolve host' }] });
    expect(screen.getByText(expected)).toBeTruthy();
  });

  it('shows the findings and notes of the core in Dutch', () => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, 'nl');
    showReport({
      cannibalization: [
        { members: [], judgement: { cannibalizing: true, action: 'keep_both', intent: 'koffie kopen', advice: 'Laat ze elk een eigen vraag beantwoorden.' } },
      ],
      speed: [{ url: 'https://shop.example/b', error: 'PageSpeed answered 429' }],
      issues: [
        issue(1, {
          label: 'No lang attribute on <html>',
          advice: 'Set the page language, for example lang="nl".',
          count: 3,
          samples: ['https://shop.example/a (depth 6)', 'https://shop.example/c (404)'],
        }),
      ],
      ai_notes: [
        'The quick AI review did not cover every page; the budget was reached.',
        'No AI key: the report contains the measured checks only (no text provider).',
      ],
    });
    fireEvent.click(screen.getByText('Geen lang-attribuut op <html>'));
    expect(screen.getByText('Geef de taal van de pagina op, bijvoorbeeld lang="nl".')).toBeTruthy();
    expect(screen.getByText('https://shop.example/a (diepte 6)')).toBeTruthy();
    expect(screen.getByText('https://shop.example/c (404)')).toBeTruthy();
    expect(screen.getByText('+ 1 meer')).toBeTruthy();
    expect(screen.getByText('beide houden')).toBeTruthy();
    expect(screen.getByText('https://shop.example/b: PageSpeed antwoordde 429')).toBeTruthy();
    expect(screen.getByText('De snelle AI-beoordeling heeft niet elke pagina behandeld; het budget was bereikt.')).toBeTruthy();
    expect(screen.getByText('Geen AI-sleutel: het rapport bevat alleen de gemeten controles (no text provider).')).toBeTruthy();
  });
});
