import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ResearchPage } from './api';
import { flush } from '../../test/deferred';
import { siteRow } from '../../test/records';
import { callsOf, scriptCommands } from '../../test/scriptedInvoke';
import { ResearchView } from './ResearchView';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const sessionPage = (fields: Partial<ResearchPage> = {}): ResearchPage => ({
  session: {
    id: 7, site_id: 3, seeds: ['koffie'], language: 'nl', country: 'nl', settings: null, status: 'completed',
    error: null, keywords_discovered: 26, keywords_analyzed: 0, clusters_created: 0, serper_credits_used: 0,
    started_at: null, completed_at: null, created_at: '2026-03-05 10:00:00', site_name: 'Koffiehuis',
  },
  in_progress: false,
  stats: { total_keywords: 26, avg_score: 40, clusters_count: 0, serper_credits: 0 },
  score_distribution: { excellent: 0, good: 0, average: 0, low: 0 },
  clusters: [],
  categories: [],
  keywords: [
    { id: 1, keyword: 'koffie', source: 'seed', depth: 0, paa_count: 0, ad_count: 0, intent_type: null,
      serp_weakness_score: null, volume_proxy_score: 50, cpc_proxy_score: 0, opportunity_score: 40,
      cluster_id: null, cluster_name: null },
  ],
  total: 26,
  page: 1,
  page_size: 25,
  ...fields,
});

const tables = scriptCommands(() => ({
  list_sites: [
    siteRow({ id: 3, name: 'Koffiehuis', language: 'ja', country: 'jp' }),
    siteRow({ id: 4, name: 'Theehuis', language: 'nl', country: 'be' }),
  ],
  kr_list_sessions: [
    { ...sessionPage().session, keyword_count: 26, cluster_count: 0 },
  ],
  kr_capabilities: { serper: true, llm: false },
  kr_get_session: sessionPage(),
}));
afterEach(cleanup);

async function settle() {
  await act(async () => {
    await flush();
  });
}

describe('ResearchView', () => {
  it('fills the form from the site and shows which stages will run', async () => {
    render(<ResearchView />);
    await settle();
    fireEvent.click(screen.getByText('+ New research'));
    await settle();
    const language = screen.getByLabelText('Language') as HTMLSelectElement;
    expect(language.options[0]?.value).toBe('ja');
    expect(language.options).toHaveLength(11);
    const country = screen.getByLabelText('Country (Google gl)') as HTMLInputElement;
    expect(country.value).toBe('jp');
    fireEvent.change(country, { target: { value: 'de' } });
    fireEvent.change(screen.getByLabelText('Site'), { target: { value: '4' } });
    await settle();
    expect((screen.getByLabelText('Country (Google gl)') as HTMLInputElement).value).toBe('be');
    // A search key but no model key: no credit hint, and the neutral-score sentence.
    expect(screen.queryByText('Uses 1 Serper credit each')).toBeNull();
    expect(screen.getByText('Without both keys keywords are scored with neutral weakness/intent (50/50).')).toBeTruthy();
    const start = screen.getByText('Start research') as HTMLButtonElement;
    const seeds = screen.getByLabelText(/^Seed keywords/);
    fireEvent.change(seeds, { target: { value: 'a\nb\n\nc\nd\ne\nf' } });
    expect(start.disabled).toBe(true);
    fireEvent.change(seeds, { target: { value: 'a\n\n b ' } });
    expect(start.disabled).toBe(false);
    expect(screen.getByText('Seed keywords (2/5)')).toBeTruthy();
  });

  it('pages and sorts the keyword table as the session page asks', async () => {
    render(<ResearchView />);
    await settle();
    fireEvent.click(document.querySelector('[data-session="7"]') as HTMLElement);
    await settle();
    expect(document.querySelector('.dist-bar')).toBeNull();
    expect(screen.getByText('Page 1 / 2')).toBeTruthy();
    fireEvent.click(screen.getByText('Score ↓'));
    await settle();
    expect(callsOf('kr_get_session').at(-1)?.[1]).toMatchObject({ sortBy: 'opportunity_score', sortDir: 'asc', page: 1 });
    fireEvent.click(screen.getByText('Keyword'));
    await settle();
    expect(callsOf('kr_get_session').at(-1)?.[1]).toMatchObject({ sortBy: 'keyword', sortDir: 'desc' });
    tables.answers.kr_get_session = sessionPage({ total: 25 });
    fireEvent.change(screen.getByPlaceholderText('Search keywords…'), { target: { value: 'kof' } });
    await settle();
    expect(screen.queryByText('Page 1 / 1')).toBeNull();
    expect(callsOf('kr_get_session').at(-1)?.[1]).toMatchObject({ search: 'kof', minScore: null, clusterId: null });
  });
});
