// How a brief's pipeline run is summed up: the number of finished steps and the step the owner
// should look at (the running one, else the one that failed).

import type { BriefStatus, ProgressStep } from '../lib/records';

export type ProgressHue = 'emerald' | 'indigo' | 'red' | 'lightgrey';

export const progressColours: Record<string, ProgressHue> = {
  done: 'emerald',
  running: 'indigo',
  failed: 'red',
  waiting: 'lightgrey',
};

export const progressHue = (state: string): ProgressHue => progressColours[state] ?? 'lightgrey';

export interface ProgressSummary {
  done: number;
  total: number;
  current: ProgressStep | null;
}

export function summariseProgress(steps: ProgressStep[]): ProgressSummary {
  const current =
    steps.find((step) => step.state === 'running') ??
    steps.find((step) => step.state === 'failed') ??
    null;
  return { done: steps.filter((step) => step.state === 'done').length, total: steps.length, current };
}

/** Statuses in which a brief is being worked on, so its progress and the list keep changing. */
export const liveBriefStatuses = [
  'writing',
  'rewriting',
  'quality_check',
] as const satisfies readonly BriefStatus[];

export const isLiveBriefStatus = (status: BriefStatus): boolean =>
  liveBriefStatuses.some((live) => live === status);

export const PROGRESS_POLL_MS = 1500;
