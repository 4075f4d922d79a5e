#include "links/overlap_join.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv {

namespace {

// Rounding of the bounds below may only ever let more pairs through, never fewer.
constexpr double k_slack = 1e-9;

} // namespace

OverlapSubjects overlap_subjects(const std::vector<OverlapCandidate>& candidates,
                                 SubjectSets sets) {
    OverlapSubjects out;
    if (sets == SubjectSets::Kept) {
        out.subjects.reserve(candidates.size());
        for (const OverlapCandidate& c : candidates)
            out.subjects.push_back(overlap_subject(c.focus_keyword, c.title));
    }

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> ids;
    std::vector<uint32_t> keyword_count, title_count;
    auto id_of = [&](std::string_view word) {
        if (auto found = ids.find(word); found != ids.end()) return found->second;
        keyword_count.push_back(0);
        title_count.push_back(0);
        return ids.emplace(std::string(word), static_cast<uint32_t>(ids.size())).first->second;
    };
    std::vector<std::vector<uint32_t>> keyword_ids, title_ids;
    keyword_ids.reserve(candidates.size());
    title_ids.reserve(candidates.size());
    OverlapTokenViews tokens;
    for (const OverlapCandidate& c : candidates) {
        auto& kw = keyword_ids.emplace_back();
        for (std::string_view word : tokens.distinct(c.focus_keyword)) {
            kw.push_back(id_of(word));
            ++keyword_count[kw.back()];
        }
        auto& title = title_ids.emplace_back();
        for (std::string_view word : tokens.distinct(c.title)) {
            title.push_back(id_of(word));
            ++title_count[title.back()];
        }
    }
    out.words = ids.size();

    // Each field ranks its words by how rarely the field uses them, so that prefixes hold rare
    // words and meet few other items.
    auto ranks_of = [&](const std::vector<uint32_t>& counts,
                        std::vector<std::vector<uint32_t>>& sets) {
        std::vector<uint32_t> order(counts.size());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
        });
        std::vector<uint32_t> rank(counts.size());
        for (uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
        for (auto& set : sets) {
            for (uint32_t& word : set) word = rank[word];
            std::sort(set.begin(), set.end());
        }
        return std::move(sets);
    };
    out.keyword_ranks = ranks_of(keyword_count, keyword_ids);
    out.title_ranks = ranks_of(title_count, title_ids);
    return out;
}

PrefixJoin::PrefixJoin(const std::vector<std::vector<uint32_t>>& sets, size_t words,
                       double threshold)
    : sets_(sets), threshold_(threshold), postings_(words), seen_(sets.size(), 0) {}

size_t PrefixJoin::prefix_length(size_t size) const {
    // A partner shares at least ceil(t * size) of the set's words, so one of the first
    // size - ceil(t * size) + 1 is shared.
    const auto least = static_cast<size_t>(
        std::max(0.0, std::ceil(threshold_ * static_cast<double>(size) - k_slack)));
    return std::min(size, size - std::min(size, least) + 1);
}

size_t PrefixJoin::needed_overlap(size_t a, size_t b) const {
    // o / (a + b - o) >= t  <=>  o >= t (a + b) / (1 + t)
    const double least = threshold_ * static_cast<double>(a + b) / (1 + threshold_);
    return static_cast<size_t>(std::max(0.0, std::ceil(least - k_slack)));
}

void PrefixJoin::probe(size_t x, std::vector<uint32_t>& out, size_t below) {
    const auto& set = sets_[x];
    const size_t size = set.size();
    if (size == 0) return;
    const size_t prefix = prefix_length(size);
    const auto stamp = static_cast<uint32_t>(x + 1);
    for (size_t i = 0; i < prefix; ++i) {
        // Items are added in order, so each list is by item.
        for (const Posting& p : postings_[set[i]]) {
            if (p.item >= below) break;
            if (seen_[p.item] == stamp) continue;
            seen_[p.item] = stamp;
            // Met first through its rarest shared word: every other shared word comes later in
            // both sets, which bounds how many they can share.
            const size_t other = sets_[p.item].size();
            const size_t most = 1 + std::min(size - i - 1, other - p.position - 1);
            if (most >= needed_overlap(size, other)) out.push_back(p.item);
        }
    }
}

void PrefixJoin::raise_threshold(double threshold) {
    threshold_ = std::max(threshold_, threshold);
}

void PrefixJoin::add(size_t x) {
    const auto& set = sets_[x];
    const size_t prefix = set.empty() ? 0 : prefix_length(set.size());
    for (size_t i = 0; i < prefix; ++i)
        postings_[set[i]].push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(i)});
}

} // namespace qv
