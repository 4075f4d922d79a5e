import { useCallback, useState } from 'react';
import { QueueBadge } from '../../components/queueWidgets';
import { ListBody, PageFrame, SiteFilter, StatusBadge } from '../../components/widgets';
import { useLanguage, useT } from '../../i18n/language';
import { valueText } from '../../i18n/translate';
import { call } from '../../lib/commandClient';
import type { AgendaRow } from './api';
import { useCommandDataDeps, useSites } from '../../lib/useCommandData';
import { agendaDayHeading, groupAgendaByDay } from './agendaDays';

export function AgendaView() {
  const t = useT();
  const [language] = useLanguage();
  const { data: sites } = useSites();
  const [siteFilter, setSiteFilter] = useState<number | null>(null);
  const agenda = useCommandDataDeps<AgendaRow[]>(
    useCallback(
      () => call('list_agenda', { siteId: siteFilter, clusterId: null }),
      [siteFilter],
    ),
    [],
    [siteFilter],
    `agenda:${siteFilter ?? ''}`,
  );
  const days = groupAgendaByDay(agenda.data);

  return (
    <PageFrame
      title={t('Content agenda')}
      actions={
        <SiteFilter sites={sites} value={siteFilter} onChange={setSiteFilter} allLabel={t('All sites')} />
      }
    >
      <ListBody list={agenda} isEmpty={days.length === 0} empty={t('Nothing scheduled.')}>
        {days.map((day) => (
          <section key={day.key} className="agenda-day" data-day={day.key}>
            <h2>{agendaDayHeading(day.key, language)}</h2>
            <div className="card list-card">
              {day.rows.map((row) => (
                <div key={row.id} className="list-line" data-brief={row.id}>
                  <div className="list-line-main">
                    <div className="ellipsis">{row.title}</div>
                    <div className="muted small">
                      {row.site_name}
                      {row.cluster_name ? ` · ${row.cluster_name}` : ''}
                      {` · ${valueText(t, row.article_type)}`}
                    </div>
                  </div>
                  {row.is_estimate ? <span className="muted small">{t('estimate')}</span> : null}
                  <StatusBadge status={row.status} />
                  <QueueBadge status={row.queue_status} error={row.queue_error} />
                </div>
              ))}
            </div>
          </section>
        ))}
      </ListBody>
    </PageFrame>
  );
}
