import { useCallback, useEffect, useRef, useState } from 'react';
import { useT } from '../../i18n/language';
import { call, errorText } from '../../lib/commandClient';
import type { TaggedModel } from './api';
import { fallbackModels, keyCanLoad, modelLists } from './settingsForm';

interface Props {
  provider: 'anthropic' | 'openai';
  apiKey: string;
  /** The saved key that `apiKey` stands for when it is the saved-secret marker. */
  keySetting?: string;
  value: string;
  onChange: (model: string) => void;
  kind?: 'chat' | 'image';
  defaultModel: string;
  label: string;
}

const OTHER = '__other__';

export function ModelPicker({ provider, apiKey, keySetting, value, onChange, kind = 'chat', defaultModel, label }: Props) {
  const t = useT();
  const fallback = kind === 'image' ? fallbackModels['openai-image'] : fallbackModels[provider];
  const [recommended, setRecommended] = useState<TaggedModel[]>(fallback);
  const [all, setAll] = useState<string[]>([]);
  const [status, setStatus] = useState<'idle' | 'loading' | 'live' | 'error'>('idle');
  const [error, setError] = useState('');
  const [freeText, setFreeText] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const latest = useRef(0);

  const load = useCallback(() => {
    const request = ++latest.current;
    setStatus('loading');
    const key = apiKey.trim();
    call('list_models', { provider, apiKey: key === '' ? null : key, ...(keySetting ? { keySetting } : {}) }).then(
      (answer) => {
        if (request !== latest.current) return;
        const lists = modelLists(answer ?? {}, kind, fallback);
        setRecommended(lists.recommended);
        setAll(lists.all);
        setStatus('live');
      },
      (reason: unknown) => {
        if (request !== latest.current) return;
        setError(errorText(reason));
        setStatus('error');
      },
    );
  }, [apiKey, keySetting, provider, kind, fallback]);

  // Loads by itself when shown, when the provider changes, and when the key grows past 8
  // characters; further typing does not load again.
  const canLoad = keyCanLoad(apiKey);
  const loadRef = useRef(load);
  loadRef.current = load;
  useEffect(() => {
    if (canLoad) loadRef.current();
  }, [canLoad, provider]);

  const current = value || defaultModel;
  const recommendedIds = recommended.map((m) => m.id);
  const extra = all.filter((id) => !recommendedIds.includes(id));
  const shownExtra = showAll ? extra : [];
  const showCurrent = !recommendedIds.includes(current) && !shownExtra.includes(current);

  return (
    <div className="model-picker">
      <span className="label">{label}</span>
      <div className="row">
        {freeText ? (
          <input
            className="input"
            aria-label={label}
            value={value}
            placeholder={defaultModel}
            onChange={(e) => onChange(e.target.value)}
          />
        ) : (
          <select
            className="input"
            aria-label={label}
            value={current}
            onChange={(e) => {
              if (e.target.value === OTHER) setFreeText(true);
              else onChange(e.target.value);
            }}
          >
            {showCurrent && <option value={current}>{current}</option>}
            <optgroup label={t('Recommended for article writing')}>
              {recommended.map((m) => (
                <option key={m.id} value={m.id}>
                  {m.id} — {t(m.tag)}
                </option>
              ))}
            </optgroup>
            {shownExtra.length > 0 && (
              <optgroup label={t('More models')}>
                {shownExtra.map((id) => (
                  <option key={id} value={id}>
                    {id}
                  </option>
                ))}
              </optgroup>
            )}
            <option value={OTHER}>{t('Other…')}</option>
          </select>
        )}
        {freeText ? (
          <button type="button" className="btn btn-secondary" onClick={() => setFreeText(false)}>
            {t('Choose from list')}
          </button>
        ) : (
          <button type="button" className="btn btn-secondary" disabled={status === 'loading'} onClick={load}>
            {status === 'loading' ? t('Loading…') : t('Refresh list')}
          </button>
        )}
      </div>
      <span className={status === 'error' ? 'hint hint-error' : 'hint'}>
        {status === 'live'
          ? t("The best choices from your key's models.")
          : status === 'error'
            ? `✗ ${error} — ${t('showing the standard list.')}`
            : t('Standard list. Enter your key and press Refresh to see the models your key can use.')}
      </span>
      {status === 'live' && all.length > recommended.length && (
        <label className="check">
          <input type="checkbox" checked={showAll} onChange={(e) => setShowAll(e.target.checked)} />
          {t('Show all {total} models your key returns', { total: all.length })}
        </label>
      )}
    </div>
  );
}
