// The articles view's list, kept while the owner is in other views. With tens of thousands of
// articles one load moves megabytes and keeps the page busy for a moment, so the list is loaded
// again only after a "data-changed": at once while the view is shown, otherwise when it is next
// opened.

import { useCallback, useEffect, useRef, useState } from 'react';
import { onDataChanged, prepareListReads } from '../../lib/bridge';
import { callInSlices, errorText } from '../../lib/commandClient';
import { formatDateTime } from '../../lib/format';
import type { ArticleListRow } from '../../lib/records';
import type { CommandData } from '../../lib/useCommandData';
import { useDataChanged } from '../../lib/useCommandData';

let kept: { rows: ArticleListRow[]; stale: boolean } | null = null;
// While a first load's rows still come in, they are shown again at most this often: each showing
// sums the list's row positions afresh.
const SHOW_AGAIN_MS = 200;
let stopWatching: (() => void) | null = null;

// One load of the list: its answer, and its slices for a listener that may come after the first
// of them (the view, for a load started by the click that opens it).
interface Load {
  outcome: Promise<ArticleListRow[]>;
  listen(onSlice: (rows: ArticleListRow[]) => void): void;
}
// A load started before the view was drawn, for the view to take on; the load under way, started
// since the last change.
let preloaded: Load | null = null;
let underWay: Load | null = null;

function startLoad(): Load {
  const slices: ArticleListRow[][] = [];
  let listener: ((rows: ArticleListRow[]) => void) | null = null;
  const outcome = callInSlices('list_articles', {}, (rows) => {
    slices.push(rows);
    listener?.(rows);
  });
  const load: Load = {
    outcome,
    listen(onSlice) {
      for (const rows of slices) onSlice(rows);
      listener = onSlice;
    },
  };
  underWay = load;
  const done = () => {
    if (underWay === load) underWay = null;
  };
  outcome.then(done, done);
  return load;
}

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
    preloaded = null;
    underWay = null;
  });
}

/**
 * Starts the list's load at the click that opens the view, when opening it would load the list:
 * the request is under way while the view is drawn, and the view takes the load on.
 */
export function preloadArticleList(): void {
  if ((kept !== null && !kept.stale) || preloaded) return;
  watchChanges();
  // A view opened again while its last load still comes in takes that load on.
  preloaded = underWay ?? startLoad();
}

/**
 * Readies, while the page has nothing else to do, what the view's first open would otherwise
 * start on its way: the worker that reads the list, and the date format of its rows (the first
 * moment formatted loads the format's data, a good part of the first rows' render).
 */
export function prepareArticleList(): void {
  prepareListReads();
  formatDateTime('2026-01-01 00:00:00');
}

/** Forgets the kept list (for tests, which start each case on a fresh page). */
export function forgetArticleList(): void {
  kept = null;
  preloaded = null;
  underWay = null;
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
    // A first load shows its first rows as soon as they are parsed, and the rest as they come;
    // a list already shown stays as it is until the new one is whole.
    let partial: ArticleListRow[] | null = null;
    let shownAt = 0;
    const showSlice = (rows: ArticleListRow[]) => {
      if (request !== latestRequest.current || kept !== null) return;
      partial = partial ? partial.concat(rows) : rows;
      const now = performance.now();
      if (shownAt !== 0 && now - shownAt < SHOW_AGAIN_MS) return;
      shownAt = now;
      setData(partial);
      setLoaded(true);
    };
    const load = preloaded ?? startLoad();
    preloaded = null;
    load.listen(showSlice);
    load.outcome.then(
      (rows) => {
        if (request !== latestRequest.current) return;
        kept = { rows, stale: false };
        setData(rows);
        setError('');
        setLoaded(true);
      },
      (reason: unknown) => {
        if (request !== latestRequest.current) return;
        // Rows shown of a list that then could not be read are taken back: the error shows alone,
        // as for any first load that fails.
        if (shownAt !== 0 && kept === null) {
          setData([]);
          setLoaded(false);
        }
        setError(errorText(reason));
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
