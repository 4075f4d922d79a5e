import { msg } from '../i18n/translate';
import type { ArticleStatus, BriefStatus } from '../lib/records';

export type Hue = 'grey' | 'amber' | 'orange' | 'blue' | 'green' | 'indigo' | 'sky' | 'red';

/** Statuses of the other records whose badges share these colours (topics, translations). */
type OtherStatus =
  | 'generating'
  | 'suggesting'
  | 'expanding'
  | 'done'
  | 'generated'
  | 'suggestions_ready'
  | 'ready';

const hues = {
  grey: ['pending', 'draft'],
  amber: ['writing', 'quality_check', 'rewriting', 'generating', 'suggesting', 'expanding'],
  orange: ['pending_approval'],
  blue: ['approved'],
  green: ['done', 'generated', 'published'],
  indigo: ['suggestions_ready', 'ready', 'scheduled'],
  sky: ['wp_draft'],
  red: ['rejected', 'failed'],
} as const satisfies Record<Hue, readonly (BriefStatus | ArticleStatus | OtherStatus)[]>;

/** The statuses with a colour of their own. */
export type ColouredStatus = (typeof hues)[Hue][number];

export const statusColours: Record<string, Hue> = Object.fromEntries(
  (Object.entries(hues) as [Hue, readonly ColouredStatus[]][]).flatMap(([hue, values]) =>
    values.map((value) => [value, hue]),
  ),
);

/** An unknown status takes the colours of `pending`. */
export const statusHue = (status: string): Hue => statusColours[status] ?? 'grey';

/** The colour follows the unrounded score: 79.6 shows 80 but stays amber. */
export function qualityHue(score: number): Hue {
  if (score >= 80) return 'green';
  if (score >= 60) return 'amber';
  return 'red';
}

// Status values as the badges show them ("_" read as a space), so the tables hold each one.
export const statusWords = [
  msg('pending'), msg('draft'), msg('writing'), msg('quality check'), msg('rewriting'),
  msg('generating'), msg('suggesting'), msg('expanding'), msg('pending approval'),
  msg('approved'), msg('done'), msg('generated'), msg('published'), msg('suggestions ready'),
  msg('ready'), msg('scheduled'), msg('wp draft'), msg('rejected'), msg('failed'),
];
