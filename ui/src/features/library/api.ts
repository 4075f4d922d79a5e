// The commands of the knowledge library: documents, building blocks, the search, and the blocks
// proposed from a text or from the owner's website.

import type { Command, Id, JsonObject } from '../../lib/commandTypes';
import type { ProposedBlock, SiteSourceRow } from '../../lib/records';

/** A row of `list_style_documents`: a library document or a building block. */
export type StyleDocumentRow = {
  id: Id;
  site_id: Id | null;
  name: string;
  chunk_count: number;
  kind: string;
  block_type: string | null;
  topic_id: Id | null;
  created_at: string;
  site_name: string | null;
  topic_name: string | null;
};

/** One hit of `library_search`. */
export type LibraryHit = { doc: string; score: number | null; text: string };

/** One gap of `experience_gaps`. */
export type ExperienceGap = { type: string; question: string };

export interface LibraryCommands {
  list_style_documents: Command<{ kind?: string | null; siteId?: Id | null }, JsonObject[]>;
  add_style_document: Command<
    {
      siteId: Id | null;
      name: string;
      text: string;
      kind?: string | null;
      blockType?: string | null;
      topicId?: Id | null;
    },
    number
  >;
  delete_style_document: Command<{ id: Id }, null>;
  library_search: Command<{ siteId: Id; query: string; kind: string }, LibraryHit[]>;
  read_document_text: Command<{ name: string; dataBase64: string | null; text: string | null }, string>;
  suggest_blocks: Command<{ text: string }, ProposedBlock[]>;
  add_experience_block: Command<
    { siteId: Id | null; topicId: Id | null; blockType: string; name: string; text: string },
    number
  >;
  update_experience_block: Command<{ id: Id; name: string; text: string }, number>;
  get_block_text: Command<{ id: Id }, string>;
  set_block_scope: Command<{ id: Id; siteId: Id | null; topicId: Id | null }, null>;
  experience_gaps: Command<{ siteId: Id; topic: string }, { blocks?: number; missing?: ExperienceGap[] }>;
  list_site_sources: Command<{ siteId: Id }, SiteSourceRow[]>;
  add_site_source: Command<{ siteId: Id; url: string }, null>;
  delete_site_source: Command<{ id: Id }, null>;
  experience_from_website: Command<
    { siteId: Id; topicId: Id | null; instructions: string | null; skipBlog: boolean | null },
    { blocks?: ProposedBlock[]; pages?: number; skipped?: string[] }
  >;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends LibraryCommands {}
}
