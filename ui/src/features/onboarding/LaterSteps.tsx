// The topics, knowledge, first-article and closing steps of the set-up wizard. They follow the
// core's background work through "data-changed" (no polling).

import { useCallback, useEffect, useRef, useState } from 'react';
import { CelebrationMark, SparkleMark } from '../../components/markIcons';
import { BriefProgress } from '../../components/BriefProgress';
import { BlockProposalReview, SiteSourcesScanner, tickedBlocks } from '../../components/experiencePanels';
import { NoteLine } from '../../components/widgets';
import { useLanguage, useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { call, errorText } from '../../lib/commandClient';
import type { Json } from '../../lib/commandTypes';
import type {
  Article,
  BriefListRow,
  CategoryRow,
  ProposedBlock,
  SiteListRow,
  TopicListRow,
} from '../../lib/records';
import { formatMomentFor, parseJsonOr } from '../../lib/format';
import { scrollBehavior } from '../../lib/motion';
import { useCommandData, useCommandDataDeps } from '../../lib/useCommandData';
import { attempt, BusyNote, StepIntro } from './wizardShared';
import type { StepProps } from './wizardShared';

interface Idea {
  id: string;
  name: string;
  description: string;
}
interface IdeaState {
  status: string;
  suggestions: Idea[];
  error: string;
}

function ideasOf(site: SiteListRow | undefined): IdeaState | null {
  if (!site) return null;
  const settings = parseJsonOr<Record<string, Json>>(site.settings, {});
  const raw = settings?.topic_suggestions;
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const suggestions = Array.isArray(raw.suggestions) ? raw.suggestions : [];
  return {
    status: typeof raw.status === 'string' ? raw.status : '',
    error: typeof raw.error === 'string' ? raw.error : '',
    suggestions: suggestions.flatMap((s) =>
      typeof s === 'object' && s !== null && !Array.isArray(s) && typeof s.id === 'string'
        ? [{ id: s.id, name: typeof s.name === 'string' ? s.name : '', description: typeof s.description === 'string' ? s.description : '' }]
        : [],
    ),
  };
}

/**
 * The site's categories with a form to add one. Topic ideas are found per category, so a site
 * without any cannot get ideas until the owner adds one here.
 */
function CategoryAdder({ siteId, categories, added }: { siteId: number; categories: CategoryRow[]; added: () => void }) {
  const t = useT();
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const add = async () => {
    setBusy(true);
    await attempt(setError, async () => {
      await call('save_category', { category: { site_id: siteId, name: name.trim(), description: '' } });
      setName('');
      added();
    });
    setBusy(false);
  };
  return (
    <div className="box wizard-categories" data-testid="wizard-categories">
      <strong>{categories.length === 0 ? t('Your website has no categories yet') : t('Categories')}</strong>
      <p className="hint">
        {t('Topic ideas are found per category: the sections of your website, for example Food, Training and Health. Add at least one, then ask for ideas again.')}
      </p>
      {categories.length > 0 && (
        <div className="wizard-chips">
          {categories.map((category) => (
            <span key={category.id} className="wizard-chip">
              {category.name}
            </span>
          ))}
        </div>
      )}
      <form
        className="row"
        onSubmit={(event) => {
          event.preventDefault();
          if (name.trim() !== '' && !busy) void add();
        }}
      >
        <input
          className="input"
          aria-label={t('Category name')}
          placeholder={t('Category name')}
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
        <button type="submit" className="btn btn-secondary" disabled={busy || name.trim() === ''}>
          {t('Add category')}
        </button>
      </form>
      <NoteLine text={error} />
    </div>
  );
}

// A committed topic's line: planning, or the articles planned for it (a failed plan's error is
// the step's note).
const topicLine = (t: ReturnType<typeof useT>, topic: TopicListRow) =>
  topic.status === 'generating' ? t('Planning…') : `${t('Planned articles')}: ${topic.brief_count}`;

export function TopicsStep({ site, goTo }: StepProps) {
  const t = useT();
  const siteId = site.id ?? 0;
  const { data: sites } = useCommandData<SiteListRow[] | null>(() => call('list_sites'), null);
  const { data: allTopics, loaded: topicsLoaded } = useCommandDataDeps<TopicListRow[]>(
    () => call('list_topics', { siteId }),
    [],
    [siteId],
  );
  // save_category announces no change, so the list is reloaded after each one.
  const {
    data: allCategories,
    loaded: categoriesLoaded,
    reload: reloadCategories,
  } = useCommandDataDeps<CategoryRow[]>(() => call('list_categories', { siteId }), [], [siteId]);
  const topics = allTopics.filter((topic) => topic.site_id === siteId);
  const categories = allCategories.filter((category) => category.site_id === siteId);
  const row = sites?.find((s) => s.id === siteId);
  const ideas = ideasOf(row);
  const [selected, setSelected] = useState<string[]>([]);
  const [phase, setPhase] = useState<'ideas' | 'building'>('ideas');
  const [error, setError] = useState('');
  const [categoryForm, setCategoryForm] = useState(false);
  const asked = useRef(false);
  const resumed = useRef(false);

  const askIdeas = () =>
    call('site_ideas_generate', { siteId }).catch((reason) => setError(`✗ ${errorText(reason)}`));

  useEffect(() => {
    if (!row || asked.current) return;
    asked.current = true;
    if (!ideas || ideas.status === 'failed') void askIdeas();
  }, [row]);

  // Topics committed before a reload or a restart are the core's: the step shows them as the
  // plan being built instead of asking for more.
  useEffect(() => {
    if (!topicsLoaded || resumed.current) return;
    resumed.current = true;
    if (topics.length > 0) setPhase('building');
  }, [topicsLoaded]);

  // Once shown for a site without categories, the form stays while the owner adds them.
  useEffect(() => {
    if (categoriesLoaded && categories.length === 0) setCategoryForm(true);
  }, [categoriesLoaded, categories.length]);

  const toggle = (id: string) =>
    setSelected((cur) => (cur.includes(id) ? cur.filter((s) => s !== id) : cur.length >= 2 ? cur : [...cur, id]));

  const build = async () => {
    setPhase('building');
    setError('');
    try {
      for (const suggestionId of selected) await call('site_idea_commit', { siteId, suggestionId });
    } catch (reason) {
      setError(`✗ ${errorText(reason)}`);
      setPhase('ideas');
    }
  };

  if (phase === 'building') {
    const failed = topics.find((topic) => topic.status === 'pending' && topic.error);
    const working = topics.length === 0 || topics.some((topic) => topic.status === 'generating');
    return (
      <div>
        <h1>{t('Building your content plan')}</h1>
        {topics.length > 0 && (
          <ul className="wizard-topics" aria-label={t('Topics')}>
            {topics.map((topic) => (
              <li key={topic.id}>
                <strong>{topic.name}</strong>
                <span className="hint">{topicLine(t, topic)}</span>
              </li>
            ))}
          </ul>
        )}
        {failed ? (
          <NoteLine text={`✗ ${failed.error ?? ''}`} />
        ) : working ? (
          <BusyNote text={t('The AI is planning your articles: a main article plus supporting articles for each topic. This takes a minute…')} />
        ) : (
          <>
            <StepIntro>{t.plural(
                topics.length,
                'Your content plan is ready: {n} topic with its articles is planned.',
                'Your content plan is ready: {n} topics with their articles are planned.',
              )}</StepIntro>
            <button type="button" className="btn btn-primary btn-large" onClick={() => goTo('knowledge')}>
              {t('Continue')}
            </button>
          </>
        )}
      </div>
    );
  }

  const ready = ideas?.status === 'ready' ? ideas.suggestions : [];
  const noCategories = categoriesLoaded && categories.length === 0;
  return (
    <div>
      <h1>{t('What should you write about?')}</h1>
      <StepIntro>
        {t('Here are topic ideas for your website. Pick the 2 you like most. For each topic the AI plans a main article and supporting articles that link to each other, which Google loves.')}
      </StepIntro>
      {(!ideas || ideas.status === 'generating') && <BusyNote text={t('The AI is thinking of topics for your website…')} />}
      {/* A site without categories is the usual first time, which the category box explains; not an error. */}
      {ideas?.status === 'failed' && !noCategories && <NoteLine text={`✗ ${t(ideas.error)}`} />}
      {categoryForm && ideas?.status !== 'ready' && (
        <CategoryAdder siteId={siteId} categories={categories} added={reloadCategories} />
      )}
      {ideas?.status === 'failed' && (
        <div>
          {/* Without a category the ideas cannot be found: asking again waits for one. */}
          <button type="button" className="btn btn-secondary" disabled={noCategories} onClick={() => void askIdeas()}>
            {t('Try again')}
          </button>
        </div>
      )}
      <div className="wizard-ideas">
        {ready.map((idea) => {
          const on = selected.includes(idea.id);
          return (
            <button
              key={idea.id}
              type="button"
              className={on ? 'wizard-idea selected' : 'wizard-idea'}
              aria-pressed={on}
              onClick={() => toggle(idea.id)}
            >
              <strong>
                {on ? '✓ ' : ''}
                {idea.name}
              </strong>
              <span>{idea.description}</span>
            </button>
          );
        })}
      </div>
      <NoteLine text={error} />
      {ready.length > 0 && (
        <div className="row">
          <button type="button" className="btn btn-primary btn-large" disabled={selected.length === 0} onClick={() => void build()}>
            {t('Build my content plan')}
          </button>
          <span className="hint">{t.plural(selected.length, 'one::{n} of 2 selected', '{n} of 2 selected')}</span>
        </div>
      )}
    </div>
  );
}

export function KnowledgeStep({ site, goTo }: StepProps) {
  const t = useT();
  const siteId = site.id ?? 0;
  const [proposal, setProposal] = useState<ProposedBlock[] | null>(null);
  const [ticked, setTicked] = useState<boolean[]>([]);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useNote();

  const review = useRef<HTMLDivElement>(null);
  const found = (proposal?.length ?? 0) > 0;
  // The proposal opens under the scan panel, mostly below the fold: bring it into sight.
  useEffect(() => {
    if (found) review.current?.scrollIntoView?.({ behavior: scrollBehavior(), block: 'start' });
  }, [found]);

  const showProposal = (blocks: ProposedBlock[]) => {
    setProposal(blocks);
    setTicked(blocks.map(() => true));
  };

  const save = async () => {
    if (!proposal) return;
    setBusy(true);
    setNote('');
    const chosen = proposal.flatMap((_, i) => (ticked[i] ? [i] : []));
    const items = tickedBlocks(proposal, ticked);
    let stored = 0;
    try {
      for (const item of items) {
        await call('add_experience_block', { siteId, topicId: null, blockType: item.type, name: item.name, text: item.text });
        stored += 1;
      }
      setProposal(null);
      goTo('article');
    } catch (reason) {
      // What was stored stays stored; it leaves the proposal so that saving again does not
      // store it twice.
      const done = new Set(chosen.slice(0, stored));
      setProposal(proposal.filter((_, i) => !done.has(i)));
      setTicked(ticked.filter((_, i) => !done.has(i)));
      setNote(`✗ ${errorText(reason)}`);
    } finally {
      setBusy(false);
    }
  };

  const reading = busy && !proposal?.length;
  return (
    <div>
      <h1>{t('What only you know')}</h1>
      <StepIntro>
        {t('AI alone writes generic text. Add your other websites and profiles first, then press the scan button: I read everything and turn it into text about your business. Correct anything that is outdated or wrong: your articles will be built around it.')}
      </StepIntro>
      {reading && <BusyNote text={t('Reading your websites… this can take a few minutes')} />}
      {/* The scanner writes the same reading text to the note; the busy line already says it. */}
      {!reading && <NoteLine text={note} />}
      <div className="wizard-knowledge">
        <SiteSourcesScanner
          siteId={siteId}
          topicId={null}
          busy={busy}
          setBusy={setBusy}
          setNote={setNote}
          onProposal={showProposal}
        />
        {proposal && found && (
          <div ref={review}>
            <BlockProposalReview
              proposal={proposal}
              ticked={ticked}
              busy={busy}
              onProposal={setProposal}
              onTicked={setTicked}
              onCancel={() => setProposal(null)}
              onSave={() => void save()}
            />
          </div>
        )}
      </div>
      <div className="row">
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => goTo('article')}>
          {t('Skip for now')}
        </button>
        <span className="hint">{t('You can add more later in the Library.')}</span>
      </div>
    </div>
  );
}

const unfinished = ['pending', 'writing', 'quality_check', 'rewriting'];
const isFinished = (brief: BriefListRow) => brief.article_id !== null && !unfinished.includes(brief.status);

function useSiteBriefs(siteId: number) {
  return useCommandDataDeps<BriefListRow[]>(
    () => call('list_briefs', { status: null, siteId, search: null }),
    [],
    [siteId],
  ).data;
}

export function ArticleStep({ site, briefId, setBriefId, goTo }: StepProps) {
  const t = useT();
  const briefs = useSiteBriefs(site.id ?? 0);
  const current = briefs.find((b) => b.id === briefId);
  const [error, setError] = useNote();
  const finished = current ? isFinished(current) : false;

  useEffect(() => {
    if (!finished) return;
    const timer = setTimeout(() => goTo('done'), 1200);
    return () => clearTimeout(timer);
  }, [finished]);

  const write = async (id: number) => {
    setError('');
    try {
      await call('generate_brief', { id });
    } catch (reason) {
      setError(`✗ ${errorText(reason)}`);
    }
  };
  const createNow = () => {
    const pending = briefs.filter((b) => b.status === 'pending').sort((a, b) => a.id - b.id)[0];
    if (!pending) return setError((t) => `✗ ${t('There are no planned articles yet.')}`);
    setBriefId(pending.id);
    void write(pending.id);
  };

  if (current && finished) {
    return (
      <div>
        <h1>{t('Your first article')}</h1>
        <BusyNote text={t('Done! Opening your article…')} />
      </div>
    );
  }
  if (current && current.status === 'failed') {
    return (
      <div>
        <h1>{t('Your first article')}</h1>
        <NoteLine text={`✗ ${current.error || t('Writing failed.')}`} />
        <NoteLine text={error} />
        <button type="button" className="btn btn-secondary" onClick={() => void write(current.id)}>
          {t('Try again')}
        </button>
      </div>
    );
  }
  if (current) {
    return (
      <div>
        <h1>{t('Your first article')}</h1>
        <StepIntro>{t('Writing: {title}', { title: current.title })}</StepIntro>
        <BriefProgress briefId={current.id} status={current.status} />
        <p className="hint">
          {t('This takes about 2-3 minutes. You can already continue: the article keeps being written in the background.')}{' '}
          <button type="button" className="link-button" onClick={() => goTo('done')}>
            {t('Continue')}
          </button>
        </p>
      </div>
    );
  }
  return (
    <div>
      <h1>{t('Your first article')}</h1>
      <StepIntro>{t('Now the exciting part: the AI writes your first article, including pictures. It takes about 2-3 minutes.')}</StepIntro>
      {briefs.length > 0 && (
        <div className="wizard-panel">
          {t('Planned articles')}: {briefs.length} · {t('The first one will be written now.')}
        </div>
      )}
      <NoteLine text={error} />
      <div className="row">
        <button type="button" className="btn btn-primary btn-large" disabled={briefs.length === 0} onClick={createNow}>
          <SparkleMark /> {t('Create now')}
        </button>
        <button type="button" className="btn btn-secondary btn-large" onClick={() => goTo('done')}>
          {t('Skip for now')}
        </button>
      </div>
    </div>
  );
}

// What the site did with the article, read back from the core after the send: a future date
// is scheduled by the site (or the delivery queue), a held status leaves a draft there.
function sentNote(t: ReturnType<typeof useT>, language: string, article: Article | null): string {
  if (article?.status === 'published') return t('✓ Published on your website!');
  if (article?.status === 'scheduled' && article.publish_at)
    return t('✓ Scheduled on your website for {date}.', { date: formatMomentFor(article.publish_at, language) });
  if (article?.status === 'wp_draft') return t('✓ Sent to your website as a draft.');
  return `✓ ${t('Sent to your site')}`;
}

export function DoneStep({ site, briefId, leave }: StepProps) {
  const t = useT();
  const [language] = useLanguage();
  const briefs = useSiteBriefs(site.id ?? 0);
  const brief = briefs.find((b) => b.id === briefId);
  const articleId = brief?.article_id ?? null;
  // Read again when the brief moves on (its article is rewritten, approved, sent).
  const { data: article, reload: reloadArticle } = useCommandDataDeps<Article | null>(
    useCallback(() => (articleId ? call('get_article', { id: articleId }) : Promise.resolve(null)), [articleId]),
    null,
    [articleId, brief?.status],
  );
  const [error, setError] = useState('');
  const [publishing, setPublishing] = useState(false);
  // The article as the core holds it after the send (null when it could not be read back); the
  // note is made from it at each render, so it follows a switch of the language.
  const [sent, setSent] = useState<{ article: Article | null } | null>(null);


  const publish = async () => {
    if (!article) return;
    setPublishing(true);
    setError('');
    try {
      await call('publish_article', { id: article.id });
      const after = await call('get_article', { id: article.id }).catch(() => null);
      if (after) reloadArticle();
      setSent({ article: after });
    } catch (reason) {
      setError(`✗ ${errorText(reason)}`);
    }
    setPublishing(false);
  };

  const canPublish =
    article !== null &&
    site.webhook_url !== '' &&
    sent === null &&
    brief?.status !== 'published' &&
    article.status !== 'published' &&
    article.status !== 'scheduled';
  // The article's date may still be ahead (today 09:00, say): the website then publishes it at
  // that moment, not now, which the owner reads before pressing the button.
  const plannedFor = article?.publish_at && Date.parse(article.publish_at) > Date.now() ? article.publish_at : null;
  return (
    <div className="wizard-done">
      <div className="wizard-party" aria-hidden="true">
        <CelebrationMark />
      </div>
      <h1>{t('Your first article is ready!')}</h1>
      {article && (
        <div className="wizard-panel">
          <strong>{article.title}</strong>
          <p>{article.excerpt || article.meta_description}</p>
        </div>
      )}
      <NoteLine text={sent ? sentNote(t, language, sent.article) : error} />
      {canPublish && plannedFor && (
        <p className="hint">{t('Planned for {date}: your website publishes it then.', { date: formatMomentFor(plannedFor, language) })}</p>
      )}
      <div className="row">
        {canPublish && (
          <button type="button" className="btn btn-primary btn-large" disabled={publishing} onClick={() => void publish()}>
            {publishing ? t('Publishing…') : plannedFor ? t('Schedule on site') : t('Publish to my website')}
          </button>
        )}
        {article && (
          <button type="button" className="btn btn-secondary" onClick={() => leave('articles')}>
            {t('Read and edit the article')}
          </button>
        )}
        <button type="button" className="btn btn-secondary" onClick={() => leave('dashboard')}>
          {t('Go to the dashboard')}
        </button>
      </div>
      <p className="hint">{t("Want another website later? Use the 'Set up a new website' button in the menu: I will guide you again.")}</p>
    </div>
  );
}
