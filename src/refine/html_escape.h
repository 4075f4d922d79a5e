#pragma once
// Private to refine: how the links that refinement inserts are written.

#include <string>
#include <string_view>

namespace qv::refine_detail {

// "&", "<", ">" and '"' as entities, for both text and attribute values.
std::string escape_html(std::string_view text);

// True for an http or https URL, the only kind refinement links to.
bool is_web_url(std::string_view url);

// "<a href=... target="_blank" rel="noopener nofollow">label</a>" with both parts escaped, or
// the escaped label alone when the URL is not a web URL (a model-written "javascript:" URL must
// never reach published HTML).
std::string source_link_or_label(std::string_view url, std::string_view label);

} // namespace qv::refine_detail
