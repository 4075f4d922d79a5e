import { useState } from 'react';
import { WarningMark } from '../../components/markIcons';
import type { ClipboardEvent } from 'react';
import { Field } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { call } from '../../lib/commandClient';
import type { Language } from '../../lib/records';
import {
  domainWithFolder,
  normalizeDomain,
  siteFolder,
  validateCountry,
  validateSiteAddress,
  withTypedAddress,
} from '../../lib/siteChecks';
import { IssueLine } from './IssueLine';
import type { SiteDraft } from './siteDraft';

type CheckState = 'idle' | 'checking' | 'ok' | 'redirect' | 'alt' | 'fail';

interface Props {
  site: SiteDraft;
  languages: Language[];
  update: (change: Partial<SiteDraft>) => void;
}

export function BasicsStep({ site, languages, update }: Props) {
  const t = useT();
  const [check, setCheck] = useState<{ state: CheckState; host: string; domain: string }>({
    state: 'idle',
    host: '',
    domain: '',
  });
  const [corrected, setCorrected] = useState('');
  const domain = site.domain;
  // A site in a folder is typed with it ("host/shop"); the folder goes to the site's address.
  const domainIssue = validateSiteAddress(domain);
  const folder = siteFolder(domainWithFolder(domain, site.wordpress_url));

  const runCheck = (value: string) => {
    const issue = validateSiteAddress(value);
    if (value.trim() === '' || issue?.level === 'error') {
      setCheck({ state: 'idle', host: '', domain: value });
      return;
    }
    setCheck({ state: 'checking', host: '', domain: value });
    call('check_domain', { domain: value }).then(
      (answer) => {
        if (answer?.reachable && answer.redirected) {
          setCheck({ state: 'redirect', host: answer.final_host ?? '', domain: value });
        } else if (answer?.reachable) setCheck({ state: 'ok', host: '', domain: value });
        else if (answer?.alternative) setCheck({ state: 'alt', host: answer.alternative, domain: value });
        else setCheck({ state: 'fail', host: '', domain: value });
      },
      () => setCheck({ state: 'idle', host: '', domain: value }),
    );
  };

  // The typed text as the domain and, after it, the folder the site lives in; a page's address
  // (with a query or a fragment) gives its domain alone.
  const take = (typed: string) => {
    const normal = normalizeDomain(typed);
    const { wordpress_url } = withTypedAddress(site, typed);
    if (/[?#\s]/.test(typed.trim()) || wordpress_url === site.wordpress_url) update({ domain: normal });
    else update({ domain: normal, wordpress_url });
    // Said when more than the folder was taken off (https://, a slash, capitals).
    if (normal + siteFolder(typed) !== typed.trim()) setCorrected(normal);
    return normal;
  };

  const leave = () => {
    const normal = normalizeDomain(domain);
    if (normal !== '' && normal !== domain) take(domain);
    runCheck(normal || domain);
  };

  const paste = (event: ClipboardEvent<HTMLInputElement>) => {
    const pasted = event.clipboardData.getData('text');
    if (!/[/:\s]/.test(pasted)) return;
    event.preventDefault();
    runCheck(take(pasted));
  };

  const fix = (value: string) => {
    update({ domain: value });
    setCorrected(value);
    runCheck(value);
  };

  const use = (host: string) => {
    update({ domain: host });
    setCheck({ state: 'ok', host: '', domain: host });
  };

  let line = null;
  const shown = { domain: check.domain || domain };
  if (check.state === 'idle' && corrected && !domainIssue) {
    line = <span className="ok-text">✓ {t('Corrected to {domain}', { domain: corrected })}</span>;
  } else if (check.state === 'checking') {
    line = <span className="muted">{t('Checking that the website exists…')}</span>;
  } else if (check.state === 'ok') {
    line = <span className="ok-text">✓ {t('{domain} is online.', shown)}</span>;
  } else if (check.state === 'redirect' || check.state === 'alt') {
    line = (
      <span className={check.state === 'alt' ? 'error-text' : 'warn-text'}>
        {check.state === 'alt' ? (
          `✗ ${t('We could not reach {domain}, but {host} works.', { ...shown, host: check.host })}`
        ) : (
          <>
            <WarningMark /> {t('{domain} redirects to {host}.', { ...shown, host: check.host })}
          </>
        )}{' '}
        <button type="button" className="link-button" onClick={() => use(check.host)}>
          {t('Use {host}', { host: check.host })}
        </button>
      </span>
    );
  } else if (check.state === 'fail') {
    line = (
      <span className="error-text">
        ✗ {t('We could not reach {domain}. Check for typing mistakes — or the website may be offline.', shown)}
      </span>
    );
  }

  return (
    <div className="form-grid">
      <Field label={t('Name')} hint={t("A name for yourself, for example 'My dog blog'. It is only shown in this app.")}>
        <input className="input" value={site.name} onChange={(e) => update({ name: e.target.value })} />
      </Field>
      <Field
        label={t('Domain')}
        hint={`${t('Your website address without https://, for example ')}mydogblog.com. ${t('It is used to tell internal links from external links.')}`}
      >
        <input
          className={domainIssue?.level === 'error' ? 'input input-error' : 'input'}
          placeholder="mydogblog.com"
          value={domain}
          onChange={(e) => {
            update({ domain: e.target.value });
            setCorrected('');
            setCheck({ state: 'idle', host: '', domain: '' });
          }}
          onBlur={leave}
          onPaste={paste}
        />
        <IssueLine issue={domainIssue} onFix={fix} />
        <span className="check-line">{line}</span>
        {folder && !domain.includes('/') && (
          <span className="hint" data-testid="site-folder">
            {t('The website is in the folder {folder} of this domain; the receiver address is suggested in it.', { folder })}
          </span>
        )}
      </Field>
      <Field
        label={t('Article language')}
        hint={t('The language the articles are written in. Prompts, spelling rules and keyword research follow it.')}
      >
        <select className="input" value={site.language} onChange={(e) => update({ language: e.target.value })}>
          {languages.map((l) => (
            <option key={l.code} value={l.code}>
              {t(l.name)} ({l.code})
            </option>
          ))}
        </select>
      </Field>
      <Field
        label={t('Country (search market)')}
        hint={t('Where your readers search from: 2 letters such as nl, be, de, us. Used for keyword suggestions and competitor research.')}
      >
        <input
          className="input"
          maxLength={5}
          value={site.country}
          onChange={(e) => update({ country: e.target.value })}
        />
        <IssueLine issue={validateCountry(site.country)} onFix={(v) => update({ country: v })} />
      </Field>
      <label className="check field-wide">
        <input
          type="checkbox"
          checked={site.is_active !== 0}
          onChange={(e) => update({ is_active: e.target.checked ? 1 : 0 })}
        />
        {t('Site is active (queued articles are written)')}
      </label>
    </div>
  );
}
