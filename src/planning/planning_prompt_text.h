#pragma once
// Small text helpers of the planning prompt builders, private to the planning folder.

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The texts joined by the separator, "" for an empty list.
std::string join_texts(const std::vector<std::string>& texts, std::string_view separator);

// The text between double quotes, as it stands.
std::string in_quotes(std::string_view text);

// True when the text holds a code point other than Unicode white space.
bool has_visible_text(std::string_view text);

} // namespace qv
