import { useCallback, useState } from 'react';
import { EmptyState, Field, ListBody, NoteLine, PageFrame, SiteField, SiteFilter } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { msg, valueText } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type { ResearchCluster, ResearchPage, ResearchSession } from './api';
import { formatDateTime } from '../../lib/format';
import { useCommandDataDeps, useSites } from '../../lib/useCommandData';
import {
  clusterHue,
  formatScore,
  languageChoices,
  nextSort,
  numberOrNull,
  pageCount,
  runningStatuses,
  scoreColour,
  seedsOf,
  sessionHue,
} from './researchLogic';
import type { Sort } from './researchLogic';
import './research.css';

type Page = { kind: 'list' } | { kind: 'new' } | { kind: 'session'; id: number };

export function ResearchView() {
  const [page, setPage] = useState<Page>({ kind: 'list' });
  const [note, setNote] = useState('');
  const toList = () => setPage({ kind: 'list' });
  if (page.kind === 'new')
    return (
      <NewResearch
        onBack={toList}
        onStarted={(id) => {
          setNote('');
          setPage({ kind: 'session', id });
        }}
      />
    );
  if (page.kind === 'session') return <SessionPage key={page.id} id={page.id} onBack={toList} />;
  return (
    <SessionList
      note={note}
      onNew={() => setPage({ kind: 'new' })}
      onOpen={(id) => setPage({ kind: 'session', id })}
    />
  );
}

function SessionPill({ status }: { status: string }) {
  const t = useT();
  const running = runningStatuses.includes(status);
  return (
    <span className={`pill hue-${sessionHue(status)}`} data-status={status}>
      {running && <span className="pulse-dot" aria-hidden="true" />}
      {valueText(t, status)}
    </span>
  );
}

const seedText = (seeds: string[] | null) => (seeds ?? []).join(', ');

function SessionList({
  note,
  onNew,
  onOpen,
}: {
  note: string;
  onNew: () => void;
  onOpen: (id: number) => void;
}) {
  const t = useT();
  const siteList = useSites();
  const sites = siteList.data;
  const [siteFilter, setSiteFilter] = useState<number | null>(null);
  const [search, setSearch] = useState('');
  const sessionList = useCommandDataDeps<ResearchSession[]>(
    useCallback(
      () =>
        call('kr_list_sessions', {
          siteId: siteFilter,
          search: search.trim() ? search : null,
        }),
      [siteFilter, search],
    ),
    [],
    [siteFilter, search],
    `research:${siteFilter ?? ''}:${search.trim()}`,
  );
  const sessions = sessionList.data;
  return (
    <PageFrame
      title={t('Keyword research')}
      actions={
        <>
          <input
            className="input research-search"
            placeholder={t('Search seed keywords…')}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <SiteFilter sites={sites} value={siteFilter} onChange={setSiteFilter} allLabel={t('All sites')} className="research-site" />
          <button type="button" className="btn btn-primary" onClick={onNew}>
            {t('+ New research')}
          </button>
        </>
      }
    >
      <NoteLine text={note} />
      <ListBody
        list={siteList.loaded && sites.length === 0 ? siteList : sessionList}
        isEmpty={sessions.length === 0}
        empty={siteList.loaded && sites.length === 0 ? t('Add a site first.') : t('No keyword research yet. Start one with a few seed keywords.')}
      >
        {sessions.map((session) => (
          <button
            key={session.id}
            type="button"
            className="card queue-row research-row"
            data-session={session.id}
            onClick={() => onOpen(session.id)}
          >
            <div className="queue-row-main">
              <div className="ellipsis">
                <strong>{seedText(session.seeds)}</strong>
              </div>
              <div className="muted small">
                {session.site_name}
                {` · ${session.language}/${session.country}`}
                {` · ${t.plural(session.keyword_count ?? 0, '{n} keyword', '{n} keywords')}`}
                {` · ${t.plural(session.cluster_count ?? 0, '{n} cluster', '{n} clusters')}`}
                {` · ${formatDateTime(session.created_at)}`}
              </div>
              {session.status === 'failed' && session.error && <div className="error-text small">{session.error}</div>}
            </div>
            <SessionPill status={session.status} />
          </button>
        ))}
      </ListBody>
    </PageFrame>
  );
}

function NewResearch({ onBack, onStarted }: { onBack: () => void; onStarted: (id: number) => void }) {
  const t = useT();
  const { data: sites } = useSites();
  const [siteChoice, setSiteChoice] = useState<number | null>(null);
  const [seedBox, setSeedBox] = useState('');
  const [language, setLanguage] = useState<string | null>(null);
  const [country, setCountry] = useState<string | null>(null);
  const [depth, setDepth] = useState('2');
  const [maxKeywords, setMaxKeywords] = useState('150');
  const [maxSerp, setMaxSerp] = useState('75');
  const [starting, setStarting] = useState(false);
  const [note, setNote] = useState('');

  const site = sites.find((s) => s.id === siteChoice) ?? sites[0] ?? null;
  const { data: caps } = useCommandDataDeps(
    useCallback(() => call('kr_capabilities', { siteId: site ? site.id : null }), [site?.id]),
    { serper: false, llm: false },
    [site?.id],
  );
  const seeds = seedsOf(seedBox);
  const currentLanguage = language ?? site?.language ?? 'nl';
  const currentCountry = country ?? site?.country ?? 'nl';
  const bothKeys = caps.serper && caps.llm;

  const start = async () => {
    if (!site) return;
    setStarting(true);
    setNote('');
    try {
      const id = await call('kr_create_session', {
        siteId: site.id,
        seeds,
        language: currentLanguage,
        country: currentCountry,
        maxDepth: numberOrNull(depth),
        maxKeywords: numberOrNull(maxKeywords),
        maxSerpAnalysis: numberOrNull(maxSerp),
      });
      onStarted(id);
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
      setStarting(false);
    }
  };

  return (
    <PageFrame
      title={t('New keyword research')}
      actions={
        <button type="button" className="btn btn-secondary" onClick={onBack}>
          {t('← Back')}
        </button>
      }
    >
      <NoteLine text={note} />
      <div className="card research-form">
        <SiteField
          label={t('Site')}
          sites={sites}
          value={site ? site.id : null}
          onChange={(siteId) => {
            setSiteChoice(siteId);
            setLanguage(null);
            setCountry(null);
          }}
        />
        <Field label={t('Seed keywords ({n}/5)', { n: seeds.length })} hint={t('One per line, at most 5.')} wide>
          <textarea
            className="input"
            rows={5}
            placeholder={t('coffee beans\nespresso machine')}
            value={seedBox}
            onChange={(e) => setSeedBox(e.target.value)}
          />
        </Field>
        <div className="grid-2">
          <Field label={t('Language')}>
            <select className="input" value={currentLanguage} onChange={(e) => setLanguage(e.target.value)}>
              {languageChoices(currentLanguage).map((code) => (
                <option key={code} value={code}>
                  {code}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('Country (Google gl)')}>
            <input
              className="input"
              maxLength={5}
              value={currentCountry}
              onChange={(e) => setCountry(e.target.value)}
            />
          </Field>
        </div>
        <div className="research-limits">
          <Field label={t('Autosuggest depth (1-3)')}>
            <input className="input" type="number" min={1} max={3} value={depth} onChange={(e) => setDepth(e.target.value)} />
          </Field>
          <Field label={t('Max keywords (10-300)')}>
            <input
              className="input"
              type="number"
              min={10}
              max={300}
              value={maxKeywords}
              onChange={(e) => setMaxKeywords(e.target.value)}
            />
          </Field>
          <Field label={t('Max SERP analyses (10-150)')} hint={bothKeys ? t('Uses 1 Serper credit each') : undefined}>
            <input className="input" type="number" min={10} max={150} value={maxSerp} onChange={(e) => setMaxSerp(e.target.value)} />
          </Field>
        </div>
        <div className="box research-caps" data-caps={`${caps.serper}-${caps.llm}`}>
          <div>{t('Google Autosuggest discovery: always.')}</div>
          <div>
            {caps.serper ? '✓' : '✗'} {t('Serper key: related searches, People Also Ask and SERP analysis')}
            {!caps.serper && ` ${t('(add a Serper key in Settings or on the site)')}`}
          </div>
          <div>
            {caps.llm ? '✓' : '✗'} {t('AI key: SERP scoring and clustering into topics')}
            {!caps.llm && ` ${t('(add a key in Settings)')}`}
          </div>
          {!bothKeys && <div className="muted small">{t('Without both keys keywords are scored with neutral weakness/intent (50/50).')}</div>}
        </div>
        <div className="row">
          <button
            type="button"
            className="btn btn-primary"
            disabled={starting || !site || seeds.length < 1 || seeds.length > 5}
            onClick={() => void start()}
          >
            {starting ? t('Starting…') : t('Start research')}
          </button>
        </div>
      </div>
    </PageFrame>
  );
}

const sortable: [string, string][] = [
  ['keyword', msg('Keyword')],
  ['intent_type', msg('Intent')],
  ['serp_weakness_score', msg('Weakness')],
  ['volume_proxy_score', msg('Volume')],
  ['cpc_proxy_score', msg('CPC')],
  ['opportunity_score', msg('Score')],
];
const numberColumns = ['serp_weakness_score', 'volume_proxy_score', 'cpc_proxy_score', 'opportunity_score'];

function SessionPage({ id, onBack }: { id: number; onBack: () => void }) {
  const t = useT();
  const [search, setSearch] = useState('');
  const [intent, setIntent] = useState('');
  const [clusterFilter, setClusterFilter] = useState<number | null>(null);
  const [minScore, setMinScore] = useState('');
  const [sort, setSort] = useState<Sort>({ column: 'opportunity_score', dir: 'desc' });
  const [page, setPage] = useState(1);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [promoting, setPromoting] = useState<number | null>(null);
  const [note, setNote] = useNote();

  const { data, reload } = useCommandDataDeps<ResearchPage | null>(
    useCallback(
      () =>
        call('kr_get_session', {
          id,
          search: search.trim() ? search : null,
          intentType: intent || null,
          clusterId: clusterFilter,
          minScore: numberOrNull(minScore),
          sortBy: sort.column,
          sortDir: sort.dir,
          page,
        }),
      [id, search, intent, clusterFilter, minScore, sort, page],
    ),
    null,
    [id, search, intent, clusterFilter, minScore, sort, page],
  );

  const back = (
    <button type="button" className="btn btn-secondary" onClick={onBack}>
      {t('← Back')}
    </button>
  );
  if (!data)
    return (
      <PageFrame title={t('Keyword research')} actions={back}>
        <EmptyState text={t('Loading…')} />
      </PageFrame>
    );

  const { session, stats, score_distribution: dist } = data;
  const filtered = <T,>(set: (value: T) => void) => (value: T) => {
    set(value);
    setPage(1);
  };
  const remove = async () => {
    try {
      await call('kr_delete_session', { id });
      onBack();
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
      setConfirmDelete(false);
    }
  };
  const distTotal = dist.excellent + dist.good + dist.average + dist.low;
  const pages = pageCount(data.total, data.page_size);

  return (
    <PageFrame
      title={seedText(session.seeds)}
      actions={
        <>
          {back}
          {!data.in_progress &&
            (confirmDelete ? (
              <>
                <button type="button" className="btn btn-danger" onClick={() => void remove()}>
                  {t('Yes, delete')}
                </button>
                <button type="button" className="btn btn-secondary" onClick={() => setConfirmDelete(false)}>
                  {t('Cancel')}
                </button>
              </>
            ) : (
              <button type="button" className="btn btn-danger" onClick={() => setConfirmDelete(true)}>
                {t('Delete')}
              </button>
            ))}
        </>
      }
    >
      <div className="row research-meta">
        <span className="muted">
          {session.site_name} · {session.language}/{session.country}
        </span>
        <SessionPill status={session.status} />
      </div>
      <NoteLine text={note} />
      {session.status === 'failed' && session.error && (
        <div className="box box-red" role="alert">
          <strong>{t('Error:')}</strong> {session.error}
        </div>
      )}
      {data.in_progress && (
        <div className="box research-running" role="status">
          {t.plural(
            session.keywords_discovered,
            'Research is running ({status}). {n} keyword found so far. Results update automatically.',
            'Research is running ({status}). {n} keywords found so far. Results update automatically.',
            { status: valueText(t, session.status) },
          )}
        </div>
      )}
      <div className="research-stats">
        <div className="card stat-card">
          <div className="muted small">{t('Total keywords')}</div>
          <div className="stat-number" data-stat="total">{stats.total_keywords}</div>
        </div>
        <div className="card stat-card">
          <div className="muted small">{t('Avg score')}</div>
          <div className="stat-number" data-stat="avg">{stats.avg_score}</div>
        </div>
        <div className="card stat-card">
          <div className="muted small">{t('Clusters')}</div>
          <div className="stat-number" data-stat="clusters">{stats.clusters_count}</div>
        </div>
      </div>
      {distTotal > 0 && (
        <div className="card">
          <strong>{t('Score distribution')}</strong>
          <div className="dist-bar" role="img" aria-label={t('Score distribution')}>
            {(['excellent', 'good', 'average', 'low'] as const).map((band) =>
              dist[band] > 0 ? (
                <div
                  key={band}
                  className={`dist-segment dist-${band}`}
                  style={{ width: `${(dist[band] / distTotal) * 100}%` }}
                  data-band={band}
                >
                  {dist[band]}
                </div>
              ) : null,
            )}
          </div>
          <div className="dist-legend small">
            <span><i className="dist-swatch dist-excellent" />{t('70+ excellent')}</span>
            <span><i className="dist-swatch dist-good" />{t('50-69 good')}</span>
            <span><i className="dist-swatch dist-average" />{t('30-49 average')}</span>
            <span><i className="dist-swatch dist-low" />{`<30 ${t('low')}`}</span>
          </div>
        </div>
      )}
      {data.clusters.length > 0 && (
        <>
          <h2 className="research-heading">{t('Clusters')}</h2>
          <div className="cluster-grid">
            {data.clusters.map((cluster) => (
              <ClusterCard
                key={cluster.id}
                cluster={cluster}
                sessionId={id}
                categories={data.categories}
                inProgress={data.in_progress}
                filtered={clusterFilter === cluster.id}
                onView={() => filtered(setClusterFilter)(clusterFilter === cluster.id ? null : cluster.id)}
                open={promoting === cluster.id}
                onOpen={() => setPromoting(cluster.id)}
                onClose={() => setPromoting(null)}
                onPromoted={() => {
                  setPromoting(null);
                  setNote((t) => `✓ ${t('Topic created, cluster generation started (see Topics)')}`);
                  reload();
                }}
                onError={(text) => setNote(`✗ ${text}`)}
              />
            ))}
          </div>
        </>
      )}
      <div className="card">
        <div className="row wrap research-filters">
          <input
            className="input"
            placeholder={t('Search keywords…')}
            value={search}
            onChange={(e) => filtered(setSearch)(e.target.value)}
          />
          <select className="input" aria-label={t('Intent')} value={intent} onChange={(e) => filtered(setIntent)(e.target.value)}>
            <option value="">{t('All intents')}</option>
            {['informational', 'commercial', 'transactional', 'navigational'].map((value) => (
              <option key={value} value={value}>
                {t(value)}
              </option>
            ))}
          </select>
          <select
            className="input"
            aria-label={t('Cluster')}
            value={clusterFilter === null ? '' : String(clusterFilter)}
            onChange={(e) => filtered(setClusterFilter)(e.target.value ? Number(e.target.value) : null)}
          >
            <option value="">{t('All clusters')}</option>
            {data.clusters.map((cluster) => (
              <option key={cluster.id} value={String(cluster.id)}>
                {cluster.name}
              </option>
            ))}
          </select>
          <select className="input" aria-label={t('Score')} value={minScore} onChange={(e) => filtered(setMinScore)(e.target.value)}>
            <option value="">{t('Any score')}</option>
            <option value="70">{t('70+ excellent')}</option>
            <option value="50">{t('50+ good')}</option>
            <option value="30">{t('30+ average')}</option>
          </select>
          <span className="muted research-total">{t.plural(data.total, '{n} keyword', '{n} keywords')}</span>
        </div>
        {data.keywords.length === 0 ? (
          <div className="empty-state">{data.in_progress ? t('Keywords will appear here…') : t('No keywords match.')}</div>
        ) : (
          <div className="table-wrap">
            <table className="research-table">
              <thead>
                <tr>
                  {sortable.map(([column, label]) => (
                    <th key={column} className={numberColumns.includes(column) ? 'num' : undefined}>
                      <button
                        type="button"
                        className="th-sort"
                        data-sort={column}
                        onClick={() => {
                          setSort(nextSort(sort, column));
                          setPage(1);
                        }}
                      >
                        {t(label)}
                        {sort.column === column ? (sort.dir === 'asc' ? ' ↑' : ' ↓') : ''}
                      </button>
                    </th>
                  ))}
                  <th>{t('Cluster')}</th>
                </tr>
              </thead>
              <tbody>
                {data.keywords.map((keyword) => (
                  <tr key={keyword.id} data-keyword={keyword.keyword}>
                    <td>
                      <strong>{keyword.keyword}</strong>
                      <div className="muted small">
                        {keyword.source} · {t('depth {n}', { n: keyword.depth })}
                        {keyword.paa_count > 0 && ` · ${keyword.paa_count} PAA`}
                        {keyword.ad_count > 0 && ` · ${t.plural(keyword.ad_count, '{n} ad', '{n} ads')}`}
                      </div>
                    </td>
                    <td>{keyword.intent_type ? valueText(t, keyword.intent_type) : '—'}</td>
                    <td className="num">{formatScore(keyword.serp_weakness_score)}</td>
                    <td className="num">{formatScore(keyword.volume_proxy_score)}</td>
                    <td className="num">{formatScore(keyword.cpc_proxy_score)}</td>
                    <td className={`num ${scoreColour(keyword.opportunity_score)}`}>
                      {formatScore(keyword.opportunity_score, 1)}
                    </td>
                    <td>{keyword.cluster_name ?? '—'}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
        {pages > 1 && (
          <div className="row research-pager">
            <button type="button" className="btn btn-secondary" disabled={page <= 1} onClick={() => setPage(page - 1)}>
              {t('← Prev')}
            </button>
            <span className="muted" data-pager>
              {t('Page {page} / {pages}', { page: data.page, pages })}
            </span>
            <button type="button" className="btn btn-secondary" disabled={page >= pages} onClick={() => setPage(page + 1)}>
              {t('Next →')}
            </button>
          </div>
        )}
      </div>
    </PageFrame>
  );
}

function ClusterCard({
  cluster,
  sessionId,
  categories,
  inProgress,
  filtered,
  onView,
  open,
  onOpen,
  onClose,
  onPromoted,
  onError,
}: {
  cluster: ResearchCluster;
  sessionId: number;
  categories: { id: number; name: string }[];
  inProgress: boolean;
  filtered: boolean;
  onView: () => void;
  open: boolean;
  onOpen: () => void;
  onClose: () => void;
  onPromoted: () => void;
  onError: (text: string) => void;
}) {
  const t = useT();
  const [category, setCategory] = useState('');
  const [min, setMin] = useState('');
  const [max, setMax] = useState('');
  const confirm = async () => {
    try {
      await call('kr_promote_cluster', {
        sessionId,
        clusterId: cluster.id,
        categoryId: category ? Number(category) : null,
        clusterMin: numberOrNull(min),
        clusterMax: numberOrNull(max),
      });
      setCategory('');
      setMin('');
      setMax('');
      onPromoted();
    } catch (reason) {
      onError(errorText(reason));
    }
  };
  return (
    <div className="card cluster-card" data-cluster={cluster.id}>
      <div className="row cluster-card-head">
        <span className={`pill hue-${clusterHue(cluster.cluster_type)}`}>{valueText(t, cluster.cluster_type)}</span>
        <span className={scoreColour(cluster.avg_opportunity_score)}>{formatScore(cluster.avg_opportunity_score)}</span>
      </div>
      <strong className="cluster-name">{cluster.name}</strong>
      {cluster.description && <div className="muted small clamp-2">{cluster.description}</div>}
      <div className="small">
        {t.plural(cluster.keywords_count, '{n} keyword', '{n} keywords')}
        {cluster.suggested_pillar_keyword && ` · → ${cluster.suggested_pillar_keyword}`}
      </div>
      {open ? (
        <div className="box promote-box">
          <select className="input" aria-label={t('Category')} value={category} onChange={(e) => setCategory(e.target.value)}>
            <option value="">{t('No category')}</option>
            {categories.map((c) => (
              <option key={c.id} value={String(c.id)}>
                {c.name}
              </option>
            ))}
          </select>
          <div className="row">
            <span className="small">{t('Articles')}</span>
            <input className="input input-small" type="number" min={2} max={100} placeholder={t('min')} value={min} onChange={(e) => setMin(e.target.value)} />
            <span>–</span>
            <input className="input input-small" type="number" min={2} max={100} placeholder={t('max')} value={max} onChange={(e) => setMax(e.target.value)} />
          </div>
          <div className="row">
            <button type="button" className="btn btn-secondary" onClick={onClose}>
              {t('Cancel')}
            </button>
            <button type="button" className="btn btn-primary" onClick={() => void confirm()}>
              {t('Confirm')}
            </button>
          </div>
        </div>
      ) : (
        <div className="row cluster-actions">
          <button type="button" className="btn btn-secondary" onClick={onView}>
            {filtered ? t('Show all') : t('View')}
          </button>
          {cluster.topic_id !== null ? (
            <span className="pill hue-green">
              {`✓ ${t('Topic:')} ${cluster.topic_name ?? t('promoted')}`}
            </span>
          ) : (
            <button type="button" className="btn btn-primary" disabled={inProgress} onClick={onOpen}>
              {t('Promote to topic')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
