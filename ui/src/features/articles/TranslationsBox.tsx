// The Translations box of the article editor: the article's translation rows and "Translate now".
// The rows load when the article opens and again on every "data-changed", which the translation
// run sends when it has ended, so a finished run shows without opening the article again.

import { ownerErrorText } from '../../i18n/errorTexts';
import { useT } from '../../i18n/language';
import type { SetNote } from '../../i18n/note';
import { valueText } from '../../i18n/translate';
import { call } from '../../lib/commandClient';
import type { JsonObject } from '../../lib/commandTypes';
import { useCommandDataDeps } from '../../lib/useCommandData';
import { jsonText } from '../../lib/json';

interface Props {
  articleId: number;
  /** Runs an action whose outcome goes to the editor's tool note. */
  toolAction: (steps: () => Promise<void>) => Promise<void>;
  setToolNote: SetNote;
}

export function TranslationsBox({ articleId, toolAction, setToolNote }: Props) {
  const t = useT();
  const { data: rows } = useCommandDataDeps<JsonObject[]>(
    () => call('list_translations', { articleId }).then((answer) => (Array.isArray(answer) ? answer : [])),
    [],
    [articleId],
  );

  const translate = () =>
    toolAction(async () => {
      await call('translate_article', { articleId, languages: null });
      setToolNote((t) => t('Translating in the background…'));
    });

  return (
    <div className="box" data-testid="translations-box">
      <div className="box-head">
        <strong>{t('Translations')}</strong>
        <button type="button" className="btn btn-secondary btn-small" onClick={() => void translate()}>
          {t('Translate now')}
        </button>
      </div>
      {rows.length === 0 ? (
        <p className="muted small">{t('No translations yet. Add language versions in the site settings.')}</p>
      ) : (
        rows.map((row, index) => {
          const status = jsonText(row.status);
          const hue = status === 'done' ? 'ok-text' : status === 'failed' ? 'error-text' : 'muted';
          return (
            <div key={index} className="small">
              <strong>{jsonText(row.language).toUpperCase()}</strong>{' '}
              <span className={hue}>{valueText(t, status)}</span>
              {row.error ? ` — ${ownerErrorText(t, jsonText(row.error))}` : ''}
            </div>
          );
        })
      )}
    </div>
  );
}
