// The commands of the content queue: the briefs, their review and writing, and a run's progress.

import type { Command, Id } from '../../lib/commandTypes';
import type { Brief, BriefListRow, BriefStatus, ProgressStep } from '../../lib/records';

/** One line of a brief's log, newest first. */
export interface BriefLog {
  message: string;
  created_at: string;
}

/** The answer of `get_brief`. */
export interface BriefDetail {
  brief: Brief;
  logs: BriefLog[];
}

/** The answer of `brief_progress`; a run that has not written its plan yet has no `live`. */
export interface BriefProgressAnswer {
  status: BriefStatus;
  live?: boolean;
  steps: ProgressStep[];
}

export interface QueueCommands {
  list_briefs: Command<
    { status: BriefStatus | null; siteId: Id | null; search: string | null },
    BriefListRow[]
  >;
  get_brief: Command<{ id: Id }, BriefDetail>;
  update_brief: Command<
    {
      id: Id;
      title: string;
      focusKeyword: string;
      secondaryKeywords: string[];
      instructions: string;
    },
    null
  >;
  approve_brief: Command<{ id: Id; publishNow: boolean }, null>;
  reject_brief: Command<{ id: Id; action: string; feedback: string }, null>;
  resend_briefs: Command<{ ids: Id[] }, number>;
  add_briefs: Command<
    {
      siteId: Id;
      lines: string;
      articleType: string;
      contentIntent: string;
      schedule: boolean;
      templateId?: Id | null;
    },
    number
  >;
  delete_brief: Command<{ id: Id }, null>;
  generate_brief: Command<{ id: Id }, null>;
  brief_progress: Command<{ id: Id }, BriefProgressAnswer>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends QueueCommands {}
}
