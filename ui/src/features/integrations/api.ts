// The command of the integrations view: the receiver packages to install on a site.

import type { Command } from '../../lib/commandTypes';

export interface IntegrationsCommands {
  integration_download: Command<{ kind: string }, string>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends IntegrationsCommands {}
}
