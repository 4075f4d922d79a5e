// The site record as the editor holds it, and the changes the editor makes to it.

import { msg } from '../../i18n/translate';
import type { Json, JsonObject } from '../../lib/commandTypes';
import type { Site } from '../../lib/records';
import { parseJsonOr } from '../../lib/format';
import {
  validateSiteAddress,
  validateHeaderName,
  validatePayloadTemplate,
  validateRange,
  validateSecret,
  validateWebhookUrl,
} from '../../lib/siteChecks';
import { jsonNumber } from '../../lib/json';

/**
 * A site as the editor holds it: a stored one, or a new one without an id yet. A cleared number
 * input holds null until it is filled in again.
 */
export type SiteDraft = Omit<Site, 'id' | 'created_at' | 'min_posts_per_day' | 'max_posts_per_day'> &
  Partial<Pick<Site, 'id' | 'created_at'>> & {
    min_posts_per_day: number | null;
    max_posts_per_day: number | null;
  };

export const newSiteDefaults = (): SiteDraft => ({
  name: '',
  domain: '',
  webhook_url: '',
  api_key: '',
  wordpress_url: '',
  serper_api_key: '',
  language: 'nl',
  country: 'nl',
  min_posts_per_day: 1,
  max_posts_per_day: 1,
  is_active: 1,
  total_posts_target: 100,
  excluded_days: '[]',
  settings: '{}',
});

export function readSettings(site: SiteDraft): JsonObject {
  const parsed = parseJsonOr<Json>(site.settings, {});
  return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? parsed : {};
}

/**
 * Sets a nested settings key (path "custom.auth_type"), creating the objects on its path; a
 * value of undefined removes the key. The settings text is parsed, changed and written back whole.
 */
export function setSiteSetting(site: SiteDraft, path: string, value: Json | undefined): SiteDraft {
  const settings = readSettings(site);
  const names = path.split('.');
  let node: JsonObject = settings;
  for (const name of names.slice(0, -1)) {
    const next = node[name];
    if (typeof next !== 'object' || next === null || Array.isArray(next)) node[name] = {};
    node = node[name] as JsonObject;
  }
  const last = names[names.length - 1] ?? path;
  if (value === undefined) delete node[last];
  else node[last] = value;
  return { ...site, settings: JSON.stringify(settings) };
}

export function siteSetting(site: SiteDraft, path: string): Json | undefined {
  let node: Json | undefined = readSettings(site);
  for (const name of path.split('.')) {
    if (typeof node !== 'object' || node === null || Array.isArray(node)) return undefined;
    node = node[name];
  }
  return node;
}

export const platformOf = (site: SiteDraft): string => {
  const platform = siteSetting(site, 'platform');
  return typeof platform === 'string' && platform !== '' ? platform : 'wordpress';
};

/** WordPress is the default platform, so choosing it removes the key. */
export const setPlatform = (site: SiteDraft, platform: string): SiteDraft =>
  setSiteSetting(site, 'platform', platform === 'wordpress' ? undefined : platform);

export function excludedDays(site: SiteDraft): number[] {
  const parsed = parseJsonOr<Json>(site.excluded_days, []);
  return Array.isArray(parsed) ? parsed.filter((d): d is number => typeof d === 'number') : [];
}

/** Ticking appends the weekday in the order ticked; unticking removes it. */
export function toggleDay(site: SiteDraft, day: number, on: boolean): SiteDraft {
  const days = excludedDays(site).filter((d) => d !== day);
  if (on) days.push(day);
  return { ...site, excluded_days: JSON.stringify(days) };
}

const text = (value: Json | undefined): string =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';

export const stepKeys = [
  msg('Basics'),
  msg('Connect'),
  msg('Brand & style'),
  msg('Schedule & strategy'),
  msg('Translations'),
];

/** Which of the five steps hold an error; an error in any step blocks saving. */
export function stepErrors(site: SiteDraft): boolean[] {
  const isError = (issue: { level: string } | null) => issue?.level === 'error';
  const platform = platformOf(site);
  const domain = site.domain;
  let connect =
    isError(validateWebhookUrl(site.webhook_url, platform, domain)) || isError(validateSecret(site.api_key));
  if (platform === 'custom') {
    const auth = siteSetting(site, 'custom.auth_type');
    const format = siteSetting(site, 'custom.format');
    if (auth === 'header' && isError(validateHeaderName(text(siteSetting(site, 'custom.header_name'))))) {
      connect = true;
    }
    if (format === 'template' && isError(validatePayloadTemplate(text(siteSetting(site, 'custom.payload_template'))))) {
      connect = true;
    }
  }
  const schedule =
    validateRange(site.min_posts_per_day, site.max_posts_per_day, 'posts_range') !== null ||
    validateRange(
      jsonNumber(siteSetting(site, 'cluster_size.min_articles')),
      jsonNumber(siteSetting(site, 'cluster_size.max_articles')),
      'cluster_range',
    ) !== null;
  return [isError(validateSiteAddress(domain)), connect, false, schedule, false];
}


/** The text of a comma list, split, each item trimmed, empty items dropped. */
export const splitCommaList = (input: string): string[] =>
  input
    .split(',')
    .map((item) => item.trim())
    .filter((item) => item !== '');

export const joinList = (value: Json | undefined): string =>
  Array.isArray(value) ? value.filter((v) => typeof v === 'string').join(', ') : '';
