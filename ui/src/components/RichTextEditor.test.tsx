import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../lib/bridge';
import { flush } from '../test/deferred';
import { DialogHost } from './dialog';
import { RichTextEditor } from './RichTextEditor';

vi.mock('../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

// jsdom has no editing commands. This stand-in records every call in `log` and performs the two
// DOM effects the editor relies on: inserting HTML and wrapping the selection in a link.
let log: string[];
let execCalls: [string, string | undefined][];

function editingCommand(command: string, _showUi?: boolean, value?: string): boolean {
  log.push(command);
  execCalls.push([command, value]);
  const selection = window.getSelection();
  const range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
  if (!range) return false;
  if (command === 'insertHTML') {
    range.deleteContents();
    range.insertNode(range.createContextualFragment(value ?? ''));
  } else if (command === 'createLink') {
    const anchor = document.createElement('a');
    anchor.setAttribute('href', value ?? '');
    anchor.appendChild(range.extractContents());
    range.insertNode(anchor);
  }
  return true;
}

beforeEach(() => {
  log = [];
  execCalls = [];
  Object.defineProperty(document, 'execCommand', {
    value: editingCommand,
    configurable: true,
    writable: true,
  });
  vi.mocked(invoke).mockReset();
  vi.mocked(invoke).mockResolvedValue({ external_link_rel: 'nofollow' });
});
afterEach(() => {
  cleanup();
  window.getSelection()?.removeAllRanges();
  delete (document as { execCommand?: unknown }).execCommand;
});

async function showEditor(initialHtml: string, withDialog = false) {
  const onChange = vi.fn((html: string) => log.push(`report ${html}`));
  const view = render(
    <>
      {withDialog && <DialogHost />}
      <RichTextEditor initialHtml={initialHtml} onChange={onChange} />
    </>,
  );
  const area = view.container.querySelector<HTMLDivElement>('.rte-area');
  if (!area) throw new Error('no editable area');
  vi.spyOn(area, 'focus').mockImplementation(() => log.push('focus'));
  await act(flush);
  return { area, onChange, view };
}

function select(node: Node, start: number, end: number) {
  const range = document.createRange();
  range.setStart(node, start);
  range.setEnd(node, end);
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

function caretAtEnd(area: HTMLElement) {
  const range = document.createRange();
  range.selectNodeContents(area);
  range.collapse(false);
  window.getSelection()?.removeAllRanges();
  window.getSelection()?.addRange(range);
}

async function answerLinkPrompt(answer: { type?: string; press: 'OK' | 'Cancel' }) {
  fireEvent.click(screen.getByTitle('Add link'));
  await act(flush);
  // In a browser the dialog's input takes the selection away from the text.
  window.getSelection()?.removeAllRanges();
  const input = screen.getByRole('alertdialog').querySelector('input');
  expect(input?.value).toBe('https://');
  expect(screen.getByText('Link address (https://…)')).toBeTruthy();
  if (answer.type !== undefined && input) fireEvent.change(input, { target: { value: answer.type } });
  fireEvent.click(screen.getByRole('button', { name: answer.press }));
  await act(flush);
}

describe('RichTextEditor start', () => {
  it('cleans the initial HTML of scripts, event attributes and script links, keeping the rest', async () => {
    const { area } = await showEditor(
      '<h2 class="lead">Title</h2>' +
        '<p onclick="steal()">See <a href="javascript:alert(1)">one</a>, ' +
        '<a href="data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;">two</a> and ' +
        '<a href="https://ok.example/" rel="nofollow noopener" target="_blank">three</a>.</p>' +
        '<script>alert(2)</script><img src="https://img.example/a.png" alt="A photo" class="wide" onerror="steal()">',
    );
    expect(area.innerHTML).toBe(
      '<h2 class="lead">Title</h2>' +
        '<p>See <a>one</a>, <a>two</a> and ' +
        '<a href="https://ok.example/" rel="nofollow noopener" target="_blank">three</a>.</p>' +
        '<img src="https://img.example/a.png" alt="A photo" class="wide">',
    );
  });

  it('keeps its content when the initial HTML input changes later', async () => {
    const { area, onChange, view } = await showEditor('<p>first</p>');
    view.rerender(<RichTextEditor initialHtml="<p>second</p>" onChange={onChange} />);
    await act(flush);
    expect(area.innerHTML).toBe('<p>first</p>');
    expect(onChange).not.toHaveBeenCalled();
  });

  it('asks for the settings once', async () => {
    const { view, onChange } = await showEditor('<p>x</p>');
    view.rerender(<RichTextEditor initialHtml="<p>x</p>" onChange={onChange} />);
    await act(flush);
    expect(vi.mocked(invoke).mock.calls).toEqual([['get_settings', {}]]);
  });
});

describe('RichTextEditor reporting and toolbar', () => {
  it('reports the area HTML after an input event', async () => {
    const { area, onChange } = await showEditor('<p>a</p>');
    area.innerHTML = '<p>typed</p>';
    fireEvent.input(area);
    expect(onChange).toHaveBeenLastCalledWith('<p>typed</p>');
  });

  it.each([
    ['Bold', 'bold', undefined],
    ['Italic', 'italic', undefined],
    ['Heading 2', 'formatBlock', '<h2>'],
    ['Heading 3', 'formatBlock', '<h3>'],
    ['Paragraph', 'formatBlock', '<p>'],
    ['Bulleted list', 'insertUnorderedList', undefined],
    ['Numbered list', 'insertOrderedList', undefined],
    ['Remove link', 'unlink', undefined],
    ['Clear formatting', 'removeFormat', undefined],
    ['Undo', 'undo', undefined],
    ['Redo', 'redo', undefined],
  ])('"%s" focuses the area, runs its editing command, then reports', async (tooltip, command, value) => {
    const { area } = await showEditor('<p>text</p>');
    const button = screen.getByTitle(tooltip);
    expect(fireEvent.mouseDown(button)).toBe(false);
    fireEvent.click(button);
    expect(execCalls).toEqual([[command, value]]);
    expect(log).toEqual(['focus', command, `report ${area.innerHTML}`]);
  });

  it('lists the buttons in toolbar order with their tooltips', async () => {
    await showEditor('');
    expect(screen.getAllByRole('button').map((b) => b.title)).toEqual([
      'Bold',
      'Italic',
      'Heading 2',
      'Heading 3',
      'Paragraph',
      'Bulleted list',
      'Numbered list',
      'Add link',
      'Remove link',
      'Clear formatting',
      'Undo',
      'Redo',
    ]);
  });
});

describe('RichTextEditor paste', () => {
  it('keeps only structure, href, src and alt of pasted HTML and reports', async () => {
    const { area, onChange } = await showEditor('<p>Start</p>');
    caretAtEnd(area);
    const pasted =
      '<html><head><meta charset="utf-8"><style>p{color:red}</style><link rel="stylesheet" href="x.css"></head><body>' +
      '<h2 class="title" style="color:red" id="h">Heading</h2>' +
      '<p style="font-weight:bold" class="x">Text <a href="https://ext.example/" class="l" onclick="steal()" target="_top">link</a></p>' +
      '<ul><li class="i">one</li></ul>' +
      '<img src="https://img.example/a.png" alt="A photo" width="10" onerror="steal()">' +
      '<script>alert(1)</script><iframe src="https://frame.example/"></iframe><object data="x"></object>' +
      '</body></html>';
    const allowed = fireEvent.paste(area, {
      clipboardData: { getData: (type: string) => (type === 'text/html' ? pasted : 'plain') },
    });
    const clean =
      '<h2>Heading</h2><p>Text <a href="https://ext.example/">link</a></p><ul><li>one</li></ul>' +
      '<img src="https://img.example/a.png" alt="A photo">';
    expect(allowed).toBe(false);
    expect(execCalls).toEqual([['insertHTML', clean]]);
    expect(onChange).toHaveBeenLastCalledWith(area.innerHTML);
    expect(area.innerHTML).toBe(`<p>Start</p>${clean}`);
  });

  it.each([
    ['<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="  JavaScript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="java\tscript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="data:text/html;base64,PHNjcmlwdD4=">x</a>', '<a>x</a>'],
    ['<img src="javascript:alert(1)" alt="a">', '<img alt="a">'],
    ['<a href="/own/page">x</a>', '<a href="/own/page">x</a>'],
  ])('pasting %s inserts %s', async (pasted, inserted) => {
    const { area } = await showEditor('');
    caretAtEnd(area);
    fireEvent.paste(area, { clipboardData: { getData: (type: string) => (type === 'text/html' ? pasted : '') } });
    expect(execCalls).toEqual([['insertHTML', inserted]]);
  });

  it('leaves a plain-text paste to the browser', async () => {
    const { area, onChange } = await showEditor('<p>a</p>');
    const allowed = fireEvent.paste(area, {
      clipboardData: { getData: (type: string) => (type === 'text/plain' ? 'words' : '') },
    });
    expect(allowed).toBe(true);
    expect(execCalls).toEqual([]);
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe('RichTextEditor links', () => {
  it.each([
    ['"dofollow"', 'noopener', { external_link_rel: 'dofollow' }],
    ['"nofollow"', 'nofollow noopener', { external_link_rel: 'nofollow' }],
    ['no value', 'nofollow noopener', {}],
    ['unreadable settings', 'nofollow noopener', new Error('Database is locked')],
  ])('a new external link with %s gets rel "%s" and a new-window target', async (_name, rel, settings) => {
    if (settings instanceof Error) vi.mocked(invoke).mockRejectedValue(settings);
    else vi.mocked(invoke).mockResolvedValue(settings);
    const { area, onChange } = await showEditor('<p>one word</p>', true);
    const text = area.querySelector('p')?.firstChild;
    if (!text) throw new Error('no text');
    select(text, 4, 8);
    await answerLinkPrompt({ type: 'https://ext.example/page', press: 'OK' });
    const html = `<p>one <a href="https://ext.example/page" rel="${rel}" target="_blank">word</a></p>`;
    expect(area.innerHTML).toBe(html);
    expect(onChange).toHaveBeenLastCalledWith(html);
  });

  it.each([
    ['cancelling the prompt', { press: 'Cancel' as const }],
    ['confirming the unchanged "https://"', { press: 'OK' as const }],
    ['confirming an empty address', { type: '  ', press: 'OK' as const }],
  ])('%s adds nothing', async (_name, answer) => {
    const { area, onChange } = await showEditor('<p>one word</p>', true);
    const text = area.querySelector('p')?.firstChild;
    if (!text) throw new Error('no text');
    select(text, 4, 8);
    await answerLinkPrompt(answer);
    expect(execCalls).toEqual([]);
    expect(area.innerHTML).toBe('<p>one word</p>');
    expect(onChange).not.toHaveBeenCalled();
  });

  it('marks only unmarked external links on blur and reports the change once', async () => {
    vi.mocked(invoke).mockResolvedValue({ external_link_rel: 'dofollow' });
    const { area, onChange } = await showEditor(
      '<p><a href="https://ext.example/a">a</a> <a href="HTTP://EXT.example/b">b</a> ' +
        '<a href="/own/path">c</a> <a href="mailto:me@example.com">d</a> ' +
        '<a href="https://ext.example/e" rel="nofollow noopener noreferrer" target="_self">e</a></p>',
    );
    fireEvent.blur(area);
    const marked =
      '<p><a href="https://ext.example/a" rel="noopener" target="_blank">a</a> ' +
      '<a href="HTTP://EXT.example/b" rel="noopener" target="_blank">b</a> ' +
      '<a href="/own/path">c</a> <a href="mailto:me@example.com">d</a> ' +
      '<a href="https://ext.example/e" rel="nofollow noopener noreferrer" target="_self">e</a></p>';
    expect(area.innerHTML).toBe(marked);
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(onChange).toHaveBeenLastCalledWith(marked);
    fireEvent.blur(area);
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});
