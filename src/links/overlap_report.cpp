#include "links/overlap_report.h"

#include <algorithm>
#include <cmath>

#include "links/overlap.h"
#include "links/overlap_candidates.h"
#include "links/overlap_join.h"

namespace qv {

namespace {

constexpr size_t k_most_pairs = 200;

// A pair is close from a keyword index above 0.5 or a title index of 0.7; a duplicate (0.8 on
// the keyword) is also above 0.5.
constexpr double k_close_keyword = 0.5;
constexpr double k_close_title = 0.7;
// The raised thresholds stay this far below the least kept score, so that rounding in the
// division never drops a pair that would tie with it.
constexpr double k_score_slack = 1e-9;

constexpr const char* k_duplicate_advice = "Same subject: keep one, improve it with the best of "
                                           "the other and remove or redirect the other.";
constexpr const char* k_close_advice = "Close: give each its own search goal, shorten the shared "
                                       "part and link them to each other.";

// How many values two ascending lists share.
size_t shared_count(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t shared = 0;
    for (auto x = a.begin(), y = b.begin(); x != a.end() && y != b.end();) {
        if (*x < *y) {
            ++x;
        } else if (*y < *x) {
            ++y;
        } else {
            ++shared;
            ++x;
            ++y;
        }
    }
    return shared;
}

Json side_json(const OverlapCandidate& c) {
    return {{"id", c.id}, {"kind", c.kind}, {"title", c.title}, {"keyword", c.focus_keyword}};
}

} // namespace

std::vector<OverlappingPair> overlapping_pairs(const std::vector<OverlapCandidate>& candidates,
                                               size_t limit) {
    const OverlapSubjects subjects = overlap_subjects(candidates, SubjectSets::Ranks);
    PrefixJoin keywords(subjects.keyword_ranks, subjects.words, k_close_keyword);
    PrefixJoin titles(subjects.title_ranks, subjects.words, k_close_title);
    auto better = [](const OverlappingPair& x, const OverlappingPair& y) {
        if (x.verdict.score != y.verdict.score) return x.verdict.score > y.verdict.score;
        return x.a != y.a ? x.a < y.a : x.b < y.b;
    };
    // Past the limit the pairs are a heap with the least bad kept pair on top. A pair can only
    // enter with at least that pair's score (ties go by position), which is max(k, 0.9 t): so
    // from then on the joins look only for keywords of index k >= that score and titles of
    // t >= score / 0.9, which is most of the work once many pairs overlap a lot.
    std::vector<OverlappingPair> out;
    auto raise_thresholds = [&] {
        const double least = out.front().verdict.score;
        keywords.raise_threshold(least - k_score_slack);
        titles.raise_threshold(least / 0.9 - k_score_slack);
    };
    auto keep = [&](const OverlappingPair& pair) {
        if (out.size() < limit) {
            out.push_back(pair);
            if (out.size() == limit) {
                std::make_heap(out.begin(), out.end(), better);
                raise_thresholds();
            }
        } else if (limit > 0 && better(pair, out.front())) {
            std::pop_heap(out.begin(), out.end(), better);
            out.back() = pair;
            std::push_heap(out.begin(), out.end(), better);
            raise_thresholds();
        }
    };
    std::vector<uint32_t> met;
    for (size_t j = 0; j < candidates.size(); ++j) {
        met.clear();
        // Once every kept pair has the highest score there is, a new pair can only enter by
        // its position: (i, j) before the last kept (a, b), and j comes after every b kept so
        // far, so i must come before that a.
        const size_t below = out.size() == limit && limit > 0 && out.front().verdict.score >= 1.0
                                 ? out.front().a
                                 : SIZE_MAX;
        keywords.probe(j, met, below);
        titles.probe(j, met, below);
        std::sort(met.begin(), met.end());
        met.erase(std::unique(met.begin(), met.end()), met.end());
        const auto& keyword = subjects.keyword_ranks[j];
        const auto& title = subjects.title_ranks[j];
        for (uint32_t i : met) {
            // The rank sets hold one rank per distinct word, so their counts are the words'.
            const auto& other_keyword = subjects.keyword_ranks[i];
            const auto& other_title = subjects.title_ranks[i];
            const size_t keywords_shared = shared_count(other_keyword, keyword);
            const size_t titles_shared = shared_count(other_title, title);
            const OverlapVerdict verdict = overlap_verdict(
                keywords_shared, other_keyword.size() + keyword.size() - keywords_shared,
                titles_shared, other_title.size() + title.size() - titles_shared);
            if (verdict.level != OverlapLevel::None) keep({i, j, verdict});
        }
        keywords.add(j);
        titles.add(j);
    }
    std::sort(out.begin(), out.end(), better);
    return out;
}

Json overlap_pair_json(const OverlapCandidate& a, const OverlapCandidate& b,
                       const OverlapVerdict& verdict) {
    const bool duplicate = verdict.level == OverlapLevel::Duplicate;
    return {{"level", duplicate ? "duplicate" : "close"},
            {"score", std::round(verdict.score * 100)},
            {"advice", duplicate ? k_duplicate_advice : k_close_advice},
            {"a", side_json(a)},
            {"b", side_json(b)}};
}

std::vector<Json> overlap_report(Db& db, SiteId site_id) {
    auto held = db.lock();
    const auto candidates = overlap_candidates(held, site_id, std::nullopt);
    const auto pairs = overlapping_pairs(candidates, k_most_pairs);
    std::vector<Json> out;
    for (size_t n = 0; n < pairs.size(); ++n)
        out.push_back(
            overlap_pair_json(candidates[pairs[n].a], candidates[pairs[n].b], pairs[n].verdict));
    return out;
}

} // namespace qv
