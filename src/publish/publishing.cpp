#include "publish/publishing.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/time.h"
#include "publish/queue_client.h"
#include "publish/queue_leave.h"
#include "publish/queue_sync.h"
#include "publish/send_article.h"
#include "publish/site_rules.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_moved_date_failed =
    "the new date did not reach the blog plugin, which keeps the earlier one";
constexpr std::string_view k_queue_date_failed = "the new date did not reach the hosted queue";

// The first pause after a failed background send. QUORVANE_TEST_RETRY_PAUSE_SECONDS shortens it
// for the end-to-end tests, which cannot wait five minutes for a second try.
std::chrono::steady_clock::duration first_retry_pause() {
    if (const char* set = std::getenv("QUORVANE_TEST_RETRY_PAUSE_SECONDS"); set && *set) {
        char* end = nullptr;
        const long seconds = std::strtol(set, &end, 10);
        if (end && *end == '\0' && seconds >= 0 && seconds < 86400)
            return std::chrono::seconds(seconds);
    }
    return SitePublishing::k_first_pause;
}

} // namespace

Result<void> SitePublishing::publish_scheduled_article_task(Db& db, ArticleId article_id) {
    // A pause that only the hosted queue's refusals of a moved date made does not hold the
    // article back from its site once it is due: the site itself has not been tried.
    Pause pause = Pause::Respected;
    {
        std::lock_guard lock(mutex_);
        auto it = failing_.find(article_id.value);
        if (it != failing_.end() && it->second.what_failed == k_queue_date_failed)
            pause = Pause::Skipped;
    }
    return send_with_pause(
        db, article_id, [&] { return send_article_to_site(db, parts_, article_id, std::nullopt); },
        pause, "publishing failed");
}

Result<void> SitePublishing::publish_plugin_scheduled(Db& db, ArticleId article_id) {
    if (!plugin_post_due(db, article_id))
        return Error("The article is not waiting on the website.", ErrorKind::NotFound);
    return send_with_pause(
        db, article_id, [&] { return make_plugin_post_public(db, parts_, article_id); },
        Pause::Respected, "publishing failed");
}

Result<void> SitePublishing::publish_failed_dated(Db& db, ArticleId article_id) {
    bool unsent = false;
    bool queued_at_other_time = false;
    {
        auto held = db.lock();
        auto rows = query_json_rows(
            held,
            "SELECT (publish_note<>'' AND NOT EXISTS (SELECT 1 FROM queue_items q WHERE "
            "q.article_id=articles.id AND q.status IN ('queued','leased','failed'))) AS unsent, " +
                std::string(k_queue_holds_at_other_time) +
                " AS other_time FROM articles WHERE id=?1 AND status=?2 AND publish_at > ?3",
            {article_id, ArticleStatus::Scheduled, rfc3339_utc(db.clock().utc_now())});
        if (rows.ok() && !rows->empty()) {
            unsent = json_int64(json_member(rows->front(), "unsent")) == 1;
            queued_at_other_time = json_int64(json_member(rows->front(), "other_time")) == 1;
        }
    }
    // A queue item at another time can be replaced only while a queue is configured; without
    // one the loop sends the article itself at its date.
    if (!unsent && queued_at_other_time && !queue_configured(db)) queued_at_other_time = false;
    if (!unsent && !queued_at_other_time)
        return Error("The article is not waiting on the website.", ErrorKind::NotFound);
    // The hosted queue that holds another date, and a post the blog plugin holds with an
    // earlier date, get the new one; any other article (its first send failed, or the hosted
    // queue did not take it) is sent as the first time.
    std::string what_failed = "publishing failed";
    return send_with_pause(
        db, article_id,
        [&]() -> Result<std::string> {
            if (auto moved = send_moved_date_to_queue(db, parts_, article_id)) {
                what_failed = k_queue_date_failed;
                return *moved;
            }
            if (auto moved = send_moved_date_to_plugin(db, parts_, article_id)) {
                what_failed = k_moved_date_failed;
                return *moved;
            }
            return send_article_to_site(db, parts_, article_id, std::nullopt);
        },
        Pause::Respected, what_failed);
}

Result<void> SitePublishing::send_with_pause(Db& db, ArticleId article_id,
                                             const std::function<Result<std::string>()>& send,
                                             Pause pause, const std::string& what_failed) {
    if (pause == Pause::Respected) {
        std::lock_guard lock(mutex_);
        auto it = failing_.find(article_id.value);
        if (it != failing_.end() && db.clock().monotonic() < it->second.next_try)
            return Error(it->second.error);
    }
    auto sent = send();
    if (sent.ok()) {
        std::lock_guard lock(mutex_);
        failing_.erase(article_id.value);
        return Ok();
    }
    // A second run of the same article is no failure of this one, and an article that no longer
    // waits is not tried again.
    if (sent.error_kind() == ErrorKind::Busy || sent.error_kind() == ErrorKind::NotFound)
        return std::move(sent).take_error();
    // An article the app decided to publish that never reached its site (the send right after
    // writing failed) waits as a scheduled one does: the loop sends it again with the same
    // pauses, also after a restart, and the dashboard counts it as waiting on the website. One
    // the site would refuse as it is (open markers), or whose site has no address, waits for the
    // owner instead: nothing promises a try that would not come.
    {
        auto held = db.lock();
        if (sent.error_kind() == ErrorKind::Invalid) {
            auto unsent = query_int(held, "SELECT COUNT(*) FROM articles WHERE id=?1 AND status=?2",
                                    {article_id, ArticleStatus::Draft});
            if (unsent.ok() && unsent->value_or(0) == 1) {
                (void)execute(held, "UPDATE articles SET publish_note=?2 WHERE id=?1",
                              {article_id, sent.error()});
                write_log(held, std::nullopt,
                          "article " + std::to_string(article_id.value) +
                              ": not sent: " + sent.error());
                return std::move(sent).take_error();
            }
        }
        (void)execute(held,
                      "UPDATE articles SET status=?2, publish_at=COALESCE(publish_at, ?3) WHERE "
                      "id=?1 AND status=?4",
                      {article_id, ArticleStatus::Scheduled, rfc3339_utc(db.clock().utc_now()),
                       ArticleStatus::Draft});
    }
    {
        std::lock_guard lock(mutex_);
        Failing& entry = failing_[article_id.value];
        entry.pause = entry.pause == std::chrono::steady_clock::duration{}
                          ? first_retry_pause()
                          : std::min<std::chrono::steady_clock::duration>(
                                std::max<std::chrono::steady_clock::duration>(
                                    entry.pause * 2, std::chrono::seconds(1)),
                                k_longest_pause);
        entry.next_try = db.clock().monotonic() + entry.pause;
        entry.error = sent.error();
        entry.what_failed = what_failed;
    }
    // One line per try: the pauses double, so a site that stays down fills no log.
    auto held = db.lock();
    write_log(held, std::nullopt,
              "article " + std::to_string(article_id.value) + ": " + what_failed +
                  ", trying again later: " + sent.error());
    return Error(sent.error());
}

void SitePublishing::site_settings_saved(Db& db, SiteId site_id) {
    std::vector<int64_t> waiting;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : failing_) waiting.push_back(id);
    }
    if (waiting.empty()) return;
    std::vector<int64_t> of_site;
    {
        auto held = db.lock();
        auto rows = query_json_rows(held,
                                    "SELECT id FROM articles WHERE site_id=?1 AND id IN (SELECT "
                                    "value FROM json_each(?2))",
                                    {site_id, json_dump(Json(waiting))});
        if (!rows.ok()) return;
        for (const Json& row : *rows)
            if (auto id = json_int64(json_member(row, "id"))) of_site.push_back(*id);
    }
    // The owner may have mended what made the sends fail: the next cycle tries at once.
    std::lock_guard lock(mutex_);
    for (int64_t id : of_site) failing_.erase(id);
}

std::optional<std::string> SitePublishing::next_try(Db& db, ArticleId article_id) {
    std::lock_guard lock(mutex_);
    auto it = failing_.find(article_id.value);
    if (it == failing_.end()) return std::nullopt;
    const auto wait = std::max<std::chrono::steady_clock::duration>(
        it->second.next_try - db.clock().monotonic(), std::chrono::steady_clock::duration{});
    return rfc3339_utc(db.clock().utc_now() +
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(wait));
}

bool SitePublishing::count_queue_items(Db& db) {
    return qv::count_queue_items(db);
}

Result<uint64_t> SitePublishing::sync_queue(Db& db) {
    return qv::sync_queue(db, *parts_.translations);
}

void SitePublishing::cancel_queue_item(Db& db, ArticleId article_id) {
    qv::cancel_queue_item(db, article_id);
}

void SitePublishing::withdraw_before_delete(Db& db, ArticleId article_id) {
    if (auto withdrawn = withdraw_from_plugin(db, parts_, article_id)) {
        if (!withdrawn->ok()) {
            auto held = db.lock();
            write_log(held, std::nullopt,
                      "article " + std::to_string(article_id.value) +
                          ": could not take it back from the blog plugin before deleting: " +
                          withdrawn->error());
        }
        return;
    }
    cancel_queue_item(db, article_id);
}

void SitePublishing::article_date_moved(Db& db, ArticleId article_id) {
    // The owner's save sends at once, also while an earlier failure pauses the article; a failed
    // send pauses it as any other, and the loop sends the date again after the pause.
    std::string what_failed(k_moved_date_failed);
    auto sent = send_with_pause(
        db, article_id,
        [&]() -> Result<std::string> {
            if (auto moved = send_moved_date_to_queue(db, parts_, article_id)) {
                what_failed = k_queue_date_failed;
                return *moved;
            }
            if (auto moved = send_moved_date_to_plugin(db, parts_, article_id)) return *moved;
            return Error("The article is not waiting on the website.", ErrorKind::NotFound);
        },
        Pause::Skipped, what_failed);
    if (sent.ok() || sent.error_kind() != ErrorKind::NotFound) return;
    // Moved back to the date the queue holds: nothing is to be handed over, and a note of an
    // earlier hand-over that failed no longer holds.
    bool agrees = false;
    {
        auto held = db.lock();
        auto cleared = execute(held,
                               "UPDATE articles SET publish_note='' WHERE id=?1 AND publish_note "
                               "LIKE 'The hosted queue %' AND " +
                                   std::string(k_queue_holds_at_its_date),
                               {article_id});
        agrees = cleared.ok() && *cleared > 0;
    }
    if (agrees) {
        std::lock_guard lock(mutex_);
        failing_.erase(article_id.value);
    }
}

Result<void> cancel_scheduled_article(Db& db, PublishParts& parts, ArticleId article_id) {
    if (auto withdrawn = withdraw_from_plugin(db, parts, article_id)) {
        if (!withdrawn->ok()) return Error(withdrawn->error());
        return Ok();
    }
    return queue_cancel(db, *parts.translations, article_id);
}

Result<std::string> publish_article(App& app, Db& db, PublishParts& parts, ArticleId article_id,
                                    bool as_draft) {
    auto sent = send_article_to_site(db, parts, article_id,
                                     as_draft ? std::optional<std::string>("draft") : std::nullopt);
    emit_data_changed(app);
    return sent;
}

Result<std::string> publish_as_new_post(App& app, Db& db, PublishParts& parts,
                                        ArticleId article_id) {
    auto sent = send_article_as_new_post(db, parts, article_id);
    emit_data_changed(app);
    return sent;
}

Result<std::string> publish_restoring_post(App& app, Db& db, PublishParts& parts,
                                           ArticleId article_id) {
    auto sent = send_article_restoring_post(db, parts, article_id);
    emit_data_changed(app);
    return sent;
}

} // namespace qv
