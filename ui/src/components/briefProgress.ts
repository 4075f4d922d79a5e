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

/** The label the default article pipeline gives its polish step: it names one provider. */
export const DEFAULT_POLISH_LABEL = 'Final polish (Claude)';

/**
 * The provider that writes the final polish with these settings: Claude whenever a Claude key is
 * set, else the text provider when it is OpenAI with a key; null when neither can run it.
 */
export function polishProviderName(settings: Record<string, string | undefined>): 'Claude' | 'OpenAI' | null {
  if ((settings.anthropic_api_key ?? '').trim() !== '') return 'Claude';
  if (settings.text_provider === 'openai' && (settings.openai_api_key ?? '').trim() !== '') return 'OpenAI';
  return null;
}

/**
 * A step's label as the owner reads it. The default polish label names Claude whatever the
 * settings; it is shown with the provider that is used, or without one when none is.
 */
export function progressStepLabel(
  step: Pick<ProgressStep, 'label' | 'type'>,
  provider: string | null | undefined,
  t: (text: string) => string,
): string {
  if (step.type === 'final_polish' && step.label === DEFAULT_POLISH_LABEL && provider !== undefined) {
    return provider === null ? t('Final polish') : `${t('Final polish')} (${provider})`;
  }
  return t(step.label);
}
