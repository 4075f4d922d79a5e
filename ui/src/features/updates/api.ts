// The commands of the updater: a check answers the newer version or null; the install reports
// its download on "update-download" events; a restart follows an install that replaced the
// program, and none follows one that saved a package for the owner to install.

import type { Command, NoArgs } from '../../lib/commandTypes';

/** A newer version that the update server offers. */
export interface UpdateInfo {
  version: string;
  notes: string;
}

/**
 * A program that the system's package manager installed is not replaced by the updater: the
 * verified package is saved for the owner, with the command that installs it.
 */
export interface SavedPackage {
  saved: string;
  command: string;
}

export interface UpdatesCommands {
  updater_check: Command<NoArgs, UpdateInfo | null>;
  updater_install: Command<NoArgs, SavedPackage | null>;
  app_restart: Command<NoArgs, null>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends UpdatesCommands {}
}
