/*
 * Tests and rewrites text byte by byte, without locale or state kept between calls. Functions that
 * shorten a text move a view and copy once at the end; the others build a new string, so the
 * caller's text stays as it was. The comparisons that ignore case rest on the single-byte
 * ascii_lower of the header.
 */
#include "platform/ascii.h"

namespace qv {

// ORs all bytes together, so a top bit set in any of them survives to the one comparison at the
// end.
bool is_ascii(std::string_view text) {
    unsigned char seen = 0;
    for (char c : text) seen |= static_cast<unsigned char>(c);
    return seen < 0x80;
}

// The length is not limited, so a text accepted here can still overflow an integer when converted.
bool is_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_ascii_digit(c)) return false;
    return true;
}

std::string without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return std::string(text);
}

std::string without_leading_repeats(std::string_view text, std::string_view prefix) {
    // Every text starts with the empty prefix and removing it shortens nothing, so the loop below
    // would never end.
    if (prefix.empty()) return std::string(text);
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return std::string(text);
}

std::string join(std::span<const std::string> parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Empty parts keep their separators: "a", "" and "b" joined with "," give "a,,b".
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Besides being quick, this keeps b[i] in range in the loop.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // An empty `from` would be found again at the same place forever, as `copied` would not
    // advance.
    if (from.empty() || text.find(from) == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    // The first byte of `text` not yet handled. Replacing "aa" by "b" in "aaa": found at 0, "b"
    // written, copied becomes 2, nothing more found, the rest "a" appended, giving "ba".
    size_t copied = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, copied)) {
        out.append(text, copied, at - copied);
        out.append(to);
        copied = at + from.size();
    }
    out.append(text, copied);
    return out;
}

bool has_ascii_control(std::string_view text, std::string_view allowed) {
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // byte without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 || byte == 0x7F) && allowed.find(c) == std::string_view::npos) return true;
    }
    return false;
}

bool is_language_tag(std::string_view text) {
    if (text.empty() || text.size() > 35) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t start = 0;
    for (bool primary = true;; primary = false) {
        size_t end = text.find('-', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view subtag = text.substr(start, end - start);
        if (primary && (subtag.size() < 2 || subtag.size() > 3)) return false;
        // Catches a doubled or closing "-": for "en-" the next round starts at the text's end and
        // finds an empty subtag.
        if (subtag.empty() || subtag.size() > 8) return false;
        // Digits count only after the primary subtag, so "es-419" passes and "e1" does not.
        for (char c : subtag)
            if (!letter(c) && !(digit(c) && !primary)) return false;
        if (end == text.size()) return true;
        start = end + 1;
    }
}

} // namespace qv
