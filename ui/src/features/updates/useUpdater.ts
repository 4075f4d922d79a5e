// The update check and install of the shell: a first check 4 s after the shell is shown, then one
// every 360 minutes while it is shown; an install downloads with progress and restarts.

import { useCallback, useEffect, useRef, useState } from 'react';
import { onEvent } from '../../lib/bridge';
import { call, errorText } from '../../lib/commandClient';
import type { SavedPackage, UpdateInfo } from './api';

export const firstCheckDelay = 4_000;
export const updateCheckInterval = 21_600_000;

export type UpdateStatus = 'idle' | 'checking' | 'downloading' | 'installing' | 'saved' | 'error';

/** One event of a download, as the core reports it. */
export type DownloadEvent =
  | { event: 'Started'; contentLength?: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

export interface UpdateState {
  version: string | null;
  notes: string;
  status: UpdateStatus;
  progress: number;
  error: string | null;
  /** Which step the error came from. */
  failed: 'check' | 'install' | null;
  lastChecked: Date | null;
  /** The package saved for the owner to install, when the package manager installed Quorvane. */
  saved: SavedPackage | null;
}

export interface Updater extends UpdateState {
  checkNow: () => Promise<void>;
  install: () => Promise<void>;
}

/** What the hook needs of the core; the real one calls the updater commands. */
export interface UpdaterPlatform {
  check: () => Promise<UpdateInfo | null>;
  /** Resolves with the saved package when the program was not replaced (then no restart). */
  downloadAndInstall: (onEvent: (event: DownloadEvent) => void) => Promise<SavedPackage | null>;
  restart: () => Promise<void>;
}

export const corePlatform: UpdaterPlatform = {
  check: () => call('updater_check'),
  downloadAndInstall: async (listener) => {
    const stop = onEvent('update-download', (data) => listener(data as DownloadEvent));
    try {
      return await call('updater_install');
    } finally {
      stop();
    }
  },
  restart: async () => {
    await call('app_restart');
  },
};

const initial: UpdateState = {
  version: null,
  notes: '',
  status: 'idle',
  progress: 0,
  error: null,
  failed: null,
  lastChecked: null,
  saved: null,
};

/** Whole per cent of `received` of `total`, at most 99 before the download is finished. */
export function downloadPercent(received: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(99, Math.round((received / total) * 100));
}

export function useUpdater(platform: UpdaterPlatform = corePlatform): Updater {
  const [state, setState] = useState<UpdateState>(initial);
  const handle = useRef<UpdateInfo | null>(null);
  const mounted = useRef(true);
  const update = useCallback((change: Partial<UpdateState>) => {
    if (mounted.current) setState((s) => ({ ...s, ...change }));
  }, []);

  const checkNow = useCallback(async () => {
    update({ status: 'checking', error: null, failed: null });
    try {
      const found = await platform.check();
      handle.current = found;
      update({
        status: 'idle',
        version: found?.version ?? null,
        notes: found?.notes ?? '',
        lastChecked: new Date(),
      });
    } catch (reason) {
      update({ status: 'error', error: errorText(reason), failed: 'check', lastChecked: new Date() });
    }
  }, [platform, update]);

  const install = useCallback(async () => {
    if (!handle.current) return;
    update({ status: 'downloading', progress: 0, error: null, failed: null, saved: null });
    let total = 0;
    let received = 0;
    try {
      const saved = await platform.downloadAndInstall((event) => {
        switch (event.event) {
          case 'Started':
            total = event.contentLength ?? 0;
            break;
          case 'Progress':
            received += event.chunkLength;
            update({ progress: downloadPercent(received, total) });
            break;
          case 'Finished':
            update({ status: 'installing', progress: 100 });
            break;
        }
      });
      if (saved) {
        update({ status: 'saved', saved });
        return;
      }
      await platform.restart();
    } catch (reason) {
      update({ status: 'error', error: errorText(reason), failed: 'install' });
    }
  }, [platform, update]);

  useEffect(() => {
    mounted.current = true;
    const first = setTimeout(() => void checkNow(), firstCheckDelay);
    const every = setInterval(() => void checkNow(), updateCheckInterval);
    return () => {
      mounted.current = false;
      clearTimeout(first);
      clearInterval(every);
    };
  }, [checkNow]);

  return { ...state, checkNow, install };
}
