#include "store/services.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "records/text_filters.h"
#include "store/store.h"

namespace qv {

namespace {

// Each stand-in says once per run that it stands in, on stderr and in the log table, so that
// the owner (and the developer) can see why nothing happened without a line every 30 seconds.
bool first_time(std::string_view what) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> said;
    std::lock_guard lock(mutex);
    return said.emplace(what).second;
}

void note_once(Db::Locked& db, std::string_view text) {
    if (!first_time(text)) return;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    write_log(db, std::nullopt, text);
}

constexpr std::string_view k_no_generation =
    "Writing articles is not available in this version yet.";
constexpr std::string_view k_no_quality = "Quality checks are not available in this version yet.";
constexpr std::string_view k_no_overlap = "Overlap control is not available in this version yet.";
constexpr std::string_view k_no_learning =
    "Learning from feedback is not available in this version yet.";

} // namespace

void note_once(Db& db, std::string_view text) {
    if (!first_time(text)) return;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    auto held = db.lock();
    write_log(held, std::nullopt, text);
}

Result<ArticleId> GenerationService::generate_article(Db& db, BriefId brief_id,
                                                      std::optional<RewriteRequest>) {
    // The brief is marked failed with the reason rather than left "writing" for ever.
    set_brief_status(db, brief_id, BriefStatus::Failed, std::string(k_no_generation));
    return Error(std::string(k_no_generation));
}

bool GenerationService::publish_decision(Db& db, BriefId) {
    note_once(db, "Publish decisions are not available in this version yet: nothing is published "
                  "after writing.");
    return false;
}

Result<QualityResult> GenerationService::check_article_quality(Db& db, ArticleId) {
    note_once(db, k_no_quality);
    return Error(std::string(k_no_quality));
}

std::string GenerationService::failed_quality_checks(Db& db, ArticleId) {
    note_once(db, "Reading failed quality checks is not available in this version yet: rewrites "
                  "get the owner's feedback only.");
    return "";
}

std::string OverlapService::read_overlap_mode(const Json& site_row) {
    Json settings = parse_json_member(site_row, "settings");
    if (settings.is_object()) {
        auto it = settings.find("overlap_mode");
        if (it != settings.end() && it->is_string()) {
            const auto& mode = it->get_ref<const std::string&>();
            if (mode == "off" || mode == "normal") return mode;
        }
    }
    return "strict";
}

std::vector<OverlapCandidate> OverlapService::overlap_candidates(Db::Locked& db, SiteId,
                                                                 std::optional<BriefId>) {
    note_once(db,
              std::string(k_no_overlap) + " New briefs are not compared with existing articles.");
    return {};
}

OverlapVerdict OverlapService::compare_overlap(const std::string&, const std::string&,
                                               const OverlapCandidate&) {
    return {};
}

std::optional<ClosestOverlap> OverlapService::closest_overlap(Db::Locked& db, SiteId site_id,
                                                              std::optional<BriefId> exclude_brief,
                                                              const std::string& keyword,
                                                              const std::string& title) {
    const auto candidates = overlap_candidates(db, site_id, exclude_brief);
    auto closest = pick_closest_article(candidates, [&](const OverlapCandidate& candidate) {
        return compare_overlap(keyword, title, candidate);
    });
    if (!closest) return std::nullopt;
    return ClosestOverlap{*closest->article, closest->verdict};
}

Result<std::vector<TopicShortfall>> OverlapService::overlap_sweep(Db& db, std::optional<SiteId>) {
    note_once(db, k_no_overlap);
    return Error(std::string(k_no_overlap));
}

void LearningService::learn_lessons_task(const std::string&, std::shared_ptr<Db> db, BriefId) {
    if (db) note_once(*db, k_no_learning);
}

} // namespace qv
