// Analytics of one site at a time: the connection card with its ROI settings, an overview of a
// 7, 30 or 90-day window against the window before it, the return on investment per cluster, and
// the cluster and article dialogs. All figures come computed from the core.

import { useCallback, useEffect, useState } from 'react';
import { confirmDialog } from '../../components/dialog';
import { EmptyState, ErrorState, Field, FilePicker, ListBody, Modal, NoteLine, PageFrame, SiteFilter, StatusBadge, Tabs } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import type { SetNote } from '../../i18n/note';
import { msg } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type {
  AnalyticsArticleReport,
  AnalyticsArticleRow,
  AnalyticsClusterDetail,
  AnalyticsClusterRow,
  AnalyticsOverview,
  AnalyticsStatus,
  AnalyticsTestReport,
} from './api';
import { formatDateTime } from '../../lib/format';
import { useCommandDataDeps, useSites } from '../../lib/useCommandData';
import './analytics.css';
import { formatCount, formatDecimal, formatMoney } from './analyticsFormat';
import {
  AnalyticsSection,
  DailyBars,
  MetricCard,
  PositionChange,
  RowTable,
  TrendLines,
} from './charts';
import type { Column } from './charts';
import { startingSiteId } from '../../lib/startingSite';

const INDIGO = '#4f46e5';
// Dark enough for the legend's text on white (5:1).
const AMBER = '#b45309';
const WINDOWS = [7, 30, 90] as const;
type Tab = 'Overview' | 'Cluster ROI';

function WindowButtons({ days, onChange }: { days: number; onChange: (days: number) => void }) {
  return (
    <div className="an-windows">
      {WINDOWS.map((w) => (
        <button
          key={w}
          type="button"
          className={w === days ? 'btn btn-primary btn-small' : 'btn btn-secondary btn-small'}
          aria-pressed={w === days}
          onClick={() => onChange(w)}
        >
          {`${w}d`}
        </button>
      ))}
    </div>
  );
}

const intentText = (t: ReturnType<typeof useT>, intent: string | null | undefined) =>
  intent ? t(intent.replace(/_/g, ' ')) : '—';

export function AnalyticsView() {
  const t = useT();
  const siteList = useSites();
  const sites = siteList.data;
  const [chosenSite, setChosenSite] = useState<number | null>(null);
  const siteId = chosenSite ?? startingSiteId(sites);
  const [days, setDays] = useState(30);
  const [tab, setTab] = useState<Tab>('Overview');
  const [note, setNote] = useNote();
  const [articleId, setArticleId] = useState<number | null>(null);

  return (
    <PageFrame
      title={t('Analytics')}
      actions={
        sites.length > 0 && (
          <>
            <SiteFilter
              sites={sites}
              value={siteId}
              className="an-site"
              onChange={(next) => {
                setChosenSite(next);
                setNote('');
              }}
            />
            <WindowButtons days={days} onChange={setDays} />
          </>
        )
      }
    >
      <NoteLine text={note} />
      {siteId === null ? (
        <ListBody list={siteList} isEmpty empty={t('Add a site first.')}>
          {null}
        </ListBody>
      ) : (
        <>
          <ConnectionCard key={siteId} siteId={siteId} setNote={setNote} />
          <Tabs<Tab>
            tabs={['Overview', 'Cluster ROI']}
            current={tab}
            onChange={setTab}
            labels={{ Overview: t('Overview'), 'Cluster ROI': t('Cluster ROI') }}
          />
          {tab === 'Overview' ? (
            <OverviewTab siteId={siteId} days={days} openArticle={setArticleId} />
          ) : (
            <ClusterRoiTab siteId={siteId} days={days} openArticle={setArticleId} />
          )}
          {articleId !== null && (
            <ArticleDialog key={articleId} articleId={articleId} onClose={() => setArticleId(null)} />
          )}
        </>
      )}
    </PageFrame>
  );
}

function ConnectionCard({ siteId, setNote }: { siteId: number; setNote: SetNote }) {
  const t = useT();
  const { data: status, reload } = useCommandDataDeps<AnalyticsStatus | null>(
    useCallback(() => call('analytics_status', { siteId }), [siteId]),
    null,
    [siteId],
    `analytics-status:${siteId}`,
  );
  const [busy, setBusy] = useState<string | null>(null);
  const [report, setReport] = useState<AnalyticsTestReport | null>(null);
  const [credentials, setCredentials] = useState('');
  const [propertyId, setPropertyId] = useState('');
  const [scUrl, setScUrl] = useState('');

  const run = async (name: string, message: string, action: () => Promise<unknown>) => {
    setBusy(name);
    try {
      await action();
      setNote((t) => `✓ ${t(message)}`);
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    } finally {
      setBusy(null);
      reload();
    }
  };

  if (!status) return null;
  const syncState = status.sync_status;
  const badge = syncState ? (syncState === 'ok' ? 'done' : syncState === 'running' ? 'writing' : 'failed') : null;

  return (
    <div className="card an-connection" data-testid="analytics-connection">
      {status.connected ? (
        <>
          <div className="row wrap">
            <strong>{t('Google Analytics 4 connected')}</strong>
            {badge && <StatusBadge status={badge} />}
          </div>
          <div className="muted small an-connection-line">
            {t('Service account:')} <span className="mono">{status.service_account_email}</span>{' '}
            {t('· Property')} <span className="mono">{status.property_id}</span>{' '}
            {status.search_console_url ? (
              <>
                {t('· Search Console')} <span className="mono">{status.search_console_url}</span>
              </>
            ) : (
              t('· Search Console: auto from domain')
            )}
          </div>
          <div className="muted small">
            {t('Last sync:')} {status.last_synced_at ? formatDateTime(status.last_synced_at) : t('never')}
            {status.last_sync &&
              ` · ${t('{ga4} GA4 rows, {sc} SC rows ({status}), {matched} matched to articles', {
                ga4: status.last_sync.ga4_rows,
                sc: status.last_sync.sc_rows,
                status: status.last_sync.sc_status,
                matched: status.last_sync.matched,
              })}`}
          </div>
          {status.last_error && <div className="an-error small">{status.last_error}</div>}
          <div className="row wrap">
            <button
              type="button"
              className="btn btn-secondary"
              disabled={busy !== null}
              onClick={() =>
                void run('test', msg('Test finished'), async () => setReport(await call('analytics_test', { siteId })))
              }
            >
              {busy === 'test' ? t('Testing…') : t('Test connection')}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              disabled={busy !== null || syncState === 'running'}
              onClick={() => void run('sync', msg('Sync started (last 7 days)'), () => call('analytics_sync', { siteId }))}
            >
              {syncState === 'running' || busy === 'sync' ? t('Syncing…') : t('Sync now')}
            </button>
            <button
              type="button"
              className="btn btn-danger"
              disabled={busy !== null}
              onClick={async () => {
                if (!(await confirmDialog(t('Disconnect Google Analytics for this site? Stored metrics are kept.'), { confirm: t('Disconnect'), destructive: true })))
                  return;
                setReport(null);
                void run('disconnect', msg('Disconnected'), () => call('analytics_disconnect', { siteId }));
              }}
            >
              {t('Disconnect')}
            </button>
          </div>
          {report && <TestReport report={report} />}
        </>
      ) : (
        <>
          <strong>{t('Connect Google Analytics 4')}</strong>
          <p className="muted small">
            {t(
              'Create a service account in Google Cloud, add its email as a viewer in GA4 (and as a user in Search Console), then paste or upload its JSON key.',
            )}
          </p>
          <Field label={t('Service account JSON')} wide>
            <textarea
              className="input an-textarea"
              value={credentials}
              placeholder={'{\n  "type": "service_account",\n  "client_email": "…",\n  "private_key": "…"\n}'}
              onChange={(e) => setCredentials(e.target.value)}
            />
          </Field>
          <div className="row wrap small an-file">
            <span aria-hidden="true">{t('Load a JSON file…')}</span>
            <FilePicker
              label={t('Load a JSON file…')}
              accept=".json,application/json"
              small
              onFiles={async (files) => {
                if (files[0]) setCredentials(await files[0].text());
              }}
            />
          </div>
          <div className="an-fields">
            <Field label={t('GA4 property id')} hint={t('Numeric id from GA4 admin, e.g. 123456789')}>
              <input className="input" value={propertyId} onChange={(e) => setPropertyId(e.target.value)} />
            </Field>
            <Field
              label={t('Search Console URL (optional)')}
              hint={t('sc-domain:example.com or https://example.com/ — blank = derive from the site domain')}
            >
              <input className="input" value={scUrl} onChange={(e) => setScUrl(e.target.value)} />
            </Field>
          </div>
          <div className="row">
            <button
              type="button"
              className="btn btn-primary"
              disabled={busy !== null || credentials.trim() === '' || propertyId.trim() === ''}
              onClick={() =>
                void run('connect', msg('Connected'), async () => {
                  await call('analytics_connect', {
                    siteId,
                    credentials,
                    propertyId,
                    searchConsoleUrl: scUrl.trim() === '' ? null : scUrl,
                  });
                  setCredentials('');
                })
              }
            >
              {busy === 'connect' ? t('Connecting…') : t('Connect')}
            </button>
          </div>
        </>
      )}
      <RoiSettings siteId={siteId} status={status} run={run} busy={busy !== null} />
    </div>
  );
}

function TestReport({ report }: { report: AnalyticsTestReport }) {
  const t = useT();
  return (
    <div data-testid="analytics-test-report">
      <div className={report.ga4.ok ? 'an-box an-box-ok' : 'an-box an-box-bad'}>
        {t('GA4:')} {report.ga4.ok ? t('OK') : report.ga4.error}
      </div>
      <div className={report.search_console.ok ? 'an-box an-box-ok' : 'an-box an-box-bad'}>
        {t('Search Console:')}{' '}
        {report.search_console.ok ? `${t('OK')} (${report.search_console.url ?? ''})` : report.search_console.error}
      </div>
      <div className="an-box an-box-grey">
        {t('Search Console properties this account can access:')}
        {report.properties.length === 0 ? (
          <div>
            {t('none')}
            {report.properties_error && ` (${report.properties_error})`}
          </div>
        ) : (
          <ul>
            {report.properties.map((p, i) => (
              <li key={i}>
                <span className="mono">{p.url}</span> ({p.permission})
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}

function RoiSettings({
  siteId,
  status,
  run,
  busy,
}: {
  siteId: number;
  status: AnalyticsStatus;
  run: (name: string, message: string, action: () => Promise<unknown>) => Promise<void>;
  busy: boolean;
}) {
  const t = useT();
  const stored = status.roi_config;
  const [value, setValue] = useState('25');
  const [article, setArticle] = useState('0.05');
  const [pillar, setPillar] = useState('0.2');
  const [currency, setCurrency] = useState('EUR');
  useEffect(() => {
    setValue(String(stored.conversion_value));
    setArticle(String(stored.cost_per_article));
    setPillar(String(stored.cost_per_pillar));
    setCurrency(stored.currency);
  }, [stored.conversion_value, stored.cost_per_article, stored.cost_per_pillar, stored.currency]);
  const num = (text: string) => (text.trim() === '' ? 0 : Number(text));
  return (
    <details className="an-section">
      <summary className="an-caps">{t('ROI settings')}</summary>
      <div className="an-fields">
        <Field label={t('Conversion value')}>
          <input className="input" type="number" step="0.01" value={value} onChange={(e) => setValue(e.target.value)} />
        </Field>
        <Field label={t('Cost / article')}>
          <input className="input" type="number" step="0.01" value={article} onChange={(e) => setArticle(e.target.value)} />
        </Field>
        <Field label={t('Cost / pillar')}>
          <input className="input" type="number" step="0.01" value={pillar} onChange={(e) => setPillar(e.target.value)} />
        </Field>
        <Field label={t('Currency')}>
          <input className="input" value={currency} onChange={(e) => setCurrency(e.target.value)} />
        </Field>
      </div>
      <button
        type="button"
        className="btn btn-secondary"
        disabled={busy}
        onClick={() =>
          void run('roi', msg('ROI settings saved'), () =>
            call('analytics_set_roi_config', {
              siteId,
              conversionValue: num(value),
              costPerArticle: num(article),
              costPerPillar: num(pillar),
              currency,
            }),
          )
        }
      >
        {t('Save')}
      </button>
    </details>
  );
}

/** An article's quality score as the tables show it: rounded, or a dash when unscored. */
const qualityText = (score: number | null) => (score === null ? '—' : Math.round(score));

// The traffic columns the overview's article and page tables share.
type TrafficRow = Omit<AnalyticsArticleRow, 'article_id' | 'title' | 'quality_score'>;
const PAGEVIEWS: Column<TrafficRow> = { label: msg('Pageviews'), count: (row) => row.total_pageviews };
const SESSIONS: Column<TrafficRow> = { label: msg('Sessions'), count: (row) => row.total_sessions };
const CLICKS: Column<TrafficRow> = { label: msg('Clicks'), count: (row) => row.total_clicks };
const IMPRESSIONS: Column<TrafficRow> = { label: msg('Impr.'), count: (row) => row.total_impressions };
const POSITION: Column<TrafficRow> = { label: msg('Position'), decimal: (row) => row.avg_position };

/** What both tabs are given: the site, the window in days, and how to open an article. */
interface TabProps {
  siteId: number;
  days: number;
  openArticle: (id: number) => void;
}

function OverviewTab({ siteId, days, openArticle }: TabProps) {
  const t = useT();
  const { data, error, reload } = useCommandDataDeps<AnalyticsOverview | null>(
    useCallback(() => call('analytics_overview', { siteId, days }), [siteId, days]),
    null,
    [siteId, days],
    `analytics-overview:${siteId}:${days}`,
  );
  if (!data) return error ? <ErrorState error={error} retry={reload} /> : null;
  if (data.daily_trend.length === 0 && data.top_pages.length === 0)
    return <EmptyState text={t('No analytics data for this period yet. Connect Google Analytics and run a sync.')} />;
  const s = data.summary;
  const p = data.prev_summary;
  const title = (id: number, text: string) => (
    <button type="button" className="an-link" onClick={() => openArticle(id)}>
      {text}
    </button>
  );
  const articleColumns: Array<Column<AnalyticsArticleRow>> = [
    { label: msg('Article'), cell: (row) => title(row.article_id, row.title) },
    { label: msg('Quality'), right: true, cell: (row) => qualityText(row.quality_score) },
  ];
  return (
    <div data-testid="analytics-overview">
      <div className="an-cards an-section">
        <MetricCard label={t('Pageviews')} value={formatCount(s.total_pageviews)} current={s.total_pageviews} previous={p.total_pageviews} />
        <MetricCard label={t('Sessions')} value={formatCount(s.total_sessions)} current={s.total_sessions} previous={p.total_sessions} />
        <MetricCard label={t('Users')} value={formatCount(s.total_users)} current={s.total_users} previous={p.total_users} />
        <MetricCard label={t('Conversions')} value={formatCount(s.total_conversions)} current={s.total_conversions} previous={p.total_conversions} />
        <MetricCard label={t('Clicks (search)')} value={formatCount(s.total_clicks)} current={s.total_clicks} previous={p.total_clicks} />
        <MetricCard label={t('Impressions')} value={formatCount(s.total_impressions)} current={s.total_impressions} previous={p.total_impressions} />
        <MetricCard label={t('Avg position')} value={formatDecimal(s.avg_position)} current={s.avg_position} previous={p.avg_position} inverse />
        <MetricCard label={t('Bounce rate')} value={`${formatDecimal(s.avg_bounce_rate)}%`} current={s.avg_bounce_rate} previous={p.avg_bounce_rate} inverse />
      </div>
      <p className="muted small">{t('Change is relative to the previous {days} days.', { days: data.days })}</p>
      <AnalyticsSection title={t('Daily trend')}>
        <div className="an-charts">
          <div className="card">
            <div className="an-legend">{t('Pageviews per day')}</div>
            <DailyBars rows={data.daily_trend} field="pageviews" colour={INDIGO} label={t('Pageviews per day')} />
          </div>
          <div className="card">
            <div className="an-legend">
              <span style={{ color: INDIGO }}>━ {t('Clicks')}</span>
              <span style={{ color: AMBER }}>━ {t('Impressions (scaled)')}</span>
            </div>
            <TrendLines
              label={`${t('Clicks')} · ${t('Impressions (scaled)')}`}
              rows={data.daily_trend}
              fields={[
                { field: 'clicks', colour: INDIGO },
                { field: 'impressions', colour: AMBER },
              ]}
            />
          </div>
        </div>
      </AnalyticsSection>
      <AnalyticsSection title={t('Top articles')}>
        <RowTable
          rows={data.top_articles}
          columns={[...articleColumns, PAGEVIEWS, SESSIONS, CLICKS, IMPRESSIONS, POSITION]}
          rowKey={(row) => row.article_id}
          empty={t('No page has been matched to an article yet.')}
        />
      </AnalyticsSection>
      <AnalyticsSection title={t('Top pages')}>
        <RowTable
          rows={data.top_pages}
          columns={[{ label: msg('Page'), className: 'mono', cell: (row) => row.page_path }, PAGEVIEWS, SESSIONS, CLICKS, IMPRESSIONS, POSITION]}
          rowKey={(row) => row.page_path}
        />
      </AnalyticsSection>
      <AnalyticsSection title={t('Underperforming (quality ≥ 60, under 50 pageviews)')}>
        <RowTable
          rows={data.underperforming}
          columns={[...articleColumns, PAGEVIEWS, CLICKS, POSITION]}
          rowKey={(row) => row.article_id}
          empty={t('Nothing underperforming.')}
        />
      </AnalyticsSection>
      <AnalyticsSection title={t('Position changes (vs previous period)')}>
        <RowTable
          rows={data.position_changes}
          columns={[
            { label: msg('Article'), cell: (row) => title(row.article_id, row.title) },
            { label: msg('Now'), decimal: (row) => row.current_position },
            { label: msg('Before'), decimal: (row) => row.previous_position },
            { label: msg('Change'), right: true, cell: (row) => <PositionChange change={row.change} /> },
          ]}
          rowKey={(row) => row.article_id}
          empty={t('No Search Console positions yet.')}
        />
      </AnalyticsSection>
    </div>
  );
}

function ClusterRoiTab({ siteId, days, openArticle }: TabProps) {
  const t = useT();
  const { data, error, reload } = useCommandDataDeps<{ clusters: AnalyticsClusterRow[] } | null>(
    useCallback(() => call('analytics_cluster_roi', { siteId, days }), [siteId, days]),
    null,
    [siteId, days],
    `analytics-clusters:${siteId}:${days}`,
  );
  const [open, setOpen] = useState<number | null>(null);
  if (!data) return error ? <ErrorState error={error} retry={reload} /> : null;
  if (data.clusters.length === 0) return <EmptyState text={t('No clusters for this site yet.')} />;
  const most = Math.max(1, ...data.clusters.map((c) => c.revenue));
  return (
    <div className="an-section" data-testid="analytics-clusters">
      <RowTable
        label={t('Clusters')}
        rows={data.clusters}
        columns={[
          { label: msg('Cluster'), cell: (row) => row.name },
          { label: msg('Articles'), right: true, cell: (row) => row.article_count },
          { label: msg('Pageviews'), count: (row) => row.pageviews },
          { label: msg('Clicks'), count: (row) => row.clicks },
          { label: msg('Conv.'), count: (row) => row.conversions },
          { label: msg('Cost'), right: true, cell: (row) => formatMoney(row.cost, row.currency) },
          {
            label: msg('Revenue'),
            right: true,
            cell: (row) => (
              <>
                {formatMoney(row.revenue, row.currency)}
                <div className="an-revenue-bar" style={{ width: `${(row.revenue / most) * 100}%` }} />
              </>
            ),
          },
          {
            label: msg('ROI'),
            right: true,
            cell: (row) =>
              row.has_data ? (
                <span className={(row.roi_percentage ?? 0) >= 0 ? 'an-good' : 'an-bad'}>{`${row.roi_percentage}%`}</span>
              ) : (
                '—'
              ),
          },
        ]}
        rowKey={(row) => row.cluster_id}
        onRowClick={(row) => setOpen(row.cluster_id)}
      />
      <p className="muted small">
        {t('Cost = pillars × pillar cost + other articles × article cost. Revenue = conversions × conversion value (see ROI settings).')}
      </p>
      {open !== null && (
        <ClusterDialog
          key={open}
          clusterId={open}
          days={days}
          onClose={() => setOpen(null)}
          openArticle={(id) => {
            setOpen(null);
            openArticle(id);
          }}
        />
      )}
    </div>
  );
}

function ClusterDialog({
  clusterId,
  days,
  onClose,
  openArticle,
}: {
  clusterId: number;
  days: number;
  onClose: () => void;
  openArticle: (id: number) => void;
}) {
  const t = useT();
  const { data: detail } = useCommandDataDeps<AnalyticsClusterDetail | null>(
    useCallback(() => call('analytics_cluster_detail', { clusterId, days }), [clusterId, days]),
    null,
    [clusterId, days],
  );
  const roi = detail?.roi;
  return (
    <Modal title={detail?.cluster.name ?? t('Cluster')} onClose={onClose} wide>
      <div className="an-cards">
        <MetricCard label={t('Cost')} value={roi ? formatMoney(roi.cost, roi.currency) : '—'} />
        <MetricCard label={t('Revenue')} value={roi ? formatMoney(roi.revenue, roi.currency) : '—'} />
        <MetricCard label={t('ROI')} value={roi ? `${roi.roi_percentage}%` : '—'} />
        <MetricCard label={t('Conversions')} value={roi ? formatCount(roi.conversions) : '—'} />
      </div>
      <AnalyticsSection title={t('Intent breakdown')}>
        <RowTable
          rows={detail?.intents ?? []}
          columns={[
            { label: msg('Intent'), cell: (row) => intentText(t, row.intent) },
            { label: msg('Articles'), right: true, cell: (row) => row.post_count },
            { label: msg('Pageviews'), count: (row) => row.pageviews },
            { label: msg('Clicks'), count: (row) => row.clicks },
            { label: msg('Conv.'), count: (row) => row.conversions },
            { label: msg('Revenue'), right: true, cell: (row) => formatMoney(row.revenue, row.currency) },
          ]}
          rowKey={(row) => row.intent}
          empty={t('No data.')}
        />
      </AnalyticsSection>
      <AnalyticsSection title={t('Article performance')}>
        <RowTable
          rows={detail?.posts ?? []}
          columns={[
            {
              label: msg('Article'),
              cell: (row) => (
                <button type="button" className="an-link" onClick={() => openArticle(row.article_id)}>
                  {row.title}
                </button>
              ),
            },
            { label: msg('Type'), cell: (row) => t(row.article_type) },
            { label: msg('Intent'), cell: (row) => intentText(t, row.content_intent) },
            { label: msg('Pageviews'), count: (row) => row.total_pageviews },
            { label: msg('Clicks'), count: (row) => row.total_clicks },
            { label: msg('Conv.'), count: (row) => row.total_conversions },
            { label: msg('Position'), decimal: (row) => row.avg_position },
          ]}
          rowKey={(row) => row.article_id}
          empty={t('No data.')}
        />
      </AnalyticsSection>
    </Modal>
  );
}

interface ArticleReportAnswer {
  articleId: number;
  days: number;
  report: AnalyticsArticleReport | null;
  error: string;
}

function ArticleDialog({ articleId, onClose }: { articleId: number; onClose: () => void }) {
  const t = useT();
  const [days, setDays] = useState(90);
  // The figures or the error of the chosen window only: while another one loads, neither shows.
  const { data: answer } = useCommandDataDeps<ArticleReportAnswer | null>(
    useCallback(
      () =>
        call('analytics_article', { articleId, days }).then(
          (report): ArticleReportAnswer => ({ articleId, days, report, error: '' }),
          (reason: unknown): ArticleReportAnswer => ({ articleId, days, report: null, error: errorText(reason) }),
        ),
      [articleId, days],
    ),
    null,
    [articleId, days],
  );
  const current = answer?.articleId === articleId && answer.days === days ? answer : null;
  const report = current?.report ?? null;
  const error = current?.error ?? '';
  const s = report?.summary;
  const value = (n: number | undefined, format = formatCount) => (s ? format(n) : '—');
  return (
    <Modal title={report?.article.title ?? t('Article analytics')} onClose={onClose} wide>
      <div className="row wrap">
        <WindowButtons days={days} onChange={setDays} />
        {report && (
          <span className="muted small">
            {t(report.article.article_type)} · {intentText(t, report.article.content_intent)}
            {report.article.cluster_name && ` · ${t('cluster:')} ${report.article.cluster_name}`}
          </span>
        )}
      </div>
      {error && <div className="an-error">{`✗ ${error}`}</div>}
      <div className="an-cards an-section">
        <MetricCard label={t('Pageviews')} value={value(s?.total_pageviews)} />
        <MetricCard label={t('Sessions')} value={value(s?.total_sessions)} />
        <MetricCard label={t('Clicks')} value={value(s?.total_clicks)} />
        <MetricCard label={t('Impressions')} value={value(s?.total_impressions)} />
        <MetricCard label={t('Users')} value={value(s?.total_users)} />
        <MetricCard label={t('Bounce')} value={s ? `${formatDecimal(s.avg_bounce_rate)}%` : '—'} />
        <MetricCard label={t('Position')} value={s ? formatDecimal(s.avg_position) : '—'} />
        <MetricCard label={t('Conversions')} value={value(s?.total_conversions)} />
      </div>
      {report && (
        <>
          <AnalyticsSection title={t('Pageviews per day')}>
            <div className="card">
              <DailyBars rows={[...report.daily].reverse()} field="pageviews" colour={INDIGO} label={t('Pageviews per day')} />
            </div>
          </AnalyticsSection>
          <AnalyticsSection title={t('Search queries')}>
            <RowTable
              rows={report.queries}
              columns={[
                { label: msg('Query'), cell: (row) => row.query },
                { label: msg('Clicks'), count: (row) => row.clicks },
                { label: msg('Impr.'), count: (row) => row.impressions },
                { label: msg('Position'), decimal: (row) => row.position },
                { label: msg('CTR %'), right: true, cell: (row) => formatDecimal(row.ctr, 2) },
              ]}
              rowKey={(row) => row.query}
              empty={t('No query data.')}
            />
          </AnalyticsSection>
          <AnalyticsSection title={t('Daily metrics')}>
            <RowTable
              tall
              rows={report.daily}
              columns={[
                { label: msg('Date'), cell: (row) => row.date },
                { label: msg('Views'), count: (row) => row.pageviews },
                { label: msg('Sessions'), count: (row) => row.sessions },
                { label: msg('Users'), count: (row) => row.users },
                { label: msg('Clicks'), count: (row) => row.clicks },
                { label: msg('Impr.'), count: (row) => row.impressions },
                { label: msg('Position'), decimal: (row) => row.avg_position },
                { label: msg('Conv.'), count: (row) => row.conversions },
              ]}
              rowKey={(row) => row.id}
            />
          </AnalyticsSection>
        </>
      )}
    </Modal>
  );
}
