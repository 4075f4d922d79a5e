// Keyboard and focus for every dialog: focus moves into the dialog when it opens, Tab and
// Shift+Tab stay inside it, Escape asks the dialog to close, and focus goes back to the element
// that had it before. Dialogs stack (a question over an editor): only the top one takes keys.

import { useEffect, useLayoutEffect, useRef } from 'react';
import type { RefObject } from 'react';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

interface Entry {
  card: RefObject<HTMLElement | null>;
  escape: () => void;
}

const stack: Entry[] = [];

function focusables(card: HTMLElement): HTMLElement[] {
  return Array.from(card.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => !element.closest('[inert], [hidden]') && getComputedStyle(element).visibility !== 'hidden',
  );
}

function onKeyDown(event: KeyboardEvent): void {
  const top = stack[stack.length - 1];
  const card = top?.card.current;
  if (!top || !card) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    top.escape();
    return;
  }
  if (event.key !== 'Tab') return;
  const items = focusables(card);
  if (items.length === 0) {
    event.preventDefault();
    card.focus();
    return;
  }
  const first = items[0]!;
  const last = items[items.length - 1]!;
  const active = document.activeElement;
  const inside = active instanceof Node && card.contains(active);
  if (event.shiftKey && (active === first || !inside)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (active === last || !inside)) {
    event.preventDefault();
    first.focus();
  }
}

/**
 * Runs the dialog's focus rules while the calling component is mounted. `initial` is focused
 * first when given, else the first field, else the card itself (which needs tabIndex -1).
 */
export function useDialogFocus(
  card: RefObject<HTMLElement | null>,
  escape: () => void,
  initial?: RefObject<HTMLElement | null>,
): void {
  const latestEscape = useRef(escape);
  useLayoutEffect(() => {
    latestEscape.current = escape;
  });

  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const entry: Entry = { card, escape: () => latestEscape.current() };
    if (stack.length === 0) document.addEventListener('keydown', onKeyDown, true);
    stack.push(entry);
    const element = card.current;
    if (element) {
      const fields = focusables(element).filter((item) => !item.classList.contains('icon-button'));
      const target = initial?.current ?? fields.find((item) => item.matches('input, select, textarea')) ?? fields[0] ?? element;
      target.focus();
    }
    return () => {
      const at = stack.indexOf(entry);
      if (at >= 0) stack.splice(at, 1);
      if (stack.length === 0) document.removeEventListener('keydown', onKeyDown, true);
      // Back to the opener, unless it has left the page meanwhile (then the main area).
      if (opener && opener.isConnected) opener.focus();
      else document.getElementById('main')?.focus();
    };
    // The card and the initial element are fixed for a dialog's life.
  }, []);
}
