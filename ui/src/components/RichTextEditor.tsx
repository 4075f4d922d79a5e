// The visual editor of an article's HTML body, on the browser's own editable content. It hands the
// area's whole HTML to `onChange` after every input, toolbar command and paste, and never stores
// anything itself. The initial HTML is applied once; to load other HTML the owner re-creates the
// editor with a new key.

import {
  Bold,
  Heading2,
  Heading3,
  Italic,
  Link,
  List,
  ListOrdered,
  Pilcrow,
  Redo,
  RemoveFormatting,
  Undo,
  Unlink,
} from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { Fragment, useCallback, useLayoutEffect, useRef } from 'react';
import type { ClipboardEvent } from 'react';
import { useT } from '../i18n/language';
import { msg } from '../i18n/translate';
import { call } from '../lib/commandClient';
import { useCommandData } from '../lib/useCommandData';
import { promptDialog } from './dialog';
import {
  cleanArticleHtml,
  cleanPastedHtml,
  DEFAULT_LINK_REL,
  linkRelation,
  markExternalLinks,
} from './richText';

interface Props {
  initialHtml: string;
  onChange: (html: string) => void;
}

interface Tool {
  tooltip: string;
  Icon: LucideIcon;
  // The editing command and its value; "createLink" first asks for the address.
  command: string;
  value?: string;
}

// Groups of buttons; a thin separator stands between two groups.
const TOOLBAR: Tool[][] = [
  [
    { tooltip: msg('Bold'), Icon: Bold, command: 'bold' },
    { tooltip: msg('Italic'), Icon: Italic, command: 'italic' },
  ],
  [
    { tooltip: msg('Heading 2'), Icon: Heading2, command: 'formatBlock', value: '<h2>' },
    { tooltip: msg('Heading 3'), Icon: Heading3, command: 'formatBlock', value: '<h3>' },
    { tooltip: msg('Paragraph'), Icon: Pilcrow, command: 'formatBlock', value: '<p>' },
  ],
  [
    { tooltip: msg('Bulleted list'), Icon: List, command: 'insertUnorderedList' },
    { tooltip: msg('Numbered list'), Icon: ListOrdered, command: 'insertOrderedList' },
  ],
  [
    { tooltip: msg('Add link'), Icon: Link, command: 'createLink' },
    { tooltip: msg('Remove link'), Icon: Unlink, command: 'unlink' },
  ],
  [{ tooltip: msg('Clear formatting'), Icon: RemoveFormatting, command: 'removeFormat' }],
  [
    { tooltip: msg('Undo'), Icon: Undo, command: 'undo' },
    { tooltip: msg('Redo'), Icon: Redo, command: 'redo' },
  ],
];

const LINK_DEFAULT = 'https://';

export function RichTextEditor({ initialHtml, onChange }: Props) {
  const t = useT();
  const area = useRef<HTMLDivElement>(null);
  const initial = useRef(initialHtml);
  const relation = useRef(DEFAULT_LINK_REL);
  const { data: settings } = useCommandData<Record<string, string> | null>(
    useCallback(() => call('get_settings', {}), []),
    null,
  );
  if (settings) relation.current = linkRelation(settings.external_link_rel);
  const report = useRef(onChange);
  report.current = onChange;

  useLayoutEffect(() => {
    if (area.current) area.current.innerHTML = cleanArticleHtml(initial.current);
  }, []);


  const emit = () => {
    if (area.current) report.current(area.current.innerHTML);
  };

  const run = (command: string, value?: string) => {
    area.current?.focus();
    document.execCommand(command, false, value);
    emit();
  };

  const addLink = async () => {
    const selection = window.getSelection();
    const range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
    const remembered =
      range && area.current?.contains(range.commonAncestorContainer) ? range.cloneRange() : null;
    const answer = await promptDialog(t('Link address (https://…)'), LINK_DEFAULT);
    const address = answer?.trim() ?? '';
    if (address === '' || address === LINK_DEFAULT) return;
    area.current?.focus();
    if (remembered) {
      const current = window.getSelection();
      current?.removeAllRanges();
      current?.addRange(remembered);
    }
    document.execCommand('createLink', false, address);
    if (area.current) markExternalLinks(area.current, relation.current);
    emit();
  };

  const perform = ({ command, value }: Tool) => {
    if (command === 'createLink') void addLink();
    else run(command, value);
  };

  // Marks on leaving the area too, for links that arrived by paste or typing; the marks belong to
  // the article, so a change is reported like any other.
  const onBlur = () => {
    if (area.current && markExternalLinks(area.current, relation.current)) emit();
  };

  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    const html = event.clipboardData.getData('text/html');
    if (!html) return;
    event.preventDefault();
    document.execCommand('insertHTML', false, cleanPastedHtml(html));
    emit();
  };

  return (
    <div className="rte">
      <div className="rte-toolbar">
        {TOOLBAR.map((group, index) => (
          <Fragment key={index}>
            {index > 0 && <span className="rte-separator" aria-hidden="true" />}
            {group.map((tool) => (
              <button
                key={tool.tooltip}
                type="button"
                className="rte-button"
                title={t(tool.tooltip)}
                aria-label={t(tool.tooltip)}
                // Keeps the focus and the selection in the text.
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => perform(tool)}
              >
                <tool.Icon size={16} aria-hidden="true" />
              </button>
            ))}
          </Fragment>
        ))}
      </div>
      <div
        ref={area}
        className="rte-area"
        contentEditable
        suppressContentEditableWarning
        onInput={emit}
        onBlur={onBlur}
        onPaste={onPaste}
      />
    </div>
  );
}
