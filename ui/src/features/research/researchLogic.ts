// The pure rules of the keyword research view: seeds from the text area, score colours and
// texts, the pager and the sort toggle.

export const researchLanguages = ['nl', 'en', 'de', 'fr', 'es', 'it', 'pt', 'pl', 'sv', 'da'];

export const runningStatuses = ['pending', 'discovering', 'analyzing', 'scoring', 'clustering'];

const statusHues: Record<string, string> = {
  pending: 'grey',
  discovering: 'blue',
  analyzing: 'indigo',
  scoring: 'purple',
  clustering: 'violet',
  completed: 'green',
  failed: 'red',
};

/** The pill colour of a session status; an unknown one looks pending. */
export const sessionHue = (status: string): string => statusHues[status] ?? 'grey';

const typeHues: Record<string, string> = {
  pillar: 'indigo',
  supporting: 'blue',
  comparison: 'amber',
  money: 'green',
};

/** The pill colour of a cluster type; an unknown one looks supporting. */
export const clusterHue = (type: string): string => typeHues[type] ?? 'blue';

/** The trimmed non-empty lines of the seed box. */
export function seedsOf(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

/** The language choice: the current one first when it is not among the research languages. */
export function languageChoices(current: string): string[] {
  return researchLanguages.includes(current) ? researchLanguages : [current, ...researchLanguages];
}

/** The class of a score: grey without one, then green (bold), amber, orange and red. */
export function scoreColour(score: number | null | undefined): string {
  if (score === null || score === undefined) return 'score-none';
  if (score >= 70) return 'score-excellent';
  if (score >= 50) return 'score-good';
  if (score >= 30) return 'score-average';
  return 'score-low';
}

/** "—" without a value, else the number with that many decimals. */
export function formatScore(value: number | null | undefined, decimals = 0): string {
  if (value === null || value === undefined) return '—';
  return value.toFixed(decimals);
}

export function pageCount(total: number, pageSize: number): number {
  return Math.max(1, Math.ceil(total / Math.max(1, pageSize)));
}

export interface Sort {
  column: string;
  dir: 'asc' | 'desc';
}

/** A click on a header: the sorted column flips, another column starts descending. */
export function nextSort(current: Sort, column: string): Sort {
  if (current.column === column) return { column, dir: current.dir === 'desc' ? 'asc' : 'desc' };
  return { column, dir: 'desc' };
}

/** A number field's value, or null when it is empty or no number. */
export function numberOrNull(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}
