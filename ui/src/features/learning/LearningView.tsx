import { useState } from 'react';
import { confirmDialog } from '../../components/dialog';
import { ErrorState, LiveResult, PageFrame, SiteFilter } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { msg, valueText } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type { LearningOverview, LessonRow } from './api';
import { formatDateTime } from '../../lib/format';
import { useCommandDataDeps, useSites } from '../../lib/useCommandData';
import {
  activeCount,
  isEnabled,
  oneDecimal,
  ruleLongEnough,
  signedOneDecimal,
  waitingCount,
  weekBars,
} from './learningFormat';
import './learning.css';

const INTRO = msg(
  'When an article scores badly, or you reject one with feedback, the optimizer writes short reusable rules and stores them in the vector database. The next articles get the most relevant rules in their prompt. Rules that do not help are switched off automatically.',
);

const pillHue = (status: string) => (status === 'active' ? 'green' : status === 'candidate' ? 'amber' : 'grey');

/** The learned rules: quality figures, prompt suggestions with their versions, and the rule list. */
export function LearningView() {
  const t = useT();
  const { data: sites } = useSites();
  const [siteId, setSiteId] = useState<number | null>(null);
  const { data: overview, reload, error: loadError } = useCommandDataDeps<LearningOverview | null>(
    () => call('learning_overview', { siteId }),
    null,
    [siteId],
    `learning:${siteId ?? ''}`,
  );
  // The note keeps the message itself, so that it follows a change of interface language.
  const [note, setNote] = useState<{ message: string } | { error: string } | null>(null);
  const [thinking, setThinking] = useState(false);
  const [rule, setRule] = useState('');

  /** Runs one action; on success its message and a fresh overview, on failure the error. */
  const run = async (action: () => Promise<unknown>, message?: string): Promise<boolean> => {
    try {
      await action();
      if (message) setNote({ message });
      reload();
      return true;
    } catch (reason) {
      setNote({ error: errorText(reason) });
      return false;
    }
  };

  if (!overview) {
    return (
      <PageFrame title={t('Learned rules')}>
        {loadError ? <ErrorState error={loadError} retry={reload} /> : <p className="muted">{t('Loading…')}</p>}
      </PageFrame>
    );
  }

  const lessons = overview.lessons;
  const active = activeCount(lessons);
  const waiting = waitingCount(lessons);
  const pending = overview.suggestions.filter((s) => s.status === 'pending');
  const bars = weekBars(overview.trend);
  const diff =
    overview.last30 !== null && overview.prev30 !== null ? overview.last30 - overview.prev30 : null;

  const suggest = async () => {
    setThinking(true);
    try {
      await run(() => call('learning_suggest_prompt', { siteId }), msg('Suggestion ready'));
    } finally {
      setThinking(false);
    }
  };
  const add = async () => {
    if (await run(() => call('learning_add', { siteId, rule }), msg('Rule added'))) setRule('');
  };

  return (
    <PageFrame
      title={t('Learned rules')}
      actions={
        <SiteFilter sites={sites} value={siteId} onChange={setSiteId} allLabel={t('All sites')} />
      }
    >
      <p className="muted lr-intro">{t(INTRO)}</p>
      {note && (
        <LiveResult failed={'error' in note} className={'error' in note ? 'note note-error' : 'note'}>
          {'error' in note ? `✗ ${note.error}` : `✓ ${t(note.message)}`}
        </LiveResult>
      )}

      <div className="lr-cards">
        <div className="card lr-card">
          <div className="lr-figure">
            {oneDecimal(overview.last30)}
            {diff !== null && (
              <span className={diff >= 0 ? 'lr-good' : 'lr-bad'}> ({signedOneDecimal(diff)})</span>
            )}
          </div>
          <div className="muted">{t('Quality, last 30 articles')}</div>
        </div>
        <div className="card lr-card">
          <div className="lr-figure">{active}</div>
          <div className="muted">{t('Active rules')}</div>
        </div>
        <div className="card lr-card">
          <div className="lr-figure lr-amber">{waiting}</div>
          <div className="muted">{t('Waiting for confirmation')}</div>
        </div>
        <label className="card lr-card lr-auto">
          <span>
            <input
              type="checkbox"
              checked={overview.auto_learn}
              onChange={(e) => {
                const enabled = e.target.checked;
                void run(() => call('learning_set_auto', { enabled }));
              }}
            />{' '}
            <strong>{t('Learn automatically')}</strong>
          </span>
          <span className="muted">{t('1 extra AI call per article below the threshold')}</span>
        </label>
      </div>

      <section className="card lr-section">
        <h2>{t('Quality per week')}</h2>
        {bars.length === 0 ? (
          <p className="muted">{t('No articles yet')}</p>
        ) : (
          <div className="lr-chart">
            <svg
              className="lr-bars"
              viewBox={`0 0 ${bars.length * 10} 100`}
              preserveAspectRatio="none"
              role="img"
              aria-label={t('Quality per week')}
            >
              {bars.map((bar, i) => (
                <rect
                  key={bar.week}
                  className="lr-bar"
                  x={i * 10 + 1.5}
                  y={100 - bar.height}
                  width={7}
                  height={bar.height}
                  data-week={bar.week}
                >
                  <title>{t.plural(bar.n, '{n} article', '{n} articles')}</title>
                </rect>
              ))}
            </svg>
            <div className="lr-bar-labels">
              {bars.map((bar) => (
                <span key={bar.week} title={t.plural(bar.n, '{n} article', '{n} articles')}>
                  {bar.avg ?? ''}
                </span>
              ))}
            </div>
          </div>
        )}
      </section>

      <section className="card lr-section">
        <div className="lr-section-head">
          <h2>{t('Improve the writing prompt')}</h2>
          <button
            type="button"
            className="btn btn-primary"
            disabled={thinking || active === 0}
            onClick={() => void suggest()}
          >
            {thinking ? t('Thinking…') : t('Suggest an improvement')}
          </button>
        </div>
        {pending.length === 0 && (
          <p className="muted">
            {t(
              'Combines the active rules into better instructions for the {step} step. Nothing changes until you apply it, and you can always roll back.',
              { step: `"${t('Write the article')}"` },
            )}
          </p>
        )}
        {pending.map((s) => (
          <div key={s.id} className="lr-suggestion">
            <p>{s.reason}</p>
            <div className="lr-compare">
              <div>
                <div className="lr-caps">{t('Now')}</div>
                <pre className="lr-text">{s.current_text === '' ? t('(empty)') : s.current_text}</pre>
              </div>
              <div>
                <div className="lr-caps">{t('Proposed')}</div>
                <pre className="lr-text">{s.proposed_text}</pre>
              </div>
            </div>
            <div className="lr-buttons">
              <button
                type="button"
                className="btn btn-primary"
                onClick={() => void run(() => call('learning_apply_suggestion', { id: s.id }), msg('Applied to the pipeline'))}
              >
                {t('Apply')}
              </button>
              <button
                type="button"
                className="btn btn-secondary"
                onClick={() => void run(() => call('learning_dismiss_suggestion', { id: s.id }))}
              >
                {t('Dismiss')}
              </button>
            </div>
          </div>
        ))}
        {overview.history.length > 0 && (
          <div className="lr-history">
            <h3>{t('Versions')}</h3>
            <ul>
              {overview.history.map((h) => (
                <li key={h.id}>
                  {formatDateTime(h.applied_at)}
                  {h.rolled_back === 1 || h.rolled_back === true ? (
                    <span className="muted"> — {t('rolled back')}</span>
                  ) : (
                    <>
                      {' '}
                      <button
                        type="button"
                        className="link-button"
                        onClick={() => void run(() => call('learning_rollback', { id: h.id }), msg('Rolled back'))}
                      >
                        {t('Roll back')}
                      </button>
                    </>
                  )}
                </li>
              ))}
            </ul>
            {overview.before_prompt_change !== null && overview.after_prompt_change !== null && (
              <p className="muted">
                {t('Average quality before the first change:')}{' '}
                <strong>{oneDecimal(overview.before_prompt_change)}</strong>
                {t(', after:')} <strong>{oneDecimal(overview.after_prompt_change)}</strong>{' '}
                {t('(not a controlled test — other things changed too).')}
              </p>
            )}
          </div>
        )}
      </section>

      <section className="card lr-section">
        <div className="lr-add">
          <input
            className="input"
            value={rule}
            placeholder={t('Add your own rule, e.g. {example}', {
              example: `"${t('Start with a one-sentence answer to the question in the title.')}"`,
            })}
            onChange={(e) => setRule(e.target.value)}
          />
          <button type="button" className="btn btn-primary" disabled={!ruleLongEnough(rule)} onClick={() => void add()}>
            {t('Add')}
          </button>
        </div>
        {lessons.length === 0 ? (
          <p className="muted">
            {t(
              'No rules yet. They appear after an article scores below the quality threshold or you reject one with feedback.',
            )}
          </p>
        ) : (
          <ul className="lr-rules">
            {lessons.map((lesson) => (
              <RuleItem key={lesson.id} lesson={lesson} run={run} />
            ))}
          </ul>
        )}
      </section>
    </PageFrame>
  );
}

function RuleItem({
  lesson,
  run,
}: {
  lesson: LessonRow;
  run: (action: () => Promise<unknown>, message?: string) => Promise<boolean>;
}) {
  const t = useT();
  const on = isEnabled(lesson);
  return (
    <li className={on ? 'lr-rule' : 'lr-rule lr-off'}>
      <div className="lr-rule-body">
        <div className="lr-rule-text">{lesson.rule}</div>
        <div className="lr-rule-meta">
          <span className={`pill hue-${pillHue(lesson.status)}`}>{valueText(t, lesson.status)}</span>{' '}
          {valueText(t, lesson.source)}
          {lesson.check_type !== '' && <> · {valueText(t, lesson.check_type)}</>}
          {' · '}
          {t('confirmed {n}×', { n: lesson.confirmations })}
          {' · '}
          {t('used {n}×', { n: lesson.used_n })}
          {lesson.avg_score !== null && (
            <>
              {' · '}
              {t('avg')} {lesson.avg_score}
              {lesson.effect !== null && (
                <span className={lesson.effect >= 0 ? 'lr-good' : 'lr-bad'}>
                  {' ('}
                  {lesson.effect >= 0 ? '+' : ''}
                  {lesson.effect} {t('vs baseline')})
                </span>
              )}
            </>
          )}
          {lesson.note !== '' && <span className="lr-bad"> · {t(lesson.note)}</span>}
        </div>
        {lesson.rationale !== '' && <div className="muted lr-rationale">{t(lesson.rationale)}</div>}
      </div>
      <div className="lr-buttons">
        {lesson.status === 'candidate' && (
          <button type="button" className="btn btn-secondary btn-small" onClick={() => void run(() => call('learning_promote', { id: lesson.id }))}>
            {t('Activate')}
          </button>
        )}
        <button
          type="button"
          className="btn btn-secondary btn-small"
          onClick={() => void run(() => call('learning_set_enabled', { id: lesson.id, enabled: !on }))}
        >
          {on ? t('Turn off') : t('Turn on')}
        </button>
        <button
          type="button"
          className="btn btn-danger btn-small"
          aria-label={t('Delete')}
          onClick={async () => {
            const asked = t('Delete the rule "{rule}"?', { rule: lesson.rule });
            if (await confirmDialog(asked, { confirm: t('Delete'), destructive: true }))
              void run(() => call('learning_delete', { id: lesson.id }));
          }}
        >
          ✕
        </button>
      </div>
    </li>
  );
}
