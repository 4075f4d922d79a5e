import { useCallback, useEffect, useState } from 'react';
import { SparkleMark } from '../../components/markIcons';
import { ListBody, NoteLine, PageFrame, SiteFilter, StatusBadge } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { msg, valueText } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type { CategoryRow, TopicListRow } from '../../lib/records';
import { useCommandDataDeps, useSites } from '../../lib/useCommandData';
import { TopicEditor } from './TopicEditor';
import type { RunTopicAction } from './TopicEditor';
import { flipIdea, isRunningTopic, newTopic, siteIdeasOf, startTopicAgain } from './topicDraft';
import type { TopicRecord } from './topicDraft';

export function TopicsView() {
  const t = useT();
  const siteList = useSites();
  const sites = siteList.data;
  const [siteChoice, setSiteChoice] = useState<number | null>(null);
  const siteId = siteChoice ?? sites[0]?.id ?? null;
  const topicList = useCommandDataDeps<TopicListRow[]>(
    useCallback(() => (siteId === null ? Promise.resolve([]) : call('list_topics', { siteId })), [siteId]),
    [],
    [siteId],
    `topics:${siteId ?? ''}`,
  );
  const { data: topics, reload } = topicList;
  const { data: categories } = useCommandDataDeps<CategoryRow[]>(
    useCallback(() => (siteId === null ? Promise.resolve([]) : call('list_categories', { siteId })), [siteId]),
    [],
    [siteId],
  );
  const ideas = siteIdeasOf(sites.find((site) => site.id === siteId));
  const [note, setNote] = useNote();
  const [editing, setEditingTopic] = useState<TopicRecord | null>(null);
  // The editor shows the view's note too; one left from before does not belong to it.
  const setEditing = (topic: TopicRecord | null) => {
    if (topic) setNote('');
    setEditingTopic(topic);
  };

  // "Generating cluster plan" belongs to its topic while the plan is made: it goes once the topic
  // has moved past it (its plan is done, or it failed and shows its error).
  const [planning, setPlanning] = useState<number | null>(null);
  useEffect(() => {
    if (planning === null) return;
    const topic = topics.find((row) => row.id === planning);
    if (topic && (topic.status === 'pending' || isRunningTopic(topic.status))) return;
    setPlanning(null);
    setNote('');
  }, [topics, planning]);

  // Every topic action: the note tells how it went, and the topics are read again after success.
  const run: RunTopicAction = async (action, message) => {
    try {
      await action();
      if (message) setNote((t) => `✓ ${t(message)}`);
      reload();
      return true;
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
      return false;
    }
  };

  const open = async (id: number) => {
    try {
      setEditing(await call('get_topic', { id }));
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const toggleIdea = (index: number) => {
    if (siteId === null || !ideas) return;
    void run(() => call('site_ideas_save', { siteId, suggestions: flipIdea(ideas.suggestions, index) }));
  };

  return (
    <PageFrame
      title={t('Topics')}
      actions={
        <>
          <SiteFilter sites={sites} value={siteId} onChange={setSiteChoice} />
          <button
            type="button"
            className="btn btn-secondary"
            disabled={siteId === null}
            onClick={() => siteId !== null && void run(() => call('site_ideas_generate', { siteId }))}
          >
            <SparkleMark /> {t('Suggest topics')}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={siteId === null}
            onClick={() => siteId !== null && setEditing(newTopic(siteId))}
          >
            {t('+ New topic')}
          </button>
        </>
      }
    >
      <NoteLine text={note} />
      {ideas && siteId !== null && (
        <div className="card list-card" data-ideas>
          <div className="box-head">
            <h2 className="card-title">
              {t('Topic ideas')}
              {ideas.status === 'generating' && <span className="muted"> — {t('generating…')}</span>}
              {ideas.status === 'failed' && (
                <span className="error-text small">
                  {' — '}
                  {t('failed:')} {ideas.error}
                </span>
              )}
            </h2>
            <button
              type="button"
              className="btn btn-secondary btn-small"
              onClick={() => void run(() => call('site_ideas_discard', { siteId }))}
            >
              {t('Discard all')}
            </button>
          </div>
          {ideas.suggestions.map((idea, index) => {
            const approved = idea.status === 'approved';
            return (
              <div key={`${String(idea.id)}-${index}`} className="list-line" data-idea={String(idea.id)}>
                <div className="list-line-main">
                  <div>
                    <strong>{String(idea.name ?? '')}</strong>{' '}
                    <span className="muted small">
                      {'· '}
                      {valueText(t, String(idea.strategic_intent ?? ''))}
                      {' · ~'}
                      {t.plural(Number(idea.estimated_articles ?? 0), '{n} article', '{n} articles')}
                    </span>
                  </div>
                  <div className="muted small">{String(idea.description ?? '')}</div>
                </div>
                <button
                  type="button"
                  className={approved ? 'btn btn-secondary btn-small selected' : 'btn btn-secondary btn-small'}
                  onClick={() => toggleIdea(index)}
                >
                  {approved ? `✓ ${t('approved')}` : t('rejected')}
                </button>
                <button
                  type="button"
                  className="btn btn-primary btn-small"
                  disabled={!approved}
                  onClick={() =>
                    void run(
                      () => call('site_idea_commit', { siteId, suggestionId: String(idea.id ?? '') }),
                      msg('Cluster generation started'),
                    )
                  }
                >
                  {t('Create cluster')}
                </button>
              </div>
            );
          })}
        </div>
      )}
      <ListBody
        list={siteId === null ? siteList : topicList}
        isEmpty={siteId === null || topics.length === 0}
        empty={siteId === null ? t('Add a site first.') : t('No topics yet.')}
      >
        {topics.map((topic) => (
          <div key={topic.id} className="card queue-row" data-topic={topic.id}>
            <div className="queue-row-main">
              <div className="ellipsis">
                <strong>{topic.name}</strong>
              </div>
              <div className="muted small">
                {topic.category_name ?? t('no category')}
                {` · ${valueText(t, topic.strategic_intent)}`}
                {` · ${t.plural(topic.brief_count, '{n} brief', '{n} briefs')}`}
                {` · ${t.plural(topic.published_count, 'one::{n} published', '{n} published')}`}
              </div>
              {topic.error ? <div className="error-text small">{topic.error}</div> : null}
            </div>
            <StatusBadge status={topic.status} />
            {isRunningTopic(topic.status) && (
              <button
                type="button"
                className="btn btn-secondary"
                title={t('Stuck? Start this step again.')}
                onClick={() => void run(() => startTopicAgain(topic.id, topic.status), msg('Started again'))}
              >
                {t('Retry')}
              </button>
            )}
            {topic.status === 'pending' && (
              <button
                type="button"
                className="btn btn-primary"
                onClick={async () => {
                  const started = await run(
                    () => call('topic_generate_cluster', { id: topic.id, fromSuggestions: false }),
                    msg('Generating cluster plan'),
                  );
                  if (started) setPlanning(topic.id);
                }}
              >
                {topic.error ? t('Retry') : t('Generate cluster plan')}
              </button>
            )}
            <button type="button" className="btn btn-secondary" onClick={() => void open(topic.id)}>
              {t('Open')}
            </button>
          </div>
        ))}
      </ListBody>
      {editing && (
        <TopicEditor
          key={editing.id ?? 'new'}
          initial={editing}
          siteId={siteId}
          categories={categories}
          note={note}
          setNote={setNote}
          run={run}
          reloadList={reload}
          onClose={() => setEditing(null)}
        />
      )}
    </PageFrame>
  );
}
