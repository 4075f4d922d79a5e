#pragma once
// UTF-8 validity: outside text (fetched pages, model answers, owner input) is made valid before
// it is matched, measured or written as JSON, so a stray byte never changes a result.

#include <string>
#include <string_view>

namespace qv {

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed
// subpart, as the Unicode standard recommends (and as browsers decode).
std::string valid_utf8(std::string_view text);

} // namespace qv
