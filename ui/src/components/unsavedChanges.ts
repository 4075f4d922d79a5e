// Views with edits not yet saved say so here; the shell asks before it leaves such a view.

import { useEffect } from 'react';
import { confirmDiscard } from './dialog';

const dirtyViews = new Set<object>();

// A reload or a closed tab would drop the edits without a word: the browser asks first while any
// view holds some.
function askBeforeUnload(event: BeforeUnloadEvent): void {
  event.preventDefault();
  // Older browsers ask only when returnValue is set.
  event.returnValue = '';
}

/** Marks the calling view as holding unsaved changes while `dirty` is true. */
export function useUnsavedChanges(dirty: boolean): void {
  useEffect(() => {
    if (!dirty) return;
    const owner = {};
    dirtyViews.add(owner);
    if (dirtyViews.size === 1) window.addEventListener('beforeunload', askBeforeUnload);
    return () => {
      dirtyViews.delete(owner);
      if (dirtyViews.size === 0) window.removeEventListener('beforeunload', askBeforeUnload);
    };
  }, [dirty]);
}

export const hasUnsavedChanges = (): boolean => dirtyViews.size > 0;

/** True when nothing unsaved is open, or the owner agrees to throw it away. */
export async function confirmLeave(): Promise<boolean> {
  if (!hasUnsavedChanges()) return true;
  return confirmDiscard();
}
