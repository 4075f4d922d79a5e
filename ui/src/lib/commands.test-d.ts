import { describe, expectTypeOf, it } from 'vitest';
import { call, commandClient } from './commandClient';
import type { Language } from './commands';

describe('the command list', () => {
  it('refuses a command that is not listed', () => {
    // @ts-expect-error misspelt command name
    void call('list_site');
    // @ts-expect-error names are lower-case snake_case
    void call('List_sites');
  });

  it('refuses wrong or missing argument keys', () => {
    // @ts-expect-error camelCase keys, not the stored snake_case names
    void call('delete_site', { site_id: 1 });
    // @ts-expect-error the id is required
    void call('get_brief', {});
    // @ts-expect-error ids are numbers
    void call('get_brief', { id: '7' });
    // @ts-expect-error commands with arguments need their object
    void call('open_url');
  });

  it('lets a view send the optional keys that the shorthands leave out', () => {
    void call('publish_article', { id: 1, asDraft: true });
    void call('add_briefs', {
      siteId: 1,
      lines: 'k | T',
      articleType: 'general',
      contentIntent: 'informational',
      schedule: true,
      templateId: null,
    });
  });

  it('types the answers', () => {
    expectTypeOf(call('content_languages')).resolves.toEqualTypeOf<Language[]>();
    expectTypeOf(commandClient.saveSite({})).resolves.toEqualTypeOf<number>();
    expectTypeOf(commandClient.deleteSite(1)).resolves.toEqualTypeOf<null>();
  });
});
