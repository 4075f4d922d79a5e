// Marks drawn with the bundled icon set instead of emoji glyphs, which show as empty boxes on a
// machine without an emoji font.

import { Fragment } from 'react';
import { PartyPopper, Play, Sparkles, TriangleAlert } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';

function mark(Icon: LucideIcon, name: string) {
  const Mark = ({ label }: { label?: string }) =>
    label ? (
      <Icon className={`mark-icon mark-${name}`} size="1.1em" role="img" aria-label={label} />
    ) : (
      <Icon className={`mark-icon mark-${name}`} size="1.1em" aria-hidden="true" />
    );
  Mark.displayName = `Mark(${name})`;
  return Mark;
}

export const WarningMark = mark(TriangleAlert, 'warning');
export const SparkleMark = mark(Sparkles, 'sparkle');
export const CelebrationMark = mark(PartyPopper, 'celebration');
export const RunningMark = mark(Play, 'running');

// Notes are texts; a "⚠" in one stands for the warning mark wherever the note is shown.
export const WARNING_SIGN = '⚠';

/** `text` with each warning sign drawn as the warning mark. */
export function withMarks(text: string) {
  if (!text.includes(WARNING_SIGN)) return text;
  return text.split(WARNING_SIGN).map((piece, index) => (
    <Fragment key={index}>
      {index > 0 && <WarningMark />}
      {piece}
    </Fragment>
  ));
}
