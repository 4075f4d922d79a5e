// The guided set-up: from AI keys to a first article, full-window. The setting wizard_progress
// (mode "first") or site_wizard_progress (mode "site", "Set up a new website") holds where the
// owner is: the step, the site, what the website step detected, the name and address typed before
// the site is saved, the connection that passed its test, and the brand step's answers. A reload
// or a restart resumes there with them, on the site it made: the same wizard never makes a second
// site.

import { useCallback, useEffect, useRef, useState } from 'react';
import { logoUrl } from '../../components/logo';
import { LanguageSwitch, useLanguage, useT } from '../../i18n/language';
import { msg } from '../../i18n/translate';
import { call } from '../../lib/commandClient';
import type { PlatformDetection } from '../../lib/records';
import { parseJsonOr } from '../../lib/format';
import { useCommandData } from '../../lib/useCommandData';
import { newSiteDefaults } from '../sites/siteDraft';
import type { SiteDraft } from '../sites/siteDraft';
import { KeysStep, WelcomeStep } from './KeysStep';
import { ArticleStep, DoneStep, KnowledgeStep, TopicsStep } from './LaterSteps';
import { BrandStep } from './BrandStep';
import { ConnectStep, SiteStep } from './SiteSteps';
import { countryForLanguage, saveDraft } from './wizardShared';
import type { StepId, StepProps, WizardMode } from './wizardShared';
import './wizard.css';

const wizardSteps: [StepId, string][] = [
  ['welcome', msg('Welcome')],
  ['keys', msg('AI keys')],
  ['site', msg('Your website')],
  ['plugin', msg('Connect')],
  ['brand', msg('Your brand')],
  ['topics', msg('Topics')],
  ['knowledge', msg('Your knowledge')],
  ['article', msg('First article')],
  ['done', msg('Done')],
];

// How long typing pauses before the typed answers are stored.
const TYPING_PAUSE_MS = 500;

/** The stored progress; members without a value are left out. */
interface StoredProgress {
  step: string;
  siteId: number;
  detection?: PlatformDetection;
  typed?: { name: string; domain: string };
  answers?: string[];
  /** The platform and address whose connection test passed. */
  connected?: string;
}

/** The setting that holds a wizard's progress. */
export const progressSetting = (mode: WizardMode) => (mode === 'first' ? 'wizard_progress' : 'site_wizard_progress');

function withMember<K extends 'detection' | 'typed' | 'answers' | 'connected'>(
  progress: StoredProgress,
  key: K,
  value: StoredProgress[K] | undefined,
): StoredProgress {
  const next: StoredProgress = { ...progress };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
}

const isText = (value: unknown): value is string => typeof value === 'string';

/** The stored progress as far as it is valid; an unreadable one is a wizard not started. */
function readProgress(text: string): StoredProgress {
  const saved = parseJsonOr<Record<string, unknown>>(text, {}) ?? {};
  const progress: StoredProgress = {
    step: isText(saved.step) ? saved.step : '',
    siteId: typeof saved.siteId === 'number' ? saved.siteId : 0,
  };
  const detection = saved.detection;
  if (typeof detection === 'object' && detection !== null && !Array.isArray(detection))
    progress.detection = detection as PlatformDetection;
  const typed = saved.typed as Record<string, unknown> | undefined;
  if (typed && isText(typed.name) && isText(typed.domain)) progress.typed = { name: typed.name, domain: typed.domain };
  if (Array.isArray(saved.answers) && saved.answers.length === 8 && saved.answers.every(isText))
    progress.answers = saved.answers;
  if (isText(saved.connected)) progress.connected = saved.connected;
  return progress;
}

interface Props {
  mode: WizardMode;
  exit: (view?: string) => void;
}

export function SetupWizard({ mode, exit }: Props) {
  const t = useT();
  const [language] = useLanguage();
  const steps = wizardSteps.filter(([id]) => mode === 'first' || id !== 'welcome');
  const [step, setStep] = useState<StepId | null>(null);
  // A failed first read starts the wizard as on a new install.
  const {
    data: storedSettings,
    error: settingsError,
    reload: reloadSettings,
  } = useCommandData<Record<string, string> | null>(
    useCallback(() => call('get_settings'), []),
    null,
  );
  const settings = storedSettings ?? (settingsError ? {} : null);
  const [site, setSite] = useState<SiteDraft>(() => ({
    ...newSiteDefaults(),
    language,
    country: countryForLanguage(language),
  }));
  const [detection, setDetectionState] = useState<PlatformDetection | null>(null);
  const [briefId, setBriefId] = useState<number | null>(null);
  const chosen = useRef(false);
  // What the stored progress holds besides the step; written with every step change, and a
  // moment after the owner stops typing.
  const kept = useRef<StoredProgress>({ step: 'welcome', siteId: 0 });
  const typingTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const storeProgress = () => {
    clearTimeout(typingTimer.current);
    const progress = kept.current.step === 'done' ? '' : JSON.stringify(kept.current);
    call('save_settings', { values: { [progressSetting(mode)]: progress } }).catch(() => {});
  };
  const storeSoon = () => {
    clearTimeout(typingTimer.current);
    typingTimer.current = setTimeout(storeProgress, TYPING_PAUSE_MS);
  };
  useEffect(() => () => clearTimeout(typingTimer.current), []);
  const setDetection = (next: PlatformDetection | null) => {
    setDetectionState(next);
    kept.current = withMember(kept.current, 'detection', next ?? undefined);
  };
  const keepConnection = (connection: string | null) => {
    kept.current = withMember(kept.current, 'connected', connection ?? undefined);
    storeProgress();
  };
  const keepAnswers = (answers: string[]) => {
    kept.current = withMember(kept.current, 'answers', answers.some((a) => a.trim() !== '') ? answers : undefined);
    storeSoon();
  };

  // The name and address typed on the website step, until the site is saved.
  useEffect(() => {
    if (step !== 'site' || site.id || !chosen.current) return;
    const typed = site.name.trim() || site.domain.trim() ? { name: site.name, domain: site.domain } : undefined;
    if (JSON.stringify(typed) === JSON.stringify(kept.current.typed)) return;
    kept.current = withMember(kept.current, 'typed', typed);
    storeSoon();
  }, [step, site.name, site.domain, site.id]);

  // Until the site is saved its article language is the interface language, so a switch of
  // the latter (on the welcome page, say) carries over.
  useEffect(() => {
    setSite((draft) => (draft.id ? draft : { ...draft, language, country: countryForLanguage(language) }));
  }, [language]);


  // The first step, once the settings are there.
  useEffect(() => {
    if (!settings || chosen.current) return;
    chosen.current = true;
    const firstStep: StepId = mode === 'first' ? 'welcome' : settings.anthropic_api_key ? 'site' : 'keys';
    const saved = readProgress(settings[progressSetting(mode)] ?? '');
    const savedStep = steps.find(([id]) => id === saved.step)?.[0];
    if (!savedStep) {
      setStep(firstStep);
      return;
    }
    kept.current = { ...saved, step: savedStep };
    if (saved.detection) setDetectionState(saved.detection);
    // Before the website is saved there is no site to look up: the typed name and address return.
    if (saved.siteId <= 0) {
      if (!['welcome', 'keys', 'site'].includes(savedStep)) {
        setStep(firstStep);
        return;
      }
      if (saved.typed) setSite((draft) => ({ ...draft, name: saved.typed?.name ?? '', domain: saved.typed?.domain ?? '' }));
      setStep(savedStep);
      return;
    }
    call('list_sites').then(
      (sites) => {
        const found = sites.find((s) => s.id === saved.siteId);
        if (!found) {
          setStep(firstStep);
          return;
        }
        const { article_count: _articles, pending_count: _pending, ...row } = found;
        setSite(row);
        setStep(savedStep);
      },
      () => setStep(firstStep),
    );
  }, [settings]);

  const goTo = (next: StepId, siteId?: number) => {
    setStep(next);
    const id = siteId ?? site.id ?? 0;
    kept.current = { ...kept.current, step: next, siteId: id };
    if (id > 0) kept.current = withMember(kept.current, 'typed', undefined);
    storeProgress();
  };
  const index = steps.findIndex(([id]) => id === step);
  const nextStep = (siteId?: number) => {
    const following = steps[index + 1];
    if (following) goTo(following[0], siteId);
  };
  const leave = (view?: string) => {
    clearTimeout(typingTimer.current);
    call('save_settings', { values: { onboarding_done: '1', [progressSetting(mode)]: '' } })
      .catch(() => {})
      .finally(() => exit(view));
  };
  const saveSite = async (draft?: SiteDraft) => {
    const toSave = draft ?? site;
    const id = await saveDraft(toSave);
    setSite({ ...toSave, id });
    return id;
  };

  if (!step || !settings) {
    return (
      <div className="wizard-page">
        <div className="wizard-column">
          <span className="spinner" role="status" aria-label={t('Loading…')} />
        </div>
      </div>
    );
  }

  const props: StepProps = {
    site,
    setSite,
    saveSite,
    settings,
    reloadSettings,
    detection,
    setDetection,
    savedAnswers: kept.current.answers ?? null,
    keepAnswers,
    passedConnection: kept.current.connected ?? null,
    keepConnection,
    next: nextStep,
    goTo,
    leave,
    briefId,
    setBriefId,
  };
  const current = steps[index];
  const back = index > 0 && step !== 'article' && step !== 'done' ? steps[index - 1] : undefined;

  return (
    <div className="wizard-page">
      <div className="wizard-column">
        <header className="wizard-head">
          <img className="wizard-logo" src={logoUrl} alt="Quorvane" />
          <div className="wizard-head-actions">
            <LanguageSwitch />
            {step !== 'done' && (
              <button type="button" className="link-button" onClick={() => leave()}>
                {mode === 'first' ? t("I'll do this later") : t('Cancel')}
              </button>
            )}
          </div>
        </header>
        <div className="wizard-progress" aria-hidden="true">
          {steps.map(([id], i) => (
            <span key={id} className={i <= index ? 'filled' : ''} />
          ))}
        </div>
        <p className="wizard-step-label">
          {t('Step {n} of {m}', { n: index + 1, m: steps.length })}: {current ? t(current[1]) : ''}
        </p>
        <section className="wizard-card">
          {step === 'welcome' && <WelcomeStep {...props} />}
          {step === 'keys' && <KeysStep {...props} />}
          {step === 'site' && <SiteStep {...props} />}
          {step === 'plugin' && <ConnectStep {...props} />}
          {step === 'brand' && <BrandStep {...props} />}
          {step === 'topics' && <TopicsStep {...props} />}
          {step === 'knowledge' && <KnowledgeStep {...props} />}
          {step === 'article' && <ArticleStep {...props} />}
          {step === 'done' && <DoneStep {...props} />}
        </section>
        {back && (
          <button type="button" className="link-button wizard-back" onClick={() => goTo(back[0])}>
            ← {t('Back')}
          </button>
        )}
      </div>
    </div>
  );
}
