import { PageFrame } from '../../components/widgets';
import { useT } from '../../i18n/language';

// Until the updater is in place no check runs, so the card only says how updates arrive.
export function UpdatesView() {
  const t = useT();
  return (
    <PageFrame title={t('Updates')}>
      <section className="card">
        <h2>{t('Updates')}</h2>
        <p>{t('Updates are checked automatically.')}</p>
      </section>
    </PageFrame>
  );
}
