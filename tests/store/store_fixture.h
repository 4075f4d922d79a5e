#pragma once
// What the store's tests share: a temporary data folder, an application handle that records
// events and runs spawned tasks on demand, an opened store on a manual clock, and recording
// fakes of the neighbouring subsystems.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fakes/db_rows.h"
#include "fakes/temp_folder.h"
#include "platform/app.h"
#include "platform/time.h"
#include "records/text_filters.h"
#include "store/db.h"
#include "store/site_row.h"
#include "store/startup.h"
#include "store/store.h"
#include "workflows/core_services.h"

namespace qv::testing {

// Records every event; keeps spawned tasks until the test runs them.
class TestApp : public App {
public:
    explicit TestApp(std::filesystem::path data) { folders_.data = std::move(data); }

    void emit(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload});
    }
    void spawn(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ++spawned_;
    }
    const Folders& folders() const override { return folders_; }
    // Moves the data folder, before the store is opened in it.
    void set_data_folder(std::filesystem::path data) { folders_.data = std::move(data); }

    // Runs the spawned tasks, and those they spawn, on this thread; how many ran.
    int run_tasks() {
        int ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return ran;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++ran;
        }
    }
    // Drops the spawned tasks without running them.
    void drop_tasks() {
        std::lock_guard lock(mutex_);
        tasks_.clear();
    }
    size_t pending_tasks() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    int spawned() {
        std::lock_guard lock(mutex_);
        return spawned_;
    }
    // The number of "data-changed" events with a null payload.
    int data_changed() {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [name, payload] : events_)
            if (name == "data-changed" && payload.is_null()) ++n;
        return n;
    }
    size_t event_count() {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

private:
    std::mutex mutex_;
    Folders folders_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
    std::deque<std::function<void()>> tasks_;
    int spawned_ = 0;
};

// The site's whole row with its secrets in plain text, as the site reader reads it; null when no
// row has that id.
inline Json site_row(Db& db, SiteId site_id) {
    auto held = db.lock();
    auto row = find_site_row(held, site_id);
    EXPECT_TRUE(row.ok()) << row.error();
    return row.ok() && *row ? **row : Json();
}

// ---- fakes of the neighbours ----

struct FakeGeneration : GenerationService {
    std::vector<BriefId> generated;
    std::vector<std::optional<RewriteRequest>> rewrites;
    std::function<Result<ArticleId>(Db&, BriefId)> run = [](Db&, BriefId) -> Result<ArticleId> {
        return Error("no article in this test");
    };
    bool decision = false;
    std::vector<BriefId> decisions;

    Result<ArticleId> generate_article(Db& db, BriefId brief_id,
                                       std::optional<RewriteRequest> rewrite) override {
        generated.push_back(brief_id);
        rewrites.push_back(std::move(rewrite));
        return run(db, brief_id);
    }
    bool publish_decision(Db&, BriefId brief_id) override {
        decisions.push_back(brief_id);
        return decision;
    }
};

struct FakePublishing : SitePublishing {
    std::vector<ArticleId> published;
    bool publish_ok = true;
    bool open_items = false;
    std::vector<TimePoint> syncs;
    Result<uint64_t> sync_result = uint64_t{0};
    std::vector<ArticleId> cancelled;
    Clock* clock = nullptr;

    Result<void> publish_scheduled_article_task(Db&, ArticleId article_id) override {
        published.push_back(article_id);
        if (publish_ok) return Ok();
        return Error("the receiver refused");
    }
    bool count_queue_items(Db&) override { return open_items; }
    Result<uint64_t> sync_queue(Db& db) override {
        syncs.push_back(db.clock().utc_now());
        return sync_result;
    }
    void cancel_queue_item(Db&, ArticleId article_id) override { cancelled.push_back(article_id); }
    // Asked to make public what the blog plugin holds with its date; as the real one, only the
    // first time an article is asked about does it go through.
    std::vector<ArticleId> recorded;
    Result<void> publish_plugin_scheduled(Db&, ArticleId article_id) override {
        const bool first =
            std::find(recorded.begin(), recorded.end(), article_id) == recorded.end();
        recorded.push_back(article_id);
        if (!first) return Error("not waiting", ErrorKind::NotFound);
        return Ok();
    }
    // The sites whose settings were saved.
    std::vector<SiteId> saved_sites;
    void site_settings_saved(Db&, SiteId site_id) override { saved_sites.push_back(site_id); }
};

// Overlap by exact words: the same keyword is a duplicate, the same title is close. Enough to
// drive the decisions of add_briefs; the real comparison is the overlap subsystem's.
struct FakeOverlap : OverlapService {
    std::optional<Result<std::vector<TopicShortfall>>> sweep;
    int sweeps = 0;

    std::vector<OverlapCandidate> overlap_candidates(Db::Locked& db, SiteId site_id,
                                                     std::optional<BriefId>) {
        std::vector<OverlapCandidate> out;
        auto rows = query_json_rows(db,
                                    "SELECT id, title, focus_keyword, status FROM briefs WHERE "
                                    "site_id=?1 ORDER BY id",
                                    {site_id});
        for (const auto& row : *rows) {
            OverlapCandidate c;
            c.kind = "planned";
            c.id = row["id"].get<int64_t>();
            c.brief_id = BriefId(c.id);
            c.title = row["title"].get<std::string>();
            c.focus_keyword = row["focus_keyword"].get<std::string>();
            c.status = row["status"].get<std::string>();
            out.push_back(c);
        }
        return out;
    }
    OverlapVerdict compare_overlap(const std::string& keyword, const std::string& title,
                                   const OverlapCandidate& c) {
        if (!keyword.empty() && keyword == c.focus_keyword) return {OverlapLevel::Duplicate, 1.0};
        if (!title.empty() && title == c.title) return {OverlapLevel::Close, 0.9};
        return {};
    }
    // The closest as the real control picks it, from these candidates and verdicts.
    std::optional<ClosestOverlap> closest_overlap(Db::Locked& db, SiteId site_id,
                                                  std::optional<BriefId>,
                                                  const std::string& keyword,
                                                  const std::string& title) override {
        const auto candidates = overlap_candidates(db, site_id, std::nullopt);
        auto closest = pick_closest_article(candidates, [&](const OverlapCandidate& candidate) {
            return compare_overlap(keyword, title, candidate);
        });
        if (!closest) return std::nullopt;
        return ClosestOverlap{*closest->article, closest->verdict};
    }
    // The scripted shortfalls, with no report and no site to plan again.
    Result<OverlapSweep> overlap_sweep(Db&, std::optional<SiteId>) override {
        ++sweeps;
        OverlapSweep swept;
        if (!sweep) return swept;
        if (!sweep->ok()) return Error(sweep->error());
        swept.rejected_topic_counts = **sweep;
        return swept;
    }
};

struct FakeAnalytics : GoogleAnalytics {
    std::set<SiteId> connected;
    std::set<SiteId> failing;
    std::vector<SiteId> synced;
    std::map<SiteId, std::string> errors;

    Result<void> load_ga4_config(Db::Locked&, SiteId site_id) override {
        if (connected.count(site_id)) return Ok();
        return Error("GA4 is not connected for this site.");
    }
    Result<Json> sync_analytics_metrics(Db&, SiteId site_id) override {
        synced.push_back(site_id);
        if (failing.count(site_id)) return Error("quota exceeded");
        return Json::object();
    }
    void save_ga4_sync_error(Db&, SiteId site_id, const std::string& error) override {
        errors[site_id] = error;
    }
};

struct FakePrices : PriceTracking {
    std::vector<bool> runs;
    Result<Json> run_price_check(Db&, bool force) override {
        runs.push_back(force);
        return Json::object();
    }
};

struct FakePipelines : StoredPipelines {
    std::vector<PipelineStep> steps;
    std::vector<std::pair<std::string, std::optional<SiteId>>> loads;
    Result<std::vector<PipelineStep>> load_pipeline(Db&, const std::string& kind,
                                                    std::optional<SiteId> site_id) override {
        loads.emplace_back(kind, site_id);
        return steps;
    }
};

struct Fakes {
    std::shared_ptr<FakeGeneration> generation = std::make_shared<FakeGeneration>();
    std::shared_ptr<FakePublishing> publishing = std::make_shared<FakePublishing>();
    std::shared_ptr<FakeOverlap> overlap = std::make_shared<FakeOverlap>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    std::shared_ptr<FakePrices> prices = std::make_shared<FakePrices>();
    std::shared_ptr<FakePipelines> pipelines = std::make_shared<FakePipelines>();

    std::shared_ptr<CoreServices> services() const {
        auto s = std::make_shared<CoreServices>();
        s->generation = generation;
        s->publishing = publishing;
        s->overlap = overlap;
        s->analytics = analytics;
        s->prices = prices;
        s->pipelines = pipelines;
        return s;
    }
};

// 2026-03-05T10:15:30Z, a Thursday.
inline TimePoint test_start() {
    return TimePoint(std::chrono::seconds(1772705730));
}

// A store opened in a fresh folder, on a manual clock, with recording fakes.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() : app(dir.path()), clock(test_start()) {
        auto opened = open_store(dir.path(), clock);
        if (!opened.ok()) {
            ADD_FAILURE() << opened.error();
            std::abort();
        }
        db = *opened;
        services = fakes.services();
    }

    // Runs one statement under the lock; the test fails on an error.
    int64_t sql(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return testing::run_sql(*db, text, params);
    }
    std::vector<Json> rows(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return testing::query_rows(*db, text, params);
    }
    Json one(std::string_view text, const std::vector<SqlValue>& params = {}) {
        auto r = rows(text, params);
        EXPECT_EQ(r.size(), 1u) << text;
        return r.empty() ? Json() : r.front();
    }
    int64_t count(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return testing::query_number(*db, text, params);
    }
    int64_t last_id() { return count("SELECT last_insert_rowid()"); }

    SiteId add_site(std::string name = "Site", std::string settings = "{}", int is_active = 1,
                    int max_posts = 1) {
        sql("INSERT INTO sites (name, settings, is_active, max_posts_per_day) VALUES "
            "(?1,?2,?3,?4)",
            {name, settings, is_active, max_posts});
        return SiteId(last_id());
    }
    BriefId add_brief(SiteId site, std::string status = "pending", std::string title = "Title",
                      std::string keyword = "keyword") {
        sql("INSERT INTO briefs (site_id, title, focus_keyword, status) VALUES (?1,?2,?3,?4)",
            {site, title, keyword, status});
        return BriefId(last_id());
    }
    ArticleId add_article(SiteId site, std::string status = "draft",
                          std::string title = "Article") {
        sql("INSERT INTO articles (site_id, title, status) VALUES (?1,?2,?3)",
            {site, title, status});
        return ArticleId(last_id());
    }
    std::string brief_status(BriefId id) {
        return one("SELECT status FROM briefs WHERE id=?1", {id})["status"].get<std::string>();
    }

    TempFolder dir;
    TestApp app;
    ManualClock clock;
    std::shared_ptr<Db> db;
    Fakes fakes;
    std::shared_ptr<CoreServices> services;
};

} // namespace qv::testing
