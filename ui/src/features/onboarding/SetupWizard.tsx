// The guided set-up: from AI keys to a first article, full-window. In mode "first" every step
// change is stored in the setting wizard_progress, so a restart resumes at the same step.

import { useCallback, useEffect, useRef, useState } from 'react';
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
  const [detection, setDetection] = useState<PlatformDetection | null>(null);
  const [briefId, setBriefId] = useState<number | null>(null);
  const chosen = useRef(false);

  // Until the site is saved its article language is the interface language, so a switch of
  // the latter (on the welcome page, say) carries over.
  useEffect(() => {
    setSite((draft) => (draft.id ? draft : { ...draft, language, country: countryForLanguage(language) }));
  }, [language]);


  // The first step, once the settings are there.
  useEffect(() => {
    if (!settings || chosen.current) return;
    chosen.current = true;
    if (mode === 'site') {
      setStep(settings.anthropic_api_key ? 'site' : 'keys');
      return;
    }
    const saved = parseJsonOr<{ step?: unknown; siteId?: unknown }>(settings.wizard_progress ?? '', {});
    const savedStep = steps.find(([id]) => id === saved?.step)?.[0];
    const savedSite = typeof saved?.siteId === 'number' ? saved.siteId : 0;
    if (!savedStep || savedSite <= 0) {
      setStep('welcome');
      return;
    }
    call('list_sites').then(
      (sites) => {
        const found = sites.find((s) => s.id === savedSite);
        if (!found) {
          setStep('welcome');
          return;
        }
        const { article_count: _articles, pending_count: _pending, ...row } = found;
        setSite(row);
        setStep(savedStep);
      },
      () => setStep('welcome'),
    );
  }, [settings]);

  const goTo = (next: StepId, siteId?: number) => {
    setStep(next);
    if (mode !== 'first') return;
    const progress = next === 'done' ? '' : JSON.stringify({ step: next, siteId: siteId ?? site.id ?? 0 });
    call('save_settings', { values: { wizard_progress: progress } }).catch(() => {});
  };
  const index = steps.findIndex(([id]) => id === step);
  const nextStep = (siteId?: number) => {
    const following = steps[index + 1];
    if (following) goTo(following[0], siteId);
  };
  const leave = (view?: string) => {
    call('save_settings', { values: { onboarding_done: '1', wizard_progress: '' } })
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
          <span className="spinner" aria-label={t('Loading…')} />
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
          <img className="wizard-logo" src="/logo.png" alt="Quorvane" />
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
