// The page's connection to the core, over the loopback bridge of the running program.
//
// A command is `POST /api/invoke/<name>` with the argument object as its JSON body. An immediate
// command answers in that response (200 with the value, 400 with the error text); a background
// command answers 202 with a call id, and its result arrives later as an `answer` event on the
// page's one event stream, `GET /api/events?stream=<id>`, which also carries "data-changed".
// Every POST names the stream, so the core knows where to send the answer; the core keeps
// answers for a stream that reconnects within a minute.

import { setConnected as setPageConnected } from './connection';
import { hereListReader, workerListReader } from './listReader';
import type { ListReader } from './listReader';

export type Unsubscribe = () => void;

/** What the bridge needs of an EventSource; the browser's satisfies it. */
export interface EventStream {
  readonly readyState: number;
  addEventListener(type: string, listener: (event: MessageEvent) => void): void;
  close(): void;
}

export interface BridgeEnv {
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  openStream: (url: string) => EventStream;
  /** Delay before a lost stream is first opened again; it doubles per failure up to `maxReopenDelayMs`. */
  reopenDelayMs?: number;
  maxReopenDelayMs?: number;
  /** What sends a request and reads its list answer in slices; the page's does so in a worker. */
  listReader?: ListReader;
}

export interface Bridge {
  /**
   * Resolves with the command's answer; rejects with its error text (a string). With `onSlice`,
   * an immediate answer that is a list is parsed off the page's thread and its rows handed to
   * `onSlice` in slices, in order, before the whole list resolves.
   */
  invoke(name: string, args: object, onSlice?: (rows: unknown[]) => void): Promise<unknown>;
  /** Calls `listener` on every "data-changed" event until the returned function is called. */
  onDataChanged(listener: () => void): Unsubscribe;
  /** Calls `listener` with the parsed data of every event of this name (the updater's). */
  onEvent(name: string, listener: (data: unknown) => void): Unsubscribe;
  /** The id of this page's event stream, made on first use. */
  streamId(): string;
  /** Whether the event stream reaches the core; false from its first failure until it opens again. */
  connected(): boolean;
  /** Calls `listener` with the new state whenever `connected()` changes. */
  onConnectionChange(listener: (connected: boolean) => void): Unsubscribe;
}

interface Answer {
  id: string;
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

interface PendingCall {
  resolve(value: unknown): void;
  reject(reason: string): void;
}

function randomStreamId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
}

function isAnswer(value: unknown): value is Answer {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as Answer).id === 'string' &&
    typeof (value as Answer).ok === 'boolean'
  );
}

function reasonText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export function createBridge(env: BridgeEnv): Bridge {
  let id: string | null = null;
  let stream: EventStream | null = null;
  let markOpen: () => void = () => {};
  // Resolved by the first `open` and never reset: after that the core knows the stream and keeps
  // its answers across reconnects, so later calls need not wait for a reconnect.
  const opened = new Promise<void>((resolve) => {
    markOpen = resolve;
  });
  const pending = new Map<string, PendingCall>();
  // Answers whose event came before the 202 response naming their id was read.
  const early = new Map<string, Answer>();
  const listeners = new Set<{ listener: () => void }>();
  const named = new Map<string, Set<{ listener: (data: unknown) => void }>>();
  const firstDelay = env.reopenDelayMs ?? 1000;
  const maxDelay = env.maxReopenDelayMs ?? 30_000;
  let delay = firstDelay;
  let isConnected = true;
  const connectionListeners = new Set<{ listener: (connected: boolean) => void }>();

  function setConnected(next: boolean): void {
    if (next === isConnected) return;
    isConnected = next;
    for (const entry of [...connectionListeners]) {
      try {
        entry.listener(next);
      } catch (error) {
        console.error(error);
      }
    }
  }

  function onNamedEvent(name: string, event: MessageEvent): void {
    const parsed = parseJson(String(event.data));
    for (const entry of [...(named.get(name) ?? [])]) {
      try {
        entry.listener(parsed.ok ? parsed.value : null);
      } catch (error) {
        console.error(error);
      }
    }
  }

  const streamId = (): string => (id ??= randomStreamId());

  function settle(call: PendingCall, answer: Answer): void {
    if (answer.ok) call.resolve(answer.value === undefined ? null : answer.value);
    else call.reject(reasonText(answer.error));
  }

  function onAnswer(event: MessageEvent): void {
    const parsed = parseJson(String(event.data));
    if (!parsed.ok || !isAnswer(parsed.value)) return;
    const answer = parsed.value;
    const call = pending.get(answer.id);
    if (call) {
      pending.delete(answer.id);
      settle(call, answer);
    } else {
      early.set(answer.id, answer);
    }
  }

  function onDataChangedEvent(): void {
    for (const entry of [...listeners]) {
      try {
        entry.listener();
      } catch (error) {
        console.error(error);
      }
    }
  }

  function ensureStream(): void {
    if (stream) return;
    const source = env.openStream(`/api/events?stream=${streamId()}`);
    stream = source;
    source.addEventListener('open', () => {
      markOpen();
      delay = firstDelay;
      if (!isConnected) {
        setConnected(true);
        // Whatever changed while the core was away was never announced: every view loads again.
        onDataChangedEvent();
      }
    });
    source.addEventListener('answer', onAnswer);
    source.addEventListener('data-changed', onDataChangedEvent);
    for (const name of named.keys()) {
      source.addEventListener(name, (event) => onNamedEvent(name, event));
    }
    source.addEventListener('error', () => {
      // The browser's own retry runs about every second, each with a console error, for as long as
      // the core is away. The stream is closed instead and opened again after a delay that doubles
      // per failure, with the same id so that pending answers still arrive.
      if (stream !== source) return;
      source.close();
      stream = null;
      setConnected(false);
      setTimeout(ensureStream, delay);
      delay = Math.min(delay * 2, maxDelay);
    });
  }

  function waitForAnswer(callId: string): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const call: PendingCall = { resolve, reject };
      const answer = early.get(callId);
      if (answer) {
        early.delete(callId);
        settle(call, answer);
      } else {
        pending.set(callId, call);
      }
    });
  }

  async function invoke(name: string, args: object, onSlice?: (rows: unknown[]) => void): Promise<unknown> {
    ensureStream();
    await opened;
    const url = `/api/invoke/${encodeURIComponent(name)}`;
    const init: RequestInit = {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quorvane-Stream': streamId() },
      body: JSON.stringify(args),
    };
    let status: number;
    let body: string;
    if (onSlice) {
      const outcome = await (env.listReader ?? hereListReader(env.fetch))({ url, init }, onSlice);
      if (outcome.kind === 'read') return outcome.value;
      if (outcome.kind === 'unreadable') throw `Unreadable answer to ${name}`;
      if (outcome.kind === 'failed') throw outcome.reason;
      ({ status, body } = outcome);
    } else {
      try {
        const response = await env.fetch(url, init);
        status = response.status;
        body = await response.text();
      } catch (error) {
        throw reasonText(error);
      }
    }
    const parsed = parseJson(body);
    if (status === 200) {
      if (!parsed.ok) throw `Unreadable answer to ${name}`;
      return parsed.value;
    }
    if (status === 202) {
      const callId = parsed.ok ? (parsed.value as { id?: unknown } | null)?.id : undefined;
      if (typeof callId !== 'string') throw `Unreadable answer to ${name}`;
      return waitForAnswer(callId);
    }
    if (parsed.ok && typeof parsed.value === 'string') throw parsed.value;
    throw `HTTP ${status}`;
  }

  function onDataChanged(listener: () => void): Unsubscribe {
    ensureStream();
    const entry = { listener };
    listeners.add(entry);
    return () => {
      listeners.delete(entry);
    };
  }

  function onEvent(name: string, listener: (data: unknown) => void): Unsubscribe {
    let entries = named.get(name);
    if (!entries) {
      entries = new Set();
      named.set(name, entries);
      stream?.addEventListener(name, (event) => onNamedEvent(name, event));
    }
    ensureStream();
    const entry = { listener };
    entries.add(entry);
    return () => {
      entries.delete(entry);
    };
  }

  function onConnectionChange(listener: (connected: boolean) => void): Unsubscribe {
    const entry = { listener };
    connectionListeners.add(entry);
    return () => {
      connectionListeners.delete(entry);
    };
  }

  return { invoke, onDataChanged, onEvent, streamId, connected: () => isConnected, onConnectionChange };
}

// The page's one bridge. Globals are looked up per use rather than captured here.
const pageListReader = workerListReader((url, init) => globalThis.fetch(url, init));
const pageBridge = createBridge({
  fetch: (url, init) => globalThis.fetch(url, init),
  openStream: (url) => new EventSource(url),
  listReader: pageListReader,
});

/** Starts the worker that the next list read in slices takes, so that its start is not on the way. */
export const prepareListReads = (): void => pageListReader.warm();

export const invoke = (name: string, args: object, onSlice?: (rows: unknown[]) => void): Promise<unknown> =>
  pageBridge.invoke(name, args, onSlice);
export const onDataChanged = (listener: () => void): Unsubscribe =>
  pageBridge.onDataChanged(listener);
export const onEvent = (name: string, listener: (data: unknown) => void): Unsubscribe =>
  pageBridge.onEvent(name, listener);
pageBridge.onConnectionChange(setPageConnected);
