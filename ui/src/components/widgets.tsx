import { useId, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { confirmDiscard } from './dialog';
import { useDialogFocus } from './dialogFocus';
import { withMarks } from './markIcons';
import { isOwnerSentence, ownerError, ownerNote } from '../i18n/errorTexts';
import { useT } from '../i18n/language';
import { valueText } from '../i18n/translate';
import { qualityHue, statusHue } from './statusColours';

export function StatusBadge({ status }: { status: string }) {
  const t = useT();
  return <span className={`pill hue-${statusHue(status)}`}>{valueText(t, status)}</span>;
}

export function QualityBadge({ score, failed = 0 }: { score: number | null | undefined; failed?: number }) {
  const t = useT();
  if (score === null || score === undefined) return null;
  const title =
    failed > 0 ? t.plural(failed, '{n} check below the threshold', '{n} checks below the threshold') : t('All checks passed');
  return (
    <span className={`pill hue-${qualityHue(score)}`} title={title}>
      {Math.round(score)}
      {failed > 0 && <span className="pill-suffix"> · {failed}✗</span>}
    </span>
  );
}

export function PageFrame({
  title,
  actions,
  children,
}: {
  title: string;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="page-frame">
      <header className="page-frame-header">
        {/* A view chosen in the sidebar puts the focus here (see AppShell). */}
        <h1 tabIndex={-1}>{title}</h1>
        {actions && <div className="page-actions">{actions}</div>}
      </header>
      {children}
    </div>
  );
}

/** A list without rows; after a failed load (`error` set) the error and a retry instead. */
export function EmptyState({ text, error, retry }: { text: string; error?: string; retry?: () => void }) {
  if (error) return <ErrorState error={error} retry={retry ?? (() => {})} />;
  return <div className="card empty-state">{text}</div>;
}

/**
 * The rows of a loaded list, or what stands in for them: nothing while the first load runs, its
 * error and a retry when it failed, `empty` once a load found no rows. A list that loaded before
 * (in this view or kept from an earlier opening) keeps showing its rows after a failed reload,
 * which the banner of a missing app explains; never the empty text for rows it could not load.
 */
export function ListBody({
  list,
  isEmpty,
  empty,
  children,
}: {
  list: { loaded: boolean; error: string; reload: () => void };
  isEmpty: boolean;
  empty: string;
  children: ReactNode;
}) {
  if (!list.loaded) return list.error ? <ErrorState error={list.error} retry={list.reload} /> : null;
  if (isEmpty) return <EmptyState text={empty} />;
  return <>{children}</>;
}

export function Field({
  label,
  hint,
  children,
  wide,
}: {
  label: ReactNode;
  hint?: ReactNode;
  children: ReactNode;
  wide?: boolean;
}) {
  return (
    <label className={wide ? 'field field-wide' : 'field'}>
      <span className="label">{label}</span>
      {children}
      {hint && <span className="hint">{hint}</span>}
    </label>
  );
}

// Longer texts (a receiver's whole error page, a model's answer) show their start and a button
// that shows them whole.
export const LONG_TEXT_CHARS = 300;

/**
 * `text`, cut after LONG_TEXT_CHARS characters with a "Show all" button when it is longer; an
 * owner sentence of the core (`uncut`) is never cut, since its end says what to do.
 */
export function LongText({ text, uncut = false }: { text: string; uncut?: boolean }) {
  const t = useT();
  const [whole, setWhole] = useState(false);
  const chars = Array.from(text);
  if (uncut || chars.length <= LONG_TEXT_CHARS) return <>{withMarks(text)}</>;
  return (
    <>
      {withMarks(whole ? text : `${chars.slice(0, LONG_TEXT_CHARS).join('')}…`)}{' '}
      <button type="button" className="link-button" aria-expanded={whole} onClick={() => setWhole(!whole)}>
        {whole ? t('Show less') : t('Show all')}
      </button>
    </>
  );
}

/**
 * The technical text of a failure put in the owner's words, behind a "Show all" button; nothing
 * when `technical` is null.
 */
export function TechnicalDetail({ technical }: { technical: string | null }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  if (technical === null) return null;
  return (
    <>
      {' '}
      <button type="button" className="link-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? t('Show less') : t('Show all')}
      </button>
      {open && <span className="technical-text">{technical}</span>}
    </>
  );
}

/**
 * A note of the view; a failure ("✗ …") in the failure style and in the owner's words, read out
 * as an alert, anything else as a status.
 */
export function NoteLine({ text, whole = false }: { text: string; whole?: boolean }) {
  const t = useT();
  if (!text) return null;
  const owned = ownerNote(t, text);
  return (
    <LiveResult failed={text.startsWith('✗')} className={text.startsWith('✗') ? 'note note-error' : 'note'}>
      {whole ? withMarks(owned.text) : <LongText text={owned.text} uncut={isWholeNote(text)} />}
      <TechnicalDetail technical={owned.technical} />
    </LiveResult>
  );
}

/**
 * The answer to an action the owner started (a connection test, a save), read out by a screen
 * reader as it arrives: a failure as an alert, anything else as a status. A new kind of answer is
 * a new region, since a region that only changes its role is not read out again.
 */
export function LiveResult({
  failed = false,
  className,
  testId,
  children,
}: {
  failed?: boolean;
  className?: string;
  testId?: string;
  children: ReactNode;
}) {
  return failed ? (
    <div key="alert" role="alert" className={className} data-testid={testId}>
      {children}
    </div>
  ) : (
    <div key="status" role="status" className={className} data-testid={testId}>
      {children}
    </div>
  );
}

// A note of one of the core's owner sentences ("✗ " before it): such a sentence ends with what to
// do, so it is never cut.
function isWholeNote(text: string): boolean {
  return isOwnerSentence(text.replace(/^✗ /, ''));
}

/** A note's text in the owner's words with its technical text on request, without a frame. */
export function NoteWords({ text }: { text: string }) {
  const t = useT();
  const owned = ownerNote(t, text);
  return (
    <>
      <LongText text={owned.text} uncut={isWholeNote(text)} />
      <TechnicalDetail technical={owned.technical} />
    </>
  );
}

/** A failure shown in a view's own place for it ("✗ " before it), in the owner's words. */
export function ErrorText({ error, className = 'error-text' }: { error: string; className?: string }) {
  const t = useT();
  const owned = ownerError(t, error);
  return (
    <p className={className}>
      ✗ <LongText text={owned.text} uncut={isOwnerSentence(error)} />
      <TechnicalDetail technical={owned.technical} />
    </p>
  );
}

export function Tabs<V extends string>({
  tabs,
  current,
  onChange,
  labels,
}: {
  tabs: V[];
  current: V;
  onChange: (value: V) => void;
  /** Display labels by value, already translated; the translated value otherwise. */
  labels?: Partial<Record<V, ReactNode>>;
}) {
  const t = useT();
  return (
    <div className="tabs" role="tablist">
      {tabs.map((tab) => (
        <button
          key={tab}
          type="button"
          role="tab"
          aria-selected={tab === current}
          className={tab === current ? 'tab current' : 'tab'}
          onClick={() => onChange(tab)}
        >
          {labels?.[tab] ?? t(tab)}
        </button>
      ))}
    </div>
  );
}

/** A load that failed: its error and a way to try again, in place of the empty state. */
export function ErrorState({ error, retry }: { error: string; retry: () => void }) {
  const t = useT();
  return (
    <div className="card error-state" role="alert">
      <ErrorText error={error} />
      <button type="button" className="btn btn-secondary" onClick={retry}>
        {t('Try again')}
      </button>
    </div>
  );
}

/**
 * A modal dialog. Escape, the close button and a click beside the card close it; with `dirty`
 * set each of these asks first whether the changes may go.
 */
export function Modal({
  title,
  onClose,
  children,
  wide,
  dirty,
}: {
  title: string;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
  dirty?: boolean;
}) {
  const t = useT();
  const card = useRef<HTMLDivElement>(null);
  const asking = useRef(false);
  const requestClose = async () => {
    if (asking.current) return;
    if (dirty) {
      asking.current = true;
      const discard = await confirmDiscard();
      asking.current = false;
      if (!discard) return;
    }
    onClose();
  };
  const close = () => void requestClose();
  useDialogFocus(card, close);
  const titleId = useId();
  return (
    <div className="modal-layer" onClick={close}>
      <div
        ref={card}
        className={wide ? 'modal-card wide' : 'modal-card'}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
      >
        <header className="modal-header">
          <h2 id={titleId}>{title}</h2>
          <button type="button" className="icon-button" aria-label={t('Close')} title={t('Close')} onClick={close}>
            ✕
          </button>
        </header>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}

interface SiteChoice {
  sites: readonly { id: number; name: string }[];
  value: number | null;
  onChange: (siteId: number | null) => void;
  /** The text of a first option that stands for no site in particular (null). */
  allLabel?: string;
}

/** The select of a site choice: without `allLabel` one of the sites is always chosen. */
function SiteSelect({
  sites,
  value,
  onChange,
  allLabel,
  optionLabel = (site) => site.name,
  className,
  name,
}: SiteChoice & {
  optionLabel?: (site: { id: number; name: string }) => string;
  className?: string;
  name?: string;
}) {
  return (
    <select
      className={className ? `input ${className}` : 'input'}
      aria-label={name}
      value={value === null ? '' : String(value)}
      onChange={(e) => onChange(e.target.value === '' ? null : Number(e.target.value))}
    >
      {allLabel !== undefined && <option value="">{allLabel}</option>}
      {sites.map((site) => (
        <option key={site.id} value={String(site.id)}>
          {optionLabel(site)}
        </option>
      ))}
    </select>
  );
}

/**
 * The site choice at the head of a view, named "Site". With `allLabel` its first option stands
 * for no site in particular (null); without it one of the sites is always chosen.
 */
export function SiteFilter(
  props: SiteChoice & { optionLabel?: (site: { id: number; name: string }) => string; className?: string },
) {
  const t = useT();
  return <SiteSelect {...props} name={t('Site')} />;
}

/** The site choice of a form: a field named by its `label`, otherwise as `SiteFilter`. */
export function SiteField({ label, ...choice }: SiteChoice & { label: string }) {
  return (
    <Field label={label}>
      <SiteSelect {...choice} />
    </Field>
  );
}

/**
 * A file input in the app's own style: the input itself stays in the tab order (hidden from sight,
 * not from the keyboard or a screen reader) and keeps `label` as its name; the button and the
 * chosen file's name are drawn in the owner's language instead of the browser's.
 */
export function FilePicker({
  label,
  accept,
  multiple,
  onFiles,
  small,
}: {
  label: string;
  accept?: string;
  multiple?: boolean;
  onFiles: (files: File[]) => void;
  small?: boolean;
}) {
  const t = useT();
  const id = useId();
  const [chosen, setChosen] = useState('');
  return (
    <span className="file-pick">
      <input
        id={id}
        className="file-pick-input"
        type="file"
        accept={accept}
        multiple={multiple}
        aria-label={label}
        aria-describedby={`${id}-chosen`}
        onChange={(e) => {
          const files = [...(e.target.files ?? [])];
          if (files.length === 0) return;
          setChosen(files.map((file) => file.name).join(', '));
          onFiles(files);
          // The same file can be chosen again after a change.
          e.target.value = '';
        }}
      />
      <label htmlFor={id} className={`btn btn-secondary${small ? ' btn-small' : ''}`} aria-hidden="true">
        {t('Choose file')}
      </label>
      <span id={`${id}-chosen`} className="muted small ellipsis file-pick-name">
        {chosen || t('No file chosen')}
      </span>
    </span>
  );
}
