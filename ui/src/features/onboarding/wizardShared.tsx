// What the steps of the set-up wizard share: the site draft, the moving operations and the
// small pieces of the layout.

import { useState } from 'react';
import type { ReactNode } from 'react';
import { useT } from '../../i18n/language';
import { call, errorText } from '../../lib/commandClient';
import type { JsonObject } from '../../lib/commandTypes';
import type { PlatformDetection } from '../../lib/records';
import { platformOf } from '../sites/siteDraft';
import type { SiteDraft } from '../sites/siteDraft';

export type WizardMode = 'first' | 'site';
export type StepId =
  | 'welcome'
  | 'keys'
  | 'site'
  | 'plugin'
  | 'brand'
  | 'topics'
  | 'knowledge'
  | 'article'
  | 'done';

export interface StepProps {
  site: SiteDraft;
  setSite: (site: SiteDraft) => void;
  /** Saves the draft (or the given site) with save_site and keeps the answered id. */
  saveSite: (site?: SiteDraft) => Promise<number>;
  settings: Record<string, string>;
  reloadSettings: () => void;
  detection: PlatformDetection | null;
  setDetection: (detection: PlatformDetection | null) => void;
  /** The brand step's answers as the owner left them, kept across a reload; null when none. */
  savedAnswers: string[] | null;
  /** Keeps the brand step's answers across a reload. */
  keepAnswers: (answers: string[]) => void;
  /** The connection whose test passed (see `connectionKey`), kept across a reload; null when none. */
  passedConnection: string | null;
  /** Keeps the connection whose test passed; null forgets it. */
  keepConnection: (connection: string | null) => void;
  next: (siteId?: number) => void;
  goTo: (step: StepId, siteId?: number) => void;
  leave: (view?: string) => void;
  briefId: number | null;
  setBriefId: (id: number | null) => void;
}

export function StepIntro({ children }: { children: ReactNode }) {
  return <p className="wizard-intro">{children}</p>;
}

export function BusyNote({ text }: { text: string }) {
  return (
    <div className="wizard-busy" role="status">
      <span className="spinner" aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}

/** Where a long text from outside is cut until the owner asks for all of it: about two lines. */
export const LONG_TEXT_CUT = 120;

/**
 * A text from outside (an API's answer, say) that may be long and hold no spaces: it wraps
 * anywhere, and past LONG_TEXT_CUT characters it is cut with a button that shows the rest.
 */
export function LongText({ text, className }: { text: string; className?: string }) {
  const t = useT();
  const [all, setAll] = useState(false);
  const long = [...text].length > LONG_TEXT_CUT;
  const shown = long && !all ? `${[...text].slice(0, LONG_TEXT_CUT).join('')}…` : text;
  return (
    <div className={className ? `wizard-long-text ${className}` : 'wizard-long-text'}>
      <p>{shown}</p>
      {long && (
        <button type="button" className="link-button" aria-expanded={all} onClick={() => setAll(!all)}>
          {all ? t('Show less') : t('Show all')}
        </button>
      )}
    </div>
  );
}

/** Runs an action; a failure becomes "✗ " + the core's text in the step's note. */
export async function attempt(setError: (text: string) => void, action: () => Promise<void>) {
  setError('');
  try {
    await action();
  } catch (reason) {
    setError(`✗ ${errorText(reason)}`);
  }
}

export const siteRecord = (site: SiteDraft): JsonObject => site as unknown as JsonObject;

export const saveDraft = (site: SiteDraft) => call('save_site', { site: siteRecord(site) });

/** What a connection test checked: the platform and the address articles go to. */
export const connectionKey = (site: SiteDraft): string => `${platformOf(site)}|${site.webhook_url}`;

export const countryForLanguage = (language: string) =>
  language === 'nl' ? 'nl' : language === 'es' ? 'es' : 'us';

export const EXAMPLE_DOMAIN = 'mydogblog.com';
export const EXAMPLE_API = 'https://api.mydogblog.com/articles';
