#include "workflows/background_loop.h"

#include "platform/time.h"
#include "publish/queue_client.h"
#include "store/article_row.h"
#include "store/guarded.h"
#include "store/site_row.h"
#include "store/store.h"
#include "workflows/daily_jobs.h"

namespace qv {

BackgroundLoop::BackgroundLoop(App& app, std::shared_ptr<Db> db,
                               std::shared_ptr<CoreServices> services)
    : app_(app), db_(std::move(db)), services_(std::move(services)) {}

void BackgroundLoop::run(const std::function<bool()>& keep_going) {
    while (keep_going()) {
        db_->clock().sleep(k_cycle_pause);
        run_cycle();
    }
}

void BackgroundLoop::run_forever() {
    for (;;) {
        db_->clock().sleep(k_cycle_pause);
        run_cycle();
    }
}

void BackgroundLoop::run_cycle() {
    // First, so that a log removed since the last cycle takes nothing more with it.
    guarded("background loop: the write-ahead log check",
            [&] { (void)db_->mend_removed_write_log(); });
    guarded("background loop: the hosted-queue sync", [&] { sync_hosted_queue(); });
    CycleSettings settings;
    guarded("background loop: the stuck-write repair",
            [&] { settings = repair_stuck_writes_and_read_settings(); });
    guarded("background loop: the daily jobs", [&] {
        Clock& clock = db_->clock();
        TimePoint now = clock.utc_now();
        run_daily_jobs(app_, *db_, *services_, local_date(now, clock.local_offset(now)),
                       daily_jobs_ran_on_);
    });
    guarded("background loop: publishing due articles", [&] { publish_due_articles(); });
    if (settings.auto_generate)
        guarded("background loop: automatic writing", [&] { write_next_brief(settings); });
}

void BackgroundLoop::sync_hosted_queue() {
    auto now = db_->clock().monotonic();
    if (last_queue_sync_attempt_ && now - *last_queue_sync_attempt_ < k_queue_sync_interval) return;
    if (!services_->publishing->count_queue_items(*db_)) return;
    // Set before the request: a sync that fails or hangs still holds the next one off.
    last_queue_sync_attempt_ = now;
    auto changed = services_->publishing->sync_queue(*db_);
    if (changed.ok() && *changed > 0) emit_data_changed(app_);
}

BackgroundLoop::CycleSettings BackgroundLoop::repair_stuck_writes_and_read_settings() {
    auto held = db_->lock();
    // Briefs whose run is going on in this process are left alone: a run started by "Write now"
    // may take longer than 30 minutes, and a second run of the same brief must not start.
    Json live = db_->live_runs().ids();
    (void)execute(held,
                  "UPDATE briefs SET status=?2 WHERE status IN "
                  "(?3,?4,?5) AND started_at < "
                  "datetime('now','-30 minutes') AND id NOT IN (SELECT value FROM json_each(?1))",
                  {json_dump(live), BriefStatus::Pending, BriefStatus::Writing,
                   BriefStatus::QualityCheck, BriefStatus::Rewriting});
    CycleSettings settings;
    settings.auto_generate = get_setting(held, "auto_generate") == "1";
    settings.lead_days = parse_lead_days(get_setting(held, "lead_days"));
    settings.auto_retry = get_setting(held, "auto_retry") != "0";
    return settings;
}

void BackgroundLoop::publish_due_articles() {
    struct Due {
        ArticleId id;
        SiteId site_id;
        bool has_remote_post;
        bool queued_at_other_time;
    };
    std::vector<Due> due;
    {
        // The due articles are found through the index on status and publication time, without
        // reading the bodies; they are sent oldest first, as they were written. One that the
        // hosted queue holds at its date is the queue's to deliver; one it holds at another time
        // (a moved date the queue never took) would go out hours late, so it is sent now, and the
        // send takes it out of the queue first.
        auto held = db_->lock();
        std::string now = rfc3339_utc(db_->clock().utc_now());
        auto rows = query_json_rows(
            held,
            "SELECT id, site_id, wordpress_post_id, " + std::string(k_queue_holds_at_other_time) +
                " AS queued_at_other_time FROM articles WHERE status=?2 AND publish_at IS NOT "
                "NULL AND publish_at <= ?1 AND NOT " +
                std::string(k_queue_holds_at_its_date) + " ORDER BY id",
            {now, ArticleStatus::Scheduled});
        if (rows.ok()) {
            for (const Json& row : *rows) {
                const Article article = Article::from_row(row);
                due.push_back({article.id, article.site_id,
                               !article.wordpress_post_id.value_or("").empty(),
                               json_int64(json_member(row, "queued_at_other_time")) == 1});
            }
        }
    }
    int published = 0;
    for (const Due& article : due) {
        auto site = load_site(*db_, article.site_id);
        if (!site.ok()) continue;
        // The blog plugin got the article with its date; WordPress publishes it only when its own
        // scheduler runs, so it is sent again to be made public now. One that no site holds yet,
        // because its first send failed, or that the queue holds at another time, is sent as any
        // other.
        if (site->platform() == "wordpress" && article.has_remote_post &&
            !article.queued_at_other_time) {
            if (services_->publishing->publish_plugin_scheduled(*db_, article.id).ok()) ++published;
            continue;
        }
        if (services_->publishing->publish_scheduled_article_task(*db_, article.id).ok())
            ++published;
    }
    // Dated later, but the last send failed: the site has not taken the article, the blog
    // plugin's post still has an earlier date, or the hosted queue holds another time. Waiting
    // for the date would let the post go public on the old one, or the site receive it late.
    std::vector<ArticleId> unsent;
    {
        auto held = db_->lock();
        // Two halves, so that each reads an index of its own: the noted articles' partial index,
        // and the open queue items with their articles' status and date. One OR of both would
        // read every later article's row past its body for the note.
        auto rows = query_json_rows(
            held,
            "SELECT id FROM articles WHERE status=?2 AND publish_at > ?1 AND publish_note<>'' AND "
            "NOT EXISTS (SELECT 1 FROM queue_items q WHERE q.article_id=articles.id AND q.status "
            "IN ('queued','leased','failed')) "
            "UNION SELECT articles.id FROM queue_items q JOIN articles ON articles.id=q.article_id "
            "WHERE q.status IN ('queued','leased','failed') AND articles.status=?2 AND "
            "articles.publish_at > ?1 AND unixepoch(q.due_at) <> unixepoch(articles.publish_at) "
            "ORDER BY id",
            {rfc3339_utc(db_->clock().utc_now()), ArticleStatus::Scheduled});
        if (rows.ok())
            for (const Json& row : *rows)
                if (auto id = json_int64(json_member(row, "id"))) unsent.emplace_back(*id);
    }
    for (ArticleId id : unsent)
        if (services_->publishing->publish_failed_dated(*db_, id).ok()) ++published;
    if (published > 0) emit_data_changed(app_);
}

void BackgroundLoop::write_next_brief(const CycleSettings& settings) {
    if (settings.auto_retry) {
        auto held = db_->lock();
        (void)execute(held,
                      "UPDATE briefs SET status=?1, retry_count=retry_count+1 WHERE "
                      "status=?2 AND retry_count < max_retries AND started_at < "
                      "datetime('now','-10 minutes')",
                      {BriefStatus::Pending, BriefStatus::Failed});
    }
    auto picked = pick_next_brief(*db_, settings.lead_days);
    if (!picked) return;
    // A "Write now" run of the same brief may have started since the pick.
    auto claim = db_->live_runs().claim(*picked);
    if (!claim) return;
    emit_data_changed(app_);
    guarded("background loop: writing a brief", [&] {
        auto article = services_->generation->generate_article(*db_, *picked, std::nullopt);
        if (article.ok() && services_->generation->publish_decision(*db_, *picked))
            (void)services_->publishing->publish_scheduled_article_task(*db_, *article);
    });
    emit_data_changed(app_);
}

void start_background_loop(App& app, std::shared_ptr<Db> db,
                           std::shared_ptr<CoreServices> services) {
    App* app_ptr = &app;
    app.spawn([app_ptr, db = std::move(db), services = std::move(services)] {
        BackgroundLoop(*app_ptr, db, services).run_forever();
    });
}

} // namespace qv
