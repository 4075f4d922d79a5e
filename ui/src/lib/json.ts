// Reading loosely typed JSON (a command's answer, a stored settings member) where a view wants one
// type and a plain empty value for anything else. A view reads through these rather than writing
// its own copy.

import type { Json, JsonObject } from './commandTypes';

/** The value when it is a text, else ''. */
export const jsonText = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A text as it is, null or a missing value as '', any other value as `String` writes it. */
export const shownText = (value: unknown): string =>
  typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value);

/** The value when it is a number, else null. */
export const jsonNumber = (value: unknown): number | null => (typeof value === 'number' ? value : null);

/** The value when it is an object (not a list), else an empty object. */
export const jsonObject = (value: unknown): JsonObject =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as JsonObject) : {};

/** The value when it is a list, else an empty list. */
export const jsonList = (value: unknown): Json[] => (Array.isArray(value) ? (value as Json[]) : []);
