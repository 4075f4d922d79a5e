// Short notes a view keeps after an action ("✓ Saved", "Publishing…", a validation line). A note
// made of interface texts is kept as a function of the translator and put into words at every
// render, so it follows a change of language while it shows; a text that is not translated here
// (an error from the core, a path, a count) is kept as it is.

import { useCallback, useState } from 'react';
import { useT } from './language';
import type { Translate } from './translate';

export type NoteText = string | ((t: Translate) => string);
export type SetNote = (note: NoteText) => void;

/** The words of a note in the language of `t`. */
export function noteText(t: Translate, note: NoteText): string {
  return typeof note === 'function' ? note(t) : note;
}

/**
 * A note in component state: the note in the current language and a stable setter. The note is
 * held inside an object, so React never takes a function note for a state updater.
 */
export function useNote(initial: NoteText = ''): [string, SetNote] {
  const t = useT();
  const [held, setHeld] = useState<{ note: NoteText }>(() => ({ note: initial }));
  const setNote = useCallback((note: NoteText) => setHeld({ note }), []);
  return [noteText(t, held.note), setNote];
}
