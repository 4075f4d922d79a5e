// The report of a finished audit, drawn from its result JSON. Every text that came from the site
// or from the model is shown as text (React escapes it), never as HTML.

import { useState } from 'react';
import { ownerError } from '../../i18n/errorTexts';
import { useT } from '../../i18n/language';
import { valueText } from '../../i18n/translate';
import type { Translate } from '../../i18n/translate';
import type { Json, JsonObject } from '../../lib/commandTypes';
import { categoryLabel, coreText, paragraphs, scoreBarColour, scoreTextColour, severityPill } from './roastLogic';
import { jsonList, jsonObject } from '../../lib/json';

const asText = (value: Json | undefined): string =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
const asNumber = (value: Json | undefined): number | null => (typeof value === 'number' ? value : null);

// A page the speed test could not measure: a failed connection in the owner's words (as the site
// checks say it), any other text of the core as it is known.
const speedError = (t: Translate, text: string): string => {
  const owner = ownerError(t, text);
  return owner.technical === null ? coreText(t, text) : owner.text;
};

const FINDINGS_SHOWN = 12;
const REVIEWS_SHOWN = 12;

function Summary({ result }: { result: JsonObject }) {
  const t = useT();
  const overall = asNumber(result.overall);
  const scores = jsonObject(result.scores);
  const pagesRead = asNumber(result.pages_crawled) ?? 0;
  return (
    <div className="card audit-summary">
      <div className="audit-summary-head">
        <div className="audit-overall">
          <span className={`audit-overall-number score-${scoreTextColour(overall)}`}>{overall ?? '—'}</span>
          <span className="muted">/ 100</span>
        </div>
        <div className="audit-summary-text">
          <div className="muted">
            {asText(result.host)} · {t.plural(pagesRead, '{n} page read', '{n} pages read')} ·{' '}
            {asText(result.duration_s)}s
          </div>
          {asText(result.headline) && <h2 className="audit-headline">{asText(result.headline)}</h2>}
          {paragraphs(result.roast).map((line, i) => (
            <p key={i}>{line}</p>
          ))}
        </div>
      </div>
      <div className="audit-score-grid">
        {Object.entries(scores).map(([id, value]) => {
          const score = asNumber(value);
          return (
            <div key={id} className="audit-score-tile">
              <span className="label">{categoryLabel(t, id)}</span>
              <strong className={`score-${scoreTextColour(score)}`}>{score ?? '—'}</strong>
              <div className="audit-bar">
                <div
                  className={`audit-bar-fill bar-${scoreBarColour(score ?? 0)}`}
                  style={{ width: `${Math.max(0, Math.min(100, score ?? 0))}%` }}
                />
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}

function TopFixes({ fixes }: { fixes: Json[] }) {
  const t = useT();
  // Whole phrases for the usual levels, so that the level agrees with its noun ("impacto alto",
  // "esfuerzo bajo"); any other level the summary gives is put after the noun as it is.
  const levels: Record<'impact' | 'effort', Record<string, string | undefined>> = {
    impact: { high: t('impact high'), medium: t('impact medium'), low: t('impact low') },
    effort: { high: t('effort high'), medium: t('effort medium'), low: t('effort low') },
  };
  const label = (kind: 'impact' | 'effort', level: string) =>
    levels[kind][level] ?? `${kind === 'impact' ? t('impact') : t('effort')} ${t(level)}`;
  if (fixes.length === 0) return null;
  return (
    <section className="card audit-section">
      <h2 className="card-title">{t('Fix this first')}</h2>
      {fixes.map((value, i) => {
        const fix = jsonObject(value);
        return (
          <div key={i} className="audit-fix">
            <div className="audit-fix-head">
              <strong>
                {i + 1}. {asText(fix.title)}
              </strong>
              <span className="pill hue-indigo">
                {label('impact', asText(fix.impact))}
              </span>
              <span className="pill hue-grey">
                {label('effort', asText(fix.effort))}
              </span>
            </div>
            {asText(fix.why) && (
              <p>
                <strong>{t('Why')}:</strong> {asText(fix.why)}
              </p>
            )}
            {asText(fix.how) && (
              <p>
                <strong>{t('How')}:</strong> {asText(fix.how)}
              </p>
            )}
            {jsonList(fix.pages).map((page, k) => (
              <div key={k} className="audit-url">
                {asText(page)}
              </div>
            ))}
          </div>
        );
      })}
    </section>
  );
}

function CompetingPages({ groups, gscUsed }: { groups: Json[]; gscUsed: boolean }) {
  const t = useT();
  if (groups.length === 0) return null;
  return (
    <section className="card audit-section">
      <h2 className="card-title">
        {t('Pages that compete with each other')} ({groups.length})
      </h2>
      <p className="muted">
        {gscUsed
          ? t('Including real searches from Search Console.')
          : t('Based on wording and meaning of the pages. Connect Search Console for the websites you own to see real searches.')}
      </p>
      {groups.map((value, g) => {
        const group = jsonObject(value);
        const judgement = jsonObject(group.judgement);
        const advice = asText(judgement.advice);
        return (
          <div key={g} className="audit-group">
            {advice && (
              <div className="audit-group-head">
                {judgement.cannibalizing === true ? (
                  <span className="pill hue-red">{t('Competing')}</span>
                ) : (
                  <span className="pill hue-grey">{t('Not really competing')}</span>
                )}
                {asText(judgement.action) && (
                  <span className="pill hue-indigo">{valueText(t, asText(judgement.action))}</span>
                )}
                <span>{asText(judgement.intent)}</span>
              </div>
            )}
            {jsonList(group.members)
              .slice(0, 8)
              .map((member, m) => (
                <div key={m} className="audit-member">
                  <span className="audit-url">{asText(jsonObject(member).url)}</span>
                  <span className="muted">
                    {asText(jsonObject(member).words)} {t('words')}
                  </span>
                </div>
              ))}
            {advice && <p>{advice}</p>}
            {asText(judgement.keep) && (
              <p>
                {t('Keep')}: {asText(judgement.keep)}
              </p>
            )}
            {jsonList(group.searches)
              .slice(0, 3)
              .map((search, s) => (
                <div key={s} className="small">
                  {t('Real search')}: “{asText(jsonObject(search).query)}” → {jsonList(jsonObject(search).pages).length}{' '}
                  {t('of these pages')}
                </div>
              ))}
          </div>
        );
      })}
    </section>
  );
}

function SpeedTable({ rows }: { rows: Json[] }) {
  const t = useT();
  if (rows.length === 0) return null;
  return (
    <section className="card audit-section">
      <h2 className="card-title">{t('Speed (PageSpeed Insights, mobile)')}</h2>
      <table className="audit-speed">
        <thead>
          <tr>
            <th>{t('URL')}</th>
            <th>{t('Score')}</th>
            <th>LCP</th>
            <th>CLS</th>
            <th>TBT</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((value, i) => {
            const row = jsonObject(value);
            if (typeof row.error === 'string')
              return (
                <tr key={i}>
                  <td colSpan={5}>
                    {asText(row.url)}: {speedError(t, row.error)}
                  </td>
                </tr>
              );
            const score = asNumber(row.score);
            return (
              <tr key={i}>
                <td className="audit-url">{asText(row.url)}</td>
                <td className={`score-${scoreTextColour(score)}`}>{score ?? '—'}</td>
                <td>{asText(row.lcp_ms)} ms</td>
                <td>{asText(row.cls)}</td>
                <td>{asText(row.tbt_ms)} ms</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}

function Findings({ issues }: { issues: Json[] }) {
  const t = useT();
  const [all, setAll] = useState(false);
  const [open, setOpen] = useState<string | null>(null);
  const shown = all ? issues : issues.slice(0, FINDINGS_SHOWN);
  return (
    <section className="card audit-section">
      <h2 className="card-title">
        {t('All findings')} ({issues.length})
      </h2>
      {shown.map((value, i) => {
        const issue = jsonObject(value);
        const kind = asText(issue.kind);
        const pill = severityPill(issue.severity);
        const samples = jsonList(issue.samples);
        const count = asNumber(issue.count) ?? 0;
        const isOpen = open === kind;
        return (
          <div key={`${kind}-${i}`} className="audit-issue">
            <button type="button" className="audit-issue-line" onClick={() => setOpen(isOpen ? null : kind)}>
              <span className={`pill hue-${pill.hue}`}>{t(pill.text)}</span>
              <span className="audit-issue-label">{t(asText(issue.label))}</span>
              <span className="muted">
                {count} {count === 1 ? t('page') : t('pages')} · {asText(issue.share)}%
              </span>
            </button>
            {isOpen && (
              <div className="audit-issue-detail">
                <p>{t(asText(issue.advice))}</p>
                {samples.map((sample, k) => (
                  <div key={k} className="audit-url">
                    {coreText(t, asText(sample))}
                  </div>
                ))}
                {count > samples.length && (
                  <div className="muted">
                    + {count - samples.length} {t('more')}
                  </div>
                )}
              </div>
            )}
          </div>
        );
      })}
      {issues.length > FINDINGS_SHOWN && (
        <button type="button" className="link-button" onClick={() => setAll(!all)}>
          {all ? t('Show fewer') : t('Show all')}
        </button>
      )}
    </section>
  );
}

function Reviews({ pages }: { pages: Json[] }) {
  const t = useT();
  const reviewed = pages.filter((page) => {
    const review = jsonObject(page).review;
    return review !== null && review !== undefined;
  });
  if (reviewed.length === 0) return null;
  return (
    <section className="card audit-section">
      <h2 className="card-title">{t('The weakest pages, read in depth')}</h2>
      {reviewed.slice(0, REVIEWS_SHOWN).map((value, i) => {
        const page = jsonObject(value);
        const review = jsonObject(page.review);
        return (
          <div key={i} className="audit-review">
            <div className="audit-url">{asText(page.url)}</div>
            <em>{asText(review.verdict)}</em>
            <ul>
              {jsonList(review.fixes).map((fix, k) => (
                <li key={k}>{asText(fix)}</li>
              ))}
            </ul>
          </div>
        );
      })}
    </section>
  );
}

export function AuditReport({ result }: { result: JsonObject }) {
  const t = useT();
  const cost = jsonObject(result.cost);
  return (
    <div className="audit-report">
      <Summary result={result} />
      <TopFixes fixes={jsonList(result.top_fixes)} />
      <CompetingPages groups={jsonList(result.cannibalization)} gscUsed={result.gsc_used === true} />
      <SpeedTable rows={jsonList(result.speed)} />
      <Findings issues={jsonList(result.issues)} />
      <Reviews pages={jsonList(result.pages)} />
      {jsonList(result.ai_notes).map((note, i) => (
        <div key={i} className="box audit-note">
          {coreText(t, asText(note))}
        </div>
      ))}
      <p className="muted audit-cost">
        {t('Estimated AI cost of this scan')}: ${asText(cost.estimated_usd)} ({t('limit')} ${asText(cost.limit_usd)})
      </p>
    </div>
  );
}
