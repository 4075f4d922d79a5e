// Every stored article of every site, the overlap check, and the editor of one article. The shell
// re-creates the view for each article it asks to open.

import { useCallback, useEffect, useState } from 'react';
import { confirmDelete } from '../../components/dialog';
import { useUnsavedChanges } from '../../components/unsavedChanges';
import { WindowedList } from '../../components/WindowedList';
import { QueueCheckButton, RowStateBadges } from '../../components/queueWidgets';
import { EmptyState, ErrorState, PageFrame } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { call, errorText } from '../../lib/commandClient';
import type { JsonObject } from '../../lib/commandTypes';
import type { ArticleListRow } from '../../lib/records';
import { formatDateTime } from '../../lib/format';
import { useCommandData } from '../../lib/useCommandData';
import { ArticleEditor } from './ArticleEditor';
import { OverlapCard, readOverlap } from './OverlapCard';
import type { SiteOverlap } from './OverlapCard';
import { articleRowHeights, useArticleList } from './articleList';
import { PageNote } from './PageNote';
import { useOpenArticle } from './useOpenArticle';

interface Props {
  /** The article whose editor opens at once. */
  initialArticleId?: number | null;
}

export function ArticlesView({ initialArticleId }: Props) {
  const t = useT();
  const { data: articles, error: loadError, loaded, reload } = useArticleList();
  const { data: categories } = useCommandData<JsonObject[]>(
    useCallback(() => call('list_categories', { siteId: null }), []),
    [],
  );
  const editor = useOpenArticle();
  useUnsavedChanges(editor.dirty);
  const [note, setNote] = useNote();
  const [overlap, setOverlap] = useState<SiteOverlap[] | null>(null);

  const openArticle = useCallback(
    async (id: number) => {
      try {
        await editor.open(id);
      } catch (reason) {
        setNote(`✗ ${errorText(reason)}`);
      }
    },
    [editor.open],
  );

  useEffect(() => {
    if (typeof initialArticleId === 'number') void openArticle(initialArticleId);
  }, [initialArticleId, openArticle]);

  const remove = async (row: ArticleListRow) => {
    const { id } = row;
    // Deleting here never touches the website: a post that was sent stays there.
    const sent = row.status === 'published' || row.status === 'wp_draft' || row.status === 'scheduled';
    const question = sent
      ? t('Delete the article "{title}"? This cannot be undone. Its post stays on {site}: remove it in the website\'s own admin (in WordPress under Posts → Trash).', { title: row.title, site: row.site_name })
      : t('Delete the article "{title}"? This cannot be undone.', { title: row.title });
    if (!(await confirmDelete(question))) return;
    try {
      await call('delete_article', { id });
      reload();
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const checkOverlap = async () => {
    try {
      setOverlap(await readOverlap());
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  if (editor.article) {
    const id = editor.article.id;
    return (
      <ArticleEditor
        editor={editor}
        article={editor.article}
        row={articles.find((row) => row.id === id)}
        categories={categories}
        note={note}
        setNote={setNote}
        onBack={() => {
          editor.close();
          setNote('');
        }}
        reloadList={reload}
      />
    );
  }

  return (
    <PageFrame
      title={t('Articles')}
      actions={
        <>
          {articles.some((row) => row.queue_status) && <QueueCheckButton onDone={reload} onNote={setNote} />}
          <button type="button" className="btn btn-secondary" onClick={() => void checkOverlap()}>
            {t('Check for overlap')}
          </button>
        </>
      }
    >
      <PageNote text={note} />
      {overlap && <OverlapCard report={overlap} onReport={setOverlap} onClose={() => setOverlap(null)} />}
      {loadError && !loaded ? (
        <ErrorState error={loadError} retry={reload} />
      ) : !loaded ? null : articles.length === 0 ? (
        <EmptyState text={t('No articles yet. Generate one from the content queue.')} />
      ) : (
        <WindowedList
          items={articles}
          itemKey={(row) => row.id}
          estimatedHeight={90}
          heights={articleRowHeights}
          renderItem={(row) => {
            const { id, publish_at: publishAt } = row;
            const when = publishAt
              ? `${t('publish')} ${formatDateTime(publishAt)}`
              : `${t('created')} ${formatDateTime(row.created_at)}`;
            return (
              <div key={id} className="card queue-row" data-article={id}>
                <div className="queue-row-main">
                  <div className="ellipsis" dir="auto">
                    {row.title}
                  </div>
                  <div className="muted small">
                    {`${row.site_name} · ${row.focus_keyword} · ${when}`}
                  </div>
                </div>
                <RowStateBadges row={row} articleId={id} onDone={reload} onNote={setNote} />
                <button type="button" className="btn btn-secondary" onClick={() => void openArticle(id)}>
                  {t('Open')}
                </button>
                <button
                  type="button"
                  className="btn btn-danger"
                  aria-label={t('Delete "{title}"', { title: row.title })}
                  title={t('Delete')}
                  onClick={() => void remove(row)}
                >
                  ✕
                </button>
              </div>
            );
          }}
        />
      )}
    </PageFrame>
  );
}
