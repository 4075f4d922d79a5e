import { Field } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { msg } from '../../i18n/translate';
import type { Json } from '../../lib/commands';
import { validateRange } from '../../lib/siteChecks';
import { IssueLine } from './IssueLine';
import { excludedDays, setSiteSetting, siteSetting, toggleDay } from './siteDraft';
import type { SiteDraft } from './siteDraft';

export const weekdayLabels = [msg('Sun'), msg('Mon'), msg('Tue'), msg('Wed'), msg('Thu'), msg('Fri'), msg('Sat')];
export const searchIntentChoices = ['informational', 'practical', 'checklist', 'comparison'];
// The intents as they are shown, so the tables hold them.
export const searchIntentLabels = [msg('informational'), msg('practical'), msg('checklist'), msg('comparison')];

interface Props {
  site: SiteDraft;
  setSite: (change: (site: SiteDraft) => SiteDraft) => void;
}

// Settings members hold any JSON: only a number counts, and an input shows nothing for the rest.
const num = (v: Json | undefined): number | null => (typeof v === 'number' ? v : null);
const shown = (v: Json | undefined): string => (typeof v === 'number' ? String(v) : '');
const typedNumber = (text: string): number | null => (text.trim() === '' ? null : Number(text));

export function ScheduleStep({ site, setSite }: Props) {
  const t = useT();
  const days = excludedDays(site);
  const intents = siteSetting(site, 'search_intents');
  const chosenIntents = Array.isArray(intents) ? intents : [];
  const setting = (path: string, value: Json | undefined) => setSite((s) => setSiteSetting(s, path, value));
  const roi = (key: string) => siteSetting(site, `roi_config.${key}`);
  const postsIssue = validateRange(site.min_posts_per_day, site.max_posts_per_day, 'posts_range');
  const clusterIssue = validateRange(
    num(siteSetting(site, 'cluster_size.min_articles')),
    num(siteSetting(site, 'cluster_size.max_articles')),
    'cluster_range',
  );

  return (
    <div className="form-grid">
      <Field label={t('Articles per day (min)')} hint={t('How many articles are published on a normal day.')}>
        <input
          className="input"
          type="number"
          min={1}
          max={5}
          value={shown(site.min_posts_per_day)}
          onChange={(e) => setSite((s) => ({ ...s, min_posts_per_day: typedNumber(e.target.value) }))}
        />
      </Field>
      <Field label={t('Articles per day (max)')} hint={t('Capped at 5 per day')}>
        <input
          className="input"
          type="number"
          min={1}
          max={5}
          value={shown(site.max_posts_per_day)}
          onChange={(e) => setSite((s) => ({ ...s, max_posts_per_day: typedNumber(e.target.value) }))}
        />
        <IssueLine issue={postsIssue} />
      </Field>
      <Field
        label={t('Total articles target')}
        hint={t('How many articles you plan in total. Used when the AI suggests new topics, so it does not plan more than you want.')}
      >
        <input
          className="input"
          type="number"
          value={shown(site.total_posts_target)}
          onChange={(e) => setSite((s) => ({ ...s, total_posts_target: typedNumber(e.target.value) }))}
        />
      </Field>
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
      <Field
        label={t('Cluster size min (3-50)')}
        hint={t('A cluster is one pillar article plus supporting articles on a topic. This is the smallest number of articles per topic.')}
      >
        <input
          className="input"
          type="number"
          min={3}
          max={50}
          value={shown(siteSetting(site, 'cluster_size.min_articles'))}
          onChange={(e) => setting('cluster_size.min_articles', typedNumber(e.target.value))}
        />
      </Field>
      <Field label={t('Cluster size max (3-50)')} hint={t('The largest number of articles per topic.')}>
        <input
          className="input"
          type="number"
          min={3}
          max={50}
          value={shown(siteSetting(site, 'cluster_size.max_articles'))}
          onChange={(e) => setting('cluster_size.max_articles', typedNumber(e.target.value))}
        />
        <IssueLine issue={clusterIssue} />
      </Field>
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
        <select
          className="input"
          value={typeof siteSetting(site, 'review_mode') === 'string' ? (siteSetting(site, 'review_mode') as string) : ''}
          onChange={(e) => setting('review_mode', e.target.value === '' ? undefined : e.target.value)}
        >
          <option value="">{t('Use the default (Settings)')}</option>
          <option value="draft">{t('First draft')}</option>
          <option value="smart">{t('Smart (default)')}</option>
          <option value="autopilot">{t('Autopilot')}</option>
        </select>
      </Field>
      <Field label={t('Status in WordPress')} hint={t('Published, or a draft you finish in WordPress yourself.')}>
        <select
          className="input"
          value={typeof siteSetting(site, 'wordpress_status') === 'string' ? (siteSetting(site, 'wordpress_status') as string) : ''}
          onChange={(e) => setting('wordpress_status', e.target.value === '' ? undefined : e.target.value)}
        >
          <option value="">{t('Use the default (Settings)')}</option>
          <option value="publish">{t('Published')}</option>
          <option value="draft">{t('Draft (finish it in WordPress)')}</option>
          <option value="pending">{t('Pending review')}</option>
        </select>
      </Field>
      <details className="field-wide">
        <summary>{t('Return on investment (optional)')}</summary>
        <div className="form-grid">
          <Field label={t('ROI: value per conversion')}>
            <input
              className="input"
              type="number"
              value={roi('conversion_value') === undefined ? '25' : shown(roi('conversion_value'))}
              onChange={(e) => setting('roi_config.conversion_value', typedNumber(e.target.value))}
            />
          </Field>
          <Field label={t('ROI: currency')}>
            <input
              className="input"
              value={typeof roi('currency') === 'string' ? (roi('currency') as string) : 'EUR'}
              onChange={(e) => setting('roi_config.currency', e.target.value)}
            />
          </Field>
          <Field label={t('ROI: cost per article')}>
            <input
              className="input"
              type="number"
              step={0.01}
              value={roi('cost_per_article') === undefined ? '0.05' : shown(roi('cost_per_article'))}
              onChange={(e) => setting('roi_config.cost_per_article', typedNumber(e.target.value))}
            />
          </Field>
          <Field label={t('ROI: cost per pillar')}>
            <input
              className="input"
              type="number"
              step={0.01}
              value={roi('cost_per_pillar') === undefined ? '0.2' : shown(roi('cost_per_pillar'))}
              onChange={(e) => setting('roi_config.cost_per_pillar', typedNumber(e.target.value))}
            />
          </Field>
        </div>
      </details>
    </div>
  );
}
