#pragma once
// What the workflows still reach through an interface: the generation run, overlap control and
// the learning from an editor's feedback. Each is one small interface; the subsystem that owns
// the work provides the real one at start-up.
//
// The defaults stand in until then. They do nothing, say so once in the log, and never report
// success for work they did not do: a default generation answers an error (and records it on
// the brief).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "records/record_types.h"
#include "store/db.h"

namespace qv {

// The input of a rewrite run.
struct RewriteRequest {
    std::string instructions;     // the editor's feedback, possibly with the failing checks
    std::string previous_content; // the article as it was before the rewrite
};

// The outcome of a quality check: {score, passed, checks}.
struct QualityResult {
    double score = 0;
    bool passed = false;
    std::vector<Json> checks; // each {check_type, score, passed, details}
};

class GenerationService {
public:
    virtual ~GenerationService() = default;
    // Writes the brief; the stored article's id. Takes the lock as it needs it.
    virtual Result<ArticleId> generate_article(Db& db, BriefId brief_id,
                                               std::optional<RewriteRequest> rewrite);
    // Whether the finished brief may be published now.
    virtual bool publish_decision(Db& db, BriefId brief_id);
    virtual Result<QualityResult> check_article_quality(Db& db, ArticleId article_id);
    // The failing checks as text, one line each; empty when none failed.
    virtual std::string failed_quality_checks(Db& db, ArticleId article_id);
};

// A topic that lost briefs to the overlap sweep, and how many.
struct TopicShortfall {
    int64_t topic_id = 0;
    int64_t count = 0;
};

// The closest candidate and how close it is.
struct ClosestOverlap {
    OverlapCandidate candidate;
    OverlapVerdict verdict;
};

class OverlapService {
public:
    virtual ~OverlapService() = default;
    // "off", "normal" or "strict" from the site row's settings (anything else: "strict").
    virtual std::string read_overlap_mode(const Json& site_row);
    virtual std::vector<OverlapCandidate> overlap_candidates(Db::Locked& db, SiteId site_id,
                                                             std::optional<BriefId> exclude_brief);
    virtual OverlapVerdict compare_overlap(const std::string& keyword, const std::string& title,
                                           const OverlapCandidate& candidate);
    // The candidate of the site closest to a keyword and title: the strongest verdict, and of
    // equal verdicts the higher score, a later candidate winning a tie; none when no candidate
    // is close. What overlap_candidates and compare_overlap give, picked without building every
    // candidate. The caller holds the lock.
    virtual std::optional<ClosestOverlap> closest_overlap(Db::Locked& db, SiteId site_id,
                                                          std::optional<BriefId> exclude_brief,
                                                          const std::string& keyword,
                                                          const std::string& title);
    // Rejects overlapping planned briefs (all sites when none); the topics to top up.
    virtual Result<std::vector<TopicShortfall>> overlap_sweep(Db& db,
                                                              std::optional<SiteId> site_id);
};

class LearningService {
public:
    virtual ~LearningService() = default;
    // Learns rules from the editor's feedback on a brief; runs in the background, reports nothing.
    virtual void learn_lessons_task(const std::string& feedback, std::shared_ptr<Db> db,
                                    BriefId brief_id);
};

// Says `text` once per run, on stderr and in the log table: a stand-in says so that it stands
// in, without a line every 30 seconds. Takes the lock itself.
void note_once(Db& db, std::string_view text);

} // namespace qv
