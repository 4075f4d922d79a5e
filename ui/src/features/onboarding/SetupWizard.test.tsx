import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../App';
import { LanguageProvider } from '../../i18n/language';
import { callsOf, answerInvokeFrom } from '../../test/scriptedInvoke';
import { siteRow } from '../../test/records';
import { SetupWizard } from './SetupWizard';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

let answers: Record<string, unknown> = {};
let failures: Record<string, string> = {};

beforeEach(() => {
  localStorage.clear();
  answers = { content_languages: [{ code: 'en', name: 'English' }], pipeline_stats: { briefs: [], articles: [], daily: [], sites: [] } };
  failures = {};
  answerInvokeFrom(
    () => answers,
    () => failures,
  );
});
afterEach(cleanup);

const wizard = (mode: 'first' | 'site', exit = vi.fn()) =>
  render(
    <LanguageProvider>
      <SetupWizard mode={mode} exit={exit} />
    </LanguageProvider>,
  );

describe('the first-run rule', () => {
  const progress = JSON.stringify({ step: 'keys', siteId: 1 });
  it.each([
    ['no key and no site', {}, [], 'Welcome to Quorvane'],
    ['a key but no site', { anthropic_api_key: 'sk' }, [], 'Welcome to Quorvane'],
    ['an OpenAI key and a site', { openai_api_key: 'sk' }, [siteRow({ id: 1 })], null],
    ['onboarding done, with nothing', { onboarding_done: '1' }, [], null],
    ['a key, a site and a wizard left half way', { anthropic_api_key: 'sk', wizard_progress: progress }, [siteRow({ id: 1 })], 'Connect your AI'],
  ])('%s: the wizard opens by itself at %s', async (_name, settings, sites, heading) => {
    answers.get_settings = settings;
    answers.list_sites = sites;
    render(<App />);
    // The whole shell renders first; on a busy machine that takes a while.
    if (heading) expect(await screen.findByText(heading, {}, { timeout: 8000 })).toBeTruthy();
    else {
      await waitFor(() => expect(callsOf('list_sites').length).toBeGreaterThan(0), { timeout: 8000 });
      expect(screen.queryByText('Welcome to Quorvane')).toBeNull();
      expect(screen.getByRole('navigation', { name: 'Navigation' })).toBeTruthy();
    }
  }, 20_000);
});

describe('the wizard frame', () => {
  it('starts a new website at its website step when a Claude key is stored', async () => {
    answers.get_settings = { anthropic_api_key: 'sk-ant' };
    wizard('site');
    expect(await screen.findByText('Which website are we writing for?')).toBeTruthy();
    expect(screen.getByText('Step 2 of 8: Your website')).toBeTruthy();
    answers.get_settings = {};
    cleanup();
    wizard('site');
    expect(await screen.findByText('Connect your AI')).toBeTruthy();
  });

  it('resumes at the saved step with its site, and starts over when that site is gone', async () => {
    answers.get_settings = { wizard_progress: JSON.stringify({ step: 'brand', siteId: 4 }) };
    answers.list_sites = [siteRow({ id: 4, name: 'Dogs', domain: 'dogs.test' })];
    answers.site_scan_website = 'scan';
    answers.site_setup_prefill = ['About dogs', '', '', '', '', '', ''];
    wizard('first');
    expect(await screen.findByText('Tell me about your business')).toBeTruthy();
    expect(callsOf('site_scan_website')[0]?.[1]).toEqual({ domain: 'dogs.test' });
    // Seven answers are not eight: all stay empty.
    expect(screen.getAllByRole('textbox').every((box) => (box as HTMLTextAreaElement).value === '')).toBe(true);
    cleanup();
    answers.list_sites = [];
    wizard('first');
    expect(await screen.findByText('Welcome to Quorvane')).toBeTruthy();
  });

  it('stores the progress on every step and the done flag on leaving', async () => {
    const exit = vi.fn();
    answers.get_settings = {};
    wizard('first', exit);
    fireEvent.click(await screen.findByRole('button', { name: "Let's start" }));
    expect(await screen.findByText('Connect your AI')).toBeTruthy();
    expect(callsOf('save_settings').map(([, a]) => a)).toEqual([
      { values: { wizard_progress: JSON.stringify({ step: 'keys', siteId: 0 }) } },
    ]);
    fireEvent.click(screen.getByRole('button', { name: "I'll do this later" }));
    await waitFor(() => expect(exit).toHaveBeenCalledWith(undefined));
    expect(callsOf('save_settings').at(-1)?.[1]).toEqual({ values: { onboarding_done: '1', wizard_progress: '' } });
  });
});

describe('the keys step', () => {
  it('blocks Continue while a filled key fails its test, and saves the trimmed keys', async () => {
    answers.get_settings = { anthropic_api_key: 'sk-ant-stored' };
    failures.test_api_key = 'Serper 401';
    wizard('first');
    fireEvent.click(await screen.findByRole('button', { name: "Let's start" }));
    const proceed = await screen.findByRole('button', { name: 'Continue' });
    expect((proceed as HTMLButtonElement).disabled).toBe(false);
    fireEvent.change(screen.getByLabelText('Serper'), { target: { value: ' bad-key ' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Test' })[3]!);
    expect(await screen.findByText('✗ This key does not work')).toBeTruthy();
    expect(screen.getByText('Serper 401')).toBeTruthy();
    expect((proceed as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Serper'), { target: { value: '' } });
    expect((proceed as HTMLButtonElement).disabled).toBe(false);
    failures = {};
    fireEvent.change(screen.getByLabelText('Pixabay'), { target: { value: '  pix  ' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Test' })[2]!);
    await waitFor(() => expect(screen.getAllByText('✓ Works')).toHaveLength(2));
    expect(callsOf('test_api_key').at(-1)?.[1]).toEqual({ provider: 'pixabay', apiKey: 'pix' });
    fireEvent.click(proceed);
    await screen.findByText('Which website are we writing for?');
    expect(callsOf('save_settings').map(([, a]) => a)).toContainEqual({
      values: { text_provider: 'anthropic', anthropic_api_key: 'sk-ant-stored', pixabay_api_key: 'pix' },
    });
  });
});
