import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ClusterBrief, ClusterListRow } from './api';
import { flush } from '../../test/deferred';
import { siteRow } from '../../test/records';
import { callsOf, scriptCommands } from '../../test/scriptedInvoke';
import { ClustersView } from './ClustersView';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const cluster = (id: number, name: string): ClusterListRow => ({
  id,
  site_id: 3,
  topic_id: null,
  name,
  slug: name.toLowerCase().replace(/ /g, '-'),
  site_name: 'Dogs',
  brief_count: 3,
  published_count: 1,
});

const clusterBrief = (id: number, fields: Partial<ClusterBrief> = {}): ClusterBrief => ({
  id,
  title: `Brief ${id}`,
  focus_keyword: `kw ${id}`,
  article_type: 'cluster',
  content_intent: 'informational',
  status: 'pending',
  scheduled_at: null,
  article_id: null,
  template_id: null,
  brief_content: '{}',
  ...fields,
});

const tables = scriptCommands(() => ({
  list_sites: [siteRow({ id: 3, name: 'Dogs' })],
  list_clusters: [cluster(1, 'Garden TOOLS'), cluster(2, 'Dog food')],
  list_templates: [{ id: 5, name: 'Review', site_name: null }],
  get_cluster: {
    cluster: { id: 1, name: 'Garden TOOLS', site_id: 3 },
    briefs: [
      clusterBrief(12, { article_type: 'pillar', brief_content: '{"max_external_references":4,"instructions":"x"}' }),
      clusterBrief(13, { brief_content: 'not json' }),
    ],
  },
  assign_template: 2,
  set_brief_external_links: 1,
}));
afterEach(cleanup);

async function settle() {
  await act(async () => {
    await flush();
  });
}

async function openFirst() {
  render(<ClustersView />);
  await settle();
  fireEvent.click(within(document.querySelector('[data-cluster="1"]') as HTMLElement).getByText('Open'));
  await settle();
}

const briefLine = (id: number) => document.querySelector(`[data-brief="${id}"]`) as HTMLElement;
const linksInput = (id: number) => within(briefLine(id)).getByPlaceholderText('standard') as HTMLInputElement;

describe('ClustersView', () => {
  it('filters by the trimmed search without regard to letter case', async () => {
    render(<ClustersView />);
    await settle();
    fireEvent.change(screen.getByPlaceholderText('Search…'), { target: { value: '  tools ' } });
    expect(document.querySelectorAll('[data-cluster]').length).toBe(1);
    fireEvent.change(screen.getByPlaceholderText('Search…'), { target: { value: 'kitchen' } });
    expect(screen.getByText('No clusters yet. Generate one from a topic.')).toBeTruthy();
  });

  it('reads the clusters of the chosen site', async () => {
    render(<ClustersView />);
    await settle();
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '3' } });
    await settle();
    expect(callsOf('list_clusters').map(([, a]) => a)).toEqual([{ siteId: null }, { siteId: 3 }]);
  });

  it('shows each brief with its link count; an unreadable content shows the standard', async () => {
    await openFirst();
    expect(screen.getByRole('dialog', { name: 'Garden TOOLS' })).toBeTruthy();
    expect(linksInput(12).value).toBe('4');
    expect(linksInput(13).value).toBe('');
  });

  it('sends null for a cleared link count and drops the member; 0 is sent as 0', async () => {
    await openFirst();
    fireEvent.change(linksInput(12), { target: { value: '' } });
    await settle();
    expect(linksInput(12).value).toBe('');
    fireEvent.change(linksInput(13), { target: { value: '0' } });
    await settle();
    expect(linksInput(13).value).toBe('0');
    expect(callsOf('set_brief_external_links').map(([, a]) => a)).toEqual([
      { briefIds: [12], count: null },
      { briefIds: [13], count: 0 },
    ]);
    fireEvent.change(linksInput(12), { target: { value: '7' } });
    await settle();
    expect(linksInput(12).value).toBe('7');
  });

  it('applies a template to the cluster and to one brief', async () => {
    await openFirst();
    const [clusterChoice] = within(screen.getByRole('dialog')).getAllByRole('combobox');
    fireEvent.change(clusterChoice!, { target: { value: '5' } });
    fireEvent.click(screen.getByText('Apply'));
    await settle();
    expect(screen.getByText('✓ Applied to 2 articles')).toBeTruthy();
    const briefChoice = within(briefLine(13)).getByRole('combobox') as HTMLSelectElement;
    fireEvent.change(briefChoice, { target: { value: '5' } });
    await settle();
    expect(briefChoice.value).toBe('5');
    expect(callsOf('assign_template').map(([, a]) => a)).toEqual([
      { scope: 'cluster', ids: [1], templateId: 5 },
      { scope: 'brief', ids: [13], templateId: 5 },
    ]);
  });

  it('draws a long cluster a window at a time, every line choosing from one load of the templates', async () => {
    const briefs = Array.from({ length: 2008 }, (_, i) => clusterBrief(100 + i, { template_id: i % 2 ? 5 : null }));
    tables.answers.get_cluster = { cluster: { id: 1, name: 'Garden TOOLS', site_id: 3 }, briefs };
    await openFirst();
    const lines = document.querySelectorAll('[data-brief]');
    expect(lines.length).toBeGreaterThan(5);
    expect(lines.length).toBeLessThan(100);
    // One load for the whole dialog: the cluster's own choice and every line share it.
    expect(callsOf('list_templates').length).toBe(1);
    expect((within(briefLine(101)).getByRole('combobox', { name: 'Template' }) as HTMLSelectElement).value).toBe('5');
    expect((within(briefLine(100)).getByRole('combobox', { name: 'Template' }) as HTMLSelectElement).value).toBe('');
    fireEvent.change(within(briefLine(102)).getByRole('combobox', { name: 'Template' }), { target: { value: '5' } });
    await settle();
    expect(callsOf('assign_template').map(([, a]) => a)).toEqual([{ scope: 'brief', ids: [102], templateId: 5 }]);
    expect((within(briefLine(102)).getByRole('combobox', { name: 'Template' }) as HTMLSelectElement).value).toBe('5');
  });
});
