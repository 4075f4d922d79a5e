// Finds the interface texts used in the source: the literal first argument of every `t(...)` and
// `msg(...)` call. Used by the check that every text has a Dutch and a Spanish entry.

const CALL = /\b(?:t|msg)\(\s*(?:'((?:\\.|[^'\\])*)'|"((?:\\.|[^"\\])*)")/g;

function unescape(text: string): string {
  return text.replace(/\\(.)/g, (_, c: string) => (c === 'n' ? '\n' : c));
}

export function usedTexts(source: string): string[] {
  const found: string[] = [];
  for (const match of source.matchAll(CALL)) {
    const literal = match[1] ?? match[2];
    if (literal !== undefined) found.push(unescape(literal));
  }
  return found;
}
