import { useCallback } from 'react';
import { liveBriefStatuses } from '../../components/briefProgress';
import { PageFrame } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { msg } from '../../i18n/translate';
import { call } from '../../lib/commandClient';
import type { SiteListRow } from '../../lib/records';
import { keptAnswers } from '../../lib/keptAnswers';
import { useCommandData } from '../../lib/useCommandData';
import { averageQuality, barHeights, countOf, readStats } from './dashboardStats';
import type { PipelineStats } from './dashboardStats';

interface Props {
  navigate: (view: string) => void;
  openWizard: () => void;
}

interface DashboardData {
  sites: SiteListRow[];
  settings: Record<string, string>;
  stats: PipelineStats;
  loadedAt: Date;
}

const clockTime = (moment: Date): string =>
  `${String(moment.getHours()).padStart(2, '0')}:${String(moment.getMinutes()).padStart(2, '0')}`;

// The last figures that loaded, kept while the view is closed: a dashboard opened while the core
// is away shows them instead of zeros and the first-start text.
let lastLoaded: DashboardData | null = null;

async function loadDashboard(): Promise<DashboardData> {
  const [sites, settings, stats] = await Promise.all([
    call('list_sites'),
    call('get_settings'),
    call('pipeline_stats', { siteId: null }).then(readStats),
  ]);
  lastLoaded = {
    sites: sites as SiteListRow[],
    settings: settings as Record<string, string>,
    stats,
    loadedAt: new Date(),
  };
  // The same sites every view's site choice starts from while the app is away.
  keptAnswers.set('sites', lastLoaded.sites);
  return lastLoaded;
}

export function DashboardView({ navigate, openWizard }: Props) {
  const t = useT();
  const { data, error } = useCommandData<DashboardData | null>(
    useCallback(() => loadDashboard(), []),
    lastLoaded,
  );

  if (!data) {
    return (
      <PageFrame title={t('Dashboard')}>
        {error ? (
          <div className="box box-red" role="alert">
            {t('The dashboard could not be loaded. It loads again once the app answers.')}
          </div>
        ) : (
          <p className="muted">{t('Loading…')}</p>
        )}
      </PageFrame>
    );
  }

  const { sites, settings, stats } = data;
  const hasKey = Boolean(settings.anthropic_api_key || settings.openai_api_key);
  const b = stats.briefs;
  // The tiles count briefs: their words are keyed by that meaning, apart from the same words as
  // the state of one brief or article elsewhere.
  const tiles: { label: string; value: string | number; view: string }[] = [
    { label: msg('Connected sites'), value: sites.length, view: 'sites' },
    { label: msg('Queued'), value: countOf(b, 'pending'), view: 'queue' },
    { label: msg('Writing'), value: countOf(b, ...liveBriefStatuses), view: 'queue' },
    { label: msg('Waiting for approval'), value: countOf(b, 'pending_approval'), view: 'queue' },
    { label: msg('brief count::Approved'), value: countOf(b, 'approved'), view: 'queue' },
    { label: msg('brief count::Published'), value: countOf(b, 'published'), view: 'queue' },
    { label: msg('brief count::Failed'), value: countOf(b, 'failed'), view: 'queue' },
    { label: msg('Average quality'), value: averageQuality(stats.articles), view: 'articles' },
  ];
  const heights = barHeights(stats.daily);
  const scheduled = countOf(stats.articles, 'scheduled');
  const queueConfigured = Boolean(settings.queue_api_url && settings.queue_api_key);

  return (
    <PageFrame title={t('Dashboard')}>
      {error && (
        <div className="box box-red dashboard-stale" role="status">
          {t('These figures are from {time}; they could not be loaded again.', {
            time: clockTime(data.loadedAt),
          })}
        </div>
      )}
      {!error && (!hasKey || sites.length === 0) && (
        <div className="banner">
          <span>
            <strong>{t('Get started:')}</strong>{' '}
            {t('let me guide you step by step: connect your AI, connect your website and write your first article.')}
          </span>
          <button type="button" className="btn btn-primary" onClick={openWizard}>
            {t('Start guided setup')}
          </button>
        </div>
      )}
      <div className="tiles">
        {tiles.map((tile) => (
          <button key={tile.label} type="button" className="card tile" onClick={() => navigate(tile.view)}>
            <span className="tile-number">{tile.value}</span>
            <span className="tile-label">{t(tile.label)}</span>
          </button>
        ))}
      </div>
      <div className="two-columns">
        <section className="card">
          <h2>{t('Last 7 days')}</h2>
          {stats.daily.length === 0 ? (
            <p className="muted">{t('No activity yet')}</p>
          ) : (
            <div className="bar-chart">
              {stats.daily.map((day, i) => (
                <div key={day.day} className="bar-column" title={t.plural(day.total, '{n} brief', '{n} briefs')}>
                  <div className="bar-track">
                    <div className="bar" style={{ height: `${heights[i]}%` }} />
                  </div>
                  <span className="bar-label">{day.day.slice(5)}</span>
                </div>
              ))}
            </div>
          )}
        </section>
        <section className="card">
          <h2>{t('Per site')}</h2>
          {stats.sites.map((site) => (
            <div key={site.id} className="per-site">
              <span>{site.name}</span>
              <span className="muted">
                {t('{published}/{total} published · {n} to approve', {
                  published: site.published,
                  total: site.total,
                  n: site.pending_approval,
                })}
              </span>
            </div>
          ))}
        </section>
      </div>
      {stats.waitingOnSite > 0 && (
        <div className="box box-indigo" role="status" data-testid="waiting-on-site">
          {t.plural(
            stats.waitingOnSite,
            '{n} scheduled article is past its date and waits on the website. The app sends it again until the website has published it.',
            '{n} scheduled articles are past their date and wait on the website. The app sends them again until the website has published them.',
          )}
        </div>
      )}
      <section className="card">
        <strong>{t('Computer off?')}</strong>{' '}
        {queueConfigured
          ? t.plural(
              scheduled,
              'Articles are written while this app is open. With the hosted delivery queue, an article with a future date is queued at the queue service and delivered by the site plugin (version 2.5 or newer) even when your computer is off: {n} article is scheduled now. Store and custom sites are sent only while the app is open.',
              'Articles are written while this app is open. With the hosted delivery queue, an article with a future date is queued at the queue service and delivered by the site plugin (version 2.5 or newer) even when your computer is off: {n} articles are scheduled now. Store and custom sites are sent only while the app is open.',
            )
          : t(
              'Articles are written and published while this app is open. No hosted delivery queue is set up, so an article with a future date goes to the website with that date and the app makes it public at that time, once the app is open. Scheduled now: {n}.',
              { n: scheduled },
            )}
      </section>
    </PageFrame>
  );
}
