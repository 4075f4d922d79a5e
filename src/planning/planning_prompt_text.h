#pragma once
// Small text helpers of the planning prompt builders, private to the planning folder.

#include <string>
#include <string_view>

namespace qv {

// The text between double quotes, as it stands.
std::string in_quotes(std::string_view text);

// True when the text holds a code point other than Unicode white space.
bool has_visible_text(std::string_view text);

} // namespace qv
