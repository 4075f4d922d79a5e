// Checks of what the owner types about a website, run while it is typed. Each returns nothing
// when the value is fine, or one issue; the core repeats none of them.

import { msg } from '../i18n/translate';

export type Platform = 'wordpress' | 'laravel' | 'shopify' | 'custom';

export interface Issue {
  key: string;
  level: 'error' | 'warn';
  params?: Record<string, string>;
  fix?: { label: string; value: string };
}

export const issueMessages: Record<string, string> = {
  domain_spaces: msg('A domain has no spaces.'),
  domain_protocol: msg('Remove https:// — enter only the domain, for example {example}.'),
  domain_path: msg('Enter only the domain, without a page after it, for example {example}.'),
  domain_case: msg('Use lowercase and no slash at the end: {example}.'),
  domain_invalid: msg('This does not look like a website address. It should look like mywebsite.com.'),
  url_spaces: msg('The address has spaces in it.'),
  url_scheme: msg('The address must start with https://'),
  url_invalid: msg('This is not a valid address.'),
  url_http: msg('Use https:// instead of http:// — plain http is blocked by most websites.'),
  url_wp_home: msg(
    'That is your website address, not the plugin address. The plugin address is {suggested}',
  ),
  url_wp_path: msg('For WordPress the address must end in /wp-json/quorvane/v1/article — {suggested}'),
  url_laravel_home: msg('That is your website address. The package address is {suggested}'),
  url_laravel_path: msg('For Laravel the address must end in /quorvane/ingest — {suggested}'),
  url_shopify_path: msg('The Shopify app address normally ends in /api/article.'),
  url_other_host: msg(
    'This address belongs to another website ({host}) than the domain above. Is that intended?',
  ),
  secret_spaces: msg('The secret has spaces in it.'),
  secret_short: msg('This secret is short. Use at least 16 characters — press Create a secret.'),
  country_format: msg('Use 2 letters, for example nl, be, de or us.'),
  header_name: msg('A header name can only contain letters, digits and dashes.'),
  template_empty: msg('Write the JSON body you want to send, or choose another body format.'),
  template_json: msg('This is not valid JSON ({error}).'),
  posts_range: msg('The minimum cannot be higher than the maximum.'),
  cluster_range: msg('The minimum cannot be higher than the maximum.'),
};

export const FIX_IT = msg('Fix it');
export const USE_SUGGESTED = msg('Use the suggested address');

export const domainPattern = /^(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9-]{2,}$/;
const LOCAL_HOST = /^(localhost|127\.0\.0\.1|.*\.(test|local|localhost))$/;
// RFC 2606 reserves this domain for documentation, so a suggestion built on it reaches no one.
const EXAMPLE_DOMAIN = 'example.com';

const hasWhitespace = (text: string) => /\s/.test(text);
const withoutWhitespace = (text: string) => text.replace(/\s+/g, '');

function cutAtFirst(text: string, chars: string[]): string {
  let end = text.length;
  for (const c of chars) {
    const at = text.indexOf(c);
    if (at !== -1 && at < end) end = at;
  }
  return text.slice(0, end);
}

export function normalizeDomain(text: string): string {
  let host = text.trim().toLowerCase();
  const scheme = host.lastIndexOf('://');
  if (scheme !== -1) host = host.slice(scheme + 3);
  host = cutAtFirst(host, ['/', '?', '#']);
  const at = host.lastIndexOf('@');
  if (at !== -1) host = host.slice(at + 1);
  host = cutAtFirst(host, [':']);
  return host.replace(/^\.+|\.+$/g, '');
}

export function validateDomain(text: string): Issue | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const example = normalizeDomain(text);
  if (hasWhitespace(trimmed)) {
    const joined = withoutWhitespace(example);
    return {
      key: 'domain_spaces',
      level: 'error',
      ...(domainPattern.test(joined) ? { fix: { label: FIX_IT, value: joined } } : {}),
    };
  }
  const fix = { label: FIX_IT, value: example };
  if (trimmed.includes('://')) {
    return { key: 'domain_protocol', level: 'error', params: { example }, fix };
  }
  if (/[/?#]/.test(trimmed.replace(/\/+$/, ''))) {
    return { key: 'domain_path', level: 'error', params: { example }, fix };
  }
  if (trimmed !== trimmed.toLowerCase() || trimmed.endsWith('/')) {
    return { key: 'domain_case', level: 'warn', params: { example }, fix };
  }
  return domainPattern.test(example) ? null : { key: 'domain_invalid', level: 'error' };
}

/**
 * The folder a site lives in when one follows the domain ("host/blog/" gives "/blog"), without a
 * trailing slash; "" for none.
 */
export function siteFolder(text: string): string {
  let rest = text.trim();
  const scheme = rest.lastIndexOf('://');
  if (scheme !== -1) rest = rest.slice(scheme + 3);
  const slash = rest.indexOf('/');
  if (slash === -1) return '';
  return cutAtFirst(rest.slice(slash), ['?', '#']).replace(/\/+$/, '');
}

/**
 * A site's domain with the folder its WordPress lives in ("host/blog"), read from its WordPress
 * address when that is on the same domain; the domain alone otherwise.
 */
export function domainWithFolder(domain: string, wordpressUrl: string): string {
  const host = normalizeDomain(domain);
  if (host === '' || normalizeDomain(wordpressUrl) !== host) return domain;
  return host + siteFolder(wordpressUrl);
}

/**
 * The site with the address the owner typed: its domain, and a folder after it ("host/shop")
 * kept as the site's own address (`https://host/shop`), from which the receiver's address is
 * suggested; without a folder the site's address stays as it was.
 */
export function withTypedAddress<T extends { domain: string; wordpress_url: string }>(site: T, typed: string): T {
  const domain = normalizeDomain(typed);
  const folder = siteFolder(typed);
  return { ...site, domain, wordpress_url: folder ? `https://${domain}${folder}` : site.wordpress_url };
}

/**
 * `validateDomain` for the set-up wizard and the site editor, where a site in a folder
 * ("host/blog", "host/shop") is typed with its folder: only the domain before it is checked.
 */
export function validateSiteAddress(text: string): Issue | null {
  const folder = siteFolder(text);
  if (folder === '' || /[?#\s]/.test(text.trim())) return validateDomain(text);
  const issue = validateDomain(normalizeDomain(text));
  return issue?.level === 'error' ? issue : null;
}

/**
 * The address a site's receiver usually has; a folder after the domain is kept. A WordPress whose
 * address `known` reaches the plugin through Plain permalinks (`…/index.php?rest_route=…`) keeps
 * that form: its /wp-json/ addresses answer with the home page.
 */
export function suggestedWebhookUrl(platform: string, domain: string, known = ''): string {
  const host = normalizeDomain(domain);
  if (host === '') return '';
  const root = `https://${host}${siteFolder(domain)}`;
  if (platform === 'wordpress') {
    return usesPlainPermalinks(known) ? `${root}/index.php?rest_route=/quorvane/v1/article` : `${root}/wp-json/quorvane/v1/article`;
  }
  if (platform === 'laravel') return `${root}/quorvane/ingest`;
  return '';
}

// The connection check's answers that name the plugin's address in the form for Plain permalinks
// (index.php?rest_route=…), which they end with: WordPress reaches the plugin only in that form,
// or the web server or WordPress blocks the /wp-json/ form and the plugin answers in that one.
const PLAIN_PERMALINKS =
  /^(?:WordPress on this site uses Plain permalinks, so the plugin answers at another address|(?:The web server of this site blocks the plugin's address|WordPress on this site refuses its REST API to visitors) \(it answered [^)]*\)[^]*?, so the request never reached the Quorvane plugin(?:: [^.]*)?\. The plugin answers at another address)\. Use this one, then check again: (\S+)$/;

/**
 * The plugin's address in the form for Plain permalinks that a failed connection check offers
 * (Plain permalinks, or a blocked /wp-json/); null otherwise.
 */
export function plainPermalinksAddress(error: string): string | null {
  return PLAIN_PERMALINKS.exec(error.trim())?.[1] ?? null;
}

/** `sentence` without the `value` it ends with (a translated sentence that names an address). */
export function withoutEnding(sentence: string, value: string): string {
  return sentence.endsWith(value) ? sentence.slice(0, sentence.length - value.length).trimEnd() : sentence;
}

// The plugin's article route as WordPress reaches it under Plain permalinks (the plugin's
// settings page shows this address): `…/index.php?rest_route=/quorvane/v1/article`.
function isPlainPermalinksRoute(parsed: URL): boolean {
  const route = (parsed.searchParams.get('rest_route') ?? '').replace(/\/+$/, '');
  const path = parsed.pathname.replace(/\/+$/, '');
  return route === '/quorvane/v1/article' && (path === '' || path.endsWith('/index.php') || !path.includes('.'));
}

/** Whether `address` is the plugin's article route in its Plain-permalinks form. */
function usesPlainPermalinks(address: string): boolean {
  try {
    return isPlainPermalinksRoute(new URL(address.trim()));
  } catch {
    return false;
  }
}

export function validateWebhookUrl(address: string, platform: string, domain: string): Issue | null {
  const url = address.trim();
  if (url === '') return null;
  const suggestion = suggestedWebhookUrl(platform, domain);
  const suggestedFix = suggestion ? { fix: { label: USE_SUGGESTED, value: suggestion } } : {};
  if (hasWhitespace(url)) {
    return { key: 'url_spaces', level: 'error', fix: { label: FIX_IT, value: withoutWhitespace(url) } };
  }
  if (!/^https?:\/\//i.test(url)) {
    return {
      key: 'url_scheme',
      level: 'error',
      fix: { label: FIX_IT, value: `https://${url.replace(/^\/+/, '')}` },
    };
  }
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return { key: 'url_invalid', level: 'error', ...suggestedFix };
  }
  if (parsed.protocol === 'http:' && !LOCAL_HOST.test(parsed.hostname)) {
    return {
      key: 'url_http',
      level: 'error',
      fix: { label: FIX_IT, value: url.replace(/^http:/i, 'https:') },
    };
  }
  const path = parsed.pathname.replace(/\/+$/, '');
  if (platform === 'custom') return null;
  if (platform === 'wordpress' && !path.endsWith('/wp-json/quorvane/v1/article') && !isPlainPermalinksRoute(parsed)) {
    const home = path === '' || path.includes('/wp-admin') || path.includes('/wp-login');
    return {
      key: home ? 'url_wp_home' : 'url_wp_path',
      level: 'error',
      params: { suggested: suggestion || suggestedWebhookUrl('wordpress', EXAMPLE_DOMAIN) },
      ...suggestedFix,
    };
  }
  if (platform === 'laravel' && !path.endsWith('/quorvane/ingest')) {
    return {
      key: path === '' ? 'url_laravel_home' : 'url_laravel_path',
      level: 'error',
      params: { suggested: suggestion || suggestedWebhookUrl('laravel', EXAMPLE_DOMAIN) },
      ...suggestedFix,
    };
  }
  if (platform === 'shopify') {
    return path.endsWith('/api/article') ? null : { key: 'url_shopify_path', level: 'warn' };
  }
  const siteHost = normalizeDomain(domain).replace(/^www\./, '');
  if (siteHost !== '' && !parsed.hostname.replace(/^www\./, '').endsWith(siteHost)) {
    return { key: 'url_other_host', level: 'warn', params: { host: parsed.hostname } };
  }
  return null;
}

export function validateSecret(secret: string): Issue | null {
  if (secret === '') return null;
  if (hasWhitespace(secret)) {
    return { key: 'secret_spaces', level: 'error', fix: { label: FIX_IT, value: withoutWhitespace(secret) } };
  }
  if ([...secret].length < 16) return { key: 'secret_short', level: 'warn' };
  return null;
}

export function validateCountry(country: string): Issue | null {
  if (country === '') return null;
  const trimmed = country.trim();
  if (/^[A-Za-z]{2}$/.test(trimmed)) return null;
  const start = /^[A-Za-z]{2}/.exec(trimmed);
  return {
    key: 'country_format',
    level: 'warn',
    ...(start ? { fix: { label: FIX_IT, value: start[0].toLowerCase() } } : {}),
  };
}

type Bound = number | null | undefined;

export function validateRange(min: Bound, max: Bound, key: 'posts_range' | 'cluster_range'): Issue | null {
  if (min === null || min === undefined || max === null || max === undefined) return null;
  if (Number.isNaN(min) || Number.isNaN(max)) return null;
  return min > max ? { key, level: 'error' } : null;
}

export function validateHeaderName(name: string): Issue | null {
  if (name === '') return null;
  return /^[A-Za-z0-9-]+$/.test(name.trim()) ? null : { key: 'header_name', level: 'error' };
}

export function validatePayloadTemplate(template: string): Issue | null {
  if (template.trim() === '') return { key: 'template_empty', level: 'error' };
  try {
    JSON.parse(template);
    return null;
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return { key: 'template_json', level: 'error', params: { error: message.slice(0, 80) } };
  }
}

export function generateSecret(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(24));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}
