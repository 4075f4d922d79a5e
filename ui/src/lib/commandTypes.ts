// The shapes every command description uses: JSON values as the bridge carries them, ids, and the
// pairing of a command's argument object with its answer.

export type Json = null | boolean | number | string | Json[] | JsonObject;

export interface JsonObject {
  [key: string]: Json;
}

export type Id = number;

export type NoArgs = Record<string, never>;

export interface Command<Args, Result> {
  args: Args;
  result: Result;
}
