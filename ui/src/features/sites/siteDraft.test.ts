// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { connectionHint } from './platformGuides';
import {
  excludedDays,
  joinList,
  newSiteDefaults,
  platformOf,
  setPlatform,
  setSiteSetting,
  splitCommaList,
  stepErrors,
  toggleDay,
} from './siteDraft';
import type { SiteDraft } from './siteDraft';

const site = (extra: Partial<SiteDraft> = {}): SiteDraft => ({ ...newSiteDefaults(), name: 'Blog', ...extra });

describe('setSiteSetting', () => {
  it.each([
    ['{}', 'platform', 'laravel', '{"platform":"laravel"}'],
    ['{"platform":"laravel"}', 'platform', undefined, '{}'],
    ['{}', 'custom.auth_type', 'header', '{"custom":{"auth_type":"header"}}'],
    ['{"custom":{"update_url":"https://a/{id}","method":"PUT"}}', 'custom.update_url', undefined, '{"custom":{"method":"PUT"}}'],
    ['not json', 'overlap_mode', 'normal', '{"overlap_mode":"normal"}'],
    ['{"custom":"x"}', 'custom.method', 'PATCH', '{"custom":{"method":"PATCH"}}'],
    ['{"writing_prompts":{"x":1}}', 'writing_prompts.extra_instructions', 'Be brief', '{"writing_prompts":{"x":1,"extra_instructions":"Be brief"}}'],
  ] as const)('%s with %s = %j gives %s', (settings, path, value, expected) => {
    expect(setSiteSetting(site({ settings }), path, value).settings).toBe(expected);
  });
});

describe('setPlatform', () => {
  it.each([
    ['{"platform":"laravel"}', 'wordpress', '{}', 'wordpress'],
    ['{}', 'laravel', '{"platform":"laravel"}', 'laravel'],
    ['{}', 'custom', '{"platform":"custom"}', 'custom'],
  ])('%s choosing %s gives %s', (settings, platform, expected, read) => {
    const changed = setPlatform(site({ settings }), platform);
    expect(changed.settings).toBe(expected);
    expect(platformOf(changed)).toBe(read);
  });
});

describe('toggleDay', () => {
  it('keeps the order in which the days were ticked', () => {
    let draft = site();
    draft = toggleDay(draft, 6, true);
    draft = toggleDay(draft, 1, true);
    expect(draft.excluded_days).toBe('[6,1]');
    draft = toggleDay(draft, 6, false);
    expect(draft.excluded_days).toBe('[1]');
    expect(excludedDays(site({ excluded_days: 'bad' }))).toEqual([]);
  });
});

describe('stepErrors', () => {
  it.each([
    [{}, [false, false, false, false, false]],
    [{ domain: 'https://blog.nl' }, [true, false, false, false, false]],
    [{ domain: 'Blog.nl' }, [false, false, false, false, false]],
    [{ webhook_url: 'http://blog.nl/wp-json/quorvane/v1/article', domain: 'blog.nl' }, [false, true, false, false, false]],
    [{ webhook_url: 'https://other.nl/wp-json/quorvane/v1/article', domain: 'blog.nl' }, [false, false, false, false, false]],
    [{ api_key: 'has space in it' }, [false, true, false, false, false]],
    [{ api_key: 'short' }, [false, false, false, false, false]],
    [{ min_posts_per_day: 4, max_posts_per_day: 2 }, [false, false, false, true, false]],
    [{ min_posts_per_day: 2, max_posts_per_day: 2 }, [false, false, false, false, false]],
    [{ settings: '{"cluster_size":{"min_articles":9,"max_articles":5}}' }, [false, false, false, true, false]],
    [{ settings: '{"platform":"custom","custom":{"auth_type":"header","header_name":"X Key"}}' }, [false, true, false, false, false]],
    [{ settings: '{"custom":{"auth_type":"header","header_name":"X Key"}}' }, [false, false, false, false, false]],
    [{ settings: '{"platform":"custom","custom":{"format":"template","payload_template":"{"}}' }, [false, true, false, false, false]],
  ])('%j flags %j', (extra, expected) => {
    expect(stepErrors(site(extra))).toEqual(expected);
  });
});

describe('comma lists', () => {
  it.each([
    [' friendly, ,direct ,expert', ['friendly', 'direct', 'expert']],
    ['', []],
    [' , ', []],
  ])('%j splits into %j', (input, expected) => {
    expect(splitCommaList(input)).toEqual(expected);
  });
  it.each([
    [['a', 'b'], 'a, b'],
    [undefined, ''],
    ['x', ''],
  ] as const)('%j joins to %j', (value, expected) => {
    expect(joinList(value as never)).toBe(expected);
  });
});

describe('connectionHint', () => {
  it.each([
    ['HTTP 404 Not Found', 'wordpress', 'WordPress answered 404: the plugin is probably not active, or the address is wrong.'],
    ['HTTP 404 Not Found', 'laravel', null],
    ['getaddrinfo ENOTFOUND blog.nl', 'laravel', 'The server could not be reached. Check the domain and that the site is online.'],
    ['Could not Connect to server', 'custom', 'The server could not be reached. Check the domain and that the site is online.'],
    ['HTTP 401 Unauthorized', 'wordpress', null],
    // A port is no status.
    ["The web server of this site blocks the plugin's address (it answered 403 Forbidden with a page of its own), so the request never reached the Quorvane plugin. The plugin answers at another address. Use this one, then check again: http://127.0.0.1:40412/index.php?rest_route=/quorvane/v1/article", 'wordpress', null],
    ['error sending request: connection refused', 'laravel', 'The server could not be reached. Check the domain and that the site is online.'],
    ['could not resolve host', 'wordpress', 'The server could not be reached. Check the domain and that the site is online.'],
    ['test_connection_values: HTTP 500 from the site', 'wordpress', null],
    ['The connection test article was refused: HTTP 403', 'custom', null],
  ])('%j on %s gives %j', (error, platform, expected) => {
    expect(connectionHint(error, platform)).toBe(expected);
  });
});
