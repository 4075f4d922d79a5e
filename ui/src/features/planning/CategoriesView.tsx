import { useCallback, useState } from 'react';
import { EmptyState, Field, ListBody, FilePicker, NoteLine, PageFrame, SiteField } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { call, errorText } from '../../lib/commandClient';
import type { CategoryRow } from '../../lib/records';
import { useCommandData, useSites } from '../../lib/useCommandData';
import { parseCategoryCsv } from './categoryCsv';

export function CategoriesView() {
  const t = useT();
  const siteList = useSites();
  const sites = siteList.data;
  // The category commands announce no change, so the list is also reloaded after each of them.
  const categoryList = useCommandData<CategoryRow[]>(
    useCallback(() => call('list_categories', { siteId: null }), []),
    [],
    'categories',
  );
  const { data: categories, reload } = categoryList;
  const [siteChoice, setSiteChoice] = useState<number | null>(null);
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [note, setNote] = useState('');
  const siteId = siteChoice ?? sites[0]?.id ?? null;

  const add = async () => {
    try {
      await call('save_category', { category: { site_id: siteId, name, description } });
      setName('');
      setDescription('');
      reload();
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const importFile = async (file: File | undefined) => {
    if (!file) return;
    try {
      const rows = parseCategoryCsv(await file.text());
      const answer = await call('import_categories', { rows });
      setNote(`✓ ${answer}`);
      reload();
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const remove = (id: number) => {
    call('delete_category', { id }).then(reload, () => {});
  };

  return (
    <PageFrame title={t('Categories')}>
      <NoteLine text={note} />
      {/* A category belongs to a site: without one there is nothing to add it to. */}
      {siteList.loaded && sites.length === 0 && <EmptyState text={t('Add a site first.')} />}
      <div className="card category-form">
        <SiteField label={t('Site')} sites={sites} value={siteId} onChange={setSiteChoice} />
        <Field label={t('Name')}>
          <input className="input" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label={t('Description')}>
          <input className="input" value={description} onChange={(e) => setDescription(e.target.value)} />
        </Field>
        <button type="button" className="btn btn-primary" disabled={name === '' || siteId === null} onClick={() => void add()}>
          {t('Add')}
        </button>
      </div>
      <div className="row wrap small">
        <span aria-hidden="true">{t('Import CSV (header: site, name, description):')}</span>
        <FilePicker
          label={t('Import CSV (header: site, name, description):')}
          accept=".csv,.tsv,.txt"
          small
          onFiles={(files) => void importFile(files[0])}
        />
      </div>
      <ListBody list={categoryList} isEmpty={categories.length === 0} empty={t('No categories yet. Topic ideas need at least one.')}>
        <div className="card list-card">
          {categories.map((category) => (
            <div key={category.id} className="list-line" data-category={category.id}>
              <div className="list-line-main">
                <div className="ellipsis">{category.name}</div>
                <div className="muted small">
                  {[category.site_name, t.plural(category.topic_count, '{n} topic', '{n} topics'), category.description]
                    .filter((part) => part !== '' && part !== null && part !== undefined)
                    .join(' · ')}
                </div>
              </div>
              <button
                type="button"
                className="btn btn-danger btn-small"
                aria-label={t('Delete')}
                onClick={() => remove(category.id)}
              >
                ✕
              </button>
            </div>
          ))}
        </div>
      </ListBody>
    </PageFrame>
  );
}
