#pragma once
// The stored quality report: an article scored from its database row, one quality_checks row
// per check and the overall score in articles.quality_score; the failed checks as rewrite
// instructions; and the review mode that applies to a site.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "quality/quality.h"
#include "records/ids.h"
#include "store/article_row.h"
#include "store/db.h"
#include "store/site_row.h"

namespace qv {

// {score, passed, checks}: the report's overall score and all-passed flag, and one
// {check_type, score, passed, details} object per category in report order, followed by the
// own_experience object when there is one (which counts for neither score nor passed).
struct QualityResult {
    double score = 0;
    bool passed = false;
    std::vector<Json> checks; // each {check_type, score, passed, details}
};
using QualityOutcome = QualityResult;

// How far an article shows the owner's own experience handed to its writer: score 0 to 100 and
// the measure's details (handed, used, target, used_ids, used_blocks, feedback).
struct ExperienceFeedback {
    double score = 0;
    Json details = Json::object();
};

// What the own-experience check needs of the knowledge library, which provides it.
class ExperienceMeasure {
public:
    virtual ~ExperienceMeasure() = default;
    // The experience items handed to the brief's writer; empty when none. Locks by itself.
    virtual std::vector<Json> get_brief_experience_used(Db& db, BriefId brief_id) = 0;
    // The items measured against the article's HTML; none when no item was handed.
    virtual std::optional<ExperienceFeedback>
    feedback_blocks_for_article(const std::vector<Json>& items, std::string_view content) = 0;
    // Replaces the article's usage rows by the given chunk ids. Locks by itself.
    virtual void record_experience_usage(Db& db, ArticleId article_id,
                                         const std::vector<int64_t>& chunk_ids) = 0;
};

// The scorer's input from an article row and its site row (none when missing).
QualityInput quality_input_from_rows(const Article& article, const std::optional<Site>& site);

// The site's tone settings: present only when `site_settings` has an object `tone_of_voice`.
std::optional<ToneSettings> tone_settings_from_site_settings(const Json& site_settings);

// The setting quality_threshold as a number; 70 when it is unset or not a number.
double quality_threshold_setting(Db::Locked& db);

// Scores the article and stores the result. Takes the database lock itself (the caller must not
// hold it) and lets it go for the own-experience part, which runs only with a measure and a
// brief. Errors: "article not found", or the database's message.
Result<QualityOutcome> check_article_quality(Db& db, ArticleId article_id,
                                             ExperienceMeasure* experience = nullptr);

// One line per failed check of the article ("- {type} (score {score}): {details}"), own
// experience left out; the empty text when none failed or the query fails. Locks by itself.
std::string failed_quality_checks(Db& db, ArticleId article_id);

// "autopilot", "draft" or "smart": the site settings' review_mode when it is one of them, else
// the global setting's, else "smart". Expects the lock held.
std::string effective_review_mode(Db::Locked& db, const Json& site_settings);

} // namespace qv
