import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { noteText } from '../../i18n/note';
import { makeTranslator } from '../../i18n/translate';
import { onDataChanged } from '../../lib/bridge';
import { flush } from '../../test/deferred';
import { callsOf, scriptCommands } from '../../test/scriptedInvoke';
import { TranslationsBox } from './TranslationsBox';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

let dataChanged: (() => void) | null;

const tables = scriptCommands(() => ({ list_translations: [] }));

beforeEach(() => {
  dataChanged = null;
  vi.mocked(onDataChanged).mockImplementation((handler: () => void) => {
    dataChanged = handler;
    return () => {};
  });
});
afterEach(cleanup);

async function settle() {
  await act(async () => {
    await flush();
  });
}

const english = makeTranslator('en');

function boxFor(articleId: number, notes: string[]) {
  const toolAction = async (steps: () => Promise<void>) => {
    try {
      await steps();
    } catch (reason) {
      notes.push(`✗ ${String(reason)}`);
    }
  };
  return <TranslationsBox articleId={articleId} toolAction={toolAction} setToolNote={(n) => notes.push(noteText(english, n))} />;
}

async function show(articleId = 4) {
  const notes: string[] = [];
  const view = render(boxFor(articleId, notes));
  await settle();
  return { notes, view };
}

describe('the translations box', () => {
  it('shows the rows of a run that ends after "Translate now" without opening the article again', async () => {
    const { notes } = await show();
    expect(screen.getByText('No translations yet. Add language versions in the site settings.')).toBeTruthy();

    tables.answers.list_translations = [
      { language: 'de', status: 'failed', url: null, error: 'Target site URL is missing' },
      { language: 'en', status: 'done', url: 'https://dogs.com/x', error: null },
    ];
    fireEvent.click(screen.getByText('Translate now'));
    await settle();
    expect(callsOf('translate_article')[0]?.[1]).toEqual({ articleId: 4, languages: null });
    expect(notes).toEqual(['Translating in the background…']);

    act(() => dataChanged?.());
    await settle();
    const box = screen.getByTestId('translations-box');
    expect(box.textContent).toContain('DE failed — Target site URL is missing');
    expect(box.textContent).toContain('EN done');
    expect(screen.getByText('done').className).toBe('ok-text');
    expect(callsOf('list_translations').map((c) => c[1])).toEqual([{ articleId: 4 }, { articleId: 4 }]);
  });

  it('reads the rows of another article when the id changes, and shows a refused start in the note', async () => {
    const { notes, view } = await show(4);
    view.rerender(boxFor(9, notes));
    await settle();
    expect(callsOf('list_translations').at(-1)?.[1]).toEqual({ articleId: 9 });

    tables.failures.translate_article = 'Command translate_article not found';
    fireEvent.click(screen.getByText('Translate now'));
    await settle();
    expect(notes).toEqual(['✗ Command translate_article not found']);
  });
});
