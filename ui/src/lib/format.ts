// Small display and parsing helpers shared by the views.

/** The parsed value; `fallback` when the text is empty or not valid JSON ("null" gives null). */
export function parseJsonOr<T = unknown>(text: string | null | undefined, fallback?: T): T {
  const otherwise = (fallback === undefined ? {} : fallback) as T;
  if (!text) return otherwise;
  try {
    return JSON.parse(text) as T;
  } catch {
    return otherwise;
  }
}

/** The lines of a text, each trimmed, empty ones dropped. */
export function splitLines(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

// Making a formatter costs far more than using one, and long lists format a moment per row.
const dutchDateTimeFormats = new Map<string, Intl.DateTimeFormat>();
const dutchDateTime = (timeZone?: string) => {
  const key = timeZone ?? '';
  let format = dutchDateTimeFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat('nl-NL', { dateStyle: 'medium', timeStyle: 'short', timeZone });
    dutchDateTimeFormats.set(key, format);
  }
  return format;
};

/**
 * A moment in the Dutch style whatever the interface language. Stored UTC times without a zone
 * ("2024-05-01 09:30:00") are read as UTC. `timeZone` is for tests; views use local time.
 */
export function formatDateTime(value: string | null | undefined, timeZone?: string): string {
  if (!value) return '—';
  const moment = parseStoredMoment(value);
  if (!moment) return value;
  return dutchDateTime(timeZone).format(moment);
}

// The interface languages' own ways of writing a date, for texts that speak to the owner.
const ownerLocales: Record<string, string> = { en: 'en-GB', nl: 'nl-NL', es: 'es-ES' };

/**
 * A moment as the owner reads it in the interface language ("5 March 2024 at 14:07",
 * "5 maart 2024 om 14:07", "5 de marzo de 2024 a las 14:07"); stored times without a zone are UTC.
 * A text that is no moment is shown as it is. `timeZone` is for tests; views use local time.
 */
export function formatMomentFor(value: string, language: string, timeZone?: string): string {
  const moment = parseStoredMoment(value);
  if (!moment) return value;
  return new Intl.DateTimeFormat(ownerLocales[language] ?? ownerLocales.en, {
    dateStyle: 'long',
    timeStyle: 'short',
    timeZone,
  }).format(moment);
}

/** A stored time as a moment; a time without a zone ("2024-05-01 09:30:00") is UTC. */
export function parseStoredMoment(value: string | null | undefined): Date | null {
  if (!value) return null;
  let text = value.trim();
  if (/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}/.test(text)) text = text.replace(' ', 'T');
  if (/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(text)) text += 'Z';
  const moment = new Date(text);
  return Number.isNaN(moment.getTime()) ? null : moment;
}

const two = (n: number) => String(n).padStart(2, '0');

/**
 * A moment in the one form the core stores and compares times in: UTC to the second with an
 * explicit "+00:00" ("2024-05-01T09:30:00+00:00"). `toISOString` gives milliseconds and "Z",
 * which sort and compare differently as text.
 */
export function utcStamp(moment: Date): string {
  const date = `${moment.getUTCFullYear()}-${two(moment.getUTCMonth() + 1)}-${two(moment.getUTCDate())}`;
  const time = `${two(moment.getUTCHours())}:${two(moment.getUTCMinutes())}:${two(moment.getUTCSeconds())}`;
  return `${date}T${time}+00:00`;
}

/** A moment as the value of a local date-and-time input ("2024-05-01T11:30", minutes). */
export function localInputValue(moment: Date): string {
  const date = `${moment.getFullYear()}-${two(moment.getMonth() + 1)}-${two(moment.getDate())}`;
  return `${date}T${two(moment.getHours())}:${two(moment.getMinutes())}`;
}
