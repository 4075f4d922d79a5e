#pragma once
// UTF-8 validity: outside text (fetched pages, model answers, owner input) is made valid before
// it is matched, measured or written as JSON, so a stray byte never changes a result.

#include <string>
#include <string_view>

namespace qv {

bool is_valid_utf8(std::string_view text);

// Text the caller has found (or made) valid UTF-8 once, so that the many steps over one text
// (patterns, page reading) skip the check each call would make. Wrapping text that is not valid
// UTF-8 is a programming error.
struct ValidUtf8 {
    std::string_view text;
};

// The text with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed
// subpart, as the Unicode standard recommends (and as browsers decode).
std::string valid_utf8(std::string_view text);

// Counting and cutting by code points on the bytes as they are, for text already valid (or where
// a stray byte is to stay as it came): every byte that is no continuation byte (10xxxxxx) starts
// a code point. cut_code_points and code_point_count of platform/text.h repair the text first
// instead, so on ill-formed text they count and cut differently.

// The byte offset just past the first `n` code points (the size when the text has fewer); the
// first byte is taken whole with its continuation bytes even when it is one itself.
size_t code_point_offset(std::string_view text, size_t n);
// The first `n` code points; a cut never splits a multi-byte letter.
std::string first_code_points(std::string_view text, size_t n);
// The number of bytes that are no continuation byte.
size_t code_point_starts(std::string_view text);

} // namespace qv
