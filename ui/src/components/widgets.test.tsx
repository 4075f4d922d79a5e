import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { LanguageProvider } from '../i18n/language';
import { confirmDialog, DialogHost, promptDialog } from './dialog';
import { statusHue } from './statusColours';
import { EmptyState, Modal, NoteLine, QualityBadge, SiteField, SiteFilter, StatusBadge } from './widgets';

afterEach(cleanup);

describe('QualityBadge', () => {
  it.each([
    [79.6, 0, '80', 'hue-amber', 'All checks passed'],
    [59.99, 0, '60', 'hue-red', 'All checks passed'],
    [80, 2, '80 · 2✗', 'hue-green', '2 checks below the threshold'],
    [0, 0, '0', 'hue-red', 'All checks passed'],
    [60, 1, '60 · 1✗', 'hue-amber', '1 check below the threshold'],
  ])('score %j with %j failed shows %j in %s', (score, failed, text, hue, title) => {
    const { container } = render(<QualityBadge score={score} failed={failed} />);
    const pill = container.firstElementChild as HTMLElement;
    expect(pill.textContent).toBe(text);
    expect(pill.className).toContain(hue);
    expect(pill.title).toBe(title);
  });

  it('shows nothing without a score', () => {
    const { container } = render(<QualityBadge score={null} />);
    expect(container.innerHTML).toBe('');
  });
});

describe('StatusBadge', () => {
  it.each([
    ['en', 'pending_approval', 'pending approval', 'hue-orange'],
    ['nl', 'pending_approval', 'wacht op goedkeuring', 'hue-orange'],
    ['es', 'wp_draft', 'borrador en WordPress', 'hue-sky'],
    ['en', 'something_new', 'something new', 'hue-grey'],
  ])('in %s %j reads %j', (language, status, text, hue) => {
    localStorage.setItem('qv_ui_lang', language);
    const { container } = render(
      <LanguageProvider>
        <StatusBadge status={status} />
      </LanguageProvider>,
    );
    expect(container.textContent).toBe(text);
    expect((container.firstElementChild as HTMLElement).className).toContain(hue);
    localStorage.clear();
  });

  it.each([
    ['scheduled', 'indigo'],
    ['published', 'green'],
    ['rewriting', 'amber'],
    ['rejected', 'red'],
    ['approved', 'blue'],
  ])('%s is %s', (status, hue) => {
    expect(statusHue(status)).toBe(hue);
  });
});

describe('NoteLine', () => {
  it.each([
    ['', null],
    ['✓ Saved', 'note'],
    ['✗ Failed', 'note note-error'],
  ])('%j renders %j', (text, className) => {
    const { container } = render(<NoteLine text={text} />);
    expect((container.firstElementChild as HTMLElement | null)?.className ?? null).toBe(className);
  });

  // A long failure is cut behind "Show all"; one of the core's owner sentences, which ends with
  // what to do, is shown whole, as is a note the view marks whole.
  const blocked = "WordPress on this site refuses its REST API to visitors (it answered rest_not_logged_in), so the request never reached the Quorvane plugin: a setting or a security plugin that disables the REST API for visitors blocks it. In that setting or plugin, allow the routes under /quorvane/v1/ (or switch the block off), then check again.";
  it.each([
    [`✗ ${'x'.repeat(400)}`, false, true],
    [`✗ ${blocked}`, false, false],
    [`⚠ Sent. ${'y'.repeat(400)}`, true, false],
  ])('%j (whole %s) is cut: %s', (text, whole, cut) => {
    render(<NoteLine text={text} whole={whole} />);
    expect(screen.queryByRole('button', { name: 'Show all' }) !== null).toBe(cut);
    if (!cut) expect(screen.getByRole(text.startsWith('✗') ? 'alert' : 'status').textContent).toContain(text.slice(2));
  });
});

describe('dialogs', () => {
  it('answer at once without a host', async () => {
    await expect(confirmDialog('Sure?')).resolves.toBe(true);
    await expect(promptDialog('Name?', 'x')).resolves.toBe('x');
  });

  it('a click beside the confirmation card answers false', async () => {
    render(<DialogHost />);
    let answer: Promise<boolean> = Promise.resolve(true);
    act(() => {
      answer = confirmDialog('Remove it?');
    });
    fireEvent.click(screen.getByText('Remove it?').closest('.dialog-layer')!);
    await expect(answer).resolves.toBe(false);
  });

  it('Escape answers none even after typing; Enter gives the text', async () => {
    render(<DialogHost />);
    let first: Promise<string | null> = Promise.resolve('');
    act(() => {
      first = promptDialog('Feedback?', 'start');
    });
    const input = screen.getByRole('textbox');
    expect((input as HTMLInputElement).value).toBe('start');
    fireEvent.change(input, { target: { value: 'typed' } });
    fireEvent.keyDown(input, { key: 'Escape' });
    await expect(first).resolves.toBeNull();

    let second: Promise<string | null> = Promise.resolve('');
    act(() => {
      second = promptDialog('Feedback?');
    });
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'shorter please' } });
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
    await expect(second).resolves.toBe('shorter please');
  });
});

// An opener button and a modal with one field; `dirty` follows whether the field was typed in.
function EditorFixture({ onClosed }: { onClosed: () => void }) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {open && (
        <Modal
          title="Edit"
          dirty={text !== ''}
          onClose={() => {
            setOpen(false);
            onClosed();
          }}
        >
          <input aria-label="Name" value={text} onChange={(e) => setText(e.target.value)} />
          <button type="button">Last</button>
        </Modal>
      )}
      <DialogHost />
    </>
  );
}

const settle = () => act(async () => {
  await Promise.resolve();
});

describe('Modal', () => {
  const openEditor = async () => {
    let closed = 0;
    render(<EditorFixture onClosed={() => (closed += 1)} />);
    const opener = screen.getByText('Open');
    opener.focus();
    fireEvent.click(opener);
    await settle();
    return { opener, closed: () => closed };
  };

  it('is a modal dialog with a labelled close button, takes the focus and gives it back', async () => {
    const { opener, closed } = await openEditor();
    const dialog = screen.getByRole('dialog', { name: 'Edit' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(screen.getByLabelText('Name'));
    expect(within(dialog).getByRole('button', { name: 'Close' })).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await settle();
    expect(closed()).toBe(1);
    expect(document.activeElement).toBe(opener);
  });

  it('keeps Tab and Shift+Tab inside the card', async () => {
    await openEditor();
    const last = screen.getByText('Last');
    last.focus();
    fireEvent.keyDown(last, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(last);
  });

  it.each([
    ['a click beside the card', () => fireEvent.click(document.querySelector('.modal-layer')!)],
    ['Escape', () => fireEvent.keyDown(document.activeElement!, { key: 'Escape' })],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
  ])('with changes, %s asks first: Cancel keeps the input, Discard closes', async (_way, close) => {
    const { closed } = await openEditor();
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'half typed' } });
    close();
    await settle();
    const question = screen.getByRole('alertdialog');
    expect(question.textContent).toContain('Discard your changes?');
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.click(within(question).getByText('Cancel'));
    await settle();
    expect(closed()).toBe(0);
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('half typed');
    close();
    await settle();
    fireEvent.click(within(screen.getByRole('alertdialog')).getByText('Discard'));
    await settle();
    expect(closed()).toBe(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('without changes a click beside the card closes it at once', async () => {
    const { closed } = await openEditor();
    fireEvent.click(document.querySelector('.modal-layer')!);
    await settle();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(closed()).toBe(1);
  });

  it('Escape on a question over the editor answers only the question', async () => {
    const { closed } = await openEditor();
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'x' } });
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await settle();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await settle();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(closed()).toBe(0);
  });
});

describe('confirmations', () => {
  it('name their action, mark it destructive and focus Cancel', async () => {
    render(<DialogHost />);
    let answer: Promise<boolean> = Promise.resolve(true);
    act(() => {
      answer = confirmDialog('Delete the brief "Puppy"?', { confirm: 'Delete', destructive: true });
    });
    await settle();
    const question = screen.getByRole('alertdialog');
    expect(question.getAttribute('aria-modal')).toBe('true');
    const action = within(question).getByRole('button', { name: 'Delete' });
    expect(action.className).toContain('btn-danger');
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await expect(answer).resolves.toBe(false);
  });
});

describe('EmptyState', () => {
  it('shows its text after a good load, and the error with a working retry after a failed one', () => {
    const { container, rerender } = render(<EmptyState text="No sites connected yet." error="" />);
    expect(container.textContent).toBe('No sites connected yet.');
    let retried = 0;
    rerender(<EmptyState text="No sites connected yet." error="Database is locked" retry={() => (retried += 1)} />);
    expect(screen.getByRole('alert').textContent).toContain('✗ Database is locked');
    expect(container.textContent).not.toContain('No sites connected yet.');
    fireEvent.click(screen.getByText('Try again'));
    expect(retried).toBe(1);
  });
});

describe('SiteFilter', () => {
  const sites = [
    { id: 3, name: 'Tea shop' },
    { id: 12, name: 'Coffee blog' },
  ];

  /** The filter as a view holds it: its own state, reported on every change. */
  function Held({ initial, allLabel, onSeen }: { initial: number | null; allLabel?: string; onSeen: (id: number | null) => void }) {
    const [value, setValue] = useState(initial);
    return (
      <SiteFilter
        sites={sites}
        value={value}
        allLabel={allLabel}
        optionLabel={allLabel === undefined ? undefined : (site) => `Only ${site.name}`}
        onChange={(id) => {
          onSeen(id);
          setValue(id);
        }}
      />
    );
  }

  it.each([
    ['with an option for all sites', 'All sites', null, ['All sites', 'Only Tea shop', 'Only Coffee blog'], '', [12, null, 3]],
    ['with one site always chosen', undefined, 12, ['Tea shop', 'Coffee blog'], '12', [3, 12]],
  ])('%s shows its options and hands over ids and null', (_case, allLabel, initial, options, shown, choices) => {
    const seen: (number | null)[] = [];
    render(<Held initial={initial} allLabel={allLabel} onSeen={(id) => seen.push(id)} />);
    const select = screen.getByRole('combobox', { name: 'Site' }) as HTMLSelectElement;
    expect(within(select).getAllByRole('option').map((option) => option.textContent)).toEqual(options);
    expect(select.value).toBe(shown);
    for (const choice of choices) fireEvent.change(select, { target: { value: choice === null ? '' : String(choice) } });
    expect(seen).toEqual(choices);
    expect(select.value).toBe(String(choices.at(-1)));
  });

  it("in a form is named by its field's label and hands over ids and null the same way", () => {
    const seen: (number | null)[] = [];
    function Form() {
      const [value, setValue] = useState<number | null>(3);
      return (
        <SiteField
          label="Available for"
          sites={sites}
          value={value}
          allLabel="All sites"
          onChange={(id) => {
            seen.push(id);
            setValue(id);
          }}
        />
      );
    }
    render(<Form />);
    expect(screen.queryByRole('combobox', { name: 'Site' })).toBeNull();
    const select = screen.getByRole('combobox', { name: 'Available for' }) as HTMLSelectElement;
    expect(select.closest('label')?.className).toBe('field');
    expect(within(select).getAllByRole('option').map((option) => option.textContent)).toEqual([
      'All sites',
      'Tea shop',
      'Coffee blog',
    ]);
    expect(select.value).toBe('3');
    fireEvent.change(select, { target: { value: '' } });
    fireEvent.change(select, { target: { value: '12' } });
    expect(seen).toEqual([null, 12]);
    expect(select.value).toBe('12');
  });
});
