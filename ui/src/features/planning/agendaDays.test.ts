// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import type { AgendaRow } from './api';
import { agendaDayHeading, agendaDayKey, groupAgendaByDay } from './agendaDays';

const agendaRow = (id: number, scheduled_at: string | null, created_at = '2025-01-01 10:00:00'): AgendaRow => ({
  id,
  title: `Brief ${id}`,
  status: 'pending',
  scheduled_at,
  created_at,
  published_at: null,
  article_type: 'general',
  content_intent: 'informational',
  site_name: 'Dogs',
  cluster_name: null,
  is_estimate: 1,
  queue_status: null,
  queue_error: null,
});

const originalZone = process.env.TZ;
afterEach(() => {
  process.env.TZ = originalZone;
});

describe('agenda days', () => {
  it('groups by the stored date, the planned one before the creation time, days ascending', () => {
    const rows = [
      agendaRow(1, '2025-03-06T09:00:00+00:00'),
      agendaRow(2, null, '2025-03-05 22:15:00'),
      agendaRow(3, '2025-03-05T09:00:00+00:00'),
      agendaRow(4, '2025-03-06T09:00:00+00:00'),
      agendaRow(5, '2025-02-28T09:00:00+00:00'),
    ];
    const days = groupAgendaByDay(rows);
    expect(days.map((day) => [day.key, day.rows.map((r) => r.id)])).toEqual([
      ['2025-02-28', [5]],
      // Within a day the rows keep the order of the list, not their times.
      ['2025-03-05', [2, 3]],
      ['2025-03-06', [1, 4]],
    ]);
  });

  it('takes the creation time when the planned moment is empty text', () => {
    expect(agendaDayKey({ scheduled_at: '', created_at: '2025-03-05 08:00:00' })).toBe('2025-03-05');
  });

  it.each([
    ['en', 'Wednesday 5 March'],
    ['nl', 'woensdag 5 maart'],
    ['es', 'miércoles, 5 de marzo'],
  ] as const)('writes the day out in %s', (language, heading) => {
    expect(agendaDayHeading('2025-03-05', language)).toBe(heading);
  });

  it.each(['Pacific/Honolulu', 'Pacific/Kiritimati', 'Europe/Amsterdam'])(
    'lists a brief planned at 09:00 UTC on 5 March under 5 March in %s',
    (zone) => {
      process.env.TZ = zone;
      const [day] = groupAgendaByDay([agendaRow(1, '2025-03-05T09:00:00+00:00')]);
      expect(agendaDayHeading(day?.key ?? '', 'en')).toBe('Wednesday 5 March');
      const [late] = groupAgendaByDay([agendaRow(2, null, '2025-03-05 23:30:00')]);
      expect(agendaDayHeading(late?.key ?? '', 'nl')).toBe('woensdag 5 maart');
    },
  );

  it.each(['', 'soon', '2025-02-30'])('shows a key that is no date (%j) as it is', (key) => {
    expect(agendaDayHeading(key, 'en')).toBe(key);
  });
});
