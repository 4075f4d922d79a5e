// The website step (name, address, platform, language) and the connection step of the set-up
// wizard.

import { useState } from 'react';
import { WarningMark } from '../../components/markIcons';
import { CodeBlock, CopyableText } from '../../components/CopyButton';
import { LiveResult, NoteLine, TechnicalDetail } from '../../components/widgets';
import { isOwnerSentence, ownerError } from '../../i18n/errorTexts';
import { useLanguage, useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { msg } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import { frameworkPostRoute } from '../../lib/frameworkRoute';
import type { Language, PlatformDetection, SiteListRow } from '../../lib/records';
import { isSavedSecret, siteSecretOf } from '../../lib/savedSecret';
import {
  domainWithFolder,
  generateSecret,
  issueMessages,
  normalizeDomain,
  plainPermalinksAddress,
  siteFolder,
  suggestedWebhookUrl,
  validateDomain,
  validateSiteAddress,
  withTypedAddress,
  withoutEnding,
} from '../../lib/siteChecks';
import { useCommandData } from '../../lib/useCommandData';
import { platformOf, setPlatform, setSiteSetting, siteSetting } from '../sites/siteDraft';
import type { SiteDraft } from '../sites/siteDraft';
import { connectionKey, countryForLanguage, EXAMPLE_API, EXAMPLE_DOMAIN, LongText, StepIntro } from './wizardShared';
import type { StepProps } from './wizardShared';

const DOMAIN_INVALID = issueMessages.domain_invalid ?? '';

const platformNames: Record<string, string> = {
  wordpress: 'WordPress',
  laravel: 'Laravel',
  shopify: 'Shopify',
  custom: msg('Custom API'),
};

/** The platform setting with the custom endpoint's defaults for "custom". */
function withPlatform(site: SiteDraft, platform: string): SiteDraft {
  let next = setPlatform(site, platform);
  if (platform === 'custom') {
    for (const [key, value] of [
      ['auth_type', 'bearer'],
      ['method', 'POST'],
      ['format', 'standard'],
    ] as const) {
      if (siteSetting(next, `custom.${key}`) === undefined) next = setSiteSetting(next, `custom.${key}`, value);
    }
  }
  return next;
}

type Choice = 'auto' | 'wordpress' | 'laravel' | 'shopify' | 'custom' | 'none';

export function SiteStep({ site, setSite, saveSite, detection: shownDetection, setDetection, goTo }: StepProps) {
  const t = useT();
  const { data: languages } = useCommandData<Language[]>(() => call('content_languages'), []);
  // Back on this step (or resumed on it) the owner's own choice of platform stays chosen.
  const [choice, setChoice] = useState<Choice>(() => {
    const chosen = shownDetection?.platform ?? '';
    return site.id && ['wordpress', 'laravel', 'shopify', 'custom'].includes(chosen) && shownDetection?.evidence === undefined
      ? (chosen as Choice)
      : 'auto';
  });
  const [error, setError] = useNote();
  const [busy, setBusy] = useState(false);
  // A website already set up at the typed address (one a cancelled wizard made, say): the wizard
  // goes on with it rather than making a second site of the same address.
  const [existing, setExisting] = useState<SiteListRow | null>(null);
  // A WordPress in a folder is typed with it ("host/blog"); the folder becomes its address.
  const issue = validateSiteAddress(site.domain);
  const choices: [Choice, string][] = [
    ['auto', msg('Detect automatically')],
    ['wordpress', 'WordPress'],
    ['laravel', 'Laravel'],
    ['shopify', 'Shopify'],
    ['custom', msg('Custom API')],
    ['none', msg('No website yet')],
  ];

  const proceed = async () => {
    const domain = normalizeDomain(site.domain);
    const folder = siteFolder(site.domain);
    if (site.name.trim() === '') return setError((t) => `✗ ${t('Give your website a name.')}`);
    if (domain !== '' && validateDomain(domain)?.level === 'error') return setError((t) => `✗ ${t(DOMAIN_INVALID)}`);
    if (domain === '' && choice === 'auto')
      return setError((t) => `✗ ${t('Fill in the address, or choose below what your website is built with.')}`);
    setError('');
    setBusy(true);
    if (domain !== '') {
      const address = (domain + folder).toLowerCase();
      const sites = await call('list_sites').catch(() => []);
      const same = sites.find((s) => s.id !== site.id && domainWithFolder(s.domain, s.wordpress_url).toLowerCase() === address);
      if (same) {
        setExisting(same);
        setBusy(false);
        return;
      }
    }
    let detection: PlatformDetection | null = null;
    if (choice === 'auto') {
      detection = await call('detect_platform', { domain: domain + folder }).catch(() => null);
    } else if (choice !== 'none') {
      detection = { platform: choice };
    }
    setDetection(detection);
    const detected = detection?.platform ?? '';
    const platform = ['wordpress', 'laravel', 'shopify', 'custom'].includes(detected) ? detected : 'wordpress';
    let draft = withPlatform(withTypedAddress(site, site.domain), platform);
    if (choice === 'none') {
      draft = { ...draft, webhook_url: '', api_key: '' };
    } else if (platform !== 'custom') {
      draft = {
        ...draft,
        webhook_url: detection?.suggested_url || suggestedWebhookUrl(platform, domain + folder) || draft.webhook_url,
        api_key: draft.api_key || generateSecret(),
      };
    }
    try {
      const id = await saveSite(draft);
      goTo(choice === 'none' ? 'brand' : 'plugin', id);
    } catch (reason) {
      setError(`✗ ${errorText(reason)}`);
    }
    setBusy(false);
  };

  const goOnWith = (found: SiteListRow) => {
    const { article_count: _articles, pending_count: _pending, ...row } = found;
    setSite(row);
    // The platform the site was saved with counts as the owner's choice.
    setDetection({ platform: platformOf(row) });
    goTo(row.webhook_url === '' ? 'brand' : 'plugin', row.id);
  };

  return (
    <div>
      <h1>{t('Which website are we writing for?')}</h1>
      <StepIntro>{t('Tell me the name and the address. I will look at the website myself to see what it is built with.')}</StepIntro>
      <label className="field field-wide">
        <span className="label">{t('Name of your website')}</span>
        <input
          className="input"
          autoFocus
          placeholder={t('e.g. My Dog Blog')}
          value={site.name}
          onChange={(e) => setSite({ ...site, name: e.target.value })}
        />
      </label>
      <label className="field field-wide">
        <span className="label">{t('Website address')}</span>
        <input
          className="input"
          placeholder={EXAMPLE_DOMAIN}
          value={site.domain}
          onChange={(e) => {
            setExisting(null);
            setSite({ ...site, domain: e.target.value });
          }}
          onBlur={() => setSite({ ...site, domain: normalizeDomain(site.domain) + siteFolder(site.domain) })}
        />
        <span className="hint">
          {choice === 'auto'
            ? t('Only the domain, for example {example}.', { example: EXAMPLE_DOMAIN })
            : t('Only the domain, for example {example}. You can leave it empty and fill it in later.', {
                example: EXAMPLE_DOMAIN,
              })}
        </span>
        {issue && <span className="text-amber">
            <WarningMark /> {t(DOMAIN_INVALID)}
          </span>}
      </label>
      <div className="field field-wide">
        <span className="label">{t('What is your website built with?')}</span>
        <div className="wizard-choices">
          {choices.map(([id, label]) => (
            <button
              key={id}
              type="button"
              className={id === choice ? 'btn btn-primary' : 'btn btn-secondary'}
              aria-pressed={id === choice}
              onClick={() => setChoice(id)}
            >
              {t(label)}
            </button>
          ))}
        </div>
        <span className="hint">
          {choice === 'none'
            ? t('No problem: the AI writes your articles here and you can connect a website later under Sites.')
            : t("Not sure? Leave it on 'Detect automatically' and I will look at your website.")}
        </span>
      </div>
      <label className="field field-wide">
        <span className="label">{t('In which language should the articles be written?')}</span>
        <select
          className="input"
          value={site.language}
          onChange={(e) => setSite({ ...site, language: e.target.value, country: countryForLanguage(e.target.value) })}
        >
          {languages.map((l) => (
            <option key={l.code} value={l.code}>
              {t(l.name)}
            </option>
          ))}
        </select>
      </label>
      <NoteLine text={error} />
      {existing && (
        <div className="box box-amber" role="alert">
          <p>{t('{name} already uses this address. Go on with that website, or fill in another address.', { name: existing.name })}</p>
          <button type="button" className="btn btn-primary" onClick={() => goOnWith(existing)}>
            {t('Go on with {name}', { name: existing.name })}
          </button>
        </div>
      )}
      <button
        type="button"
        className="btn btn-primary btn-large"
        disabled={busy || existing !== null || site.name.trim() === '' || (choice === 'auto' && site.domain.trim() === '')}
        onClick={() => void proceed()}
      >
        {busy ? t('Looking at your website…') : t('Continue')}
      </button>
    </div>
  );
}

const installSteps: Record<string, string[]> = {
  wordpress: [
    msg('In your WordPress dashboard, go to Plugins → Add New → Upload Plugin.'),
    msg('Choose the downloaded file, click Install Now, then Activate.'),
    msg("Open the new 'Quorvane' settings page in WordPress and paste the secret code from below."),
    msg("Click 'Check connection' below."),
  ],
  laravel: [
    msg('Install the downloaded package in your Laravel project and run the migrations.'),
    msg('Add the secret code from below to your .env file as QUORVANE_INGEST_SECRET.'),
    msg("Set APP_URL in the same .env to your site's public address (not http://localhost): the pictures, links and canonical address of every post are built from it."),
    msg('If you ran php artisan config:cache or optimize, run php artisan config:cache again, or the .env lines do nothing.'),
    msg('Add the route below to routes/web.php: without it your site answers 404 at the address of every post.'),
    msg("Click 'Check connection' below."),
  ],
  shopify: [
    msg('Install the downloaded Liquid bundle in your Shopify theme.'),
    msg('Fill in the address of your Quorvane Shopify app and paste the secret code from below.'),
    msg("Click 'Check connection' below."),
  ],
};

export function ConnectStep({ site, setSite, saveSite, detection, goTo, passedConnection, keepConnection }: StepProps) {
  const t = useT();
  const [language] = useLanguage();
  const platform = platformOf(site);
  const detected = detection?.platform ?? '';
  const [error, setError] = useState('');
  const [testing, setTesting] = useState(false);
  // The success line is translated where it shows, so it follows a later change of language.
  type TestResult = { ok: true; answer: string } | { ok: false; text: string };
  // A test that passed before a reload still counts while the platform and address are the same.
  const [result, setResult] = useState<TestResult | null>(() =>
    passedConnection !== null && passedConnection === connectionKey(site) ? { ok: true, answer: '' } : null,
  );
  const failure = result && !result.ok ? ownerError(t, result.text) : null;
  // The check names the plugin's address when WordPress answers /wp-json/ with a page of its own.
  const plainAddress = result && !result.ok ? plainPermalinksAddress(result.text) : null;
  const [help, setHelp] = useState<{ loading: boolean; text: string }>({ loading: false, text: '' });
  const [downloaded, setDownloaded] = useState('');
  const [shown, setShown] = useState(false);
  const [copied, setCopied] = useState(false);
  const [address, setAddress] = useState('');

  const save = (draft: SiteDraft) => saveSite(draft).catch((reason) => setError(`✗ ${errorText(reason)}`));

  // A resumed wizard holds the site as the list answers it, with a saved secret as the marker:
  // the secret itself is asked for only when the owner shows or copies it.
  const [revealedSecret, setRevealedSecret] = useState<string | null>(null);
  const shownSecret = isSavedSecret(site.api_key) && revealedSecret !== null ? revealedSecret : site.api_key;
  const revealed = async (): Promise<string | null> => {
    if (!isSavedSecret(site.api_key) || revealedSecret !== null) return shownSecret;
    try {
      const value = await siteSecretOf(site.id, site.api_key);
      setRevealedSecret(value);
      return value;
    } catch (reason) {
      setError(`✗ ${errorText(reason)}`);
      return null;
    }
  };
  const toggleShown = async () => {
    if (!shown && (await revealed()) === null) return;
    setShown((s) => !s);
  };
  const copySecret = async () => {
    const value = await revealed();
    if (value === null) return;
    await navigator.clipboard.writeText(value).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), 1500);
      },
      () => {},
    );
  };

  if (detected.startsWith('unsupported:')) {
    return (
      <div>
        <h1>{t('Your website builder is not supported yet')}</h1>
        <StepIntro>
          {t('It looks like your website is built with {name}. Articles cannot be sent there automatically yet. You can still let the AI write articles here and copy them to your website by hand.', {
            name: detected.slice('unsupported:'.length),
          })}
        </StepIntro>
        <button type="button" className="btn btn-primary btn-large" onClick={() => goTo('brand')}>
          {t('Continue without connecting')}
        </button>
      </div>
    );
  }

  const switchTo = (next: string) => {
    if (next === platform) return;
    const wasCustom = platform === 'custom';
    let draft = withPlatform(site, next);
    if (next === 'custom') {
      draft = { ...draft, webhook_url: wasCustom ? site.webhook_url : '', api_key: wasCustom ? site.api_key : '' };
    } else {
      draft = {
        ...draft,
        webhook_url: suggestedWebhookUrl(next, site.domain + siteFolder(site.wordpress_url)) || site.webhook_url,
        api_key: wasCustom || !site.api_key ? generateSecret() : site.api_key,
      };
    }
    setResult(null);
    keepConnection(null);
    setHelp({ loading: false, text: '' });
    void save(draft);
  };

  // `webhookUrl` is the address to check, the site's own unless the check found a better one.
  const test = async (webhookUrl = site.webhook_url) => {
    setTesting(true);
    // The answer of this check arrives in place of the last one, so that it is read out again.
    setResult(null);
    setHelp({ loading: false, text: '' });
    const custom = siteSetting(site, 'custom');
    try {
      const answer = await call('test_connection_values', {
        platform,
        webhookUrl,
        apiKey: site.api_key,
        siteId: site.id ?? null,
        custom:
          platform === 'custom'
            ? typeof custom === 'object' && custom !== null && !Array.isArray(custom)
              ? custom
              : {}
            : null,
      });
      setResult({ ok: true, answer: answer ?? '' });
      const tested = { ...site, webhook_url: webhookUrl };
      keepConnection(connectionKey(tested));
      await save(tested);
    } catch (reason) {
      setResult({ ok: false, text: errorText(reason) });
      keepConnection(null);
    }
    setTesting(false);
  };

  const askHelp = async () => {
    if (!result || result.ok) return;
    setHelp({ loading: true, text: '' });
    try {
      const text = await call('connect_help', {
        platform,
        webhookUrl: site.webhook_url,
        error: result.text,
        // A WordPress in a folder is the domain with its folder, as the owner typed it.
        domain: domainWithFolder(site.domain, site.wordpress_url),
        language,
      });
      setHelp({ loading: false, text });
    } catch (reason) {
      setHelp({ loading: false, text: `✗ ${errorText(reason)}` });
    }
  };

  const known = ['wordpress', 'laravel', 'shopify'].includes(detected) || detection?.plugin_installed === true;
  const name = platformNames[platform] ?? platform;
  const custom = platform === 'custom';
  const authType = siteSetting(site, 'custom.auth_type') === 'header' ? 'header' : 'bearer';
  const headerName = siteSetting(site, 'custom.header_name');

  return (
    <div>
      <h1>{t('Connect your website')}</h1>
      <div className="box">
        {/* Chosen by the owner as a custom API, it was never a question of telling. */}
        {detected !== 'custom' && (
          <p>
            {known
              ? platform === 'laravel'
                ? t('Your website is built with {name}. To receive articles it needs a small package from us.', { name: t(name) })
                : t('Your website is built with {name}. To receive articles it needs a small add-on (a plugin) from us.', { name: t(name) })
              : t('I could not tell what your website is built with. Which one is it?')}
          </p>
        )}
        <div className="wizard-choices">
          {Object.entries(platformNames).map(([id, label]) => (
            <button
              key={id}
              type="button"
              className={id === platform ? 'btn btn-primary' : 'btn btn-secondary'}
              aria-pressed={id === platform}
              onClick={() => switchTo(id)}
            >
              {t(label)}
            </button>
          ))}
        </div>
        {custom && <p className="hint">{t('Send articles to your own API: any address, any key.')}</p>}
      </div>
      {detection?.plugin_installed && (
        <p className="text-green">
          ✓{' '}
          {platform === 'laravel'
            ? t('The package is already installed on your website. You only need to check the connection.')
            : t('The plugin is already installed on your website. You only need to check the connection.')}
        </p>
      )}
      {!custom && site.domain === '' && (
        <div className="box box-amber">
          <strong>{t('What is the address of your website?')}</strong>
          <div className="row">
            <input className="input" placeholder={EXAMPLE_DOMAIN} value={address} onChange={(e) => setAddress(e.target.value)} />
            <button
              type="button"
              className="btn btn-secondary"
              disabled={address.trim() === '' || validateSiteAddress(address)?.level === 'error'}
              onClick={() => {
                const typed = withTypedAddress(site, address);
                void save({
                  ...typed,
                  webhook_url: suggestedWebhookUrl(platform, typed.domain + siteFolder(address)) || site.webhook_url,
                });
              }}
            >
              {t('Use this address')}
            </button>
          </div>
        </div>
      )}
      {custom ? (
        <div className="box">
          <strong>1. {t('Where should the articles go?')}</strong>
          <label className="field field-wide">
            <span className="label">{t('Address articles are sent to')}</span>
            <input className="input" placeholder={EXAMPLE_API} value={site.webhook_url} onChange={(e) => setSite({ ...site, webhook_url: e.target.value })} />
            <span className="hint">{t('Enter the address of your API. It must accept a POST request with JSON.')}</span>
          </label>
          <label className="field field-wide">
            <span className="label">{t('API key / token')}</span>
            <input className="input" type="password" value={site.api_key} onChange={(e) => setSite({ ...site, api_key: e.target.value })} />
            <span className="hint">{t('The key your API expects. It is sent the way you choose below.')}</span>
            {isSavedSecret(site.api_key) && <span className="hint">{t('Saved. Type a new value to replace it.')}</span>}
          </label>
          <label className="field field-wide">
            <span className="label">{t('How is the key sent?')}</span>
            <select className="input" value={authType} onChange={(e) => setSite(setSiteSetting(site, 'custom.auth_type', e.target.value))}>
              <option value="bearer">{t('As a Bearer token (Authorization header)')}</option>
              <option value="header">{t('In a header I choose')}</option>
            </select>
          </label>
          {authType === 'header' && (
            <label className="field field-wide">
              <span className="label">{t('Header name')}</span>
              <input
                className="input"
                placeholder="X-API-Key"
                value={typeof headerName === 'string' ? headerName : ''}
                onChange={(e) => setSite(setSiteSetting(site, 'custom.header_name', e.target.value))}
              />
              <span className="hint">{t('For example X-API-Key')}</span>
            </label>
          )}
          <p className="hint">{t('More options (request method, body format, updates) are in the website settings under Sites.')}</p>
        </div>
      ) : (
        <>
          <div className="box">
            <strong>1. {platform === 'laravel' ? t('Download the package') : t('Download the plugin')}</strong>
            <div>
              <button
                type="button"
                className="btn btn-primary"
                onClick={() =>
                  void call('integration_download', { kind: platform }).then(setDownloaded, (reason) =>
                    setError(`✗ ${errorText(reason)}`),
                  )
                }
              >
                {platform === 'laravel' ? t('Download the {name} package', { name }) : t('Download the {name} plugin', { name })}
              </button>
            </div>
            {downloaded && (
              <p className="text-green">
                ✓ {t('Saved in your Downloads folder:')} {downloaded}
              </p>
            )}
          </div>
          <div className="box">
            <strong>2. {t('Install it')}</strong>
            <ol>
              {(installSteps[platform] ?? []).map((line) => (
                <li key={line}>{t(line)}</li>
              ))}
            </ol>
            {platform === 'laravel' && <CodeBlock text={frameworkPostRoute()} />}
            <span className="label">{t('Your secret code')}</span>
            <div className="row">
              <input
                className="input mono"
                readOnly
                aria-label={t('Your secret code')}
                type={shown ? 'text' : 'password'}
                value={shownSecret}
              />
              <button type="button" className="btn btn-secondary" onClick={() => void toggleShown()}>
                {shown ? t('Hide') : t('Show')}
              </button>
              <button
                type="button"
                className="btn btn-secondary"
                onClick={() => void copySecret()}
              >
                {copied ? `✓ ${t('Copied')}` : t('Copy')}
              </button>
            </div>
            <p className="hint">{t('This code makes sure only Quorvane can post on your website.')}</p>
          </div>
        </>
      )}
      <div className="box">
        <strong>
          {custom ? '2. ' : '3. '}
          {t('Check the connection')}
        </strong>
        {custom && <p className="hint">{t('This sends a small test draft to your API, which you can delete afterwards.')}</p>}
        <div>
          <button
            type="button"
            className="btn btn-primary"
            disabled={testing || site.webhook_url.trim() === '' || (custom && site.api_key.trim() === '')}
            onClick={() => void test()}
          >
            {testing ? t('Checking…') : custom ? t('Send a test draft') : t('Check connection')}
          </button>
        </div>
        {result?.ok && (
          <LiveResult className="text-green">
            ✓ {t('Connected! Your website can receive articles.')}
            {custom && result.answer && <LongText className="hint" text={result.answer} />}
          </LiveResult>
        )}
        {result && !result.ok && failure && (
          <LiveResult failed className="box box-red wizard-wrap">
            {plainAddress ? (
              <>
                <p>✗ {withoutEnding(failure.text, plainAddress)}</p>
                <CopyableText text={plainAddress} />
              </>
            ) : isOwnerSentence(result.text) ? (
              <p>✗ {failure.text}</p>
            ) : (
              <LongText text={`✗ ${failure.text}`} />
            )}
            <TechnicalDetail technical={failure.technical} />
            {plainAddress && (
              <button type="button" className="btn btn-secondary" disabled={testing} onClick={() => void test(plainAddress)}>
                {t('Use this address')}
              </button>
            )}
            {!help.text && !help.loading && (
              <button type="button" className="link-button" onClick={() => void askHelp()}>
                {t('Help me fix this')}
              </button>
            )}
            {help.loading && <p>{t('Thinking…')}</p>}
          </LiveResult>
        )}
        {help.text && <p className="wizard-help">{help.text}</p>}
      </div>
      <NoteLine text={error} />
      <div className="row">
        <button type="button" className="btn btn-primary btn-large" disabled={!result?.ok} onClick={() => goTo('brand')}>
          {t('Continue')}
        </button>
        <button type="button" className="link-button" onClick={() => goTo('brand')}>
          {t('Skip for now (articles will not be sent to your website)')}
        </button>
      </div>
    </div>
  );
}
