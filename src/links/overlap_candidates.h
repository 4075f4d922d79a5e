#pragma once
// The articles and planned briefs of a site that a new or planned article is compared with, and
// the writing prompt's block that lists the closest of them and marks those that are too close.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "links/overlap.h"
#include "platform/json.h"
#include "records/ids.h"
#include "records/record_types.h"
#include "store/db.h"

namespace qv {

struct Site;

// One candidate of `kind` ("article" or "planned") from a row of `articles` or `briefs`. A
// member that is missing or of the wrong type gives 0, the empty text or an empty list; an
// article's brief id is absent unless the row holds an integer, a brief's is its own id.
OverlapCandidate read_overlap_candidate(const Json& row, std::string_view kind);

// Every article of the site with a focus keyword, then every brief with a focus keyword that has
// no article yet and is not rejected, each group in the database's row order. With an excluded
// brief, that brief and the article written from it are left out; an article without a brief
// always takes part. A failing query contributes nothing. The caller holds the lock.
std::vector<OverlapCandidate> overlap_candidates(Db::Locked& db, SiteId site_id,
                                                 std::optional<BriefId> exclude_brief);

// The closest candidate and how close it is.
struct ClosestOverlap {
    OverlapCandidate candidate;
    OverlapVerdict verdict;
};

// The candidate of overlap_candidates closest to the subject, as pick_closest_article would
// pick it from that list with compare_overlap, without building the list: the strongest
// verdict, of equal verdicts the higher score, a later candidate winning a tie; none when no
// candidate is close. The caller holds the lock.
std::optional<ClosestOverlap> closest_overlap_candidate(Db::Locked& db, SiteId site_id,
                                                        std::optional<BriefId> exclude_brief,
                                                        const OverlapSubject& subject,
                                                        OverlapTokenMemo& memo);

// A candidate with the score of comparing it with the article being written. Points into the
// candidate list it was made from.
using ScoredCandidate = std::pair<double, const OverlapCandidate*>;

// One pair per candidate, in candidate order.
std::vector<ScoredCandidate>
score_overlap_candidates(const std::vector<OverlapCandidate>& candidates, std::string_view keyword,
                         std::string_view title);

// The `limit` highest scores (equal scores keep their order) as "- {title} (keyword: {kw})"
// lines, marked as too close from a score of 0.5.
std::vector<std::string> overlap_lines(std::vector<ScoredCandidate> scored, size_t limit);

// The header and the 25 closest candidates for the article with this keyword and title; the
// empty text when there are no candidates.
std::string overlap_prompt_block(const std::vector<OverlapCandidate>& candidates,
                                 std::string_view keyword, std::string_view title);

// The writing prompt's block of the site's other articles for the brief being written (left
// out of the candidates), from its focus keyword and title; empty when the site's overlap mode
// is "off" or nothing else is written or planned. The caller holds the lock.
std::string overlap_block_for_brief(Db::Locked& db, const Site& site, BriefId brief_id,
                                    std::string_view keyword, std::string_view title);

} // namespace qv
