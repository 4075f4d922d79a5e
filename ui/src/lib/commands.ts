// The one list of the commands the front end sends, with the argument object each one takes and
// the answer it gives. Each feature describes its own commands in its `api.ts`; this list joins
// them, and `call` accepts only names listed here, so a misspelt command or a wrong argument key
// fails to compile. Argument keys are camelCase; records (site, category, topic, article, ...)
// carry the stored snake_case keys inside. An optional argument the view does not have is sent as
// an explicit null.
//
// Every name here must be one the core answers: `commandNames.test.ts` compares the list with the
// core's command table.

import type { AffiliateCommands } from '../features/affiliate/api';
import type { AnalyticsCommands } from '../features/analytics/api';
import type { ArticlesCommands } from '../features/articles/api';
import type { DashboardCommands } from '../features/dashboard/api';
import type { IntegrationsCommands } from '../features/integrations/api';
import type { LearningCommands } from '../features/learning/api';
import type { LibraryCommands } from '../features/library/api';
import type { PipelineCommands } from '../features/pipeline/api';
import type { PlanningCommands } from '../features/planning/api';
import type { ProductsCommands } from '../features/products/api';
import type { QueueCommands } from '../features/queue/api';
import type { ResearchCommands } from '../features/research/api';
import type { RoastCommands } from '../features/roast/api';
import type { SettingsCommands } from '../features/settings/api';
import type { SitesCommands } from '../features/sites/api';
import type { TemplatesCommands } from '../features/templates/api';
import type { UpdatesCommands } from '../features/updates/api';
import type { Command } from './commandTypes';

/** The commands no one view owns. */
interface SharedCommands {
  open_url: Command<{ url: string }, null>;
}

export interface Commands
  extends SharedCommands,
    AffiliateCommands,
    AnalyticsCommands,
    ArticlesCommands,
    DashboardCommands,
    IntegrationsCommands,
    LearningCommands,
    LibraryCommands,
    PipelineCommands,
    PlanningCommands,
    ProductsCommands,
    QueueCommands,
    ResearchCommands,
    RoastCommands,
    SettingsCommands,
    SitesCommands,
    TemplatesCommands,
    UpdatesCommands {}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type ResultOf<K extends CommandName> = Commands[K]['result'];
