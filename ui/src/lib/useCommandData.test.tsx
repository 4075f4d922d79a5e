import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useCommandData, useCommandDataDeps } from './useCommandData';
import { deferred, flush } from '../test/deferred';
import type { Deferred } from '../test/deferred';

const events = vi.hoisted(() => {
  const listeners = new Set<() => void>();
  return {
    listeners,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
});

vi.mock('./bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(events.subscribe) }));

async function dataChanged(): Promise<void> {
  await act(async () => {
    for (const listener of [...events.listeners]) listener();
    await flush();
  });
}

/** A loader whose every call waits for the test to answer it. */
function scriptedLoader<T>() {
  const calls: Deferred<T>[] = [];
  const loader = vi.fn(() => {
    const call = deferred<T>();
    calls.push(call);
    return call.promise;
  });
  const answer = async (index: number, value: T) => {
    await act(async () => {
      calls[index]!.resolve(value);
      await flush();
    });
  };
  const fail = async (index: number, reason: unknown) => {
    await act(async () => {
      calls[index]!.reject(reason);
      await flush();
    });
  };
  return { loader, calls, answer, fail };
}

beforeEach(() => events.listeners.clear());
afterEach(cleanup);

describe('useCommandData', () => {
  it('starts with the initial value and loads once when shown', async () => {
    const { loader, answer } = scriptedLoader<string[]>();
    const { result } = renderHook(() => useCommandData(loader, []));
    expect(result.current.data).toEqual([]);
    expect(loader).toHaveBeenCalledTimes(1);

    await answer(0, ['a']);
    expect(result.current.data).toEqual(['a']);
  });

  it('loads again on every data-changed event', async () => {
    const { loader, answer } = scriptedLoader<string>();
    const { result } = renderHook(() => useCommandData(loader, ''));
    await answer(0, 'first');

    await dataChanged();
    expect(loader).toHaveBeenCalledTimes(2);
    await answer(1, 'second');
    expect(result.current.data).toBe('second');

    await dataChanged();
    expect(loader).toHaveBeenCalledTimes(3);
  });

  it('uses the loader of the latest render', async () => {
    const calls: string[] = [];
    const { rerender } = renderHook(
      ({ filter }) => useCommandData(() => (calls.push(filter), Promise.resolve(filter)), ''),
      { initialProps: { filter: 'all' } },
    );
    rerender({ filter: 'pending' });
    await dataChanged();
    expect(calls).toEqual(['all', 'pending']);
  });

  it('keeps the previous value when a load fails, and the initial value when the first fails', async () => {
    const { loader, answer, fail } = scriptedLoader<string>();
    const { result } = renderHook(() => useCommandData(loader, 'initial'));
    await fail(0, 'Command list_sites not found');
    expect(result.current.data).toBe('initial');

    await dataChanged();
    await answer(1, 'loaded');
    await dataChanged();
    await fail(2, 'Database is locked');
    expect(result.current.data).toBe('loaded');
  });

  it('ignores a loader that throws instead of rejecting', async () => {
    const loader = vi.fn((): Promise<string> => {
      throw new Error('bad filter');
    });
    const { result } = renderHook(() => useCommandData(loader, 'initial'));
    await dataChanged();
    expect(loader).toHaveBeenCalledTimes(2);
    expect(result.current.data).toBe('initial');
  });

  it('keeps only the answer of the latest request when loads overlap', async () => {
    const { loader, answer } = scriptedLoader<string>();
    const { result } = renderHook(() => useCommandData(loader, ''));
    await dataChanged();
    expect(loader).toHaveBeenCalledTimes(2);

    await answer(1, 'newer');
    await answer(0, 'older');
    expect(result.current.data).toBe('newer');
  });

  it('reloads on demand through reload', async () => {
    const { loader, answer } = scriptedLoader<number>();
    const { result } = renderHook(() => useCommandData(loader, 0));
    await answer(0, 1);
    act(() => result.current.reload());
    await answer(1, 2);
    expect(result.current.data).toBe(2);
  });

  it('stops listening when the view goes away; a late answer raises nothing', async () => {
    const { loader, answer } = scriptedLoader<string>();
    const { result, unmount } = renderHook(() => useCommandData(loader, 'initial'));
    expect(events.listeners.size).toBe(1);
    unmount();
    expect(events.listeners.size).toBe(0);

    await answer(0, 'late');
    expect(result.current.data).toBe('initial');
    await dataChanged();
    expect(loader).toHaveBeenCalledTimes(1);
  });
});

describe('useCommandDataDeps', () => {
  it('reloads when a dependency changes, and only then', async () => {
    const loader = vi.fn((siteId: number | null) => Promise.resolve(siteId));
    const { result, rerender } = renderHook(
      ({ siteId }) => useCommandDataDeps(() => loader(siteId), null, [siteId]),
      { initialProps: { siteId: null as number | null } },
    );
    expect(loader).toHaveBeenCalledTimes(1);

    rerender({ siteId: null });
    expect(loader).toHaveBeenCalledTimes(1);

    rerender({ siteId: 3 });
    await act(flush);
    expect(loader).toHaveBeenLastCalledWith(3);
    expect(result.current.data).toBe(3);
  });

  it('registers its data-changed listener once across dependency changes', async () => {
    const loader = vi.fn(() => Promise.resolve('x'));
    const { rerender, unmount } = renderHook(
      ({ dep }) => useCommandDataDeps(loader, '', [dep]),
      { initialProps: { dep: 1 } },
    );
    const listener = [...events.listeners][0];
    rerender({ dep: 2 });
    rerender({ dep: 3 });
    expect(events.listeners.size).toBe(1);
    expect([...events.listeners][0]).toBe(listener);

    await dataChanged();
    expect(loader).toHaveBeenCalledTimes(4);
    unmount();
    expect(events.listeners.size).toBe(0);
  });

  it('keeps the answer for the latest dependency when an older one answers last', async () => {
    const { loader, answer } = scriptedLoader<string>();
    const { result, rerender } = renderHook(
      ({ dep }) => useCommandDataDeps(loader, '', [dep]),
      { initialProps: { dep: 'a' } },
    );
    rerender({ dep: 'b' });
    await answer(1, 'for b');
    await answer(0, 'for a');
    expect(result.current.data).toBe('for b');
  });
});

describe('a failed load', () => {
  it('sets the error and keeps the last data; the next good load clears it', async () => {
    const { loader, answer, fail } = scriptedLoader<string[]>();
    const { result } = renderHook(() => useCommandData(loader, []));
    await fail(0, 'Command list_briefs failed');
    expect(result.current).toMatchObject({ data: [], error: 'Command list_briefs failed', loaded: false });

    result.current.reload();
    await answer(1, ['a']);
    expect(result.current).toMatchObject({ data: ['a'], error: '', loaded: true });

    await dataChanged();
    await fail(2, new Error('Failed to fetch'));
    expect(result.current).toMatchObject({ data: ['a'], error: 'Failed to fetch', loaded: true });
  });

  it('starts a view opened again from the rows its name kept, and only from its own name', async () => {
    const first = scriptedLoader<string[]>();
    const shown = renderHook(() => useCommandData(first.loader, [], 'sites'));
    await first.answer(0, ['Hondenblog']);
    shown.unmount();

    // Opened again while the app is away: the kept rows, with the error of the failed load.
    const again = scriptedLoader<string[]>();
    const { result } = renderHook(() => useCommandData(again.loader, [], 'sites'));
    expect(result.current).toMatchObject({ data: ['Hondenblog'], loaded: true });
    await again.fail(0, new Error('Failed to fetch'));
    expect(result.current).toMatchObject({ data: ['Hondenblog'], error: 'Failed to fetch', loaded: true });

    const other = scriptedLoader<string[]>();
    const unkept = renderHook(() => useCommandData(other.loader, [], 'queue'));
    expect(unkept.result.current).toMatchObject({ data: [], loaded: false });
  });

  it("shows another choice's kept rows, or none, never the former choice's rows under the new one", async () => {
    const { loader, answer, fail } = scriptedLoader<string[]>();
    const { result, rerender } = renderHook(({ site }) => useCommandDataDeps(loader, [], [site], `topics:${site}`), {
      initialProps: { site: 1 },
    });
    await answer(0, ['Puppy opvoeden']);
    rerender({ site: 2 });
    expect(result.current).toMatchObject({ data: [], loaded: false });
    await fail(1, new Error('Failed to fetch'));
    expect(result.current).toMatchObject({ data: [], loaded: false, error: 'Failed to fetch' });
    // Back on the first site while the app is still away: its own kept rows.
    rerender({ site: 1 });
    expect(result.current).toMatchObject({ data: ['Puppy opvoeden'], loaded: true, error: '' });
  });
});
