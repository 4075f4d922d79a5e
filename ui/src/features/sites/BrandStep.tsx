import { useState } from 'react';
import { Field, LiveResult } from '../../components/widgets';
import { useT } from '../../i18n/language';
import type { SetNote } from '../../i18n/note';
import { msg, valueText } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type { Json, JsonObject } from '../../lib/commandTypes';
import { joinList, setSiteSetting, siteSetting, splitCommaList } from './siteDraft';
import type { SiteDraft } from './siteDraft';
import { jsonObject, jsonText } from '../../lib/json';

export interface CategoryToCreate {
  name: string;
  description: string;
}

interface Props {
  site: SiteDraft;
  setSite: (change: (site: SiteDraft) => SiteDraft) => void;
  setNote: SetNote;
  categories: CategoryToCreate[];
  setCategories: (categories: CategoryToCreate[]) => void;
}

const setupQuestions: [string, string][] = [
  [msg('What is this website about? (the subject, what you offer or sell)'), msg('e.g. An online shop for dog food and accessories in the Netherlands.')],
  [msg('Who are your readers or customers?'), msg('e.g. Dog owners aged 25-55, often first-time owners who want practical advice.')],
  [msg('What should the articles achieve? (traffic, sales, authority)'), msg('e.g. Mostly organic traffic, plus a few articles that help people choose a product.')],
  [msg('How should the articles sound? (tone, formal or informal)'), msg("e.g. Friendly and direct, informal ('je'), no jargon.")],
  [msg('Words or phrases to always use, and words never to use'), msg("e.g. Always: 'puppy', 'brokken'. Never: 'goedkoop', 'beste ooit'.")],
  [msg('Rules or facts the writer must respect (prices, claims, brand rules)'), msg('e.g. Prices in euros, never give medical advice, always recommend asking a vet.')],
  [msg('Which topics or categories do you write about?'), msg('e.g. Food, training, health, accessories.')],
  [msg('How many articles per week, and how involved do you want to be? (check every article, only the weak ones, or let the AI publish)'), msg('e.g. 5 per week; I only want to check the weaker ones.')],
];

// Readers of the assistant's proposal and of settings members, which hold any JSON.
/** A number the proposal gives, else the draft's own value. */
const numberOr = (v: Json | undefined, current: number | null) => (typeof v === 'number' ? v : current);

export function BrandStep({ site, setSite, setNote, categories, setCategories }: Props) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [answers, setAnswers] = useState<string[]>(() => setupQuestions.map(() => ''));
  const [scanning, setScanning] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [proposal, setProposal] = useState<JsonObject | null>(null);
  const [rules, setRules] = useState('');
  const [ticked, setTicked] = useState<boolean[]>([]);
  const [error, setError] = useState('');
  const { name, domain, language } = site;
  const tone = (key: string) => siteSetting(site, `tone_of_voice.${key}`);
  const setTone = (key: string, value: Json | undefined) =>
    setSite((s) => setSiteSetting(s, `tone_of_voice.${key}`, value));

  const scan = async () => {
    setScanning(true);
    setError('');
    try {
      const scanned = await call('site_scan_website', { domain });
      const suggested = await call('site_setup_prefill', { name, domain, language, scan: scanned });
      setAnswers((current) =>
        current.map((a, i) => (a.trim() === '' && typeof suggested?.[i] === 'string' ? suggested[i] : a)),
      );
    } catch (reason) {
      setError(errorText(reason));
    }
    setScanning(false);
  };

  const generate = async () => {
    setGenerating(true);
    setError('');
    try {
      const answer = await call('site_setup_generate', { name, domain, language, answers });
      setProposal(answer);
      setRules(jsonText(answer.extra_instructions));
      setTicked(Array.isArray(answer.categories) ? answer.categories.map(() => true) : []);
    } catch (reason) {
      setError(errorText(reason));
    }
    setGenerating(false);
  };

  const proposedCategories = (): CategoryToCreate[] =>
    (Array.isArray(proposal?.categories) ? proposal.categories : []).map((c) => ({
      name: jsonText(jsonObject(c).name),
      description: jsonText(jsonObject(c).description),
    }));

  const apply = () => {
    if (!proposal) return;
    setSite((s) => {
      let next = setSiteSetting(s, 'tone_of_voice', proposal.tone_of_voice ?? {});
      next = setSiteSetting(next, 'search_intents', proposal.search_intents ?? []);
      next = setSiteSetting(next, 'cluster_size', proposal.cluster_size ?? {});
      next = setSiteSetting(next, 'review_mode', proposal.review_mode ?? undefined);
      next = setSiteSetting(next, 'writing_prompts.extra_instructions', rules);
      return {
        ...next,
        min_posts_per_day: numberOr(proposal.min_posts_per_day, next.min_posts_per_day),
        max_posts_per_day: numberOr(proposal.max_posts_per_day, next.max_posts_per_day),
        total_posts_target: numberOr(proposal.total_posts_target, next.total_posts_target),
      };
    });
    setCategories(proposedCategories().filter((_, i) => ticked[i]));
    setProposal(null);
    setOpen(false);
    setNote((t) => `✓ ${t('Applied. Everything is filled in — check the fields in steps 3 and 4, change what you like, then save.')}`);
  };

  if (open && proposal) {
    const ptone = jsonObject(proposal.tone_of_voice);
    const cluster = jsonObject(proposal.cluster_size);
    const intents = Array.isArray(proposal.search_intents) ? proposal.search_intents.map((i) => valueText(t, jsonText(i))) : [];
    const mode = jsonText(proposal.review_mode);
    const lines: [string, string][] = [
      [t('Tone'), `${jsonText(ptone.formality) ? t(jsonText(ptone.formality)) : ''} · ${joinList(ptone.tone_descriptors)}`],
      [t('Readers'), jsonText(ptone.audience_type)],
      [t('Search intents'), intents.join(', ')],
      [t('Cluster size'), `${String(cluster.min_articles ?? '')}-${String(cluster.max_articles ?? '')}`],
      [
        t('Articles per day'),
        `${String(proposal.min_posts_per_day ?? '')}-${String(proposal.max_posts_per_day ?? '')} · ${t('target')} ${String(proposal.total_posts_target ?? '')}`,
      ],
      [t('Review mode'), mode === 'draft' ? t('First draft') : mode === 'autopilot' ? t('Autopilot') : t('Smart (default)')],
    ];
    return (
      <div className="box box-green">
        <strong>{t('This is what the AI suggests')}</strong>
        <p>{jsonText(proposal.summary)}</p>
        <div className="form-grid">
          {lines.map(([label, value]) => (
            <span key={label}>
              <strong>{label}</strong>: {value}
            </span>
          ))}
        </div>
        <Field label={t('Writing rules for the AI (you can edit)')} wide>
          <textarea className="input" rows={5} value={rules} onChange={(e) => setRules(e.target.value)} />
        </Field>
        {proposedCategories().length > 0 && (
          <div className="field">
            <span className="label">{t('Categories to create')}</span>
            {proposedCategories().map((c, i) => (
              <label key={`${c.name}-${i}`} className="check" title={c.description}>
                <input
                  type="checkbox"
                  checked={ticked[i] ?? false}
                  onChange={(e) => setTicked((cur) => cur.map((v, j) => (j === i ? e.target.checked : v)))}
                />
                {c.name}
              </label>
            ))}
          </div>
        )}
        <div className="row">
          <button type="button" className="btn btn-secondary" onClick={() => setProposal(null)}>
            {t('Back to the questions')}
          </button>
          <button type="button" className="btn btn-primary" onClick={apply}>
            {t('Use this setup')}
          </button>
        </div>
      </div>
    );
  }

  if (open) {
    return (
      <div className="box">
        <div className="box-head">
          <strong>{t('A few questions')}</strong>
          <button type="button" className="btn btn-secondary" disabled={!domain || scanning} onClick={scan}>
            {scanning ? t('Reading your website…') : t('Read my website and suggest answers')}
          </button>
        </div>
        <p className="hint">{t('Short answers are fine. Skip what you do not know — the AI chooses sensible defaults for that part.')}</p>
        {setupQuestions.map(([question, example], i) => (
          <Field key={question} label={`${i + 1}. ${t(question)}`} wide>
            <textarea
              className="input"
              rows={2}
              placeholder={t(example)}
              value={answers[i]}
              onChange={(e) => setAnswers((cur) => cur.map((a, j) => (j === i ? e.target.value : a)))}
            />
          </Field>
        ))}
        {error && (
          <LiveResult failed className="error-text">
            ✗ {error}
          </LiveResult>
        )}
        <div className="row">
          <button type="button" className="btn btn-secondary" onClick={() => setOpen(false)}>
            {t('Cancel')}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={generating || answers.every((a) => a.trim() === '')}
            onClick={generate}
          >
            {generating ? t('Creating your setup…') : t('Create my setup')}
          </button>
        </div>
      </div>
    );
  }

  const overlap = jsonText(siteSetting(site, 'overlap_mode')) || 'strict';
  return (
    <div className="step">
      <div className="box box-indigo">
        <strong>{t('Let the AI fill this in for you')}</strong>
        <p>
          {t('Answer a few simple questions (or let the AI read your website first). It fills in your tone of voice, writing rules, schedule and categories. You can change everything afterwards.')}
        </p>
        <button type="button" className="btn btn-primary" onClick={() => setOpen(true)}>
          {t('Start the assistant')}
        </button>
      </div>
      <div className="form-grid">
        <Field
          label={t('Formality')}
          hint={t("How formal the text is: informal uses 'you/je/tú', formal uses 'Dear reader / u / usted'.")}
        >
          <select className="input" value={jsonText(tone('formality'))} onChange={(e) => setTone('formality', e.target.value)}>
            <option value="">—</option>
            <option value="informal">{t('informal')}</option>
            <option value="neutral">{t('neutral')}</option>
            <option value="formal">{t('formal')}</option>
          </select>
        </Field>
        <Field label={t('Audience')} hint={t("Who reads your articles. e.g. 'first-time dog owners, 25-45'.")}>
          <input className="input" value={jsonText(tone('audience_type'))} onChange={(e) => setTone('audience_type', e.target.value)} />
        </Field>
        <Field label={t('Writing style')} hint={t("e.g. 'practical and warm, short sentences, concrete examples'.")}>
          <input className="input" value={jsonText(tone('writing_style'))} onChange={(e) => setTone('writing_style', e.target.value)} />
        </Field>
        <ListField
          label={t('Tone descriptors (comma separated)')}
          hint={t('A few adjectives: friendly, direct, expert.')}
          value={tone('tone_descriptors')}
          onChange={(v) => setTone('tone_descriptors', v)}
        />
        <ListField
          label={t('Forbidden words')}
          hint={t('Words the writer must never use, separated by commas.')}
          value={tone('forbidden_words')}
          onChange={(v) => setTone('forbidden_words', v)}
        />
        <ListField
          label={t('Preferred vocabulary')}
          hint={t('Words or terms the writer should prefer.')}
          value={tone('preferred_vocabulary')}
          onChange={(v) => setTone('preferred_vocabulary', v)}
        />
        <Field
          wide
          label={t('Overlap protection')}
          hint={t("Strict: ideas that are too close to an existing or planned article are not created. Normal: only exact duplicates are dropped and close ideas get a 'do not cover' list. Off: no check.")}
        >
          <select
            className="input"
            value={overlap}
            onChange={(e) =>
              setSite((s) => setSiteSetting(s, 'overlap_mode', e.target.value === 'strict' ? undefined : e.target.value))
            }
          >
            <option value="strict">{t('Strict (recommended)')}</option>
            <option value="normal">{t('Normal')}</option>
            <option value="off">{t('Off')}</option>
          </select>
        </Field>
        <label className="check field-wide">
          <input
            type="checkbox"
            checked={siteSetting(site, 'allow_competitor_sources') === true}
            onChange={(e) =>
              setSite((s) => setSiteSetting(s, 'allow_competitor_sources', e.target.checked ? true : undefined))
            }
          />
          <span>
            <strong>{t('Competitors may be named as an external source')}</strong>
            <br />
            <span className="hint">{t('Off (recommended): articles never link to businesses that sell what you sell.')}</span>
          </span>
        </label>
        <Field
          wide
          label={t('Extra writing instructions (max 5000)')}
          hint={t('Rules that apply to every article of this site: brand facts, claims to avoid, things to stress. One rule per line works best.')}
        >
          <textarea
            className="input"
            rows={5}
            maxLength={5000}
            value={jsonText(siteSetting(site, 'writing_prompts.extra_instructions'))}
            onChange={(e) => setSite((s) => setSiteSetting(s, 'writing_prompts.extra_instructions', e.target.value))}
          />
        </Field>
      </div>
      {categories.length > 0 && (
        <p className="hint">
          {t('Categories that will be created when you save: {names}', { names: categories.map((c) => c.name).join(', ') })}
        </p>
      )}
    </div>
  );
}

function ListField({
  label,
  hint,
  value,
  onChange,
}: {
  label: string;
  hint: string;
  value: Json | undefined;
  onChange: (list: string[]) => void;
}) {
  // The typed text is kept while editing so a trailing comma or space is not eaten.
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <Field label={label} hint={hint}>
      <input
        className="input"
        value={typed ?? joinList(value)}
        onChange={(e) => {
          setTyped(e.target.value);
          onChange(splitCommaList(e.target.value));
        }}
        onBlur={() => setTyped(null)}
      />
    </Field>
  );
}
