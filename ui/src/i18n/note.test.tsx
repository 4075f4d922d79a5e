import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { es } from './es';
import { LanguageProvider, LanguageSwitch } from './language';
import { nl } from './nl';
import { useNote } from './note';
import type { NoteText, SetNote } from './note';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

/** Shows a note of `useNote` and records the setter it got at every render. */
function mount(initial?: NoteText) {
  const setters: SetNote[] = [];
  function Probe() {
    const [note, setNote] = useNote(initial);
    setters.push(setNote);
    return <output data-testid="note">{note}</output>;
  }
  render(
    <LanguageProvider>
      <LanguageSwitch />
      <Probe />
    </LanguageProvider>,
  );
  const setNote = (note: NoteText) => act(() => setters.at(-1)?.(note));
  const choose = (label: 'EN' | 'NL' | 'ES') => fireEvent.click(screen.getByRole('button', { name: label }));
  const shown = () => screen.getByTestId('note').textContent;
  return { setters, setNote, choose, shown };
}

describe('useNote', () => {
  it('puts a note made of interface texts into the language chosen while it shows', () => {
    const { setNote, choose, shown } = mount();
    setNote((t) => `✓ ${t('Saved')}`);
    expect(shown()).toBe('✓ Saved');
    choose('NL');
    expect(shown()).toBe(`✓ ${nl['Saved']}`);
    choose('ES');
    expect(shown()).toBe(`✓ ${es['Saved']}`);
    choose('EN');
    expect(shown()).toBe('✓ Saved');
  });

  it('shows a text note as it is in every language, and a later note replaces the earlier one', () => {
    const { setNote, choose, shown } = mount((t) => t('Publishing…'));
    expect(shown()).toBe('Publishing…');
    setNote('✗ Saved to /home/owner/Downloads');
    choose('NL');
    expect(shown()).toBe('✗ Saved to /home/owner/Downloads');
    setNote((t) => t('Publishing…'));
    expect(shown()).toBe(nl['Publishing…']);
    setNote('');
    expect(shown()).toBe('');
  });

  it('hands out the same setter at every render', () => {
    const { setters, setNote, choose } = mount();
    setNote((t) => t('Saved'));
    choose('NL');
    setNote('x');
    choose('ES');
    expect(setters.length).toBeGreaterThan(4);
    expect(new Set(setters).size).toBe(1);
  });
});
