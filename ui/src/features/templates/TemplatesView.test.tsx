import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DialogHost } from '../../components/dialog';
import { flush } from '../../test/deferred';
import { callsOf, scriptCommands } from '../../test/scriptedInvoke';
import { LanguageProvider } from '../../i18n/language';
import { storeLanguage } from '../../i18n/translate';
import { TemplatesView } from './TemplatesView';
import { draftFromRow, fieldKeyFromLabel, newTemplate, templateToSave } from './templateDraft';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const tables = scriptCommands(() => ({ list_sites: [{ id: 3, name: 'Dogs' }], list_templates: [], save_template: 9 }));
afterEach(() => {
  cleanup();
  localStorage.clear();
});

async function settle() {
  await act(async () => {
    await flush();
  });
}

describe('template drafts', () => {
  it.each([
    ['Cooking time (min)', 'cooking_time_min'],
    ['  \u00c4 rating!', 'rating'],
    ['Servings', 'servings'],
  ])('keys %j as %j', (label, key) => {
    expect(fieldKeyFromLabel(label)).toBe(key);
  });

  it('drops blank fields, keys new ones from the label and keeps saved keys', () => {
    const draft = {
      ...newTemplate(),
      name: 'Recipe',
      fields: [
        { key: 'servings', label: 'Portions' },
        { key: '', label: '   ' },
        { key: '', label: 'Cooking time (min)' },
        { key: '', label: 'cooking time min' },
      ],
    };
    expect(templateToSave(draft).fields).toEqual([
      { key: 'servings', label: 'Portions' },
      { key: 'cooking_time_min', label: 'Cooking time (min)' },
      { key: 'cooking_time_min', label: 'cooking time min' },
    ]);
  });

  it('opens a template with invalid fields text with no fields', () => {
    expect(draftFromRow({ id: 1, name: 'X', fields: 'not json', match_intents: '["comparison"]' })).toMatchObject({
      fields: [],
      match_intents: ['comparison'],
    });
  });
});

describe('TemplatesView', () => {
  it('creates a template with a keyed extra field and 1500 words', async () => {
    render(<TemplatesView />);
    await settle();
    expect(screen.getByText('No templates yet.')).toBeTruthy();
    fireEvent.click(screen.getByText('+ New template'));
    const dialog = screen.getByRole('dialog', { name: 'New template' });
    expect((within(dialog).getByText('Save') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(within(dialog).getByPlaceholderText('e.g. Recipe, Review, How-to'), { target: { value: 'Recipe' } });
    fireEvent.click(within(screen.getByRole('dialog')).getByText('+ Add field'));
    fireEvent.change(screen.getByPlaceholderText('Field name, e.g. Servings'), { target: { value: 'Cooking time (min)' } });
    fireEvent.click(screen.getByText('Save'));
    await settle();
    expect(callsOf('save_template')[0]?.[1]).toEqual({
      template: {
        name: 'Recipe',
        description: '',
        instructions: '',
        word_count: 1500,
        site_id: null,
        match_intents: [],
        fields: [{ key: 'cooking_time_min', label: 'Cooking time (min)' }],
      },
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(callsOf('list_templates')).toHaveLength(2);
  });

  it('keeps the dialog open and shows the error when saving fails', async () => {
    tables.failures.save_template = 'A template needs a name';
    tables.answers.list_templates = [{ id: 4, name: 'Review', word_count: null, fields: '[]', match_intents: '[]', uses: 2 }];
    render(<TemplatesView />);
    await settle();
    expect(screen.getByText('used 2×')).toBeTruthy();
    fireEvent.click(screen.getByText('Edit'));
    fireEvent.click(screen.getByText('Save'));
    await settle();
    expect(callsOf('save_template')[0]?.[1]).toMatchObject({ template: { id: 4, word_count: null } });
    expect(screen.getByRole('alert').textContent).toBe('✗ A template needs a name');
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('shows a failed delete after ✗', async () => {
    tables.failures.delete_template = 'Template not found';
    tables.answers.list_templates = [{ id: 4, name: 'Review', fields: '[]', match_intents: '["commercial_hard"]', uses: 0 }];
    render(
      <>
        <TemplatesView />
        <DialogHost />
      </>,
    );
    await settle();
    expect(screen.getByText('auto: commercial hard')).toBeTruthy();
    fireEvent.click(screen.getByText('Delete'));
    await settle();
    fireEvent.click(within(screen.getByRole('alertdialog')).getByText('Delete'));
    await settle();
    expect(callsOf('delete_template')[0]?.[1]).toEqual({ id: 4 });
    expect(screen.getByRole('alert').textContent).toBe('✗ Template not found');
  });
});

describe('a built-in template in the interface language', () => {
  const comparison = {
    id: 7,
    name: 'Comparison (A vs B)',
    description: 'Side-by-side comparison with a clear winner per use case.',
    instructions: 'Structure: …',
    word_count: 1800,
    match_intents: '["comparison"]',
    fields: '[{"key":"option_a","label":"Option A"},{"key":"option_b","label":"Option B"}]',
    is_builtin: 1,
    uses: 0,
  };

  it.each([
    ['nl', 'Vergelijking (A vs B)', 'Vergelijking naast elkaar met een duidelijke winnaar per toepassing.', 'Optie A', 'Optie B'],
    ['es', 'Comparativa (A vs B)', 'Comparación lado a lado con un ganador claro para cada uso.', 'Opción A', 'Opción B'],
  ] as const)('opens in %s and saves the texts left as shown in their stored form', async (language, name, description, optionA, optionB) => {
    storeLanguage(language);
    tables.answers.list_templates = [comparison];
    render(
      <LanguageProvider>
        <TemplatesView />
      </LanguageProvider>,
    );
    await settle();
    fireEvent.click(screen.getByRole('button', { name: language === 'nl' ? 'Bewerken' : 'Editar' }));
    const dialog = screen.getByRole('dialog', { name });
    expect(within(dialog).getByDisplayValue(name)).toBeTruthy();
    expect(within(dialog).getByDisplayValue(description)).toBeTruthy();
    expect(within(dialog).getByDisplayValue(optionA)).toBeTruthy();
    // The owner renames the second field; the rest stays as it was shown.
    fireEvent.change(within(dialog).getByDisplayValue(optionB), { target: { value: 'Mijn optie' } });
    fireEvent.click(within(dialog).getByRole('button', { name: language === 'nl' ? 'Opslaan' : 'Guardar' }));
    await settle();
    expect(callsOf('save_template').at(-1)?.[1]).toMatchObject({
      template: {
        id: 7,
        name: 'Comparison (A vs B)',
        description: 'Side-by-side comparison with a clear winner per use case.',
        fields: [
          { key: 'option_a', label: 'Option A' },
          { key: 'option_b', label: 'Mijn optie' },
        ],
      },
    });
  });
});
