import { useState } from 'react';
import { WarningMark } from '../../components/markIcons';
import { confirmDiscard } from '../../components/dialog';
import { useUnsavedChanges } from '../../components/unsavedChanges';
import { LiveResult, Modal, Tabs } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { call, errorText } from '../../lib/commandClient';
import type { Language } from '../../lib/records';
import { withTypedAddress } from '../../lib/siteChecks';
import { BasicsStep } from './BasicsStep';
import { BrandStep } from './BrandStep';
import type { CategoryToCreate } from './BrandStep';
import { ConnectStep } from './ConnectStep';
import { ScheduleStep } from './ScheduleStep';
import { stepErrors, stepKeys } from './siteDraft';
import type { SiteDraft } from './siteDraft';
import { TranslationsStep } from './TranslationsStep';

interface Props {
  site: SiteDraft;
  languages: Language[];
  onClose: () => void;
  /** Runs after the site is stored; `problem` is the note for a category that could not be made. */
  onSaved: (problem: string) => void;
  navigate?: (view: string) => void;
}

export function SiteEditor({ site: initial, languages, onClose, onSaved, navigate }: Props) {
  const t = useT();
  const [site, setSiteState] = useState<SiteDraft>(initial);
  const [step, setStep] = useState(0);
  const [note, setNote] = useNote();
  const [categories, setCategories] = useState<CategoryToCreate[]>([]);
  const [saving, setSaving] = useState(false);
  const setSite = (change: (s: SiteDraft) => SiteDraft) => setSiteState(change);
  const update = (change: Partial<SiteDraft>) => setSiteState((s) => ({ ...s, ...change }));

  // Anything typed or chosen since the editor opened; a click beside the card then asks first.
  const dirty = categories.length > 0 || JSON.stringify(site) !== JSON.stringify(initial);
  useUnsavedChanges(dirty);
  const requestClose = async (): Promise<boolean> => {
    if (dirty && !(await confirmDiscard())) return false;
    onClose();
    return true;
  };

  const isNew = initial.id === undefined;
  const errors = stepErrors(site);
  const anyError = errors.some(Boolean);
  const name = site.name;
  const tabValues = stepKeys.map((_, i) => String(i));
  const labels = Object.fromEntries(
    stepKeys.map((key, i) => [
        String(i),
        <>
          {`${i + 1}. ${t(key)}`}
          {errors[i] && (
            <>
              {' '}
              <WarningMark label={t('needs attention')} />
            </>
          )}
        </>,
      ]),
  );

  const save = async () => {
    setSaving(true);
    try {
      // A domain typed with its folder and saved at once, without leaving the field first.
      const typed = /[/:]/.test(site.domain) && !/[?#\s]/.test(site.domain.trim()) ? withTypedAddress(site, site.domain) : site;
      const id = await call('save_site', { site: typed });
      let problem = '';
      for (const category of categories) {
        // The site is stored already, so a failing category does not keep the editor open; the
        // list shows what went wrong instead of dropping it.
        await call('save_category', { category: { site_id: id, ...category } }).catch((reason: unknown) => {
          problem ||= `✗ ${category.name}: ${errorText(reason)}`;
        });
      }
      onSaved(problem);
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
      setSaving(false);
    }
  };

  return (
    <Modal title={isNew ? t('Connect a website') : t('Edit {name}', { name })} onClose={onClose} wide dirty={dirty}>
      {isNew && step === 0 && (
        <p className="hint-indigo">
          {t('Setting up a website takes about 5 minutes: 1) basics, 2) connect it, 3) describe your brand, 4) choose a schedule. Not sure what to fill in? In step 3 the AI can ask you a few questions and fill in steps 3 and 4 for you.')}
        </p>
      )}
      <Tabs tabs={tabValues} current={String(step)} onChange={(v) => setStep(Number(v))} labels={labels} />
      {note && (
        <LiveResult failed={note.startsWith('✗')} className={note.startsWith('✗') ? 'error-text top-note' : 'ok-text top-note'}>
          {note}
        </LiveResult>
      )}
      <div className="editor-body">
        {step === 0 && <BasicsStep site={site} languages={languages} update={update} />}
        {step === 1 && (
          <ConnectStep
            site={site}
            setSite={setSite}
            setNote={setNote}
            goToStep={setStep}
            navigate={navigate}
          />
        )}
        {step === 2 && (
          <BrandStep site={site} setSite={setSite} setNote={setNote} categories={categories} setCategories={setCategories} />
        )}
        {step === 3 && <ScheduleStep site={site} setSite={setSite} />}
        {step === 4 && <TranslationsStep site={site} languages={languages} setSite={setSite} />}
      </div>
      <footer className="modal-footer">
        <button type="button" className="btn btn-secondary" onClick={() => void requestClose()}>
          {t('Cancel')}
        </button>
        <div className="row">
          {anyError && <span className="error-text">{t('Fix the red fields first.')}</span>}
          {step > 0 && (
            <button type="button" className="btn btn-secondary" onClick={() => setStep(step - 1)}>
              {t('Back')}
            </button>
          )}
          {step < 4 && (
            <button type="button" className="btn btn-secondary" onClick={() => setStep(step + 1)}>
              {t('Next')}
            </button>
          )}
          <button
            type="button"
            className="btn btn-primary"
            disabled={name.trim() === '' || anyError || saving}
            onClick={save}
          >
            {t('Save')}
          </button>
        </div>
      </footer>
    </Modal>
  );
}
