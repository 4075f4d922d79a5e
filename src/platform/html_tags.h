#pragma once
// Tags and elements of an HTML text found by a scan for "<" that compares names in place. Each
// function gives exactly the matches of the case-insensitive expression its comment names, as
// the regular-expression engines find them: the page analysis ran a dozen such expressions over
// every page, and the engines spent most of that time starting a match at every "<".
//
// The text must be valid UTF-8 (the expressions read text made valid). Names compare as the
// engines' case folding does: ASCII letters in either case, "k" also as the Kelvin sign (U+212A)
// and "s" as the long s (U+017F). Where an expression says \w or \s, the engine's own Unicode
// classes decide (platform/regex.h), so the two cannot drift apart.
//
// Every search runs in time linear in the text, however the tags are left open.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The bytes [begin, end) of a text.
struct TextSpan {
    size_t begin = 0;
    size_t end = 0;
    std::string_view of(std::string_view text) const { return text.substr(begin, end - begin); }
};

// An element: the whole match, and what stands between its opening tag and its closing tag.
struct ElementSpan {
    TextSpan whole;
    TextSpan content;
};

// The index after `lower` (lower-case ASCII) read at text[at] in any letter case, or npos.
size_t folded_literal_end(std::string_view text, size_t at, std::string_view lower);

// (?is)<(?:name|...)(?:[^\w>][^>]*)?>: the first opening tag at or after `from` whose name is one
// of `names` (lower case) followed by ">" or by a character that is no word character, up to
// the next ">".
std::optional<TextSpan> find_tag(std::string_view text, size_t from,
                                 std::initializer_list<std::string_view> names);

// (?is)<name[^>]*>(.*?)</name>: the first such element at or after `from` (a name that merely
// begins the tag's, as <titles>, counts).
std::optional<ElementSpan> find_element(std::string_view text, size_t from, std::string_view name);

// (?is)<h([1-6])[^>]*>(.*?)</h[1-6]>: the first heading at or after `from`; its level is the
// digit after "<h", and it may end with another level's closing tag.
std::optional<ElementSpan> find_heading(std::string_view text, size_t from);

// (?is)<script[^>]*type\s*=\s*["']?application/ld\+json["']?[^>]*>(.*?)</script>: the first
// JSON-LD script element at or after `from`.
std::optional<ElementSpan> find_json_ld(std::string_view text, size_t from);

// (?is)<meta[^>]+name=["']description["'][^>]+content=["']([^"']*)["']: the group of the first
// match, the value after the last content= of the first meta tag that names the description
// (read as the expression reads it: the value runs to the next quote, inside the tag or not).
std::optional<TextSpan> find_meta_description(std::string_view text);

// (?is)<name[\s\S]*?</name> replaced by " " throughout: every element of that name, with what
// it holds, as one space.
std::string without_elements(std::string text, std::string_view name);

// <[^>]*> (or, without `empty_tags`, <[^>]+>) replaced by " " throughout: every tag, from its
// "<" to the next ">", as one space.
std::string tags_as_spaces(std::string_view text, bool empty_tags);

// (?is)(?:^|[\s"'/])name\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)) over a tag's text: the
// value of its first attribute `name` as the expression's group, or none. `name` is lower-case
// ASCII letters, digits and "-_:", which the expression reads literally.
std::optional<std::string_view> tag_attribute_value(std::string_view tag, std::string_view name);

} // namespace qv
