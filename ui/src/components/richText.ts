// The HTML rules of the rich text editor: what an article body may bring into the editable area,
// what is left of pasted HTML, and how links to other websites are marked.

import DOMPurify from 'dompurify';

/** The relation external links get until the settings have been read, or when they cannot be. */
export const DEFAULT_LINK_REL = 'nofollow noopener';

/** The relation for a stored `external_link_rel` value: only "dofollow" drops "nofollow". */
export function linkRelation(setting: unknown): string {
  return setting === 'dofollow' ? 'noopener' : DEFAULT_LINK_REL;
}

/**
 * Article bodies are written by language models that were fed outside pages, so they may carry
 * scripts, event attributes or script links. Everything else (structure, classes, images, links
 * and the targets the editor itself sets) stays.
 */
export function cleanArticleHtml(html: string): string {
  return DOMPurify.sanitize(html, { ADD_ATTR: ['target'] });
}

const DROPPED_ELEMENTS = 'script, style, meta, link, iframe, object';
const KEPT_ATTRIBUTES = new Set(['href', 'src', 'alt']);

// Browsers ignore blanks and control characters in a scheme ("java\tscript:" still runs).
function isScriptAddress(address: string, alsoData: boolean): boolean {
  const bare = address.replace(/[\u0000-\u0020]/g, '');
  return /^javascript:/i.test(bare) || (alsoData && /^data:/i.test(bare));
}

/** Pasted HTML reduced to plain structure: text, headings, lists, links and images. */
export function cleanPastedHtml(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  doc.querySelectorAll(DROPPED_ELEMENTS).forEach((element) => element.remove());
  for (const element of Array.from(doc.body.querySelectorAll('*'))) {
    for (const name of element.getAttributeNames()) {
      if (!KEPT_ATTRIBUTES.has(name)) element.removeAttribute(name);
    }
    const href = element.getAttribute('href');
    if (href !== null && isScriptAddress(href, true)) element.removeAttribute('href');
    const src = element.getAttribute('src');
    if (src !== null && isScriptAddress(src, false)) element.removeAttribute('src');
  }
  return doc.body.innerHTML;
}

/**
 * Gives every link to another website the relation and a new-window target. A link whose `rel`
 * already holds "noopener" keeps what it has, so a later change of the setting leaves earlier
 * links alone. Returns whether anything changed.
 */
export function markExternalLinks(root: ParentNode, rel: string): boolean {
  let changed = false;
  for (const anchor of Array.from(root.querySelectorAll('a[href]'))) {
    const href = anchor.getAttribute('href') ?? '';
    if (!/^https?:/i.test(href)) continue;
    if ((anchor.getAttribute('rel') ?? '').includes('noopener')) continue;
    anchor.setAttribute('rel', rel);
    anchor.setAttribute('target', '_blank');
    changed = true;
  }
  return changed;
}
