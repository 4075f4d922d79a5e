import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { onDataChanged } from '../../lib/bridge';
import { scriptCommands } from '../../test/scriptedInvoke';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const COULD_NOT_LOAD = 'The dashboard could not be loaded. It loads again once the app answers.';
const STALE = /^These figures are from \d\d:\d\d; they could not be loaded again\.$/;

const away = { list_sites: 'Failed to fetch', get_settings: 'Failed to fetch', pipeline_stats: 'Failed to fetch' };

function statsWith(pending: number) {
  return { briefs: [{ status: 'pending', n: pending }], articles: [], daily: [], sites: [] };
}

// The view keeps its last figures between openings, so each test takes a fresh copy of it.
async function freshDashboard() {
  vi.resetModules();
  const { DashboardView } = await import('./DashboardView');
  return () => render(<DashboardView navigate={() => {}} openWizard={() => {}} />);
}

const tile = (label: string) => screen.queryByText(label)?.closest('button')?.querySelector('.tile-number')?.textContent;

const tables = scriptCommands(() => ({ list_sites: [{ id: 1 }, { id: 2 }], get_settings: {}, pipeline_stats: statsWith(3) }));
afterEach(cleanup);

describe('the dashboard while the core is away', () => {
  it('says it could not load, with no figures and no first-start text, when nothing loaded yet', async () => {
    tables.failures = away;
    const show = await freshDashboard();
    show();
    expect((await screen.findByRole('alert')).textContent).toBe(COULD_NOT_LOAD);
    expect(screen.queryByText('Connected sites')).toBeNull();
    expect(screen.queryByText('Get started:')).toBeNull();
    expect(screen.queryByText('No activity yet')).toBeNull();
  });

  it('opened again keeps the figures it last loaded and says they are old, then loads anew once the core is back', async () => {
    const show = await freshDashboard();
    show();
    await waitFor(() => expect(tile('Queued')).toBe('3'));
    // Two sites but no AI key: the first-start banner is right here.
    expect(screen.getByText('Get started:')).toBeTruthy();
    cleanup();

    tables.failures = away;
    show();
    expect(tile('Connected sites')).toBe('2');
    expect(tile('Queued')).toBe('3');
    await waitFor(() => expect(screen.getByRole('status').textContent).toMatch(STALE));
    expect(tile('Queued')).toBe('3');
    expect(screen.queryByText('Get started:')).toBeNull();
    expect(screen.queryByText(COULD_NOT_LOAD)).toBeNull();

    // The core is back: the page's stream announces a change and the view loads again.
    tables.failures = {};
    tables.answers = { ...tables.answers, get_settings: { anthropic_api_key: 'set' }, pipeline_stats: statsWith(5) };
    const listeners = vi.mocked(onDataChanged).mock.calls.map(([listener]) => listener);
    act(() => listeners.forEach((listener) => listener()));
    await waitFor(() => expect(tile('Queued')).toBe('5'));
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByText('Get started:')).toBeNull();
  });
});
