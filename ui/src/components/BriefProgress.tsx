// The live progress of one brief's pipeline run. It asks `brief_progress` and, while the core
// reports the run as live, asks again 1.5 s after each answer. A new id or status starts a new
// cycle; the old cycle's pending timer is cancelled and its late answer dropped.

import { useEffect, useState } from 'react';
import { useT } from '../i18n/language';
import { call } from '../lib/commandClient';
import type { BriefStatus, ProgressStep } from '../lib/records';
import { RunningMark } from './markIcons';
import {
  DEFAULT_POLISH_LABEL,
  isLiveBriefStatus,
  polishProviderName,
  PROGRESS_POLL_MS,
  progressHue,
  progressStepLabel,
  summariseProgress,
} from './briefProgress';

interface Props {
  briefId: number;
  status: BriefStatus;
  compact?: boolean;
}

export function BriefProgress({ briefId, status, compact }: Props) {
  const t = useT();
  const [steps, setSteps] = useState<ProgressStep[]>([]);
  // undefined until the settings are read (the stored label is shown meanwhile).
  const [polishProvider, setPolishProvider] = useState<string | null | undefined>(undefined);
  const namesPolishProvider = steps.some((step) => step.type === 'final_polish' && step.label === DEFAULT_POLISH_LABEL);

  useEffect(() => {
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = () => {
      call('brief_progress', { id: briefId }).then(
        (answer) => {
          if (stopped) return;
          setSteps(Array.isArray(answer?.steps) ? answer.steps : []);
          // A run that has not written its plan yet answers without steps and without "live":
          // its status says whether it is under way, and then the steps are asked for again.
          const live = answer?.live ?? (answer?.status ? isLiveBriefStatus(answer.status) : false);
          if (live) timer = setTimeout(ask, PROGRESS_POLL_MS);
        },
        () => {},
      );
    };
    ask();
    return () => {
      stopped = true;
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [briefId, status]);

  // The polish step's provider is read from the settings once per shown run.
  useEffect(() => {
    if (!namesPolishProvider) return;
    let stopped = false;
    call('get_settings').then(
      (settings) => {
        if (!stopped) setPolishProvider(polishProviderName(settings ?? {}));
      },
      () => {},
    );
    return () => {
      stopped = true;
    };
  }, [briefId, namesPolishProvider]);
  const label = (step: ProgressStep) => progressStepLabel(step, polishProvider, t);

  if (steps.length === 0) {
    // A brief that has not started has no steps to wait for; one that is not being worked on and
    // recorded none has nothing to show.
    if (status === 'pending') {
      return <div className="progress-compact muted small">{t('Waiting to be written')}</div>;
    }
    if (!isLiveBriefStatus(status)) return null;
    if (compact) return <div className="progress-compact muted small">{t('Starting…')}</div>;
    return (
      <div className="progress-starting">
        <div>
          <span className="progress-dot pulsing" /> {t('Starting… the steps appear here in a moment')}
        </div>
        <div className="progress-indeterminate" />
      </div>
    );
  }

  const { done, total, current } = summariseProgress(steps);
  const segments = (
    <div className="progress-segments">
      {steps.map((step, index) => (
        <span
          key={index}
          className={`progress-segment pc-${progressHue(step.state)}${step.state === 'running' ? ' pulsing' : ''}`}
          title={`${label(step)} ${step.note ?? ''}`}
        />
      ))}
    </div>
  );

  if (compact) {
    return (
      <div className="progress-compact small">
        <span>
          {done}/{total}
          {current && (
            <>
              {' '}
              {current.state === 'failed' ? '✗' : <RunningMark />} {label(current)}
            </>
          )}
        </span>
        {segments}
      </div>
    );
  }

  return (
    <div className="progress-full">
      <div>
        {done}/{total}
        {current && ` · ${label(current)}`}
      </div>
      {segments}
      <ul className="progress-steps">
        {steps.map((step, index) => (
          <li key={index}>
            <span className={`progress-dot pc-${progressHue(step.state)}`} />{' '}
            <span className={step.state === 'waiting' ? 'muted' : undefined}>{label(step)}</span>{' '}
            <span className="muted small ellipsis">{step.note}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
