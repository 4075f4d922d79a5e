import { describe, expectTypeOf, it } from 'vitest';
import { isLiveBriefStatus, liveBriefStatuses } from './components/briefProgress';
import type { ColouredStatus } from './components/statusColours';
import { countOf } from './features/dashboard/dashboardStats';
import type { BriefRow } from './features/dashboard/dashboardStats';
import { briefStatuses } from './features/queue/queueLogic';
import { call } from './lib/commandClient';
import type { BriefDetail } from './features/queue/api';
import type {
  Article,
  ArticleListRow,
  ArticleStatus,
  Brief,
  BriefListRow,
  BriefStatus,
  Language,
  SiteListRow,
} from './lib/records';

declare const brief: Brief;
declare const briefRows: BriefRow[];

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

  it('lets a view send the optional keys', () => {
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
    expectTypeOf(call('save_site', { site: {} })).resolves.toEqualTypeOf<number>();
    expectTypeOf(call('delete_site', { id: 1 })).resolves.toEqualTypeOf<null>();
  });

  it('types the brief, article and site records', () => {
    const noFilter = { status: null, siteId: null, search: null };
    expectTypeOf(call('list_briefs', noFilter)).resolves.toEqualTypeOf<BriefListRow[]>();
    expectTypeOf(call('get_brief', { id: 1 })).resolves.toEqualTypeOf<BriefDetail>();
    expectTypeOf(call('list_articles')).resolves.toEqualTypeOf<ArticleListRow[]>();
    expectTypeOf(call('get_article', { id: 1 })).resolves.toEqualTypeOf<Article>();
    expectTypeOf(call('list_sites')).resolves.toEqualTypeOf<SiteListRow[]>();
    expectTypeOf<BriefListRow>().toExtend<Brief>();
    expectTypeOf<Brief['status']>().toEqualTypeOf<BriefStatus>();
    expectTypeOf<ArticleListRow['status']>().toEqualTypeOf<ArticleStatus>();
    // Columns that may be empty stay nullable.
    expectTypeOf<Brief['article_id']>().toEqualTypeOf<number | null>();
    expectTypeOf<Article['publish_at']>().toEqualTypeOf<string | null>();
    expectTypeOf<BriefListRow['quality_score']>().toEqualTypeOf<number | null>();
  });

  it('refuses a misspelt status', () => {
    // @ts-expect-error statuses are snake_case
    const status: BriefStatus = 'pending-approval';
    // @ts-expect-error no article status of that name
    const articleStatus: ArticleStatus = 'wp-draft';
    // @ts-expect-error a brief status is no article status
    const crossed: ArticleStatus = 'pending_approval';
    void [status, articleStatus, crossed];
    // @ts-expect-error the list filter takes statuses only
    void call('list_briefs', { status: 'pending-approval', siteId: null, search: null });
    // @ts-expect-error nor does a comparison with a brief's status compile
    void (brief.status === 'pending-approval');
    // @ts-expect-error the live check takes a brief status
    void isLiveBriefStatus('quality-check');
    // @ts-expect-error the dashboard counts only statuses of the rows' kind
    void countOf(briefRows, 'pending', 'aproved');
  });

  it('refuses a field a brief does not have', () => {
    // @ts-expect-error the stored keys are snake_case
    void brief.focusKeyword;
    // @ts-expect-error the article's quality is on the list row, not on the brief record
    void brief.quality_score;
    // @ts-expect-error an id is a number
    const id: string = brief.id;
    void id;
    // @ts-expect-error a record needs every column
    const partial: Brief = { id: 1, title: 'T', status: 'pending' };
    void partial;
  });

  it('keeps every status list within its statuses', () => {
    // The queue filter offers each brief status, and the badge colours cover all of them.
    expectTypeOf<(typeof briefStatuses)[number]>().toEqualTypeOf<BriefStatus>();
    expectTypeOf<Exclude<BriefStatus | ArticleStatus, ColouredStatus>>().toBeNever();
    expectTypeOf<(typeof liveBriefStatuses)[number]>().toExtend<BriefStatus>();
  });
});
