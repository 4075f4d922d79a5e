import { useState } from 'react';
import type { KeyboardEvent } from 'react';
import { EmptyState, Field, ListBody, Modal, NoteLine, PageFrame, SiteFilter, StatusBadge } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { call, errorText } from '../../lib/commandClient';
import type { CategoryRow } from '../../lib/records';
import type { PriceHistoryRow, ProductArticleRow, ProductBriefRow } from './api';
import { formatDateTime } from '../../lib/format';
import { useCommandDataDeps, useSites } from '../../lib/useCommandData';
import { historyPrice, priceChart } from './priceChart';
import './products.css';
import { startingSiteId } from '../../lib/startingSite';

interface PageForm {
  title: string;
  focusKeyword: string;
  secondary: string[];
  products: string[];
  categoryId: string;
}

const EMPTY_FORM: PageForm = { title: '', focusKeyword: '', secondary: [], products: [], categoryId: '' };

/** Removable values with a text input: Enter, "," or leaving the input adds the trimmed text. */
function ChipInput({
  label,
  hint,
  max,
  values,
  onChange,
  placeholder,
}: {
  label: string;
  hint?: string;
  max: number;
  values: string[];
  onChange: (values: string[]) => void;
  placeholder?: string;
}) {
  const [text, setText] = useState('');
  const add = () => {
    const value = text.trim();
    if (value && !values.includes(value) && values.length < max) onChange([...values, value]);
    setText('');
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' || event.key === ',') {
      event.preventDefault();
      add();
    } else if (event.key === 'Backspace' && text === '' && values.length > 0) {
      onChange(values.slice(0, -1));
    }
  };
  return (
    <Field label={`${label} (${values.length}/${max})`} hint={hint} wide>
      <div className="chip-input">
        {values.map((value) => (
          <span key={value} className="chip">
            {value}
            <button type="button" aria-label="×" onClick={() => onChange(values.filter((v) => v !== value))}>
              ×
            </button>
          </span>
        ))}
        <input
          value={text}
          placeholder={placeholder}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={onKey}
          onBlur={add}
        />
      </div>
    </Field>
  );
}

const CHART_W = 640;
const CHART_H = 180;
const CHART_PAD = 24;
const CHART_LEFT = 96;
const LINE_COLOURS = ['#4f46e5', '#059669', '#d97706', '#dc2626', '#0891b2', '#7c3aed'];

function PriceHistoryChart({ rows }: { rows: PriceHistoryRow[] }) {
  const t = useT();
  const chart = priceChart(rows, CHART_W, CHART_H, CHART_PAD, CHART_LEFT);
  if (!chart) return null;
  return (
    <figure className="price-chart">
      <svg viewBox={`0 0 ${CHART_W} ${CHART_H}`} role="img" aria-label={t('Price history')}>
        <line x1={CHART_LEFT} y1={CHART_H - CHART_PAD} x2={CHART_W - CHART_PAD} y2={CHART_H - CHART_PAD} className="axis" />
        <text x={4} y={CHART_PAD} className="axis-label">
          {`${chart.currency} ${chart.highest.toFixed(2)}`}
        </text>
        <text x={4} y={CHART_H - CHART_PAD - 4} className="axis-label">
          {`${chart.currency} ${chart.lowest.toFixed(2)}`}
        </text>
        {chart.series.map((series, index) => {
          const colour = LINE_COLOURS[index % LINE_COLOURS.length];
          return (
            <g key={series.key}>
              <polyline
                fill="none"
                stroke={colour}
                strokeWidth={2}
                points={series.points.map((p) => `${p.x},${p.y}`).join(' ')}
              />
              {series.points.map((p, i) => (
                <circle key={i} cx={p.x} cy={p.y} r={3.5} fill={colour}>
                  <title>{`${series.label}: ${chart.currency} ${p.price.toFixed(2)}`}</title>
                </circle>
              ))}
            </g>
          );
        })}
      </svg>
      <figcaption>
        {chart.series.map((series, index) => (
          <span key={series.key} className="legend">
            <span className="swatch" style={{ background: LINE_COLOURS[index % LINE_COLOURS.length] }} />
            {series.label}
          </span>
        ))}
      </figcaption>
    </figure>
  );
}

export function ProductsView() {
  const t = useT();
  const siteList = useSites();
  const sites = siteList.data;
  const [chosenSite, setChosenSite] = useState<number | null>(null);
  const siteId = chosenSite ?? startingSiteId(sites);
  const articleList = useCommandDataDeps<ProductArticleRow[]>(
    () => (siteId === null ? Promise.resolve([]) : call('product_articles_list', { siteId })),
    [],
    [siteId],
    `product-pages:${siteId ?? ''}`,
  );
  const articles = articleList.data;
  const { data: briefs } = useCommandDataDeps<ProductBriefRow[]>(
    () => (siteId === null ? Promise.resolve([]) : call('product_briefs_list', { siteId })),
    [],
    [siteId],
    `product-briefs:${siteId ?? ''}`,
  );
  const { data: categories } = useCommandDataDeps<CategoryRow[]>(
    () => (siteId === null ? Promise.resolve([]) : call('list_categories', { siteId })),
    [],
    [siteId],
  );
  const [note, setNote] = useNote();
  const [checking, setChecking] = useState(false);
  const [creating, setCreating] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [form, setForm] = useState<PageForm>(EMPTY_FORM);
  const [history, setHistory] = useState<{ title: string; rows: PriceHistoryRow[] } | null>(null);

  const checkPrices = async () => {
    setChecking(true);
    setNote((t) => t('Checking prices…'));
    try {
      const summary = await call('product_prices_run_now', { force: true });
      setNote((t) => `✓ ${t('Prices checked: {updated} updated, {skipped} skipped, {failed} failed', { ...summary })}`);
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    } finally {
      setChecking(false);
    }
  };

  const openHistory = async (article: ProductArticleRow) => {
    const rows = await call('product_price_history', { articleId: article.id });
    setHistory({ title: article.title, rows });
  };

  const canCreate =
    siteId !== null && form.title.trim() !== '' && form.focusKeyword.trim() !== '' && form.products.length > 0;

  const create = async () => {
    if (siteId === null) return;
    setCreating(true);
    try {
      await call('product_page_create', {
        siteId,
        title: form.title,
        focusKeyword: form.focusKeyword,
        secondaryKeywords: form.secondary,
        productNames: form.products,
        categoryId: form.categoryId === '' ? null : Number(form.categoryId),
      });
      setNote((t) => `✓ ${t('Product page queued')}`);
      setDialogOpen(false);
      setForm(EMPTY_FORM);
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    } finally {
      setCreating(false);
    }
  };

  return (
    <PageFrame
      title={t('Product pages')}
      actions={
        <>
          <SiteFilter sites={sites} value={siteId} onChange={setChosenSite} className="products-site" />
          <button type="button" className="btn" disabled={checking} onClick={checkPrices}>
            {checking ? t('Checking…') : t('Check prices now')}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={siteId === null}
            onClick={() => setDialogOpen(true)}
          >
            {t('+ New product page')}
          </button>
        </>
      }
    >
      <NoteLine text={note} />

      {briefs.length > 0 && (
        <section className="card products-queue">
          <h2>{t('In the queue')}</h2>
          {briefs.map((brief) => (
            <div key={brief.id} className="queue-line">
              <div>
                <div className="queue-title">{brief.title}</div>
                <div className="muted">
                  {brief.focus_keyword} · {brief.scheduled_at ? formatDateTime(brief.scheduled_at) : t('unscheduled')}
                  {brief.error && <span className="error-text"> · {brief.error}</span>}
                </div>
              </div>
              <StatusBadge status={brief.status} />
            </div>
          ))}
        </section>
      )}

      <ListBody
        list={siteId === null ? siteList : articleList}
        isEmpty={siteId === null || articles.length === 0}
        empty={siteId === null ? t('Add a site first.') : t('No product pages yet. Create one to start tracking prices.')}
      >
        <div className="card table-card">
          <table className="compare-table products-table">
            <thead>
              <tr>
                <th>{t('Article')}</th>
                <th>{t('Status')}</th>
                <th>{t('Tracked links')}</th>
                <th>{t('Last price check')}</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {articles.map((article) => (
                <tr key={article.id}>
                  <td>
                    <div className="queue-title">{article.title}</div>
                    <div className="muted">{article.site_name}</div>
                  </td>
                  <td>
                    <StatusBadge status={article.status} />
                  </td>
                  <td>{article.tracked_links}</td>
                  <td>{article.last_checked ? formatDateTime(article.last_checked) : t('never')}</td>
                  <td>
                    <button type="button" className="btn btn-small" onClick={() => void openHistory(article)}>
                      {`${t('History')} (${article.history_count})`}
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </ListBody>

      {history && (
        <Modal title={t('Price history: {title}', { title: history.title })} onClose={() => setHistory(null)} wide>
          {history.rows.length === 0 ? (
            <EmptyState text={t('No prices recorded yet.')} />
          ) : (
            <>
              <PriceHistoryChart rows={history.rows} />
              <table className="compare-table">
                <thead>
                  <tr>
                    <th>{t('Fetched')}</th>
                    <th>{t('EAN')}</th>
                    <th>{t('Provider')}</th>
                    <th className="num">{t('Price')}</th>
                  </tr>
                </thead>
                <tbody>
                  {history.rows.map((row) => (
                    <tr key={row.id}>
                      <td>{formatDateTime(row.fetched_at)}</td>
                      <td>{row.ean}</td>
                      <td>{row.provider}</td>
                      <td className="num">{historyPrice(row)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </>
          )}
        </Modal>
      )}

      {dialogOpen && (
        <Modal title={t('New product page')} onClose={() => setDialogOpen(false)} wide>
          <div className="form-grid">
            <Field label={t('Page title')} hint={t('Max 500 characters')} wide>
              <input
                className="input"
                value={form.title}
                maxLength={500}
                onChange={(event) => setForm({ ...form, title: event.target.value })}
              />
            </Field>
            <Field label={t('Focus keyword')} wide>
              <input
                className="input"
                value={form.focusKeyword}
                maxLength={255}
                onChange={(event) => setForm({ ...form, focusKeyword: event.target.value })}
              />
            </Field>
            <ChipInput
              label={t('Secondary keywords')}
              hint={t('Press Enter or comma to add')}
              max={20}
              values={form.secondary}
              onChange={(secondary) => setForm({ ...form, secondary })}
            />
            <ChipInput
              label={t('Product names')}
              hint={t('1 to 15 products')}
              placeholder={t('Add a product name')}
              max={15}
              values={form.products}
              onChange={(products) => setForm({ ...form, products })}
            />
            <Field label={t('Category')} wide>
              <select
                className="input"
                value={form.categoryId} onChange={(event) => setForm({ ...form, categoryId: event.target.value })}>
                <option value="">{t('None')}</option>
                {categories.map((category) => (
                  <option key={category.id} value={category.id}>
                    {category.name}
                  </option>
                ))}
              </select>
            </Field>
          </div>
          <div className="modal-footer">
            <button type="button" className="btn" onClick={() => setDialogOpen(false)}>
              {t('Cancel')}
            </button>
            <button type="button" className="btn btn-primary" disabled={!canCreate || creating} onClick={create}>
              {t('Create')}
            </button>
          </div>
        </Modal>
      )}
    </PageFrame>
  );
}
