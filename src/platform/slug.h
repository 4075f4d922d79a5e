#pragma once
// URL slugs: the one rule that turns a title, keyword, category or site name into the words of
// an address.

#include <string>
#include <string_view>

namespace qv {

// Lower-case ASCII letters, digits and single hyphens; common accented vowels and "ñ" become
// their plain letter, everything else separates. May be empty.
std::string slugify(std::string_view text);

// The slug a receiver stores for a handle, so that two handles the site would store alike are
// seen as one before anything is sent. Letters of other scripts and accents become ASCII first.
// The framework package's (Laravel's `Str::slug`): "_" is a hyphen, "@" reads "at", other
// punctuation goes, white space and hyphens become single hyphens.
std::string framework_slug(std::string_view text);
// The blog plugin's (WordPress's `sanitize_title`): "_" stays, "." and white space are hyphens,
// other punctuation goes, a character left outside ASCII stays as its %-escaped bytes.
std::string wordpress_slug(std::string_view text);
// A store handle: every run of characters other than ASCII letters and digits is one hyphen.
std::string store_handle(std::string_view text);

} // namespace qv
