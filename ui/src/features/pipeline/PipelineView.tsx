import { useCallback, useEffect, useRef, useState } from 'react';
import { confirmDialog, confirmDiscard } from '../../components/dialog';
import { useUnsavedChanges } from '../../components/unsavedChanges';
import { ErrorState, Modal, NoteLine, PageFrame, SiteFilter, Tabs } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { noteText, useNote } from '../../i18n/note';
import type { NoteText } from '../../i18n/note';
import { call, errorText } from '../../lib/commandClient';
import type { Json, JsonObject } from '../../lib/commandTypes';
import { keptAnswers } from '../../lib/keptAnswers';
import { useCommandData, useReconnected, useSites } from '../../lib/useCommandData';
import {
  catalogByType,
  estimateCalls,
  groupHue,
  groupOrder,
  groupKey,
  kindLabels,
  moveStep,
  newStep,
  numberOption,
  pipelineKinds,
  promptTypes,
  requiredType,
  savedNote,
  sourceSentence,
} from './pipelineLogic';
import type { CatalogEntry, CatalogField, PipelineKind, Step } from './pipelineLogic';
import { shownText } from '../../lib/json';


function toSteps(value: unknown): Step[] {
  if (!Array.isArray(value)) return [];
  return value.map((raw) => {
    const step = (raw ?? {}) as JsonObject;
    const config = step.config;
    return {
      id: shownText(step.id),
      type: shownText(step.type),
      label: shownText(step.label),
      enabled: step.enabled !== false,
      config: config && typeof config === 'object' && !Array.isArray(config) ? config : {},
    };
  });
}

type PipelineAnswer = { steps?: Json; source?: string } | null;

export function PipelineView() {
  const t = useT();
  const { data: sites } = useSites();
  const { data: catalog } = useCommandData<CatalogEntry[]>(
    useCallback(
      () => call('pipeline_catalog').then((answer) => (Array.isArray(answer) ? (answer as unknown as CatalogEntry[]) : [])),
      [],
    ),
    [],
  );
  const [kind, setKind] = useState<PipelineKind>('article');
  const [siteId, setSiteId] = useState<number | null>(null);
  const [steps, setSteps] = useState<Step[]>([]);
  const [source, setSource] = useState('default');
  const [changed, setChanged] = useState(false);
  const [openStep, setOpenStep] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [note, setNote] = useNote();
  const [prompt, setPrompt] = useState<{ title: NoteText; text: string } | null>(null);
  const latestLoad = useRef(0);
  useUnsavedChanges(changed);
  /** Runs `next` at once, or after the owner agreed to drop the unsaved steps. */
  const leaveEdits = async (next: () => void) => {
    if (changed && !(await confirmDiscard())) return;
    next();
  };

  // The steps last loaded for this kind and site are kept while the view is closed: opened again
  // while the app is away it shows them, never "No steps" for steps it could not load.
  const keepName = `pipeline:${kind}:${siteId ?? ''}`;
  const [stepsLoaded, setStepsLoaded] = useState(() => keptAnswers.has(keepName));
  const [loadError, setLoadError] = useState('');
  const show = (answer: PipelineAnswer | undefined) => {
    setSteps(toSteps(answer?.steps));
    setSource(shownText(answer?.source) || 'default');
    setChanged(false);
    setOpenStep(null);
  };
  const load = useCallback(async () => {
    const request = ++latestLoad.current;
    const answer = (await call('get_pipeline', { kind, siteId })) as PipelineAnswer;
    if (request !== latestLoad.current) return;
    keptAnswers.set(`pipeline:${kind}:${siteId ?? ''}`, answer);
    show(answer);
    setStepsLoaded(true);
    setLoadError('');
  }, [kind, siteId]);

  useEffect(() => {
    const kept = keptAnswers.get(keepName) as PipelineAnswer | undefined;
    show(kept);
    setStepsLoaded(kept !== undefined);
    setLoadError('');
    load().catch((reason: unknown) => {
      setLoadError(errorText(reason));
      if (kept !== undefined) setNote(`✗ ${errorText(reason)}`);
    });
  }, [load]);
  const changedRef = useRef(changed);
  changedRef.current = changed;
  // Back from an absence, the steps load again unless the owner is editing them. Only then, not on
  // every "data-changed" (each brief's progress sends one, and none changes a pipeline): a load
  // closes the open step.
  useReconnected(() => {
    if (!changedRef.current) load().catch((reason: unknown) => setLoadError(errorText(reason)));
  });

  const byType = catalogByType(catalog);
  const required = requiredType(kind);
  const edit = (next: Step[]) => {
    setSteps(next);
    setChanged(true);
  };
  const editStep = (index: number, change: Partial<Step>) =>
    edit(steps.map((step, i) => (i === index ? { ...step, ...change } : step)));
  const setOption = (index: number, key: string, value: Json) => {
    const step = steps[index];
    if (step) editStep(index, { config: { ...step.config, [key]: value } });
  };

  const save = async () => {
    try {
      const messages = await call('save_pipeline', {
        kind,
        siteId,
        steps: steps as unknown as JsonObject[],
      });
      await load().catch(() => {});
      setNote((t) => savedNote(Array.isArray(messages) ? messages.map(String) : [], t));
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const reset = async () => {
    if (!(await confirmDialog(t('Go back to the default pipeline?'), { confirm: t('Reset'), destructive: true }))) return;
    try {
      await call('reset_pipeline', { kind, siteId });
      await load();
      setNote((t) => `✓ ${t('Back to default')}`);
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const showPrompt = async (type: string) => {
    const site = sites.find((s) => s.id === siteId);
    const lang = site?.language || 'nl';
    const text = await call('pipeline_default_prompt', { step: type, lang });
    const label = byType.get(type)?.label ?? type;
    setPrompt({ title: (t) => t(label), text: shownText(text) });
  };

  const optionInput = (index: number, step: Step, field: CatalogField) => {
    const value = step.config[field.key];
    switch (field.type) {
      case 'textarea':
        return (
          <textarea
            className="input"
            rows={3}
            value={shownText(value)}
            onChange={(e) => setOption(index, field.key, e.target.value)}
          />
        );
      case 'select': {
        const options = field.options ?? [];
        return (
          <select
            className="input"
            value={value === undefined || value === null ? shownText(options[0]) : shownText(value)}
            onChange={(e) => setOption(index, field.key, e.target.value)}
          >
            {options.map((option) => (
              <option key={option} value={option}>
                {option === '' ? t('default') : t(option)}
              </option>
            ))}
          </select>
        );
      }
      case 'bool': {
        const ticked = typeof value === 'boolean' ? value : field.default === true;
        return (
          <span className="row">
            <input type="checkbox" checked={ticked} onChange={(e) => setOption(index, field.key, e.target.checked)} />
            {t('Yes')}
          </span>
        );
      }
      case 'number': {
        const shown = value !== undefined && value !== null ? value : field.default;
        return (
          <input
            className="input"
            type="number"
            step={0.1}
            value={shown === undefined || shown === null ? '' : shownText(shown)}
            onChange={(e) => setOption(index, field.key, numberOption(e.target.value))}
          />
        );
      }
      default:
        return (
          <input className="input" value={shownText(value)} onChange={(e) => setOption(index, field.key, e.target.value)} />
        );
    }
  };

  const estimate = estimateCalls(steps, catalog);

  return (
    <PageFrame
      title={t('Pipeline')}
      actions={
        <>
          <SiteFilter
            sites={sites}
            value={siteId}
            onChange={(next) => void leaveEdits(() => setSiteId(next))}
            allLabel={t('All sites (default)')}
            optionLabel={(site) => t('Only {name}', { name: site.name })}
          />
          <button type="button" className="btn btn-secondary" onClick={() => void reset()}>
            {t('Reset')}
          </button>
          <button type="button" className="btn btn-primary" disabled={!changed} onClick={() => void save()}>
            {changed ? t('Save changes') : t('Saved')}
          </button>
        </>
      }
    >
      <p className="muted">
        {t(
          'This is how an article is made, step by step. Switch steps on or off, change the order, give a step extra instructions, or add your own AI step or web request.',
        )}{' '}
        {t(sourceSentence(source))}
      </p>
      <Tabs tabs={[...pipelineKinds]} current={kind} onChange={(next) => void leaveEdits(() => setKind(next))} labels={{
        article: t(kindLabels.article),
        product: t(kindLabels.product),
        rewrite: t(kindLabels.rewrite),
      }} />
      <NoteLine text={note} />
      {!stepsLoaded && loadError && <ErrorState error={loadError} retry={() => void load().catch(() => {})} />}
      {stepsLoaded && steps.length === 0 && (
        <div className="card empty-state">
          {t('No steps. Add a "{name}" step to start.', { name: t('Write the article') })}
        </div>
      )}
      {steps.map((step, index) => {
        const entry = byType.get(step.type);
        const calls = Number(entry?.llm_calls) || 0;
        const isRequired = step.type === required;
        const isOpen = openStep === step.id;
        return (
          <div key={step.id} className={step.enabled ? 'card step-card' : 'card step-card off'} data-step={step.id}>
            <div className="row">
              <span className="step-number">{index + 1}</span>
              <div style={{ flex: 1, minWidth: 0 }}>
                <input
                  className="input"
                  aria-label={t('Step name')}
                  value={t(step.label)}
                  onChange={(e) => editStep(index, { label: e.target.value })}
                />
                <div className="row wrap small">
                  <span className={`pill hue-${groupHue(entry?.group)}`}>{entry ? t(groupKey(entry.group)) : step.type}</span>
                  <span className="muted">{calls > 0 ? t.plural(calls, '{n} AI call', '{n} AI calls') : t('no AI call')}</span>
                  {entry?.help && <span className="muted">{t(entry.help)}</span>}
                </div>
              </div>
              <label className="row small">
                <input
                  type="checkbox"
                  aria-label={t('On')}
                  checked={isRequired || step.enabled}
                  disabled={isRequired}
                  onChange={(e) => editStep(index, { enabled: e.target.checked })}
                />
              </label>
              <button
                type="button"
                className="btn btn-secondary btn-small"
                aria-label={t('Up')}
                disabled={index === 0}
                onClick={() => edit(moveStep(steps, index, -1))}
              >
                ↑
              </button>
              <button
                type="button"
                className="btn btn-secondary btn-small"
                aria-label={t('Down')}
                disabled={index === steps.length - 1}
                onClick={() => edit(moveStep(steps, index, 1))}
              >
                ↓
              </button>
              <button
                type="button"
                className="btn btn-secondary btn-small"
                aria-expanded={isOpen}
                onClick={() => setOpenStep(isOpen ? null : step.id)}
              >
                {t('Settings')}
              </button>
              {isRequired ? (
                <span className="pill hue-grey" title={t('Required: this step writes the article')}>
                  {t('Required')}
                </span>
              ) : (
                <button
                  type="button"
                  className="btn btn-danger btn-small"
                  aria-label={t('Remove')}
                  onClick={() => {
                    edit(steps.filter((_, i) => i !== index));
                    if (isOpen) setOpenStep(null);
                  }}
                >
                  ✕
                </button>
              )}
            </div>
            {isOpen && entry && (
              <div className="step-options">
                {entry.fields.length === 0 && <p className="muted">{t('This step has no settings.')}</p>}
                {entry.fields.map((field) => (
                  <label key={field.key} className="field">
                    <span className="label">{t(field.label)}</span>
                    {optionInput(index, step, field)}
                    {field.help && <span className="hint">{t(field.help)}</span>}
                  </label>
                ))}
                {promptTypes.includes(step.type) && (
                  <button type="button" className="link-button" onClick={() => void showPrompt(step.type).catch((reason: unknown) => setNote(`✗ ${errorText(reason)}`))}>
                    {t('Show the default prompt')}
                  </button>
                )}
              </div>
            )}
          </div>
        );
      })}
      <div className="row" style={{ justifyContent: 'space-between' }}>
        <button type="button" className="btn btn-secondary" onClick={() => setAdding(true)}>
          {t('Add step')}
        </button>
        <span className="muted" data-testid="estimate">
          {t.plural(estimate, '≈ {n} AI call per article', '≈ {n} AI calls per article')}
        </span>
      </div>
      {adding && (
        <Modal title={t('Add a step')} onClose={() => setAdding(false)} wide>
          {groupOrder.map((group) => {
            const entries = catalog.filter((entry) => entry.group === group);
            if (entries.length === 0) return null;
            return (
              <section key={group}>
                <h3>{t(group.toUpperCase())}</h3>
                <div className="grid-2">
                  {entries.map((entry) => (
                    <button
                      key={entry.type}
                      type="button"
                      className="card"
                      onClick={() => {
                        const step = newStep(entry, steps);
                        edit([...steps, step]);
                        setAdding(false);
                        setOpenStep(step.id);
                      }}
                    >
                      <strong>{t(entry.label)}</strong>
                      <div className="muted small">{t(entry.help)}</div>
                    </button>
                  ))}
                </div>
              </section>
            );
          })}
        </Modal>
      )}
      {prompt && (
        <Modal title={t('Default prompt — {title}', { title: noteText(t, prompt.title) })} onClose={() => setPrompt(null)} wide>
          <pre className="prompt-text">{prompt.text}</pre>
        </Modal>
      )}
    </PageFrame>
  );
}
