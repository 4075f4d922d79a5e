import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../i18n/language';
import { noteText } from '../../i18n/note';
import { LANGUAGE_STORAGE_KEY, makeTranslator } from '../../i18n/translate';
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
afterEach(() => {
  cleanup();
  localStorage.removeItem(LANGUAGE_STORAGE_KEY);
});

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

  const notThePlugin =
    "The language site answered with a page of its own instead of the Quorvane plugin, so the translation did not reach the plugin. If WordPress on that site uses Plain permalinks, enter the address that its plugin's settings page shows (it ends in index.php?rest_route=/quorvane/v1/article) as the Plugin webhook URL of this language version (site settings, Translations), then translate again.";
  it.each([
    [
      'en',
      [notThePlugin, 'Target site URL is missing', 'Target site answered 500 Internal Server Error: down'],
    ],
    [
      'nl',
      [
        'De taalsite antwoordde met een eigen pagina in plaats van de Quorvane-plugin, dus de vertaling kwam niet bij de plugin aan. Gebruikt WordPress op die site de permalinkinstelling Eenvoudig, vul dan het adres in dat de instellingenpagina van de plugin daar toont (het eindigt op index.php?rest_route=/quorvane/v1/article) als Webhook-URL van de plugin van deze taalversie (site-instellingen, Vertalingen) en vertaal opnieuw.',
        'De URL van de doelsite ontbreekt',
        'De doelsite antwoordde 500 Internal Server Error: down',
      ],
    ],
    [
      'es',
      [
        'El sitio del idioma respondió con una página propia en lugar del plugin de Quorvane, así que la traducción no llegó al plugin. Si WordPress usa en ese sitio los enlaces permanentes Simple, escribe la dirección que muestra la página de ajustes de su plugin (termina en index.php?rest_route=/quorvane/v1/article) como URL del webhook del plugin de esta versión de idioma (ajustes del sitio, Traducciones) y vuelve a traducir.',
        'Falta la URL del sitio de destino',
        'El sitio de destino respondió 500 Internal Server Error: down',
      ],
    ],
  ])("shows a language site's failures in the owner's language (%s)", async (language, shown) => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
    tables.answers.list_translations = [
      { language: 'en', status: 'failed', url: null, error: notThePlugin },
      { language: 'de', status: 'failed', url: null, error: 'Target site URL is missing' },
      { language: 'fr', status: 'failed', url: null, error: 'Target site answered 500 Internal Server Error: down' },
    ];
    render(<LanguageProvider>{boxFor(4, [])}</LanguageProvider>);
    await settle();
    const lines = Array.from(screen.getByTestId('translations-box').querySelectorAll('div.small'), (row) => row.textContent ?? '');
    expect(lines.map((line) => line.slice(line.indexOf(' — ') + 3))).toEqual(shown);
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
