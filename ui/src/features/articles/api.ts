// The commands of the articles view: the list and the editor of one article, its quality,
// pictures and translations, the overlap check, and its delivery through the hosted queue.

import type { Command, Id, Json, JsonObject, NoArgs } from '../../lib/commandTypes';
import type { Article, ArticleListRow } from '../../lib/records';

/** One side of an overlapping pair: an article, or a brief not yet written ("planned"). */
export interface OverlapItem {
  title: string;
  kind: string;
}

/** One entry of `overlap_report`. */
export interface OverlapPair {
  level: string;
  score: number;
  a: OverlapItem;
  b: OverlapItem;
  advice: string;
}

/** The answer of `overlap_cleanup`. */
export interface OverlapCleanup {
  cancelled: Json[];
  replaced: number;
  live: Json[];
}

export interface ArticlesCommands {
  list_articles: Command<NoArgs, ArticleListRow[]>;
  get_article: Command<{ id: Id }, Article>;
  update_article: Command<{ article: JsonObject }, null>;
  delete_article: Command<{ id: Id }, null>;
  publish_article: Command<{ id: Id; asDraft?: boolean | null }, string>;
  publish_as_new_post: Command<{ id: Id }, string>;
  publish_restoring_post: Command<{ id: Id }, string>;
  open_post_address: Command<{ id: Id }, null>;
  check_quality: Command<{ id: Id }, Json>;
  get_quality: Command<{ id: Id }, Json[]>;
  overlap_report: Command<{ siteId: Id }, OverlapPair[]>;
  overlap_cleanup: Command<{ siteId: Id | null }, OverlapCleanup>;
  list_translations: Command<{ articleId: Id }, JsonObject[]>;
  translate_article: Command<{ articleId: Id; languages: string[] | null }, null>;
  search_stock_images: Command<{ query: string }, string[]>;
  set_featured_image: Command<{ articleId: Id; url: string }, null>;
  generate_featured_alt: Command<{ articleId: Id }, string>;
  regenerate_images: Command<{ articleId: Id }, string>;
  queue_status: Command<NoArgs, JsonObject[]>;
  queue_sync_now: Command<NoArgs, JsonObject[]>;
  queue_cancel: Command<{ articleId: Id }, null>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends ArticlesCommands {}
}
