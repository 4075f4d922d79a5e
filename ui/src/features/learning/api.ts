// The commands of learning: the learned rules, the suggested instructions and their versions.

import type { Command, Id } from '../../lib/commandTypes';

/** One learned rule as the learning overview lists it. */
export interface LessonRow {
  id: Id;
  site_id: Id | null;
  rule: string;
  rationale: string;
  status: string;
  /** 1 or 0, as stored. */
  enabled: number | boolean;
  source: string;
  check_type: string;
  confirmations: number;
  used_n: number;
  avg_score: number | null;
  effect: number | null;
  note: string;
}

/** A suggested change of the write step's instructions. */
export interface PromptSuggestion {
  id: Id;
  site_id: Id | null;
  status: string;
  reason: string;
  current_text: string;
  proposed_text: string;
}

/** One applied version of the write step's instructions. */
export interface PromptVersion {
  id: Id;
  applied_at: string;
  rolled_back: number | boolean;
}

/** The answer of `learning_overview`. */
export interface LearningOverview {
  auto_learn: boolean;
  baseline: number | null;
  last30: number | null;
  prev30: number | null;
  before_prompt_change: number | null;
  after_prompt_change: number | null;
  lessons: LessonRow[];
  trend: { week: string; avg: number | null; n: number }[];
  suggestions: PromptSuggestion[];
  history: PromptVersion[];
}

export interface LearningCommands {
  learning_learn_now: Command<{ articleId: Id }, number>;
  learning_overview: Command<{ siteId: Id | null }, LearningOverview>;
  learning_add: Command<{ siteId: Id | null; rule: string }, null>;
  learning_delete: Command<{ id: Id }, null>;
  learning_promote: Command<{ id: Id }, null>;
  learning_set_enabled: Command<{ id: Id; enabled: boolean }, null>;
  learning_set_auto: Command<{ enabled: boolean }, null>;
  learning_suggest_prompt: Command<{ siteId: Id | null }, number>;
  learning_apply_suggestion: Command<{ id: Id }, null>;
  learning_dismiss_suggestion: Command<{ id: Id }, null>;
  learning_rollback: Command<{ id: Id }, null>;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends LearningCommands {}
}
