// @vitest-environment node
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { sourceFiles, srcDir } from './sourceFiles.test-util';
import { es } from './es';
import { nl } from './nl';
import { placeholders } from './translate';
import { usedTexts } from './usedTexts';



const used = [...new Set(sourceFiles(srcDir).flatMap((file) => usedTexts(readFileSync(file, 'utf8'))))].sort();

describe('usedTexts', () => {
  it.each([
    ["t('Save')", ['Save']],
    ['t("It\'s {n}", { n })', ["It's {n}"]],
    ["msg('Don\\'t')", ["Don't"]],
    ["format('x'); at('y')", []],
    ["t(label)", []],
    ["t.plural(rows.length, '{n} row', '{n} rows')", ['{n} row', '{n} rows']],
    ["t.plural(Number(x), \"{n} day\", '{n} days', { a })", ['{n} day', '{n} days']],
  ])('%s finds %j', (source, expected) => {
    expect(usedTexts(source)).toEqual(expected);
  });
});

describe('interface texts', () => {
  it('finds the texts of the views', () => {
    expect(used).toContain('Dashboard');
    expect(used).toContain('Fix the red fields first.');
    expect(used.length).toBeGreaterThan(300);
  });

  it.each([
    ['Dutch', nl],
    ['Spanish', es],
  ])('every text used in the code has a %s entry', (_name, table) => {
    const missing = used.filter((key) => !Object.hasOwn(table, key));
    expect(missing).toEqual([]);
  });

  it.each([
    ['Dutch', nl],
    ['Spanish', es],
  ])('every %s entry keeps the placeholders of its key', (_name, table) => {
    const moved = Object.entries(table).filter(
      ([key, value]) => placeholders(key).join() !== placeholders(value).join(),
    );
    expect(moved).toEqual([]);
  });

  it('the Dutch and Spanish tables hold the same keys', () => {
    expect(Object.keys(nl).sort()).toEqual(Object.keys(es).sort());
  });

  it('no entry is empty', () => {
    expect(Object.entries({ ...nl, ...es }).filter(([, v]) => v.trim() === '')).toEqual([]);
  });
});
