// The page's connection to the core, over the loopback bridge of the running program.
//
// A command is `POST /api/invoke/<name>` with the argument object as its JSON body. An immediate
// command answers in that response (200 with the value, 400 with the error text); a background
// command answers 202 with a call id, and its result arrives later as an `answer` event on the
// page's one event stream, `GET /api/events?stream=<id>`, which also carries "data-changed".
// Every POST names the stream, so the core knows where to send the answer; the core keeps
// answers for a stream that reconnects within a minute. Every request carries the page's token
// in its Authorization header (accessToken.ts); a refused token makes the page say so until a
// new one arrives.

import { createAccessToken } from './accessToken';
import { setAccessRefused, setConnected as setPageConnected } from './connection';
import { openFetchStream } from './eventStream';
import { hereListReader, workerListReader } from './listReader';
import type { ListReader } from './listReader';

export type Unsubscribe = () => void;

/**
 * An open event stream: events by name, "open" once it answers, "refused" when the core refuses
 * the token, "error" when it fails or ends.
 */
export interface EventStream {
  addEventListener(type: string, listener: (event: MessageEvent) => void): void;
  close(): void;
}

export interface BridgeEnv {
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  openStream: (url: string, headers: Record<string, string>) => EventStream;
  /** The page's token, sent with every request; none: requests go without one. */
  token?: () => string | null;
  /** Calls its listener when the page gets a new token (the core was started again). */
  onTokenChange?: (listener: () => void) => Unsubscribe;
  /** The core took the page's token (its stream opened), or refused it. */
  tokenAccepted?: () => void;
  tokenRefused?: () => void;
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
  /** Whether the core refused the page's token (a page of an earlier run, or one opened without it). */
  refused(): boolean;
  /** Calls `listener` with the new state whenever `refused()` changes. */
  onRefusedChange(listener: (refused: boolean) => void): Unsubscribe;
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
  let isRefused = false;
  const refusedListeners = new Set<{ listener: (refused: boolean) => void }>();
  let reopenTimer: ReturnType<typeof setTimeout> | null = null;

  function tell<T>(entries: Set<{ listener: (value: T) => void }>, value: T): void {
    for (const entry of [...entries]) {
      try {
        entry.listener(value);
      } catch (error) {
        console.error(error);
      }
    }
  }

  function setConnected(next: boolean): void {
    if (next === isConnected) return;
    isConnected = next;
    tell(connectionListeners, next);
  }

  function setRefused(next: boolean): void {
    if (next === isRefused) return;
    isRefused = next;
    tell(refusedListeners, next);
  }

  function authorization(): Record<string, string> {
    const token = env.token?.();
    return token ? { Authorization: `Bearer ${token}` } : {};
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
    if (reopenTimer !== null) clearTimeout(reopenTimer);
    reopenTimer = null;
    const source = env.openStream(`/api/events?stream=${streamId()}`, authorization());
    stream = source;
    source.addEventListener('open', () => {
      markOpen();
      delay = firstDelay;
      env.tokenAccepted?.();
      setRefused(false);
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
    // A lost stream is opened again after a delay that doubles per failure, with the same id so
    // that pending answers still arrive; a refused one, too, in case the token comes back.
    const lost = (refused: boolean) => {
      if (stream !== source) return;
      source.close();
      stream = null;
      setConnected(false);
      if (refused) setRefused(true);
      reopenTimer = setTimeout(ensureStream, delay);
      delay = Math.min(delay * 2, maxDelay);
      if (refused) env.tokenRefused?.();
    };
    source.addEventListener('error', () => lost(false));
    source.addEventListener('refused', () => lost(true));
  }

  // A new token (another tab opened the address of the core's new run) is tried at once.
  env.onTokenChange?.(() => {
    stream?.close();
    stream = null;
    delay = firstDelay;
    ensureStream();
  });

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
      headers: { 'Content-Type': 'application/json', 'X-Quorvane-Stream': streamId(), ...authorization() },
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
    if (status === 401) setRefused(true);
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

  function subscribe<T>(entries: Set<{ listener: (value: T) => void }>, listener: (value: T) => void): Unsubscribe {
    const entry = { listener };
    entries.add(entry);
    return () => {
      entries.delete(entry);
    };
  }

  return {
    invoke,
    onDataChanged,
    onEvent,
    streamId,
    connected: () => isConnected,
    onConnectionChange: (listener) => subscribe(connectionListeners, listener),
    refused: () => isRefused,
    onRefusedChange: (listener) => subscribe(refusedListeners, listener),
  };
}

// The page's one bridge. Globals are looked up per use rather than captured here.
// Made where the module loads, so the token leaves the address before anything is shown.
const pageToken = typeof window === 'undefined' ? null : createAccessToken(window);
const pageListReader = workerListReader((url, init) => globalThis.fetch(url, init));
const pageBridge = createBridge({
  fetch: (url, init) => globalThis.fetch(url, init),
  openStream: (url, headers) => openFetchStream((u, init) => globalThis.fetch(u, init), url, headers),
  token: () => pageToken?.current() ?? null,
  onTokenChange: pageToken?.onChange,
  tokenAccepted: pageToken?.accepted,
  tokenRefused: pageToken?.refused,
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
pageBridge.onRefusedChange(setAccessRefused);
