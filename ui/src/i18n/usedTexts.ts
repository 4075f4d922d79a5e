// Finds the interface texts used in the source: the literal first argument of every `t(...)` and
// `msg(...)` call, and both forms (singular, then plural) of every `t.plural(...)` call. Used by
// the check that every text has a Dutch and a Spanish entry.

const CALL = /\b(?:t|msg)\(\s*(?:'((?:\\.|[^'\\])*)'|"((?:\\.|[^"\\])*)")/g;
const LITERAL = String.raw`(?:'((?:\\.|[^'\\])*)'|"((?:\\.|[^"\\])*)")`;
const PLURAL = new RegExp(String.raw`\bt\.plural\(\s*[^,()]+(?:\([^()]*\))?[^,()]*,\s*${LITERAL}\s*,\s*${LITERAL}`, 'g');

function unescape(text: string): string {
  return text.replace(/\\(.)/g, (_, c: string) => (c === 'n' ? '\n' : c));
}

export function usedTexts(source: string): string[] {
  const found: string[] = [];
  for (const match of source.matchAll(CALL)) {
    const literal = match[1] ?? match[2];
    if (literal !== undefined) found.push(unescape(literal));
  }
  for (const match of source.matchAll(PLURAL)) {
    const one = match[1] ?? match[2];
    const other = match[3] ?? match[4];
    if (one !== undefined) found.push(unescape(one));
    if (other !== undefined) found.push(unescape(other));
  }
  return found;
}
