// The page's event stream read with fetch, which, unlike EventSource, sends the Authorization
// header. It reads the server-sent events format (text/event-stream) and hands each event to
// the listeners of its name, as an EventSource would; "open" once the stream answers, "refused"
// when the core refuses the token (401), "error" when it cannot be reached or the stream ends.
// There is no retry of its own: the bridge opens a new stream after a delay.

import type { EventStream } from './bridge';

type Fetch = (url: string, init: RequestInit) => Promise<Response>;

/** Splits a text/event-stream into its events; `push` takes the text in pieces as it arrives. */
export function eventParser(dispatch: (type: string, data: string) => void): (piece: string) => void {
  let rest = '';
  let type = '';
  let data: string[] = [];
  let skipNewline = false;
  const line = (text: string) => {
    if (text === '') {
      if (data.length > 0) dispatch(type || 'message', data.join('\n'));
      type = '';
      data = [];
      return;
    }
    if (text.startsWith(':')) return;
    const colon = text.indexOf(':');
    const field = colon < 0 ? text : text.slice(0, colon);
    let value = colon < 0 ? '' : text.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'event') type = value;
    else if (field === 'data') data.push(value);
  };
  return (piece) => {
    // A line ends with CR LF, LF or CR; a CR LF split between two pieces is one end.
    if (skipNewline && piece.startsWith('\n')) piece = piece.slice(1);
    skipNewline = false;
    rest += piece;
    for (;;) {
      const end = rest.search(/[\r\n]/);
      if (end < 0) break;
      line(rest.slice(0, end));
      if (rest[end] === '\r') {
        if (end + 1 === rest.length) skipNewline = true;
        else if (rest[end + 1] === '\n') {
          rest = rest.slice(end + 2);
          continue;
        }
      }
      rest = rest.slice(end + 1);
    }
  };
}

/** Opens `url` as an event stream with `headers`. */
export function openFetchStream(fetch: Fetch, url: string, headers: Record<string, string>): EventStream {
  const listeners = new Map<string, ((event: MessageEvent) => void)[]>();
  const abort = new AbortController();
  let closed = false;
  const emit = (type: string, data = '') => {
    if (closed) return;
    for (const listener of listeners.get(type) ?? []) listener({ type, data } as MessageEvent);
  };
  void (async () => {
    try {
      const response = await fetch(url, { headers: { Accept: 'text/event-stream', ...headers }, cache: 'no-store', signal: abort.signal });
      if (response.status === 401) {
        void response.body?.cancel().catch(() => {});
        return emit('refused');
      }
      if (!response.ok || !response.body) {
        void response.body?.cancel().catch(() => {});
        return emit('error');
      }
      emit('open');
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      const push = eventParser(emit);
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        push(decoder.decode(value, { stream: true }));
      }
      emit('error');
    } catch {
      emit('error');
    }
  })();
  return {
    addEventListener(type, listener) {
      listeners.set(type, [...(listeners.get(type) ?? []), listener]);
    },
    close() {
      closed = true;
      abort.abort();
    },
  };
}
