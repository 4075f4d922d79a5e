// Whether the page reaches the core, as the page's event stream last found. Kept apart from the
// bridge so that views and tests read it without the bridge itself.

type Listener = (connected: boolean) => void;

let connected = true;
const listeners = new Set<{ listener: Listener }>();

export const isConnected = (): boolean => connected;

export function setConnected(next: boolean): void {
  if (next === connected) return;
  connected = next;
  for (const entry of [...listeners]) entry.listener(next);
}

export function onConnectionChange(listener: Listener): () => void {
  const entry = { listener };
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}
