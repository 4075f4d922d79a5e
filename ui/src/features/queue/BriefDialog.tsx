// The brief dialog: edits a local copy of one brief and saves it with the commands of the brief,
// its external-link count and, when its template asks for them, the template's field values.

import { useState } from 'react';
import { BriefProgress } from '../../components/BriefProgress';
import { TemplateSelect } from '../../components/queueWidgets';
import { ErrorText, Field, Modal, NoteLine } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { valueText } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type { Brief } from '../../lib/records';
import type { TemplateForBrief } from '../templates/api';
import type { BriefLog } from './api';
import {
  briefContentOf,
  externalLinkCount,
  secondaryKeywordsList,
  secondaryKeywordsText,
  templateDataOf,
  templateFields,
  templateHint,
  withContentMember,
} from './queueLogic';
import { shownText } from '../../lib/json';

// Members of the parsed `brief_content`, which holds any JSON.

interface Props {
  brief: Brief;
  logs: BriefLog[];
  template: TemplateForBrief | null;
  onTemplateChanged: () => Promise<void>;
  onClose: () => void;
  /** Runs the save through the view's action wrapper. */
  onSave: (save: () => Promise<void>) => Promise<boolean>;
}

export function BriefDialog({ brief: initial, logs, template, onTemplateChanged, onClose, onSave }: Props) {
  const t = useT();
  const [brief, setBrief] = useState<Brief>(initial);
  const [secondary, setSecondary] = useState(secondaryKeywordsText(initial.secondary_keywords));
  const [note, setNote] = useState('');
  const id = brief.id;
  const fields = templateFields(template?.template);
  const content = briefContentOf(brief);
  const links = externalLinkCount(brief);
  const data = templateDataOf(brief);
  // The template choice is stored at once; the other fields only by Save.
  const dirty =
    brief.title !== initial.title ||
    brief.focus_keyword !== initial.focus_keyword ||
    JSON.stringify(content) !== JSON.stringify(briefContentOf(initial)) ||
    secondary !== secondaryKeywordsText(initial.secondary_keywords);

  const chooseTemplate = async (templateId: number | null) => {
    await call('assign_template', { scope: 'brief', ids: [id], templateId });
    setBrief((b) => ({ ...b, template_id: templateId }));
    await onTemplateChanged();
  };

  // The brief's fields, its link count and its template values.
  const store = async () => {
    await call('update_brief', {
      id,
      title: brief.title,
      focusKeyword: brief.focus_keyword,
      secondaryKeywords: secondaryKeywordsList(secondary),
      instructions: shownText(content.instructions),
    });
    await call('set_brief_external_links', { briefIds: [id], count: links });
    if (fields.length > 0) await call('set_template_data', { briefId: id, data });
  };

  const save = async () => {
    const closed = await onSave(async () => {
      setNote('');
      await store().catch((reason: unknown) => {
        // Shown here too: the view's note is hidden behind the dialog.
        setNote(`✗ ${errorText(reason)}`);
        throw reason;
      });
    });
    if (closed) onClose();
  };

  return (
    <Modal title={t('Brief')} onClose={onClose} wide dirty={dirty}>
      {/* Why the last run failed comes first: below the form it was out of sight. */}
      {initial.error && <ErrorText className="note note-error brief-error" error={initial.error} />}
      <NoteLine text={note} />
      <div className="form-grid">
        <Field label={t('Title')}>
          <input className="input" value={brief.title} onChange={(e) => setBrief({ ...brief, title: e.target.value })} />
        </Field>
        <Field label={t('Focus keyword')}>
          <input
            className="input"
            value={brief.focus_keyword}
            onChange={(e) => setBrief({ ...brief, focus_keyword: e.target.value })}
          />
        </Field>
        <Field label={t('Secondary keywords (comma separated)')} wide>
          <input className="input" value={secondary} onChange={(e) => setSecondary(e.target.value)} />
        </Field>
        <Field label={t('Article template')} hint={t(templateHint(template ? template.source : null))}>
          <TemplateSelect
            siteId={brief.site_id}
            value={brief.template_id}
            onChange={(value) => void chooseTemplate(value).catch((reason: unknown) => setNote(`✗ ${errorText(reason)}`))}
          />
        </Field>
        <Field label={t('External links in this article')} hint={t('Empty = use the number from Settings.')}>
          <input
            className="input"
            type="number"
            min={0}
            max={10}
            aria-label={t('External links in this article')}
            value={links === null ? '' : String(links)}
            onChange={(e) =>
              setBrief(
                withContentMember(
                  brief,
                  'max_external_references',
                  e.target.value === '' ? undefined : Number(e.target.value),
                ),
              )
            }
          />
        </Field>
        {fields.map((field) => (
          <Field key={field.key} label={t(field.label)}>
            <input
              className="input"
              value={shownText(data[field.key])}
              onChange={(e) =>
                setBrief(withContentMember(brief, 'template_data', { ...data, [field.key]: e.target.value }))
              }
            />
          </Field>
        ))}
        <Field label={t('Instructions')} wide>
          <textarea
            className="input"
            rows={4}
            value={shownText(content.instructions)}
            onChange={(e) => setBrief(withContentMember(brief, 'instructions', e.target.value))}
          />
        </Field>
      </div>
      <p className="muted small">
        {brief.site_name} · {t(brief.article_type)} · {valueText(t, brief.content_intent)} ·{' '}
        {t('retries {n}/{max}', { n: brief.retry_count, max: brief.max_retries })}
      </p>
      <div className="row">
        <button type="button" className="btn btn-primary" onClick={() => void save()}>
          {t('Save')}
        </button>
      </div>
      <h3>{t('Pipeline progress')}</h3>
      <BriefProgress briefId={id} status={brief.status} />
      <h3>{t('Pipeline log')}</h3>
      <div className="log-box">
        {logs.map((log, index) => (
          <div key={index}>
            <span className="muted">{log.created_at}</span> {log.message}
          </div>
        ))}
      </div>
    </Modal>
  );
}
