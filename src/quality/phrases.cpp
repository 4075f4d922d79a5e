#include "quality/phrases.h"

#include <deque>

namespace qv {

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
                edges[node][k] = static_cast<uint32_t>(edges.size());
                edges.emplace_back(class_count_, 0);
                ends.emplace_back();
            }
            node = edges[node][k];
        }
        ends[node].push_back(static_cast<uint32_t>(p));
        lengths_.push_back(phrases[p].size());
    }

    // Breadth first: each node's missing edges follow its longest proper suffix in the trie,
    // and it also ends every phrase that its suffix ends.
    std::vector<uint32_t> suffix(edges.size(), 0);
    std::deque<uint32_t> queue;
    for (size_t k = 0; k < class_count_; ++k)
        if (edges[0][k] != 0) queue.push_back(edges[0][k]);
    while (!queue.empty()) {
        uint32_t node = queue.front();
        queue.pop_front();
        const auto& inherited = ends[suffix[node]];
        ends[node].insert(ends[node].end(), inherited.begin(), inherited.end());
        for (size_t k = 0; k < class_count_; ++k) {
            uint32_t child = edges[node][k];
            if (child != 0) {
                suffix[child] = edges[suffix[node]][k];
                queue.push_back(child);
            } else {
                edges[node][k] = edges[suffix[node]][k];
            }
        }
    }
    next_.reserve(edges.size() * class_count_);
    for (const auto& row : edges) next_.insert(next_.end(), row.begin(), row.end());
    end_starts_.reserve(ends.size() + 1);
    for (const auto& list : ends) {
        end_starts_.push_back(static_cast<uint32_t>(ends_.size()));
        ends_.insert(ends_.end(), list.begin(), list.end());
    }
    end_starts_.push_back(static_cast<uint32_t>(ends_.size()));
}

namespace {

bool ascii_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

size_t whole_word_candidates(const PhraseSet& phrases, std::string_view text, size_t enough) {
    size_t n = 0;
    phrases.for_each_occurrence(text, [&](size_t begin, size_t end, size_t) {
        const bool before = begin > 0 && ascii_word_byte(text[begin - 1]);
        const bool after = end < text.size() && ascii_word_byte(text[end]);
        if (!before && !after) ++n;
        return n < enough;
    });
    return n;
}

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
