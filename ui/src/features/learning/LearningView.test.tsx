import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../i18n/language';
import { invoke } from '../../lib/bridge';
import type { LearningOverview, LessonRow } from './api';
import { LearningView } from './LearningView';
import { oneDecimal, weekBars } from './learningFormat';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const lesson = (over: Partial<LessonRow>): LessonRow => ({
  id: 1,
  site_id: null,
  rule: 'Open with the answer.',
  rationale: 'Readers leave early.',
  status: 'active',
  enabled: 1,
  source: 'quality',
  check_type: 'tone_of_voice',
  confirmations: 2,
  used_n: 3,
  avg_score: 71.8,
  effect: -3.2,
  note: '',
  ...over,
});

const overview = (over: Partial<LearningOverview> = {}): LearningOverview => ({
  auto_learn: true,
  baseline: 75,
  last30: 82.0,
  prev30: 80.75,
  before_prompt_change: null,
  after_prompt_change: null,
  lessons: [lesson({})],
  trend: [],
  suggestions: [],
  history: [],
  ...over,
});

describe('figures', () => {
  it.each([
    [null, '–'],
    [82, '82'],
    [81.25, '81.3'],
    [1.25, '1.3'],
    [-0.04, '0'],
  ])('oneDecimal(%s) is %s', (value, text) => expect(oneDecimal(value)).toBe(text));

  it('a week above 100 gets the full height and the others scale to it, oldest first', () => {
    const bars = weekBars([
      { week: '2026-10', avg: 120, n: 4 },
      { week: '2026-09', avg: 60, n: 2 },
      { week: '2026-08', avg: null, n: 1 },
    ]);
    expect(bars.map((b) => [b.week, b.height])).toEqual([
      ['2026-08', 0],
      ['2026-09', 50],
      ['2026-10', 100],
    ]);
    expect(weekBars([{ week: '2026-01', avg: 80, n: 1 }])[0]?.height).toBe(80);
  });
});

describe('the learned rules view', () => {
  let answers: Record<string, (args: Record<string, unknown>) => unknown>;
  beforeEach(() => {
    localStorage.clear();
    answers = {
      list_sites: () => [{ id: 7, name: 'Coffee site' }],
      learning_overview: () => overview(),
    };
    vi.mocked(invoke).mockReset();
    vi.mocked(invoke).mockImplementation(async (name: string, args: object) => {
      const answer = answers[name];
      if (!answer) throw `unexpected ${name}`;
      return answer(args as Record<string, unknown>);
    });
  });
  afterEach(cleanup);

  const show = () =>
    render(
      <LanguageProvider>
        <LearningView />
      </LanguageProvider>,
    );
  const calls = (name: string) => vi.mocked(invoke).mock.calls.filter(([n]) => n === name);

  it('shows the cards, the change since the previous 30 articles and the rule line', async () => {
    show();
    expect(await screen.findByText('(+1.3)')).toBeTruthy();
    expect(screen.getByText('(+1.3)').className).toBe('lr-good');
    expect(screen.getByText('Quality, last 30 articles').previousElementSibling?.textContent).toBe('82 (+1.3)');
    expect(screen.getByText('Active rules').previousElementSibling?.textContent).toBe('1');
    const meta = screen.getByText('Open with the answer.').nextElementSibling?.textContent;
    expect(meta).toBe('active quality · tone of voice · confirmed 2× · used 3× · avg 71.8 (-3.2 vs baseline)');
    expect(screen.getByText('No articles yet')).toBeTruthy();
  });

  it('without prev30 there is no bracket', async () => {
    answers.learning_overview = () => overview({ prev30: null });
    show();
    expect(await screen.findByText('Quality, last 30 articles')).toBeTruthy();
    expect(screen.getByText('Quality, last 30 articles').previousElementSibling?.textContent).toBe('82');
  });

  it('draws one bar per week, oldest first, with the count as its tooltip', async () => {
    answers.learning_overview = () =>
      overview({
        trend: [
          { week: '2026-10', avg: 120, n: 4 },
          { week: '2026-09', avg: 60, n: 2 },
        ],
      });
    const { container } = show();
    await screen.findByText('Quality per week');
    const bars = [...container.querySelectorAll('rect.lr-bar')];
    expect(bars.map((b) => [b.getAttribute('data-week'), b.getAttribute('height')])).toEqual([
      ['2026-09', '50'],
      ['2026-10', '100'],
    ]);
    expect(bars[0]?.textContent).toBe('2 articles');
  });

  it('adds a rule of ten characters, untrimmed, for all sites', async () => {
    answers.learning_add = () => null;
    show();
    const input = await screen.findByPlaceholderText(
      'Add your own rule, e.g. "Start with a one-sentence answer to the question in the title."',
    );
    const add = screen.getByRole('button', { name: 'Add' }) as HTMLButtonElement;
    fireEvent.change(input, { target: { value: ' 123456789 ' } });
    expect(add.disabled).toBe(true);
    fireEvent.change(input, { target: { value: ' 1234567890 ' } });
    expect(add.disabled).toBe(false);
    await act(async () => fireEvent.click(add));
    expect(calls('learning_add')).toEqual([['learning_add', { siteId: null, rule: ' 1234567890 ' }]]);
    expect(await screen.findByText('✓ Rule added')).toBeTruthy();
    expect((input as HTMLInputElement).value).toBe('');
  });

  it('keeps suggesting disabled with only candidates', async () => {
    answers.learning_overview = () => overview({ lessons: [lesson({ status: 'candidate', enabled: 1 })] });
    show();
    const button = (await screen.findByRole('button', { name: 'Suggest an improvement' })) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(screen.getByText('Waiting for confirmation').previousElementSibling?.textContent).toBe('1');
    expect(screen.getByRole('button', { name: 'Activate' })).toBeTruthy();
  });

  it('thinks while the suggestion runs, then applies it; a failure shows the error and reads nothing', async () => {
    let finish: (id: number) => void = () => {};
    answers.learning_suggest_prompt = () => new Promise((resolve) => (finish = resolve));
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Suggest an improvement' }));
    const thinking = (await screen.findByRole('button', { name: 'Thinking…' })) as HTMLButtonElement;
    expect(thinking.disabled).toBe(true);
    answers.learning_overview = () =>
      overview({
        suggestions: [
          { id: 4, site_id: null, status: 'pending', reason: 'Merged.', current_text: '', proposed_text: '- Be brief.' },
        ],
      });
    await act(async () => finish(4));
    expect(await screen.findByText('✓ Suggestion ready')).toBeTruthy();
    expect(await screen.findByText('(empty)')).toBeTruthy();
    expect(screen.getByText('- Be brief.')).toBeTruthy();

    answers.learning_apply_suggestion = () => {
      throw 'Suggestion not found';
    };
    const reads = calls('learning_overview').length;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Apply' })));
    expect(await screen.findByText('✗ Suggestion not found')).toBeTruthy();
    expect(calls('learning_overview').length).toBe(reads);
    expect(calls('learning_apply_suggestion')).toEqual([['learning_apply_suggestion', { id: 4 }]]);
  });

  it('lists versions with a roll-back link and the before and after averages', async () => {
    answers.learning_overview = () =>
      overview({
        history: [
          { id: 9, applied_at: '2026-12-01 10:00:00', rolled_back: 0 },
          { id: 8, applied_at: '2026-11-01 10:00:00', rolled_back: 1 },
        ],
        before_prompt_change: 70,
        after_prompt_change: 81.25,
      });
    answers.learning_rollback = () => null;
    show();
    expect(await screen.findByText('— rolled back', { exact: false })).toBeTruthy();
    expect(screen.getByText('81.3')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Roll back' })));
    expect(calls('learning_rollback')).toEqual([['learning_rollback', { id: 9 }]]);
    expect(await screen.findByText('✓ Rolled back')).toBeTruthy();
  });

  it('switches rules and automatic learning', async () => {
    answers.learning_set_enabled = () => null;
    answers.learning_set_auto = () => null;
    answers.learning_delete = () => null;
    show();
    const turnOff = await screen.findByRole('button', { name: 'Turn off' });
    await act(async () => fireEvent.click(turnOff));
    await act(async () => fireEvent.click(screen.getByRole('checkbox')));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Delete' })));
    expect(calls('learning_set_enabled')).toEqual([['learning_set_enabled', { id: 1, enabled: false }]]);
    expect(calls('learning_set_auto')).toEqual([['learning_set_auto', { enabled: false }]]);
    expect(calls('learning_delete')).toEqual([['learning_delete', { id: 1 }]]);
  });
});
