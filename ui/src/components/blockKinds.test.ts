// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { acceptedFile, blockTextRows, fileToBase64, firstChars } from './blockKinds';

describe('blockTextRows', () => {
  it.each([
    ['', 3],
    ['x'.repeat(450), 5],
    ['a\nb\nc\nd', 4],
    ['x'.repeat(5000), 16],
  ])('%#', (text, rows) => {
    expect(blockTextRows(text)).toBe(rows);
  });
});

describe('files', () => {
  it('accepts PDF, text and Markdown by name only', () => {
    expect(['a.PDF', 'b.txt', 'c.Md'].every(acceptedFile)).toBe(true);
    expect(['d.docx', 'e.pdf.exe', 'txt'].some(acceptedFile)).toBe(false);
  });

  it('encodes large files in slices', async () => {
    const bytes = new Uint8Array(40000).map((_, i) => i % 251);
    const encoded = await fileToBase64(new Blob([bytes]));
    expect(Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0))).toEqual(bytes);
  });

  it('cuts by characters, not code units', () => {
    expect(firstChars('😀😀😀', 2)).toBe('😀😀');
  });
});
