// Data hooks: a value loaded through the command client, held as view state and loaded again on
// every "data-changed" from the core. A failed load keeps the value it had and sets `error`, so a
// view can tell a failure from an empty answer; the next good load clears it. A list loaded
// with a `keep` name is also kept while its view is closed, so that a view opened again while
// the app is away shows the rows it last loaded instead of only the error.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { DependencyList } from 'react';
import { onDataChanged } from './bridge';
import { onConnectionChange } from './connection';
import { call, errorText } from './commandClient';
import type { SiteListRow } from './records';
import { keptAnswers } from './keptAnswers';

export interface CommandData<T> {
  data: T;
  /** The error text of the latest load when it failed; empty otherwise. */
  error: string;
  /** Whether a load has succeeded since the view was shown, or kept rows are shown. */
  loaded: boolean;
  /** Loads again with the loader of the latest render. */
  reload: () => void;
}

/**
 * Listens through `subscribe` once while mounted; each notice runs the `handler` of the latest
 * render, so a handler that reads the view's state needs no resubscription.
 */
function useListener<A extends unknown[]>(
  subscribe: (listener: (...args: A) => void) => () => void,
  handler: (...args: A) => void,
): void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  useEffect(() => subscribe((...args) => latest.current(...args)), []);
}

/**
 * The one way "data-changed" enters React: `handler` runs on each event while mounted. The bridge
 * also sends one when the page reaches the core again after it was away.
 */
export function useDataChanged(handler: () => void): void {
  useListener(onDataChanged, handler);
}

/**
 * `handler` runs each time the page reaches the core again after it was away, while mounted;
 * unlike `useDataChanged`, on no other change.
 */
export function useReconnected(handler: () => void): void {
  useListener(onConnectionChange, (connected: boolean) => {
    if (connected) handler();
  });
}

/**
 * Like `useCommandData`, and also reloads whenever one of `deps` changes. With `keep` set the
 * answer is kept under that name and is where a view of the same name starts.
 */
export function useCommandDataDeps<T>(
  loader: () => Promise<T>,
  initial: T,
  deps: DependencyList,
  keep?: string,
): CommandData<T> {
  const [data, setData] = useState<T>(() =>
    keep !== undefined && keptAnswers.has(keep) ? (keptAnswers.get(keep) as T) : initial,
  );
  const [error, setError] = useState('');
  const [loaded, setLoaded] = useState(() => keep !== undefined && keptAnswers.has(keep));
  // A new `keep` name (another site or filter chosen) starts from what that name kept, or from
  // nothing: the rows of the former choice would pass for this one's while the app is away.
  const [shownKeep, setShownKeep] = useState(keep);
  if (shownKeep !== keep) {
    const kept = keep !== undefined && keptAnswers.has(keep);
    setShownKeep(keep);
    setData(kept ? (keptAnswers.get(keep) as T) : initial);
    setLoaded(kept);
    setError('');
  }
  const loaderRef = useRef(loader);
  const keepRef = useRef(keep);
  // Only the latest request's answer is kept: an older request that answers late would
  // otherwise overwrite newer data. (An answer after unmount is dropped by React itself.)
  const latestRequest = useRef(0);

  useLayoutEffect(() => {
    loaderRef.current = loader;
    keepRef.current = keep;
  });

  const reload = useCallback(() => {
    const request = ++latestRequest.current;
    let pending: Promise<T>;
    try {
      pending = Promise.resolve(loaderRef.current());
    } catch (reason) {
      setError(errorText(reason));
      return;
    }
    pending.then(
      (value) => {
        if (request !== latestRequest.current) return;
        if (keepRef.current !== undefined) keptAnswers.set(keepRef.current, value);
        setData(value);
        setError('');
        setLoaded(true);
      },
      (reason: unknown) => {
        if (request === latestRequest.current) setError(errorText(reason));
      },
    );
  }, []);

  useDataChanged(reload);

  // The caller's deps decide when to reload; `reload` itself never changes.
  useEffect(reload, deps);

  return { data, error, loaded, reload };
}

/** The sites, kept under "sites": every view's site choice starts from them while the app is away. */
export function useSites(): CommandData<SiteListRow[]> {
  return useCommandData<SiteListRow[]>(loadSites, [], 'sites');
}

const loadSites = () => call('list_sites');

/** A value loaded once when the view is shown and again on every "data-changed". */
export function useCommandData<T>(loader: () => Promise<T>, initial: T, keep?: string): CommandData<T> {
  return useCommandDataDeps(loader, initial, [], keep);
}
