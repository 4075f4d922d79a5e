import type { ReactNode } from 'react';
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
    failed > 0 ? t('{n} check(s) below the threshold', { n: failed }) : t('All checks passed');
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
        <h1>{title}</h1>
        {actions && <div className="page-actions">{actions}</div>}
      </header>
      {children}
    </div>
  );
}

export function EmptyState({ text }: { text: string }) {
  return <div className="card empty-state">{text}</div>;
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

export function NoteLine({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div className={text.startsWith('✗') ? 'note note-error' : 'note'} role="status">
      {text}
    </div>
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
  labels?: Partial<Record<V, string>>;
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

export function Modal({
  title,
  onClose,
  children,
  wide,
}: {
  title: string;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
}) {
  return (
    <div className="modal-layer" onClick={onClose}>
      <div
        className={wide ? 'modal-card wide' : 'modal-card'}
        role="dialog"
        aria-label={title}
        onClick={(event) => event.stopPropagation()}
      >
        <header className="modal-header">
          <h2>{title}</h2>
          <button type="button" className="icon-button" aria-label="✕" onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
