// The commands of the settings: the stored values, the model lists and the key tests.

import type { Command, NoArgs } from '../../lib/commandTypes';

/** A model with the short description the provider list gives it. */
export interface TaggedModel {
  id: string;
  tag: string;
}

/** The answer of `list_models`. */
export interface ModelList {
  recommended?: TaggedModel[];
  all?: string[];
  recommended_image?: TaggedModel[];
  image?: string[];
}

export interface SettingsCommands {
  get_settings: Command<NoArgs, Record<string, string>>;
  save_settings: Command<{ values: Record<string, string> }, null>;
  list_models: Command<{ provider: string; apiKey: string | null; keySetting?: string | null }, ModelList>;
  test_api_key: Command<{ provider: string; apiKey: string }, null>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends SettingsCommands {}
}
