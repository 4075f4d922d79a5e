import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush } from '../../test/deferred';
import { LanguageProvider } from '../../i18n/language';
import { storeLanguage } from '../../i18n/translate';
import { UpdatesView } from './UpdatesView';
import { firstCheckDelay, updateCheckInterval, useUpdater } from './useUpdater';
import type { DownloadEvent, Updater, UpdaterPlatform } from './useUpdater';
import type { SavedPackage } from './api';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(), onEvent: vi.fn() }));

function fakePlatform(overrides: Partial<UpdaterPlatform> = {}) {
  const platform = {
    check: vi.fn(async () => ({ version: '0.1.31', notes: 'Faster.' })),
    downloadAndInstall: vi.fn(async (_: (e: DownloadEvent) => void): Promise<SavedPackage | null> => null),
    restart: vi.fn(async () => {}),
    ...overrides,
  };
  return platform;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('useUpdater', () => {
  it('checks 4 s after it is shown, then every 360 minutes, and stops when it goes away', async () => {
    const platform = fakePlatform();
    const { result, unmount } = renderHook(() => useUpdater(platform));
    await act(async () => {
      vi.advanceTimersByTime(firstCheckDelay - 1);
      await flush();
    });
    expect(platform.check).not.toHaveBeenCalled();
    await act(async () => {
      vi.advanceTimersByTime(1);
      await flush();
    });
    expect(platform.check).toHaveBeenCalledTimes(1);
    expect(result.current.version).toBe('0.1.31');
    expect(result.current.notes).toBe('Faster.');
    expect(result.current.lastChecked).not.toBeNull();
    expect(updateCheckInterval).toBe(21_600_000);
    await act(async () => {
      vi.advanceTimersByTime(updateCheckInterval);
      await flush();
    });
    expect(platform.check).toHaveBeenCalledTimes(2);
    unmount();
    vi.advanceTimersByTime(updateCheckInterval * 2);
    expect(platform.check).toHaveBeenCalledTimes(2);
  });

  it('keeps a failed check as an error with its text', async () => {
    const platform = fakePlatform({ check: vi.fn(async () => Promise.reject('The update server answered 500.')) });
    const { result } = renderHook(() => useUpdater(platform));
    await act(async () => {
      await result.current.checkNow();
    });
    expect(result.current.status).toBe('error');
    expect(result.current.error).toBe('The update server answered 500.');
    expect(result.current.failed).toBe('check');
    expect(result.current.lastChecked).not.toBeNull();
  });

  it.each([
    ['a known length', 1000, [0, 10, 50, 99, 99]],
    ['no length', null, [0, 0, 0, 0, 0]],
  ])('shows download progress with %s, never 100 before Finished', async (_, length, expected) => {
    let report: (e: DownloadEvent) => void = () => {};
    let finish: () => void = () => {};
    const platform = fakePlatform({
      downloadAndInstall: vi.fn(
        (listener: (e: DownloadEvent) => void) =>
          new Promise<SavedPackage | null>((resolve) => {
            report = listener;
            finish = () => resolve(null);
          }),
      ),
    });
    const { result } = renderHook(() => useUpdater(platform));
    await act(async () => {
      await result.current.checkNow();
    });
    let installing!: Promise<void>;
    act(() => {
      installing = result.current.install();
    });
    const seen: number[] = [result.current.progress];
    act(() => report({ event: 'Started', contentLength: length }));
    for (const chunk of [100, 400, 490, 500]) {
      act(() => report({ event: 'Progress', chunkLength: chunk }));
      seen.push(result.current.progress);
    }
    expect(seen).toEqual(expected);
    expect(result.current.status).toBe('downloading');
    act(() => report({ event: 'Finished' }));
    expect(result.current.status).toBe('installing');
    expect(result.current.progress).toBe(100);
    await act(async () => {
      finish();
      await installing;
    });
    expect(platform.restart).toHaveBeenCalledTimes(1);
  });

  it('does not install without an offer and does not restart after a refused install', async () => {
    const refused = fakePlatform({
      downloadAndInstall: vi.fn(async () =>
        Promise.reject("The update's signature does not match its contents; it was not installed."),
      ),
    });
    const { result } = renderHook(() => useUpdater(refused));
    await act(async () => {
      await result.current.install();
    });
    expect(refused.downloadAndInstall).not.toHaveBeenCalled();
    await act(async () => {
      await result.current.checkNow();
      await result.current.install();
    });
    expect(result.current.status).toBe('error');
    expect(result.current.failed).toBe('install');
    expect(result.current.error).toContain('signature does not match');
    expect(refused.restart).not.toHaveBeenCalled();
  });

  it('keeps the package saved for the package manager and does not restart', async () => {
    const saved = { saved: '/home/a/Downloads/quorvane_0.1.31_amd64.deb', command: 'sudo apt install /home/a/Downloads/quorvane_0.1.31_amd64.deb' };
    const platform = fakePlatform({ downloadAndInstall: vi.fn(async () => saved) });
    const { result } = renderHook(() => useUpdater(platform));
    await act(async () => {
      await result.current.checkNow();
      await result.current.install();
    });
    expect(result.current.status).toBe('saved');
    expect(result.current.saved).toEqual(saved);
    expect(platform.restart).not.toHaveBeenCalled();
  });
});

function view(state: Partial<Updater>) {
  const updater: Updater = {
    version: null,
    notes: '',
    status: 'idle',
    progress: 0,
    error: null,
    failed: null,
    lastChecked: null,
    saved: null,
    checkNow: vi.fn(async () => {}),
    install: vi.fn(async () => {}),
    ...state,
  };
  render(
    <LanguageProvider>
      <UpdatesView updater={updater} />
    </LanguageProvider>,
  );
  return updater;
}

describe('UpdatesView', () => {
  it.each<[string, Partial<Updater>, string]>([
    ['before any check', {}, 'Updates are checked automatically.'],
    ['while checking', { status: 'checking' }, 'Checking…'],
    ['after a check', { lastChecked: new Date() }, 'Quorvane is up to date.'],
    ['after a failed check', { lastChecked: new Date(), status: 'error', failed: 'check', error: 'x' }, 'Updates are checked automatically.'],
  ])('without an update, %s', (_, state, text) => {
    view(state);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('offers the version with its notes and shows the download on the button', () => {
    const updater = view({ version: '0.1.31', notes: 'Faster.', status: 'downloading', progress: 42 });
    expect(screen.getByText('Version 0.1.31 is available.')).toBeTruthy();
    expect(screen.getByText('Faster.')).toBeTruthy();
    const button = screen.getByRole('button', { name: 'Downloading 42%' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(updater.checkNow).toHaveBeenCalled();
  });

  it('says where the saved package is and how to install it, in the interface language', () => {
    const path = '/home/a/Downloads/quorvane_0.1.31_amd64.deb';
    view({ version: '0.1.31', status: 'saved', saved: { saved: path, command: `sudo apt install ${path}` } });
    expect(screen.getByText(`sudo apt install ${path}`)).toBeTruthy();
    expect(screen.getByRole('status').textContent).toContain(`The new version is saved as ${path}.`);
    expect(screen.queryByRole('button', { name: 'Update and restart' })).toBeNull();
    cleanup();
    storeLanguage('nl');
    view({ version: '0.1.31', status: 'saved', saved: { saved: path, command: `sudo apt install ${path}` } });
    expect(screen.getByRole('status').textContent).toContain(`De nieuwe versie is opgeslagen als ${path}.`);
    storeLanguage('en');
  });

  it('names a failed check and shows a refused install with its text', () => {
    view({ status: 'error', failed: 'check', error: 'The update server cannot be reached.' });
    expect(screen.getByText('Could not check for updates right now.')).toBeTruthy();
    expect(screen.getByText('✗ The update server cannot be reached.')).toBeTruthy();
    cleanup();
    view({ version: '0.1.31', status: 'error', failed: 'install', error: 'Refused.' });
    expect(screen.queryByText('Could not check for updates right now.')).toBeNull();
    expect(screen.getByText('✗ Refused.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Update and restart' })).toBeTruthy();
  });
});
