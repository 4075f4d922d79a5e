import { readFileSync } from 'node:fs';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as {
  version: string;
};

export default defineConfig({
  plugins: [react()],
  define: {
    __APP_VERSION__: JSON.stringify(pkg.version),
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
