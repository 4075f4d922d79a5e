// The welcome page and the AI keys of the set-up wizard.

import { useState } from 'react';
import { LiveResult, NoteLine } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { msg } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import { attempt, StepIntro } from './wizardShared';
import type { StepProps } from './wizardShared';

export function WelcomeStep({ next }: StepProps) {
  const t = useT();
  const points = [
    msg('Connect your AI (one key for writing, one for pictures)'),
    msg('Connect your website'),
    msg('Tell the AI about your business'),
    msg('Pick topics and let the AI write your first article'),
  ];
  return (
    <div>
      <h1>{t('Welcome to Quorvane')}</h1>
      <StepIntro>
        {t('In about 10 minutes you will go from nothing to a finished article on your own website. I will guide you, you only have to answer a few simple questions.')}
      </StepIntro>
      <ol className="wizard-points">
        {points.map((point, i) => (
          <li key={point}>
            <span className="wizard-number">{i + 1}</span>
            {t(point)}
          </li>
        ))}
      </ol>
      <button type="button" className="btn btn-primary btn-large" onClick={() => next()}>
        {t("Let's start")}
      </button>
    </div>
  );
}

type KeyName = 'anthropic' | 'openai' | 'pixabay' | 'serper';
type KeyState = 'idle' | 'testing' | 'ok' | 'bad';

const keyCards: {
  key: KeyName;
  title: string;
  tag: string;
  tagClass: string;
  reason: string;
  link: string;
  url: string;
  placeholder: string;
}[] = [
  {
    key: 'anthropic',
    title: 'Claude (Anthropic)',
    tag: msg('Required'),
    tagClass: 'tag-red',
    reason: msg('Claude writes your articles. It is the best AI for natural, human-sounding text.'),
    link: msg('Get a Claude key'),
    url: 'https://console.anthropic.com/settings/keys',
    placeholder: 'sk-ant-…',
  },
  {
    key: 'openai',
    title: 'ChatGPT (OpenAI)',
    tag: msg('Recommended'),
    tagClass: 'tag-indigo',
    reason: msg('ChatGPT makes the pictures for your articles. Without it, only free stock photos can be used.'),
    link: msg('Get an OpenAI key'),
    url: 'https://platform.openai.com/api-keys',
    placeholder: 'sk-…',
  },
  {
    key: 'pixabay',
    title: 'Pixabay',
    tag: msg('Optional'),
    tagClass: 'tag-grey',
    reason: msg('Free stock photos for your articles. It is free to sign up.'),
    link: msg('Get a Pixabay key'),
    url: 'https://pixabay.com/api/docs/',
    placeholder: '',
  },
  {
    key: 'serper',
    title: 'Serper',
    tag: msg('Optional'),
    tagClass: 'tag-grey',
    reason: msg('Lets the AI look at what Google shows for your topic, so articles can beat the competition.'),
    link: msg('Get a Serper key'),
    url: 'https://serper.dev/api-key',
    placeholder: '',
  },
];

export function KeysStep({ settings, reloadSettings, next }: StepProps) {
  const t = useT();
  const [values, setValues] = useState<Record<KeyName, string>>(() => ({
    anthropic: settings.anthropic_api_key ?? '',
    openai: settings.openai_api_key ?? '',
    pixabay: settings.pixabay_api_key ?? '',
    serper: settings.serper_api_key ?? '',
  }));
  const [states, setStates] = useState<Record<KeyName, KeyState>>(() => ({
    anthropic: settings.anthropic_api_key ? 'ok' : 'idle',
    openai: settings.openai_api_key ? 'ok' : 'idle',
    pixabay: settings.pixabay_api_key ? 'ok' : 'idle',
    serper: settings.serper_api_key ? 'ok' : 'idle',
  }));
  const [errors, setErrors] = useState<Partial<Record<KeyName, string>>>({});
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const test = async (key: KeyName) => {
    setStates((s) => ({ ...s, [key]: 'testing' }));
    setErrors((e) => ({ ...e, [key]: '' }));
    const apiKey = values[key].trim();
    try {
      if (key === 'anthropic' || key === 'openai') await call('list_models', { provider: key, apiKey });
      else await call('test_api_key', { provider: key, apiKey });
      setStates((s) => ({ ...s, [key]: 'ok' }));
    } catch (reason) {
      setStates((s) => ({ ...s, [key]: 'bad' }));
      setErrors((e) => ({ ...e, [key]: errorText(reason) }));
    }
  };

  const blocked = keyCards.some(
    ({ key }) => values[key].trim() !== '' && (states[key] === 'testing' || states[key] === 'bad'),
  );
  const canContinue = states.anthropic === 'ok' && !blocked && !busy;

  const save = () => {
    setBusy(true);
    void attempt(setError, async () => {
      const stored: Record<string, string> = { text_provider: 'anthropic' };
      for (const { key } of keyCards) if (values[key].trim() !== '') stored[`${key}_api_key`] = values[key].trim();
      await call('save_settings', { values: stored });
      reloadSettings();
      next();
    }).finally(() => setBusy(false));
  };

  return (
    <div>
      <h1>{t('Connect your AI')}</h1>
      <StepIntro>
        {t('Quorvane uses the AI services below. You pay them directly for what you use (usually a few cents per article). Your keys stay on this computer.')}
      </StepIntro>
      <div className="wizard-keys">
        {keyCards.map((card) => (
          <div key={card.key} className="wizard-key">
            <div className="wizard-key-head">
              <strong>{card.title}</strong>
              <span className={`wizard-tag ${card.tagClass}`}>{t(card.tag)}</span>
            </div>
            <p className="hint">{t(card.reason)}</p>
            <div className="row">
              <input
                className="input"
                type="password"
                aria-label={card.title}
                autoComplete="off"
                placeholder={card.placeholder || t('Paste your key here')}
                value={values[card.key]}
                onChange={(e) => {
                  const value = e.target.value;
                  setValues((v) => ({ ...v, [card.key]: value }));
                  setStates((s) => ({ ...s, [card.key]: 'idle' }));
                }}
              />
              <button
                type="button"
                className="btn btn-secondary"
                disabled={values[card.key].trim() === '' || states[card.key] === 'testing'}
                onClick={() => void test(card.key)}
              >
                {states[card.key] === 'testing' ? t('Testing…') : t('Test')}
              </button>
            </div>
            <div className="wizard-key-foot">
              <button type="button" className="link-button" onClick={() => void call('open_url', { url: card.url }).catch(() => {})}>
                {t(card.link)}
              </button>
              {states[card.key] === 'ok' && <LiveResult className="text-green">✓ {t('Works')}</LiveResult>}
              {states[card.key] === 'bad' && (
                <LiveResult failed className="text-red">
                  ✗ {t('This key does not work')}
                </LiveResult>
              )}
            </div>
            {states[card.key] === 'bad' && errors[card.key] && <p className="hint">{errors[card.key]}</p>}
          </div>
        ))}
      </div>
      <p className="hint">
        {t("Tip: for each key you need to add a few euros of credit on the provider's website before it works.")}
      </p>
      <NoteLine text={error} />
      <div className="row">
        <button type="button" className="btn btn-primary btn-large" disabled={!canContinue} onClick={save}>
          {t('Continue')}
        </button>
        {states.anthropic !== 'ok' && <span className="hint">{t('Add and test your Claude key to continue.')}</span>}
      </div>
    </div>
  );
}
