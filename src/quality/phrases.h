#pragma once
// Many fixed phrases counted in one pass over a text. The checks look up several hundred phrases
// in every article; searching for each one separately reads the article once per phrase.
// Private to the quality checks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/utf8.h>

namespace qv {

class PhraseSet {
public:
    // The phrases (not empty; duplicates allowed), matched byte for byte.
    explicit PhraseSet(std::span<const std::string_view> phrases);

    // For each phrase, in list order, the number of its non-overlapping occurrences in `text`,
    // scanning from the start and resuming after each occurrence, as count_occurrences counts.
    std::vector<size_t> counts(std::string_view text) const;

    // Calls `found(begin, end, phrase)` for every occurrence of every phrase, overlapping ones
    // included, in order of their end; returns early when it answers false.
    template <typename F> void for_each_occurrence(std::string_view text, F&& found) const {
        uint32_t node = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            node = next_[node * class_count_ + classes_[static_cast<unsigned char>(text[i])]];
            for (uint32_t e = end_starts_[node]; e < end_starts_[node + 1]; ++e) {
                const uint32_t p = ends_[e];
                if (!found(i + 1 - lengths_[p], i + 1, static_cast<size_t>(p))) return;
            }
        }
    }

    size_t size() const { return lengths_.size(); }

private:
    // An automaton over byte classes: the bytes that occur in some phrase each have a class,
    // every other byte shares class 0.
    uint8_t classes_[256] = {};
    size_t class_count_ = 1;
    std::vector<uint32_t> next_; // node * class_count_ + class -> node
    // The phrases ending at a node, suffixes included: ends_[end_starts_[node]] up to
    // ends_[end_starts_[node + 1]].
    std::vector<uint32_t> end_starts_;
    std::vector<uint32_t> ends_;
    std::vector<size_t> lengths_;
};

// A few words found as whole words, case-insensitively: what a pattern "(?i)\bw1\b|\bw2\b|..."
// of them finds in the backtracking engine, which runs such a pattern over text that is not
// ASCII, found in one pass without it. The words are lower-case and made of word characters
// only, so each match of the pattern is a maximal run of word characters (\w as the regex layer
// defines it) whose characters are, one for one, case variants (by simple case folding) of the
// characters of one of the words; the runs never overlap.
class WholeWords {
public:
    explicit WholeWords(std::span<const std::string_view> words);

    // The number of such runs in UTF-8 `text` (an ill-formed sequence is no word character, as
    // the U+FFFD that the regex layer puts in its place), counting up to `enough`.
    size_t count(std::string_view text, size_t enough) const;

private:
    std::vector<std::u32string> words_; // case-folded
    size_t longest_ = 0;                // in code points
    // The words whose folded form is ASCII, as bytes: a run of ASCII bytes folds to ASCII, so
    // it can match only these, and is compared byte for byte without decoding.
    std::vector<std::string> ascii_words_;
};

// True when the code point is a word character as the regex layer's backtracking engine reads
// \w (and so \b). Asked of that engine once for each block of 64 code points and kept.
bool backtracking_word_character(char32_t c);

// Calls `run(begin, end)` with the byte offsets of each maximal run of word characters (as
// backtracking_word_character reads them) in UTF-8 `text`, left to right, until it answers
// false. An ill-formed sequence is no word character, as the U+FFFD that the regex layer puts in
// its place. A pattern's \b stands exactly at the ends of these runs.
template <typename F> void for_each_word_run(std::string_view text, F&& run) {
    const auto size = static_cast<int32_t>(text.size());
    int32_t start = -1; // where the current run began; -1 between runs
    for (int32_t i = 0; i < size;) {
        const int32_t at = i;
        const auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        bool word;
        if (byte < 0x80) {
            ++i;
            word = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                   (byte >= '0' && byte <= '9') || byte == '_';
        } else {
            UChar32 c;
            U8_NEXT(text.data(), i, size, c);
            word = c >= 0 && backtracking_word_character(static_cast<char32_t>(c));
        }
        if (word) {
            if (start < 0) start = at;
        } else if (start >= 0) {
            if (!run(static_cast<size_t>(start), static_cast<size_t>(at))) return;
            start = -1;
        }
    }
    if (start >= 0) run(static_cast<size_t>(start), text.size());
}

// The occurrences of the phrases whose neighbouring bytes are not ASCII word characters
// ([0-9A-Za-z_]), counting up to `enough`. For phrases that begin and end with a letter, every
// whole-word match (a Unicode word boundary on both sides) is one of these, so fewer than the
// matches a test needs means the test fails without running its pattern.
size_t whole_word_candidates(const PhraseSet& phrases, std::string_view text, size_t enough);

} // namespace qv
