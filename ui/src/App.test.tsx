import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { invoke } from './lib/bridge';

vi.mock('./lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

afterEach(cleanup);

describe('App', () => {
  it('shows the name, the version and each article language with its code', async () => {
    vi.mocked(invoke).mockResolvedValue([
      { code: 'nl', name: 'Dutch' },
      { code: 'is', name: 'Icelandic' },
    ]);
    render(<App />);

    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Quorvane');
    expect(screen.getByText(`v${__APP_VERSION__}`)).toBeTruthy();
    expect(__APP_VERSION__).toMatch(/^\d+\.\d+\.\d+$/);
    const list = screen.getByRole('list', { name: 'Article languages' });
    const items = await within(list).findAllByRole('listitem');
    expect(items.map((item) => item.textContent)).toEqual(['Dutch nl', 'Icelandic is']);
    expect(vi.mocked(invoke)).toHaveBeenCalledWith('content_languages', {});
  });

  it('shows a failed load as a note beginning with ✗', async () => {
    vi.mocked(invoke).mockRejectedValue('Command content_languages not found');
    render(<App />);

    expect(await screen.findByText('✗ Command content_languages not found')).toBeTruthy();
    expect(screen.queryAllByRole('listitem')).toHaveLength(0);
  });
});
