// The one way views reach the core: `call` sends any listed command with its argument object. A
// rejection's reason is the core's error text; `errorText` turns any reason into a display text.

import { invoke } from './bridge';
import type { ArgsOf, CommandName, ResultOf } from './commands';

// Commands whose arguments are all optional may be called without an argument object.
type ArgsParam<K extends CommandName> =
  Record<string, never> extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

export function call<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<ResultOf<K>> {
  return invoke(name, args[0] ?? {}) as Promise<ResultOf<K>>;
}

/**
 * `call` for a command that answers a long list: the list is parsed off the page's thread, and
 * `onSlice` gets its rows in slices as they are parsed, before the whole list resolves.
 */
export function callInSlices<K extends CommandName>(
  name: K,
  args: ArgsParam<K>[0],
  onSlice: (rows: ResultOf<K>) => void,
): Promise<ResultOf<K>> {
  return invoke(name, args ?? {}, (rows) => onSlice(rows as ResultOf<K>)) as Promise<ResultOf<K>>;
}

/** A text reason as it is; otherwise its `message`; otherwise its plain text form. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (typeof reason === 'object' && reason !== null && 'message' in reason) {
    const message = (reason as { message: unknown }).message;
    if (message !== undefined) return String(message);
  }
  return String(reason);
}
