import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as {
  version: string;
};

const root = fileURLToPath(new URL('.', import.meta.url));

// The npm packages whose code or files the build put into the bundle, as the lock file's keys
// ("node_modules/react"): the build's own list, from which scripts/make-copyright writes the
// Debian copyright file. Written to the file that QV_BUNDLE_LIST names, when it names one; the
// page's bundle and its worker's add to one list.
const bundled = new Set<string>();
function packageOf(id: string): string | null {
  const plain = id.replace(/^\0/, '');
  const at = plain.lastIndexOf('/node_modules/');
  if (at >= 0 && plain.startsWith(root)) {
    const parts = plain.slice(at + '/node_modules/'.length).split('/');
    const name = parts[0]?.startsWith('@') ? parts.slice(0, 2).join('/') : parts[0];
    return `${plain.slice(root.length, at)}/node_modules/${name}`.replace(/^\//, '');
  }
  // A bundler's own helper, a virtual module such as "\0rolldown/runtime.js".
  if (id.startsWith('\0')) {
    const name = plain.split('/')[0] ?? '';
    if (name && existsSync(`${root}node_modules/${name}/package.json`)) return `node_modules/${name}`;
  }
  return null;
}
function bundledPackages(): Plugin {
  return {
    name: 'quorvane-bundled-packages',
    apply: 'build',
    generateBundle(_options, bundle) {
      const list = process.env.QV_BUNDLE_LIST;
      if (!list) return;
      for (const output of Object.values(bundle)) {
        if (output.type !== 'chunk') continue;
        for (const id of Object.keys(output.modules)) {
          const key = packageOf(id);
          if (key) bundled.add(key);
        }
      }
      writeFileSync(list, `${JSON.stringify([...bundled].sort(), null, 2)}\n`);
    },
  };
}

export default defineConfig({
  plugins: [react(), bundledPackages()],
  worker: { plugins: () => [bundledPackages()] },
  define: {
    // The program's version, which the build hands over from the project's (package.json's for
    // the unit tests).
    __APP_VERSION__: JSON.stringify(process.env.QV_VERSION || pkg.version),
  },
  build: {
    // The page is served under a Content-Security-Policy without 'unsafe-inline' for scripts,
    // so nothing may be inlined into index.html; fonts and images stay separate files too.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    // A page (jsdom) costs about two seconds of start-up per file: tests of logic alone say
    // `// @vitest-environment node` in their first line and run without one.
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // Type tests; this also fails the run on a type error anywhere in src.
    typecheck: { enabled: true, include: ['src/**/*.test-d.ts'], tsconfig: './tsconfig.json' },
    restoreMocks: true,
    unstubGlobals: true,
    setupFiles: ['src/test/setup.ts'],
    // Generous limits: under `make test` this runs beside the core's tests, often on two cores.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
