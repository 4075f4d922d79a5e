/*
 * Cuts text into words, sentences, paragraphs and blank-separated pieces, and searches it for
 * keywords, folding accents and repairing UTF-8 where asked. One scanner, for_each_word_start,
 * decides where words begin; count_words and word_starts only hand it different callbacks, so
 * their boundaries cannot drift apart. The keyword tests look for the whole word first and fall
 * back on its stem. Nothing is kept between calls except tables and patterns that are built once
 * and then only read.
 */
#include "quality/text_analysis.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "quality/markup.h"
#include "quality/quality.h"

namespace qv {

namespace {

constexpr size_t npos = std::string_view::npos;

// Holds lower-case letters only, so "É" passes through fold_accents unchanged unless the text is
// lowered first. No `to` is longer in UTF-8 than its `from`, so folding cannot lengthen a text.
struct Fold {
    char32_t from;
    std::string_view to;
};

// Sorted by code point for the binary search.
constexpr Fold k_folds[] = {
    {U'ß', "ss"}, {U'à', "a"}, {U'á', "a"}, {U'â', "a"},  {U'ã', "a"}, {U'ä', "a"}, {U'å', "a"},
    {U'æ', "ae"}, {U'ç', "c"}, {U'è', "e"}, {U'é', "e"},  {U'ê', "e"}, {U'ë', "e"}, {U'ì', "i"},
    {U'í', "i"},  {U'î', "i"}, {U'ï', "i"}, {U'ñ', "n"},  {U'ò', "o"}, {U'ó', "o"}, {U'ô', "o"},
    {U'õ', "o"},  {U'ö', "o"}, {U'ø', "o"}, {U'ù', "u"},  {U'ú', "u"}, {U'û', "u"}, {U'ü', "u"},
    {U'ý', "y"},  {U'ÿ', "y"}, {U'ā', "a"}, {U'ă', "a"},  {U'ą', "a"}, {U'ć', "c"}, {U'ĉ', "c"},
    {U'č', "c"},  {U'ď', "d"}, {U'đ', "d"}, {U'ē', "e"},  {U'ė', "e"}, {U'ę', "e"}, {U'ě', "e"},
    {U'ğ', "g"},  {U'ī', "i"}, {U'į', "i"}, {U'ı', "i"},  {U'ľ', "l"}, {U'ł', "l"}, {U'ń', "n"},
    {U'ň', "n"},  {U'ō', "o"}, {U'ő', "o"}, {U'œ', "oe"}, {U'ř', "r"}, {U'ś', "s"}, {U'ş', "s"},
    {U'š', "s"},  {U'ť', "t"}, {U'ū', "u"}, {U'ů', "u"},  {U'ű', "u"}, {U'ų', "u"}, {U'ź', "z"},
    {U'ż', "z"},  {U'ž', "z"}, {U'ș', "s"}, {U'ț', "t"},
};
static_assert(std::size(k_folds) == 67);
// lower_bound would miss letters in an unsorted table, so a new entry has to go in at its code
// point's place.
static_assert(std::is_sorted(std::begin(k_folds), std::end(k_folds),
                             [](const Fold& a, const Fold& b) { return a.from < b.from; }));

// What an ASCII byte is to count_words: a letter, a byte that neither starts nor ends a word,
// or any other byte, which ends one.
constexpr uint8_t k_other = 0;
constexpr uint8_t k_letter = 1;
constexpr uint8_t k_neither = 2;
// Indexed by the byte itself, so bytes from 0x80 up must be ruled out first. Digits, blanks and
// the remaining punctuation stay k_other.
constexpr std::array<uint8_t, 128> k_ascii_word_kind = [] {
    std::array<uint8_t, 128> kinds{};
    for (unsigned c = 0; c < 128; ++c)
        kinds[c] = is_ascii_letter(static_cast<unsigned char>(c)) ? k_letter
                   : c == '\'' || c == '-'                        ? k_neither
                                                                  : k_other;
    return kinds;
}();

// Whether each code point from U+0080 to U+07FF is a letter or a combining mark, as
// count_words asks ICU, asked once: the accented letters of most articles are among them.
const std::array<bool, 0x800>& two_byte_letters() {
    static const std::array<bool, 0x800> letters = [] {
        std::array<bool, 0x800> out{};
        for (UChar32 c = 0x80; c < 0x800; ++c)
            out[static_cast<size_t>(c)] = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
        return out;
    }();
    return letters;
}

bool is_ascii_byte(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// The "+" makes "?!" or "..." one separator. A point inside a number separates too: "3.14" gives
// "3" and "14".
const Regex& sentence_separator() {
    static const Regex pattern = compile_check_pattern("[.!?]+");
    return pattern;
}

// Reads `text` as count_words does and calls `start(offset)` at the first byte of each word,
// until it answers false.
template <typename F> void for_each_word_start(std::string_view text, F&& start) {
    const std::array<bool, 0x800>& letters = two_byte_letters();
    bool in_word = false;
    const char* data = text.data();
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t at = i;
        auto byte = static_cast<unsigned char>(data[i]);
        bool letter;
        if (byte < 0x80) {
            ++i;
            const uint8_t kind = k_ascii_word_kind[byte];
            // in_word keeps its value here: in "it's" the "s" continues the word begun at "i", and
            // in "-on" the word starts at offset 1, not at the hyphen.
            if (kind == k_neither) continue; // "'" and "-" neither start nor end a word
            letter = kind == k_letter;
        } else if (byte >= 0xC2 && byte <= 0xDF && i + 1 < length &&
                   (static_cast<unsigned char>(data[i + 1]) & 0xC0) == 0x80) {
            // A well-formed two-byte sequence.
            const auto c = static_cast<size_t>(((byte & 0x1F) << 6) |
                                               (static_cast<unsigned char>(data[i + 1]) & 0x3F));
            // Lead bytes C2 to DF give 0x80 to 0x7FF, so the index stays inside the table: "é" is
            // C3 A9, and (3 << 6) | 0x29 = 0xE9.
            letter = letters[c];
            i += 2;
        } else {
            UChar32 c;
            // Moves `i` on by at least one byte even on an error, so the loop ends. An ill-formed
            // sequence leaves `c` negative, which must be tested before the category lookup.
            U8_NEXT(data, i, length, c);
            // An ill-formed sequence reads as U+FFFD would: no letter.
            letter = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
        }
        if (letter && !in_word && !start(static_cast<size_t>(at))) return;
        in_word = letter;
    }
}

} // namespace

size_t count_words(std::string_view text, size_t enough) {
    // The callback counts before it compares, so without this line a limit of 0 would return 1 for
    // a text with words. With a limit of 2, the second word makes ++words < 2 false and the scan
    // stops.
    if (enough == 0) return 0;
    size_t words = 0;
    for_each_word_start(text, [&](size_t) { return ++words < enough; });
    return words;
}

std::vector<uint32_t> word_starts(std::string_view text) {
    std::vector<uint32_t> starts;
    starts.reserve(text.size() / 6);
    for_each_word_start(text, [&](size_t at) {
        starts.push_back(static_cast<uint32_t>(at));
        return true;
    });
    return starts;
}

std::vector<std::string> split_sentences(std::string_view text) {
    std::vector<std::string> sentences;
    for (const std::string& piece : sentence_separator().split(text)) {
        std::string_view trimmed = trim_text(piece);
        // Bytes, not characters: "Creme" (5) is dropped, while "Crème" (6) is kept.
        if (trimmed.size() > 5) sentences.emplace_back(trimmed);
    }
    return sentences;
}

std::vector<std::string> split_paragraphs(std::string_view text) {
    // "\s" also matches line breaks, so several blank lines in a row are one separator and leave
    // no empty pieces between them.
    static const Regex separator = compile_check_pattern("\\n\\s*\\n|\\r\\n\\s*\\r\\n");
    std::vector<std::string> paragraphs;
    for (const std::string& piece : separator.split(text)) {
        std::string_view trimmed = trim_text(piece);
        if (trimmed.size() > 20) paragraphs.emplace_back(trimmed);
    }
    return paragraphs;
}

std::string first_words(std::string_view text, size_t n) {
    std::string_view trimmed = trim_text(text);
    std::string joined;
    size_t pos = 0;
    for (size_t k = 0; k < n; ++k) {
        // Only the plain space splits; tabs and line breaks stay inside a piece. Two spaces in a
        // row make an empty piece that uses up one of the `n`: "a  b" with n = 2 gives "a ".
        size_t space = trimmed.find(' ', pos);
        if (k > 0) joined += ' ';
        joined.append(trimmed.substr(pos, space == npos ? npos : space - pos));
        if (space == npos) break;
        pos = space + 1;
    }
    return to_lower(joined);
}

std::string fold_accents(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const char* data = text.data();
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c >= 0x80) {
            auto hit =
                std::lower_bound(std::begin(k_folds), std::end(k_folds), static_cast<char32_t>(c),
                                 [](const Fold& f, char32_t v) { return f.from < v; });
            if (hit != std::end(k_folds) && hit->from == static_cast<char32_t>(c)) {
                out += hit->to;
                continue;
            }
        }
        // Copies the source bytes, so ill-formed ones, for which `c` is negative, pass through as
        // they are.
        out.append(data + start, static_cast<size_t>(i - start));
    }
    return out;
}

std::string keyword_stem(std::string_view word) {
    size_t characters = code_point_count(word);
    // "marketing" has 9 characters, so its stem has 4, "mark", which is also found in "markt".
    return cut_code_points(word, std::max<size_t>(characters / 2, 3));
}

double keyword_coverage(std::string_view text, std::span<const std::string> words) {
    if (words.empty()) return 0;
    size_t hits = 0;
    for (const std::string& word : words) {
        // contains compares bytes, so the text and the words must already be in the same case.
        if (contains(text, word)) {
            ++hits;
            continue;
        }
        std::string stem = keyword_stem(word);
        // A word of one or two characters is its own stem, so it counts only when the test above
        // finds it.
        if (code_point_count(stem) >= 3 && contains(text, stem)) ++hits;
    }
    return static_cast<double>(hits) / static_cast<double>(words.size());
}

bool all_keywords_present(std::string_view text, std::span<const std::string> words) {
    for (const std::string& word : words) {
        // Short words are skipped here, whereas keyword_coverage counts them as misses when
        // absent. With no word left to check the answer is true.
        if (code_point_count(word) < 3) continue;
        if (contains(text, word)) continue;
        std::string stem = keyword_stem(word);
        if (code_point_count(stem) < 3 || !contains(text, stem)) return false;
    }
    return true;
}

void for_each_whitespace_piece(std::string_view text,
                               const std::function<void(std::string_view)>& piece) {
    if (is_valid_utf8(text)) {
        for_each_whitespace_piece_of_valid(text, piece);
        return;
    }
    // The repaired text lives only until this call returns, so a callback must not keep the views;
    // split_on_whitespace copies each one.
    for_each_whitespace_piece_of_valid(valid_utf8(text), piece);
}

std::vector<std::string> split_on_whitespace(std::string_view text) {
    std::vector<std::string> pieces;
    for_each_whitespace_piece(text, [&](std::string_view p) { pieces.emplace_back(p); });
    return pieces;
}

std::string clean_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    // valid_utf8 restarts at every ASCII byte: no well-formed sequence and no ill-formed part it
    // replaces holds one. So each run of other bytes is cleaned on its own, which gives the same
    // text as cleaning it whole while everything else is copied in one piece.
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    size_t i = 0;
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && is_ascii_byte(text[end])) ++end;
        // Either stretch may be empty, but not both while `i` is inside the text, so each round
        // advances.
        out.append(text, i, end - i);
        i = end;
        while (end < text.size() && !is_ascii_byte(text[end])) ++end;
        const std::string_view run = text.substr(i, end - i);
        if (is_valid_utf8(run))
            out.append(run);
        else
            out += valid_utf8(run);
        i = end;
    }
    return out;
}

size_t count_occurrences(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;
    size_t count = 0;
    const char* pos = text.data();
    const char* end = text.data() + text.size();
    while (static_cast<size_t>(end - pos) >= needle.size()) {
        const void* hit = memmem(pos, static_cast<size_t>(end - pos), needle.data(), needle.size());
        if (hit == nullptr) break;
        ++count;
        // Steps over the whole match, so matches do not overlap: "aa" is found twice in "aaaa" and
        // once in "aaa".
        pos = static_cast<const char*>(hit) + needle.size();
    }
    return count;
}

bool contains(std::string_view text, std::string_view needle) {
    // count_occurrences answers 0 for an empty needle, but here it is found, so keyword_coverage
    // counts an empty word as a hit.
    if (needle.empty()) return true;
    return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

} // namespace qv
