// What the audit view computes itself: the check categories of the form, the filter lists, the
// stage texts of a running audit, the core's texts with a value inside and the colours of scores
// and severities.

import { msg } from '../../i18n/translate';
import type { Translate } from '../../i18n/translate';

export interface AuditCategory {
  id: string;
  label: string;
  hint: string;
}

export const auditCategories: AuditCategory[] = [
  { id: 'technical', label: msg('Technical SEO'), hint: msg('Errors, redirects, canonicals, indexing, sitemap, HTTPS') },
  { id: 'onpage', label: msg('On-page SEO'), hint: msg('Titles, descriptions, headings, images, structured data') },
  { id: 'content', label: msg('Content quality'), hint: msg('Thin and duplicate pages, quality of the text') },
  { id: 'speed', label: msg('Speed'), hint: msg('Server response, page weight, PageSpeed on a sample') },
  { id: 'links', label: msg('Internal links'), hint: msg('Broken links, orphan pages, link depth') },
  { id: 'cannibalization', label: msg('Keyword cannibalization'), hint: msg('Pages that compete for the same search') },
];

/** The label of a category id, or the id itself when it is not one of the six. */
export function categoryLabel(t: Translate, id: string): string {
  const found = auditCategories.find((c) => c.id === id);
  return found ? t(found.label) : id;
}

/** A text split at commas and line feeds, each piece trimmed, empty pieces dropped. */
export function splitList(text: string): string[] {
  return text
    .split(/[,\n]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

// The stage texts the core writes, so that they are translated; counted stages end in "{a}/{b}".
export const stageTexts = [
  msg('Starting'),
  msg('Finding the pages of the website'),
  msg('Reading pages {a}/{b}'),
  msg('Analysing links'),
  msg('Running the SEO checks'),
  msg('Measuring speed with PageSpeed Insights'),
  msg('Looking for pages that compete with each other'),
  msg('Quick review of the pages {a}/{b}'),
  msg('Reading the weakest pages {a}/{b}'),
  msg('Writing the report'),
  msg('Done'),
];

/** The stage in the interface language: "Reading pages 12/400" through "Reading pages {a}/{b}". */
export function stageText(t: Translate, stage: string | null | undefined): string {
  if (!stage) return '';
  const counted = /^(.*) (\d+)\/(\d+)$/.exec(stage);
  if (counted) return t(`${counted[1]} {a}/{b}`, { a: counted[2] ?? '', b: counted[3] ?? '' });
  return t(stage);
}

// Texts the core writes with a value inside: the pattern finds the value, and it fills the
// placeholder of the text that is translated. Sample URLs have no spaces.
const filledTexts: { pattern: RegExp; text: string }[] = [
  {
    pattern: /^No AI key: the report contains the measured checks only \((?<reason>.*)\)\.$/s,
    text: msg('No AI key: the report contains the measured checks only ({reason}).'),
  },
  { pattern: /^The AI could not write the summary: (?<error>.*)$/s, text: msg('The AI could not write the summary: {error}') },
  { pattern: /^PageSpeed answered (?<status>\d+)$/, text: msg('PageSpeed answered {status}') },
  { pattern: /^(?<url>\S+) \(no answer\)$/, text: msg('{url} (no answer)') },
  { pattern: /^(?<url>\S+) \((?<n>\d+) scripts\)$/, text: msg('{url} ({n} scripts)') },
  { pattern: /^(?<url>\S+) \(depth (?<n>\d+)\)$/, text: msg('{url} (depth {n})') },
];

/** A text of the core in the interface language, with the value of a filled text kept as it is. */
export function coreText(t: Translate, text: string): string {
  for (const filled of filledTexts) {
    const groups = filled.pattern.exec(text)?.groups;
    if (groups) return t(filled.text, groups);
  }
  return t(text);
}

export type Hue = 'grey' | 'green' | 'amber' | 'red';

export function scoreTextColour(score: number | null | undefined): Hue {
  if (score === null || score === undefined || typeof score !== 'number') return 'grey';
  if (score >= 80) return 'green';
  if (score >= 60) return 'amber';
  return 'red';
}

export function scoreBarColour(score: number): Hue {
  if (score >= 80) return 'green';
  if (score >= 60) return 'amber';
  return 'red';
}

/** The pill of a severity: 3 high (red), 2 medium (amber), anything else low (grey). */
export function severityPill(severity: unknown): { text: string; hue: Hue } {
  if (severity === 3) return { text: msg('high'), hue: 'red' };
  if (severity === 2) return { text: msg('medium'), hue: 'amber' };
  return { text: msg('low'), hue: 'grey' };
}

/** "https://" and the site's domain without a leading scheme; null for a site without one. */
export function addressOfDomain(domain: string | null | undefined): string | null {
  if (!domain) return null;
  return `https://${domain.replace(/^https?:\/\//, '')}`;
}

/** The roast text as paragraphs: one per line that is not blank. */
export function paragraphs(text: unknown): string[] {
  if (typeof text !== 'string') return [];
  return text.split('\n').filter((line) => line.trim() !== '');
}
