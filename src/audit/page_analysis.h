#pragma once
// Page analysis: what one fetched HTML page says about itself, read in time linear in the page.

#include <optional>
#include <string>
#include <string_view>

#include "audit/audit_types.h"

namespace qv {

// `page_url` is the address after redirects; `site_host` is url_host of the audited site. The
// result has `url` = page_url and empty page-task and link-graph fields.
RoastPage analyse_page_html(std::string_view html, std::string_view page_url,
                            std::string_view site_host);

// The trimmed value of the tag's attribute `name` (lower-case ASCII letters, digits, "-_:").
std::optional<std::string> tag_attribute(std::string_view tag, std::string_view name);
// Visible text of an HTML fragment on one line.
std::string clean_html_text(std::string_view text);
// The topic text of a page: its first heading, or its title.
std::string audit_text_field(const RoastPage& page);
// Answered 200 and not set to noindex by meta tag or header.
bool is_indexable(const RoastPage& page);

} // namespace qv
