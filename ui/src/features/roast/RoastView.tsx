// "Roast my website": starts an audit of any web address, lists past audits, follows a running
// one by polling the core and shows the finished report, which can be saved as a PDF.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { InputHTMLAttributes } from 'react';
import { confirmDialog } from '../../components/dialog';
import { ErrorState, Field, NoteLine, PageFrame, SiteField } from '../../components/widgets';
import { ownerErrorText } from '../../i18n/errorTexts';
import { useLanguage, useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { call, errorText } from '../../lib/commandClient';
import type { SiteListRow } from '../../lib/records';
import type { RoastListRow, RoastScan } from './api';
import { formatDateTime } from '../../lib/format';
import { useCommandData, useSites } from '../../lib/useCommandData';
import { AuditReport } from './AuditReport';
import './roast.css';
import { addressOfDomain, auditCategories, scoreTextColour, splitList, stageText } from './roastLogic';

export const POLL_MS = 2500;
export const LIST_POLL_MS = 3000;

type Id = number;

interface FormState {
  siteId: Id | null;
  url: string;
  checks: string[];
  include: string;
  exclude: string;
  maxPages: number;
  budget: number;
  tone: string;
  extra: string;
  pagespeedKey: string;
}

const initialForm: FormState = {
  siteId: null,
  url: '',
  checks: auditCategories.map((c) => c.id),
  include: '',
  exclude: '',
  maxPages: 400,
  budget: 1,
  tone: 'savage',
  extra: '',
  pagespeedKey: '',
};

/** A form field holding one input; `onValue` is given the text typed, the rest goes to the input. */
function InputField({
  label,
  onValue,
  ...input
}: { label: string; onValue: (value: string) => void } & Omit<InputHTMLAttributes<HTMLInputElement>, 'onChange'>) {
  return (
    <Field label={label}>
      <input className="input" {...input} onChange={(event) => onValue(event.target.value)} />
    </Field>
  );
}

function ScanForm({
  form,
  setForm,
  sites,
  onStart,
}: {
  form: FormState;
  setForm: (change: (form: FormState) => FormState) => void;
  sites: SiteListRow[];
  onStart: () => void;
}) {
  const t = useT();
  const canStart = form.url.trim() !== '' && form.checks.length > 0;
  const update = <K extends keyof FormState>(key: K, value: FormState[K]) => setForm((f) => ({ ...f, [key]: value }));
  const toggle = (id: string) =>
    setForm((f) => ({
      ...f,
      checks: f.checks.includes(id) ? f.checks.filter((c) => c !== id) : [...f.checks, id],
    }));
  return (
    <div className="card form-card roast-form">
      <div className="roast-address">
        <SiteField
          label={t('One of my websites')}
          sites={sites}
          value={form.siteId}
          onChange={(id) => {
            const site = sites.find((s) => s.id === id);
            setForm((f) => ({
              ...f,
              siteId: id,
              url: id === null ? f.url : (addressOfDomain(site?.domain) ?? f.url),
            }));
          }}
          allLabel={t('Another website…')}
        />
        <InputField
          label={t('Web address')}
          value={form.url}
          placeholder="https://www.example.com"
          onValue={(url) => setForm((f) => ({ ...f, url, siteId: null }))}
        />
      </div>
      <div className="label">{t('What to check')}</div>
      <div className="roast-checks">
        {auditCategories.map((category) => (
          <label key={category.id} className="roast-check">
            <input
              type="checkbox"
              checked={form.checks.includes(category.id)}
              onChange={() => toggle(category.id)}
            />
            <span>
              <strong>{t(category.label)}</strong>
              <span className="hint">{t(category.hint)}</span>
            </span>
          </label>
        ))}
      </div>
      <div className="roast-options">
        <div className="roast-span-2">
          <InputField
            label={t('Only pages whose address contains (comma separated)')}
            value={form.include}
            placeholder="/blog, /producten"
            onValue={(include) => update('include', include)}
          />
        </div>
        <div className="roast-span-2">
          <InputField
            label={t('Skip pages whose address contains')}
            value={form.exclude}
            placeholder="/tag/, /author/"
            onValue={(exclude) => update('exclude', exclude)}
          />
        </div>
        <InputField
          label={t('Max pages')}
          type="number"
          min={5}
          max={800}
          value={form.maxPages}
          onValue={(maxPages) => update('maxPages', Number(maxPages))}
        />
        <InputField
          label={t('AI budget (USD)')}
          type="number"
          min={0.05}
          max={5}
          step={0.25}
          value={form.budget}
          onValue={(budget) => update('budget', Number(budget))}
        />
        <Field label={t('Tone of the report')}>
          <select className="input" value={form.tone} onChange={(event) => update('tone', event.target.value)}>
            <option value="savage">{t('Brutally honest')}</option>
            <option value="neutral">{t('Neutral')}</option>
            <option value="friendly">{t('Friendly')}</option>
          </select>
        </Field>
        <InputField
          label={t('Google PageSpeed key (optional)')}
          value={form.pagespeedKey}
          autoComplete="off"
          onValue={(pagespeedKey) => update('pagespeedKey', pagespeedKey)}
        />
      </div>
      <Field label={t('Extra instruction for the analysis (optional)')} wide>
        <textarea
          className="input"
          rows={2}
          value={form.extra}
          placeholder={t('e.g. focus on the product pages, ignore the blog, check that every page has a clear call to action')}
          onChange={(event) => update('extra', event.target.value)}
        />
      </Field>
      <div className="roast-start">
        <span className="hint">
          {t('Pages are read from the sitemap. Without a free Google key the speed sample may be refused by Google.')}
        </span>
        <button type="button" className="btn btn-primary" disabled={!canStart} onClick={onStart}>
          {t('Start the scan')}
        </button>
      </div>
    </div>
  );
}

function AuditList({
  rows,
  onOpen,
  onDelete,
}: {
  rows: RoastListRow[];
  onOpen: (id: Id) => void;
  onDelete: (id: Id) => void;
}) {
  const t = useT();
  if (rows.length === 0) return null;
  return (
    <div className="roast-list">
      {rows.map((row) => (
        <div key={row.id} className="card roast-row">
          <div className="roast-row-main">
            <strong className="audit-url">{row.url}</strong>
            <span className="muted">
              {formatDateTime(row.created_at)}
              {row.pages !== null && row.pages !== undefined && ` · ${t.plural(row.pages, '{n} page', '{n} pages')}`}
            </span>
          </div>
          <div className="roast-row-state">
            {row.status === 'running' ? (
              <div className="roast-row-progress">
                <span className="small">{stageText(t, row.stage)}</span>
                <div className="audit-bar audit-bar-thin">
                  <div className="audit-bar-fill bar-indigo" style={{ width: `${row.pct}%` }} />
                </div>
              </div>
            ) : row.status === 'failed' ? (
              <span className="error-text">{t('failed')}</span>
            ) : (
              <span className={`roast-row-score score-${scoreTextColour(row.overall)}`}>{row.overall ?? '—'}</span>
            )}
          </div>
          <button type="button" className="btn btn-secondary btn-small" onClick={() => onOpen(row.id)}>
            {t('Open')}
          </button>
          <button type="button" className="icon-button roast-delete" aria-label={t('Delete')} onClick={() => onDelete(row.id)}>
            ✕
          </button>
        </div>
      ))}
    </div>
  );
}

function OpenAudit({ scan }: { scan: RoastScan }) {
  const t = useT();
  if (scan.status === 'running')
    return (
      <div className="card roast-running">
        <strong className="audit-url">{scan.url}</strong>
        <div>{stageText(t, scan.stage)}…</div>
        <div className="audit-bar">
          <div className="audit-bar-fill bar-indigo" style={{ width: `${scan.pct}%` }} />
        </div>
        <p className="muted">
          {t('This can take several minutes for a large site. You can leave this page; the scan keeps running.')}
        </p>
      </div>
    );
  // A site the scan could not reach is said in the owner's words, as the wizard's check says it.
  if (scan.status === 'failed') return <div className="card box-red roast-failed">✗ {ownerErrorText(t, scan.error ?? '')}</div>;
  return scan.result ? <AuditReport result={scan.result} /> : null;
}

export function RoastView() {
  const t = useT();
  const [language] = useLanguage();
  const [form, setFormState] = useState<FormState>(initialForm);
  const [note, setNote] = useNote();
  const [openId, setOpenId] = useState<Id | null>(null);
  const [scan, setScan] = useState<RoastScan | null>(null);
  const sites = useSites();
  const list = useCommandData(() => call('roast_list'), [] as RoastListRow[], 'roast');
  // An owner with one website most likely audits that one: it is chosen until the form is touched.
  const onlySite = sites.data.length === 1 ? sites.data[0] : undefined;
  useEffect(() => {
    if (!onlySite) return;
    setFormState((f) =>
      f.siteId === null && f.url === '' ? { ...f, siteId: onlySite.id, url: addressOfDomain(onlySite.domain) ?? '' } : f,
    );
  }, [onlySite]);
  const reloadList = list.reload;
  const poll = useRef<ReturnType<typeof setInterval> | null>(null);
  const openRef = useRef<Id | null>(null);

  const setForm = (change: (f: FormState) => FormState) => setFormState(change);

  const stopPoll = useCallback(() => {
    if (poll.current !== null) clearInterval(poll.current);
    poll.current = null;
  }, []);

  const read = useCallback(
    async (id: Id) => {
      try {
        const answer = await call('roast_get', { id });
        if (openRef.current !== id) return;
        setScan(answer);
        if (answer.status !== 'running') stopPoll();
      } catch (reason) {
        // The next tick tries again; the note says what went wrong meanwhile.
        setNote(`✗ ${errorText(reason)}`);
      }
    },
    [stopPoll],
  );

  const openAudit = useCallback(
    (id: Id) => {
      stopPoll();
      openRef.current = id;
      setOpenId(id);
      setScan(null);
      void read(id);
      poll.current = setInterval(() => {
        void read(id);
        reloadList();
      }, POLL_MS);
    },
    [reloadList, read, stopPoll],
  );

  const closeAudit = () => {
    stopPoll();
    openRef.current = null;
    setOpenId(null);
    setScan(null);
  };

  useEffect(() => stopPoll, [stopPoll]);

  const anyRunning = list.data.some((row) => row.status === 'running');
  useEffect(() => {
    if (openId !== null || !anyRunning) return;
    const timer = setInterval(reloadList, LIST_POLL_MS);
    return () => clearInterval(timer);
  }, [openId, anyRunning, reloadList]);

  const start = async () => {
    setNote('');
    try {
      const id = await call('roast_start', {
        siteId: form.siteId,
        url: form.url,
        options: {
          checks: form.checks,
          include: splitList(form.include),
          exclude: splitList(form.exclude),
          max_pages: Number(form.maxPages),
          budget_usd: Number(form.budget),
          tone: form.tone,
          extra_prompt: form.extra,
          pagespeed_key: form.pagespeedKey,
          lang: language,
        },
      });
      reloadList();
      openAudit(id);
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const savePdf = async () => {
    if (openId === null) return;
    try {
      const path = await call('roast_pdf', { id: openId });
      setNote((t) => `✓ ${t('Saved in your Downloads folder: {path}', { path })}`);
    } catch (reason) {
      setNote((t) => `✗ ${ownerErrorText(t, errorText(reason))}`);
    }
  };

  const remove = async (id: Id) => {
    const url = list.data?.find((row) => row.id === id)?.url ?? '';
    const asked = t('Delete the audit of {url}? This cannot be undone.', { url });
    if (!(await confirmDialog(asked, { confirm: t('Delete'), destructive: true }))) return;
    try {
      await call('roast_delete', { id });
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
    reloadList();
  };

  return (
    <PageFrame title={t('Roast my website')}>
      <p className="page-intro">
        {t(
          'Scan any website for SEO problems, speed and pages that compete with each other. You get a scored report with the biggest fixes first, and you can download it as a PDF. A scan of 400 pages costs about one dollar of AI use at most.',
        )}
      </p>
      <NoteLine text={note} />
      {openId !== null && scan ? (
        <div className="roast-open">
          <div className="roast-open-actions">
            <button type="button" className="btn btn-secondary" onClick={closeAudit}>
              ← {t('Back')}
            </button>
            {scan.result && (
              <button type="button" className="btn btn-primary" onClick={savePdf}>
                {t('Download PDF')}
              </button>
            )}
          </div>
          <OpenAudit scan={scan} />
        </div>
      ) : (
        <>
          <ScanForm form={form} setForm={setForm} sites={sites.data} onStart={start} />
          {!list.loaded && list.error ? (
            <ErrorState error={list.error} retry={list.reload} />
          ) : (
            <AuditList rows={list.data} onOpen={openAudit} onDelete={remove} />
          )}
        </>
      )}
    </PageFrame>
  );
}
