import { useCallback, useState } from 'react';
import { EmptyState, Field, FilePicker, NoteLine, PageFrame, SiteField } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { call, errorText } from '../../lib/commandClient';
import type { CategoryRow, SiteListRow } from '../../lib/records';
import { useCommandData } from '../../lib/useCommandData';
import { parseCategoryCsv } from './categoryCsv';

export function CategoriesView() {
  const t = useT();
  const { data: sites } = useCommandData<SiteListRow[]>(useCallback(() => call('list_sites'), []), []);
  // The category commands announce no change, so the list is also reloaded after each of them.
  const { data: categories, reload, error: loadError } = useCommandData<CategoryRow[]>(
    useCallback(() => call('list_categories', { siteId: null }), []),
    [],
  );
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
      <div className="card category-form">
        <SiteField label={t('Site')} sites={sites} value={siteId} onChange={setSiteChoice} />
        <Field label={t('Name')}>
          <input className="input" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label={t('Description')}>
          <input className="input" value={description} onChange={(e) => setDescription(e.target.value)} />
        </Field>
        <button type="button" className="btn btn-primary" disabled={name === ''} onClick={() => void add()}>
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
      {categories.length === 0 ? (
        <EmptyState text={t('No categories yet. Topic ideas need at least one.')} error={loadError} retry={reload} />
      ) : (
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
      )}
    </PageFrame>
  );
}
