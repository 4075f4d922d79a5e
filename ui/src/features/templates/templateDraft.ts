// The template editor's local record and how it is sent back to the core.

import { builtinTemplateName } from '../../i18n/coreTexts';
import { msg } from '../../i18n/translate';
import type { Translate } from '../../i18n/translate';
import type { Json, JsonObject } from '../../lib/commandTypes';
import { parseJsonOr } from '../../lib/format';

export const templateIntents = ['informational', 'commercial', 'commercial_hard', 'comparison'];

export interface DraftField {
  /** The key it was saved with; empty for a field added in this edit. */
  key: string;
  label: string;
}

export interface TemplateDraft {
  id?: number;
  name: string;
  description: string;
  instructions: string;
  word_count: number | null;
  site_id: number | null;
  match_intents: string[];
  fields: DraftField[];
}

export const NEW_TEMPLATE_TITLE = msg('New template');

/** "Cooking time (min)" → "cooking_time_min". */
export function fieldKeyFromLabel(label: string): string {
  return label
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_|_$/g, '');
}

export function newTemplate(): TemplateDraft {
  return { name: '', description: '', instructions: '', word_count: 1500, site_id: null, match_intents: [], fields: [] };
}

function listOf(value: Json | undefined): unknown[] {
  const parsed = typeof value === 'string' ? parseJsonOr<unknown>(value, []) : value;
  return Array.isArray(parsed) ? parsed : [];
}

export function draftFromRow(row: JsonObject): TemplateDraft {
  return {
    id: typeof row.id === 'number' ? row.id : undefined,
    name: typeof row.name === 'string' ? row.name : '',
    description: typeof row.description === 'string' ? row.description : '',
    instructions: typeof row.instructions === 'string' ? row.instructions : '',
    word_count: typeof row.word_count === 'number' ? row.word_count : null,
    site_id: typeof row.site_id === 'number' ? row.site_id : null,
    match_intents: listOf(row.match_intents).filter((v): v is string => typeof v === 'string'),
    fields: listOf(row.fields).flatMap((item) => {
      if (!item || typeof item !== 'object') return [];
      const field = item as JsonObject;
      return [{ key: typeof field.key === 'string' ? field.key : '', label: String(field.label ?? '') }];
    }),
  };
}

/** The record `save_template` receives: blank fields dropped, new fields keyed from their label. */
export function templateToSave(draft: TemplateDraft): JsonObject {
  const record: JsonObject = {
    name: draft.name,
    description: draft.description,
    instructions: draft.instructions,
    word_count: draft.word_count,
    site_id: draft.site_id,
    match_intents: draft.match_intents,
    fields: draft.fields
      .filter((field) => field.label.trim() !== '')
      .map((field) => ({ key: field.key || fieldKeyFromLabel(field.label), label: field.label })),
  };
  if (draft.id !== undefined) record.id = draft.id;
  return record;
}

/** A built-in template's name, description and field names in the interface language. */
export function localisedBuiltin(template: TemplateDraft, t: Translate): TemplateDraft {
  return {
    ...template,
    name: t(builtinTemplateName(template.name)),
    description: t(template.description),
    fields: template.fields.map((field) => ({ ...field, label: t(field.label) })),
  };
}

/**
 * The edited built-in template with every text the owner left as it was shown given back in its
 * stored English form, so that it keeps following the interface language; changed texts are the
 * owner's own.
 */
export function withBuiltinOriginals(draft: TemplateDraft, original: TemplateDraft, t: Translate): TemplateDraft {
  const shown = localisedBuiltin(original, t);
  const originalLabel = new Map(original.fields.map((field) => [field.key, { stored: field.label, shown: t(field.label) }]));
  return {
    ...draft,
    name: draft.name === shown.name ? original.name : draft.name,
    description: draft.description === shown.description ? original.description : draft.description,
    fields: draft.fields.map((field) => {
      const labels = field.key ? originalLabel.get(field.key) : undefined;
      return labels && field.label === labels.shown ? { ...field, label: labels.stored } : field;
    }),
  };
}
