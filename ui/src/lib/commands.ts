// The one list of the commands the front end sends, with the argument object each one takes and
// the answer it gives. Each feature describes its own commands in its `api.ts` and adds them to
// `Commands` below from there (`declare module '../../lib/commands' { interface Commands extends
// XCommands {} }`), so this file names no feature and the features stay above lib. `call` accepts
// only names listed here, so a misspelt command or a wrong argument key fails to compile. Argument
// keys are camelCase; records (site, category, topic, article, ...) carry the stored snake_case
// keys inside. An optional argument the view does not have is sent as an explicit null.
//
// Every name here must be one the core answers: `commandNames.test.ts` compares the list with the
// core's command table.

import type { Command } from './commandTypes';

/** The commands no one view owns; every feature's `api.ts` adds its own to this interface. */
export interface Commands {
  open_url: Command<{ url: string }, null>;
}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type ResultOf<K extends CommandName> = Commands[K]['result'];
