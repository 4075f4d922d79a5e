import { useCallback, useState } from 'react';
import { builtinTemplateName } from '../../i18n/coreTexts';
import { confirmDialog, confirmDiscard } from '../../components/dialog';
import { Field, ListBody, Modal, NoteLine, PageFrame, SiteField } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { valueText } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type { JsonObject } from '../../lib/commandTypes';
import { useCommandData, useSites } from '../../lib/useCommandData';
import {
  NEW_TEMPLATE_TITLE,
  draftFromRow,
  localisedBuiltin,
  newTemplate,
  templateIntents,
  templateToSave,
  withBuiltinOriginals,
} from './templateDraft';
import type { TemplateDraft } from './templateDraft';
import { jsonText } from '../../lib/json';


export function TemplatesView() {
  const t = useT();
  const templateList = useCommandData<JsonObject[]>(
    useCallback(() => call('list_templates', { siteId: null }), []),
    [],
    'templates',
  );
  const { data: templates, reload } = templateList;
  const { data: sites } = useSites();
  const [note, setNote] = useState('');
  const [draft, setDraftState] = useState<TemplateDraft | null>(null);
  // The template as it was opened; the editor asks before it drops changes to it.
  const [opened, setOpened] = useState<TemplateDraft | null>(null);
  // A built-in template as stored (in English): its texts show in the interface language, and the
  // ones the owner leaves as shown are saved back in this form.
  const [builtin, setBuiltin] = useState<TemplateDraft | null>(null);
  const setDraft = (next: TemplateDraft | null, storedBuiltin: TemplateDraft | null = null) => {
    setDraftState(next);
    setOpened(next);
    setBuiltin(storedBuiltin);
  };
  const dirty = draft !== null && JSON.stringify(draft) !== JSON.stringify(opened);

  const save = async () => {
    if (!draft) return;
    try {
      await call('save_template', { template: templateToSave(builtin ? withBuiltinOriginals(draft, builtin, t) : draft) });
      setDraft(null);
      reload();
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const remove = async (id: number) => {
    if (!(await confirmDialog(t('Delete this template? Articles using it fall back to automatic.'), { confirm: t('Delete'), destructive: true }))) return;
    try {
      await call('delete_template', { id });
      reload();
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const change = (next: Partial<TemplateDraft>) => setDraftState((d) => (d ? { ...d, ...next } : d));

  return (
    <PageFrame
      title={t('Article templates')}
      actions={
        <button type="button" className="btn btn-primary" onClick={() => setDraft(newTemplate())}>
          {t('+ New template')}
        </button>
      }
    >
      <p className="muted">
        {t(
          'A template tells the writer how a type of article is built: a review, a how-to, a recipe, or any type you invent. Connect a template to a whole cluster (under Topics), to single articles (in the content queue), or let it be chosen automatically by search intent.',
        )}
      </p>
      <NoteLine text={note} />
      <ListBody list={templateList} isEmpty={templates.length === 0} empty={t('No templates yet.')}>
        <div className="card-columns">
          {templates.map((row) => {
            const template = draftFromRow(row);
            const id = typeof row.id === 'number' ? row.id : 0;
            return (
              <div key={id} className="card" data-template={id}>
                <div className="row" style={{ justifyContent: 'space-between' }}>
                  <strong>{row.is_builtin ? t(builtinTemplateName(template.name)) : template.name}</strong>
                  <span className="muted small">{jsonText(row.site_name) || t('All sites')}</span>
                </div>
                <p className="muted">{row.is_builtin ? t(template.description) : template.description}</p>
                <div className="row wrap">
                  {template.word_count ? (
                    <span className="pill hue-grey">{t.plural(template.word_count, '~{n} word', '~{n} words')}</span>
                  ) : null}
                  {template.match_intents.map((intent) => (
                    <span key={intent} className="pill hue-indigo">
                      {t('auto: {intent}', { intent: valueText(t, intent) })}
                    </span>
                  ))}
                  <span className="pill hue-grey">{t('used {n}×', { n: Number(row.uses) || 0 })}</span>
                </div>
                <div className="row">
                  <button
                    type="button"
                    className="btn btn-secondary"
                    onClick={() => (row.is_builtin ? setDraft(localisedBuiltin(template, t), template) : setDraft(template))}
                  >
                    {t('Edit')}
                  </button>
                  <button type="button" className="btn btn-danger" onClick={() => void remove(id)}>
                    {t('Delete')}
                  </button>
                </div>
              </div>
            );
          })}
        </div>
      </ListBody>
      {draft && (
        <Modal title={draft.name || t(NEW_TEMPLATE_TITLE)} onClose={() => setDraft(null)} wide dirty={dirty}>
          <div className="form-grid">
            <Field label={t('Name')}>
              <input
                className="input"
                placeholder={t('e.g. Recipe, Review, How-to')}
                value={draft.name}
                onChange={(e) => change({ name: e.target.value })}
              />
            </Field>
            <SiteField
              label={t('Available for')}
              sites={sites}
              value={draft.site_id}
              onChange={(siteId) => change({ site_id: siteId })}
              allLabel={t('All sites')}
            />
            <Field label={t('Description')} wide>
              <input className="input" value={draft.description} onChange={(e) => change({ description: e.target.value })} />
            </Field>
            <Field
              label={t('How must the article be written?')}
              hint={t(
                'Describe the structure: sections in order, lists, tables, what each part must contain, what to avoid. The writer follows this strictly.',
              )}
              wide
            >
              <textarea
                className="input mono"
                rows={10}
                value={draft.instructions}
                onChange={(e) => change({ instructions: e.target.value })}
              />
            </Field>
            <Field label={t('Target length (words)')}>
              <input
                className="input"
                type="number"
                value={draft.word_count === null ? '' : String(draft.word_count)}
                onChange={(e) => change({ word_count: e.target.value === '' ? null : Number(e.target.value) })}
              />
            </Field>
            <Field
              label={t('Use automatically for search intent')}
              hint={t('Used when an article has no template of its own and its topic has no default.')}
            >
              <span className="row wrap">
                {templateIntents.map((intent) => (
                  <label key={intent} className="row small">
                    <input
                      type="checkbox"
                      checked={draft.match_intents.includes(intent)}
                      onChange={(e) =>
                        change({
                          match_intents: e.target.checked
                            ? [...draft.match_intents, intent]
                            : draft.match_intents.filter((v) => v !== intent),
                        })
                      }
                    />
                    {valueText(t, intent)}
                  </label>
                ))}
              </span>
            </Field>
            <div className="field field-wide">
              <span className="label">{t('Extra fields to fill in per article (optional)')}</span>
              <span className="hint">
                {t(
                  'For example servings and cooking time for a recipe, or a rating for a review. The values are given to the writer as facts.',
                )}
              </span>
              {draft.fields.map((field, index) => (
                <div key={index} className="row">
                  <input
                    className="input"
                    placeholder={t('Field name, e.g. Servings')}
                    value={field.label}
                    onChange={(e) =>
                      change({
                        fields: draft.fields.map((f, i) => (i === index ? { ...f, label: e.target.value } : f)),
                      })
                    }
                  />
                  <button
                    type="button"
                    className="btn btn-danger btn-small"
                    aria-label={t('Remove')}
                    onClick={() => change({ fields: draft.fields.filter((_, i) => i !== index) })}
                  >
                    ✕
                  </button>
                </div>
              ))}
              <button
                type="button"
                className="btn btn-secondary"
                onClick={() => change({ fields: [...draft.fields, { key: '', label: '' }] })}
              >
                {t('+ Add field')}
              </button>
            </div>
          </div>
          <div className="row">
            <button
              type="button"
              className="btn btn-secondary"
              onClick={() => void (async () => {
                if (dirty && !(await confirmDiscard())) return;
                setDraft(null);
              })()}
            >
              {t('Cancel')}
            </button>
            <button type="button" className="btn btn-primary" disabled={draft.name.trim() === ''} onClick={() => void save()}>
              {t('Save')}
            </button>
          </div>
        </Modal>
      )}
    </PageFrame>
  );
}
