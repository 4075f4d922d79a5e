// The pipeline editor's local edits: all pure, so the view only wires them to the screen.

import { msg } from '../../i18n/translate';
import type { Json, JsonObject } from '../../lib/commandTypes';

export interface Step {
  id: string;
  type: string;
  label: string;
  enabled: boolean;
  config: JsonObject;
}

export interface CatalogField {
  key: string;
  label: string;
  type: string;
  options?: string[];
  default?: Json;
  help?: string;
}

export interface CatalogEntry {
  type: string;
  label: string;
  group: string;
  llm_calls: number;
  help: string;
  fields: CatalogField[];
}

export const pipelineKinds = ['article', 'product', 'rewrite'] as const;
export type PipelineKind = (typeof pipelineKinds)[number];
export const kindLabels: Record<PipelineKind, string> = {
  article: msg('Article'),
  product: msg('Product'),
  rewrite: msg('pipeline kind::Rewrite'),
};

export const groupOrder = ['Custom', 'Research', 'Writing', 'Review', 'Cleanup', 'Media'];
export const groupWords = [msg('CUSTOM'), msg('RESEARCH'), msg('WRITING'), msg('REVIEW'), msg('CLEANUP'), msg('MEDIA')];
// A step's kind is keyed by that meaning: "Writing" here is a kind of step, where the dashboard's
// "Writing" counts briefs that are being written.
export const groupNames = [
  msg('pipeline step kind::Custom'),
  msg('pipeline step kind::Research'),
  msg('pipeline step kind::Writing'),
  msg('pipeline step kind::Review'),
  msg('pipeline step kind::Cleanup'),
  msg('pipeline step kind::Media'),
];
/** The key of a step kind's name, as the catalog names the kind ("Writing"). */
export const groupKey = (group: string): string => `pipeline step kind::${group}`;

const groupHues: Record<string, string> = {
  Research: 'sky',
  Writing: 'indigo',
  Review: 'amber',
  Cleanup: 'grey',
  Media: 'pink',
  Custom: 'emerald',
};
export const groupHue = (group: string | undefined): string => (group && groupHues[group]) || 'grey';

/** Step types whose options panel links to the built-in prompt. */
export const promptTypes = ['write', 'seo_review', 'eeat_review', 'tailored_rewrite', 'final_polish', 'research'];

export const requiredType = (kind: string): string => (kind === 'rewrite' ? 'rewrite' : 'write');

export function catalogByType(catalog: CatalogEntry[]): Map<string, CatalogEntry> {
  return new Map(catalog.map((entry) => [entry.type, entry]));
}

/** Model calls of one article: the enabled steps' catalogue counts; unknown types count 0. */
export function estimateCalls(steps: Step[], catalog: CatalogEntry[]): number {
  const byType = catalogByType(catalog);
  return steps.reduce(
    (sum, step) => (step.enabled ? sum + (Number(byType.get(step.type)?.llm_calls) || 0) : sum),
    0,
  );
}

/**
 * A new step id: the type and the time in milliseconds. Two steps added within one millisecond
 * would share an id, so a taken id gets a counting suffix.
 */
export function newStepId(type: string, taken: string[], now: number = Date.now()): string {
  const base = `${type}_${now}`;
  if (!taken.includes(base)) return base;
  let n = 2;
  while (taken.includes(`${base}_${n}`)) n++;
  return `${base}_${n}`;
}

export function newStep(entry: CatalogEntry, steps: Step[], now?: number): Step {
  return {
    id: newStepId(entry.type, steps.map((step) => step.id), now),
    type: entry.type,
    label: entry.label,
    enabled: true,
    config: {},
  };
}

/** The list with the step at `index` swapped with its neighbour; unchanged at either end. */
export function moveStep(steps: Step[], index: number, by: -1 | 1): Step[] {
  const other = index + by;
  if (index < 0 || index >= steps.length || other < 0 || other >= steps.length) return steps;
  const next = [...steps];
  [next[index], next[other]] = [next[other] as Step, next[index] as Step];
  return next;
}

/** A number option as typed: null when emptied, a number otherwise. */
export const numberOption = (text: string): number | null => (text.trim() === '' ? null : Number(text));

export function savedNote(messages: string[], translate: (text: string) => string): string {
  const base = `✓ ${translate(msg('Saved. New articles use this pipeline.'))}`;
  return messages.length > 0 ? `${base} ${messages.map((m) => translate(m)).join(' · ')}` : base;
}

export function sourceSentence(source: string): string {
  if (source === 'site') return msg('This site has its own pipeline.');
  if (source === 'global') return msg('You customised the default pipeline.');
  return msg('You are using the built-in pipeline.');
}
