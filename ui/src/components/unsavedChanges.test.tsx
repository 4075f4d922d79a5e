import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { hasUnsavedChanges, useUnsavedChanges } from './unsavedChanges';

/** Whether the browser would ask before leaving the page now. */
function asksBeforeUnload(): boolean {
  const event = new Event('beforeunload', { cancelable: true });
  window.dispatchEvent(event);
  return event.defaultPrevented;
}

describe('useUnsavedChanges', () => {
  it('makes a reload ask while any view holds edits, and stops once none does', () => {
    expect(asksBeforeUnload()).toBe(false);
    const first = renderHook(({ dirty }) => useUnsavedChanges(dirty), { initialProps: { dirty: true } });
    const second = renderHook(({ dirty }) => useUnsavedChanges(dirty), { initialProps: { dirty: true } });
    expect(hasUnsavedChanges()).toBe(true);
    expect(asksBeforeUnload()).toBe(true);
    first.rerender({ dirty: false });
    expect(asksBeforeUnload()).toBe(true);
    second.unmount();
    expect(hasUnsavedChanges()).toBe(false);
    expect(asksBeforeUnload()).toBe(false);
    first.unmount();
  });
});
