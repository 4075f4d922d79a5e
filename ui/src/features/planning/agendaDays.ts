// The agenda's days: rows grouped by the calendar date they are planned on, as stored.

import type { UiLanguage } from '../../i18n/translate';
import type { AgendaRow } from './api';

export interface AgendaDay {
  /** The date as stored, "2025-03-05". */
  key: string;
  rows: AgendaRow[];
}

/**
 * The day a row belongs to: the date part of its planned moment, or of its creation time when it
 * has none. The stored text is taken as it is, never converted to local time, so a brief planned
 * for 09:00 UTC on 5 March is listed under 5 March wherever the owner is.
 */
export const agendaDayKey = (row: Pick<AgendaRow, 'scheduled_at' | 'created_at'>): string =>
  (row.scheduled_at || row.created_at || '').slice(0, 10);

/** The days in ascending order; within a day the rows keep the order they came in. */
export function groupAgendaByDay(rows: AgendaRow[]): AgendaDay[] {
  const days = new Map<string, AgendaRow[]>();
  for (const row of rows) {
    const key = agendaDayKey(row);
    const day = days.get(key);
    if (day) day.push(row);
    else days.set(key, [row]);
  }
  return [...days.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([key, dayRows]) => ({ key, rows: dayRows }));
}

const headingLocales: Record<UiLanguage, string> = { en: 'en-GB', nl: 'nl-NL', es: 'es-ES' };

/**
 * A day's heading in the interface language: weekday, day number and month name ("Wednesday
 * 5 March", "woensdag 5 maart", "miércoles, 5 de marzo"). A key that is no date is shown as it is.
 */
export function agendaDayHeading(key: string, language: UiLanguage): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!match) return key;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const moment = new Date(Date.UTC(year, month - 1, day));
  if (moment.getUTCMonth() !== month - 1 || moment.getUTCDate() !== day) return key;
  return new Intl.DateTimeFormat(headingLocales[language], {
    weekday: 'long',
    day: 'numeric',
    month: 'long',
    timeZone: 'UTC',
  }).format(moment);
}
