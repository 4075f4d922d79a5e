import { useCallback, useEffect, useState } from 'react';
import { EmptyState, Field, NoteLine, PageFrame, SiteField } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { call, errorText } from '../../lib/commandClient';
import type { JsonObject } from '../../lib/commandTypes';
import type { CategoryRow } from '../../lib/records';
import type {
  AffiliateCategory,
  AffiliateNetwork,
  AffiliateProduct,
  AffiliateSearchPage,
  AffiliateSiteState,
} from './api';
import { useCommandData, useSites } from '../../lib/useCommandData';
import './affiliate.css';
import type { GroupMode, PreparedBrief } from './importBriefs';
import { composeBriefs, formatProductPrice, linkCount, productKey } from './importBriefs';

const STEPS = ['Site & network', 'Browse products', 'Group products', 'Review briefs', 'Confirm'] as const;
const PAGE_SIZE = 20;

export function AffiliateImportView() {
  const t = useT();
  const siteList = useSites();
  const sites = siteList.data;
  const { data: networks } = useCommandData<AffiliateNetwork[]>(useCallback(() => call('affiliate_providers'), []), []);
  const { data: allCategories } = useCommandData<CategoryRow[]>(
    useCallback(() => call('list_categories', { siteId: null }), []),
    [],
  );
  const activeSites = sites.filter((s) => s.is_active);
  const [step, setStep] = useState(0);
  const [siteId, setSiteId] = useState<number | null>(null);
  const [state, setState] = useState<AffiliateSiteState | null>(null);
  // The site whose stored credentials fill the form; until they are there the fields take no
  // input, so an answer arriving late never overwrites what the owner typed.
  const [loadedSite, setLoadedSite] = useState<number | null>(null);
  const [network, setNetwork] = useState('bolcom');
  const [form, setForm] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState('');
  const [note, setNote] = useNote();
  const [categories, setCategories] = useState<AffiliateCategory[] | null>(null);
  const [category, setCategory] = useState<AffiliateCategory | null>(null);
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<AffiliateSearchPage | null>(null);
  const [page, setPage] = useState(1);
  const [selection, setSelection] = useState<AffiliateProduct[]>([]);
  const [mode, setMode] = useState<GroupMode>('group');
  const [perArticle, setPerArticle] = useState(5);
  const [briefs, setBriefs] = useState<PreparedBrief[]>([]);

  const site = sites.find((s) => s.id === siteId) ?? null;
  const net = networks.find((n) => n.id === network);
  const hasCreds = (id: string) => state?.providers.includes(id) ?? false;
  const language = state?.language || site?.language || 'nl';
  const siteCategories = allCategories.filter((c) => c.site_id === siteId);

  const run = async (name: string, work: () => Promise<void>) => {
    setBusy(name);
    setNote('');
    try {
      await work();
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    } finally {
      setBusy('');
    }
  };

  const resetNetworkWork = () => {
    setCategories(null);
    setCategory(null);
    setResults(null);
    setSelection([]);
  };

  const loadState = async (id: number, actedOn?: string) => {
    const next = await call('affiliate_site_state', { siteId: id });
    setState(next);
    const chosen = actedOn || next.masterfeed_provider || next.providers[0] || 'bolcom';
    setNetwork(chosen);
    setForm({ ...(next.credentials[chosen] ?? {}) });
    setLoadedSite(id);
  };

  useEffect(() => {
    const only = activeSites.length === 1 ? activeSites[0] : undefined;
    if (siteId === null && only) setSiteId(only.id);
  }, [activeSites, siteId]);
  useEffect(() => {
    if (siteId !== null) loadState(siteId).catch((reason) => setNote(`✗ ${errorText(reason)}`));
  }, [siteId]);

  const chooseNetwork = (id: string) => {
    setNetwork(id);
    setForm({ ...(state?.credentials[id] ?? {}) });
    resetNetworkWork();
  };

  const search = (targetPage: number, chosen: AffiliateCategory | null = category, text = query) =>
    run('search', async () => {
      const q = text.trim() || chosen?.name || '';
      if (!q) {
        setNote((t) => `✗ ${t('Enter a search term or pick a category.')}`);
        return;
      }
      const answer = await call('affiliate_search', {
        siteId: siteId!,
        provider: network,
        query: q,
        categoryId: chosen?.id ?? null,
        page: targetPage,
        pageSize: PAGE_SIZE,
      });
      setResults(answer);
      setPage(targetPage);
    });

  const toggle = (product: AffiliateProduct) => {
    const key = productKey(product);
    setSelection((current) =>
      current.some((p) => productKey(p) === key) ? current.filter((p) => productKey(p) !== key) : [...current, product],
    );
  };

  const next = () => {
    if (step === 0) {
      setCategories(null);
      run('categories', async () => setCategories(await call('affiliate_categories', { siteId: siteId!, provider: network })));
    }
    if (step === 2)
      setBriefs(composeBriefs(selection, mode, perArticle, category?.name ?? null, language, new Date().getFullYear()));
    setStep(step + 1);
  };

  const briefCount = mode === 'single' ? selection.length : Math.ceil(selection.length / Math.max(2, perArticle));
  const briefsValid = briefs.length >= 1 && briefs.length <= 50 && briefs.every((b) => b.title.trim() && b.focus_keyword.trim());
  const canNext =
    !busy &&
    ((step === 0 && siteId !== null && hasCreds(network)) ||
      (step === 1 && selection.length > 0) ||
      step === 2 ||
      (step === 3 && briefsValid));

  const updateBrief = (index: number, change: Partial<PreparedBrief>) =>
    setBriefs((all) => all.map((b, i) => (i === index ? { ...b, ...change } : b)));

  const findLinks = (index: number) =>
    run(`links-${index}`, async () => {
      const brief = briefs[index];
      if (!brief) return;
      const links = { ...brief.affiliate_links };
      for (const product of brief.products) {
        const key = product.ean ?? '';
        if (!key) continue;
        try {
          const answer = await call('affiliate_find_links', { siteId: siteId!, ean: key, excludeProvider: network });
          if (Object.keys(answer).length > 0) links[key] = { ...(links[key] ?? {}), ...answer };
        } catch {
          // A network that cannot be asked adds no link.
        }
      }
      updateBrief(index, { affiliate_links: links });
    });

  const create = () =>
    run('create', async () => {
      const payload: JsonObject[] = briefs.map((b) => ({
        title: b.title,
        focus_keyword: b.focus_keyword,
        secondary_keywords: b.secondary_keywords.filter((k) => k.trim()),
        products: b.products as unknown as JsonObject[],
        blog_category_id: b.blog_category_id || null,
        writing_instructions: b.writing_instructions || null,
        affiliate_links: b.affiliate_links as unknown as JsonObject,
      }));
      const answer = await call('affiliate_create_briefs', { siteId: siteId!, provider: network, briefs: payload });
      setSelection([]);
      setBriefs([]);
      setResults(null);
      setStep(0);
      setNote((t) => `✓ ${t.plural(answer.created, '{n} brief added to the content queue and scheduled.', '{n} briefs added to the content queue and scheduled.')}`);
    });

  const label = (id: string) => networks.find((n) => n.id === id)?.label ?? id;
  const productTotal = briefs.reduce((n, b) => n + b.products.length, 0);

  return (
    <PageFrame
      title={t('Affiliate import')}
      actions={
        <>
          {step > 0 && (
            <button type="button" className="btn btn-secondary" disabled={!!busy} onClick={() => setStep(step - 1)}>
              {t('Back')}
            </button>
          )}
          {step < 4 && (
            <button type="button" className="btn btn-primary" disabled={!canNext} onClick={next}>
              {t('Next')}
            </button>
          )}
          {step === 4 && (
            <button type="button" className="btn btn-primary" disabled={!!busy || briefs.length === 0} onClick={create}>
              {busy === 'create' ? t('Creating…') : t.plural(briefs.length, 'Create {n} brief', 'Create {n} briefs')}
            </button>
          )}
        </>
      }
    >
      <ol className="aff-steps">
        {STEPS.map((name, i) => (
          <li key={name} className={i === step ? 'current' : i < step ? 'passed' : ''}>
            <span className="aff-step-number">{i + 1}</span>
            <span className="aff-step-name">{t(name)}</span>
          </li>
        ))}
      </ol>
      <NoteLine text={note} />

      {step === 0 && (
        <>
          {/* The products become briefs of a site: without an active one there is nothing to import into. */}
          {siteList.loaded && activeSites.length === 0 && <EmptyState text={t('Add a site first.')} />}
          <div className="card grid-2">
            <SiteField label={t('Site')} sites={activeSites} value={siteId} onChange={setSiteId} allLabel={t('Select a site…')} />
            <Field
              label={t('Affiliate network')}
              hint={hasCreds(network) ? t('Credentials saved') : t('Enter credentials below to enable this network')}
            >
              <select className="input" disabled={siteId === null} value={network} onChange={(e) => chooseNetwork(e.target.value)}>
                {networks.map((n) => (
                  <option key={n.id} value={n.id}>
                    {n.label}
                    {hasCreds(n.id) ? ' ✓' : ''}
                    {state?.masterfeed_provider === n.id ? ` ${t('(default)')}` : ''}
                  </option>
                ))}
              </select>
            </Field>
          </div>
          {site && net && (
            <div className="card">
              <div className="row aff-card-head">
                <h2 className="card-title">{t('{name} credentials', { name: net.label })}</h2>
                <span className="muted aff-signup">
                  {t('No account yet?')} <span className="aff-selectable">{net.signup_url}</span>
                </span>
              </div>
              <div className="grid-2">
                {net.fields.map((f) => (
                  <Field key={f.key} label={`${f.label}${net.required.includes(f.key) ? ' *' : ''}`}>
                    {f.type === 'select' ? (
                      <select className="input"
                        disabled={loadedSite !== siteId}
                        value={form[f.key] ?? Object.keys(f.options ?? {})[0] ?? ''}
                        onChange={(e) => setForm({ ...form, [f.key]: e.target.value })}
                      >
                        {Object.entries(f.options ?? {}).map(([value, text]) => (
                          <option key={value} value={value}>
                            {text}
                          </option>
                        ))}
                      </select>
                    ) : (
                      <input className="input"
                        disabled={loadedSite !== siteId}
                        type={f.type === 'password' ? 'password' : 'text'}
                        autoComplete={f.type === 'password' ? 'new-password' : 'off'}
                        value={form[f.key] ?? ''}
                        onChange={(e) => setForm({ ...form, [f.key]: e.target.value })}
                      />
                    )}
                  </Field>
                ))}
              </div>
              <div className="row wrap">
                <button
                  type="button"
                  className="btn btn-primary"
                  disabled={!!busy}
                  onClick={() =>
                    run('save', async () => {
                      await call('affiliate_save_credentials', { siteId: site.id, provider: network, creds: form });
                      await loadState(site.id, network);
                      setNote((t) => `✓ ${t('Credentials saved')}`);
                    })
                  }
                >
                  {t('Save')}
                </button>
                <button
                  type="button"
                  className="btn btn-secondary"
                  disabled={!!busy || !hasCreds(network)}
                  onClick={() =>
                    run('validate', async () => {
                      const answer = await call('affiliate_validate', { siteId: site.id, provider: network });
                      setNote((t) => answer.valid ? `✓ ${t('Credentials are valid')}` : `✗ ${answer.message || t('Invalid credentials')}`);
                    })
                  }
                >
                  {busy === 'validate' ? t('Checking…') : t('Validate')}
                </button>
                {hasCreds(network) && state?.masterfeed_provider !== network && (
                  <button
                    type="button"
                    className="btn btn-secondary"
                    disabled={!!busy}
                    onClick={() =>
                      run('default', async () => {
                        await call('affiliate_set_masterfeed', { siteId: site.id, provider: network });
                        await loadState(site.id, network);
                        setNote((t) => `✓ ${t('Default network set')}`);
                      })
                    }
                  >
                    {t('Make default network')}
                  </button>
                )}
                {hasCreds(network) && (
                  <button
                    type="button"
                    className="btn btn-danger"
                    disabled={!!busy}
                    onClick={() =>
                      run('remove', async () => {
                        await call('affiliate_save_credentials', { siteId: site.id, provider: network, creds: {} });
                        await loadState(site.id, network);
                        setNote((t) => `✓ ${t('Credentials removed')}`);
                      })
                    }
                  >
                    {t('Remove')}
                  </button>
                )}
              </div>
              <p className="hint">{t('Credentials are stored on this computer, in the site settings.')}</p>
            </div>
          )}
        </>
      )}

      {step === 1 && (
        <div className="aff-browse">
          <aside className="card aff-side">
            <button
              type="button"
              className={category ? 'aff-cat' : 'aff-cat current'}
              onClick={() => {
                setCategory(null);
                setQuery('');
              }}
            >
              {t('All products')}
            </button>
            {categories === null && <p className="muted">{t('Loading…')}</p>}
            {categories?.length === 0 && <p className="muted">{t('This network has no category list. Use search.')}</p>}
            {categories?.map((c) => (
              <button
                key={c.id}
                type="button"
                className={category?.id === c.id ? 'aff-cat current' : 'aff-cat'}
                onClick={() => {
                  setCategory(c);
                  setQuery('');
                  search(1, c, '');
                }}
              >
                {c.name}
                {c.product_count !== null && c.product_count !== undefined ? ` (${String(c.product_count)})` : ''}
              </button>
            ))}
          </aside>
          <div className="aff-results">
            <div className="row">
              <input
                className="input aff-search"
                value={query}
                placeholder={category ? t('Search in {name}…', { name: category.name }) : t('Search products…')}
                onChange={(e) => setQuery(e.target.value)}
                onKeyDown={(e) => e.key === 'Enter' && search(1)}
              />
              <button type="button" className="btn btn-primary" disabled={!!busy} onClick={() => search(1)}>
                {busy === 'search' ? t('Searching…') : t('Search')}
              </button>
            </div>
            {selection.length > 0 && (
              <p>
                {t.plural(selection.length, 'one::{n} selected', '{n} selected')}{' '}
                <button type="button" className="link-button" onClick={() => setSelection([])}>
                  {t('clear')}
                </button>
              </p>
            )}
            {!results && <EmptyState text={t('Search or pick a category to see products.')} />}
            {results && results.products.length === 0 && <EmptyState text={t('No products found.')} />}
            {results && results.products.length > 0 && (
              <>
                <div className="aff-grid">
                  {results.products.map((p) => {
                    const selected = selection.some((s) => productKey(s) === productKey(p));
                    const facts = [
                      p.brand,
                      p.rating !== null ? `★ ${p.rating} (${p.rating_count ?? 0})` : null,
                      p.ean ? `EAN ${p.ean}` : t('no EAN'),
                    ].filter(Boolean);
                    return (
                      <button
                        key={productKey(p)}
                        type="button"
                        className={selected ? 'card aff-product selected' : 'card aff-product'}
                        onClick={() => toggle(p)}
                      >
                        {p.image_url ? <img src={p.image_url} alt="" /> : <span className="aff-noimage" />}
                        <span className="aff-product-text">
                          <span className="aff-title">
                            {selected ? '✓ ' : ''}
                            {p.title}
                          </span>
                          <span>{formatProductPrice(p)}</span>
                          <span className="muted">{facts.join(' · ')}</span>
                        </span>
                      </button>
                    );
                  })}
                </div>
                <div className="row">
                  <span>{t.plural(results.total, '{n} result · page {page}', '{n} results · page {page}', { page })}</span>
                  <button type="button" className="btn btn-secondary" disabled={page <= 1 || !!busy} onClick={() => search(page - 1)}>
                    {t('Previous')}
                  </button>
                  <button
                    type="button"
                    className="btn btn-secondary"
                    disabled={page * PAGE_SIZE >= results.total || !!busy}
                    onClick={() => search(page + 1)}
                  >
                    {t('Next page')}
                  </button>
                </div>
              </>
            )}
          </div>
        </div>
      )}

      {step === 2 && (
        <div className="card">
          <p>{t.plural(selection.length, '{n} product selected.', '{n} products selected.')}</p>
          <div className="grid-2">
            {(['group', 'single'] as const).map((m) => (
              <button
                key={m}
                type="button"
                className={mode === m ? 'card aff-choice selected' : 'card aff-choice'}
                onClick={() => setMode(m)}
              >
                <strong>{m === 'group' ? t('Group into roundup articles') : t('One article per product')}</strong>
                <span className="muted">
                  {m === 'group' ? t('Several products per article (best-of / top N).') : t('A review-style brief for every product.')}
                </span>
              </button>
            ))}
          </div>
          {mode === 'group' && (
            <Field label={t('Products per article')}>
              <input className="input"
                type="number"
                min={2}
                max={20}
                value={perArticle}
                onChange={(e) => {
                  const n = Number(e.target.value);
                  setPerArticle(Number.isFinite(n) && n >= 2 ? Math.floor(n) : 2);
                }}
              />
            </Field>
          )}
          <p>{t.plural(briefCount, '{n} brief will be generated (max 50 per import).', '{n} briefs will be generated (max 50 per import).')}</p>
        </div>
      )}

      {step === 3 && (
        <>
          {briefs.length > 50 && <NoteLine text={`✗ ${t('At most 50 briefs per import. Remove some briefs or select fewer products.')}`} />}
          {briefs.length === 0 && <EmptyState text={t('No briefs. Go back and select products.')} />}
          {briefs.map((b, i) => (
            <div key={i} className="card aff-brief">
              <div className="row aff-card-head">
                <h2 className="card-title">{t.plural(b.products.length, 'Brief {number} · {n} product', 'Brief {number} · {n} products', { number: i + 1 })}</h2>
                <button type="button" className="btn btn-danger btn-small" onClick={() => setBriefs(briefs.filter((_, j) => j !== i))}>
                  {t('Remove')}
                </button>
              </div>
              <div className="grid-2">
                <Field label={t('Title')}>
                  <input className="input" value={b.title} onChange={(e) => updateBrief(i, { title: e.target.value })} />
                </Field>
                <Field label={t('Focus keyword')}>
                  <input className="input" value={b.focus_keyword} onChange={(e) => updateBrief(i, { focus_keyword: e.target.value })} />
                </Field>
                <Field label={t('Secondary keywords (one per line)')}>
                  <textarea className="input"
                    rows={4}
                    value={b.secondary_keywords.join('\n')}
                    onChange={(e) =>
                      updateBrief(i, { secondary_keywords: e.target.value.split('\n').map((k) => k.trim()).slice(0, 20) })
                    }
                  />
                </Field>
                <div>
                  <Field label={t('Blog category')}>
                    <select className="input" value={b.blog_category_id} onChange={(e) => updateBrief(i, { blog_category_id: e.target.value })}>
                      <option value="">{t('None')}</option>
                      {siteCategories.map((c) => (
                        <option key={c.id} value={String(c.id)}>
                          {c.name}
                        </option>
                      ))}
                    </select>
                  </Field>
                  <Field label={t('Writing instructions')}>
                    <textarea className="input"
                      rows={2}
                      maxLength={2000}
                      value={b.writing_instructions}
                      onChange={(e) => updateBrief(i, { writing_instructions: e.target.value })}
                    />
                  </Field>
                </div>
              </div>
              <ul className="aff-products">
                {b.products.map((p) => (
                  <li key={p.ean ?? p.title}>
                    <span className="aff-title">{p.title}</span> <span className="muted">{formatProductPrice(p)}</span>{' '}
                    <button
                      type="button"
                      className="icon-button"
                      aria-label={t('Remove')}
                      onClick={() => {
                        const rest = b.products.filter((x) => x !== p);
                        if (rest.length === 0) setBriefs(briefs.filter((_, j) => j !== i));
                        else updateBrief(i, { products: rest });
                      }}
                    >
                      ✕
                    </button>
                    <ul>
                      {Object.entries(b.affiliate_links[p.ean ?? ''] ?? {}).map(([id, offer]) => (
                        <li key={id} className="aff-link">
                          {label(id)} <span className="aff-selectable">{offer.url}</span>{' '}
                          {offer.price !== null ? `${offer.currency || 'EUR'} ${offer.price.toFixed(2)}` : ''}{' '}
                          <button
                            type="button"
                            className="icon-button"
                            aria-label={t('Remove')}
                            onClick={() => {
                              const key = p.ean ?? '';
                              const offers = { ...(b.affiliate_links[key] ?? {}) };
                              delete offers[id];
                              const links = { ...b.affiliate_links, [key]: offers };
                              if (Object.keys(offers).length === 0) delete links[key];
                              updateBrief(i, { affiliate_links: links });
                            }}
                          >
                            ✕
                          </button>
                        </li>
                      ))}
                    </ul>
                  </li>
                ))}
              </ul>
              {(state?.providers.length ?? 0) > 1 && (
                <button type="button" className="btn btn-secondary" disabled={!!busy} onClick={() => findLinks(i)}>
                  {busy === `links-${i}` ? t('Searching other networks…') : t('Find alternative buy links')}
                </button>
              )}
            </div>
          ))}
        </>
      )}

      {step === 4 && (
        <div className="card">
          <h2 className="card-title">{t('Ready to create')}</h2>
          <p>
            <strong>{briefs.length}</strong> {t('product brief(s) for')} <strong>{site?.name}</strong> {t('from')}{' '}
            <strong>{label(network)}</strong>, {productTotal} {t('product(s) in total.')}
          </p>
          <p>{t.plural(linkCount(briefs), '{n} alternative buy link attached.', '{n} alternative buy links attached.')}</p>
          <p className="muted">
            {t('Briefs enter the content queue as pending (commercial intent), their keywords are registered and publish dates are planned automatically.')}
          </p>
          <ul>
            {briefs.map((b, i) => (
              <li key={i}>
                {b.title} — {b.focus_keyword}
              </li>
            ))}
          </ul>
        </div>
      )}
    </PageFrame>
  );
}
