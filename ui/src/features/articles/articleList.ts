// The articles view's list, kept while the owner is in other views. With tens of thousands of
// articles one load moves megabytes and keeps the page busy for a moment, so the list is loaded
// again only after a "data-changed": at once while the view is shown, otherwise when it is next
// opened.

import { useCallback, useEffect, useRef, useState } from 'react';
import { onDataChanged } from '../../lib/bridge';
import { call, errorText } from '../../lib/commandClient';
import type { ArticleListRow } from '../../lib/records';
import type { CommandData } from '../../lib/useCommandData';
import { useDataChanged } from '../../lib/useCommandData';

let kept: { rows: ArticleListRow[]; stale: boolean } | null = null;
let stopWatching: (() => void) | null = null;

/**
 * The rows' measured heights, kept with the list: the view shown again lays out its rows at once
 * instead of measuring them and placing them a second time.
 */
export const articleRowHeights = new Map<number | string, number>();

// Changes made while the view is not shown make the kept list stale; the listener lives as long as
// the page once the view has been opened.
function watchChanges(): void {
  if (stopWatching) return;
  stopWatching = onDataChanged(() => {
    if (kept) kept.stale = true;
  });
}

/** Forgets the kept list (for tests, which start each case on a fresh page). */
export function forgetArticleList(): void {
  kept = null;
  articleRowHeights.clear();
  stopWatching?.();
  stopWatching = null;
}

/** The list of every article, from the kept copy when nothing changed since it was loaded. */
export function useArticleList(): CommandData<ArticleListRow[]> {
  const [data, setData] = useState<ArticleListRow[]>(() => kept?.rows ?? []);
  const [loaded, setLoaded] = useState(kept !== null);
  const [error, setError] = useState('');
  // Only the latest request's answer is kept, as in the other data hooks.
  const latestRequest = useRef(0);

  const reload = useCallback(() => {
    const request = ++latestRequest.current;
    call('list_articles').then(
      (rows) => {
        if (request !== latestRequest.current) return;
        kept = { rows, stale: false };
        setData(rows);
        setError('');
        setLoaded(true);
      },
      (reason: unknown) => {
        if (request === latestRequest.current) setError(errorText(reason));
      },
    );
  }, []);

  useDataChanged(reload);

  useEffect(() => {
    watchChanges();
    if (kept === null || kept.stale) reload();
  }, [reload]);

  return { data, error, loaded, reload };
}
