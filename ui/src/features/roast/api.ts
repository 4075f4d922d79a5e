// The commands of site audits ("Roast my website"): a scan row as the list gives it, one scan
// with its parsed result, and the options the form sends.

import type { Command, Id, JsonObject, NoArgs } from '../../lib/commandTypes';

/** A row of `roast_list`; `overall` and `pages` come from the result, null while there is none. */
export type RoastListRow = {
  id: Id;
  site_id: Id | null;
  url: string;
  status: string;
  stage: string;
  pct: number;
  error: string | null;
  created_at: string;
  finished_at: string | null;
  overall: number | null;
  pages: number | null;
};

/** One scan as `roast_get` answers it: the row, with `result` parsed (null until it is done). */
export type RoastScan = {
  id: Id;
  status: string;
  url: string;
  stage: string;
  pct: number;
  error: string | null;
  result: JsonObject | null;
};

export type RoastStartOptions = {
  checks: string[];
  include: string[];
  exclude: string[];
  max_pages: number;
  budget_usd: number;
  tone: string;
  extra_prompt: string;
  pagespeed_key: string;
  lang: string;
};

export interface RoastCommands {
  roast_list: Command<NoArgs, RoastListRow[]>;
  roast_start: Command<{ siteId: Id | null; url: string; options: RoastStartOptions }, Id>;
  roast_get: Command<{ id: Id }, RoastScan>;
  roast_pdf: Command<{ id: Id }, string>;
  roast_delete: Command<{ id: Id }, null>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends RoastCommands {}
}
