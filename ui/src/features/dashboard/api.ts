// The dashboard's own command: the counts of the briefs by status.

import type { Command, Id, Json } from '../../lib/commandTypes';

export interface DashboardCommands {
  pipeline_stats: Command<{ siteId: Id | null }, Json>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends DashboardCommands {}
}
