import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AnalyticsStatus } from './api';
import { deferred, flush } from '../../test/deferred';
import { siteRow } from '../../test/records';
import { callsOf, scriptCommands } from '../../test/scriptedInvoke';
import { AnalyticsView } from './AnalyticsView';
import { invoke } from '../../lib/bridge';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const status = (fields: Partial<AnalyticsStatus> = {}): AnalyticsStatus => ({
  connected: false,
  service_account_email: null,
  property_id: null,
  search_console_url: null,
  connected_at: null,
  last_synced_at: null,
  sync_status: null,
  last_sync: null,
  last_error: null,
  has_data: false,
  metric_rows: 0,
  roi_config: { conversion_value: 40, cost_per_article: 0.1, cost_per_pillar: 0.5, currency: 'USD' },
  ...fields,
});

const clusterRow = (id: number, name: string, hasData: boolean) => ({
  cluster_id: id,
  name,
  article_count: 2,
  pageviews: hasData ? 100 : 0,
  clicks: 0,
  conversions: 0,
  cost: 0.25,
  revenue: 0,
  currency: 'EUR',
  roi_percentage: -100,
  has_data: hasData,
});

const tables = scriptCommands(() => ({
  list_sites: [siteRow({ id: 3, name: 'Dogs' })],
  analytics_status: status(),
  analytics_overview: { days: 30, summary: {}, prev_summary: {}, daily_trend: [], top_articles: [], top_pages: [], underperforming: [], position_changes: [] },
  analytics_cluster_roi: { days: 30, currency: 'EUR', clusters: [clusterRow(1, 'Food', true), clusterRow(2, 'Walks', false)] },
}));
afterEach(cleanup);

async function settle() {
  await act(async () => {
    await flush();
  });
}

describe('AnalyticsView', () => {
  it('opens on the site with articles, not on an empty one listed first, until another is chosen', async () => {
    tables.answers.list_sites = [siteRow({ id: 3, name: 'Dogs' }), siteRow({ id: 5, name: 'Cats', article_count: 12 })];
    render(<AnalyticsView />);
    await settle();
    expect(callsOf('analytics_status').at(-1)?.[1]).toEqual({ siteId: 5 });
    const picker = screen.getAllByRole('combobox')[0] as HTMLSelectElement;
    expect(picker.value).toBe('5');
    fireEvent.change(picker, { target: { value: '3' } });
    await settle();
    expect(callsOf('analytics_status').at(-1)?.[1]).toEqual({ siteId: 3 });
  });

  it('connects with the pasted key, sends a blank Search Console URL as null and clears the key', async () => {
    render(<AnalyticsView />);
    await settle();
    expect(screen.getByText('No analytics data for this period yet. Connect Google Analytics and run a sync.')).toBeTruthy();
    const connect = screen.getByRole('button', { name: 'Connect' }) as HTMLButtonElement;
    expect(connect.disabled).toBe(true);
    const key = document.querySelector('textarea') as HTMLTextAreaElement;
    fireEvent.change(key, { target: { value: '{"client_email":"a@b.c"}' } });
    fireEvent.change(screen.getByLabelText(/^GA4 property id/), { target: { value: '123' } });
    fireEvent.change(screen.getByLabelText(/^Search Console URL/), { target: { value: '   ' } });
    fireEvent.click(connect);
    await settle();
    expect(callsOf('analytics_connect')[0]?.[1]).toEqual({
      siteId: 3,
      credentials: '{"client_email":"a@b.c"}',
      propertyId: '123',
      searchConsoleUrl: null,
    });
    expect(screen.getByRole('status').textContent).toBe('✓ Connected');
    expect(key.value).toBe('');
  });

  it('shows a refusal as the error text and keeps the stored ROI values in the form', async () => {
    tables.failures = { analytics_connect: 'Google API error (403): m' };
    render(<AnalyticsView />);
    await settle();
    expect((screen.getByLabelText('Conversion value') as HTMLInputElement).value).toBe('40');
    expect((screen.getByLabelText('Currency') as HTMLInputElement).value).toBe('USD');
    fireEvent.change(document.querySelector('textarea') as HTMLTextAreaElement, { target: { value: '{}' } });
    fireEvent.change(screen.getByLabelText(/^GA4 property id/), { target: { value: '1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('✗ Google API error (403): m');
    fireEvent.change(screen.getByLabelText('Cost / pillar'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await settle();
    expect(callsOf('analytics_set_roi_config')[0]?.[1]).toEqual({
      siteId: 3,
      conversionValue: 40,
      costPerArticle: 0.1,
      costPerPillar: 0,
      currency: 'USD',
    });
  });

  it('disables Sync now while a sync runs and shows the last sync counts', async () => {
    tables.answers.analytics_status = status({
      connected: true,
      service_account_email: 'a@b.c',
      property_id: '123',
      sync_status: 'running',
      last_sync: { ga4_rows: 21, sc_rows: 14, sc_status: 'ok', matched: 14 },
    });
    render(<AnalyticsView />);
    await settle();
    expect((screen.getByRole('button', { name: 'Syncing…' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText(/21 GA4 rows, 14 SC rows \(ok\), 14 matched to articles/)).toBeTruthy();
  });

  it('writes "—" as the ROI of a cluster without data', async () => {
    render(<AnalyticsView />);
    await settle();
    fireEvent.click(screen.getByRole('tab', { name: 'Cluster ROI' }));
    await settle();
    const rows = document.querySelectorAll('[data-testid="analytics-clusters"] tbody tr');
    expect(within(rows[0] as HTMLElement).getByText('-100%')).toBeTruthy();
    expect((rows[1] as HTMLElement).lastElementChild?.textContent).toBe('—');
    expect((rows[0] as HTMLElement).textContent).toContain('EUR 0,25');
  });

  it("shows the article dialog's figures and errors of the chosen window only, however late the others answer", async () => {
    const row = { article_id: 7, title: 'Dog food', quality_score: 80, total_pageviews: 5, total_sessions: 4, total_clicks: 3, total_impressions: 9, avg_position: 2 };
    tables.answers.analytics_overview = { ...(tables.answers.analytics_overview as object), daily_trend: [{ date: '2026-12-01', pageviews: 5, clicks: 3, impressions: 9 }], top_articles: [row] };
    const report = (pageviews: number) => ({
      article: { title: 'Dog food', article_type: 'general', content_intent: null, cluster_name: null },
      days: 0,
      summary: { total_pageviews: pageviews, total_sessions: 0, total_users: 0, total_conversions: 0, total_clicks: 0, total_impressions: 0, avg_position: 0, avg_bounce_rate: 0 },
      daily: [],
      queries: [],
    });
    const windows = new Map<number, ReturnType<typeof deferred<unknown>>>();
    const scripted = vi.mocked(invoke).getMockImplementation()!;
    vi.mocked(invoke).mockImplementation((name: string, args: object) => {
      if (name !== 'analytics_article') return scripted(name, args);
      const wanted = deferred<unknown>();
      windows.set((args as { days: number }).days, wanted);
      return wanted.promise;
    });
    render(<AnalyticsView />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Dog food' }));
    await settle();
    const dialog = screen.getByRole('dialog');
    const pageviews = () => within(dialog).getByText('Pageviews', { selector: '.an-caps' }).nextElementSibling?.textContent;
    fireEvent.click(within(dialog).getByRole('button', { name: '30d' }));
    await settle();
    fireEvent.click(within(dialog).getByRole('button', { name: '7d' }));
    await settle();
    expect([...windows.keys()]).toEqual([90, 30, 7]);
    // The chosen window answers first; the two before it come late, one with its figures and one
    // with an error, and neither shows.
    await act(async () => windows.get(7)!.resolve(report(7)));
    await settle();
    expect(pageviews()).toBe('7');
    await act(async () => windows.get(90)!.resolve(report(90)));
    await act(async () => windows.get(30)!.reject('Google API error (500)'));
    await settle();
    expect(pageviews()).toBe('7');
    expect(within(dialog).queryByText(/Google API error/)).toBeNull();
    // Back to 30 days: nothing from the earlier answers shows while it loads.
    fireEvent.click(within(dialog).getByRole('button', { name: '30d' }));
    await settle();
    expect(pageviews()).toBe('—');
    await act(async () => windows.get(30)!.reject('Google API error (500)'));
    await settle();
    expect(within(dialog).getByText('✗ Google API error (500)')).toBeTruthy();
  });
});
