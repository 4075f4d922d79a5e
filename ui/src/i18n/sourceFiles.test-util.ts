// The front end's own source files (no tests), for the tests that read every text the views use.

import { readdirSync, statSync } from 'node:fs';
import path from 'node:path';

export const srcDir = path.resolve(__dirname, '..');

export function sourceFiles(dir: string = srcDir): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(name) && !/\.test(-d)?\.tsx?$/.test(name) ? [full] : [];
  });
}
