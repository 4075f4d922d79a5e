// Interface texts. The English sentence is the key; the Dutch and Spanish tables map it to the
// translation, and a text without an entry shows in English.

import { es } from './es';
import { nl } from './nl';

export type UiLanguage = 'en' | 'nl' | 'es';
export type Values = Record<string, string | number>;
export interface Translate {
  (text: string, values?: Values): string;
  /**
   * The form of a counted text that the language uses for `n` ("{n} article" or "{n} articles"),
   * translated, with `{n}` filled by `n` and the other placeholders by `values`.
   */
  plural(n: number, one: string, other: string, values?: Values): string;
}

export const uiLanguages: { code: UiLanguage; label: string }[] = [
  { code: 'en', label: 'EN' },
  { code: 'nl', label: 'NL' },
  { code: 'es', label: 'ES' },
];

export const LANGUAGE_STORAGE_KEY = 'qv_ui_lang';

export const tables: Record<UiLanguage, Record<string, string>> = { en: {}, nl, es };

// "{name}" is a placeholder; "{{name}}" is ordinary text (template variables shown to the owner).
const PLACEHOLDER = /(?<!\{)\{([A-Za-z_][A-Za-z0-9_]*)\}(?!\})/g;

/** The placeholder names of a text, sorted and without repeats. */
export function placeholders(text: string): string[] {
  return [...new Set(Array.from(text.matchAll(PLACEHOLDER), (m) => m[1] ?? ''))].sort();
}

/**
 * Fills the placeholders in one pass over `text`, so a value that itself holds "{m}" is inserted
 * as it is and never filled again. Placeholders without a value stay.
 */
export function fill(text: string, values?: Values): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

// An English word that means different things in different places carries its meaning in the
// key, before "::" ("article format::Review"), so each place is translated by what it means; the
// English text is the part after it.
const MEANING_SEPARATOR = '::';

/** The English text of a key: the key itself, without the meaning a key may carry. */
export function englishText(key: string): string {
  const at = key.indexOf(MEANING_SEPARATOR);
  return at < 0 ? key : key.slice(at + MEANING_SEPARATOR.length);
}

export function makeTranslator(language: UiLanguage): Translate {
  const table = tables[language];
  const rules = new Intl.PluralRules(language);
  const translate = (text: string, values?: Values) => {
    const chosen = Object.hasOwn(table, text) ? (table[text] as string) : englishText(text);
    return fill(chosen, values);
  };
  // Dutch, English and Spanish tell only "one" from the rest; Spanish's "many" (a million) reads
  // like "other".
  const plural = (n: number, one: string, other: string, values?: Values) =>
    translate(rules.select(n) === 'one' ? one : other, { n, ...values });
  return Object.assign(translate, { plural });
}

/** Marks a text as an interface text where it is defined, for texts translated later. */
export const msg = (text: string): string => text;

interface ReadableStorage {
  getItem(key: string): string | null;
}

/** The stored interface language; English when nothing valid is stored or storage fails. */
export function readStoredLanguage(storage?: ReadableStorage | null): UiLanguage {
  try {
    const store = storage === undefined ? window.localStorage : storage;
    const value = store?.getItem(LANGUAGE_STORAGE_KEY);
    return value === 'en' || value === 'nl' || value === 'es' ? value : 'en';
  } catch {
    return 'en';
  }
}

export function storeLanguage(language: UiLanguage): void {
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  } catch {
    // Disabled storage: the change holds for this run only.
  }
}

/** How values from the core are shown: "pending_approval" reads as "pending approval". */
export const valueText = (t: Translate, value: string): string => t(value.replace(/_/g, ' '));
