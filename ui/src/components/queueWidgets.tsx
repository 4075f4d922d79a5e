// Widgets shared by the content queue and the articles view: the hosted delivery queue's pill and
// buttons, a row's state pills, and the article-template choice.

import { useCallback, useState } from 'react';
import { builtinTemplateName } from '../i18n/coreTexts';
import { useT } from '../i18n/language';
import type { SetNote } from '../i18n/note';
import { call, errorText } from '../lib/commandClient';
import type { JsonObject } from '../lib/commandTypes';
import type { ArticleListRow, BriefListRow } from '../lib/records';
import { useCommandDataDeps } from '../lib/useCommandData';
import { QualityBadge, StatusBadge } from './widgets';

const queueHues: Record<string, string> = {
  queued: 'indigo',
  leased: 'amber',
  delivered: 'green',
  failed: 'red',
  returned: 'orange',
  cancelled: 'grey',
};

export const isOpenQueueStatus = (status: unknown): boolean =>
  status === 'queued' || status === 'leased' || status === 'failed';

export function QueueBadge({ status, error }: { status?: string | null; error?: string | null }) {
  const t = useT();
  if (!status || !(status in queueHues)) return null;
  const text =
    status === 'queued'
      ? t('Waiting in the delivery queue')
      : status === 'leased'
        ? t('Being delivered')
        : status === 'delivered'
          ? t('Delivered')
          : status === 'failed'
            ? error
              ? t('Failed: {reason}', { reason: error })
              : t('Failed')
            : status === 'returned'
              ? t('No longer scheduled')
              : t('Cancelled');
  return (
    <span className={`pill hue-${queueHues[status]} ellipsis`} title={text}>
      {text}
    </span>
  );
}

interface CancelProps {
  articleId?: number | null;
  queueStatus?: string | null;
  onDone: () => void;
  onNote: SetNote;
}

export function CancelQueueButton({ articleId, queueStatus, onDone, onNote }: CancelProps) {
  const t = useT();
  const [working, setWorking] = useState(false);
  if (typeof articleId !== 'number' || !isOpenQueueStatus(queueStatus)) return null;
  const cancel = async () => {
    setWorking(true);
    try {
      await call('queue_cancel', { articleId });
      onNote((t) => `✓ ${t('Taken out of the queue. The article is not scheduled anymore.')}`);
    } catch (reason) {
      onNote(`✗ ${errorText(reason)}`);
    }
    setWorking(false);
    onDone();
  };
  return (
    <button type="button" className="btn btn-secondary btn-small" disabled={working} onClick={cancel}>
      {t('Cancel queue')}
    </button>
  );
}

export function QueueCheckButton({ onDone, onNote }: { onDone: () => void; onNote: SetNote }) {
  const t = useT();
  const [working, setWorking] = useState(false);
  const check = async () => {
    setWorking(true);
    try {
      await call('queue_sync_now');
      onNote((t) => `✓ ${t('Queue checked')}`);
    } catch (reason) {
      onNote(`✗ ${errorText(reason)}`);
    }
    setWorking(false);
    onDone();
  };
  return (
    <button type="button" className="btn btn-secondary" disabled={working} onClick={check}>
      {working ? t('Checking…') : t('Check now')}
    </button>
  );
}

/** What the state pills read of a brief or article row. */
type StateRow = Pick<
  BriefListRow | ArticleListRow,
  'quality_score' | 'failed_checks' | 'status' | 'queue_status' | 'queue_error'
>;

/**
 * The state pills of a brief or article row and, for an open queue item of `articleId`, its
 * cancel button.
 */
export function RowStateBadges({
  row,
  articleId,
  onDone,
  onNote,
}: { row: StateRow; articleId: number | null } & Pick<CancelProps, 'onDone' | 'onNote'>) {
  return (
    <>
      <QualityBadge score={row.quality_score} failed={row.failed_checks} />
      <StatusBadge status={row.status} />
      <QueueBadge status={row.queue_status} error={row.queue_error} />
      <CancelQueueButton articleId={articleId} queueStatus={row.queue_status} onDone={onDone} onNote={onNote} />
    </>
  );
}

interface TemplateSelectProps {
  siteId?: number | null;
  value: number | null | undefined;
  onChange: (id: number | null) => void;
  autoLabel?: string;
  /** The templates to offer, loaded once by a list of many choices (`useTemplates`); else its own. */
  templates?: JsonObject[];
  /** The select's name where no label element wraps it. */
  name?: string;
}

const NO_TEMPLATES: JsonObject[] = [];

/**
 * The templates offered for a site, loaded again on "data-changed"; none are loaded with `skip`.
 */
export function useTemplates(siteId: number | null | undefined, skip = false): JsonObject[] {
  const site = siteId ?? null;
  const { data } = useCommandDataDeps<JsonObject[]>(
    useCallback(() => (skip ? Promise.resolve(NO_TEMPLATES) : call('list_templates', { siteId: site })), [site, skip]),
    NO_TEMPLATES,
    [site, skip],
  );
  return data;
}

export function TemplateSelect({ siteId, value, onChange, autoLabel, templates: given, name }: TemplateSelectProps) {
  const t = useT();
  const loaded = useTemplates(siteId, given !== undefined);
  const templates = given ?? loaded;
  return (
    <select
      className="input"
      aria-label={name}
      value={typeof value === 'number' ? String(value) : ''}
      onChange={(event) => onChange(event.target.value === '' ? null : Number(event.target.value))}
    >
      <option value="">{autoLabel ?? t('Automatic (by search intent)')}</option>
      {templates.map((template) => (
        <option key={String(template.id)} value={String(template.id)}>
          {template.is_builtin ? t(builtinTemplateName(String(template.name ?? ''))) : String(template.name ?? '')}
          {template.site_name ? ` (${String(template.site_name)})` : ''}
        </option>
      ))}
    </select>
  );
}
