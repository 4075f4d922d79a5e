// Interface texts. The English sentence is the key; the Dutch and Spanish tables map it to the
// translation, and a text without an entry shows in English.

import { es } from './es';
import { nl } from './nl';

export type UiLanguage = 'en' | 'nl' | 'es';
export type Values = Record<string, string | number>;
export type Translate = (text: string, values?: Values) => string;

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

export function makeTranslator(language: UiLanguage): Translate {
  const table = tables[language];
  return (text, values) => {
    const chosen = Object.hasOwn(table, text) ? (table[text] as string) : text;
    return fill(chosen, values);
  };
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
