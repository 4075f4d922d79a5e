// The editor of one article: texts, images, FAQ, category and type, quality, translations, and
// the save, approve and publish actions. Edits stay in the local record until an action saves it.

import { useCallback, useState } from 'react';
import type { MouseEvent } from 'react';
import { confirmDiscard } from '../../components/dialog';
import { CancelQueueButton, isOpenQueueStatus, QueueBadge } from '../../components/queueWidgets';
import { RichTextEditor } from '../../components/RichTextEditor';
import { CodeBlock } from '../../components/CopyButton';
import { Field, LiveResult, LongText, PageFrame, StatusBadge, Tabs } from '../../components/widgets';
import { useLanguage, useT } from '../../i18n/language';
import { frameworkAddressNotes, isOwnerSentence, ownerErrorText } from '../../i18n/errorTexts';
import { useNote } from '../../i18n/note';
import type { SetNote } from '../../i18n/note';
import { valueText } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import { frameworkPostRoute, postRoutePrefix } from '../../lib/frameworkRoute';
import type { JsonObject } from '../../lib/commandTypes';
import type { Article, ArticleListRow, Site } from '../../lib/records';
import { useCommandDataDeps } from '../../lib/useCommandData';
import { formatDateTime, formatMomentFor } from '../../lib/format';
import {
  articleTypes,
  draftNote,
  faqList,
  faqText,
  hasOpenQueueItem,
  heldByPlugin,
  waitingOnFirstSend,
  isScheduledLater,
  learnNote,
  num,
  offersNewPost,
  postInTrash,
  publishAtFromInput,
  publishInputValue,
  publishNote,
  sameMoment,
  sitePlatform,
} from './articleLogic';
import type { FaqItem } from './articleLogic';
import { jsonText } from '../../lib/json';
import { PageNote } from './PageNote';
import { TranslationsBox } from './TranslationsBox';
import type { EditorMode, OpenArticle } from './useOpenArticle';

/** When the app sends a failed article again, if it waits so. */
function NextTry({ at }: { at: string | undefined }) {
  const t = useT();
  if (!at) return null;
  return (
    <span className="small next-try" data-testid="next-try">
      {t('The app tries again at {date}.', { date: formatDateTime(at) })}
    </span>
  );
}

/**
 * An article that the blog plugin holds with its own date: when it is due, and the way back (sent
 * again as a draft). Past its date it says that it waits on the website, with the last failure.
 */
function SiteScheduleLine({
  articleId,
  publishAt,
  lastError,
  nextTry,
  onDone,
  onNote,
}: {
  articleId: number;
  publishAt: string | null;
  lastError: string;
  nextTry: string | undefined;
  onDone: () => void;
  onNote: SetNote;
}) {
  const t = useT();
  const [language] = useLanguage();
  const [working, setWorking] = useState(false);
  const due = !isScheduledLater(publishAt, new Date());
  const takeBack = async () => {
    setWorking(true);
    try {
      await call('queue_cancel', { articleId });
      onNote((t) => `✓ ${t('Taken back: the post is a draft on the website and the article is not scheduled anymore.')}`);
    } catch (reason) {
      onNote(`✗ ${errorText(reason)}`);
    }
    setWorking(false);
    onDone();
  };
  // A later send that failed (a moved date): the website holds what it had, not this date.
  const behind = !due && lastError !== '';
  return (
    <div className={behind ? 'box box-red' : `box row ${due ? 'box-indigo' : ''}`} data-testid="site-schedule-line">
      <span className="small" role={behind ? 'alert' : undefined}>
        {behind ? (
          <LongText text={ownerErrorText(t, lastError)} />
        ) : (
          <>
            {due
              ? t('Its date has passed and the website has not published it yet. The app sends it again until the website confirms that it is public.')
              : t('Scheduled on the website for {date}.', { date: publishAt ? formatMomentFor(publishAt, language) : '' })}
            {lastError && <> {t('Last try: {reason}', { reason: ownerErrorText(t, lastError) })}</>}
          </>
        )}
        <NextTry at={nextTry} />
      </span>
      {!due && (
        <div className="row">
          <button type="button" className="btn btn-secondary btn-small" disabled={working} onClick={() => void takeBack()}>
            {t('Take back')}
          </button>
        </div>
      )}
    </div>
  );
}

/** Where the site shows the article: a link that opens in the owner's browser. */
function PostAddress({ address, onOpen }: { address: string; onOpen: (event: MouseEvent) => void }) {
  const t = useT();
  // The sentence is translated whole; the address takes the place of its placeholder.
  const [before, after = ''] = t('On the website at {address}', { address: '\u0000' }).split('\u0000');
  return (
    <div className="box small" data-testid="post-address">
      <span>
        {before}
        <a className="post-address" href={address} target="_blank" rel="noopener noreferrer" onClick={onOpen}>
          {address}
        </a>
        {after}
      </span>
    </div>
  );
}

/** The article's plain text fields that the editor shows as one-line inputs. */
type TextField = 'title' | 'slug' | 'meta_title' | 'focus_keyword' | 'featured_image_alt';

interface Props {
  editor: OpenArticle;
  article: Article;
  /** The article's row of the list, for its hosted-queue state. */
  row: ArticleListRow | undefined;
  categories: JsonObject[];
  note: string;
  setNote: SetNote;
  onBack: () => void;
  reloadList: () => void;
}

export function ArticleEditor({ editor, article, row, categories, note, setNote, onBack, reloadList }: Props) {
  const t = useT();
  const [language] = useLanguage();
  const [toolNote, setToolNote] = useNote();
  // The last publication's answer, for what it says of the post's address on a framework site.
  const [publishAnswer, setPublishAnswer] = useState('');
  const [stockResults, setStockResults] = useState<string[] | null>(null);
  const { data: sites } = useCommandDataDeps<Site[]>(
    useCallback(() => call('list_sites') as Promise<Site[]>, []),
    [],
    [],
  );

  const { id, brief_id: briefId } = article;
  const failed = (reason: unknown) => `✗ ${errorText(reason)}`;

  /** Runs a page action; any failure ends it with "✗ " and the error in the page note. */
  const pageAction = async (steps: () => Promise<void>) => {
    try {
      await steps();
    } catch (reason) {
      setNote(failed(reason));
    }
  };
  const toolAction = async (steps: () => Promise<void>) => {
    try {
      await steps();
    } catch (reason) {
      setToolNote(failed(reason));
    }
  };

  const save = () =>
    pageAction(async () => {
      await call('update_article', { article });
      editor.markSaved();
      reloadList();
      // The blog plugin holds the post with its date, or the hosted queue holds the article: a
      // moved date that did not reach it is said at once, in the article's note read back,
      // instead of "Saved".
      const inQueue = isOpenQueueStatus(queueStatus);
      if (inQueue || heldByPlugin(article, platform, inQueue)) {
        const stored = await editor.reloadArticle();
        if (stored?.publish_note && (inQueue || heldByPlugin(stored, platform, inQueue))) {
          setNote(`✗ ${jsonText(stored.publish_note)}`);
          return;
        }
      }
      setNote((t) => `✓ ${t('Saved')}`);
    });

  /**
   * A failed send: the article is read again, so that its note box holds this failure's reason
   * (and the offer to send it anew, where the site no longer holds it); then the failure goes on.
   */
  const noteFailedSend = async (reason: unknown): Promise<never> => {
    await editor.reloadArticle().catch(() => null);
    throw reason;
  };

  /** After a send: the article and the list read again, and the note says where it went. */
  const published = async (warning: string) => {
    const items = await call('queue_status').catch(() => []);
    await editor.reloadArticle();
    reloadList();
    const answer = jsonText(warning);
    setPublishAnswer(answer);
    const queued = hasOpenQueueItem(Array.isArray(items) ? items : [], id);
    setNote((t) => publishNote(t, queued, frameworkAddressNotes(t, answer).rest.join('\n'), platform));
  };

  const publish = () =>
    pageAction(async () => {
      setNote((t) => t('Publishing…'));
      setPublishAnswer('');
      await call('update_article', { article });
      const warning = await call('publish_article', { id }).catch(noteFailedSend);
      await published(warning ?? '');
    });

  const sendAsNewPost = () =>
    pageAction(async () => {
      setNote((t) => t('Sending as a new post…'));
      setPublishAnswer('');
      await published((await call('publish_as_new_post', { id }).catch(noteFailedSend)) ?? '');
    });

  const restorePost = () =>
    pageAction(async () => {
      setNote((t) => t('Restoring the post and updating it…'));
      await published((await call('publish_restoring_post', { id }).catch(noteFailedSend)) ?? '');
    });

  /** The post's address opens in the owner's browser; the window itself stays on the app. */
  const openPostAddress = (event: MouseEvent) => {
    event.preventDefault();
    call('open_post_address', { id }).catch((reason: unknown) => setNote(`✗ ${ownerErrorText(t, errorText(reason))}`));
  };

  const sendDraft = () =>
    pageAction(async () => {
      setNote((t) => t('Sending to WordPress as a draft…'));
      await call('update_article', { article });
      const warning = (await call('publish_article', { id, asDraft: true }).catch(noteFailedSend)) ?? '';
      await editor.reloadArticle();
      reloadList();
      setNote((t) => draftNote(t, jsonText(warning)));
    });

  const approve = (publishNow: boolean) =>
    pageAction(async () => {
      if (briefId === null) return;
      await call('update_article', { article });
      await call('approve_brief', { id: briefId, publishNow });
      await editor.open(id);
      reloadList();
      setNote((t) => `✓ ${publishNow ? t('Approved and published') : t('Approved')}`);
    });

  const recheck = () =>
    pageAction(async () => {
      await call('check_quality', { id });
      await editor.reloadQuality();
      await editor.reloadArticle();
      reloadList();
    });

  const learn = () =>
    toolAction(async () => {
      const count = await call('learning_learn_now', { articleId: id });
      setToolNote((t) => learnNote(t, num(count)));
    });

  const searchStock = () =>
    toolAction(async () => {
      const query = article.focus_keyword || article.title;
      const found = await call('search_stock_images', { query });
      setStockResults(Array.isArray(found) ? found.map(String) : []);
    });

  const chooseStock = (url: string) =>
    toolAction(async () => {
      await call('set_featured_image', { articleId: id, url });
      await editor.reloadArticle();
      setStockResults(null);
      setToolNote((t) => `✓ ${t('Featured image set')}`);
    });

  const generateAlt = () =>
    toolAction(async () => {
      const alt = await call('generate_featured_alt', { articleId: id });
      editor.edit({ featured_image_alt: jsonText(alt) });
    });

  const createImages = () =>
    toolAction(async () => {
      setToolNote((t) => t('Creating images…'));
      const result = await call('regenerate_images', { articleId: id });
      await editor.reloadArticle();
      setToolNote(`✓ ${jsonText(result)}`);
    });

  const input = (key: TextField, label: string) => (
    <Field label={label}>
      <input className="input" value={article[key]} onChange={(e) => editor.edit({ [key]: e.target.value })} />
    </Field>
  );

  const faq = faqList(article.faq_items);
  const setFaq = (items: FaqItem[]) => editor.edit({ faq_items: faqText(items) });
  const back = async () => {
    if (editor.dirty && !(await confirmDiscard())) return;
    onBack();
  };

  const siteCategories = categories.filter((category) => category.site_id === article.site_id);
  const queueStatus = row?.queue_status;
  const platform = sitePlatform(sites.find((site) => site.id === article.site_id)?.settings);
  const dueAt = row?.queue_due_at;
  const addressNotes = frameworkAddressNotes(t, publishAnswer);
  // The queue's due time, while it is not the article's date (a moved date on its way).
  const queueDueApart =
    isOpenQueueStatus(queueStatus) && dueAt && !sameMoment(dueAt, article.publish_at) ? dueAt : null;
  const afterQueueCancel = () => {
    void editor.reloadArticle().catch(() => {});
    reloadList();
  };

  return (
    <PageFrame
      title={t('Edit article')}
      actions={
        <>
          <button type="button" className="btn btn-secondary" onClick={() => void back()}>
            {t('← Back')}
          </button>
          <button type="button" className="btn btn-secondary" onClick={() => void save()}>
            {t('Save')}
          </button>
          {editor.briefStatus === 'pending_approval' && (
            <>
              <button type="button" className="btn btn-secondary" onClick={() => void approve(false)}>
                {t('Approve')}
              </button>
              <button type="button" className="btn btn-secondary" onClick={() => void approve(true)}>
                {t('Approve & publish')}
              </button>
            </>
          )}
          {platform === 'wordpress' && (
            <button type="button" className="btn btn-secondary" onClick={() => void sendDraft()}>
              {t('Send as draft to WordPress')}
            </button>
          )}
          <button type="button" className="btn btn-primary" onClick={() => void publish()}>
            {isScheduledLater(article.publish_at, new Date()) ? t('Schedule on site') : t('Publish')}
          </button>
        </>
      }
    >
      {/* A retried publish that fails as before: its error shows once, in the box of the stored one. */}
      <PageNote text={article.publish_note && note === `✗ ${jsonText(article.publish_note)}` ? '' : note} />
      {addressNotes.notes.length > 0 && (
        <div data-testid="post-address-note">
          <LiveResult failed className="box box-amber">
            {addressNotes.notes.map((line) => (
              <p key={line}>{line}</p>
            ))}
            {addressNotes.unshown && <CodeBlock text={frameworkPostRoute(postRoutePrefix(article.wordpress_url ?? ''))} />}
          </LiveResult>
        </div>
      )}
      {heldByPlugin(article, platform, isOpenQueueStatus(queueStatus)) ? (
        <SiteScheduleLine
          articleId={id}
          publishAt={article.publish_at}
          lastError={jsonText(article.publish_note ?? '')}
          nextTry={article.next_publish_try}
          onDone={afterQueueCancel}
          onNote={setNote}
        />
      ) : waitingOnFirstSend(article, isOpenQueueStatus(queueStatus)) ? (
        <LiveResult failed className="box box-indigo" testId="publish-note">
          {t('The website has not taken this article yet: sending it failed. The app sends it again until the website answers.')}{' '}
          {t('Last try: {reason}', { reason: ownerErrorText(t, jsonText(article.publish_note ?? '')) })}
          <NextTry at={article.next_publish_try} />
        </LiveResult>
      ) : (
        article.publish_note && (
          <LiveResult failed className="box box-red" testId="publish-note">
            <LongText text={ownerErrorText(t, jsonText(article.publish_note))} uncut={isOwnerSentence(jsonText(article.publish_note))} />
            <NextTry at={article.next_publish_try} />
            {(offersNewPost(jsonText(article.publish_note)) || postInTrash(jsonText(article.publish_note))) && (
              <div className="row">
                {postInTrash(jsonText(article.publish_note)) && (
                  <button type="button" className="btn btn-secondary" onClick={() => void restorePost()}>
                    {t('Restore and update')}
                  </button>
                )}
                <button type="button" className="btn btn-secondary" onClick={() => void sendAsNewPost()}>
                  {t('Send as a new post')}
                </button>
              </div>
            )}
          </LiveResult>
        )
      )}
      {queueStatus && (
        <div className="box row" data-testid="queue-line">
          <QueueBadge status={queueStatus} error={row?.queue_error} />
          {isOpenQueueStatus(queueStatus) && dueAt && (
            <span className="small">
              {t('Due')} {formatDateTime(dueAt)}
            </span>
          )}
          <CancelQueueButton articleId={id} queueStatus={queueStatus} onDone={afterQueueCancel} onNote={setNote} />
        </div>
      )}
      {article.wordpress_url && <PostAddress address={article.wordpress_url} onOpen={openPostAddress} />}
      <div className="card form-card">
        {input('title', t('Title'))}
        <div className="grid-2">
          {input('slug', t('Slug'))}
          <Field
            label={t('Publish date (empty = now)')}
            hint={
              queueDueApart && (
                <span data-testid="queue-due-apart">
                  {t('The hosted queue still has it for {date}.', { date: formatMomentFor(queueDueApart, language) })}
                </span>
              )
            }
          >
            <input
              className="input"
              type="datetime-local"
              value={publishInputValue(article.publish_at)}
              onChange={(e) => editor.edit({ publish_at: publishAtFromInput(e.target.value) })}
            />
          </Field>
        </div>
        {/* Below the title and slug, which a tall picture pushed off a short window's first screen. */}
        {article.featured_image && (
          <img className="featured-image" src={article.featured_image} alt={article.featured_image_alt} />
        )}
        {input('meta_title', t('Meta title'))}
        <Field label={t('Meta description')}>
          <textarea
            className="input"
            rows={2}
            value={article.meta_description}
            onChange={(e) => editor.edit({ meta_description: e.target.value })}
          />
        </Field>
        <div className="three-columns">
          {input('focus_keyword', t('Focus keyword'))}
          <Field label={t('Category')}>
            <select
              className="input"
              value={article.category_id === null ? '' : String(article.category_id)}
              onChange={(e) => editor.edit({ category_id: e.target.value === '' ? null : Number(e.target.value) })}
            >
              <option value="">—</option>
              {siteCategories.map((category) => (
                <option key={num(category.id)} value={String(num(category.id))}>
                  {jsonText(category.name)}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('Type')}>
            <select
              className="input"
              value={article.article_type || 'general'}
              onChange={(e) => editor.edit({ article_type: e.target.value })}
            >
              {articleTypes.map((type) => (
                <option key={type} value={type}>
                  {t(type)}
                </option>
              ))}
            </select>
          </Field>
        </div>

        <div className="box" data-testid="images-box">
          <div className="box-head">
            <strong>{t('Images')}</strong>
            <div className="row">
              <button type="button" className="btn btn-secondary btn-small" onClick={() => void searchStock()}>
                {t('Search stock photos')}
              </button>
              <button type="button" className="btn btn-secondary btn-small" onClick={() => void generateAlt()}>
                {t('Generate alt text')}
              </button>
              <button type="button" className="btn btn-secondary btn-small" onClick={() => void createImages()}>
                {t('Create missing images')}
              </button>
            </div>
          </div>
          {toolNote && <p className="muted small">{toolNote}</p>}
          {stockResults &&
            (stockResults.length === 0 ? (
              <p className="muted small">{t('No results')}</p>
            ) : (
              <div className="stock-grid">
                {stockResults.map((url) => (
                  <button key={url} type="button" className="stock-thumb" onClick={() => void chooseStock(url)}>
                    <img src={url} alt="" />
                  </button>
                ))}
              </div>
            ))}
        </div>

        {input('featured_image_alt', t('Featured image alt text'))}

        <div className="box" data-testid="quality-box">
          <div className="box-head">
            <strong>
              {t('Quality')}
              {article.quality_score === null ? '' : ` ${article.quality_score}`}
            </strong>
            <div className="row">
              <button type="button" className="btn btn-secondary btn-small" onClick={() => void learn()}>
                {t('Learn from this')}
              </button>
              <button type="button" className="btn btn-secondary btn-small" onClick={() => void recheck()}>
                {t('Re-check')}
              </button>
            </div>
          </div>
          <div className="grid-2 small">
            {editor.quality.map((check, index) => (
              <div key={index} className="row">
                <span>{valueText(t, jsonText(check.check_type))}</span>
                <span className={check.passed ? 'ok-text' : 'error-text'}>
                  {Math.round(num(check.score))} {check.passed ? '✓' : '✗'}
                </span>
              </div>
            ))}
          </div>
        </div>

        <div>
          <div className="row">
            <span className="label">{t('Article text')}</span>
            {editor.briefStatus && <StatusBadge status={editor.briefStatus} />}
            <Tabs<EditorMode>
              tabs={['visual', 'html']}
              current={editor.mode}
              onChange={editor.setMode}
              labels={{ visual: t('Visual'), html: t('HTML') }}
            />
          </div>
          {editor.mode === 'visual' ? (
            <RichTextEditor
              key={editor.editorKey}
              initialHtml={article.content}
              onChange={(html) => editor.edit({ content: html })}
            />
          ) : (
            <textarea
              className="input mono"
              aria-label={t('HTML')}
              rows={24}
              value={article.content}
              onChange={(e) => editor.edit({ content: e.target.value })}
            />
          )}
        </div>

        <TranslationsBox articleId={id} toolAction={toolAction} setToolNote={setToolNote} />

        <div data-testid="faq">
          <div className="row">
            <span className="label">
              {t('FAQ')} ({faq.length})
            </span>
            <button
              type="button"
              className="btn btn-secondary btn-small"
              onClick={() => setFaq([...faq, { question: '', answer: '' }])}
            >
              {t('+ Add')}
            </button>
          </div>
          {faq.map((item, index) => {
            const change = (changes: Partial<FaqItem>) =>
              setFaq(faq.map((entry, at) => (at === index ? { ...entry, ...changes } : entry)));
            return (
              <div key={index} className="box">
                <Field label={t('Question')}>
                  <input className="input" value={item.question} onChange={(e) => change({ question: e.target.value })} />
                </Field>
                <Field label={t('Answer')}>
                  <textarea
                    className="input"
                    rows={3}
                    value={item.answer}
                    onChange={(e) => change({ answer: e.target.value })}
                  />
                </Field>
                <button
                  type="button"
                  className="link-button"
                  onClick={() => setFaq(faq.filter((_, at) => at !== index))}
                >
                  {t('Remove')}
                </button>
              </div>
            );
          })}
        </div>
      </div>
    </PageFrame>
  );
}
