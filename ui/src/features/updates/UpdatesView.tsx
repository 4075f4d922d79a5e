import { CopyableText } from '../../components/CopyButton';
import { ErrorText, PageFrame } from '../../components/widgets';
import { useT } from '../../i18n/language';
import type { Updater } from './useUpdater';

export function UpdatesView({ updater }: { updater: Updater }) {
  const t = useT();
  const { version, notes, status, progress, error, failed, lastChecked, saved } = updater;
  const busy = status === 'downloading' || status === 'installing';
  let label = t('Update and restart');
  if (status === 'downloading') label = `${t('Downloading')} ${progress}%`;
  if (status === 'installing') label = t('Installing…');

  let state: string;
  if (status === 'checking') state = t('Checking…');
  else if (lastChecked && status !== 'error') state = t('Quorvane is up to date.');
  else state = t('Updates are checked automatically.');

  return (
    <PageFrame title={t('Updates')}>
      <section className="card updates-card">
        <h2>{t('Updates')}</h2>
        {status === 'saved' && saved ? (
          <div className="update-saved" role="status">
            <p>
              {t(
                "Quorvane was installed by your system's package manager, so it does not replace its own files. The new version is saved as {path}. Install it with this command in a terminal, then start Quorvane again:",
                { path: saved.saved },
              )}
            </p>
            <CopyableText className="update-command" text={saved.command} />
          </div>
        ) : version ? (
          <>
            <p>{t('Version {v} is available.', { v: version })}</p>
            {notes && <pre className="update-notes">{notes}</pre>}
            <button
              type="button"
              className="btn btn-primary"
              disabled={busy}
              onClick={() => void updater.install()}
            >
              {label}
            </button>
          </>
        ) : (
          <p>{state}</p>
        )}
        {status === 'error' && failed === 'check' && (
          <p className="hint">{t('Could not check for updates right now.')}</p>
        )}
        {status === 'error' && error && <ErrorText className="note note-error" error={error} />}
        <div className="update-actions">
          <button
            type="button"
            className="btn btn-secondary"
            disabled={status === 'checking'}
            onClick={() => void updater.checkNow()}
          >
            {t('Check for updates')}
          </button>
        </div>
      </section>
    </PageFrame>
  );
}
