// The one in-app dialog for confirmations and text prompts. The shell mounts `DialogHost` once;
// `confirmDialog` and `promptDialog` hand their request to it.
//
// A confirmation names what it does on its button ("Delete", "Discard"); a destructive one shows
// that button in red. Cancel has the focus, so Enter alone never deletes, and Escape cancels.

import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/language';
import { msg } from '../i18n/translate';
import { useDialogFocus } from './dialogFocus';

export interface ConfirmOptions {
  /** The text of the confirming button; "OK" when left out. */
  confirm?: string;
  /** Marks the confirming button as one that removes or throws away something. */
  destructive?: boolean;
}

interface Request {
  kind: 'confirm' | 'prompt';
  message: string;
  defaultText: string;
  options: ConfirmOptions;
  answer: (value: boolean | string | null) => void;
}

let host: ((request: Request) => void) | null = null;

export function confirmDialog(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  if (!host) return Promise.resolve(true);
  const show = host;
  return new Promise((resolve) =>
    show({ kind: 'confirm', message, defaultText: '', options, answer: (v) => resolve(v === true) }),
  );
}

/** Asks before unsaved changes are thrown away; true when the owner agrees. */
export function confirmDiscard(): Promise<boolean> {
  return confirmDialog(msg('Discard your changes?'), { confirm: msg('Discard'), destructive: true });
}

/** Asks before something is deleted; `question` names what goes. */
export function confirmDelete(question: string, confirm: string = msg('Delete')): Promise<boolean> {
  return confirmDialog(question, { confirm, destructive: true });
}

export function promptDialog(message: string, defaultText = ''): Promise<string | null> {
  if (!host) return Promise.resolve(defaultText);
  const show = host;
  return new Promise((resolve) =>
    show({
      kind: 'prompt',
      message,
      defaultText,
      options: {},
      answer: (v) => resolve(typeof v === 'string' ? v : null),
    }),
  );
}

export function DialogHost() {
  const [queue, setQueue] = useState<Request[]>([]);

  useEffect(() => {
    const show = (next: Request) => setQueue((waiting) => [...waiting, next]);
    host = show;
    return () => {
      if (host === show) host = null;
    };
  }, []);

  const request = queue[0];
  if (!request) return null;
  const finish = (value: boolean | string | null) => {
    setQueue((waiting) => waiting.slice(1));
    request.answer(value);
  };
  // A new key per request, so each question gets its own focus handling.
  return <Question key={queue.length + request.message} request={request} finish={finish} />;
}

function Question({ request, finish }: { request: Request; finish: (value: boolean | string | null) => void }) {
  const t = useT();
  const [text, setText] = useState(request.defaultText);
  const card = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const cancel = () => finish(request.kind === 'confirm' ? false : null);
  const accept = () => finish(request.kind === 'confirm' ? true : text);
  useDialogFocus(card, cancel, request.kind === 'prompt' ? input : cancelButton);
  const { confirm, destructive } = request.options;

  return (
    <div className="dialog-layer" onClick={cancel}>
      <div
        ref={card}
        className="dialog-card"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="dialog-message"
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}
      >
        <p className="dialog-message" id="dialog-message">
          {t(request.message)}
        </p>
        {request.kind === 'prompt' && (
          <input
            ref={input}
            className="input"
            aria-labelledby="dialog-message"
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') accept();
            }}
          />
        )}
        <div className="dialog-buttons">
          <button type="button" ref={cancelButton} className="btn btn-secondary" onClick={cancel}>
            {t('Cancel')}
          </button>
          <button
            type="button"
            className={destructive ? 'btn btn-danger' : 'btn btn-primary'}
            onClick={accept}
          >
            {t(confirm ?? 'OK')}
          </button>
        </div>
      </div>
    </div>
  );
}
