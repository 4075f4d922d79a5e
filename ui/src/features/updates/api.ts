// The commands of the updater: a check answers the newer version or null; the install reports
// its download on "update-download" events; a restart follows an install.

import type { Command, NoArgs } from '../../lib/commandTypes';

/** A newer version that the update server offers. */
export interface UpdateInfo {
  version: string;
  notes: string;
}

export interface UpdatesCommands {
  updater_check: Command<NoArgs, UpdateInfo | null>;
  updater_install: Command<NoArgs, null>;
  app_restart: Command<NoArgs, null>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends UpdatesCommands {}
}
