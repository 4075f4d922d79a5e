// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  domainWithFolder,
  generateSecret,
  normalizeDomain,
  plainPermalinksAddress,
  suggestedWebhookUrl,
  validateCountry,
  validateDomain,
  validateHeaderName,
  validatePayloadTemplate,
  validateRange,
  validateSecret,
  validateSiteAddress,
  validateWebhookUrl,
  withTypedAddress,
  withoutEnding,
} from './siteChecks';

describe('normalizeDomain', () => {
  it.each([
    ['https://User:pw@Shop.Example.COM:8443/path/page?q=1#top', 'shop.example.com'],
    ['  Example.com  ', 'example.com'],
    ['example.com/', 'example.com'],
    ['http://a.com://b.nl/x', 'b.nl'],
    ['.example.com.', 'example.com'],
    ['example.com?x=1', 'example.com'],
    ['example.com#a', 'example.com'],
    ['', ''],
  ])('%j gives %j', (text, expected) => {
    expect(normalizeDomain(text)).toBe(expected);
  });
});

describe('validateDomain', () => {
  it.each([
    ['', null],
    ['   ', null],
    ['example.com', null],
    ['shop.example.co.uk', null],
    ['Example.com', { key: 'domain_case', level: 'warn', params: { example: 'example.com' }, fix: { label: 'Fix it', value: 'example.com' } }],
    ['example.com/', { key: 'domain_case', level: 'warn', params: { example: 'example.com' }, fix: { label: 'Fix it', value: 'example.com' } }],
    ['example.com/blog/post', { key: 'domain_path', level: 'error', params: { example: 'example.com' }, fix: { label: 'Fix it', value: 'example.com' } }],
    ['https://example.com', { key: 'domain_protocol', level: 'error', params: { example: 'example.com' }, fix: { label: 'Fix it', value: 'example.com' } }],
    ['exam ple.com', { key: 'domain_spaces', level: 'error', fix: { label: 'Fix it', value: 'example.com' } }],
    ['my website', { key: 'domain_spaces', level: 'error' }],
    ['localhost', { key: 'domain_invalid', level: 'error' }],
    ['exa_mple.com', { key: 'domain_invalid', level: 'error' }],
  ])('%j gives %j', (text, expected) => {
    expect(validateDomain(text)).toEqual(expected);
  });
});

describe('validateSiteAddress', () => {
  it.each([
    ['example.com/blog', null],
    ['example.com/blog/', null],
    ['https://example.com/blog', null],
    ['example.com', null],
    ['example.com/blog?p=1', { key: 'domain_path', level: 'error', params: { example: 'example.com' }, fix: { label: 'Fix it', value: 'example.com' } }],
    ['exa_mple.com/blog', { key: 'domain_invalid', level: 'error' }],
    ['my site/blog', { key: 'domain_spaces', level: 'error' }],
  ])('%j gives %j', (text, expected) => {
    expect(validateSiteAddress(text)).toEqual(expected);
  });
});

describe('suggestedWebhookUrl', () => {
  it.each([
    // A WordPress in a folder keeps its folder.
    ['wordpress', 'https://Example.com/blog/', 'https://example.com/blog/wp-json/quorvane/v1/article'],
    ['wordpress', 'example.com/blog?x=1', 'https://example.com/blog/wp-json/quorvane/v1/article'],
    ['wordpress', 'example.com/', 'https://example.com/wp-json/quorvane/v1/article'],
    ['laravel', 'example.com', 'https://example.com/quorvane/ingest'],
    ['shopify', 'example.com', ''],
    ['custom', 'example.com', ''],
    ['wordpress', '', ''],
  ])('%s for %j gives %j', (platform, domain, expected) => {
    expect(suggestedWebhookUrl(platform, domain)).toBe(expected);
  });

  it.each([
    // Under Plain permalinks /wp-json/ answers with the home page: the working form stays.
    ['example.com', 'https://example.com/index.php?rest_route=/quorvane/v1/article', 'https://example.com/index.php?rest_route=/quorvane/v1/article'],
    ['example.com/blog', 'https://old.example.com/blog/?rest_route=/quorvane/v1/article/', 'https://example.com/blog/index.php?rest_route=/quorvane/v1/article'],
    ['example.com', 'https://example.com/wp-json/quorvane/v1/article', 'https://example.com/wp-json/quorvane/v1/article'],
    ['example.com', 'https://example.com/index.php?rest_route=/quorvane/v1/health', 'https://example.com/wp-json/quorvane/v1/article'],
    ['example.com', 'not an address', 'https://example.com/wp-json/quorvane/v1/article'],
  ])('wordpress for %j with the known address %j gives %j', (domain, known, expected) => {
    expect(suggestedWebhookUrl('wordpress', domain, known)).toBe(expected);
  });
});

describe('withTypedAddress', () => {
  it.each([
    // An app under a path: the domain, and the folder kept as the site's address, from which the
    // receiver's address is suggested.
    ['shop.test/shop', '', { domain: 'shop.test', wordpress_url: 'https://shop.test/shop' }, 'https://shop.test/shop/quorvane/ingest'],
    ['https://Shop.test/shop/', 'https://shop.test', { domain: 'shop.test', wordpress_url: 'https://shop.test/shop' }, 'https://shop.test/shop/quorvane/ingest'],
    ['shop.test', 'https://shop.test/shop', { domain: 'shop.test', wordpress_url: 'https://shop.test/shop' }, 'https://shop.test/shop/quorvane/ingest'],
    ['shop.test', '', { domain: 'shop.test', wordpress_url: '' }, 'https://shop.test/quorvane/ingest'],
  ])('%j over the address %j', (typed, before, expected, suggested) => {
    const site = withTypedAddress({ domain: '', wordpress_url: before, name: 'kept' }, typed);
    expect(site).toEqual({ ...expected, name: 'kept' });
    expect(suggestedWebhookUrl('laravel', domainWithFolder(site.domain, site.wordpress_url))).toBe(suggested);
  });
});

describe('domainWithFolder', () => {
  it.each([
    ['wp.test', 'https://wp.test/blog/', 'wp.test/blog'],
    ['wp.test', 'https://WP.test/news/blog', 'wp.test/news/blog'],
    ['wp.test', 'https://wp.test', 'wp.test'],
    ['wp.test', '', 'wp.test'],
    // A WordPress address left from an earlier domain lends it no folder.
    ['new.test', 'https://old.test/blog', 'new.test'],
    ['', 'https://wp.test/blog', ''],
  ])('%j with the WordPress address %j is %j', (domain, wordpressUrl, expected) => {
    expect(domainWithFolder(domain, wordpressUrl)).toBe(expected);
  });
});

const WP = 'https://blog.nl/wp-json/quorvane/v1/article';
const LARAVEL = 'https://blog.nl/quorvane/ingest';

describe('validateWebhookUrl', () => {
  it.each([
    ['', 'wordpress', 'blog.nl', null],
    [WP, 'wordpress', 'blog.nl', null],
    [`${WP}/`, 'wordpress', 'www.blog.nl', null],
    ['https://blog.nl/wp-json/ quorvane', 'wordpress', 'blog.nl', { key: 'url_spaces', level: 'error', fix: { label: 'Fix it', value: 'https://blog.nl/wp-json/quorvane' } }],
    ['//blog.nl/x', 'custom', 'blog.nl', { key: 'url_scheme', level: 'error', fix: { label: 'Fix it', value: 'https://blog.nl/x' } }],
    ['https://', 'wordpress', 'blog.nl', { key: 'url_invalid', level: 'error', fix: { label: 'Use the suggested address', value: WP } }],
    ['https://', 'custom', 'blog.nl', { key: 'url_invalid', level: 'error' }],
    ['http://blog.nl/wp-json/quorvane/v1/article', 'wordpress', 'blog.nl', { key: 'url_http', level: 'error', fix: { label: 'Fix it', value: WP } }],
    ['HTTP://blog.nl/x', 'custom', 'blog.nl', { key: 'url_http', level: 'error', fix: { label: 'Fix it', value: 'https://blog.nl/x' } }],
    ['http://shop.test/wp-json/quorvane/v1/article', 'wordpress', 'shop.test', null],
    ['http://localhost:8000/quorvane/ingest', 'laravel', 'localhost', null],
    ['https://blog.nl/wp-admin/options.php', 'wordpress', 'blog.nl', { key: 'url_wp_home', level: 'error', params: { suggested: WP }, fix: { label: 'Use the suggested address', value: WP } }],
    ['https://blog.nl/', 'wordpress', 'blog.nl', { key: 'url_wp_home', level: 'error', params: { suggested: WP }, fix: { label: 'Use the suggested address', value: WP } }],
    ['https://blog.nl/api/post', 'wordpress', 'blog.nl', { key: 'url_wp_path', level: 'error', params: { suggested: WP }, fix: { label: 'Use the suggested address', value: WP } }],
    ['https://blog.nl/api/post', 'wordpress', '', { key: 'url_wp_path', level: 'error', params: { suggested: 'https://example.com/wp-json/quorvane/v1/article' } }],
    ['https://blog.nl', 'laravel', 'blog.nl', { key: 'url_laravel_home', level: 'error', params: { suggested: LARAVEL }, fix: { label: 'Use the suggested address', value: LARAVEL } }],
    ['https://blog.nl/api/in', 'laravel', 'blog.nl', { key: 'url_laravel_path', level: 'error', params: { suggested: LARAVEL }, fix: { label: 'Use the suggested address', value: LARAVEL } }],
    ['https://app.shop.io/api/article', 'shopify', 'blog.nl', null],
    ['https://app.shop.io/hook', 'shopify', 'blog.nl', { key: 'url_shopify_path', level: 'warn' }],
    ['https://api.other.io/articles', 'custom', 'blog.nl', null],
    // The address that works with WordPress's Plain permalinks, as the plugin's page shows it.
    ['https://blog.nl/index.php?rest_route=/quorvane/v1/article', 'wordpress', 'blog.nl', null],
    ['https://blog.nl/?rest_route=/quorvane/v1/article', 'wordpress', 'blog.nl', null],
    ['https://blog.nl/blog/index.php?rest_route=%2Fquorvane%2Fv1%2Farticle', 'wordpress', 'blog.nl', null],
    ['https://blog.nl/index.php?rest_route=/quorvane/v1/health', 'wordpress', 'blog.nl', { key: 'url_wp_path', level: 'error', params: { suggested: WP }, fix: { label: 'Use the suggested address', value: WP } }],
    ['https://blog.nl/wp-login.php?rest_route=/quorvane/v1/article', 'wordpress', 'blog.nl', { key: 'url_wp_home', level: 'error', params: { suggested: WP }, fix: { label: 'Use the suggested address', value: WP } }],
    ['https://blog.nl/blog/wp-json/quorvane/v1/article', 'wordpress', 'blog.nl', null],
    ['https://other.io/wp-json/quorvane/v1/article', 'wordpress', 'blog.nl', { key: 'url_other_host', level: 'warn', params: { host: 'other.io' } }],
    ['https://www.other.io/quorvane/ingest', 'laravel', 'www.blog.nl', { key: 'url_other_host', level: 'warn', params: { host: 'www.other.io' } }],
  ])('%j for %s on %j gives %j', (address, platform, domain, expected) => {
    expect(validateWebhookUrl(address, platform, domain)).toEqual(expected);
  });
});

describe('validateSecret', () => {
  it.each([
    ['', null],
    ['a'.repeat(15), { key: 'secret_short', level: 'warn' }],
    ['a'.repeat(16), null],
    ['abcdefgh ijklmnopqrstuvwxyz', { key: 'secret_spaces', level: 'error', fix: { label: 'Fix it', value: 'abcdefghijklmnopqrstuvwxyz' } }],
    ['short one', { key: 'secret_spaces', level: 'error', fix: { label: 'Fix it', value: 'shortone' } }],
  ])('%j gives %j', (secret, expected) => {
    expect(validateSecret(secret)).toEqual(expected);
  });
});

describe('validateCountry', () => {
  it.each([
    ['', null],
    ['nl', null],
    ['US', null],
    [' be ', null],
    ['NLD', { key: 'country_format', level: 'warn', fix: { label: 'Fix it', value: 'nl' } }],
    ['n', { key: 'country_format', level: 'warn' }],
    ['1nl', { key: 'country_format', level: 'warn' }],
  ])('%j gives %j', (country, expected) => {
    expect(validateCountry(country)).toEqual(expected);
  });
});

describe('validateRange', () => {
  it.each([
    [4, 2, 'posts_range', { key: 'posts_range', level: 'error' }],
    [2, 2, 'posts_range', null],
    [1, 5, 'posts_range', null],
    [10, 3, 'cluster_range', { key: 'cluster_range', level: 'error' }],
    [null, 3, 'cluster_range', null],
    [10, null, 'cluster_range', null],
  ] as const)('%j..%j (%s) gives %j', (min, max, key, expected) => {
    expect(validateRange(min, max, key)).toEqual(expected);
  });
});

describe('validateHeaderName', () => {
  it.each([
    ['', null],
    ['X-API-Key', null],
    [' X-Key ', null],
    ['X_API_Key', { key: 'header_name', level: 'error' }],
    ['X Key', { key: 'header_name', level: 'error' }],
    ['Schlüssel', { key: 'header_name', level: 'error' }],
  ])('%j gives %j', (name, expected) => {
    expect(validateHeaderName(name)).toEqual(expected);
  });
});

describe('validatePayloadTemplate', () => {
  it.each([
    ['{}', null],
    ['{"headline": "{{title}}", "tags": {{secondary_keywords}}}', 'template_json'],
    ['', 'template_empty'],
    ['  \n ', 'template_empty'],
    ['{', 'template_json'],
  ])('%j gives %j', (template, expectedKey) => {
    expect(validatePayloadTemplate(template)?.key ?? null).toBe(expectedKey);
  });

  it('carries the parser message cut at 80 characters', () => {
    const issue = validatePayloadTemplate('{');
    let message = '';
    try {
      JSON.parse('{');
    } catch (error) {
      message = (error as Error).message;
    }
    expect(issue).toEqual({ key: 'template_json', level: 'error', params: { error: message.slice(0, 80) } });
    const long = validatePayloadTemplate(`{"a": ${'x'.repeat(200)}}`);
    expect(long?.params?.error?.length).toBeLessThanOrEqual(80);
  });
});

describe('generateSecret', () => {
  it('makes 48 lower-case hexadecimal characters, different each time', () => {
    const secrets = Array.from({ length: 50 }, generateSecret);
    for (const secret of secrets) expect(secret).toMatch(/^[0-9a-f]{48}$/);
    expect(new Set(secrets).size).toBe(50);
  });
});

describe('plainPermalinksAddress', () => {
  const said = 'WordPress on this site uses Plain permalinks, so the plugin answers at another address. Use this one, then check again: ';
  const address = 'https://blog.nl/index.php?rest_route=/quorvane/v1/article';
  const blockedByWebServer =
    "The web server of this site blocks the plugin's address (it answered 403 Forbidden with a page of its own), so the request never reached the Quorvane plugin. The plugin answers at another address. Use this one, then check again: ";
  const blockedByWordPress =
    "WordPress on this site refuses its REST API to visitors (it answered rest_not_logged_in), so the request never reached the Quorvane plugin: a setting or a security plugin that disables the REST API for visitors blocks it. The plugin answers at another address. Use this one, then check again: ";
  const detour =
    "The web server of this site blocks the plugin's address (it answered 403 Forbidden with a page of its own), so the article went to the address where the plugin answers. Put that address in the site's settings (Sites \u2192 Edit \u2192 Connect) to send there straight away: ";
  it.each([
    [`${said}${address}`, address],
    // Another failure, or the sentence with more after the address, names no address to use.
    ['The plugin is not active on this site.', null],
    ['Site answered 404 Not Found', null],
    ['', null],
    [`${said}${address} and more`, null],
    [`Publishing failed: ${said}${address}`, null],
    // The REST API blocked at /wp-json/ while the plugin answers in the other form.
    [`${blockedByWebServer}${address}`, address],
    [`${blockedByWordPress}${address}`, address],
    // Blocked in both forms: nothing to offer. A publication that went the other way names the
    // address for the site's settings, but is no failed check.
    ["The web server of this site blocks the plugin's address (it answered 403 Forbidden with a page of its own), so the request never reached the Quorvane plugin. Ask your host to allow the addresses of the Quorvane plugin (/wp-json/quorvane/v1/ and /index.php?rest_route=/quorvane/v1/), then check again.", null],
    ["WordPress on this site refuses its REST API to visitors (it answered rest_not_logged_in), so the request never reached the Quorvane plugin: a setting or a security plugin that disables the REST API for visitors blocks it. In that setting or plugin, allow the routes under /quorvane/v1/ (or switch the block off), then check again.", null],
    [`${detour}${address}`, null],
  ])('%s names %s', (error, expected) => {
    expect(plainPermalinksAddress(error)).toBe(expected);
  });

  it('leaves the sentence before the address, in any language', () => {
    expect(withoutEnding(`✗ Usa esta y vuelve a comprobar: ${address}`, address)).toBe('✗ Usa esta y vuelve a comprobar:');
    expect(withoutEnding('✗ Another failure.', address)).toBe('✗ Another failure.');
  });
});
