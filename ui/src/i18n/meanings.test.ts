// @vitest-environment node
// One English key, one meaning. A short word reads differently by what it means ("Writing" as a
// kind of pipeline step is "Schrijven", as the dashboard's count of briefs being written it is
// "Wordt geschreven"), and one key has one translation. So a single word that more than one part
// of the interface uses is declared below with the one meaning it has in all of them; a use with
// another meaning carries it in its key ("pipeline step kind::Writing").

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { sourceFiles, srcDir } from './sourceFiles.test-util';
import { usedTexts } from './usedTexts';



// The part of the interface a file belongs to: a feature folder, or a top folder of `src`.
function partOf(file: string): string {
  const parts = path.relative(srcDir, file).split(path.sep);
  return parts[0] === 'features' ? `features/${parts[1]}` : (parts[0] ?? '');
}

/** The single-word keys without a meaning, by the parts of the interface that use them. */
function sharedWords(files: { part: string; source: string }[]): Map<string, Set<string>> {
  const parts = new Map<string, Set<string>>();
  for (const { part, source } of files) {
    for (const key of usedTexts(source)) {
      if (!/^[A-Za-z][a-z]*$/.test(key)) continue;
      parts.set(key, (parts.get(key) ?? new Set()).add(part));
    }
  }
  return new Map([...parts].filter(([, used]) => used.size > 1));
}

// The words used in more than one part, by the one meaning each has everywhere.
const oneMeaning: Record<string, string[]> = {
  'an action: the verb on a button': [
    'Add', 'Apply', 'Approve', 'Back', 'Cancel', 'Close', 'Connect', 'Copy', 'Delete', 'Edit', 'Hide', 'Next',
    'Open', 'Remove', 'Retry', 'Save', 'Search', 'Show',
  ],
  'a thing: the noun of a field, a column or a view': [
    'Analytics', 'Article', 'Articles', 'Autopilot', 'Categories', 'Category', 'Cluster', 'Clusters', 'Dashboard',
    'Description', 'Images', 'Integrations', 'Intent', 'Language', 'Library', 'Name', 'Pipeline', 'Price',
    'Quality', 'Score', 'Secret', 'Settings', 'Site', 'Sites', 'Status', 'Title', 'Topics', 'Translations', 'Type',
    'Updates',
  ],
  'the state of one thing: a participle or adjective': ['Approved', 'Copied', 'Done', 'Published', 'Required', 'Saved'],
  'a value the app stores, read as a word': [
    'approved', 'cluster', 'comparison', 'failed', 'general', 'high', 'informational', 'low', 'medium', 'never',
    'pillar', 'product', 'publish', 'rejected',
  ],
  'an answer or a moment': ['None', 'Now', 'Yes'],
};

const declared = new Map(Object.entries(oneMeaning).flatMap(([meaning, words]) => words.map((w) => [w, meaning])));

describe('one English key, one meaning', () => {
  const files = sourceFiles(srcDir).map((file) => ({ part: partOf(file), source: readFileSync(file, 'utf8') }));

  it('every word that two parts of the interface use is declared with its one meaning', () => {
    const undeclared = [...sharedWords(files)]
      .filter(([word]) => !declared.has(word))
      .map(([word, parts]) => `${word}: ${[...parts].sort().join(', ')}`);
    expect(undeclared).toEqual([]);
  });

  it('each declared word is declared once and is still shared', () => {
    const all = Object.values(oneMeaning).flat();
    expect(all.filter((word, i) => all.indexOf(word) !== i)).toEqual([]);
    const shared = sharedWords(files);
    expect(all.filter((word) => !shared.has(word))).toEqual([]);
  });

  it('finds a word shared with two meanings', () => {
    const shared = sharedWords([
      { part: 'features/dashboard', source: "const tiles = [{ label: msg('Writing') }];" },
      { part: 'features/pipeline', source: "const kinds = [msg('Writing'), msg('pipeline step kind::Review')];" },
      { part: 'features/articles', source: "t('article format::Review')" },
    ]);
    expect([...shared.keys()]).toEqual(['Writing']);
  });
});
