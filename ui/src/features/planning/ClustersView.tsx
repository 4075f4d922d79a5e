import { memo, useCallback, useState } from 'react';
import { WindowedList } from '../../components/WindowedList';
import { TemplateSelect, useTemplates } from '../../components/queueWidgets';
import { ListBody, Modal, NoteLine, PageFrame, SiteFilter, StatusBadge } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { valueText } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type { JsonObject } from '../../lib/commandTypes';
import type { ClusterBrief, ClusterDetail, ClusterListRow } from './api';
import { formatDateTime } from '../../lib/format';
import { useCommandDataDeps, useSites } from '../../lib/useCommandData';
import './planning.css';
import { externalLinkCount, withContentMember } from '../queue/queueLogic';
import { clusterMatches, optionalNumber } from './topicDraft';

export function ClustersView() {
  const t = useT();
  const { data: sites } = useSites();
  const [siteFilter, setSiteFilter] = useState<number | null>(null);
  const [search, setSearch] = useState('');
  const clusterList = useCommandDataDeps<ClusterListRow[]>(
    useCallback(() => call('list_clusters', { siteId: siteFilter }), [siteFilter]),
    [],
    [siteFilter],
    `clusters:${siteFilter ?? ''}`,
  );
  const clusters = clusterList.data;
  const [open, setOpen] = useState<ClusterDetail | null>(null);
  const [note, setNote] = useState('');
  const shown = clusters.filter((cluster) => clusterMatches(cluster.name, search));

  const openCluster = async (id: number) => {
    try {
      setOpen(await call('get_cluster', { id }));
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  return (
    <PageFrame title={t('Clusters')}>
      <NoteLine text={note} />
      <div className="row">
        <input className="input" placeholder={t('Search…')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <SiteFilter sites={sites} value={siteFilter} onChange={setSiteFilter} allLabel={t('All sites')} />
      </div>
      <ListBody list={clusterList} isEmpty={shown.length === 0} empty={t('No clusters yet. Generate one from a topic.')}>
        {shown.map((cluster) => (
          <div key={cluster.id} className="card queue-row" data-cluster={cluster.id}>
            <div className="queue-row-main">
              <div className="ellipsis">
                <strong>{cluster.name}</strong>
              </div>
              <div className="muted small">
                {cluster.site_name}
                {` · ${t.plural(cluster.brief_count, '{n} article', '{n} articles')}`}
                {` · ${t.plural(cluster.published_count, 'one::{n} published', '{n} published')}`}
              </div>
            </div>
            <button type="button" className="btn btn-secondary" onClick={() => void openCluster(cluster.id)}>
              {t('Open')}
            </button>
          </div>
        ))}
      </ListBody>
      {open && <ClusterDialog key={open.cluster.id} detail={open} onClose={() => setOpen(null)} />}
    </PageFrame>
  );
}

function ClusterDialog({ detail, onClose }: { detail: ClusterDetail; onClose: () => void }) {
  const t = useT();
  const { cluster } = detail;
  const [briefs, setBriefs] = useState<ClusterBrief[]>(detail.briefs);
  const [clusterTemplate, setClusterTemplate] = useState<number | null>(null);
  const [applied, setApplied] = useState<number | null>(null);
  const [note, setNote] = useState('');
  const failed = (reason: unknown) => setNote(`✗ ${errorText(reason)}`);

  // The templates, loaded once for the dialog: its cluster-wide choice and every row share them.
  const templates = useTemplates(cluster.site_id);

  const update = (id: number, next: (brief: ClusterBrief) => ClusterBrief) =>
    setBriefs((list) => list.map((brief) => (brief.id === id ? next(brief) : brief)));

  const apply = async () => {
    try {
      setApplied(await call('assign_template', { scope: 'cluster', ids: [cluster.id], templateId: clusterTemplate }));
    } catch (reason) {
      // The choice stays.
      failed(reason);
    }
  };

  // Stable, so that a changed brief draws its own row again and no other.
  const chooseTemplate = useCallback(async (id: number, templateId: number | null) => {
    try {
      await call('assign_template', { scope: 'brief', ids: [id], templateId });
      update(id, (brief) => ({ ...brief, template_id: templateId }));
    } catch (reason) {
      // The choice stays as it was.
      failed(reason);
    }
  }, []);

  const setLinks = useCallback((id: number, text: string) => {
    const count = optionalNumber(text);
    call('set_brief_external_links', { briefIds: [id], count }).catch(failed);
    update(id, (brief) => withContentMember(brief, 'max_external_references', count ?? undefined));
  }, []);

  return (
    <Modal title={cluster.name} onClose={onClose} wide>
      <NoteLine text={note} />
      <div className="box">
        <strong>{t('Article template for the unwritten articles')}</strong>
        <div className="row">
          <TemplateSelect
            templates={templates}
            value={clusterTemplate}
            onChange={setClusterTemplate}
            name={t('Article template for the unwritten articles')}
          />
          <button type="button" className="btn btn-primary" onClick={() => void apply()}>
            {t('Apply')}
          </button>
        </div>
        {applied !== null && <div className="ok-text small">{t.plural(applied, '✓ Applied to {n} article', '✓ Applied to {n} articles')}</div>}
      </div>
      <p className="muted small">
        <strong>{t('Template')}</strong>
        {': '}
        {t('the structure of the article (for example a review or a how-to). Automatic picks one from the search intent.')}{' '}
        <strong>{t('External links')}</strong>
        {': '}
        {t('how many links to outside sources the article gets. Empty = the standard from Settings, 0 = none.')}
      </p>
      <div className="editor-body list-card">
        <WindowedList
          items={briefs}
          itemKey={(brief) => brief.id}
          estimatedHeight={BRIEF_LINE_HEIGHT}
          gap={0}
          renderItem={(brief, index) => (
            <ClusterBriefLine
              brief={brief}
              first={index === 0}
              templates={templates}
              onTemplate={chooseTemplate}
              onLinks={setLinks}
            />
          )}
        />
      </div>
    </Modal>
  );
}

// A brief line's height before it is measured: two lines of text beside the template and link fields.
const BRIEF_LINE_HEIGHT = 66;

interface BriefLineProps {
  brief: ClusterBrief;
  /** The first line of the list, which has no rule above it. */
  first: boolean;
  templates: JsonObject[];
  onTemplate: (id: number, templateId: number | null) => Promise<void>;
  onLinks: (id: number, text: string) => void;
}

const ClusterBriefLine = memo(function ClusterBriefLine({ brief, first, templates, onTemplate, onLinks }: BriefLineProps) {
  const t = useT();
  const links = externalLinkCount(brief);
  return (
    <div className={first ? 'list-line brief-line first-line' : 'list-line brief-line'} data-brief={brief.id}>
      <div className="list-line-main">
        <div className="ellipsis">
          <span className={brief.article_type === 'pillar' ? 'pill pill-filled' : 'pill hue-grey'}>
            {valueText(t, brief.article_type)}
          </span>{' '}
          {brief.title}
        </div>
        <div className="muted small">
          {brief.focus_keyword}
          {` · ${valueText(t, brief.content_intent)}`}
          {` · ${formatDateTime(brief.scheduled_at)}`}
        </div>
      </div>
      <label className="field brief-column">
        <span className="hint">{t('Template')}</span>
        <TemplateSelect
          value={brief.template_id}
          templates={templates}
          onChange={(templateId) => void onTemplate(brief.id, templateId)}
        />
      </label>
      <label className="field brief-links">
        <span className="hint">{t('External links')}</span>
        <input
          className="input"
          type="number"
          min={0}
          max={10}
          placeholder={t('standard')}
          title={t('How many links to outside sources this article gets. Empty = the standard from Settings, 0 = none.')}
          value={links === null ? '' : String(links)}
          onChange={(e) => onLinks(brief.id, e.target.value)}
        />
      </label>
      <StatusBadge status={brief.status} />
    </div>
  );
});
