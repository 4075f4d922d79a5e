import { useState } from 'react';
import { Check, Copy, Eye, EyeOff } from 'lucide-react';
import { CopyableText } from '../../components/CopyButton';
import { Field, LiveResult, NoteWords } from '../../components/widgets';
import { ownerError, ownerErrorText, ownerNoteText } from '../../i18n/errorTexts';
import { useLanguage, useT } from '../../i18n/language';
import { noteText, useNote } from '../../i18n/note';
import type { NoteText, SetNote } from '../../i18n/note';
import { call, errorText } from '../../lib/commandClient';
import type { JsonObject } from '../../lib/commandTypes';
import type { PlatformDetection } from '../../lib/records';
import { isSavedSecret, siteSecretOf } from '../../lib/savedSecret';
import {
  domainWithFolder,
  generateSecret,
  plainPermalinksAddress,
  suggestedWebhookUrl,
  validateHeaderName,
  validatePayloadTemplate,
  validateSecret,
  validateWebhookUrl,
  withoutEnding,
} from '../../lib/siteChecks';
import { IssueLine } from './IssueLine';
import { connectionHint, guideOf, platformGuides, templateVariables } from './platformGuides';
import { platformOf, setPlatform, setSiteSetting, siteSetting } from './siteDraft';
import type { SiteDraft } from './siteDraft';
import { jsonText } from '../../lib/json';

interface Props {
  site: SiteDraft;
  setSite: (change: (site: SiteDraft) => SiteDraft) => void;
  setNote: SetNote;
  goToStep: (step: number) => void;
  navigate?: (view: string) => void;
}

// Settings members, which hold any JSON.
const EXAMPLE_API = 'https://api.mywebsite.com/articles';
const EXAMPLE_STORE = 'https://my-quorvane-app.example.com/api/article';
const TEMPLATE_EXAMPLE =
  '{\n  "headline": "{{title}}",\n  "html": "{{content}}",\n  "tags": "{{secondary_keywords}}",\n  "live": "{{published}}"\n}';

export function ConnectStep({ site, setSite, setNote, goToStep, navigate }: Props) {
  const t = useT();
  const [language] = useLanguage();
  const platform = platformOf(site);
  const guide = guideOf(platform);
  const guideTitle = (g: typeof guide) => (g.translatedTitle ? t(g.title) : g.title);
  const { webhook_url: address, api_key: secret } = site;
  // A WordPress in a folder is looked at, and its address suggested, with its folder.
  const domain = domainWithFolder(site.domain, site.wordpress_url);
  const custom = (path: string) => jsonText(siteSetting(site, `custom.${path}`));
  const setCustom = (path: string, value: string | undefined) =>
    setSite((s) => setSiteSetting(s, `custom.${path}`, value));
  const [testNote, setTestNote] = useNote();
  const [lastError, setLastError] = useState('');
  // The check names the plugin's address when WordPress answers /wp-json/ with a page of its own;
  // the suggestion then keeps that form.
  const plainAddress = platform === 'wordpress' ? plainPermalinksAddress(lastError) : null;
  const suggestion = suggestedWebhookUrl(platform, domain, plainAddress ?? address);
  const [help, setHelp] = useState<{ loading: boolean; text: string }>({ loading: false, text: '' });
  const [showSecret, setShowSecret] = useState(false);
  const [copied, setCopied] = useState(false);
  const [assistant, setAssistant] = useState<{
    open: boolean;
    detecting: boolean;
    detection: PlatformDetection | null;
    platform: string;
    installed: '' | 'yes' | 'no' | 'unsure';
    secret: string;
    error: NoteText;
  }>({ open: false, detecting: false, detection: null, platform: '', installed: '', secret: '', error: '' });
  const [filled, setFilled] = useState<'' | 'installed' | 'new'>('');
  const assistantError = noteText(t, assistant.error);

  const test = async (values?: { platform: string; webhookUrl: string; apiKey: string }) => {
    const tested = values ?? { platform, webhookUrl: address, apiKey: secret };
    setTestNote((t) => t('Testing connection…'));
    setLastError('');
    setHelp({ loading: false, text: '' });
    const settingsCustom = siteSetting(site, 'custom');
    try {
      const answer = await call('test_connection_values', {
        ...tested,
        siteId: site.id ?? null,
        custom:
          tested.platform === 'custom'
            ? typeof settingsCustom === 'object' && settingsCustom !== null && !Array.isArray(settingsCustom)
              ? (settingsCustom as JsonObject)
              : {}
            : null,
      });
      setTestNote((t) =>
        answer
          ? `✓ ${t('Your API answered: {answer}', { answer })}`
          : `✓ ${t('Connection OK — the site answered and accepted the secret.')}`,
      );
    } catch (reason) {
      const error = errorText(reason);
      setLastError(error);
      // A transport failure is said in the owner's words already.
      const hint = ownerError(t, error).technical === null ? connectionHint(error, tested.platform) : null;
      setTestNote((t) => `✗ ${error}${hint ? ` — ${t(hint)}` : ''}`);
    }
  };

  const askHelp = async () => {
    setHelp({ loading: true, text: '' });
    try {
      const text = await call('connect_help', { platform, webhookUrl: address, error: lastError, domain, language });
      setHelp({ loading: false, text });
    } catch (reason) {
      setHelp({ loading: false, text: `✗ ${errorText(reason)}` });
    }
  };

  const download = async () => {
    try {
      const path = await call('integration_download', { kind: platform });
      setNote((t) => `✓ ${t('Saved to {path}', { path })}`);
    } catch (reason) {
      setNote((t) => `✗ ${ownerErrorText(t, errorText(reason))}`);
    }
  };

  // A saved secret is listed as the marker; the owner reads the secret itself only on request.
  // The draft keeps the marker, so showing the secret changes nothing that is saved.
  const [revealedSecret, setRevealedSecret] = useState<string | null>(null);
  const shownSecret = isSavedSecret(secret) && revealedSecret !== null ? revealedSecret : secret;
  const revealed = async (): Promise<string | null> => {
    if (!isSavedSecret(secret) || revealedSecret !== null) return shownSecret;
    try {
      const value = await siteSecretOf(site.id, secret);
      setRevealedSecret(value);
      return value;
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
      return null;
    }
  };

  const toggleSecret = async () => {
    if (!showSecret && (await revealed()) === null) return;
    setShowSecret((v) => !v);
  };

  const copy = async () => {
    const value = await revealed();
    if (value === null) return;
    try {
      await navigator.clipboard.writeText(value);
      setCopied(true);
      setTimeout(() => setCopied(false), 1500);
    } catch {
      // A refused clipboard is not worth a message.
    }
  };

  const openAssistant = async () => {
    setFilled('');
    if (domain.trim() === '') {
      setAssistant((a) => ({ ...a, open: true, detecting: false, error: (t) => t('Fill in the domain in step 1 first, then I can look at your website.') }));
      return;
    }
    setAssistant((a) => ({ ...a, open: true, detecting: true, error: '', detection: null }));
    try {
      const detection = await call('detect_platform', { domain });
      const found = ['wordpress', 'laravel', 'shopify'].includes(detection?.platform ?? '') ? detection.platform! : '';
      setAssistant((a) => ({
        ...a,
        detecting: false,
        detection,
        platform: found,
        installed: detection?.plugin_installed ? 'yes' : found === 'shopify' ? 'unsure' : 'no',
      }));
    } catch (reason) {
      setAssistant((a) => ({ ...a, detecting: false, error: `✗ ${errorText(reason)}` }));
    }
  };

  const fillIn = () => {
    const chosen = assistant.platform;
    const detected = assistant.detection?.platform === chosen ? assistant.detection?.suggested_url : null;
    const url = detected || suggestedWebhookUrl(chosen, domain) || address;
    const pasted = assistant.installed === 'yes' ? assistant.secret.trim() : '';
    const key = pasted || secret || generateSecret();
    setSite((s) => ({ ...setPlatform(s, chosen), webhook_url: url, api_key: key }));
    setAssistant((a) => ({ ...a, open: false }));
    setFilled(pasted ? 'installed' : 'new');
    if (pasted) void test({ platform: chosen, webhookUrl: url, apiKey: key });
    else setTestNote('');
  };

  const detection = assistant.detection;
  const detectedName = (p: string) => guideOf(p).title;
  const noteClass = (text: string) =>
    text.startsWith('✗') ? 'error-text' : text.startsWith('✓') ? 'ok-text' : 'muted';

  return (
    <div className="step">
      {!assistant.open && (
        <div className="box box-indigo">
          <strong>{t('Not sure how to connect?')}</strong>
          <p>{t('I look at your website, ask two short questions and fill in this step for you.')}</p>
          <button type="button" className="btn btn-primary" onClick={openAssistant}>
            {t('Help me connect')}
          </button>
        </div>
      )}
      {filled && (
        <div className="box box-green">
          {filled === 'installed'
            ? platform === 'laravel'
              ? t('Filled in with your existing secret. If the test below fails, check QUORVANE_INGEST_SECRET in your .env.')
              : t('Filled in with your existing secret. If the test below fails, check the secret in your plugin or .env.')
            : platform === 'laravel'
              ? t('Filled in. Next: install the package in your application (download below), put the secret from the Secret field in its .env as QUORVANE_INGEST_SECRET, then press Test the connection.')
              : t('Filled in. Next: install it on your website (download below), paste the secret from the Secret field into its settings, then press Test the connection.')}
        </div>
      )}
      {assistant.open && (
        <div className="box">
          <div className="box-head">
            <strong>{t('Connection assistant')}</strong>
            <button
              type="button"
              className="icon-button"
              aria-label={t('Close')}
              title={t('Close')}
              onClick={() => setAssistant((a) => ({ ...a, open: false }))}
            >
              ✕
            </button>
          </div>
          {assistant.detecting && <p className="muted">{t('Looking at {domain}…', { domain })}</p>}
          {assistantError && (
            <p className="error-text">
              {assistantError}{' '}
              {domain.trim() === '' && (
                <button
                  type="button"
                  className="link-button"
                  onClick={() => {
                    setAssistant((a) => ({ ...a, open: false }));
                    goToStep(0);
                  }}
                >
                  {t('Go to step 1')}
                </button>
              )}
            </p>
          )}
          {detection && (
            <div className="panel">
              {['wordpress', 'laravel', 'shopify'].includes(detection.platform ?? '') ? (
                <p>
                  {t('Your website looks like it is built with {platform}.', { platform: detectedName(detection.platform!) })}{' '}
                  {detection.platform === 'laravel'
                    ? detection.plugin_installed
                      ? t('The Quorvane package is already installed.')
                      : t('I did not find the Quorvane package on it yet.')
                    : detection.plugin_installed
                      ? t('The Quorvane plugin or package is already installed.')
                      : t('I did not find the Quorvane plugin or package on it yet.')}
                </p>
              ) : (detection.platform ?? '').startsWith('unsupported:') ? (
                <p>
                  {t('Your website looks like it is built with {platform}. Quorvane cannot publish to it directly.', {
                    platform: (detection.platform ?? '').slice('unsupported:'.length),
                  })}{' '}
                  {t('You can still write articles here and copy them from the article editor into your site, use the Custom API option if your system has an API, or choose one of the platforms below if I am wrong.')}
                </p>
              ) : (
                <p>{t('I could not tell what your website is built with.')}</p>
              )}
              {(detection.evidence ?? []).length > 0 && (
                <p className="hint">{(detection.evidence ?? []).map((e) => t(e)).join(' · ')}</p>
              )}
            </div>
          )}
          {!assistant.detecting && (
            <>
              <p className="label">{t('1. What is your website built with?')}</p>
              <div className="row">
                {['wordpress', 'laravel', 'shopify'].map((p) => (
                  <button
                    key={p}
                    type="button"
                    className={assistant.platform === p ? 'btn btn-secondary selected' : 'btn btn-secondary'}
                    onClick={() => setAssistant((a) => ({ ...a, platform: p }))}
                  >
                    {detectedName(p)}
                  </button>
                ))}
              </div>
              {assistant.platform && (
                <>
                  <p className="label">
                    {assistant.platform === 'laravel'
                      ? t('2. Is the Quorvane package already installed on your website?')
                      : t('2. Is the Quorvane plugin or package already installed on your website?')}
                  </p>
                  <div className="row">
                    {(
                      [
                        ['yes', t('Yes')],
                        ['no', t('No, not yet')],
                        ['unsure', t('I am not sure')],
                      ] as const
                    ).map(([v, l]) => (
                      <button
                        key={v}
                        type="button"
                        className={assistant.installed === v ? 'btn btn-secondary selected' : 'btn btn-secondary'}
                        onClick={() => setAssistant((a) => ({ ...a, installed: v }))}
                      >
                        {l}
                      </button>
                    ))}
                  </div>
                  {assistant.installed === 'yes' && (
                    <Field
                      label={
                        assistant.platform === 'laravel'
                          ? t('Paste the value of QUORVANE_INGEST_SECRET from your .env')
                          : t('Paste the secret from your plugin settings (or .env)')
                      }
                      hint={t('Leave it empty if you do not have it: I create a new one and you paste it into your website afterwards.')}
                    >
                      <input
                        className="input mono"
                        value={assistant.secret}
                        onChange={(e) => setAssistant((a) => ({ ...a, secret: e.target.value }))}
                      />
                    </Field>
                  )}
                </>
              )}
              <div className="row">
                <button type="button" className="btn btn-secondary" onClick={() => setAssistant((a) => ({ ...a, open: false }))}>
                  {t('Cancel')}
                </button>
                <button type="button" className="btn btn-primary" disabled={!assistant.platform} onClick={fillIn}>
                  {t('Fill in the form for me')}
                </button>
              </div>
            </>
          )}
        </div>
      )}

      <p className="label">{t('Which platform is your website built on?')}</p>
      <div className="platform-cards">
        {platformGuides.map((g) => (
          <button
            key={g.id}
            type="button"
            className={g.id === platform ? 'card platform-card current' : 'card platform-card'}
            aria-pressed={g.id === platform}
            onClick={() => setSite((s) => setPlatform(s, g.id))}
          >
            <strong>{guideTitle(g)}</strong>
            <span className="hint">{t(g.tagline)}</span>
          </button>
        ))}
      </div>

      <div className="box">
        <strong>{t('How to connect {platform}', { platform: guideTitle(guide) })}</strong>
        <ol>
          {guide.steps.map((s) => (
            <li key={s}>{t(s)}</li>
          ))}
        </ol>
        <div className="row">
          {platform !== 'custom' && (
            <button type="button" className="btn btn-secondary" onClick={download}>
              {t('Download the {platform} files', { platform: guideTitle(guide) })}
            </button>
          )}
          {navigate && (
            <button
              type="button"
              className="btn btn-secondary"
              // Leaving the view closes the editor; the shell asks first when it holds changes.
              onClick={() => navigate('integrations')}
            >
              {t('Open the full guide')}
            </button>
          )}
        </div>
      </div>

      <Field
        label={t('Address articles are sent to')}
        hint={
          platform === 'custom'
            ? `${t('The full address of your own API endpoint, for example ')}${EXAMPLE_API}`
            : platform === 'shopify'
              ? t('The address of your Quorvane Shopify app, ending in /api/article.')
              : platform === 'laravel'
                ? t('Where the package listens (it ends in /quorvane/ingest). Press the button to fill in the standard address for your domain.')
                : t('Where the plugin listens. Press the button to fill in the standard address for your domain.')
        }
      >
        <div className="row">
          <input
            className="input"
            value={address}
            placeholder={
              platform === 'shopify'
                ? EXAMPLE_STORE
                : platform === 'custom'
                  ? EXAMPLE_API
                  : suggestion || suggestedWebhookUrl(platform, 'mydogblog.com')
            }
            onChange={(e) => setSite((s) => ({ ...s, webhook_url: e.target.value }))}
            onBlur={() => setSite((s) => ({ ...s, webhook_url: s.webhook_url.trim() }))}
          />
          {(platform === 'wordpress' || platform === 'laravel') && (
            <button
              type="button"
              className="btn btn-secondary"
              disabled={!suggestion}
              onClick={() => setSite((s) => ({ ...s, webhook_url: suggestion }))}
            >
              {t('Use the suggested address')}
            </button>
          )}
        </div>
        <IssueLine
          issue={validateWebhookUrl(address, platform, domain)}
          onFix={(v) => setSite((s) => ({ ...s, webhook_url: v }))}
        />
      </Field>

      <Field
        label={platform === 'custom' ? t('API key / token') : t('Secret')}
        hint={
          platform === 'custom'
            ? t('The key your API expects. It is sent the way you choose below.')
            : t('A long random password that only your website and this app know. Create one here, then paste exactly the same value on the website side.')
        }
      >
        <div className="row">
          <input
            className="input mono"
            type={showSecret ? 'text' : 'password'}
            autoComplete="off"
            value={shownSecret}
            onChange={(e) => setSite((s) => ({ ...s, api_key: e.target.value }))}
          />
          <button
            type="button"
            className="btn btn-secondary"
            aria-label={showSecret ? t('Hide') : t('Show')}
            onClick={() => void toggleSecret()}
          >
            {showSecret ? <EyeOff size={16} /> : <Eye size={16} />}
          </button>
          {platform !== 'custom' && (
            <button
              type="button"
              className="btn btn-secondary"
              onClick={() => setSite((s) => ({ ...s, api_key: generateSecret() }))}
            >
              {t('Create a secret')}
            </button>
          )}
          <button type="button" className="btn btn-secondary" aria-label={t('Copy')} disabled={!secret} onClick={copy}>
            {copied ? <Check size={16} /> : <Copy size={16} />}
          </button>
        </div>
        {isSavedSecret(secret) && <span className="hint">{t('Saved. Type a new value to replace it.')}</span>}
        <IssueLine
          issue={isSavedSecret(secret) ? null : validateSecret(secret)}
          onFix={(v) => setSite((s) => ({ ...s, api_key: v }))}
        />
      </Field>

      {platform === 'custom' && (
        <div className="box">
          <strong>{t('How your API receives articles')}</strong>
          <div className="form-grid">
            <Field
              label={t('The key is sent as')}
              hint={t('Bearer = Authorization: Bearer <key>. Header = your own header name. Signature = X-Quorvane-Timestamp (Unix seconds), X-Quorvane-Nonce (32 hexadecimal characters) and X-Quorvane-Signature, the HMAC-SHA256 of time stamp + "." + nonce + "." + body with the key\'s UTF-8 bytes as the key, in lower-case hexadecimal; X-Webhook-Signature holds the same HMAC of the body alone (see the full guide).')}
            >
              <select className="input" value={custom('auth_type') || 'bearer'} onChange={(e) => setCustom('auth_type', e.target.value)}>
                <option value="bearer">{t('Bearer token')}</option>
                <option value="header">{t('Custom header')}</option>
                <option value="hmac">{t('Signature (HMAC)')}</option>
                <option value="none">{t('Nothing (no key)')}</option>
              </select>
            </Field>
            {custom('auth_type') === 'header' && (
              <Field label={t('Header name')} hint={t('For example X-API-Key')}>
                <input
                  className="input"
                  placeholder="X-API-Key"
                  value={custom('header_name')}
                  onChange={(e) => setCustom('header_name', e.target.value)}
                />
                <IssueLine issue={validateHeaderName(custom('header_name'))} />
              </Field>
            )}
            <Field label={t('Request method')}>
              <select className="input" value={custom('method') || 'POST'} onChange={(e) => setCustom('method', e.target.value)}>
                {['POST', 'PUT', 'PATCH'].map((m) => (
                  <option key={m}>{m}</option>
                ))}
              </select>
            </Field>
            <Field
              label={t('Body format')}
              hint={t('Standard = one flat JSON object with all article fields. Or use the Laravel format, the WordPress format, or build your own body.')}
            >
              <select className="input" value={custom('format') || 'standard'} onChange={(e) => setCustom('format', e.target.value)}>
                <option value="standard">{t('Standard (flat JSON)')}</option>
                <option value="ingest">{t('Laravel / Shopify format')}</option>
                <option value="wordpress">{t('WordPress format')}</option>
                <option value="template">{t('My own body (template)')}</option>
              </select>
            </Field>
          </div>
          {custom('format') === 'template' && (
            <Field
              label={t('Your request body (JSON)')}
              hint={t('Use {{variables}} inside the text. A value that is only a variable keeps its type, so lists stay lists.')}
            >
              <textarea
                className="input mono"
                rows={6}
                placeholder={TEMPLATE_EXAMPLE}
                value={custom('payload_template')}
                onChange={(e) => setCustom('payload_template', e.target.value)}
              />
              <IssueLine issue={validatePayloadTemplate(custom('payload_template'))} />
              <span className="hint mono">
                {t('Variables')}: {templateVariables.map((v) => `{{${v}}}`).join('  ')}
              </span>
            </Field>
          )}
          <details>
            <summary>{t('Updating an article that was already sent')}</summary>
            <div className="form-grid">
              <Field
                label={t('Address for updates (optional)')}
                hint={t('Use {id} for the id the API returned. Empty sends to the same address again.')}
              >
                <input
                  className="input"
                  value={custom('update_url')}
                  onChange={(e) => setCustom('update_url', e.target.value === '' ? undefined : e.target.value)}
                />
              </Field>
              <Field label={t('Update method')}>
                <select
                  className="input"
                  value={custom('update_method') || 'PUT'}
                  onChange={(e) => setCustom('update_method', e.target.value)}
                >
                  {['PUT', 'PATCH', 'POST'].map((m) => (
                    <option key={m}>{m}</option>
                  ))}
                </select>
              </Field>
              <Field
                label={t('Where is the id in the answer? (optional)')}
                hint={t('For example data.id. Empty = Quorvane looks for id, post_id and data.id.')}
              >
                <input
                  className="input"
                  value={custom('id_path')}
                  onChange={(e) => setCustom('id_path', e.target.value === '' ? undefined : e.target.value)}
                />
              </Field>
            </div>
          </details>
        </div>
      )}

      <div className="row">
        <button type="button" className="btn btn-primary" disabled={!address} onClick={() => void test()}>
          {platform === 'custom' ? t('Send a test draft') : t('Test the connection')}
        </button>
        {testNote && (
          <LiveResult failed={testNote.startsWith('✗')} className={noteClass(testNote)}>
            {plainAddress ? (
              <>
                {withoutEnding(ownerNoteText(t, testNote), plainAddress)}
                <CopyableText text={plainAddress} />
              </>
            ) : (
              <NoteWords text={testNote} />
            )}
          </LiveResult>
        )}
        {plainAddress && plainAddress !== address && (
          <button
            type="button"
            className="btn btn-secondary"
            onClick={() => {
              setSite((s) => ({ ...s, webhook_url: plainAddress }));
              void test({ platform, webhookUrl: plainAddress, apiKey: secret });
            }}
          >
            {t('Use this address')}
          </button>
        )}
        {lastError && (
          <button type="button" className="btn btn-secondary" disabled={help.loading} onClick={askHelp}>
            {help.loading ? t('Thinking…') : t('Ask the AI what is wrong')}
          </button>
        )}
      </div>
      {help.text && (
        <LiveResult failed={help.text.startsWith('✗')} className={help.text.startsWith('✗') ? 'box box-red pre' : 'box box-indigo pre'}>
          {help.text}
        </LiveResult>
      )}

      <details>
        <summary>{t('Advanced')}</summary>
        <div className="form-grid">
          <Field
            label={t('WordPress URL (price updates)')}
            hint={t('Only for product articles: the main address of the WordPress site, used to update prices later.')}
          >
            <input
              className="input"
              value={site.wordpress_url}
              onChange={(e) => setSite((s) => ({ ...s, wordpress_url: e.target.value }))}
            />
          </Field>
          <Field
            label={t('Serper API key for this site (optional, overrides Settings)')}
            hint={t('Only if this site should use its own Serper account for competitor research.')}
          >
            <input
              className="input mono"
              type="password"
              autoComplete="off"
              value={site.serper_api_key}
              onChange={(e) => setSite((s) => ({ ...s, serper_api_key: e.target.value }))}
            />
            {isSavedSecret(site.serper_api_key) && (
              <span className="hint">{t('Saved. Type a new value to replace it.')}</span>
            )}
          </Field>
        </div>
      </details>
    </div>
  );
}
