#pragma once
// Article HTML written by a language model, reduced to the markup an article may carry before it
// is stored and published. The text is parsed with Gumbo (an HTML5 parser), as a browser would
// parse it inside a <div>, and the tree is written out again keeping only an allow-list:
//
// - Elements kept: headings, paragraphs, line breaks and rules, lists (ul, ol, li, dl, dt, dd),
//   tables, blockquote, q, pre, code and the inline text elements (em, strong, b, i, u, s, mark,
//   small, sub, sup, abbr, cite, del, ins, dfn, kbd, samp, var, time), div, details, summary,
//   figure, figcaption, img, a and the source placeholder <source name query> that the writing
//   prompts ask for.
// - Attributes kept: class and title everywhere; id on div and headings; itemscope, itemtype and
//   itemprop on div, p, headings, details and summary; a: href, rel, target; img: src, alt,
//   width, height, loading; blockquote and q: cite; ol: start, reversed, type; li: value; td and
//   th: colspan, rowspan; th: scope; col and colgroup: span; time: datetime; details: open;
//   source: name, query.
// - Addresses: a href is http, https, mailto or scheme-less (relative, fragment); img src is
//   http, https, scheme-less or a data:image/ URI of png, jpeg, gif, webp or avif; cite is http,
//   https or scheme-less; itemtype is http or https. An attribute whose address fails goes; a
//   link left without href becomes its content, an image without src goes.
// - Dropped with their content: script, style, template, iframe, frame(set), object, embed,
//   applet, noscript, noembed, noframes, xmp, plaintext, title, head, base, meta, link, form
//   controls (input, button, select, option, textarea, ...), canvas, audio, video, map areas and
//   everything in SVG or MathML. Comments go.
// - Every other element (span, section, form, font, custom elements, ...) is left out with its
//   content kept.
//
// Markup that already satisfies the list comes back byte for byte: a double-quoted attribute
// value or a text run is copied as written (entities included) whenever that reads back the
// same, and a void element keeps its "/>" when it had one. Everything else is written escaped.

#include <string>
#include <string_view>

namespace qv {

// The allowed markup of `html` (a body fragment, never a whole document: no html, head or body
// tags come back). Ill-formed UTF-8 is made valid first. Never fails.
std::string clean_article_html(std::string_view html);

} // namespace qv
