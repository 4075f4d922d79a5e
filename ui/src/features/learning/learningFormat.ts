// The figures of the learned-rules view: one-decimal numbers, the counts of the cards and the
// heights of the weekly quality bars.

import type { LearningOverview, LessonRow } from './api';

/** "–" for none, else rounded to one decimal (halves upwards) without trailing zeros. */
export function oneDecimal(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '–';
  const rounded = Math.round(value * 10) / 10;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

/** "+1.3" or "-0.4": the one-decimal difference with its sign. */
export function signedOneDecimal(value: number): string {
  return (value >= 0 ? '+' : '') + oneDecimal(value);
}

export const isEnabled = (lesson: LessonRow): boolean => lesson.enabled === true || lesson.enabled === 1;

/** Rules that take part in generation: active and switched on. */
export const activeCount = (lessons: LessonRow[]): number =>
  lessons.filter((l) => l.status === 'active' && isEnabled(l)).length;

export const waitingCount = (lessons: LessonRow[]): number =>
  lessons.filter((l) => l.status === 'candidate').length;

export type WeekBar = { week: string; avg: number | null; n: number; height: number };

/**
 * The weeks oldest first, each bar avg / M × 100 percent high with M the larger of 100 and the
 * highest weekly average; a week without an average counts 0.
 */
export function weekBars(trend: LearningOverview['trend']): WeekBar[] {
  const weeks = [...trend].reverse();
  const top = Math.max(100, ...weeks.map((w) => w.avg ?? 0));
  return weeks.map((w) => ({ ...w, height: ((w.avg ?? 0) / top) * 100 }));
}

/** At least ten characters once trimmed. */
export const ruleLongEnough = (text: string): boolean => [...text.trim()].length >= 10;
