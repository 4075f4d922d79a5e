#pragma once
// What the store asks of the subsystems above it: the generation run, publishing and the hosted
// queue, overlap control, topics, analytics, price tracking, learning and pipelines. Each is one
// small interface; the subsystem that owns the work provides the real one at start-up.
//
// The defaults stand in until then. They do nothing, say so once in the log, and never report
// success for work they did not do: a default generation answers an error (and records it on
// the brief), a default publish answers an error, a default sync answers an error.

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

// What the stand-in publishing answers: nothing was sent because publishing is not built yet.
inline constexpr std::string_view k_publishing_unavailable =
    "Publishing is not available in this version yet.";

class PublishingService {
public:
    virtual ~PublishingService() = default;
    virtual Result<void> publish_scheduled_article_task(Db& db, ArticleId article_id);
    // Whether at least one hosted-queue item is queued, leased or failed.
    virtual bool count_queue_items(Db& db);
    // Mirrors the hosted queue; the number of items whose status changed.
    virtual Result<uint64_t> sync_queue(Db& db);
    // Takes an open item of the article out of the hosted queue; never fails.
    virtual void cancel_queue_item(Db& db, ArticleId article_id);
    // Records a due scheduled article that the blog plugin publishes by itself on its date as
    // published; whether it did. The stand-in records nothing.
    virtual bool record_plugin_publication(Db& db, ArticleId article_id);
    // Before the article is deleted: takes it back from where it waits for its date (the hosted
    // queue, or the blog plugin's own schedule); never fails.
    virtual void withdraw_before_delete(Db& db, ArticleId article_id);
};

// The internal links of an article, before it is sent.
class InternalLinksService {
public:
    virtual ~InternalLinksService() = default;
    // Works the article's internal links into shape before it is sent; takes the lock itself.
    virtual Result<void> internal_links_pass(Db& db, ArticleId article_id);
};

// Translations of published articles into the site's language versions.
class TranslationService {
public:
    virtual ~TranslationService() = default;
    // True when the site's settings hold a non-empty `language_versions` list and the setting
    // `auto_translate` is not "0". Takes the lock itself.
    virtual bool site_language_versions(Db& db, SiteId site_id);
    // Translates the article and sends each translation (to every language version when
    // `languages` is none).
    virtual Result<void> send_translations(Db& db, ArticleId article_id,
                                           std::optional<std::vector<std::string>> languages);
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

class TopicService {
public:
    virtual ~TopicService() = default;
    // Dates the site's undated pending briefs. Takes the lock itself.
    virtual Result<void> replan_site_schedule(Db& db, SiteId site_id);
    // New briefs for the topic; how many were created.
    virtual Result<int64_t> expand_topic(Db& db, int64_t topic_id, int64_t wanted);
};

class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    // Succeeds when the site has an analytics connection.
    virtual Result<void> load_ga4_config(Db::Locked& db, SiteId site_id);
    // Fetches and stores the last seven days of the site's metrics.
    virtual Result<Json> sync_analytics_metrics(Db& db, SiteId site_id);
    virtual void save_ga4_sync_error(Db& db, SiteId site_id, const std::string& error);
};

class PriceService {
public:
    virtual ~PriceService() = default;
    virtual Result<Json> run_price_check(Db& db, bool force);
};

class LearningService {
public:
    virtual ~LearningService() = default;
    // Learns rules from the editor's feedback on a brief; runs in the background, reports nothing.
    virtual void learn_lessons_task(const std::string& feedback, std::shared_ptr<Db> db,
                                    BriefId brief_id);
};

// One step of a stored pipeline, as far as the store reads it.
struct PipelineStep {
    std::string id;
    std::string type;
    std::string label;
    bool enabled = true;
    // The name the run logs the step under: its label, or its type without one.
    const std::string& display_name() const { return label.empty() ? type : label; }
};

class PipelineService {
public:
    virtual ~PipelineService() = default;
    // The steps of the pipeline of `kind` for the site (or all sites). Takes the lock itself.
    virtual Result<std::vector<PipelineStep>> load_pipeline(Db& db, const std::string& kind,
                                                            std::optional<SiteId> site_id);
};

// The neighbours as one bundle, shared by the commands, the tasks and the background loop.
struct CoreServices {
    std::shared_ptr<GenerationService> generation = std::make_shared<GenerationService>();
    std::shared_ptr<PublishingService> publishing = std::make_shared<PublishingService>();
    std::shared_ptr<OverlapService> overlap = std::make_shared<OverlapService>();
    std::shared_ptr<TopicService> topics = std::make_shared<TopicService>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<PriceService> prices = std::make_shared<PriceService>();
    std::shared_ptr<LearningService> learning = std::make_shared<LearningService>();
    std::shared_ptr<PipelineService> pipelines = std::make_shared<PipelineService>();
    std::shared_ptr<InternalLinksService> links = std::make_shared<InternalLinksService>();
    std::shared_ptr<TranslationService> translations = std::make_shared<TranslationService>();
};

} // namespace qv
