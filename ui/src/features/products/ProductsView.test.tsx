import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider, LanguageSwitch } from '../../i18n/language';
import type { ProductArticleRow } from './api';
import { flush } from '../../test/deferred';
import { siteRow } from '../../test/records';
import { callsOf, scriptCommands } from '../../test/scriptedInvoke';
import { ProductsView } from './ProductsView';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const article = (fields: Partial<ProductArticleRow> = {}): ProductArticleRow => ({
  id: 7,
  title: 'Airfryer review',
  status: 'published',
  site_id: 3,
  site_name: 'Keuken',
  wordpress_post_id: '42',
  wordpress_url: null,
  tracked_links: 2,
  last_checked: null,
  history_count: 0,
  ...fields,
});

const tables = scriptCommands(() => ({
  list_sites: [siteRow({ id: 3, name: 'Keuken' }), siteRow({ id: 4, name: 'Tuin' })],
  product_articles_list: [article()],
  product_briefs_list: [],
  list_categories: [],
  product_prices_run_now: { updated: 1, failed: 0, skipped: 2 },
  product_page_create: 12,
  product_price_history: [],
}));
afterEach(cleanup);

async function settle() {
  await act(async () => {
    await flush();
  });
}

describe('ProductsView', () => {
  it('reads the first site until another is chosen', async () => {
    render(<ProductsView />);
    await settle();
    expect(callsOf('product_articles_list').at(-1)?.[1]).toEqual({ siteId: 3 });
    expect(screen.getByText('never')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Site'), { target: { value: '4' } });
    await settle();
    expect(callsOf('product_articles_list').at(-1)?.[1]).toEqual({ siteId: 4 });
    expect(callsOf('product_briefs_list').at(-1)?.[1]).toEqual({ siteId: 4 });
  });

  it('opens on the site with articles when the first listed site is empty', async () => {
    tables.answers.list_sites = [siteRow({ id: 3, name: 'Keuken' }), siteRow({ id: 4, name: 'Tuin', article_count: 2 })];
    render(<ProductsView />);
    await settle();
    expect(callsOf('product_articles_list').map((call) => call[1])).toEqual([{ siteId: 4 }]);
    expect((screen.getByLabelText('Site') as HTMLSelectElement).value).toBe('4');
  });

  it('reports the price check with its counts', async () => {
    render(<ProductsView />);
    await settle();
    fireEvent.click(screen.getByText('Check prices now'));
    await settle();
    expect(callsOf('product_prices_run_now')[0]?.[1]).toEqual({ force: true });
    expect(screen.getByRole('status').textContent).toBe('✓ Prices checked: 1 updated, 2 skipped, 0 failed');
  });

  it('creates a page once title, keyword and a product are given, keeping the form on failure', async () => {
    render(<ProductsView />);
    await settle();
    fireEvent.click(screen.getByText('+ New product page'));
    const dialog = screen.getByRole('dialog');
    const create = within(dialog).getByText('Create') as HTMLButtonElement;
    fireEvent.change(within(dialog).getByLabelText(/^Page title/), { target: { value: 'Best fryers' } });
    fireEvent.change(within(dialog).getByLabelText('Focus keyword'), { target: { value: 'best fryer' } });
    expect(create.disabled).toBe(true);
    const names = within(dialog).getByPlaceholderText('Add a product name');
    for (const value of [' Philips ', 'Philips', 'Tefal']) {
      fireEvent.change(names, { target: { value } });
      fireEvent.keyDown(names, { key: 'Enter' });
    }
    expect(within(dialog).getByText('Product names (2/15)')).toBeTruthy();
    fireEvent.keyDown(names, { key: 'Backspace' });
    expect(within(dialog).getByText('Product names (1/15)')).toBeTruthy();
    expect(create.disabled).toBe(false);

    tables.failures = { product_page_create: 'Site not found' };
    fireEvent.click(create);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('✗ Site not found');
    expect(screen.getByRole('dialog')).toBeTruthy();

    tables.failures = {};
    fireEvent.click(create);
    await settle();
    expect(callsOf('product_page_create').at(-1)?.[1]).toEqual({
      siteId: 3,
      title: 'Best fryers',
      focusKeyword: 'best fryer',
      secondaryKeywords: [],
      productNames: ['Philips'],
      categoryId: null,
    });
    expect(screen.getByRole('status').textContent).toBe('✓ Product page queued');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows the recorded prices of an article', async () => {
    tables.answers.product_articles_list = [article({ history_count: 1, last_checked: '2026-03-01 08:00:00' })];
    tables.answers.product_price_history = [
      { id: 1, ean: '871', provider: 'bolcom', price: 129.99, currency: 'EUR', fetched_at: '2026-03-01 08:00:00' },
    ];
    render(<ProductsView />);
    await settle();
    fireEvent.click(screen.getByText('History (1)'));
    await settle();
    const dialog = screen.getByRole('dialog', { name: 'Price history: Airfryer review' });
    expect(dialog.querySelector('td.num')?.textContent).toBe('EUR 129.99');
    expect(dialog.querySelectorAll('svg circle').length).toBe(1);
  });
});

describe('the price-check note', () => {
  it('is put into the language the owner switches to while it shows', async () => {
    localStorage.clear();
    render(
      <LanguageProvider>
        <LanguageSwitch />
        <ProductsView />
      </LanguageProvider>,
    );
    await settle();
    fireEvent.click(screen.getByText('Check prices now'));
    await settle();
    const note = () => screen.getByRole('status').textContent;
    expect(note()).toBe('✓ Prices checked: 1 updated, 2 skipped, 0 failed');
    fireEvent.click(screen.getByRole('button', { name: 'NL' }));
    expect(note()).toBe('✓ Prijzen gecontroleerd: 1 bijgewerkt, 2 overgeslagen, 0 mislukt');
    fireEvent.click(screen.getByRole('button', { name: 'ES' }));
    expect(note()).toBe('✓ Precios comprobados: 1 actualizados, 2 omitidos, 0 fallidos');
    expect(callsOf('product_prices_run_now')).toHaveLength(1);
    localStorage.clear();
  });
});
