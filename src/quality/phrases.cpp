/*
 * Finds fixed phrases and whole words in UTF-8 text. The PhraseSet constructor turns its phrases
 * into one automaton over bytes, which counts and whole_word_candidates then use through
 * for_each_occurrence, so one pass serves the whole set. WholeWords instead splits the text into
 * word runs and compares each one, case folded, with its folded words. backtracking_word_character
 * answers whether the backtracking regex engine's \w takes a code point, from a table filled on
 * demand and shared by all threads.
 */
#include "quality/phrases.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>

#include "platform/ascii.h"
#include "platform/regex.h"

namespace qv {

// Bytes that occur in no phrase keep class 0, which keeps the rows of the transition table short.
PhraseSet::PhraseSet(std::span<const std::string_view> phrases) {
    for (std::string_view phrase : phrases)
        for (char c : phrase) {
            auto b = static_cast<unsigned char>(c);
            if (classes_[b] == 0) classes_[b] = static_cast<uint8_t>(class_count_++);
        }

    // The trie, with 0 as "no edge" (the root is never a child).
    std::vector<std::vector<uint32_t>> edges(1, std::vector<uint32_t>(class_count_, 0));
    std::vector<std::vector<uint32_t>> ends(1);
    for (size_t p = 0; p < phrases.size(); ++p) {
        uint32_t node = 0;
        for (char c : phrases[p]) {
            uint8_t k = classes_[static_cast<unsigned char>(c)];
            if (edges[node][k] == 0) {
                // The size before the row is appended is the new node's number, so the edge must
                // be set first.
                edges[node][k] = static_cast<uint32_t>(edges.size());
                edges.emplace_back(class_count_, 0);
                ends.emplace_back();
            }
            node = edges[node][k];
        }
        // A list, since equal phrases end at the same node and each keeps its own index.
        ends[node].push_back(static_cast<uint32_t>(p));
        lengths_.push_back(phrases[p].size());
    }

    // Breadth first: each node's missing edges follow its longest proper suffix in the trie,
    // and it also ends every phrase that its suffix ends.
    std::vector<uint32_t> suffix(edges.size(), 0);
    std::deque<uint32_t> queue;
    // Nodes at depth one keep suffix 0, and the root's missing edges stay 0, which leads back to
    // the root.
    for (size_t k = 0; k < class_count_; ++k)
        if (edges[0][k] != 0) queue.push_back(edges[0][k]);
    while (!queue.empty()) {
        uint32_t node = queue.front();
        queue.pop_front();
        // The suffix is shorter than the node's own string, so breadth-first order has already
        // completed its list and its row.
        const auto& inherited = ends[suffix[node]];
        ends[node].insert(ends[node].end(), inherited.begin(), inherited.end());
        for (size_t k = 0; k < class_count_; ++k) {
            uint32_t child = edges[node][k];
            if (child != 0) {
                // With phrases "he" (0) and "she" (1), the node for "sh" has suffix "h", so "she"
                // gets the suffix reached from "h" by "e", which is "he". Its list becomes 1, 0.
                suffix[child] = edges[suffix[node]][k];
                queue.push_back(child);
            } else {
                edges[node][k] = edges[suffix[node]][k];
            }
        }
    }
    // Flattened row by row: the edge of node n for class k is at n * class_count_ + k.
    next_.reserve(edges.size() * class_count_);
    for (const auto& row : edges) next_.insert(next_.end(), row.begin(), row.end());
    end_starts_.reserve(ends.size() + 1);
    for (const auto& list : ends) {
        end_starts_.push_back(static_cast<uint32_t>(ends_.size()));
        ends_.insert(ends_.end(), list.begin(), list.end());
    }
    // A closing entry, so that the phrases of node n, the last included, lie between
    // end_starts_[n] and end_starts_[n + 1].
    end_starts_.push_back(static_cast<uint32_t>(ends_.size()));
}

bool backtracking_word_character(char32_t c) {
    // One bit per code point of a block, filled the first time a code point of the block is
    // asked about. Threads that fill a block at once store the same bits.
    constexpr size_t k_blocks = 0x110000 / 64;
    static std::array<std::atomic<uint64_t>, k_blocks> bits{};
    static std::array<std::atomic<bool>, k_blocks> known{};
    // Must come before the arrays are indexed, as a larger value would fall past their last block.
    if (c > 0x10FFFF) return false;
    const size_t block = c / 64;
    // Pairs with the release store below: a thread that sees the flag set also sees the block's
    // bits, so those can be read relaxed.
    if (!known[block].load(std::memory_order_acquire)) {
        static const Regex word = Regex::built_in("[\\w]", Regex::Engine::Backtracking);
        std::string chars;
        for (char32_t k = static_cast<char32_t>(block * 64); k < (block + 1) * 64; ++k) {
            if (k >= 0xD800 && k <= 0xDFFF) continue; // surrogates: never in UTF-8 text
            char bytes[U8_MAX_LENGTH];
            int32_t length = 0;
            U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(k));
            chars.append(bytes, static_cast<size_t>(length));
        }
        uint64_t mask = 0;
        // The pattern takes one character per match, so decoding at each match's start recovers
        // the code point. 'A' (65) is in block 1 and sets bit 1.
        for (const Match& m : word.find_all(chars)) {
            UChar32 k;
            auto at = static_cast<int32_t>(m.begin());
            U8_NEXT_UNSAFE(chars.data(), at, k);
            mask |= uint64_t{1} << (static_cast<uint32_t>(k) % 64);
        }
        bits[block].store(mask, std::memory_order_relaxed);
        known[block].store(true, std::memory_order_release);
    }
    return (bits[block].load(std::memory_order_relaxed) >> (c % 64)) & 1;
}

namespace {

// Maps one code point to exactly one, so folding never changes a word's length in code points.
char32_t simple_fold(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

} // namespace

WholeWords::WholeWords(std::span<const std::string_view> words) {
    for (std::string_view word : words) {
        std::u32string folded;
        const auto length = static_cast<int32_t>(word.size());
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT(word.data(), i, length, c);
            folded.push_back(simple_fold(static_cast<char32_t>(c)));
        }
        longest_ = std::max(longest_, folded.size());
        if (std::all_of(folded.begin(), folded.end(), [](char32_t c) { return c < 0x80; }))
            ascii_words_.emplace_back(folded.begin(), folded.end());
        // ASCII words are kept here too, because a run with non-ASCII characters can fold to one:
        // the Kelvin sign U+212A folds to 'k'.
        words_.push_back(std::move(folded));
    }
}

size_t WholeWords::count(std::string_view text, size_t enough) const {
    size_t n = 0;
    std::u32string run;
    for_each_word_run(text, [&](size_t begin, size_t end) {
        // A run of more code points than the longest word, which needs at least as many
        // bytes, matches no word.
        if (end - begin > 4 * longest_) return true;
        // A run of ASCII bytes: its folded form is its bytes in lower case.
        bool ascii_run = true;
        for (size_t i = begin; i < end && ascii_run; ++i)
            ascii_run = static_cast<unsigned char>(text[i]) < 0x80;
        if (ascii_run) {
            // In ASCII a byte is a code point, so the tighter limit holds without the factor 4.
            if (end - begin > longest_) return true;
            for (const std::string& word : ascii_words_)
                if (word.size() == end - begin &&
                    std::equal(
                        word.begin(), word.end(), text.begin() + static_cast<std::ptrdiff_t>(begin),
                        [](char w, char t) {
                            return w ==
                                   (t >= 'A' && t <= 'Z' ? static_cast<char>(t + ('a' - 'A')) : t);
                        })) {
                    ++n;
                    // A run counts once, even if the list holds the same word twice.
                    break;
                }
            return n < enough;
        }
        run.clear();
        const auto length = static_cast<int32_t>(end);
        // Stops at longest_ + 1 code points, by which time the run can equal no word.
        for (auto i = static_cast<int32_t>(begin); i < length && run.size() <= longest_;) {
            UChar32 c;
            U8_NEXT(text.data(), i, length, c);
            run.push_back(simple_fold(static_cast<char32_t>(c)));
        }
        for (const std::u32string& word : words_)
            if (word == run) {
                ++n;
                break;
            }
        return n < enough;
    });
    return n;
}

// Counts occurrences with no ASCII word byte directly before or after; the text's two ends count
// as boundaries. Overlapping occurrences each add one, unlike in counts.
size_t whole_word_candidates(const PhraseSet& phrases, std::string_view text, size_t enough) {
    size_t n = 0;
    phrases.for_each_occurrence(text, [&](size_t begin, size_t end, size_t) {
        const bool before = begin > 0 && is_ascii_word_byte(text[begin - 1]);
        const bool after = end < text.size() && is_ascii_word_byte(text[end]);
        if (!before && !after) ++n;
        return n < enough;
    });
    return n;
}

// Gives one count per phrase, in the constructor's order. Occurrences of the same phrase may not
// overlap, while different phrases don't block each other: "aa" counts once in "aaa", as the
// occurrence at 1 starts before free_from, which is 2.
std::vector<size_t> PhraseSet::counts(std::string_view text) const {
    std::vector<size_t> counts(lengths_.size(), 0);
    std::vector<size_t> free_from(lengths_.size(), 0); // where the next occurrence may start
    for_each_occurrence(text, [&](size_t begin, size_t end, size_t p) {
        if (begin >= free_from[p]) {
            ++counts[p];
            free_from[p] = end;
        }
        return true;
    });
    return counts;
}

} // namespace qv
