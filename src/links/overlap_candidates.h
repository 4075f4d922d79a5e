#pragma once
// The articles and planned briefs of a site that a new or planned article is compared with, and
// the writing prompt's block that lists the closest of them and marks those that are too close.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// closest_overlap_candidate's pick from token sets kept between calls: the sites asked about
// keep their candidates' keyword and title sets, and each call first brings them up to date
// from the article and brief rows changed since the last (see store/row_changes.h), so one new
// line costs its comparisons and not a read of every row. An error when rows could not be read;
// the caller then asks closest_overlap_candidate. Not safe for concurrent use; the caller holds
// the lock.
class OverlapIndex {
public:
    Result<std::optional<ClosestOverlap>> closest(Db::Locked& db, SiteId site_id,
                                                  std::optional<BriefId> exclude_brief,
                                                  const OverlapSubject& subject);
    size_t sites_kept() const { return sites_.size(); }

private:
    // One candidate: its ids and where its word ids stand in the group's pool (the keyword's,
    // then the title's).
    struct Entry {
        int64_t id = 0;
        int64_t brief_id = 0;
        bool has_brief = false; // brief_id holds an integer
        uint32_t begin = 0;
        uint32_t keyword_size = 0;
        uint32_t title_size = 0;
    };
    // The articles or the planned briefs of one site, in row order.
    struct Group {
        std::vector<Entry> entries;
        std::vector<uint32_t> pool;
        size_t live = 0; // pool entries still used
    };
    struct SiteSets {
        Group articles;
        Group planned;
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    void start_afresh(Db::Locked& db);
    Result<void> catch_up(Db::Locked& db);
    Result<void> load_site(Db::Locked& db, int64_t site_id);
    Result<void> reread(Db::Locked& db, bool article, int64_t row_id);
    void add_entry(Group& group, Entry entry, std::string_view keyword, std::string_view title);
    void remove_entry(Group& group, int64_t row_id);
    void append_words(Group& group, std::string_view text);

    bool valid_ = false;
    RowChanges::Mark articles_mark_, briefs_mark_;
    std::map<int64_t, SiteSets> sites_;
    std::unordered_map<int64_t, int64_t> article_site_, brief_site_; // row id -> kept site
    std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> words_;
    std::vector<uint8_t> marks_; // per word id while one subject is compared
};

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
