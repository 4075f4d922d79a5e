// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { categorySeparator, parseCategoryCsv } from './categoryCsv';

const row = (site_name: string, name: string, description = '') => ({ site_name, name, description });

describe('category file separator', () => {
  it.each([
    ['a tab wins over commas and semicolons', 'site,name;x\nDogs\tFood, dry; wet', '\t'],
    ['a semicolon wins over commas', 'site;name\nDogs;Food, dry', ';'],
    ['a tab only in the header still counts', 'site\tname\nDogs,Food', '\t'],
    ['commas otherwise', 'site,name\nDogs,Food', ','],
    ['commas for a text without any separator', 'site', ','],
  ])('%s', (_case, text, separator) => {
    expect(categorySeparator(text)).toBe(separator);
  });
});

describe('parseCategoryCsv', () => {
  it.each([
    [
      'tab-separated lines keep their commas',
      'site\tname\tdescription\nDogs\tFood, dry\tKibble, pellets\n',
      [row('Dogs', 'Food, dry', 'Kibble, pellets')],
    ],
    [
      'a text with ";" and "," is split at ";"',
      'site;name;description\nDogs;Toys, balls;Chew, fetch',
      [row('Dogs', 'Toys, balls', 'Chew, fetch')],
    ],
    ['two cells give an empty description', 'site,name\nDogs,Food', [row('Dogs', 'Food')]],
    ['a file with only its header sends nothing', 'site,name,description\n', []],
    ['an empty file sends nothing', '', []],
    [
      'quotes do not protect a comma: the pieces lose the outer quotes only',
      'site,name,description\nDogs,"Food, dry",x',
      [row('Dogs', 'Food', 'dry')],
    ],
    [
      'one quote comes off each end, cells are trimmed first',
      'site,name,description\n  "Dogs" , ""Food"" ,"say ""hi"""  ',
      [row('Dogs', '"Food"', 'say ""hi""')],
    ],
    [
      'Windows line ends, empty lines and a blank spreadsheet row are dropped',
      'site\tname\r\n\r\nDogs\tFood\r\n\t\t\r\nCats\tToys\r\n',
      [row('Dogs', 'Food'), row('Cats', 'Toys')],
    ],
    [
      'the first non-empty line is the header, whatever it says',
      '\n\nDogs,Food\nCats,Toys',
      [row('Cats', 'Toys')],
    ],
    ['cells past the third are ignored', 'h\nDogs,Food,About,extra,more', [row('Dogs', 'Food', 'About')]],
    ['a line with one cell names a site without a category', 'h\nDogs', [row('Dogs', '')]],
  ])('%s', (_case, text, rows) => {
    expect(parseCategoryCsv(text)).toEqual(rows);
  });
});
