import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DialogHost } from '../../components/dialog';
import { invoke } from '../../lib/bridge';
import type { BriefListRow, BriefStatus } from '../../lib/records';
import { flush } from '../../test/deferred';
import { briefRow } from '../../test/records';
import { scriptCommands } from '../../test/scriptedInvoke';
import { QueueView } from './QueueView';
import { addedBriefs, lineKeywords, secondaryKeywordsList, secondaryKeywordsText, templateHint } from './queueLogic';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const brief = (id: number, status: BriefStatus, extra: Partial<BriefListRow> = {}): BriefListRow =>
  briefRow({
    id,
    title: `Brief ${id}`,
    status,
    site_name: 'Dogs',
    focus_keyword: `kw ${id}`,
    content_intent: 'informational',
    scheduled_at: null,
    ...extra,
  });

const tables = scriptCommands(() => ({
  list_sites: [{ id: 3, name: 'Dogs' }],
  list_briefs: [],
  list_templates: [],
  brief_progress: { live: false, steps: [] },
  template_for_brief: null,
}));

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const callsOf = (name: string) => vi.mocked(invoke).mock.calls.filter(([n]) => n === name);

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    await flush();
  });
}

async function show() {
  render(
    <>
      <QueueView />
      <DialogHost />
    </>,
  );
  await settle();
}

const row = (id: number) => document.querySelector(`[data-brief="${id}"]`) as HTMLElement;

describe('queue logic', () => {
  it('edits secondary keywords as a comma list', () => {
    expect(secondaryKeywordsText('["a","b c"]')).toBe('a, b c');
    expect(secondaryKeywordsText('not json')).toBe('');
    expect(secondaryKeywordsList(' a , ,b ,')).toEqual(['a', 'b']);
  });

  it('reads the keywords of the lines as the core does', () => {
    expect(lineKeywords(' dog food \n\ncat toys | The best cat toys\r\n| no keyword\ndog food')).toEqual(['dog food', 'cat toys']);
  });

  it('picks the briefs an add made: its keywords, made since it started, once each, in queue order', () => {
    const since = Date.parse('2024-05-01T10:00:00.400Z');
    const rows = [
      brief(1, 'pending', { focus_keyword: 'dog food', created_at: '2024-04-30 09:00:00' }),
      brief(9, 'pending', { focus_keyword: 'dog food', created_at: '2024-05-01 10:00:00', scheduled_at: '2024-06-02T09:00:00Z' }),
      brief(10, 'pending', { focus_keyword: 'cat toys', created_at: '2024-05-01 10:00:01', scheduled_at: '2024-06-01T09:00:00Z' }),
      brief(11, 'pending', { focus_keyword: 'cat toys extra', created_at: '2024-05-01 10:00:01' }),
      brief(10, 'pending', { focus_keyword: 'cat toys', created_at: '2024-05-01 10:00:01', scheduled_at: '2024-06-01T09:00:00Z' }),
      brief(12, 'pending', { focus_keyword: 'cat toys', created_at: '2024-05-01 10:00:02' }),
    ];
    expect(addedBriefs(rows, ['dog food', 'cat toys'], since).map((row) => row.id)).toEqual([10, 9, 12]);
  });

  it('names where the template came from', () => {
    expect(templateHint('brief')).toBe('Chosen for this article');
    expect(templateHint('topic')).toBe("From the topic's default");
    expect(templateHint('intent')).toBe('Matched automatically by search intent');
    expect(templateHint(null)).toBe('No template matches — the writer uses its standard structure.');
  });
});

describe('QueueView', () => {
  it('reloads every 3 s while a brief is written and stops once none is', async () => {
    tables.answers.list_briefs = [brief(1, 'writing')];
    await show();
    expect(callsOf('list_briefs')).toHaveLength(1);
    await settle(3000);
    expect(callsOf('list_briefs')).toHaveLength(2);
    tables.answers.list_briefs = [brief(1, 'pending_approval')];
    await settle(3000);
    expect(callsOf('list_briefs')).toHaveLength(3);
    await settle(12_000);
    expect(callsOf('list_briefs')).toHaveLength(3);
  });

  it('never reloads on a timer when nothing is being written', async () => {
    tables.answers.list_briefs = [brief(1, 'pending')];
    await show();
    await settle(10_000);
    expect(callsOf('list_briefs')).toHaveLength(1);
  });

  it('shows the buttons of each status', async () => {
    tables.answers.list_briefs = [brief(1, 'pending_approval'), brief(2, 'failed'), brief(3, 'pending')];
    await show();
    const names = (id: number) =>
      within(row(id).querySelector<HTMLElement>('.queue-row-actions')!)
        .getAllByRole('button')
        .map((b) => b.textContent)
        .filter((text) => text !== '✕');
    expect(names(1)).toEqual(['Approve', 'Rewrite', 'Reject']);
    expect(names(2)).toEqual(['Retry']);
    expect(names(3)).toEqual(['Write now']);
  });

  it('refuses to add without a site and keeps the dialog open', async () => {
    tables.answers.list_sites = [];
    await show();
    fireEvent.click(screen.getByText('+ Add keywords'));
    fireEvent.change(screen.getByRole('dialog').querySelector('textarea')!, { target: { value: 'dog food' } });
    fireEvent.click(screen.getByText('Add to queue'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('✗ Connect a site first.');
    expect(screen.getByRole('dialog', { name: 'Add keywords' })).toBeTruthy();
    expect(callsOf('add_briefs')).toHaveLength(0);
  });

  it('adds the lines for the first site and closes the dialog', async () => {
    await show();
    fireEvent.click(screen.getByText('+ Add keywords'));
    expect((screen.getByText('Add to queue') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByRole('dialog').querySelector('textarea')!, { target: { value: 'dog food\n' } });
    fireEvent.click(screen.getByText('Add to queue'));
    await settle();
    expect(callsOf('add_briefs')[0]?.[1]).toEqual({
      siteId: 3,
      lines: 'dog food\n',
      articleType: 'general',
      contentIntent: 'informational',
      schedule: true,
      templateId: null,
    });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('confirms an add with its count and shows only the new briefs until all are asked for', async () => {
    vi.setSystemTime(new Date('2024-05-01T10:00:00.300Z'));
    const old = brief(1, 'pending', { focus_keyword: 'dog food', created_at: '2024-04-30 09:00:00' });
    const made = [
      brief(9, 'pending', { focus_keyword: 'dog food', created_at: '2024-05-01 10:00:00' }),
      brief(10, 'pending', { focus_keyword: 'cat toys', created_at: '2024-05-01 10:00:00' }),
    ];
    const queue = [old, brief(2, 'pending'), brief(3, 'failed')];
    tables.answers.add_briefs = 2;
    vi.mocked(invoke).mockImplementation(async (name: string, args?: unknown) => {
      if (name !== 'list_briefs') return tables.answers[name] ?? null;
      const search = (args as { search: string | null }).search;
      // "kw" stands for a filter the owner types, which all the queue's rows match.
      if (search === null || search === 'kw') return queue;
      return [old, ...made].filter((row) => row.focus_keyword.includes(search));
    });
    await show();
    fireEvent.click(screen.getByText('+ Add keywords'));
    fireEvent.change(screen.getByRole('dialog').querySelector('textarea')!, {
      target: { value: 'dog food\ncat toys | The best cat toys' },
    });
    fireEvent.click(screen.getByText('Add to queue'));
    await settle();
    expect(screen.getAllByRole('status')[0]?.textContent).toBe('✓ 2 briefs added to the queue.');
    expect(screen.getByText('Showing the 2 briefs you just added.')).toBeTruthy();
    expect(callsOf('list_briefs').map(([, a]) => (a as { search: string | null }).search).slice(-2)).toEqual(['dog food', 'cat toys']);
    const shown = () => [...document.querySelectorAll('[data-brief]')].map((el) => el.getAttribute('data-brief'));
    // Both unplanned: newest first, as the queue orders them.
    expect(shown()).toEqual(['10', '9']);
    expect(row(9).classList.contains('queue-row-new')).toBe(true);
    fireEvent.click(screen.getByText('Show all briefs'));
    expect(shown()).toEqual(['1', '2', '3']);
    expect(row(1).classList.contains('queue-row-new')).toBe(false);

    // A filter typed while the new briefs are shown filters the whole queue again.
    fireEvent.click(screen.getByText('+ Add keywords'));
    fireEvent.change(screen.getByRole('dialog').querySelector('textarea')!, { target: { value: 'dog food\ncat toys' } });
    fireEvent.click(screen.getByText('Add to queue'));
    await settle();
    expect(shown()).toEqual(['10', '9']);
    fireEvent.change(screen.getByPlaceholderText('Search…'), { target: { value: 'kw' } });
    await settle();
    expect(shown()).toEqual(['1', '2', '3']);
    expect(screen.queryByText('Showing the 2 briefs you just added.')).toBeNull();
  });

  it('says "1 brief" for one', async () => {
    tables.answers.add_briefs = 1;
    await show();
    fireEvent.click(screen.getByText('+ Add keywords'));
    fireEvent.change(screen.getByRole('dialog').querySelector('textarea')!, { target: { value: 'dog food' } });
    fireEvent.click(screen.getByText('Add to queue'));
    await settle();
    expect(screen.getAllByRole('status')[0]?.textContent).toBe('✓ 1 brief added to the queue.');
  });

  it('shows a failed brief\'s error before the form of its dialog', async () => {
    const error = `Your site answered 500: ${'x'.repeat(1000)}`;
    tables.answers.list_briefs = [brief(4, 'failed', { error })];
    tables.answers.get_brief = { brief: brief(4, 'failed', { error }), logs: [] };
    await show();
    fireEvent.click(row(4).querySelector('.queue-row-main')!);
    await settle();
    const body = screen.getByRole('dialog').querySelector('.modal-body')!;
    const first = body.firstElementChild as HTMLElement;
    expect(first.classList.contains('brief-error')).toBe(true);
    expect(first.textContent).toContain('Your site answered 500');
    // Cut, with a way to see all of it.
    expect(first.textContent!.length).toBeLessThan(400);
    fireEvent.click(within(first).getByRole('button', { name: 'Show all' }));
    expect(first.textContent).toContain('x'.repeat(1000));
  });

  it('offers Resend for the written and failed briefs selected, and says what was queued', async () => {
    tables.answers.list_briefs = [brief(1, 'failed'), brief(2, 'pending'), brief(3, 'rejected'), brief(4, 'writing'), brief(5, 'published')];
    tables.answers.resend_briefs = 3;
    await show();
    fireEvent.click(within(row(2)).getByRole('checkbox'));
    fireEvent.click(within(row(4)).getByRole('checkbox'));
    // Never written, or being written: nothing to resend.
    expect(screen.queryByText(/^Resend/)).toBeNull();
    for (const id of [1, 3, 5]) fireEvent.click(within(row(id)).getByRole('checkbox'));
    fireEvent.click(screen.getByText('Resend 3'));
    await settle();
    expect(callsOf('resend_briefs')[0]?.[1]).toEqual({ ids: [1, 3, 5] });
    expect(screen.getByRole('status').textContent).toBe('✓ 3 briefs queued for writing again.');
    expect(screen.queryByText(/^Resend/)).toBeNull();
  });

  it.each([
    [1, '✓ 1 brief queued for writing again.'],
    [0, 'Nothing was queued again: those briefs are being written right now.'],
  ])('answers the count of %i the app queued', async (count, text) => {
    tables.answers.list_briefs = [brief(1, 'failed')];
    tables.answers.resend_briefs = count;
    await show();
    fireEvent.click(within(row(1)).getByRole('checkbox'));
    fireEvent.click(screen.getByText('Resend 1'));
    await settle();
    expect(screen.getByRole('status').textContent).toBe(text);
  });

  it('shows the core refusal after ✗ and does not reload', async () => {
    tables.answers.list_briefs = [brief(2, 'failed')];
    tables.failures.resend_briefs = 'Resending is switched off in Settings.';
    await show();
    fireEvent.click(screen.getByText('Retry'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('✗ Resending is switched off in Settings.');
    expect(callsOf('list_briefs')).toHaveLength(1);
  });

  it('sends nothing when the rewrite prompt is cancelled, and an empty feedback when confirmed empty', async () => {
    tables.answers.list_briefs = [brief(1, 'pending_approval')];
    await show();
    fireEvent.click(screen.getByText('Rewrite'));
    await settle();
    fireEvent.click(screen.getByText('Cancel'));
    await settle();
    expect(callsOf('reject_brief')).toHaveLength(0);
    fireEvent.click(screen.getByText('Rewrite'));
    await settle();
    fireEvent.click(screen.getByText('OK'));
    await settle();
    expect(callsOf('reject_brief')[0]?.[1]).toEqual({ id: 1, action: 'rewrite', feedback: '' });
  });

  it('saves an emptied link count as null and skips template data without fields', async () => {
    tables.answers.list_briefs = [brief(7, 'pending')];
    tables.answers.get_brief = {
      brief: { ...brief(7, 'pending'), site_id: 3, secondary_keywords: '["a"]', brief_content: '{"max_external_references":4}' },
      logs: [{ created_at: '2024-05-01 10:00:00', message: 'Queued' }],
    };
    tables.answers.template_for_brief = { template: { id: 2, name: 'Review', fields: '[]' }, source: 'topic' };
    await show();
    fireEvent.click(within(row(7)).getByText('Brief 7'));
    await settle();
    expect(screen.getByText("From the topic's default")).toBeTruthy();
    const links = screen.getByLabelText('External links in this article') as HTMLInputElement;
    expect(links.value).toBe('4');
    fireEvent.change(links, { target: { value: '' } });
    fireEvent.click(screen.getByText('Save'));
    await settle();
    expect(callsOf('update_brief')[0]?.[1]).toMatchObject({ id: 7, secondaryKeywords: ['a'] });
    expect(callsOf('set_brief_external_links')[0]?.[1]).toEqual({ briefIds: [7], count: null });
    expect(callsOf('set_template_data')).toHaveLength(0);
    expect(screen.getByRole('status').textContent).toBe('✓ Saved');
  });

  it('sends the template field values of a template with fields', async () => {
    tables.answers.list_briefs = [brief(7, 'pending')];
    tables.answers.get_brief = { brief: { ...brief(7, 'pending'), brief_content: '' }, logs: [] };
    tables.answers.template_for_brief = {
      template: { id: 2, name: 'Recipe', fields: '[{"key":"servings","label":"Servings"}]' },
      source: 'brief',
    };
    await show();
    fireEvent.click(within(row(7)).getByText('Brief 7'));
    await settle();
    fireEvent.change(screen.getByLabelText('Servings'), { target: { value: '4' } });
    fireEvent.click(screen.getByText('Save'));
    await settle();
    expect(callsOf('set_template_data')[0]?.[1]).toEqual({ briefId: 7, data: { servings: '4' } });
  });
});

describe('the queue list when loading fails or a brief is deleted', () => {
  it('shows the error with a retry instead of the empty state, and the list once it loads', async () => {
    tables.failures.list_briefs = 'Could not reach the core';
    await show();
    expect(screen.queryByText('The queue is empty.')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('✗ Could not reach the core');
    delete tables.failures.list_briefs;
    tables.answers.list_briefs = [brief(5, 'pending')];
    fireEvent.click(screen.getByText('Try again'));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(row(5)).toBeTruthy();
  });

  it('deletes a brief only after a question that names it', async () => {
    tables.answers.list_briefs = [brief(5, 'pending', { title: 'Puppy brushing' })];
    await show();
    fireEvent.click(screen.getByLabelText('Delete "Puppy brushing"'));
    await settle();
    expect(callsOf('delete_brief')).toHaveLength(0);
    const question = screen.getByRole('alertdialog');
    expect(question.textContent).toContain('Delete the brief "Puppy brushing"? This cannot be undone.');
    fireEvent.click(within(question).getByText('Cancel'));
    await settle();
    expect(callsOf('delete_brief')).toHaveLength(0);
    fireEvent.click(screen.getByLabelText('Delete "Puppy brushing"'));
    await settle();
    fireEvent.click(within(screen.getByRole('alertdialog')).getByText('Delete'));
    await settle();
    expect(callsOf('delete_brief')[0]?.[1]).toEqual({ id: 5 });
  });

  it('shows a failed save inside the brief dialog and keeps it open with the edits', async () => {
    tables.answers.list_briefs = [brief(5, 'pending')];
    tables.answers.get_brief = { brief: brief(5, 'pending'), logs: [] };
    tables.failures.update_brief = 'Brief is being written';
    await show();
    fireEvent.click(row(5).querySelector('.queue-row-main')!);
    await settle();
    const dialog = screen.getByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText('Title'), { target: { value: 'Brushing a puppy' } });
    fireEvent.click(within(dialog).getByText('Save'));
    await settle();
    expect(within(dialog).getByRole('alert').textContent).toBe('✗ Brief is being written');
    expect((within(dialog).getByLabelText('Title') as HTMLInputElement).value).toBe('Brushing a puppy');
  });

  it('says that a pending brief waits in its dialog', async () => {
    tables.answers.list_briefs = [brief(5, 'pending')];
    tables.answers.get_brief = { brief: brief(5, 'pending'), logs: [] };
    await show();
    fireEvent.click(row(5).querySelector('.queue-row-main')!);
    await settle();
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('Waiting to be written');
    expect(dialog.textContent).not.toContain('Starting');
  });
});
