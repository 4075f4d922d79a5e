import { useEffect, useState } from 'react';
import type { ReactNode } from 'react';
import { useUnsavedChanges } from '../../components/unsavedChanges';
import { ErrorState, Field, NoteLine, PageFrame } from '../../components/widgets';
import { LanguageSwitch, useT } from '../../i18n/language';
import { msg } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import { isSavedSecret } from '../../lib/savedSecret';
import { useCommandData } from '../../lib/useCommandData';
import { ModelPicker } from './ModelPicker';
import { changedValues } from './settingsForm';
import type { SettingsMap } from './settingsForm';

const reviewCards = [
  {
    value: 'draft',
    title: msg('First draft'),
    text: msg('Every article stops for your review. Nothing is approved or published automatically — use it as a writing assistant.'),
  },
  {
    value: 'smart',
    title: msg('Smart (default)'),
    text: msg('Articles that pass the quality checks are approved; the rest wait for you. Publishing follows the switch below.'),
  },
  {
    value: 'autopilot',
    title: msg('Autopilot'),
    text: msg('The AI approves, rewrites weak articles by itself and publishes. You only look when you want to.'),
  },
];

const loadSettings = async (): Promise<SettingsMap> => (await call('get_settings')) ?? {};

export function SettingsView() {
  const t = useT();
  // Kept while the view is closed and loaded again on every change and once the app is back.
  const stored = useCommandData<SettingsMap>(loadSettings, {}, 'settings');
  // What this view saved shows at once, until the next load brings it.
  const [justSaved, setJustSaved] = useState<SettingsMap>({});
  useEffect(() => setJustSaved({}), [stored.data]);
  const loaded = { ...stored.data, ...justSaved };
  const [edits, setEdits] = useState<SettingsMap>({});
  const [saved, setSaved] = useState(false);
  const [note, setNote] = useState('');
  useUnsavedChanges(Object.keys(changedValues(loaded, edits)).length > 0);

  const value = (key: string): string | undefined => (key in edits ? edits[key] : loaded[key]);
  const text = (key: string, shown = ''): string => value(key) || shown;
  const set = (key: string, next: string) => {
    setEdits((current) => ({ ...current, [key]: next }));
    setSaved(false);
  };
  const ticked = (key: string, byDefault: boolean) => {
    const v = value(key);
    return byDefault ? v !== '0' : v === '1';
  };

  const save = async () => {
    const values = changedValues(loaded, edits);
    try {
      await call('save_settings', { values });
      setJustSaved((current) => ({ ...current, ...values }));
      setEdits({});
      setSaved(true);
      setNote('');
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  // A saved key is shown as the marker: left as it is, saving keeps the key.
  const secret = (key: string, label: string, placeholder = '') => (
    <Field label={label} hint={isSavedSecret(value(key)) ? t('Saved. Type a new value to replace it.') : undefined}>
      <input
        className="input mono"
        type="password"
        autoComplete="off"
        placeholder={placeholder}
        value={text(key)}
        onChange={(e) => set(key, e.target.value)}
      />
    </Field>
  );
  const plain = (key: string, label: string, placeholder = '') => (
    <Field label={label}>
      <input
        className="input mono"
        type="text"
        autoComplete="off"
        spellCheck={false}
        placeholder={placeholder}
        value={text(key)}
        onChange={(e) => set(key, e.target.value)}
      />
    </Field>
  );
  const choice = (key: string, label: string, shown: string, options: [string, string][], hint?: ReactNode) => (
    <Field label={label} hint={hint}>
      <select className="input" value={text(key, shown)} onChange={(e) => set(key, e.target.value)}>
        {options.map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
    </Field>
  );
  // A choice whose options are sentences: each one wraps in full, where a select cuts the chosen
  // one to its own width (at 200 % zoom and in the longer languages).
  const radios = (key: string, label: string, shown: string, options: [string, string][]) => (
    <div className="field">
      <span className="label" id={`${key}-label`}>
        {label}
      </span>
      <div className="choice-list" role="radiogroup" aria-labelledby={`${key}-label`}>
        {options.map(([v, l]) => (
          <label key={v} className="check">
            <input type="radio" name={key} checked={text(key, shown) === v} onChange={() => set(key, v)} />
            {l}
          </label>
        ))}
      </div>
    </div>
  );
  const number = (key: string, label: string, shown: string, min?: number, max?: number) => (
    <Field label={label}>
      <input
        className="input"
        type="number"
        min={min}
        max={max}
        value={text(key, shown)}
        onChange={(e) => set(key, e.target.value)}
      />
    </Field>
  );
  const checkbox = (key: string, label: string, byDefault: boolean) => (
    <label className="check">
      <input
        type="checkbox"
        checked={ticked(key, byDefault)}
        onChange={(e) => set(key, e.target.checked ? '1' : '0')}
      />
      {label}
    </label>
  );

  const anthropicKey = text('anthropic_api_key');
  const openaiKey = text('openai_api_key');
  const imageKey = text('image_api_key') || openaiKey;
  const imageKeySetting = text('image_api_key') ? 'image_api_key' : 'openai_api_key';
  const imageTextKey = text('image_text_api_key') || anthropicKey;
  const imageTextKeySetting = text('image_text_api_key') ? 'image_text_api_key' : 'anthropic_api_key';
  const reviewMode = text('review_mode', 'smart');

  return (
    <PageFrame
      title={t('Settings')}
      actions={
        <button type="button" className="btn btn-primary" onClick={save}>
          {saved ? `✓ ${t('Saved')}` : t('Save')}
        </button>
      }
    >
      <NoteLine text={note} />
      {/* Never loaded: the form would show empty fields for settings that may well be set. */}
      {!stored.loaded && stored.error && <ErrorState error={stored.error} retry={stored.reload} />}
      {stored.loaded && (
      <div className="card form-card">
        <Field label={t('Language')}>
          <LanguageSwitch />
        </Field>
        {choice(
          'text_provider',
          t('Text provider'),
          'anthropic',
          [
            ['anthropic', t('Claude (Anthropic API)')],
            ['openai', t('ChatGPT (OpenAI)')],
          ],
          t('This model writes the articles. You can fill in both and switch any time.'),
        )}
        <fieldset className="box">
          <legend>{t('Claude (Anthropic)')}</legend>
          {secret('anthropic_api_key', t('Anthropic API key'), 'sk-ant-…')}
          <ModelPicker
            label={t('Claude model')}
            provider="anthropic"
            apiKey={anthropicKey}
            value={text('anthropic_model')}
            defaultModel="claude-sonnet-5-5"
            onChange={(m) => set('anthropic_model', m)}
          />
        </fieldset>
        <fieldset className="box">
          <legend>{t('ChatGPT (OpenAI)')}</legend>
          {secret('openai_api_key', t('OpenAI API key (embeddings for the style library, text and images)'), 'sk-…')}
          <p className="hint">
            {t('Keys are stored only on this computer. Anthropic has no embeddings API, so the vector library and images still use OpenAI.')}
          </p>
          <ModelPicker
            label={t('ChatGPT model')}
            provider="openai"
            apiKey={openaiKey}
            value={text('openai_model')}
            defaultModel="gpt-4o"
            onChange={(m) => set('openai_model', m)}
          />
        </fieldset>
        {secret('serper_api_key', t('Serper API key (optional, enables competitor analysis)'))}
        {secret('pixabay_api_key', t('Pixabay API key (optional, free stock photos are tried before AI images)'))}
        <fieldset className="box">
          <legend>{t('Hosted delivery queue')}</legend>
          <p className="hint">
            {t('Articles with a future date wait there until the site fetches them. Enter the address and the key you received for the service.')}
          </p>
          {plain('queue_api_url', t('Queue server address'), 'https://…/api')}
          {secret('queue_api_key', t('Queue API key'))}
        </fieldset>
        <fieldset className="box">
          <legend>{t('Images')}</legend>
          <p className="hint">
            {t('Claude cannot create pictures. ChatGPT (OpenAI) creates them, and Claude or ChatGPT writes the descriptions and alt texts. A field you leave empty uses your main key from above.')}
          </p>
          {secret('image_api_key', t('ChatGPT / OpenAI key — creates the pictures'))}
          {secret('image_text_api_key', t('Claude key — writes picture descriptions and alt texts'))}
          <div className="two-columns">
            <ModelPicker
              label={t('Claude model for picture texts')}
              provider="anthropic"
              apiKey={imageTextKey}
              keySetting={imageTextKeySetting}
              value={text('image_text_anthropic_model')}
              defaultModel={text('anthropic_model') || 'claude-sonnet-5-5'}
              onChange={(m) => set('image_text_anthropic_model', m)}
            />
            <ModelPicker
              label={t('ChatGPT model for picture texts')}
              provider="openai"
              apiKey={imageKey}
            keySetting={imageKeySetting}
              value={text('image_text_openai_model')}
              defaultModel="gpt-4o-mini"
              onChange={(m) => set('image_text_openai_model', m)}
            />
          </div>
          {choice('image_text_provider', t('Picture texts are written by'), '', [
            ['', t('Your main text model')],
            ['anthropic', t('Claude')],
            ['openai', t('ChatGPT')],
          ])}
          <ModelPicker
            label={t('Image model')}
            provider="openai"
            kind="image"
            apiKey={imageKey}
            keySetting={imageKeySetting}
            value={text('image_model')}
            defaultModel="gpt-image-1-mini"
            onChange={(m) => set('image_model', m)}
          />
          <div className="two-columns">
            {choice('image_quality', t('Quality'), 'medium', [
              ['low', t('low')],
              ['medium', t('medium')],
              ['high', t('high')],
            ])}
            {choice('image_size', t('Size'), '1536x1024', [
              ['1536x1024', `${t('landscape')} 1536×1024`],
              ['1024x1024', `${t('square')} 1024×1024`],
              ['1024x1536', `${t('portrait')} 1024×1536`],
            ])}
          </div>
        </fieldset>
        <p className="hint">{t('Which steps run (research, reviews, images, …) is set under Pipeline.')}</p>
        <div className="two-columns">
          {number('quality_threshold', t('Quality threshold (0-100)'), '70', 0, 100)}
          {number('max_external_references', t('External links per article (0-5)'), '0', 0, 5)}
        </div>
        {choice(
          'external_link_rel',
          t('External links are'),
          'nofollow',
          [
            ['nofollow', 'nofollow'],
            ['dofollow', 'dofollow'],
          ],
          t('Applies to all links to other websites in new articles. You can set the number of external links per article in the article itself.'),
        )}
        {checkbox('allow_brief_resend', t('Allow resending/regenerating briefs'), true)}
        {checkbox('auto_retry', t('Automatically retry failed briefs (up to 3 times)'), true)}
        <hr />
        {checkbox('auto_generate', t('Automatically write queued articles while the app is open'), false)}
        {number('lead_days', t('Write articles this many days ahead of their publish date'), '7', 0)}
        <div className="field">
          <span className="label">{t('How much should the AI decide?')}</span>
          <div className="option-cards" role="radiogroup">
            {reviewCards.map((card) => (
              <label key={card.value} className={reviewMode === card.value ? 'option-card current' : 'option-card'}>
                <input
                  type="radio"
                  name="review_mode"
                  checked={reviewMode === card.value}
                  onChange={() => set('review_mode', card.value)}
                />
                <strong>{t(card.title)}</strong>
                <span className="hint">{t(card.text)}</span>
              </label>
            ))}
          </div>
        </div>
        {reviewMode === 'autopilot' && (
          <div className="two-columns">
            {number('autopilot_rewrites', t('Automatic rewrites per article (0-3)'), '1', 0, 3)}
            {choice('autopilot_on_fail', t('If it is still below the threshold'), 'hold', [
              ['hold', t('Hold it for my review')],
              ['publish', t('Publish it anyway')],
            ])}
          </div>
        )}
        <p className="hint">
          {t('You can choose a different mode per site (Sites → Publishing). You can always edit an article by hand before it goes out.')}
        </p>
        {choice('wordpress_status', t('Status in WordPress when publishing'), 'publish', [
          ['publish', t('Published')],
          ['draft', t('Draft (finish it in WordPress)')],
          ['pending', t('Pending review')],
        ])}
        {radios('schedule_mode', t('When are articles written?'), 'ahead', [
          ['ahead', t('Ahead of time (everything planned within the "days ahead" below)')],
          ['daily', t('Like the web app: only what is due today, max 5 per site per day, spread 07:00-21:00')],
        ])}
        {checkbox('auto_translate', t("Translate published articles into the site's language versions"), true)}
        {checkbox(
          'auto_publish',
          t('Automatically send finished articles to the site (articles with a future date are queued at the hosted delivery queue)'),
          false,
        )}
      </div>
      )}
    </PageFrame>
  );
}
