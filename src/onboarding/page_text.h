#pragma once
// The text a visitor reads on an HTML page, for prompts and page analysis.

#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace qv {

// The page's title, a line break, its meta description, a line break and the text of its body,
// the whole trimmed. Scripts, styles, navigation, page header and footer, side columns,
// noscript blocks and drawings are left out; every tag becomes a blank, only &nbsp; &amp;
// &quot; and &#39; are decoded, and runs of white space become one blank. The title and the
// description are taken as they stand in the markup (not decoded). Callers (the site scan, the
// knowledge library, the site audit) rely on exactly this form.
std::string visible_page_text(std::string_view html);
// The same of a page already made valid UTF-8; the text is valid UTF-8 too.
std::string visible_page_text(ValidUtf8 html);

} // namespace qv
