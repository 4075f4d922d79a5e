// The commands of the pipeline view: a site's (or the default) writing steps and their catalogue.

import type { Command, Id, Json, JsonObject, NoArgs } from '../../lib/commandTypes';

export interface PipelineCommands {
  get_pipeline: Command<{ kind: string; siteId: Id | null }, Json>;
  save_pipeline: Command<{ kind: string; siteId: Id | null; steps: JsonObject[] }, string[]>;
  reset_pipeline: Command<{ kind: string; siteId: Id | null }, null>;
  pipeline_catalog: Command<NoArgs, Json>;
  pipeline_default_prompt: Command<{ step: string; lang: string }, string>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends PipelineCommands {}
}
