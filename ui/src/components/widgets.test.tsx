import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { LanguageProvider } from '../i18n/language';
import { confirmDialog, DialogHost, promptDialog } from './dialog';
import { statusHue } from './statusColours';
import { NoteLine, QualityBadge, StatusBadge } from './widgets';

afterEach(cleanup);

describe('QualityBadge', () => {
  it.each([
    [79.6, 0, '80', 'hue-amber', 'All checks passed'],
    [59.99, 0, '60', 'hue-red', 'All checks passed'],
    [80, 2, '80 · 2✗', 'hue-green', '2 check(s) below the threshold'],
    [0, 0, '0', 'hue-red', 'All checks passed'],
    [60, 1, '60 · 1✗', 'hue-amber', '1 check(s) below the threshold'],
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
