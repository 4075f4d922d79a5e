#pragma once
// Finding, among many items, the pairs whose token sets may reach a Jaccard index: every set is
// tokenised once, its words ranked rarest first, and only the first few words of each set (its
// prefix) are indexed. Two sets with an index of at least t share a word within both prefixes,
// so only items met through an indexed word are ever compared. The candidates found are a
// superset of the pairs that reach t; the caller checks each one exactly.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "links/overlap.h"

namespace qv {

// Every item's keyword and title tokenised, and both fields as rank sets for the joins.
struct OverlapSubjects {
    std::vector<OverlapSubject> subjects;
    std::vector<std::vector<uint32_t>> keyword_ranks; // per item, ascending: rarest word first
    std::vector<std::vector<uint32_t>> title_ranks;
    size_t words = 0; // distinct words over both fields; every rank is below it
};
// With `Ranks`, `subjects` stays empty: a caller that compares the rank sets themselves does not
// pay for a set of strings per item.
enum class SubjectSets { Kept, Ranks };
OverlapSubjects overlap_subjects(const std::vector<OverlapCandidate>& candidates,
                                 SubjectSets sets = SubjectSets::Kept);

// An index of the prefixes of added sets for one threshold. Items are numbered as in `sets`,
// which must outlive the join.
class PrefixJoin {
public:
    PrefixJoin(const std::vector<std::vector<uint32_t>>& sets, size_t words, double threshold);

    // The added items before `below` whose sets may have an index of at least the threshold
    // with item x's, each once, appended to `out` in no particular order. An empty set reaches
    // no threshold.
    void probe(size_t x, std::vector<uint32_t>& out, size_t below = SIZE_MAX);
    void add(size_t x);
    // From now on only partners of at least `threshold` are wanted (a lower one changes
    // nothing): later probes and additions look at shorter prefixes. Items added before keep
    // their longer ones, which still meet every such partner.
    void raise_threshold(double threshold);

private:
    struct Posting {
        uint32_t item;
        uint32_t position;
    };
    size_t prefix_length(size_t size) const;
    // The fewest shared words two sets of these sizes need for the threshold.
    size_t needed_overlap(size_t a, size_t b) const;

    const std::vector<std::vector<uint32_t>>& sets_;
    double threshold_;
    std::vector<std::vector<Posting>> postings_; // by rank
    std::vector<uint32_t> seen_;                 // the probe (x + 1) that last met each item
};

} // namespace qv
