#pragma once
// URL slugs: the one rule that turns a title, keyword, category or site name into the words of
// an address.

#include <string>
#include <string_view>

namespace qv {

// Lower-case ASCII letters, digits and single hyphens; common accented vowels and "ñ" become
// their plain letter, everything else separates. May be empty.
std::string slugify(std::string_view text);

} // namespace qv
