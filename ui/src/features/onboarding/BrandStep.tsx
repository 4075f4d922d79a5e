// The brand step of the set-up wizard: the site is read, the owner checks four answers, the AI
// proposes the tone of voice, schedule and categories, and the accepted proposal is saved.

import { useEffect, useRef, useState } from 'react';
import { SparkleMark } from '../../components/markIcons';
import { NoteLine } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { msg } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type { Json, JsonObject } from '../../lib/commandTypes';
import { setSiteSetting } from '../sites/siteDraft';
import { BusyNote, StepIntro } from './wizardShared';
import type { StepProps } from './wizardShared';
import { jsonList, jsonObject, jsonText } from '../../lib/json';

// The positions of the eight set-up answers that the wizard asks, with their examples.
const shownQuestions: [number, string, string][] = [
  [0, msg('What is your website about?'), msg('e.g. An online shop for dog food and accessories in the Netherlands.')],
  [1, msg('Who are your readers or customers?'), msg('e.g. Dog owners aged 25-55, often first-time owners who want practical advice.')],
  [3, msg('How should your articles sound?'), msg("e.g. Friendly and direct, informal ('je'), no jargon.")],
  [6, msg('Which subjects do you write about?'), msg('e.g. Food, training, health, accessories.')],
];


type Phase = 'scanning' | 'ask' | 'generating' | 'review';
// What the scan of the website gave: answers, nothing, or no scan at all; or the owner's own
// answers from before a reload.
type Found = 'answers' | 'nothing' | 'unread' | 'resumed';

export function BrandStep({ site, saveSite, goTo, savedAnswers, keepAnswers }: StepProps) {
  const t = useT();
  const [phase, setPhase] = useState<Phase>(savedAnswers ? 'ask' : 'scanning');
  const [found, setFound] = useState<Found>(savedAnswers ? 'resumed' : 'unread');
  const [answers, setAnswersState] = useState<string[]>(() => savedAnswers ?? Array(8).fill(''));
  const setAnswers = (change: (current: string[]) => string[]) =>
    setAnswersState((current) => {
      const next = change(current);
      keepAnswers(next);
      return next;
    });
  const [proposal, setProposal] = useState<JsonObject | null>(null);
  const [ticked, setTicked] = useState<boolean[]>([]);
  const [competitors, setCompetitors] = useState(false);
  const [error, setError] = useState('');
  const scanned = useRef(false);
  const { name, domain, language } = site;

  useEffect(() => {
    if (scanned.current || savedAnswers) return;
    scanned.current = true;
    (async () => {
      try {
        if (domain.trim() === '') throw new Error('no website');
        const scan = await call('site_scan_website', { domain });
        const suggested = await call('site_setup_prefill', { name, domain, language, scan });
        const usable =
          Array.isArray(suggested) && suggested.length === 8 && suggested.every((a) => typeof a === 'string');
        const shown = usable && shownQuestions.some(([position]) => (suggested[position] ?? '').trim() !== '');
        if (usable) setAnswersState(suggested);
        setFound(shown ? 'answers' : 'nothing');
      } catch {
        // Without a scan the owner fills in the answers.
        setFound('unread');
      }
      setPhase('ask');
    })();
  }, []);

  const generate = async () => {
    setPhase('generating');
    setError('');
    try {
      const answer = await call('site_setup_generate', { name, domain, language, answers });
      // A category without a name is no category.
      const categories = jsonList(answer.categories).filter((category) => jsonText(jsonObject(category).name).trim() !== '');
      setProposal({ ...answer, categories });
      setTicked(categories.map(() => true));
      setPhase('review');
    } catch (reason) {
      setError(`✗ ${errorText(reason)}`);
      setPhase('ask');
    }
  };

  const accept = async () => {
    if (!proposal) return;
    setError('');
    let draft = setSiteSetting(site, 'tone_of_voice', proposal.tone_of_voice ?? {});
    draft = setSiteSetting(draft, 'search_intents', proposal.search_intents ?? []);
    draft = setSiteSetting(draft, 'cluster_size', proposal.cluster_size ?? {});
    draft = setSiteSetting(draft, 'review_mode', proposal.review_mode ?? 'smart');
    draft = setSiteSetting(draft, 'writing_prompts.extra_instructions', jsonText(proposal.extra_instructions));
    draft = setSiteSetting(draft, 'allow_competitor_sources', competitors ? true : undefined);
    const number = (v: Json | undefined, current: number | null) => (typeof v === 'number' ? v : current);
    draft = {
      ...draft,
      min_posts_per_day: number(proposal.min_posts_per_day, draft.min_posts_per_day),
      max_posts_per_day: number(proposal.max_posts_per_day, draft.max_posts_per_day),
      total_posts_target: number(proposal.total_posts_target, draft.total_posts_target),
    };
    let id: number;
    try {
      id = await saveSite(draft);
    } catch (reason) {
      setError(`✗ ${errorText(reason)}`);
      return;
    }
    const categories = jsonList(proposal.categories).map(jsonObject);
    for (const [i, category] of categories.entries()) {
      if (!ticked[i]) continue;
      await call('save_category', {
        category: { site_id: id, name: jsonText(category.name), description: jsonText(category.description) },
      }).catch(() => {});
    }
    goTo('topics', id);
  };

  if (phase === 'scanning') {
    return (
      <div>
        <h1>{t('Getting to know your business')}</h1>
        <BusyNote text={t('I am reading your website to understand your business…')} />
      </div>
    );
  }
  if (phase === 'generating') {
    return (
      <div>
        <h1>{t('Creating your setup')}</h1>
        <BusyNote text={t('The AI is preparing your writing style, categories and schedule…')} />
      </div>
    );
  }
  if (phase === 'review' && proposal) {
    const tone = jsonObject(proposal.tone_of_voice);
    const mode = jsonText(proposal.review_mode);
    const categories = jsonList(proposal.categories).map(jsonObject);
    const style = jsonText(tone.writing_style).trim();
    const descriptors = jsonList(tone.tone_descriptors).map(jsonText).filter((d) => d.trim() !== '').join(', ');
    return (
      <div>
        <h1>{t('This is what I understood')}</h1>
        {jsonText(proposal.summary).trim() !== '' && <StepIntro>{jsonText(proposal.summary)}</StepIntro>}
        <div className="wizard-panel">
          <strong>{t('Writing style')}</strong>:{' '}
          {style !== '' ? (
            <>
              {style}
              {descriptors !== '' && (
                <>
                  <br />
                  {descriptors}
                </>
              )}
            </>
          ) : descriptors !== '' ? (
            descriptors
          ) : (
            <span className="hint">
              {t('The AI proposed none from your answers. Change your answers and try again, or set the writing style later under Sites.')}
            </span>
          )}
        </div>
        <div className="wizard-panel">
          <strong>{t('Schedule')}</strong>: {String(proposal.min_posts_per_day ?? '')}-{String(proposal.max_posts_per_day ?? '')}
          {t('/day')} · <strong>{t('Review mode')}</strong>:{' '}
          {mode === 'draft'
            ? t('you check every article')
            : mode === 'autopilot'
              ? t('the AI publishes everything')
              : t('you only check weak articles')}
        </div>
        <div className="wizard-panel">
          <strong>{t('Categories')}</strong>
          {categories.length === 0 ? (
            <>
              :{' '}
              <span className="hint">
                {t('The AI proposed none from your answers. Change your answers and try again, or add categories later under Categories.')}
              </span>
            </>
          ) : (
            <> ({t('click to remove')})</>
          )}
          <div className="wizard-chips">
            {categories.map((category, i) => (
              <button
                key={`${jsonText(category.name)}-${i}`}
                type="button"
                title={jsonText(category.description)}
                className={ticked[i] ? 'wizard-chip' : 'wizard-chip off'}
                aria-pressed={ticked[i] ?? false}
                onClick={() => setTicked((cur) => cur.map((v, j) => (j === i ? !v : v)))}
              >
                {jsonText(category.name)}
              </button>
            ))}
          </div>
        </div>
        <label className="check">
          <input type="checkbox" checked={competitors} onChange={(e) => setCompetitors(e.target.checked)} />
          <span>
            <strong>{t('Competitors may be named as an external source')}</strong>
            <br />
            <span className="hint">{t('Off (recommended): articles never link to businesses that sell what you sell.')}</span>
          </span>
        </label>
        <p className="hint">{t('You can change all of this later under Sites.')}</p>
        <NoteLine text={error} />
        <div className="row">
          <button type="button" className="btn btn-primary btn-large" onClick={() => void accept()}>
            {t('Looks good, continue')}
          </button>
          <button type="button" className="btn btn-secondary" onClick={() => setPhase('ask')}>
            {t('Change my answers')}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div>
      <h1>{t('Tell me about your business')}</h1>
      <StepIntro>
        {found === 'answers'
          ? t('I already filled in what I could find on your website. Check the answers and correct anything that is wrong.')
          : found === 'resumed'
            ? t('These are your answers so far. Check them and continue.')
            : found === 'nothing'
              ? t('I read your website but found nothing to fill in. Answer the questions below in a few words: that is enough for the AI to set up your writing style and categories.')
              : t('I could not read your website, so nothing is filled in. Answer the questions below in a few words: that is enough for the AI to set up your writing style and categories.')}
      </StepIntro>
      {shownQuestions.map(([position, question, example]) => (
        <label key={position} className="field field-wide">
          <span className="label">{t(question)}</span>
          <textarea
            className="input"
            rows={2}
            placeholder={t(example)}
            value={answers[position]}
            onChange={(e) => {
              const value = e.target.value;
              setAnswers((cur) => cur.map((a, j) => (j === position ? value : a)));
            }}
          />
        </label>
      ))}
      <NoteLine text={error} />
      <button
        type="button"
        className="btn btn-primary btn-large"
        disabled={shownQuestions.every(([position]) => (answers[position] ?? '').trim() === '')}
        onClick={() => void generate()}
      >
        <SparkleMark /> {t('Create my setup')}
      </button>
    </div>
  );
}
