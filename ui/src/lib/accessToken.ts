// The token that lets this page reach the core. The program opens the page with it in the
// address's fragment ("/#token=…"), which no request carries: the page takes it from there at
// once, drops it from the address and, once the core has taken it, keeps it in its origin's own
// storage, which is per port, unlike a cookie, which the browser would send to every server on
// 127.0.0.1. Every call sends it in its Authorization header. Each run of the program has a token
// of its own; the address of a new run, opened in any tab, hands its token to the other tabs of
// that address as well. A token in an address that the core refuses is never kept: any page on
// the web may open the address with a token of its making, which would otherwise lock the
// owner's open tabs out.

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
  /** Calls `listener` when the token changes: another tab brought a new one, or the kept one is used again. */
  onChange(listener: () => void): Unsubscribe;
  /** The core took the token: one from the address is kept now, for the other tabs and later loads. */
  accepted(): void;
  /** The core refused the token: one from the address that it never took gives way to the kept one. */
  refused(): void;
}

export function createAccessToken(page: TokenPage): AccessToken {
  const listeners = new Set<{ listener: () => void }>();
  const kept = (): string | null => {
    try {
      return tokenInFragment(`#token=${page.localStorage.getItem(TOKEN_STORAGE_KEY) ?? ''}`);
    } catch {
      return null; // storage turned off: the token lasts as long as this page
    }
  };
  const given = tokenInFragment(page.location.hash);
  // Dropped from the address before anything is shown: it stays out of the history, of a copied
  // address and of a screenshot.
  if (given) page.history.replaceState(page.history.state, '', page.location.pathname + page.location.search);
  let token = given ?? kept();
  // A token from the address that the core has not taken yet.
  let untried = given !== null;
  const changed = () => {
    for (const entry of [...listeners]) entry.listener();
  };
  page.addEventListener('storage', (event) => {
    if (event.key !== TOKEN_STORAGE_KEY || event.newValue === token) return;
    const next = tokenInFragment(`#token=${event.newValue ?? ''}`);
    if (!next) return;
    token = next;
    untried = false;
    changed();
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
    accepted() {
      if (!untried || !token) return;
      untried = false;
      try {
        page.localStorage.setItem(TOKEN_STORAGE_KEY, token);
      } catch {
        // Storage turned off: the token lasts as long as this page.
      }
    },
    refused() {
      if (!untried) return;
      untried = false;
      const before = kept();
      if (before && before !== token) {
        token = before;
        changed();
      }
    },
  };
}
