import { useState } from 'react';
import { Field, ListBody, NoteLine, PageFrame, SiteFilter, Tabs } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { call, errorText } from '../../lib/commandClient';
import type { LibraryHit, StyleDocumentRow } from './api';
import { formatDateTime } from '../../lib/format';
import { useCommandDataDeps, useSites } from '../../lib/useCommandData';
import { fileToBase64, isPdf } from '../../components/blockKinds';
import { DocumentDropZone } from './DocumentDropZone';
import { ExperienceBlocks } from './ExperienceBlocks';
import './library.css';

type Kind = 'knowledge' | 'style';

/** The owner's library: documents with a test search, and (for knowledge) the building blocks. */
export function LibraryView() {
  const t = useT();
  const { data: sites } = useSites();
  const [siteId, setSiteId] = useState<number | null>(null);
  const [kind, setKind] = useState<Kind>('knowledge');
  const documentList = useCommandDataDeps<StyleDocumentRow[]>(
    // The rows are the stored documents; the command list types them as plain objects.
    () => call('list_style_documents', { kind, siteId }).then((list) => list as unknown as StyleDocumentRow[]),
    [],
    [kind, siteId],
    `library:${kind}:${siteId ?? ''}`,
  );
  const { data: rows, reload } = documentList;
  const [note, setNote] = useNote();
  const [busy, setBusy] = useState(false);
  const [name, setName] = useState('');
  const [text, setText] = useState('');
  const [pasteOpen, setPasteOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<LibraryHit[] | null>(null);

  const site = sites.find((s) => s.id === siteId) ?? null;
  const lookupSite = siteId ?? sites[0]?.id ?? null;
  const documents = rows.filter((row) => row.block_type === null);

  const dropFiles = async (files: File[]) => {
    setBusy(true);
    let added = 0;
    try {
      for (const file of files) {
        setNote((t) => t('Reading {name} and embedding it… this can take a while', { name: file.name }));
        try {
          if (isPdf(file.name)) {
            const converted = await call('read_document_text', {
              name: file.name,
              dataBase64: await fileToBase64(file),
              text: null,
            });
            setName(file.name);
            setText(converted.trim());
            setPasteOpen(true);
            setNote((t) => t('The PDF is converted to text below. Correct it if needed and press save.'));
            return;
          }
          await call('add_style_document', { siteId, name: file.name, text: await file.text(), kind });
          added += 1;
        } catch (reason) {
          setNote(`✗ ${file.name}: ${errorText(reason)}`);
          reload();
          return;
        }
      }
      setNote((t) => `✓ ${t.plural(added, '{n} document added', '{n} documents added')}`);
      reload();
    } finally {
      setBusy(false);
    }
  };

  const addPasted = async () => {
    setBusy(true);
    setNote((t) => t('Embedding… this takes a few seconds'));
    try {
      const n = await call('add_style_document', {
        siteId,
        name: name.trim() === '' ? t('Untitled') : name,
        text,
        kind,
      });
      setNote((t) => `✓ ${t.plural(n, 'Stored {n} passage', 'Stored {n} passages')}`);
      setName('');
      setText('');
      reload();
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    } finally {
      setBusy(false);
    }
  };

  const search = async () => {
    if (query.trim() === '' || lookupSite === null) return;
    try {
      setHits(await call('library_search', { siteId: lookupSite, query, kind }));
    } catch (reason) {
      setHits(null);
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const remove = (id: number) => {
    call('delete_style_document', { id }).then(reload, () => {});
  };

  const intro =
    kind === 'knowledge'
      ? t(
          'Add your own knowledge: manuals, price lists, research, product sheets, your methods. The text is cut into passages and stored as vectors. For every article the AI looks up the passages that fit the topic and uses them as facts.',
        )
      : t(
          'Add examples of your tone of voice or brand rules. For every article the most relevant passages are given to the writer as a style reference.',
        );
  const scope = site
    ? t('Showing documents for {site} plus the ones shared by all sites.', { site: site.name })
    : t('Documents added here are shared by all sites.');

  return (
    <PageFrame
      title={t('Library')}
      actions={
        <SiteFilter
          sites={sites}
          value={siteId}
          onChange={(next) => {
            setSiteId(next);
            setHits(null);
          }}
          allLabel={t('All sites (shared)')}
        />
      }
    >
      <div className="library-stack">
        <Tabs
          tabs={['knowledge', 'style'] as Kind[]}
          current={kind}
          onChange={(next) => {
            setKind(next);
            setHits(null);
          }}
          labels={{ knowledge: t('Knowledge'), style: t('Style & tone') }}
        />
        <p className="muted">
          {intro} {scope}
        </p>
        <NoteLine text={note} />
        {kind === 'knowledge' && (
          <ExperienceBlocks
            site={site}
            lookupSite={lookupSite}
            sites={sites}
            rows={rows}
            loaded={documentList.loaded}
            reload={reload}
          />
        )}
        <div className="card">
          <DocumentDropZone onFiles={(files) => void dropFiles(files)} disabled={busy} testId="library-drop">
            <div>{busy ? t('Working…') : t('Drop PDF, text or Markdown files here, or click to choose')}</div>
            <div className="muted small">
              {site ? t('They will be added to {site}', { site: site.name }) : t('They will be shared by all sites')}
            </div>
          </DocumentDropZone>
          <details open={pasteOpen} onToggle={(e) => setPasteOpen((e.target as HTMLDetailsElement).open)}>
            <summary>{t('…or paste text')}</summary>
            <Field label={t('Name')}>
              <input className="input" value={name} onChange={(e) => setName(e.target.value)} />
            </Field>
            <Field label={t('Text')} wide>
              <textarea className="input" rows={8} value={text} onChange={(e) => setText(e.target.value)} />
            </Field>
            <button
              type="button"
              className="btn btn-primary"
              disabled={busy || text.trim() === ''}
              onClick={() => void addPasted()}
            >
              {t('Add to library')}
            </button>
          </details>
        </div>
        <ListBody list={documentList} isEmpty={documents.length === 0} empty={t('No documents yet.')}>
          <div className="card list-card">
            {documents.map((doc) => (
              <div key={doc.id} className="list-line" data-document={doc.id}>
                <div className="list-line-main">
                  <div className="ellipsis">{doc.name}</div>
                  <div className="muted small">
                    {[doc.site_name ?? t('All sites'), t.plural(doc.chunk_count, '{n} passage', '{n} passages'), formatDateTime(doc.created_at)].join(
                      ' · ',
                    )}
                  </div>
                </div>
                <button
                  type="button"
                  className="btn btn-danger btn-small"
                  aria-label={t('Delete')}
                  onClick={() => remove(doc.id)}
                >
                  ✕
                </button>
              </div>
            ))}
          </div>
        </ListBody>
        {documents.length > 0 && (
          <div className="card">
            <h2 className="card-title">{t('Test what the AI would find')}</h2>
            <div className="row wrap">
              <input
                className="input"
                placeholder={t('Type an article topic or keyword')}
                value={query}
                onChange={(e) => setQuery(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' && query.trim() !== '') void search();
                }}
              />
              <button
                type="button"
                className="btn btn-secondary"
                disabled={query.trim() === ''}
                onClick={() => void search()}
              >
                {t('Search')}
              </button>
            </div>
            {hits !== null && hits.length === 0 && <p className="muted">{t('Nothing relevant found for this topic.')}</p>}
            {hits?.map((hit, i) => (
              <div key={i} className="library-hit" data-hit={i}>
                <div className="row wrap">
                  <strong className="ellipsis">{hit.doc}</strong>
                  <span className="muted small">{t('match {score}', { score: String(hit.score) })}</span>
                </div>
                <div className="library-hit-text">
                  {Array.from(hit.text).length > 500 ? `${Array.from(hit.text).slice(0, 500).join('')}…` : hit.text}
                </div>
              </div>
            ))}
          </div>
        )}
      </div>
    </PageFrame>
  );
}
