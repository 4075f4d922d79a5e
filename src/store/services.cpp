/*
 * Answers for features this version does not have, so that callers can go on along their usual
 * paths: they get an error with a fixed sentence, false, or an empty value. Some methods still do
 * real work on the database, such as marking a brief failed, turning link markers into plain text
 * or reading a site's settings. Most notes go through note_once, whose memory of what was said is
 * shared by the whole process. Methods given a Db take its lock themselves, while those given a
 * Db::Locked work under the caller's.
 */
#include "store/services.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/regex.h"
#include "records/text_filters.h"
#include "store/store.h"

namespace qv {

namespace {

// Each stand-in says once per run that it stands in, on stderr and in the log table, so that
// the owner (and the developer) can see why nothing happened without a line every 30 seconds.
bool first_time(std::string_view what) {
    // The text itself is the key, so two methods that pass the same sentence share one note. The
    // set keeps its own copies, which lets callers pass a temporary string.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> said;
    std::lock_guard lock(mutex);
    return said.emplace(what).second;
}

// For callers that already hold the database lock.
void note_once(Db::Locked& db, std::string_view text) {
    if (!first_time(text)) return;
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    write_log(db, std::nullopt, text);
}

// Takes the lock only for a text not yet said, so repeated calls do not wait for the database.
// Callers here use it before taking the lock themselves.
void note_once(Db& db, std::string_view text) {
    if (!first_time(text)) return;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    auto held = db.lock();
    write_log(held, std::nullopt, text);
}

// Most of these serve both as the note and as the returned error. Where several methods use one
// constant, the first call makes the only note: after count_queue_items has run, sync_queue
// returns its error without another log line.
constexpr std::string_view k_no_generation =
    "Writing articles is not available in this version yet.";
constexpr std::string_view k_no_quality = "Quality checks are not available in this version yet.";
constexpr std::string_view k_no_queue =
    "The hosted delivery queue is not available in this version yet.";
constexpr std::string_view k_no_overlap = "Overlap control is not available in this version yet.";
constexpr std::string_view k_no_planning =
    "Planning publication dates is not available in this version yet.";
constexpr std::string_view k_no_topics = "Topic expansion is not available in this version yet.";
constexpr std::string_view k_no_analytics = "Analytics is not available in this version yet.";
constexpr std::string_view k_no_prices = "Price tracking is not available in this version yet.";
constexpr std::string_view k_no_product_research =
    "Product research is not available in this version yet.";
constexpr std::string_view k_no_learning =
    "Learning from feedback is not available in this version yet.";
constexpr std::string_view k_no_pipelines = "Pipelines are not available in this version yet.";

} // namespace

// No once-only note here: the reason is stored on the brief itself, so each brief that is tried
// shows it.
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

// An error rather than an empty result, so an unchecked article cannot be mistaken for one that
// passed.
Result<QualityResult> GenerationService::check_article_quality(Db& db, ArticleId) {
    note_once(db, k_no_quality);
    return Error(std::string(k_no_quality));
}

// The empty text reads like an article without failed checks; only the note tells the two apart.
std::string GenerationService::failed_quality_checks(Db& db, ArticleId) {
    note_once(db, "Reading failed quality checks is not available in this version yet: rewrites "
                  "get the owner's feedback only.");
    return "";
}

Result<void> PublishingService::publish_scheduled_article_task(Db& db, ArticleId) {
    note_once(db, k_publishing_unavailable);
    // The error carries a kind, unlike the others here, so a caller can tell a missing feature
    // from a failed sending without comparing texts.
    return Error(std::string(k_publishing_unavailable), ErrorKind::Unavailable);
}

bool PublishingService::count_queue_items(Db& db) {
    note_once(db, k_no_queue);
    return false;
}

Result<uint64_t> PublishingService::sync_queue(Db& db) {
    note_once(db, k_no_queue);
    return Error(std::string(k_no_queue));
}

// Changes no queue row; it only reports. The line is written on every call, not once per run,
// because it concerns one particular article.
void PublishingService::cancel_queue_item(Db& db, ArticleId article_id) {
    // Without the queue client an open item cannot be cancelled; say so as a failed cancel does.
    auto held = db.lock();
    // Only these three statuses count as open. An article with one 'leased' row and one row of
    // another status counts 1 and is logged; with none of the three it counts 0 and nothing is
    // said.
    auto open = query_int(held,
                          "SELECT COUNT(*) FROM queue_items WHERE article_id=?1 AND status IN "
                          "('queued','leased','failed')",
                          {article_id});
    if (open.ok() && open->value_or(0) > 0)
        write_log(held, std::nullopt,
                  "article " + std::to_string(article_id.value) +
                      ": could not take it out of the hosted queue before sending");
}

bool PublishingService::record_plugin_publication(Db&, ArticleId) {
    return false;
}

// Returns nothing, so an item that is still open does not hold up the delete; the log line from
// cancel_queue_item is what remains.
void PublishingService::withdraw_before_delete(Db& db, ArticleId article_id) {
    cancel_queue_item(db, article_id);
}

// Success, not an error: the article goes on with the links it has.
Result<void> InternalLinksService::internal_links_pass(Db& db, ArticleId) {
    note_once(db, "Internal links are not available in this version yet: articles are sent "
                  "with the links they were written with.");
    return Ok();
}

// Rewrites the stored article so that readers do not see raw markers. Unlike the other link
// methods here it changes data, and it does so on every call, whether or not the note was already
// made.
Result<void> InternalLinksService::internal_links_check(Db& db, ArticleId article_id) {
    note_once(db, "Internal links are not available in this version yet: the writer's "
                  "[INTERNAL_LINK: ...] markers are replaced by their anchor text.");
    // The group is the anchor text without the spaces around it, and the part from '|' on is
    // optional. Both "[INTERNAL_LINK: best tents | camping]" and "[INTERNAL_LINK: best tents]"
    // become "best tents". The pattern is compiled on the first call and kept.
    static const Regex k_marker =
        Regex::built_in(R"(\[INTERNAL_LINK:\s*([^|\]]*?)\s*(?:\|[^\]]*)?\])");
    // Held from the read to the update, so no other holder of this lock can change the article in
    // between and have its text overwritten. It is taken after note_once, which locks for itself.
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held,
                                                   "SELECT content, faq_items FROM articles "
                                                   "WHERE id=?1",
                                                   {article_id}));
    if (rows.empty()) return Error("Article not found");
    const std::string content = json_str_member(rows.front(), "content");
    const std::string faq = json_str_member(rows.front(), "faq_items");
    const std::string new_content = k_marker.replace_all(content, "$1");
    // The FAQ is edited as stored text, without parsing it. Only the marker's own characters go;
    // the anchor is kept exactly as it was written.
    const std::string new_faq = k_marker.replace_all(faq, "$1");
    // An article without markers is left alone, which saves a write.
    if (new_content == content && new_faq == faq) return Ok();
    QV_TRY(execute(held, "UPDATE articles SET content=?1, faq_items=?2 WHERE id=?3",
                   {new_content, new_faq, article_id}));
    return Ok();
}

std::string InternalLinksService::internal_link_block_for_brief(Db::Locked&, const Json&,
                                                                const std::string&) {
    return "";
}

// True only when the site lists at least one language version and automatic translation is not
// switched off. A failed query or an unknown site counts as no versions.
bool TranslationService::site_language_versions(Db& db, SiteId site_id) {
    auto held = db.lock();
    auto rows = query_json_rows(held, "SELECT settings FROM sites WHERE id=?1", {site_id});
    if (!rows.ok() || rows->empty()) return false;
    const Json settings = parse_json_member(rows->front(), "settings");
    const Json& versions = json_member(settings, "language_versions");
    if (!versions.is_array() || versions.empty()) return false;
    // Automatic translation is on unless the setting is exactly "0"; a missing setting counts as
    // "1". The read uses the lock already held.
    return get_setting(held, "auto_translate").value_or("1") != "0";
}

// Logged on every call because the line names the article, so the owner can see which ones were
// left untranslated.
Result<void> TranslationService::send_translations(Db& db, ArticleId article_id,
                                                   std::optional<std::vector<std::string>>) {
    auto held = db.lock();
    write_log(held, std::nullopt,
              "article " + std::to_string(article_id.value) +
                  ": translations are not available in this version yet, nothing was "
                  "translated");
    return Error("Translations are not available in this version yet.");
}

Result<ImageStepResult> ImageService::run_images_step(Db& db, const ImageStepRequest&) {
    note_once(db, k_pictures_unavailable);
    return Error(std::string(k_pictures_unavailable));
}

// Only the exact texts "off" and "normal" are taken over. Missing settings, a value that is no
// string, or "Off" with a capital all give "strict", so a mistyped setting never turns the control
// off.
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

// An empty list means nothing was compared, not that nothing overlaps. The note says so, using the
// caller's lock.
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

std::string OverlapService::overlap_block_for_brief(Db::Locked&, const Json&, SiteId, BriefId,
                                                    const std::string&, const std::string&) {
    return "";
}

// The full search is already wired up: it collects the candidates, rates each with compare_overlap
// and keeps the closest. While overlap_candidates returns an empty list there is nothing to rate,
// so once that method and compare_overlap do real work this one needs no change.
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

// An error rather than an empty list, which would read as a sweep that found no shortfall.
Result<std::vector<TopicShortfall>> OverlapService::overlap_sweep(Db& db, std::optional<SiteId>) {
    note_once(db, k_no_overlap);
    return Error(std::string(k_no_overlap));
}

// The existing dates stay as they are, and the caller learns from the error that nothing was
// planned.
Result<void> TopicService::replan_site_schedule(Db& db, SiteId) {
    note_once(db, k_no_planning);
    return Error(std::string(k_no_planning));
}

Result<int64_t> TopicService::expand_topic(Db& db, int64_t, int64_t) {
    note_once(db, k_no_topics);
    return Error(std::string(k_no_topics));
}

Result<void> AnalyticsService::load_ga4_config(Db::Locked& db, SiteId) {
    note_once(db, k_no_analytics);
    return Error(std::string(k_no_analytics));
}

Result<Json> AnalyticsService::sync_analytics_metrics(Db& db, SiteId) {
    note_once(db, k_no_analytics);
    return Error(std::string(k_no_analytics));
}

// The message handed in is not stored; only the general note about analytics is made, unless
// another analytics method made it before.
void AnalyticsService::save_ga4_sync_error(Db& db, SiteId, const std::string&) {
    note_once(db, k_no_analytics);
}

Result<Json> PriceService::run_price_check(Db& db, bool) {
    note_once(db, k_no_prices);
    return Error(std::string(k_no_prices));
}

// There is no database at hand to log to, so the returned error is the only message.
Result<Json> ProductService::gather_product_review_data(const ProductResearchRequest&) {
    return Error(std::string(k_no_product_research));
}

// Empty, like the comparison block below, so a text built from these blocks gains nothing from
// them.
std::string ProductService::product_facts_block(const Json&) {
    return {};
}

std::string ProductService::product_comparison_block(const Json&) {
    return {};
}

// The pointer is taken by value, which keeps the database alive while the task runs. A null one is
// accepted and the note is then skipped.
void LearningService::learn_lessons_task(const std::string&, std::shared_ptr<Db> db, BriefId) {
    if (db) note_once(*db, k_no_learning);
}

LearnedRulesSection LearningService::writing_prompt_rules(Db&, const LearnedRulesRequest&) {
    return {};
}

// Writes no rows and makes no note, as does the scoring method below; learn_lessons_task and
// build_lesson_context are the ones that report the missing feature.
void LearningService::record_lesson_usage(Db&, ArticleId, const std::vector<int64_t>&) {}

void LearningService::update_lesson_scores(Db&, ArticleId, double) {}

// The answer does not depend on any saved setting: the database is not read.
bool LearningService::auto_learn_enabled(Db&) {
    return false;
}

Result<int64_t> LearningService::build_lesson_context(Db& db, ArticleId, bool) {
    note_once(db, k_no_learning);
    return Error(std::string(k_no_learning));
}

// An error rather than an empty list of steps, which a caller could run through and take for a
// finished pipeline.
Result<std::vector<PipelineStep>> PipelineService::load_pipeline(Db& db, const std::string&,
                                                                 std::optional<SiteId>) {
    note_once(db, k_no_pipelines);
    return Error(std::string(k_no_pipelines));
}

// Knowledge library
LibraryPromptSections LibraryService::writing_prompt_sections(Db&, const LibraryPromptRequest&) {
    // Value-initialised sections, returned without a note, so writing goes on without material
    // from the library.
    return {};
}

} // namespace qv
