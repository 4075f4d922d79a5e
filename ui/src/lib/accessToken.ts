// The token that lets this page reach the core. The program opens the page with it in the
// address's fragment ("/#token=…"), which no request carries: the page takes it from there at
// once, drops it from the address and keeps it in its origin's own storage, which is per port,
// unlike a cookie, which the browser would send to every server on 127.0.0.1. Every call sends it
// in its Authorization header. Each run of the program has a token of its own; the address of a
// new run, opened in any tab, hands its token to the other tabs of that address as well.

import type { Unsubscribe } from './bridge';

export const TOKEN_STORAGE_KEY = 'qv_token';

/** The token in an address's fragment ("#token=" and 64 hex digits), or null. */
export function tokenInFragment(hash: string): string | null {
  const match = /^#token=([0-9a-f]{64})$/.exec(hash);
  return match ? match[1]! : null;
}

/** What the token needs of the page; the browser's window satisfies it. */
export interface TokenPage {
  location: { hash: string; pathname: string; search: string };
  history: { state: unknown; replaceState(data: unknown, unused: string, url: string): void };
  localStorage: { getItem(key: string): string | null; setItem(key: string, value: string): void };
  addEventListener(type: 'storage', listener: (event: StorageEvent) => void): void;
}

export interface AccessToken {
  /** The token this page has, or null when it was opened without one. */
  current(): string | null;
  /** Calls `listener` when another tab brings a new token. */
  onChange(listener: () => void): Unsubscribe;
}

export function createAccessToken(page: TokenPage): AccessToken {
  const listeners = new Set<{ listener: () => void }>();
  let token: string | null = null;
  const given = tokenInFragment(page.location.hash);
  if (given) {
    // Dropped from the address before anything is shown: it stays out of the history, of a
    // copied address and of a screenshot.
    page.history.replaceState(page.history.state, '', page.location.pathname + page.location.search);
    token = given;
  }
  try {
    if (given) page.localStorage.setItem(TOKEN_STORAGE_KEY, given);
    else token = tokenInFragment(`#token=${page.localStorage.getItem(TOKEN_STORAGE_KEY) ?? ''}`);
  } catch {
    // Storage turned off: the token lasts as long as this page.
  }
  page.addEventListener('storage', (event) => {
    if (event.key !== TOKEN_STORAGE_KEY || event.newValue === token) return;
    const next = tokenInFragment(`#token=${event.newValue ?? ''}`);
    if (!next) return;
    token = next;
    for (const entry of [...listeners]) entry.listener();
  });
  return {
    current: () => token,
    onChange(listener) {
      const entry = { listener };
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
  };
}
