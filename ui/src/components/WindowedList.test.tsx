import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { WindowedList } from './WindowedList';

afterEach(cleanup);

const items = Array.from({ length: 20000 }, (_, i) => ({ id: i + 1 }));

function listHeight(container: HTMLElement): string {
  return (container.querySelector('[data-windowed-list]') as HTMLElement).style.height;
}

describe('WindowedList', () => {
  it('renders a window of its rows and sums the row tops again only for new items', () => {
    let keyCalls = 0;
    // A view passes its key function inline, so every render of the view brings a new one.
    const view = (list: typeof items) => (
      <WindowedList
        items={list}
        itemKey={(item) => {
          keyCalls += 1;
          return item.id;
        }}
        renderItem={(item) => <div data-row={item.id}>{item.id}</div>}
        estimatedHeight={90}
      />
    );
    const { container, rerender } = render(view(items));
    const rendered = container.querySelectorAll('[data-row]').length;
    expect(rendered).toBeGreaterThan(5);
    expect(rendered).toBeLessThan(60);
    expect(listHeight(container)).toBe(`${20000 * 90}px`);

    keyCalls = 0;
    rerender(view(items));
    expect(keyCalls).toBeLessThan(200);

    keyCalls = 0;
    rerender(view(items.slice(1)));
    expect(keyCalls).toBeGreaterThanOrEqual(19999);
    expect(listHeight(container)).toBe(`${19999 * 90}px`);
  });

  it('lays out the rows with the heights kept from an earlier showing', () => {
    const heights = new Map<number | string, number>([
      [1, 140],
      [2, 60],
    ]);
    const { container } = render(
      <WindowedList
        items={items.slice(0, 100)}
        itemKey={(item) => item.id}
        renderItem={(item) => <div>{item.id}</div>}
        estimatedHeight={90}
        heights={heights}
      />,
    );
    expect(listHeight(container)).toBe(`${140 + 60 + 98 * 90}px`);
  });

  it('draws the rows after a focused row at once, so that Tab finds the next row in the page', () => {
    const view = (
      <WindowedList
        items={items}
        itemKey={(item) => item.id}
        renderItem={(item) => <button data-row={item.id}>{item.id}</button>}
        estimatedHeight={90}
        overscan={4}
      />
    );
    const { container } = render(view);
    const shown = () => Array.from(container.querySelectorAll<HTMLElement>('[data-row]'), (row) => Number(row.dataset.row));
    const before = shown();
    const last = before[before.length - 1]!;
    expect(before).not.toContain(last + 1);
    act(() => container.querySelector<HTMLElement>(`[data-row="${last}"]`)!.focus());
    const after = shown();
    expect(after.slice(-5)).toEqual([last, last + 1, last + 2, last + 3, last + 4]);
    // Shift+Tab from there: the rows before it are all still drawn.
    expect(after.slice(0, before.length)).toEqual(before);
    // The focus gone from the list, the window is the visible part's again.
    act(() => container.querySelector<HTMLElement>(`[data-row="${last}"]`)!.blur());
    expect(shown()).toEqual(before);
  });
});
