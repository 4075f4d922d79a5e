// A long list that renders only the rows near the visible part of its scrolling container (and a
// few around it), so 20,000 articles open and scroll as fast as twenty. Rows keep their own
// height: each rendered row is measured, and rows never seen count with the estimate. The row
// tops are summed again only when the items or a measured height change, never on a scroll, and
// a list shown again can bring the heights measured before (`heights`), so it opens without a
// second pass. A new list draws only the rows the window can show, before it knows its scroller;
// the rows beyond the edges follow once it does. The rows around the one that holds the focus are
// drawn at once, so that Tab and Shift+Tab always find the next row's controls in the page, however
// fast they are pressed.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { FocusEvent, ReactNode } from 'react';

interface Props<T> {
  items: readonly T[];
  /** The row's key; `index` is the item's place in `items`. */
  itemKey: (item: T, index: number) => number | string;
  /** Draws one row; `index` is the item's place in `items`. */
  renderItem: (item: T, index: number) => ReactNode;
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
  // The key of the row that holds the focus, while the focus is in the list.
  const [focusedKey, setFocusedKey] = useState<number | string | null>(null);

  // offsets[i] is the top of row i within the list; offsets[items.length] its whole height.
  const offsets = useMemo(() => {
    const out: number[] = [0];
    let top = 0;
    items.forEach((item, index) => {
      top += heights.current.get(keyOf.current(item, index)) ?? estimatedHeight;
      out.push(top);
    });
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
  let first = Math.max(0, rowAt(offsets, Math.max(0, shown.top)) - margin);
  let last = Math.min(items.length, rowAt(offsets, Math.max(0, shown.top + shown.height)) + 1 + margin);
  if (focusedKey !== null) {
    // A focused row near the window widens it by `overscan` rows on its side; one scrolled far away
    // is let go, as the rows between would all be drawn.
    const at = items.findIndex((item, index) => keyOf.current(item, index) === focusedKey);
    if (at >= 0 && at >= first - 2 * overscan && at < last + 2 * overscan) {
      first = Math.max(0, Math.min(first, at - overscan));
      last = Math.min(items.length, Math.max(last, at + overscan + 1));
    }
  }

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
      const key = itemKey(item, first + index);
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

  // The row of a focused element: the container's child that holds it.
  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    const container = rows.current;
    let node = event.target as Node | null;
    while (node && node.parentNode !== container) node = node.parentNode;
    const index = node && container ? Array.prototype.indexOf.call(container.childNodes, node) : -1;
    const item = index >= 0 ? items[first + index] : undefined;
    setFocusedKey(item === undefined ? null : itemKey(item, first + index));
  };
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!(event.relatedTarget instanceof Node && rows.current?.contains(event.relatedTarget))) setFocusedKey(null);
  };

  return (
    // Its own height even as an item of a flex column, which would otherwise shrink it to fit.
    <div ref={list} style={{ position: 'relative', height: offsets[items.length], flexShrink: 0 }} data-windowed-list>
      <div ref={rows} style={{ position: 'absolute', top: offsets[first], left: 0, right: 0 }} onFocus={onFocus} onBlur={onBlur}>
        {items.slice(first, last).map((item, index) => (
          <div key={itemKey(item, first + index)} style={{ paddingBottom: gap }}>
            {renderItem(item, first + index)}
          </div>
        ))}
      </div>
    </div>
  );
}
