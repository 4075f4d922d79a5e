import { useCallback, useEffect, useState } from 'react';
import { NoteLine } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { call, errorText } from '../../lib/commandClient';
import type { ProposedBlock, SiteListRow, TopicListRow } from '../../lib/records';
import type { ExperienceGap, StyleDocumentRow } from './api';
import { useCommandData } from '../../lib/useCommandData';
import { blockKinds, blockTextRows, fileToBase64, firstChars, isPdf, kindOf } from '../../components/blockKinds';
import { BlockProposalReview, SiteSourcesScanner, tickedBlocks } from '../../components/experiencePanels';
import type { NewBlock } from '../../components/experiencePanels';
import { DocumentDropZone } from './DocumentDropZone';

async function fileText(file: File): Promise<string> {
  if (isPdf(file.name)) {
    return call('read_document_text', { name: file.name, dataBase64: await fileToBase64(file), text: null });
  }
  return call('read_document_text', { name: file.name, dataBase64: null, text: await file.text() });
}

/** The owner's building blocks: eight kinds, interview questions, proposals, scopes, gap check. */
export function ExperienceBlocks({
  site,
  lookupSite,
  sites,
  rows,
  loaded,
  reload,
}: {
  site: SiteListRow | null;
  lookupSite: number | null;
  sites: SiteListRow[];
  rows: StyleDocumentRow[];
  /** Whether `rows` were loaded: until then no card says that it holds nothing. */
  loaded: boolean;
  reload: () => void;
}) {
  const t = useT();
  const { data: topics, reload: reloadTopics } = useCommandData<TopicListRow[]>(
    useCallback(() => call('list_topics', { siteId: null }), []),
    [],
    'library-topics',
  );
  const [note, setNote] = useNote();
  const [busy, setBusy] = useState(false);
  const [topicId, setTopicId] = useState<number | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [answers, setAnswers] = useState<Record<number, string>>({});
  const [answerOrder, setAnswerOrder] = useState<number[]>([]);
  const [ownText, setOwnText] = useState('');
  const [proposal, setProposal] = useState<ProposedBlock[]>([]);
  const [ticked, setTicked] = useState<boolean[]>([]);
  const [editing, setEditing] = useState<{ id: number; name: string; text: string } | null>(null);
  const [gapTopic, setGapTopic] = useState('');
  const [gaps, setGaps] = useState<ExperienceGap[] | null>(null);
  const [gapAnswers, setGapAnswers] = useState<Record<number, string>>({});

  const siteId = site?.id ?? null;
  useEffect(() => setTopicId(null), [siteId]);
  const siteTopics = topics.filter((topic) => topic.site_id === siteId);
  const blocks = rows.filter((row) => row.block_type !== null);
  const label = (type: string) => t(kindOf(type)?.label ?? type);

  const fail = (reason: unknown) => setNote(`✗ ${errorText(reason)}`);

  const saveBlocks = async (items: NewBlock[]): Promise<boolean> => {
    setBusy(true);
    let n = 0;
    try {
      for (const item of items) {
        await call('add_experience_block', { siteId, topicId, blockType: item.type, name: item.name, text: item.text });
        n += 1;
      }
      setNote((t) => `✓ ${t.plural(n, '{n} block saved', '{n} blocks saved')}`);
      return true;
    } catch (reason) {
      fail(reason);
      return false;
    } finally {
      setBusy(false);
      reload();
    }
  };

  const showProposal = (blocksFound: ProposedBlock[]) => {
    setProposal(blocksFound);
    setTicked(blocksFound.map(() => true));
  };

  const sortDocuments = async (files: File[]) => {
    setBusy(true);
    const found: ProposedBlock[] = [];
    try {
      for (const file of files) {
        setNote((t) => t('Reading {name}… this can take a while', { name: file.name }));
        found.push(...(await call('suggest_blocks', { text: await fileText(file) })));
      }
      showProposal(found);
      setNote((t) => found.length === 0 ? t('The AI found nothing it could use in this document.') : '');
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  const kindDocuments = async (files: File[], type: string) => {
    setBusy(true);
    const found: ProposedBlock[] = [];
    try {
      for (const file of files) {
        setNote((t) => t('Reading {name}… this can take a while', { name: file.name }));
        found.push({ type, title: file.name, text: (await fileText(file)).trim() });
      }
      showProposal(found);
      setNote('');
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  const kind = selected ? kindOf(selected) : undefined;

  const saveAnswers = async () => {
    if (!kind) return;
    const items = answerOrder
      .filter((i) => (answers[i] ?? '').trim() !== '')
      .map((i) => {
        const question = t(kind.questions[i] ?? '');
        const answer = (answers[i] ?? '').trim();
        return { type: kind.id, name: `${t(kind.label)}: ${firstChars(question, 60)}`, text: `${question}\n${answer}` };
      });
    if (await saveBlocks(items)) {
      setAnswers({});
      setAnswerOrder([]);
      setOwnText('');
    }
  };

  const saveOwnText = async () => {
    if (!kind) return;
    const trimmed = ownText.trim();
    if (await saveBlocks([{ type: kind.id, name: `${t(kind.label)}: ${firstChars(trimmed, 40)}`, text: trimmed }])) {
      setAnswers({});
      setAnswerOrder([]);
      setOwnText('');
    }
  };

  const saveProposal = async () => {
    await saveBlocks(tickedBlocks(proposal, ticked));
    setProposal([]);
  };

  const startEdit = async (row: StyleDocumentRow) => {
    try {
      setEditing({ id: row.id, name: row.name, text: await call('get_block_text', { id: row.id }) });
    } catch (reason) {
      fail(reason);
    }
  };

  const saveEdit = async () => {
    if (!editing) return;
    setBusy(true);
    try {
      await call('update_experience_block', { id: editing.id, name: editing.name, text: editing.text });
      setEditing(null);
      setNote((t) => `✓ ${t('Saved')}`);
      reload();
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  const changeScope = async (id: number, value: string) => {
    const siteChoice = value.startsWith('s') ? Number(value.slice(1)) : null;
    const topicChoice = value.startsWith('t') ? Number(value.slice(1)) : null;
    try {
      await call('set_block_scope', { id, siteId: siteChoice, topicId: topicChoice });
    } catch (reason) {
      fail(reason);
    }
    reload();
    reloadTopics();
  };

  const checkGaps = async () => {
    if (lookupSite === null || gapTopic.trim() === '') return;
    setBusy(true);
    setGaps(null);
    setGapAnswers({});
    try {
      const answer = await call('experience_gaps', { siteId: lookupSite, topic: gapTopic });
      setGaps(answer.missing ?? []);
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  const saveGap = async (index: number, gap: ExperienceGap) => {
    const answer = (gapAnswers[index] ?? '').trim();
    const name = `${label(gap.type)}: ${firstChars(gap.question, 50)}`;
    if (await saveBlocks([{ type: gap.type, name, text: `${gap.question}\n${answer}` }])) {
      setGaps((list) => (list ?? []).filter((_, i) => i !== index));
      setGapAnswers({});
    }
  };

  const scopeValue = (row: StyleDocumentRow) =>
    row.topic_id !== null ? `t${row.topic_id}` : row.site_id !== null ? `s${row.site_id}` : 'all';

  return (
    <div className="card library-stack" data-testid="experience-blocks">
      <h2 className="card-title">{t('Your experience (makes your articles unique)')}</h2>
      <p className="muted">
        {t(
          'AI alone writes generic text. Fill in what only you know. For every article the AI picks what fits and builds the article around it. Short answers are fine.',
        )}
      </p>
      <NoteLine text={note} />
      <div className="row wrap">
        <span>
          {site
            ? t('What you add now belongs to {site}.', { site: site.name })
            : t(
                'What you add now is shared by all your websites. Choose a website at the top right to add it to one site.',
              )}
        </span>
        {site && siteTopics.length > 0 && (
          <label className="row">
            <span>{t('Only for topic:')}</span>
            <select
              className="input scope-select"
              value={topicId === null ? '' : String(topicId)}
              onChange={(e) => setTopicId(e.target.value === '' ? null : Number(e.target.value))}
            >
              <option value="">{t('The whole website')}</option>
              {siteTopics.map((topic) => (
                <option key={topic.id} value={String(topic.id)}>
                  {topic.name}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      {site && (
        <SiteSourcesScanner
          siteId={site.id}
          topicId={topicId}
          busy={busy}
          setBusy={setBusy}
          setNote={setNote}
          onProposal={showProposal}
        />
      )}
      <DocumentDropZone onFiles={(files) => void sortDocuments(files)} disabled={busy} testId="blocks-drop">
        <div>{busy ? t('Working…') : t('Drop a document here (or click) and let the AI sort it')}</div>
        <div className="muted small">
          {t('You see what it found and choose what to keep. Or pick a card below to fill it yourself.')}
        </div>
      </DocumentDropZone>
      {proposal.length > 0 && (
        <BlockProposalReview
          proposal={proposal}
          ticked={ticked}
          busy={busy}
          onProposal={setProposal}
          onTicked={setTicked}
          onCancel={() => setProposal([])}
          onSave={() => void saveProposal()}
        />
      )}
      <div className="block-grid">
        {blockKinds.map((k) => {
          const count = blocks.filter((row) => row.block_type === k.id).length;
          return (
            <button
              key={k.id}
              type="button"
              data-kind={k.id}
              className={selected === k.id ? 'block-card selected' : 'block-card'}
              onClick={() => {
                setSelected(selected === k.id ? null : k.id);
                setAnswers({});
                setAnswerOrder([]);
                setOwnText('');
              }}
            >
              <strong>{t(k.label)}</strong>
              <div className="muted small">{t(k.hint)}</div>
              <div className={count > 0 ? 'small block-added' : 'small muted'}>
                {count > 0 ? t.plural(count, 'one::{n} added', '{n} added') : loaded ? t('Nothing yet') : '\u00a0'}
              </div>
            </button>
          );
        })}
      </div>
      {kind && (
        <div className="card library-stack" data-testid="kind-panel">
          <DocumentDropZone onFiles={(files) => void kindDocuments(files, kind.id)} disabled={busy}>
            <div>{t('Upload a document with your {type}', { type: t(kind.label).toLowerCase() })}</div>
            <div className="muted small">{t('Drop it here or click · PDF, text or Markdown')}</div>
          </DocumentDropZone>
          <div className="muted">{t('or answer a few questions')}</div>
          <strong>{`${t('Quick interview')}: ${t(kind.label)}`}</strong>
          {kind.questions.map((question, i) => (
            <label key={question} className="field field-wide">
              <span className="label">{t(question)}</span>
              <textarea
                className="input"
                rows={3}
                value={answers[i] ?? ''}
                onChange={(e) => {
                  setAnswers((a) => ({ ...a, [i]: e.target.value }));
                  setAnswerOrder((order) => (order.includes(i) ? order : [...order, i]));
                }}
              />
            </label>
          ))}
          <button
            type="button"
            className="btn btn-primary"
            disabled={busy || Object.values(answers).every((a) => a.trim() === '')}
            onClick={() => void saveAnswers()}
          >
            {t('Save answers')}
          </button>
          <label className="field field-wide">
            <span className="label">{t('Or add something of your own')}</span>
            <textarea className="input" rows={3} value={ownText} onChange={(e) => setOwnText(e.target.value)} />
          </label>
          <button
            type="button"
            className="btn btn-secondary"
            disabled={busy || ownText.trim() === ''}
            onClick={() => void saveOwnText()}
          >
            {t('Add')}
          </button>
          {editing && blocks.some((row) => row.id === editing.id && row.block_type === kind.id) && (
            <div className="card">
              <input
                className="input"
                value={editing.name}
                onChange={(e) => setEditing({ ...editing, name: e.target.value })}
              />
              <textarea
                className="input"
                rows={blockTextRows(editing.text)}
                value={editing.text}
                onChange={(e) => setEditing({ ...editing, text: e.target.value })}
              />
              <div className="row">
                <button type="button" className="btn btn-secondary" onClick={() => setEditing(null)}>
                  {t('Cancel')}
                </button>
                <button
                  type="button"
                  className="btn btn-primary"
                  disabled={busy || editing.text.trim() === ''}
                  onClick={() => void saveEdit()}
                >
                  {t('Save')}
                </button>
              </div>
            </div>
          )}
          {blocks
            .filter((row) => row.block_type === kind.id)
            .map((row) => (
              <div key={row.id} className="list-line" data-block={row.id}>
                <div className="list-line-main">
                  <div className="ellipsis">{row.name}</div>
                  <div className="muted small">
                    {(row.site_name ?? t('All sites')) + (row.topic_name ? ` · ${row.topic_name}` : '')}
                  </div>
                </div>
                <select
                  className="input scope-select"
                  aria-label={t('Scope')}
                  value={scopeValue(row)}
                  onChange={(e) => void changeScope(row.id, e.target.value)}
                >
                  <option value="all">{t('All sites')}</option>
                  {sites.map((s) => (
                    <optgroup key={s.id} label={s.name}>
                      <option value={`s${s.id}`}>{t('The whole website')}</option>
                      {topics
                        .filter((topic) => topic.site_id === s.id)
                        .map((topic) => (
                          <option key={topic.id} value={`t${topic.id}`}>
                            {`${t('Topic:')} ${topic.name}`}
                          </option>
                        ))}
                    </optgroup>
                  ))}
                </select>
                <button type="button" className="btn btn-secondary btn-small" onClick={() => void startEdit(row)}>
                  {t('Edit')}
                </button>
                <button
                  type="button"
                  className="btn btn-danger btn-small"
                  aria-label={t('Delete')}
                  onClick={() => call('delete_style_document', { id: row.id }).then(reload, () => {})}
                >
                  ✕
                </button>
              </div>
            ))}
        </div>
      )}
      <div className="library-stack">
        <strong>{t('Check an article topic')}</strong>
        <p className="muted small">{t('The AI tells you what you could still add so this article becomes more unique.')}</p>
        <div className="row wrap">
          <input
            className="input"
            placeholder={t('Type an article topic or keyword')}
            value={gapTopic}
            onChange={(e) => setGapTopic(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && gapTopic.trim() !== '' && !busy) void checkGaps();
            }}
          />
          <button
            type="button"
            className="btn btn-secondary"
            disabled={busy || gapTopic.trim() === '' || lookupSite === null}
            onClick={() => void checkGaps()}
          >
            {t('Check')}
          </button>
        </div>
        {gaps !== null && gaps.length === 0 && (
          <p className="block-added">{t('You already have enough own input for this topic.')}</p>
        )}
        {gaps?.map((gap, i) => (
          <div key={`${gap.type}-${gap.question}`} className="library-hit">
            <strong>{label(gap.type)}</strong>
            <div>{gap.question}</div>
            <textarea
              className="input"
              rows={3}
              value={gapAnswers[i] ?? ''}
              onChange={(e) => setGapAnswers((a) => ({ ...a, [i]: e.target.value }))}
            />
            <button
              type="button"
              className="btn btn-primary btn-small"
              disabled={busy || (gapAnswers[i] ?? '').trim() === ''}
              onClick={() => void saveGap(i, gap)}
            >
              {t('Save')}
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}
