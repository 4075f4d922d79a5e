import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flush } from '../../test/deferred';
import { siteRow } from '../../test/records';
import { callsOf, scriptCommands } from '../../test/scriptedInvoke';
import { CategoriesView } from './CategoriesView';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const tables = scriptCommands(() => ({
  list_sites: [siteRow({ id: 3, name: 'Dogs' }), siteRow({ id: 4, name: 'Cats' })],
  list_categories: [],
  import_categories: '2 imported, 1 skipped',
  save_category: 11,
}));
afterEach(cleanup);

async function settle() {
  await act(async () => {
    await flush();
  });
}

async function chooseFile(text: string) {
  const input = document.querySelector('input[type="file"]') as HTMLInputElement;
  fireEvent.change(input, { target: { files: [new File([text], 'categories.tsv')] } });
  await settle();
  await settle();
}

describe('CategoriesView', () => {
  it('imports a pasted spreadsheet in one call, notes the answer and reloads', async () => {
    render(<CategoriesView />);
    await settle();
    const loads = callsOf('list_categories').length;
    await chooseFile('site\tname\tdescription\r\nDogs\tFood, dry\tKibble\r\nCats\tToys\r\ndogs.nl\tWalks\t\r\n');
    expect(callsOf('import_categories').map(([, args]) => args)).toEqual([
      {
        rows: [
          { site_name: 'Dogs', name: 'Food, dry', description: 'Kibble' },
          { site_name: 'Cats', name: 'Toys', description: '' },
          { site_name: 'dogs.nl', name: 'Walks', description: '' },
        ],
      },
    ]);
    expect(screen.getByRole('status').textContent).toBe('✓ 2 imported, 1 skipped');
    expect(callsOf('list_categories').length).toBe(loads + 1);
  });

  it('shows the refusal of an import', async () => {
    tables.failures.import_categories = 'Unknown site: Birds';
    render(<CategoriesView />);
    await settle();
    await chooseFile('site,name\nBirds,Seeds');
    expect(screen.getByRole('alert').textContent).toBe('✗ Unknown site: Birds');
  });

  it('adds to the first site until another is chosen, then clears the form', async () => {
    render(<CategoriesView />);
    await settle();
    const [name, description] = screen.getAllByRole('textbox') as HTMLInputElement[];
    const add = screen.getByRole('button', { name: 'Add' }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    fireEvent.change(name!, { target: { value: 'Food' } });
    fireEvent.change(description!, { target: { value: 'All about food' } });
    fireEvent.click(add);
    await settle();
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '4' } });
    fireEvent.change(name!, { target: { value: 'Toys' } });
    fireEvent.click(add);
    await settle();
    expect(callsOf('save_category').map(([, args]) => args)).toEqual([
      { category: { site_id: 3, name: 'Food', description: 'All about food' } },
      { category: { site_id: 4, name: 'Toys', description: '' } },
    ]);
    expect(name!.value).toBe('');
  });

  it('shows why a category was refused and keeps what was typed', async () => {
    tables.failures.save_category = 'A category with that name exists';
    render(<CategoriesView />);
    await settle();
    const [name] = screen.getAllByRole('textbox') as HTMLInputElement[];
    fireEvent.change(name!, { target: { value: 'Food' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('✗ A category with that name exists');
    expect(name!.value).toBe('Food');
  });
});
