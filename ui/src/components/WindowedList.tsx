// A long list that renders only the rows near the visible part of its scrolling container (and a
// few around it), so 20,000 articles open and scroll as fast as twenty. Rows keep their own
// height: each rendered row is measured, and rows never seen count with the estimate. The row
// tops are summed again only when the items or a measured height change, never on a scroll, and
// a list shown again can bring the heights measured before (`heights`), so it opens without a
// second pass. A new list draws only the rows the window can show, before it knows its scroller;
// the rows beyond the edges follow once it does.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';

interface Props<T> {
  items: readonly T[];
  itemKey: (item: T) => number | string;
  renderItem: (item: T) => ReactNode;
  /** The height of a row not yet measured, margins included, in pixels. */
  estimatedHeight: number;
  /** Rows rendered beyond each edge of the visible part. */
  overscan?: number;
  /** The space below each row, as the page puts between its cards. */
  gap?: number;
  /** The measured heights by key, when they should outlive the list (kept by the caller). */
  heights?: Map<number | string, number>;
}

/** The nearest ancestor that scrolls vertically; the document's scroller when none does. */
function scrollParent(element: HTMLElement | null): HTMLElement {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

/** The index of the last offset that is at most `value` (offsets ascend, offsets[0] is 0). */
function rowAt(offsets: number[], value: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if ((offsets[middle] ?? 0) <= value) low = middle;
    else high = middle - 1;
  }
  return low;
}

export function WindowedList<T>({
  items,
  itemKey,
  renderItem,
  estimatedHeight,
  overscan = 8,
  gap = 16,
  heights: keptHeights,
}: Props<T>) {
  const list = useRef<HTMLDivElement>(null);
  const heights = useRef(keptHeights ?? new Map<number | string, number>());
  // Callers pass the key function inline; only the items decide when the tops are summed again.
  const keyOf = useRef(itemKey);
  keyOf.current = itemKey;
  const [measured, setMeasured] = useState(0); // bumped when a measured height changes
  // The visible part of the list; none until the scroller has been measured.
  const [view, setView] = useState<{ top: number; height: number } | null>(null);

  // offsets[i] is the top of row i within the list; offsets[items.length] its whole height.
  const offsets = useMemo(() => {
    const out: number[] = [0];
    let top = 0;
    for (const item of items) {
      top += heights.current.get(keyOf.current(item)) ?? estimatedHeight;
      out.push(top);
    }
    return out;
    // `measured` stands for the heights that the map holds.
  }, [items, estimatedHeight, measured]);

  const update = useCallback(() => {
    const element = list.current;
    if (!element) return;
    const scroller = scrollParent(element);
    const frame = scroller === document.documentElement ? { top: 0, height: window.innerHeight } : scroller.getBoundingClientRect();
    const top = frame.top - element.getBoundingClientRect().top;
    setView((current) =>
      current && Math.abs(current.top - top) < 1 && current.height === frame.height ? current : { top, height: frame.height },
    );
  }, []);

  useEffect(() => {
    const element = list.current;
    if (!element) return undefined;
    const scroller = scrollParent(element);
    const target: HTMLElement | Window = scroller === document.documentElement ? window : scroller;
    update();
    target.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    return () => {
      target.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
    };
  }, [update]);

  const shown = view ?? { top: 0, height: window.innerHeight };
  const margin = view ? overscan : 0;
  const first = Math.max(0, rowAt(offsets, Math.max(0, shown.top)) - margin);
  const last = Math.min(items.length, rowAt(offsets, Math.max(0, shown.top + shown.height)) + 1 + margin);

  // Rows measured after they are laid out; a changed height moves the rows below. From the first
  // row on, the rows stand where they stand whatever the heights: the new heights are then summed
  // after the rows have been drawn, not before.
  const rows = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const container = rows.current;
    if (!container) return;
    let changed = false;
    container.childNodes.forEach((node, index) => {
      const item = items[first + index];
      if (item === undefined) return;
      const key = itemKey(item);
      const element = node as HTMLElement;
      const style = getComputedStyle(element);
      const height = element.offsetHeight + parseFloat(style.marginTop) + parseFloat(style.marginBottom);
      if (height > 0 && heights.current.get(key) !== height) {
        heights.current.set(key, height);
        changed = true;
      }
    });
    if (!changed) return;
    if (first === 0) setTimeout(() => setMeasured((n) => n + 1), 0);
    else setMeasured((n) => n + 1);
  });

  return (
    <div ref={list} style={{ position: 'relative', height: offsets[items.length] }} data-windowed-list>
      <div ref={rows} style={{ position: 'absolute', top: offsets[first], left: 0, right: 0 }}>
        {items.slice(first, last).map((item) => (
          <div key={itemKey(item)} style={{ paddingBottom: gap }}>
            {renderItem(item)}
          </div>
        ))}
      </div>
    </div>
  );
}
