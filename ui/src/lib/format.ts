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

const dutchDateTime = (timeZone?: string) =>
  new Intl.DateTimeFormat('nl-NL', { dateStyle: 'medium', timeStyle: 'short', timeZone });

/**
 * A moment in the Dutch style whatever the interface language. Stored UTC times without a zone
 * ("2024-05-01 09:30:00") are read as UTC. `timeZone` is for tests; views use local time.
 */
export function formatDateTime(value: string | null | undefined, timeZone?: string): string {
  if (!value) return '—';
  let text = value.trim();
  if (/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}/.test(text)) text = text.replace(' ', 'T');
  if (/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(text)) text += 'Z';
  const moment = new Date(text);
  if (Number.isNaN(moment.getTime())) return value;
  return dutchDateTime(timeZone).format(moment);
}
