/// <reference types="vite/client" />

/** The version from package.json, filled in at build time. */
declare const __APP_VERSION__: string;
