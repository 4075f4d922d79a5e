// The commands of product pages and price tracking.

import type { Command, Id } from '../../lib/commandTypes';

/** A row of `product_briefs_list`: a product brief not yet written. */
export interface ProductBriefRow {
  id: Id;
  title: string;
  focus_keyword: string;
  status: string;
  error: string | null;
  scheduled_at: string | null;
  site_name: string;
}

/** A row of `product_articles_list`; `last_checked` is a stored UTC time without a zone. */
export interface ProductArticleRow {
  id: Id;
  title: string;
  status: string;
  site_id: Id;
  site_name: string;
  wordpress_post_id: string | null;
  wordpress_url: string | null;
  tracked_links: number;
  last_checked: string | null;
  history_count: number;
}

/** A row of `product_price_history`; `fetched_at` is a stored UTC time without a zone. */
export interface PriceHistoryRow {
  id: Id;
  ean: string;
  provider: string;
  price: number;
  currency: string;
  fetched_at: string;
}

/** The answer of `product_prices_run_now`. */
export interface PriceCheckSummary {
  updated: number;
  failed: number;
  skipped: number;
}

export interface ProductsCommands {
  product_page_create: Command<
    {
      siteId: Id;
      title: string;
      focusKeyword: string;
      secondaryKeywords: string[];
      productNames: string[];
      categoryId: Id | null;
    },
    Id
  >;
  product_briefs_list: Command<{ siteId: Id | null }, ProductBriefRow[]>;
  product_articles_list: Command<{ siteId: Id | null }, ProductArticleRow[]>;
  product_price_history: Command<{ articleId: Id }, PriceHistoryRow[]>;
  product_prices_run_now: Command<{ force: boolean }, PriceCheckSummary>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends ProductsCommands {}
}
