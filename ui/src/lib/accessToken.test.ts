// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { createAccessToken, TOKEN_STORAGE_KEY } from './accessToken';
import type { TokenPage } from './accessToken';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);

/** A page opened at `address` (path, query and fragment) with `stored` in its storage. */
function page(address: string, stored: Record<string, string> = {}) {
  const url = new URL(address, 'http://127.0.0.1:17430');
  const storage = new Map(Object.entries(stored));
  const storageListeners: ((event: StorageEvent) => void)[] = [];
  const replaced: string[] = [];
  const fake: TokenPage = {
    location: { hash: url.hash, pathname: url.pathname, search: url.search },
    history: {
      state: null,
      replaceState: (_data, _unused, to) => replaced.push(to),
    },
    localStorage: {
      getItem: (key) => storage.get(key) ?? null,
      setItem: (key, value) => void storage.set(key, value),
    },
    addEventListener: (_type, listener) => void storageListeners.push(listener),
  };
  // Another tab of the same origin writing the storage.
  const otherTabStores = (key: string, value: string | null) => {
    for (const listener of storageListeners) listener({ key, newValue: value } as StorageEvent);
  };
  return { fake, storage, replaced, otherTabStores };
}

describe('the access token', () => {
  it('is taken from the fragment and dropped from the address, and kept once the core took it', () => {
    const p = page(`/?view=queue#token=${A}`, { [TOKEN_STORAGE_KEY]: B });
    const token = createAccessToken(p.fake);
    expect(token.current()).toBe(A);
    expect(p.replaced).toEqual(['/?view=queue']);
    expect(p.storage.get(TOKEN_STORAGE_KEY)).toBe(B);
    token.accepted();
    expect(p.storage.get(TOKEN_STORAGE_KEY)).toBe(A);
  });

  it('from an address the core refused is never kept, and the kept one is used again', () => {
    const p = page(`/#token=${A}`, { [TOKEN_STORAGE_KEY]: B });
    const token = createAccessToken(p.fake);
    const changed = vi.fn();
    token.onChange(changed);
    token.refused();
    expect(token.current()).toBe(B);
    expect(changed).toHaveBeenCalledTimes(1);
    token.accepted();
    expect(p.storage.get(TOKEN_STORAGE_KEY)).toBe(B);
    // Refused again, the kept one is what it is: nothing changes.
    token.refused();
    expect(changed).toHaveBeenCalledTimes(1);

    const alone = page(`/#token=${A}`);
    const only = createAccessToken(alone.fake);
    only.refused();
    expect(only.current()).toBe(A);
    expect(alone.storage.has(TOKEN_STORAGE_KEY)).toBe(false);
  });

  it.each([
    ['a plain address', '/', A, A],
    ['a fragment of the page itself', '/#main', A, A],
    ['a token one digit short', `/#token=${A.slice(1)}`, null, null],
    ['a token with upper-case digits', `/#token=${A.toUpperCase()}`, null, null],
    ['a token after something else', `/#x&token=${A}`, null, null],
  ])('is read from the storage for %s, whose address stays', (_case, address, stored, expected) => {
    const p = page(address, stored ? { [TOKEN_STORAGE_KEY]: stored } : {});
    expect(createAccessToken(p.fake).current()).toBe(expected);
    expect(p.replaced).toEqual([]);
  });

  it('is none when the storage holds something that is no token', () => {
    const p = page('/', { [TOKEN_STORAGE_KEY]: 'not a token' });
    expect(createAccessToken(p.fake).current()).toBeNull();
  });

  it('follows a new token that another tab stores, and only a token under its own key', () => {
    const p = page(`/#token=${A}`);
    const token = createAccessToken(p.fake);
    const changed = vi.fn();
    token.onChange(changed);
    p.otherTabStores('qv_ui_lang', 'nl');
    p.otherTabStores(TOKEN_STORAGE_KEY, 'garbage');
    p.otherTabStores(TOKEN_STORAGE_KEY, null);
    p.otherTabStores(TOKEN_STORAGE_KEY, A);
    expect(changed).not.toHaveBeenCalled();
    p.otherTabStores(TOKEN_STORAGE_KEY, B);
    expect(token.current()).toBe(B);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('lasts as long as the page where the storage is turned off', () => {
    const p = page(`/#token=${A}`);
    p.fake.localStorage.setItem = () => {
      throw new Error('SecurityError');
    };
    const token = createAccessToken(p.fake);
    token.accepted();
    expect(token.current()).toBe(A);
    expect(p.replaced).toEqual(['/']);
  });
});
