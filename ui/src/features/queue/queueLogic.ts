// Pure pieces of the content queue: the choice tables, the brief dialog's local edits and the
// template hint.

import { msg } from '../../i18n/translate';
import type { Json, JsonObject } from '../../lib/commandTypes';
import type { Brief, BriefStatus } from '../../lib/records';
import { parseJsonOr } from '../../lib/format';

export const briefTypes = ['general', 'product'];
export const briefIntents = ['informational', 'commercial', 'commercial_hard', 'comparison'];
export const briefStatuses = [
  'pending',
  'writing',
  'quality_check',
  'pending_approval',
  'approved',
  'published',
  'rewriting',
  'rejected',
  'failed',
] as const satisfies readonly BriefStatus[];

/** The status a filter choice names; null for "all statuses" or a text that is no status. */
export const briefStatusOf = (value: string): BriefStatus | null =>
  briefStatuses.find((status) => status === value) ?? null;

// The values above as the choices show them ("_" read as a space).
export const choiceWords = [
  msg('general'), msg('product'), msg('informational'), msg('commercial'), msg('commercial hard'),
  msg('comparison'),
];

export const RELOAD_WHILE_WRITING_MS = 3000;

/** The stored JSON list of secondary keywords as the owner edits it. */
export function secondaryKeywordsText(stored: string): string {
  const list = parseJsonOr<unknown>(stored, []);
  return Array.isArray(list) ? list.map(String).join(', ') : '';
}

/** The owner's comma-separated text as a JSON list: items trimmed, empty ones dropped. */
export function secondaryKeywordsList(text: string): string[] {
  return text
    .split(',')
    .map((item) => item.trim())
    .filter((item) => item !== '');
}

/** What the brief-content helpers read of a brief: any record that carries its content text. */
type WithContent = Pick<Brief, 'brief_content'>;

export function briefContentOf(brief: WithContent): JsonObject {
  const parsed = parseJsonOr<Json>(brief.brief_content, {});
  return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
}

/** `brief_content` with one member set, or removed when `value` is undefined. */
export function withContentMember<B extends WithContent>(brief: B, key: string, value: Json | undefined): B {
  const content = { ...briefContentOf(brief) };
  if (value === undefined) delete content[key];
  else content[key] = value;
  return { ...brief, brief_content: JSON.stringify(content) };
}

/** The external-link count as saved: null when the owner left it empty. */
export function externalLinkCount(brief: WithContent): number | null {
  const value = briefContentOf(brief).max_external_references;
  return typeof value === 'number' ? value : null;
}

export function templateDataOf(brief: Brief): JsonObject {
  const data = briefContentOf(brief).template_data;
  return data && typeof data === 'object' && !Array.isArray(data) ? data : {};
}

export interface TemplateField {
  key: string;
  label: string;
}

export function templateFields(template: JsonObject | null | undefined): TemplateField[] {
  const raw = template?.fields;
  const list = typeof raw === 'string' ? parseJsonOr<unknown>(raw, []) : raw;
  if (!Array.isArray(list)) return [];
  return list.flatMap((item) =>
    item && typeof item === 'object' && typeof (item as JsonObject).key === 'string'
      ? [{ key: String((item as JsonObject).key), label: String((item as JsonObject).label ?? '') }]
      : [],
  );
}

/** The English hint for where the brief's template came from. */
export function templateHint(source: string | null): string {
  if (source === null) return msg('No template matches — the writer uses its standard structure.');
  if (source === 'brief') return msg('Chosen for this article');
  if (source === 'topic') return msg("From the topic's default");
  return msg('Matched automatically by search intent');
}

/** The focus keywords of "keyword" and "keyword | title" lines, as the core reads them. */
export function lineKeywords(lines: string): string[] {
  const keywords = lines.split('\n').flatMap((raw) => {
    const line = raw.trim();
    if (line === '') return [];
    const bar = line.indexOf('|');
    const keyword = (bar < 0 ? line : line.slice(0, bar)).trim();
    return keyword === '' ? [] : [keyword];
  });
  return [...new Set(keywords)];
}

// A stored stamp is UTC to the second; a brief made in the second a request started counts.
const STAMP_SLACK_MS = 1000;

/**
 * The briefs among `rows` that an add started at `since` (ms) made: one of `keywords`, created
 * since then, each once, in the queue's order (by date, unplanned last, then newest).
 */
export function addedBriefs<T extends Brief>(rows: T[], keywords: string[], since: number): T[] {
  const wanted = new Set(keywords);
  const seen = new Set<number>();
  const made = rows.filter((row) => {
    if (seen.has(row.id) || !wanted.has(row.focus_keyword)) return false;
    const created = Date.parse(`${row.created_at.replace(' ', 'T')}Z`);
    if (!(created >= since - STAMP_SLACK_MS)) return false;
    seen.add(row.id);
    return true;
  });
  const order = (row: T) => row.scheduled_at ?? '9999';
  return made.sort((a, b) => (order(a) < order(b) ? -1 : order(a) > order(b) ? 1 : b.id - a.id));
}
