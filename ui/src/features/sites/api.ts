// The commands of the sites: the list, the editor, the domain and connection checks and the
// set-up helpers that read a site and propose its brand.

import type { Command, Id, Json, JsonObject, NoArgs } from '../../lib/commandTypes';
import type { Language, PlatformDetection, SiteListRow } from '../../lib/records';

/** The answer of `check_domain`. */
export interface DomainCheck {
  reachable?: boolean;
  redirected?: boolean;
  final_host?: string | null;
  alternative?: string | null;
}

export interface SitesCommands {
  content_languages: Command<NoArgs, Language[]>;
  list_sites: Command<NoArgs, SiteListRow[]>;
  save_site: Command<{ site: JsonObject }, Id>;
  delete_site: Command<{ id: Id }, null>;
  /** The one site's receiver secret, for the editor's show and copy controls only. */
  site_secret: Command<{ siteId: Id }, string>;
  check_domain: Command<{ domain: string }, DomainCheck>;
  detect_platform: Command<{ domain: string }, PlatformDetection>;
  test_connection_values: Command<
    { platform: string; webhookUrl: string; apiKey: string; custom: JsonObject | null; siteId?: Id | null },
    string | null
  >;
  connect_help: Command<
    { platform: string; webhookUrl: string; error: string; domain: string; language: string },
    string
  >;
  site_scan_website: Command<{ domain: string }, Json>;
  site_setup_prefill: Command<
    { name: string; domain: string; language: string; scan: Json },
    string[]
  >;
  site_setup_generate: Command<
    { name: string; domain: string; language: string; answers: string[] },
    JsonObject
  >;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends SitesCommands {}
}
