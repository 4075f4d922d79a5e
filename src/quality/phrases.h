#pragma once
// Many fixed phrases counted in one pass over a text. The checks look up several hundred phrases
// in every article; searching for each one separately reads the article once per phrase.
// Private to the quality checks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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

// The occurrences of the phrases whose neighbouring bytes are not ASCII word characters
// ([0-9A-Za-z_]), counting up to `enough`. For phrases that begin and end with a letter, every
// whole-word match (a Unicode word boundary on both sides) is one of these, so fewer than the
// matches a test needs means the test fails without running its pattern.
size_t whole_word_candidates(const PhraseSet& phrases, std::string_view text, size_t enough);

} // namespace qv
