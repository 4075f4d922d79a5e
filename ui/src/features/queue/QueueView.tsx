import { useCallback, useEffect, useRef, useState } from 'react';
import { BriefProgress } from '../../components/BriefProgress';
import { isLiveBriefStatus } from '../../components/briefProgress';
import { confirmDelete, confirmDiscard, promptDialog } from '../../components/dialog';
import { QueueCheckButton, RowStateBadges, TemplateSelect } from '../../components/queueWidgets';
import { EmptyState, ErrorState, Field, Modal, NoteLine, PageFrame, SiteField, SiteFilter } from '../../components/widgets';
import { WindowedList } from '../../components/WindowedList';
import { ownerErrorText } from '../../i18n/errorTexts';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { msg, valueText } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type { Brief, BriefListRow, BriefStatus } from '../../lib/records';
import type { TemplateForBrief } from '../templates/api';
import type { BriefLog } from './api';
import { formatDateTime, splitLines } from '../../lib/format';
import { useCommandDataDeps, useSites } from '../../lib/useCommandData';
import { BriefDialog } from './BriefDialog';
import {
  addedBriefs,
  briefIntents,
  briefStatuses,
  briefStatusOf,
  briefTypes,
  lineKeywords,
  RELOAD_WHILE_WRITING_MS,
} from './queueLogic';

interface Props {
  openArticle?: (id: number) => void;
}

interface OpenBrief {
  brief: Brief;
  logs: BriefLog[];
  template: TemplateForBrief | null;
}

export function QueueView({ openArticle }: Props) {
  const t = useT();
  const siteList = useSites();
  const sites = siteList.data;
  const [status, setStatus] = useState<BriefStatus | null>(null);
  const [siteFilter, setSiteFilter] = useState<number | null>(null);
  const [search, setSearch] = useState('');
  const {
    data: briefs,
    error: loadError,
    loaded,
    reload,
  } = useCommandDataDeps<BriefListRow[]>(
    useCallback(
      () =>
        call('list_briefs', {
          status,
          siteId: siteFilter,
          search: search || null,
        }),
      [status, siteFilter, search],
    ),
    [],
    [status, siteFilter, search],
    // Kept while the view is closed: opened again while the app is away, it shows these rows.
    `queue:${status ?? ''}:${siteFilter ?? ''}:${search}`,
  );
  const [note, setNote] = useNote();
  const [selected, setSelected] = useState<number[]>([]);
  const [adding, setAdding] = useState(false);
  const [addSite, setAddSite] = useState(0);
  const [lines, setLines] = useState('');
  const [articleType, setArticleType] = useState('general');
  const [intent, setIntent] = useState('informational');
  const [templateId, setTemplateId] = useState<number | null>(null);
  const [open, setOpen] = useState<OpenBrief | null>(null);
  // The briefs the last "Add to queue" made, shown on their own until the owner asks for all or
  // changes a filter.
  const [added, setAdded] = useState<BriefListRow[] | null>(null);
  const top = useRef<HTMLDivElement>(null);

  const live = briefs.some((brief) => isLiveBriefStatus(brief.status));
  useEffect(() => {
    if (!live) return undefined;
    const timer = setInterval(reload, RELOAD_WHILE_WRITING_MS);
    return () => clearInterval(timer);
  }, [live, reload]);

  /** Runs an action's commands; true when they all succeeded. */
  const run = async (action: () => Promise<unknown>, confirmation?: string): Promise<boolean> => {
    try {
      await action();
      if (confirmation) setNote((t) => `✓ ${t(confirmation)}`);
      reload();
      return true;
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
      return false;
    }
  };

  const firstSiteId = sites[0]?.id ?? 0;
  const chosenSite = addSite || firstSiteId;

  // New briefs are planned after the ones already there, often beyond the page of the list that
  // is loaded: they are looked up by their keywords and shown on their own.
  const showAdded = async (siteId: number, keywords: string[], since: number) => {
    const found = await Promise.all(
      keywords.map((keyword) => call('list_briefs', { status: null, siteId, search: keyword })),
    );
    setAdded(addedBriefs(found.flat(), keywords, since));
    top.current?.scrollIntoView?.({ block: 'start' });
  };

  const addToQueue = async () => {
    const since = Date.now();
    const siteId = chosenSite;
    const keywords = lineKeywords(lines);
    let count = 0;
    const done = await run(async () => {
      if (!siteId) throw new Error(t('Connect a site first.'));
      count = await call('add_briefs', {
        siteId,
        lines,
        articleType,
        contentIntent: intent,
        schedule: true,
        templateId,
      });
    });
    if (!done) return;
    setLines('');
    setAdding(false);
    setNote((t) => `✓ ${t.plural(count, '{n} brief added to the queue.', '{n} briefs added to the queue.')}`);
    if (count > 0) {
      await showAdded(siteId, keywords, since).catch((reason: unknown) => setNote(`✗ ${errorText(reason)}`));
    }
  };

  // The added briefs as the list now has them (their status moves on while they are written).
  const current = new Map(briefs.map((brief) => [brief.id, brief]));
  const shown = added ? added.map((brief) => current.get(brief.id) ?? brief) : briefs;

  const loadTemplate = async (id: number) => call('template_for_brief', { briefId: id });

  const openBrief = async (id: number) => {
    try {
      const { brief, logs } = await call('get_brief', { id });
      const template = await loadTemplate(id).catch(() => null);
      setOpen({ brief, logs, template: template ?? null });
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const remove = async (brief: BriefListRow) => {
    if (!(await confirmDelete(t('Delete the brief "{title}"? This cannot be undone.', { title: brief.title })))) return;
    await run(() => call('delete_brief', { id: brief.id }), msg('Deleted'));
  };

  const closeAdding = async () => {
    if (lines.trim() !== '' && !(await confirmDiscard())) return;
    setAdding(false);
  };

  const rewrite = async (id: number) => {
    const feedback = await promptDialog(t('What should be improved?'), '');
    if (feedback === null) return;
    await run(() => call('reject_brief', { id, action: 'rewrite', feedback }), msg('Rewriting…'));
  };

  // Resending applies to what was written or failed: a pending brief was never written, and one
  // being written now is left alone by the app.
  const resendable = selected.filter((id) => {
    const brief = current.get(id);
    return brief !== undefined && brief.status !== 'pending' && !isLiveBriefStatus(brief.status);
  });
  const resend = async () => {
    let count = 0;
    const done = await run(async () => {
      count = await call('resend_briefs', { ids: resendable });
    });
    if (!done) return;
    setSelected([]);
    setNote((t) =>
      count > 0
        ? `✓ ${t.plural(count, '{n} brief queued for writing again.', '{n} briefs queued for writing again.')}`
        : t('Nothing was queued again: those briefs are being written right now.'),
    );
  };

  const toggle = (id: number) =>
    setSelected((ids) => (ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id]));

  return (
    <PageFrame
      title={t('Content queue')}
      actions={
        <>
          {resendable.length > 0 && (
            <button type="button" className="btn btn-secondary" onClick={() => void resend()}>
              {t('Resend {n}', { n: resendable.length })}
            </button>
          )}
          {briefs.some((brief) => brief.queue_status) && <QueueCheckButton onDone={reload} onNote={setNote} />}
          <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
            {t('+ Add keywords')}
          </button>
        </>
      }
    >
      <div ref={top} />
      <NoteLine text={note} />
      {added && (
        <div className="box box-indigo row queue-added" role="status">
          <span>{t.plural(added.length, 'Showing the {n} brief you just added.', 'Showing the {n} briefs you just added.')}</span>
          <button type="button" className="btn btn-secondary" onClick={() => setAdded(null)}>
            {t('Show all briefs')}
          </button>
        </div>
      )}
      <div className="row wrap queue-filters">
        <input
          className="input"
          placeholder={t('Search…')}
          value={search}
          onChange={(e) => {
            setAdded(null);
            setSearch(e.target.value);
          }}
        />
        <SiteFilter
          sites={sites}
          value={siteFilter}
          onChange={(siteId) => {
            setAdded(null);
            setSiteFilter(siteId);
          }}
          allLabel={t('All sites')}
        />
        <select
          className="input"
          aria-label={t('Status')}
          value={status ?? ''}
          onChange={(e) => {
            setAdded(null);
            setStatus(briefStatusOf(e.target.value));
          }}
        >
          <option value="">{t('All statuses')}</option>
          {briefStatuses.map((value) => (
            <option key={value} value={value}>
              {valueText(t, value)}
            </option>
          ))}
        </select>
      </div>
      {loadError && !loaded ? (
        <ErrorState error={loadError} retry={reload} />
      ) : !loaded ? null : shown.length === 0 ? (
        <EmptyState text={t('The queue is empty.')} />
      ) : (
        <WindowedList
          items={shown}
          itemKey={(brief) => brief.id}
          estimatedHeight={100}
          renderItem={(brief) => {
            const { id, status: briefStatus, article_id: articleId } = brief;
            return (
              <div key={id} className={added ? 'card queue-row queue-row-new' : 'card queue-row'} data-brief={id}>
                <input
                  type="checkbox"
                  aria-label={brief.title}
                  checked={selected.includes(id)}
                  onChange={() => toggle(id)}
                />
                {/* The title is the row's way in by keyboard; a click anywhere on the text opens it too. */}
                <div className="queue-row-main" onClick={() => void openBrief(id)}>
                  {/* A right-to-left title (Arabic, Hebrew) runs and is cut from its own start. */}
                  <button type="button" className="row-open ellipsis" dir="auto" onClick={(event) => {
                    event.stopPropagation();
                    void openBrief(id);
                  }}>
                    {brief.article_type === 'pillar' && <span className="pill hue-indigo" dir="ltr">{t('pillar')}</span>}{' '}
                    {brief.title}
                  </button>
                  <div className="muted small">
                    {brief.site_name}
                    {brief.cluster_name ? ` · ${brief.cluster_name}` : ''}
                    {` · ${brief.focus_keyword}`}
                    {` · ${valueText(t, brief.content_intent)}`}
                    {` · ${t('publish')} ${formatDateTime(brief.scheduled_at)}`}
                  </div>
                  {brief.error ? <div className="error-text small queue-row-error">{ownerErrorText(t, brief.error)}</div> : null}
                  {isLiveBriefStatus(briefStatus) && <BriefProgress briefId={id} status={briefStatus} compact />}
                </div>
                <div className="queue-row-actions">
                  <RowStateBadges row={brief} articleId={articleId} onDone={reload} onNote={setNote} />
                  {briefStatus === 'pending' && (
                    <button type="button" className="btn btn-secondary" onClick={() => void run(() => call('generate_brief', { id }))}>
                      {t('Write now')}
                    </button>
                  )}
                  {briefStatus === 'pending_approval' && (
                    <>
                      <button
                        type="button"
                        className="btn btn-primary"
                        onClick={() => void run(() => call('approve_brief', { id, publishNow: false }), msg('Approved'))}
                      >
                        {t('Approve')}
                      </button>
                      <button type="button" className="btn btn-secondary" onClick={() => void rewrite(id)}>
                        {t('Rewrite')}
                      </button>
                      <button
                        type="button"
                        className="btn btn-danger"
                        onClick={() => void run(() => call('reject_brief', { id, action: 'discard', feedback: '' }), msg('Rejected'))}
                      >
                        {t('Reject')}
                      </button>
                    </>
                  )}
                  {(briefStatus === 'failed' || briefStatus === 'rejected') && (
                    <button
                      type="button"
                      className="btn btn-secondary"
                      onClick={() => void run(() => call('resend_briefs', { ids: [id] }), msg('Queued again'))}
                    >
                      {t('Retry')}
                    </button>
                  )}
                  {articleId !== null && openArticle && (
                    <button type="button" className="btn btn-secondary" onClick={() => openArticle(articleId)}>
                      {t('Article')}
                    </button>
                  )}
                  <button
                    type="button"
                    className="btn btn-danger"
                    aria-label={t('Delete "{title}"', { title: brief.title })}
                    title={t('Delete')}
                    onClick={() => void remove(brief)}
                  >
                    ✕
                  </button>
                </div>
              </div>
            );
          }}
        />
      )}
      {adding && (
        <Modal title={t('Add keywords')} onClose={() => setAdding(false)} dirty={lines.trim() !== ''}>
          {siteList.loaded && sites.length === 0 && <p className="warn-text">{t('Add a site first.')}</p>}
          <div className="row wrap">
            <SiteField label={t('Site')} sites={sites} value={chosenSite} onChange={(id) => setAddSite(id ?? 0)} />
            <Field label={t('Type')}>
              <select className="input" value={articleType} onChange={(e) => setArticleType(e.target.value)}>
                {briefTypes.map((value) => (
                  <option key={value} value={value}>
                    {t(value)}
                  </option>
                ))}
              </select>
            </Field>
            <Field label={t('Article template')}>
              <TemplateSelect siteId={chosenSite || null} value={templateId} onChange={setTemplateId} />
            </Field>
            <Field label={t('Intent')}>
              <select className="input" value={intent} onChange={(e) => setIntent(e.target.value)}>
                {briefIntents.map((value) => (
                  <option key={value} value={value}>
                    {valueText(t, value)}
                  </option>
                ))}
              </select>
            </Field>
          </div>
          <Field label={t('One per line: keyword or keyword | title')} wide>
            <textarea className="input mono" rows={8} value={lines} onChange={(e) => setLines(e.target.value)} />
          </Field>
          <p className="muted small">
            {t('Publish dates are planned automatically (articles per day, excluded days). For clusters use Topics.')}
          </p>
          <div className="row">
            <button type="button" className="btn btn-secondary" onClick={() => void closeAdding()}>
              {t('Cancel')}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              disabled={splitLines(lines).length === 0}
              onClick={() => void addToQueue()}
            >
              {t('Add to queue')}
            </button>
          </div>
        </Modal>
      )}
      {open && (
        <BriefDialog
          key={open.brief.id}
          brief={open.brief}
          logs={open.logs}
          template={open.template}
          onTemplateChanged={async () => {
            const template = await loadTemplate(open.brief.id).catch(() => null);
            setOpen((current) => (current ? { ...current, template: template ?? null } : current));
          }}
          onClose={() => setOpen(null)}
          onSave={(save) => run(save, msg('Saved'))}
        />
      )}
    </PageFrame>
  );
}
