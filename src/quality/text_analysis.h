#pragma once
// The text functions every quality check shares. Their exact boundaries matter: a different word
// or sentence boundary changes deductions, points and stored details. All are pure; lengths are
// in bytes and characters are code points unless a function says otherwise.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/utf8.h>

#include "platform/text.h"
#include "records/html_text.h"

namespace qv {

// The number of words: runs of Unicode letters and combining marks, in any script. An
// apostrophe or a hyphen-minus neither starts nor ends a word, so "it's" and "re-use" are one
// word each; digits, punctuation and white space end a word. Counting stops at `enough` words,
// for a caller that only asks whether a text has that many.
size_t count_words(std::string_view text, size_t enough = SIZE_MAX);

// The byte offset of the first character of each word that count_words counts, in order.
std::vector<uint32_t> word_starts(std::string_view text);

// The pieces between runs of ".", "!" and "?", trimmed, that are longer than 5 bytes.
std::vector<std::string> split_sentences(std::string_view text);

// The pieces between blank lines ("\n", white space, "\n", or the same with "\r\n"), trimmed,
// that are longer than 20 bytes.
std::vector<std::string> split_paragraphs(std::string_view text);

// The first `n` pieces of the trimmed text split at single spaces, joined by one space, in full
// Unicode lower case.
std::string first_words(std::string_view text, size_t n);

// The text with the accented lower-case Latin letters of the checks' table replaced by their
// base letters ("crème" gives "creme", "ß" gives "ss"); every other character is copied.
std::string fold_accents(std::string_view text);

// The share of `words` that `text` contains, a word also counting when its stem (at least 3
// characters) is found. 0 for no words.
double keyword_coverage(std::string_view text, std::span<const std::string> words);

// True when every word of 3 or more characters, or its stem, is found in `text`.
bool all_keywords_present(std::string_view text, std::span<const std::string> words);

// The pieces between runs of Unicode white space, empty ones included (an empty text gives one
// empty piece).
std::vector<std::string> split_on_whitespace(std::string_view text);

// Calls `piece` with each piece that split_on_whitespace returns, in order, without copying
// them.
void for_each_whitespace_piece(std::string_view text,
                               const std::function<void(std::string_view)>& piece);

// The same for a text known to be valid UTF-8.
template <typename F> void for_each_whitespace_piece_of_valid(std::string_view s, F&& piece) {
    // The pieces between the matches of "\s+", found by hand: a regex split builds a match
    // object for every blank of the article, and this runs over every word.
    const auto length = static_cast<int32_t>(s.size());
    int32_t start = 0;
    int32_t i = 0;
    // Reads one code point at `i` and tells whether it is white space.
    auto blank_at = [&](int32_t& i) {
        auto byte = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
        if (byte < 0x80) {
            ++i;
            return byte == ' ' || (byte >= '\t' && byte <= '\r');
        }
        UChar32 c;
        U8_NEXT(s.data(), i, length, c);
        return is_white_space(static_cast<char32_t>(c));
    };
    while (i < length) {
        int32_t at = i;
        if (!blank_at(i)) continue;
        piece(s.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
        while (i < length) {
            int32_t before = i;
            if (!blank_at(i)) {
                i = before;
                break;
            }
        }
        start = i;
    }
    piece(s.substr(static_cast<size_t>(start)));
}

// valid_utf8(text), copying the well-formed stretches whole.
std::string clean_utf8(std::string_view text);

// The first max(floor(c / 2), 3) characters of a word of c characters (the whole word when it
// is shorter).
std::string keyword_stem(std::string_view word);

// The number of non-overlapping occurrences of `needle`, scanning from the start, without word
// boundaries; 0 for an empty needle.
size_t count_occurrences(std::string_view text, std::string_view needle);

// Plain substring test; every text contains the empty text.
bool contains(std::string_view text, std::string_view needle);

} // namespace qv
