// Reading a category file for the import: one category a line after a header line, site, name and
// description in that order.

/** One category to import, as `import_categories` takes it. */
export type CategoryImportRow = {
  site_name: string;
  name: string;
  description: string;
};

/**
 * The separator of the whole file: a tab wherever one occurs, else a semicolon wherever one
 * occurs, else a comma. Spreadsheets write tabs or semicolons when the texts hold commas.
 */
export function categorySeparator(text: string): string {
  if (text.includes('\t')) return '\t';
  if (text.includes(';')) return ';';
  return ',';
}

/** One cell trimmed, with a single double quote taken off each end. */
function cell(raw: string | undefined): string {
  let value = (raw ?? '').trim();
  if (value.startsWith('"')) value = value.slice(1);
  if (value.endsWith('"')) value = value.slice(0, -1);
  return value;
}

/**
 * The rows of a category file. Quotes do not protect a separator: a quoted cell that holds one is
 * split there like any other. Cells past the third are ignored. A line of nothing but blanks and
 * separators (an empty spreadsheet row) counts as empty: as a row it would name no site and the
 * core would refuse the whole import for it.
 */
export function parseCategoryCsv(text: string): CategoryImportRow[] {
  const separator = categorySeparator(text);
  const lines = text
    .split('\n')
    .map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line))
    .filter((line) => line.split(separator).some((part) => part.trim() !== ''));
  return lines.slice(1).map((line) => {
    const cells = line.split(separator);
    return { site_name: cell(cells[0]), name: cell(cells[1]), description: cell(cells[2]) };
  });
}
