// Reads a JSON array as it arrives: the elements complete so far are parsed per piece of text,
// so that a list of megabytes shows its first rows before the rest is read, and no single parse
// keeps the page busy for long.

/** Takes the text of a JSON array in pieces; `push` answers the elements each piece completed. */
export class ArrayStreamParser {
  private pending = '';
  // Where the scan stands in `pending`, and what it has seen up to there.
  private at = 0;
  private start = -1;
  private depth = 0;
  private inString = false;
  private escaped = false;
  private opened = false;
  private ended = false;
  /** False once the text is seen not to be an array; the caller then parses it whole. */
  array = true;

  push(piece: string): unknown[] {
    if (!this.array || this.ended) return [];
    this.pending += piece;
    const text = this.pending;
    const done: string[] = [];
    let i = this.at;
    for (; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (this.inString) {
        if (this.escaped) this.escaped = false;
        else if (c === 92) this.escaped = true; // backslash
        else if (c === 34) this.inString = false; // quote
        continue;
      }
      if (!this.opened) {
        if (c === 32 || c === 9 || c === 10 || c === 13) continue;
        if (c !== 91) {
          this.array = false;
          return [];
        }
        this.opened = true;
        this.depth = 1;
        this.start = i + 1;
        continue;
      }
      if (c === 34) this.inString = true;
      else if (c === 123 || c === 91) this.depth++;
      else if (c === 125 || c === 93) {
        this.depth--;
        if (this.depth === 0) {
          const last = text.slice(this.start, i).trim();
          if (last !== '') done.push(last);
          this.ended = true;
          break;
        }
      } else if (c === 44 && this.depth === 1) {
        done.push(text.slice(this.start, i));
        this.start = i + 1;
      }
    }
    // Keep only the element still open.
    const keepFrom = this.ended ? text.length : this.start;
    this.pending = text.slice(keepFrom);
    this.at = this.ended ? 0 : text.length - keepFrom;
    this.start = 0;
    return done.length === 0 ? [] : (JSON.parse(`[${done.join(',')}]`) as unknown[]);
  }

  /** Whether the closing bracket was read. */
  get complete(): boolean {
    return this.ended;
  }
}
