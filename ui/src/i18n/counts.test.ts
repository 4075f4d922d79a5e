// @vitest-environment node
// Every count goes through the plural rules: Spanish says "1 publicado", "2 publicados", where
// Dutch often needs no change ("1 gepubliceerd"). A text whose English is the same for one and
// for more carries "one::" in its singular key.

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { sourceFiles, srcDir } from './sourceFiles.test-util';
import { makeTranslator } from './translate';



// Texts with {n} that are no count of things (a position, a limit, a number of times) or that
// read the same for any number (a figure after a verb).
const notCounts = [
  'Step {n} of {m}',
  'depth {n}',
  'Seed keywords ({n}/5)',
  'retries {n}/{max}',
  'used {n}×',
  'confirmed {n}×',
  '{published}/{total} published · {n} to approve',
  'Resend {n}',
  'Articles are written and published while this app is open. No hosted delivery queue is set up, so an article with a future date goes to the website with that date and the app makes it public at that time, once the app is open. Scheduled now: {n}.',
];

describe('counted texts', () => {
  it.each([
    ['es', 1, 'one::{n} published', '{n} published', '1 publicado'],
    ['es', 2, 'one::{n} published', '{n} published', '2 publicados'],
    ['nl', 1, 'one::{n} published', '{n} published', '1 gepubliceerd'],
    ['es', 1, 'one::{n} added', '{n} added', '1 añadido'],
    ['es', 3, 'one::{n} added', '{n} added', '3 añadidos'],
    ['es', 1, 'one::{n} selected', '{n} selected', '1 seleccionado'],
    ['nl', 1, '{n} page read', '{n} pages read', "1 pagina gelezen"],
    ['es', 1, '{n} page read', '{n} pages read', '1 página leída'],
    ['nl', 2, '{n} page read', '{n} pages read', "2 pagina's gelezen"],
    ['es', 1, '{n} AI call', '{n} AI calls', '1 llamada a la IA'],
    ['nl', 4, '{n} AI call', '{n} AI calls', '4 AI-aanroepen'],
    ['es', 1, '{n} brief queued for writing again.', '{n} briefs queued for writing again.', '1 brief de nuevo en cola para redactar.'],
    ['en', 1, 'one::{n} published', '{n} published', '1 published'],
    ['es', 0, 'one::{n} queued', '{n} queued', '0 en cola'],
  ] as const)('%s %i: %j', (language, n, one, other, expected) => {
    expect(makeTranslator(language).plural(n, one, other)).toBe(expected);
  });

  it('no count is filled in without the plural rules', () => {
    const plainCall = /\bt\(\s*(?:'((?:\\.|[^'\\])*)'|"((?:\\.|[^"\\])*)")/g;
    const counted = sourceFiles(srcDir).flatMap((file) =>
      Array.from(readFileSync(file, 'utf8').matchAll(plainCall), (m) => m[1] ?? m[2] ?? '')
        .filter((text) => /\{n\}/.test(text) && !notCounts.includes(text))
        .map((text) => `${path.relative(srcDir, file)}: ${text}`),
    );
    expect(counted).toEqual([]);
  });
});
