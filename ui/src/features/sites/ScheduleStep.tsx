import type { ChangeEvent, ReactNode } from 'react';
import { Field } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { msg } from '../../i18n/translate';
import type { Json } from '../../lib/commandTypes';
import { validateRange } from '../../lib/siteChecks';
import { IssueLine } from './IssueLine';
import { excludedDays, setSiteSetting, siteSetting, toggleDay } from './siteDraft';
import type { SiteDraft } from './siteDraft';
import { jsonNumber } from '../../lib/json';

export const weekdayLabels = [msg('Sun'), msg('Mon'), msg('Tue'), msg('Wed'), msg('Thu'), msg('Fri'), msg('Sat')];
export const searchIntentChoices = ['informational', 'practical', 'checklist', 'comparison'];
// The intents as they are shown, so the tables hold them.
export const searchIntentLabels = [msg('informational'), msg('practical'), msg('checklist'), msg('comparison')];

interface Props {
  site: SiteDraft;
  setSite: (change: (site: SiteDraft) => SiteDraft) => void;
}

// Settings members hold any JSON: only a number counts, and an input shows nothing for the rest.
const shown = (v: Json | undefined): string => (typeof v === 'number' ? String(v) : '');
const typedNumber = (text: string): number | null => (text.trim() === '' ? null : Number(text));

/** A field of one number input; `onNumber` gets what is typed, or null for an empty input. */
function NumberField({
  label,
  hint,
  min,
  max,
  step,
  value,
  onNumber,
  children,
}: {
  label: string;
  hint?: string;
  min?: number;
  max?: number;
  step?: number;
  value: string;
  onNumber: (n: number | null) => void;
  children?: ReactNode;
}) {
  return (
    <Field label={label} hint={hint}>
      <input
        className="input"
        type="number"
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => onNumber(typedNumber(e.target.value))}
      />
      {children}
    </Field>
  );
}

export function ScheduleStep({ site, setSite }: Props) {
  const t = useT();
  const days = excludedDays(site);
  const intents = siteSetting(site, 'search_intents');
  const chosenIntents = Array.isArray(intents) ? intents : [];
  const setting = (path: string, value: Json | undefined) => setSite((s) => setSiteSetting(s, path, value));
  // A number of the draft itself, and a number or a text among its settings (with what an unset one shows).
  const draftNumber = (key: 'min_posts_per_day' | 'max_posts_per_day' | 'total_posts_target') => ({
    value: shown(site[key]),
    onNumber: (n: number | null) => setSite((s) => ({ ...s, [key]: n })),
  });
  const numberSetting = (path: string, unset = '') => {
    const v = siteSetting(site, path);
    return { value: v === undefined ? unset : shown(v), onNumber: (n: number | null) => setting(path, n) };
  };
  const textSetting = (path: string, unset: string) => {
    const v = siteSetting(site, path);
    return typeof v === 'string' ? v : unset;
  };
  // A choice among the settings where the first, empty option leaves the setting unset.
  const choiceSetting = (path: string) => ({
    value: textSetting(path, ''),
    onChange: (e: ChangeEvent<HTMLSelectElement>) => setting(path, e.target.value === '' ? undefined : e.target.value),
  });
  const postsIssue = validateRange(site.min_posts_per_day, site.max_posts_per_day, 'posts_range');
  const clusterIssue = validateRange(
    jsonNumber(siteSetting(site, 'cluster_size.min_articles')),
    jsonNumber(siteSetting(site, 'cluster_size.max_articles')),
    'cluster_range',
  );

  return (
    <div className="form-grid">
      <NumberField
        label={t('Articles per day (min)')}
        hint={t('How many articles are published on a normal day.')}
        min={1}
        max={5}
        {...draftNumber('min_posts_per_day')}
      />
      <NumberField label={t('Articles per day (max)')} hint={t('Capped at 5 per day')} min={1} max={5} {...draftNumber('max_posts_per_day')}>
        <IssueLine issue={postsIssue} />
      </NumberField>
      <NumberField
        label={t('Total articles target')}
        hint={t('How many articles you plan in total. Used when the AI suggests new topics, so it does not plan more than you want.')}
        {...draftNumber('total_posts_target')}
      />
      <div className="field">
        <span className="label">{t('Do not publish on')}</span>
        <div className="row wrap">
          {weekdayLabels.map((label, day) => (
            <label key={label} className="check">
              <input
                type="checkbox"
                checked={days.includes(day)}
                onChange={(e) => setSite((s) => toggleDay(s, day, e.target.checked))}
              />
              {t(label)}
            </label>
          ))}
        </div>
        <span className="hint">{t('Days without new articles.')}</span>
      </div>
      <NumberField
        label={t('Cluster size min (3-50)')}
        hint={t('A cluster is one pillar article plus supporting articles on a topic. This is the smallest number of articles per topic.')}
        min={3}
        max={50}
        {...numberSetting('cluster_size.min_articles')}
      />
      <NumberField
        label={t('Cluster size max (3-50)')}
        hint={t('The largest number of articles per topic.')}
        min={3}
        max={50}
        {...numberSetting('cluster_size.max_articles')}
      >
        <IssueLine issue={clusterIssue} />
      </NumberField>
      <div className="field field-wide">
        <span className="label">{t('Search intents to cover')}</span>
        <div className="row wrap">
          {searchIntentChoices.map((intent) => (
            <label key={intent} className="check">
              <input
                type="checkbox"
                checked={chosenIntents.includes(intent)}
                onChange={(e) =>
                  setting(
                    'search_intents',
                    e.target.checked ? [...chosenIntents, intent] : chosenIntents.filter((i) => i !== intent),
                  )
                }
              />
              {t(intent)}
            </label>
          ))}
        </div>
        <span className="hint">
          {t('The kinds of questions your articles answer. Informational = learn something, practical = how to do it, checklist = step lists, comparison = which one to choose.')}
        </span>
      </div>
      <Field
        label={t('Review mode for this site')}
        hint={t('How much the AI decides: First draft = you check every article, Smart = you check weak ones, Autopilot = the AI publishes.')}
      >
        <select className="input" {...choiceSetting('review_mode')}>
          <option value="">{t('Use the default (Settings)')}</option>
          <option value="draft">{t('First draft')}</option>
          <option value="smart">{t('Smart (default)')}</option>
          <option value="autopilot">{t('Autopilot')}</option>
        </select>
      </Field>
      <Field label={t('Status in WordPress')} hint={t('Published, or a draft you finish in WordPress yourself.')}>
        <select className="input" {...choiceSetting('wordpress_status')}>
          <option value="">{t('Use the default (Settings)')}</option>
          <option value="publish">{t('Published')}</option>
          <option value="draft">{t('Draft (finish it in WordPress)')}</option>
          <option value="pending">{t('Pending review')}</option>
        </select>
      </Field>
      <details className="field-wide">
        <summary>{t('Return on investment (optional)')}</summary>
        <div className="form-grid">
          <NumberField label={t('ROI: value per conversion')} {...numberSetting('roi_config.conversion_value', '25')} />
          <Field label={t('ROI: currency')}>
            <input
              className="input"
              value={textSetting('roi_config.currency', 'EUR')}
              onChange={(e) => setting('roi_config.currency', e.target.value)}
            />
          </Field>
          <NumberField label={t('ROI: cost per article')} step={0.01} {...numberSetting('roi_config.cost_per_article', '0.05')} />
          <NumberField label={t('ROI: cost per pillar')} step={0.01} {...numberSetting('roi_config.cost_per_pillar', '0.2')} />
        </div>
      </details>
    </div>
  );
}
