// Whether the page reaches the core, and whether the core refused its token, as the page's event
// stream last found. Kept apart from the bridge so that views and tests read them without the
// bridge itself.

type Listener = (value: boolean) => void;

function pageFlag(initial: boolean) {
  let value = initial;
  const listeners = new Set<{ listener: Listener }>();
  return {
    get: (): boolean => value,
    set(next: boolean): void {
      if (next === value) return;
      value = next;
      for (const entry of [...listeners]) entry.listener(next);
    },
    on(listener: Listener): () => void {
      const entry = { listener };
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
  };
}

const connection = pageFlag(true);
export const isConnected = connection.get;
export const setConnected = connection.set;
export const onConnectionChange = connection.on;

// Refused: the page holds the token of an earlier run of the core, or none.
const refusal = pageFlag(false);
export const isAccessRefused = refusal.get;
export const setAccessRefused = refusal.set;
export const onAccessRefusedChange = refusal.on;
