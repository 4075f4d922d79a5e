import { useT } from '../../i18n/language';
import type { JsonObject } from '../../lib/commandTypes';
import type { Language } from '../../lib/records';
import { isSavedSecret } from '../../lib/savedSecret';
import { setSiteSetting, siteSetting } from './siteDraft';
import type { SiteDraft } from './siteDraft';
import { jsonText } from '../../lib/json';

interface Props {
  site: SiteDraft;
  languages: Language[];
  setSite: (change: (site: SiteDraft) => SiteDraft) => void;
}

// Members of the stored language versions, which hold any JSON.

export function TranslationsStep({ site, languages, setSite }: Props) {
  const t = useT();
  const stored = siteSetting(site, 'language_versions');
  const versions: JsonObject[] = Array.isArray(stored)
    ? stored.filter((v): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v))
    : [];
  const write = (next: JsonObject[]) => setSite((s) => setSiteSetting(s, 'language_versions', next));
  const edit = (index: number, key: string, value: string) =>
    write(versions.map((v, i) => (i === index ? { ...v, [key]: value } : v)));

  return (
    <div className="step">
      <p>
        {t(
          'Optional. Every published article is translated and published on these sites (each runs the Quorvane plugin). The article language of this site is {lang}.',
          { lang: site.language },
        )}
      </p>
      {versions.map((version, index) => (
        <div key={index} className="version-row">
          <label className="field">
            <span className="label">{t('Language')}</span>
            <select className="input" value={jsonText(version.language)} onChange={(e) => edit(index, 'language', e.target.value)}>
              {languages.map((l) => (
                <option key={l.code} value={l.code}>
                  {t(l.name)} ({l.code})
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="label">{t('Plugin webhook URL')}</span>
            <input className="input" value={jsonText(version.url)} onChange={(e) => edit(index, 'url', e.target.value)} />
          </label>
          <label className="field">
            <span className="label">{t('Plugin secret')}</span>
            <input
              className="input mono"
              type="password"
              autoComplete="off"
              value={jsonText(version.token)}
              onChange={(e) => edit(index, 'token', e.target.value)}
            />
            {isSavedSecret(jsonText(version.token)) && (
              <span className="hint">{t('Saved. Type a new value to replace it.')}</span>
            )}
          </label>
          <button
            type="button"
            className="btn btn-danger"
            aria-label={t('Remove')}
            title={t('Remove')}
            onClick={() => write(versions.filter((_, i) => i !== index))}
          >
            ✕
          </button>
        </div>
      ))}
      <button
        type="button"
        className="btn btn-secondary"
        onClick={() => write([...versions, { language: 'en', url: '', token: '' }])}
      >
        {t('+ Add language version')}
      </button>
    </div>
  );
}
