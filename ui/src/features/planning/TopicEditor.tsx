// The topic editor: a local copy of one topic, saved before every action that starts work on it.

import { useMemo, useState } from 'react';
import { SparkleMark } from '../../components/markIcons';
import { confirmDialog, promptDialog } from '../../components/dialog';
import { TemplateSelect } from '../../components/queueWidgets';
import { WindowedList } from '../../components/WindowedList';
import { Field, Modal, NoteLine, StatusBadge } from '../../components/widgets';
import { useT } from '../../i18n/language';
import type { SetNote } from '../../i18n/note';
import { msg, valueText } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type { CategoryRow } from '../../lib/records';
import {
  applyAutofill,
  draftFromTopic,
  expandableTopicStatuses,
  expansionCount,
  isRunningTopic,
  NEW_TOPIC_TITLE,
  optionalNumber,
  startTopicAgain,
  suggestionsOf,
  templateChanged,
  topicToSave,
  withSuggestionStatus,
} from './topicDraft';
import type { ContentSuggestion } from './api';
import type { TopicDraft, TopicRecord } from './topicDraft';

/** The view's action wrapper: runs the commands, notes "✓ message" or "✗ error"; true on success. */
export type RunTopicAction = (action: () => Promise<unknown>, message?: string) => Promise<boolean>;

interface Props {
  initial: TopicRecord;
  /** The site chosen in the view; autofill plans for it. */
  siteId: number | null;
  /** The categories of the chosen site. */
  categories: CategoryRow[];
  note: string;
  setNote: SetNote;
  run: RunTopicAction;
  reloadList: () => void;
  onClose: () => void;
}

const suggestionStatuses = ['pending', 'approved', 'rejected'];
// A suggestion line's height before it is measured: two lines of text beside its three buttons.
const SUGGESTION_LINE_HEIGHT = 58;
// Suggestions are told apart by their place too: a model may give two the same id.
const suggestionKey = (suggestion: ContentSuggestion, index: number) => `${String(suggestion.id)}-${index}`;

export function TopicEditor({ initial, siteId, categories, note, setNote, run, reloadList, onClose }: Props) {
  const t = useT();
  const [draft, setDraft] = useState<TopicDraft>(() => draftFromTopic(initial));
  // The template the topic had when it was opened or last saved: only a change is assigned.
  const [savedTemplate, setSavedTemplate] = useState(initial.template_id);
  // The title names the topic as stored, not as it is being typed.
  const [storedName, setStoredName] = useState(initial.name);
  // The draft as last stored; any difference is an unsaved change.
  const [storedDraft, setStoredDraft] = useState<TopicDraft>(draft);
  const dirty = JSON.stringify(draft) !== JSON.stringify(storedDraft);
  const topic = draft.topic;
  const id = topic.id;
  const saved = id !== undefined;
  const running = isRunningTopic(topic.status);
  const blankName = topic.name.trim() === '';
  // Read once per stored list, not at every key typed in the form.
  const suggestions = useMemo(() => suggestionsOf(topic), [topic.content_suggestions]);

  const change = (fields: Partial<TopicRecord>) => setDraft((d) => ({ ...d, topic: { ...d.topic, ...fields } }));

  /** Saves the topic and shows it as stored; the topic's id. */
  const save = async (): Promise<number> => {
    const topicId = await call('save_topic', { topic: topicToSave(draft) });
    if (templateChanged(savedTemplate, topic.template_id)) {
      await call('assign_template', { scope: 'topic', ids: [topicId], templateId: topic.template_id ?? null });
    }
    const stored = await call('get_topic', { id: topicId });
    setDraft(draftFromTopic(stored));
    setStoredDraft(draftFromTopic(stored));
    setSavedTemplate(stored.template_id);
    setStoredName(stored.name);
    reloadList();
    return topicId;
  };

  /** Saves, starts the work and closes the editor. */
  const saveAndStart = (start: (topicId: number) => Promise<unknown>, message: string) =>
    run(async () => {
      const topicId = await save();
      await start(topicId);
      onClose();
    }, message);

  const expand = async () => {
    if (id === undefined) return;
    const count = expansionCount(await promptDialog(t('How many extra articles (3-50)?'), '10'));
    if (count === null) return;
    await run(async () => {
      await call('topic_expand', { id, count });
      onClose();
    }, msg('Expanding cluster'));
  };

  const remove = async () => {
    if (id === undefined || !(await confirmDialog(t('Delete the topic "{name}"?', { name: storedName }), { confirm: t('Delete'), destructive: true }))) return;
    try {
      await call('delete_topic', { id });
      onClose();
      reloadList();
    } catch (reason) {
      // A failed delete leaves the editor as it is.
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const autofill = async () => {
    setNote((t) => t('Generating topic plan…'));
    try {
      const answer = await call('autofill_topic', { siteId: siteId ?? topic.site_id, name: topic.name });
      setDraft((d) => applyAutofill(d, answer ?? {}));
      setNote((t) => `✓ ${t('Filled in. Review and save.')}`);
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const setSuggestionStatus = (index: number, status: string) => {
    if (id === undefined) return;
    const list = withSuggestionStatus(suggestions, index, status);
    change({ content_suggestions: list });
    // Stored at once, so it is no unsaved change.
    setStoredDraft((d) => ({ ...d, topic: { ...d.topic, content_suggestions: list } }));
    call('topic_save_suggestions', { id, suggestions: list }).catch((reason: unknown) => setNote(`✗ ${errorText(reason)}`));
  };

  return (
    <Modal title={saved ? storedName : t(NEW_TOPIC_TITLE)} onClose={onClose} wide dirty={dirty}>
      {/* A long topic scrolls inside the dialog, which stays within the window. */}
      <div className="editor-body">
        <div className="form-grid">
          <Field label={t('Name')} wide>
            <span className="row">
              <input className="input" value={topic.name} onChange={(e) => change({ name: e.target.value })} />
              <button type="button" className="btn btn-secondary" disabled={topic.name === ''} onClick={() => void autofill()}>
                <SparkleMark /> {t('Autofill')}
              </button>
            </span>
          </Field>
          <Field label={t('Description')} wide>
            <textarea
              className="input"
              rows={2}
              value={topic.description}
              onChange={(e) => change({ description: e.target.value })}
            />
          </Field>
          <Field label={t('Keywords (one per line, max 20)')}>
            <textarea
              className="input"
              rows={6}
              value={draft.keywords}
              onChange={(e) => setDraft((d) => ({ ...d, keywords: e.target.value }))}
            />
          </Field>
          <Field label={t('Cluster ideas (one per line, max 50)')}>
            <textarea
              className="input"
              rows={6}
              value={draft.clusterIdeas}
              onChange={(e) => setDraft((d) => ({ ...d, clusterIdeas: e.target.value }))}
            />
          </Field>
          <Field label={t('Strategic intent')}>
            <select
              className="input"
              value={topic.strategic_intent}
              onChange={(e) => change({ strategic_intent: e.target.value })}
            >
              <option value="traffic">{t('traffic (70/20/10)')}</option>
              <option value="money">{t('money (40/35/15/10)')}</option>
            </select>
          </Field>
          <Field label={t('Category')}>
            <select
              className="input"
              value={topic.category_id === null ? '' : String(topic.category_id)}
              onChange={(e) => change({ category_id: e.target.value === '' ? null : Number(e.target.value) })}
            >
              <option value="">—</option>
              {categories.map((category) => (
                <option key={category.id} value={String(category.id)}>
                  {category.name}
                </option>
              ))}
            </select>
          </Field>
          <Field
            label={t('Article template for this cluster')}
            hint={t(
              'All articles of this cluster are written in this format. Articles that are not written yet follow along when you change it.',
            )}
            wide
          >
            <TemplateSelect siteId={topic.site_id} value={topic.template_id} onChange={(value) => change({ template_id: value })} />
          </Field>
          <Field label={t('Cluster size min (optional)')}>
            <input
              className="input"
              type="number"
              value={topic.cluster_min === null ? '' : String(topic.cluster_min)}
              onChange={(e) => change({ cluster_min: optionalNumber(e.target.value) })}
            />
          </Field>
          <Field label={t('Cluster size max (optional)')}>
            <input
              className="input"
              type="number"
              value={topic.cluster_max === null ? '' : String(topic.cluster_max)}
              onChange={(e) => change({ cluster_max: optionalNumber(e.target.value) })}
            />
          </Field>
          <Field label={t('Writing instructions (override everything in every article)')} wide>
            <textarea
              className="input"
              rows={3}
              value={topic.writing_instructions}
              onChange={(e) => change({ writing_instructions: e.target.value })}
            />
          </Field>
        </div>
        {topic.error ? <div className="error-text">{topic.error}</div> : null}
        <NoteLine text={note} />
        <div className="row wrap editor-actions">
          <StatusBadge status={topic.status} />
          <button type="button" className="btn btn-primary" disabled={topic.name === ''} onClick={() => void save().catch((reason: unknown) => setNote(`✗ ${errorText(reason)}`))}>
            {t('Save')}
          </button>
          {running && saved && (
            <button
              type="button"
              className="btn btn-secondary"
              onClick={() => void saveAndStart((topicId) => startTopicAgain(topicId, topic.status), msg('Started again'))}
            >
              {t('Retry')}
            </button>
          )}
          {!running && topic.status !== 'generated' && (
            <>
              <button
                type="button"
                className="btn btn-secondary"
                disabled={blankName}
                onClick={() =>
                  void saveAndStart((topicId) => call('topic_generate_suggestions', { id: topicId }), msg('Generating suggestions'))
                }
              >
                {t('Suggest articles first')}
              </button>
              <button
                type="button"
                className="btn btn-secondary"
                disabled={blankName}
                onClick={() =>
                  void saveAndStart(
                    (topicId) => call('topic_generate_cluster', { id: topicId, fromSuggestions: false }),
                    msg('Generating cluster plan'),
                  )
                }
              >
                {t('Generate cluster plan')}
              </button>
            </>
          )}
          {saved && expandableTopicStatuses.includes(topic.status) && (
            <>
              <button type="button" className="btn btn-secondary" onClick={() => void expand()}>
                {t('Expand cluster')}
              </button>
              <button
                type="button"
                className="btn btn-secondary"
                onClick={() =>
                  void run(
                    () => call('optimize_keywords', { siteId: null, topicId: id, secondaryOnly: false }),
                    msg('Optimising keywords in the background'),
                  )
                }
              >
                {t('Optimise keywords')}
              </button>
            </>
          )}
          {saved && (
            <button type="button" className="btn btn-danger push-right" onClick={() => void remove()}>
              {t('Delete')}
            </button>
          )}
        </div>
        {suggestions.length > 0 && (
          <div className="box suggestions">
            <div className="box-head">
              <strong>{t('Suggested articles')}</strong>
              <button
                type="button"
                className="btn btn-primary btn-small"
                disabled={!suggestions.some((s) => s.status === 'approved')}
                onClick={() =>
                  id !== undefined &&
                  void run(async () => {
                    await call('topic_generate_cluster', { id, fromSuggestions: true });
                    onClose();
                  }, msg('Generating plan from approved suggestions'))
                }
              >
                {t('Generate from approved')}
              </button>
            </div>
            <WindowedList
              items={suggestions}
              itemKey={suggestionKey}
              estimatedHeight={SUGGESTION_LINE_HEIGHT}
              gap={0}
              renderItem={(suggestion, index) => (
                <div className="list-line" data-suggestion={String(suggestion.id)}>
                  <div className="list-line-main">
                    <div>
                      {suggestion.title}{' '}
                      <span className="muted small">
                        {`· ${valueText(t, String(suggestion.article_type ?? ''))} · ${valueText(t, String(suggestion.content_intent ?? ''))}`}
                      </span>
                    </div>
                    <div className="muted small">{suggestion.focus_keyword}</div>
                  </div>
                  <span className="row">
                    {suggestionStatuses.map((status) => (
                      <button
                        key={status}
                        type="button"
                        className={suggestion.status === status ? 'btn btn-secondary btn-small selected' : 'btn btn-secondary btn-small'}
                        aria-pressed={suggestion.status === status}
                        onClick={() => setSuggestionStatus(index, status)}
                      >
                        {t(status)}
                      </button>
                    ))}
                  </span>
                </div>
              )}
            />
          </div>
        )}
      </div>
    </Modal>
  );
}
