// The two panels that turn the owner's websites into building blocks: the scan of the site's
// addresses and the review of the blocks it proposes. The library and the set-up wizard show both.

import { useCallback, useState } from 'react';
import { useT } from '../i18n/language';
import type { SetNote } from '../i18n/note';
import { call, errorText } from '../lib/commandClient';
import type { ProposedBlock, SiteSourceRow } from '../lib/records';
import { useCommandDataDeps } from '../lib/useCommandData';
import { blockKinds, blockTextRows, firstChars } from './blockKinds';
import './experiencePanels.css';

/** The site's further addresses and the scan that turns them into proposed blocks. */
export function SiteSourcesScanner({
  siteId,
  topicId,
  busy,
  setBusy,
  setNote,
  onProposal,
}: {
  siteId: number;
  topicId: number | null;
  busy: boolean;
  setBusy: (busy: boolean) => void;
  setNote: SetNote;
  onProposal: (blocks: ProposedBlock[]) => void;
}) {
  const t = useT();
  const { data: sources, reload } = useCommandDataDeps<SiteSourceRow[]>(
    useCallback(() => call('list_site_sources', { siteId }), [siteId]),
    [],
    [siteId],
  );
  const [url, setUrl] = useState('');
  const [skipBlog, setSkipBlog] = useState(true);
  const [instructions, setInstructions] = useState('');

  const add = async () => {
    if (url.trim() === '') return;
    try {
      await call('add_site_source', { siteId, url });
      setUrl('');
      setNote('');
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
    reload();
  };

  const scan = async () => {
    setBusy(true);
    onProposal([]);
    setNote((t) => t('Reading your websites… this can take a few minutes'));
    try {
      const answer = await call('experience_from_website', { siteId, topicId, instructions, skipBlog });
      const blocks = answer.blocks ?? [];
      onProposal(blocks);
      const skipped = answer.skipped ?? [];
      setNote((t) => {
        const text = blocks.length > 0 ? '' : t('The AI found nothing new on your website.');
        if (skipped.length === 0) return text;
        const line = t(
          'Could not read (login needed or offline): {list}. Upload their PDF export or paste the text instead.',
          { list: skipped.join(', ') },
        );
        return text === '' ? line : `${text} ${line}`;
      });
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="card library-stack" data-testid="site-sources">
      <strong>{t('Where can the AI read about you?')}</strong>
      <p className="muted small">
        {t(
          'Your website is always read. Add other websites or pages about your business. Add them all first, then press the scan button. The AI turns it into text you can correct. Texts that are not public (such as a LinkedIn profile saved as PDF) you can drop in the upload box below.',
        )}
      </p>
      {sources.map((source) => (
        <div key={source.id} className="list-line">
          <div className="list-line-main ellipsis">{source.url}</div>
          <button
            type="button"
            className="btn btn-danger btn-small"
            aria-label={t('Delete')}
            onClick={() => call('delete_site_source', { id: source.id }).then(reload, reload)}
          >
            ✕
          </button>
        </div>
      ))}
      <div className="row wrap">
        <input
          className="input"
          placeholder="https://www.example.com/about-us"
          value={url}
          onChange={(e) => setUrl(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void add();
          }}
        />
        <button type="button" className="btn btn-secondary" disabled={url.trim() === ''} onClick={() => void add()}>
          {t('Add')}
        </button>
      </div>
      <label className="row">
        <input type="checkbox" checked={skipBlog} onChange={(e) => setSkipBlog(e.target.checked)} />
        <span>{t('Skip blog articles (they are often generic or written by an AI)')}</span>
      </label>
      <input
        className="input"
        placeholder={t('Extra instruction for the scan, e.g. ignore the news pages, focus on projects and prices')}
        value={instructions}
        onChange={(e) => setInstructions(e.target.value)}
      />
      <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void scan()}>
        {busy ? t('Working…') : topicId !== null ? t('Scan the websites for this topic') : t('Scan my websites')}
      </button>
    </div>
  );
}

/** A block to store: its kind, its name and its text. */
export interface NewBlock {
  type: string;
  name: string;
  text: string;
}

/** The ticked blocks of a proposal, in order, named by their title or their first 40 characters. */
export function tickedBlocks(proposal: ProposedBlock[], ticked: boolean[]): NewBlock[] {
  return proposal
    .filter((_, i) => ticked[i])
    .map((block) => ({
      type: block.type,
      name: block.title && block.title !== '' ? block.title : firstChars(block.text, 40),
      text: block.text,
    }));
}

/** The proposed blocks with a tick, a kind and an editable text each; the owner keeps what is ticked. */
export function BlockProposalReview({
  proposal,
  ticked,
  busy,
  onProposal,
  onTicked,
  onCancel,
  onSave,
}: {
  proposal: ProposedBlock[];
  ticked: boolean[];
  busy: boolean;
  onProposal: (proposal: ProposedBlock[]) => void;
  onTicked: (ticked: boolean[]) => void;
  onCancel: () => void;
  onSave: () => void;
}) {
  const t = useT();
  const change = (i: number, part: Partial<ProposedBlock>) =>
    onProposal(proposal.map((b, j) => (j === i ? { ...b, ...part } : b)));
  return (
    <div className="card" data-testid="proposal">
      <strong>{t.plural(proposal.length, 'The AI found {n} building block. Untick it if you do not want it.', 'The AI found {n} building blocks. Untick what you do not want.')}</strong>
      <p className="muted small">{t('This is plain text: correct anything that is outdated or wrong before you save.')}</p>
      {proposal.map((block, i) => (
        <div key={i} className="proposal">
          <div className="row wrap">
            <input
              type="checkbox"
              checked={ticked[i] ?? false}
              aria-label={block.title ?? ''}
              onChange={(e) => onTicked(ticked.map((v, j) => (j === i ? e.target.checked : v)))}
            />
            <select className="input scope-select" value={block.type} onChange={(e) => change(i, { type: e.target.value })}>
              {blockKinds.map((k) => (
                <option key={k.id} value={k.id}>
                  {t(k.label)}
                </option>
              ))}
            </select>
            <span className="ellipsis">{block.title}</span>
          </div>
          <textarea
            className="input"
            rows={blockTextRows(block.text)}
            value={block.text}
            onChange={(e) => change(i, { text: e.target.value })}
          />
        </div>
      ))}
      <div className="row">
        <button type="button" className="btn btn-secondary" onClick={onCancel}>
          {t('Cancel')}
        </button>
        <button type="button" className="btn btn-primary" disabled={busy || !ticked.some(Boolean)} onClick={onSave}>
          {t('Save selected')}
        </button>
      </div>
    </div>
  );
}
