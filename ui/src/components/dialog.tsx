// The one in-app dialog for confirmations and text prompts. The shell mounts `DialogHost` once;
// `confirmDialog` and `promptDialog` hand their request to it.

import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/language';

interface Request {
  kind: 'confirm' | 'prompt';
  message: string;
  defaultText: string;
  answer: (value: boolean | string | null) => void;
}

let host: ((request: Request) => void) | null = null;

export function confirmDialog(message: string): Promise<boolean> {
  if (!host) return Promise.resolve(true);
  const show = host;
  return new Promise((resolve) =>
    show({ kind: 'confirm', message, defaultText: '', answer: (v) => resolve(v === true) }),
  );
}

export function promptDialog(message: string, defaultText = ''): Promise<string | null> {
  if (!host) return Promise.resolve(defaultText);
  const show = host;
  return new Promise((resolve) =>
    show({
      kind: 'prompt',
      message,
      defaultText,
      answer: (v) => resolve(typeof v === 'string' ? v : null),
    }),
  );
}

export function DialogHost() {
  const t = useT();
  const [request, setRequest] = useState<Request | null>(null);
  const [text, setText] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const ok = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const show = (next: Request) => {
      setText(next.defaultText);
      setRequest(next);
    };
    host = show;
    return () => {
      if (host === show) host = null;
    };
  }, []);

  useEffect(() => {
    if (request?.kind === 'prompt') input.current?.focus();
    else if (request) ok.current?.focus();
  }, [request]);

  if (!request) return null;
  const finish = (value: boolean | string | null) => {
    setRequest(null);
    request.answer(value);
  };
  const cancel = () => finish(request.kind === 'confirm' ? false : null);
  const accept = () => finish(request.kind === 'confirm' ? true : text);

  return (
    <div className="dialog-layer" onClick={cancel}>
      <div className="dialog-card" role="alertdialog" onClick={(e) => e.stopPropagation()}>
        <p className="dialog-message">{request.message}</p>
        {request.kind === 'prompt' && (
          <input
            ref={input}
            className="input"
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') accept();
              if (e.key === 'Escape') cancel();
            }}
          />
        )}
        <div className="dialog-buttons">
          <button type="button" className="btn btn-secondary" onClick={cancel}>
            {t('Cancel')}
          </button>
          <button type="button" ref={ok} className="btn btn-primary" onClick={accept}>
            {t('OK')}
          </button>
        </div>
      </div>
    </div>
  );
}
