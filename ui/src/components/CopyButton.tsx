// Commands and addresses the owner takes elsewhere (a terminal, a plugin's settings page) come
// with a button that puts them on the clipboard.

import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/language';

// How long the button says "Copied" after a copy.
const COPIED_MS = 1500;

/**
 * Copies a text on request: `copy(text)` puts it on the clipboard, and `copied` is true for a
 * moment after it worked. A clipboard the browser refuses leaves `copied` false.
 */
export function useCopy(): { copied: boolean; copy: (text: string) => Promise<void> } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      // A refused clipboard is not worth a message: the text itself can be selected.
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return { copied, copy };
}

/** A "Copy" button for `text`; it reads "Copied" for a moment after a copy. */
export function CopyButton({ text, className = 'btn btn-secondary btn-small' }: { text: string; className?: string }) {
  const t = useT();
  const { copied, copy } = useCopy();
  return (
    <button type="button" className={className} aria-live="polite" onClick={() => void copy(text)}>
      {copied ? t('Copied') : t('Copy')}
    </button>
  );
}

/**
 * A value to copy (a command, an address) in its own block, so that a triple click selects it
 * alone, with its Copy button beside it.
 */
export function CopyableText({ text, className = '' }: { text: string; className?: string }) {
  return (
    <div className={className ? `copyable ${className}` : 'copyable'}>
      <code className="copyable-text" dir="ltr">
        {text}
      </code>
      <CopyButton text={text} />
    </div>
  );
}

/** A block of code or configuration to copy as a whole, with its Copy button. */
export function CodeBlock({ text }: { text: string }) {
  return (
    <div className="code-block">
      <CopyButton text={text} className="code-copy" />
      <pre>{text}</pre>
    </div>
  );
}
