import { useCallback, useState } from 'react';
import { confirmDialog } from '../../components/dialog';
import { EmptyState, NoteLine, PageFrame } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { call, errorText } from '../../lib/commandClient';
import type { Language, SiteListRow } from '../../lib/records';
import { useCommandData, useSites } from '../../lib/useCommandData';
import { SiteEditor } from './SiteEditor';
import { newSiteDefaults } from './siteDraft';
import type { SiteDraft } from './siteDraft';

interface Props {
  navigate?: (view: string) => void;
  openWizard?: () => void;
}

export function SitesView({ navigate, openWizard }: Props) {
  const t = useT();
  // The rows are kept while the view is closed: opened again while the app is away, it shows them.
  const { data: sites, reload, error: loadError } = useSites();
  const { data: languages } = useCommandData<Language[]>(useCallback(() => call('content_languages'), []), []);
  const [editing, setEditing] = useState<SiteDraft | null>(null);
  const [note, setNote] = useNote();

  const optimise = async (site: SiteListRow, secondaryOnly: boolean) => {
    try {
      const n = await call('optimize_keywords', { siteId: site.id, topicId: null, secondaryOnly });
      setNote((t) => t.plural(n, 'Optimising keywords of {n} pending brief in the background…', 'Optimising keywords of {n} pending briefs in the background…'));
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const remove = async (site: SiteListRow) => {
    if (!(await confirmDialog(t('Remove {name}?', { name: site.name }), { confirm: t('Remove'), destructive: true }))) return;
    try {
      await call('delete_site', { id: site.id });
      reload();
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  return (
    <PageFrame
      title={t('Sites')}
      actions={
        <>
          {openWizard && (
            <button type="button" className="btn btn-secondary" onClick={openWizard}>
              {t('Set up a new website')}
            </button>
          )}
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => {
              setNote('');
              setEditing(newSiteDefaults());
            }}
          >
            {t('+ Connect site')}
          </button>
        </>
      }
    >
      <NoteLine text={note} />
      {editing && (
        <SiteEditor
          key={String(editing.id ?? 'new')}
          site={editing}
          languages={languages}
          navigate={navigate}
          onClose={() => setEditing(null)}
          onSaved={(problem) => {
            setNote(problem);
            setEditing(null);
            reload();
          }}
        />
      )}
      {sites.length === 0 ? (
        <EmptyState text={t('No sites connected yet.')} error={loadError} retry={reload} />
      ) : (
        <div className="site-cards">
          {sites.map((site) => {
            const pending = site.pending_count;
            return (
              <div key={site.id} className="card site-card" data-testid="site-card">
                <div className="site-card-head">
                  <div>
                    <strong>{site.name}</strong>
                    <div className="muted">{site.domain}</div>
                  </div>
                  <span className="tag">{site.language.toUpperCase()}</span>
                </div>
                <div className="muted">
                  {t.plural(site.article_count, '{n} article', '{n} articles')} · {t.plural(pending, 'one::{n} queued', '{n} queued')} ·{' '}
                  {t('{min}-{max}/day', { min: site.min_posts_per_day, max: site.max_posts_per_day })}
                </div>
                <div className="row wrap">
                  <button type="button" className="btn btn-secondary" onClick={() => setEditing(site)}>
                    {t('Edit')}
                  </button>
                  {pending > 0 && (
                    <>
                      <button type="button" className="btn btn-secondary" onClick={() => optimise(site, false)}>
                        {t('Optimise keywords')}
                      </button>
                      <button type="button" className="btn btn-secondary" onClick={() => optimise(site, true)}>
                        {t('Fix secondary')}
                      </button>
                    </>
                  )}
                  <button type="button" className="btn btn-danger" onClick={() => remove(site)}>
                    {t('Remove')}
                  </button>
                </div>
              </div>
            );
          })}
        </div>
      )}
    </PageFrame>
  );
}
