// @vitest-environment node
// Emoji glyphs show as empty boxes on a machine without an emoji font: the interface draws its
// marks with the bundled icon set (components/markIcons) instead.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const srcDir = path.resolve(__dirname, '..');
// The one place that names the warning sign, which notes carry and which is drawn as an icon.
const MARKS = path.join(srcDir, 'components', 'markIcons.tsx');

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return sourceFiles(full);
    return /\.(tsx?|css)$/.test(name) && !/\.test(-d)?\.tsx?$/.test(name) ? [full] : [];
  });
}

describe('interface texts and marks', () => {
  it('hold no emoji glyph outside the icon marks', () => {
    const found = sourceFiles(srcDir)
      .filter((file) => file !== MARKS)
      .flatMap((file) =>
        readFileSync(file, 'utf8')
          .split('\n')
          .flatMap((line, index) =>
            /\p{Extended_Pictographic}/u.test(line) ? [`${path.relative(srcDir, file)}:${index + 1}: ${line.trim()}`] : [],
          ),
      );
    expect(found).toEqual([]);
  });
});
