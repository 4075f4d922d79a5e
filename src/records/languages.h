#pragma once
// The program's one table of article languages: 26 ISO 639-1 codes with their English names.

#include <optional>
#include <span>
#include <string_view>

namespace qv {

struct ContentLanguage {
    std::string_view code;
    std::string_view name;
};

// The 26 languages in display order, "nl" first and "is" last.
std::span<const ContentLanguage> content_language_table();

// The English name of an exact, lower-case code; none for any other text.
std::optional<std::string_view> content_language_name(std::string_view code);

} // namespace qv
