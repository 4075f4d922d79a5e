// The commands of article templates: the list, the editor, and the template and links a brief
// is written with.

import type { Command, Id, JsonObject } from '../../lib/commandTypes';

/** The answer of `template_for_brief` when a template applies. */
export interface TemplateForBrief {
  template: JsonObject;
  source: string;
}

export interface TemplatesCommands {
  list_templates: Command<{ siteId: Id | null }, JsonObject[]>;
  save_template: Command<{ template: JsonObject }, Id>;
  delete_template: Command<{ id: Id }, null>;
  assign_template: Command<{ scope: string; ids: Id[]; templateId: Id | null }, number>;
  set_template_data: Command<{ briefId: Id; data: JsonObject }, null>;
  template_for_brief: Command<{ briefId: Id }, TemplateForBrief | null>;
  set_brief_external_links: Command<{ briefIds: Id[]; count: number | null }, number>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends TemplatesCommands {}
}
