import { call } from './commandClient';

/**
 * What the core answers in place of a saved secret (a site's secret and keys, a global API key,
 * an affiliate password). Sent back unchanged, it keeps the saved secret; a new value replaces
 * it and the empty text clears it.
 */
export const SAVED_SECRET = '\u2022'.repeat(8);

export const isSavedSecret = (value: string | null | undefined): boolean => value === SAVED_SECRET;

/**
 * The site's secret itself where the owner must read it (to paste it into the plugin): the
 * value as it is, or for the marker the saved secret of that site, asked for on request only.
 */
export async function siteSecretOf(siteId: number | null | undefined, value: string): Promise<string> {
  if (!isSavedSecret(value) || siteId === null || siteId === undefined) return value;
  return call('site_secret', { siteId });
}
