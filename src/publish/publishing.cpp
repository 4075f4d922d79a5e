#include "publish/publishing.h"

#include <algorithm>

#include "publish/queue_client.h"
#include "publish/queue_leave.h"
#include "publish/queue_sync.h"
#include "publish/send_article.h"
#include "store/store.h"

namespace qv {

Result<void> SitePublishing::publish_scheduled_article_task(Db& db, ArticleId article_id) {
    const auto now = db.clock().monotonic();
    {
        std::lock_guard lock(mutex_);
        auto it = failing_.find(article_id.value);
        if (it != failing_.end() && now < it->second.next_try) return Error(it->second.error);
    }
    auto sent = send_article_to_site(db, ports_, article_id, std::nullopt);
    std::lock_guard lock(mutex_);
    if (sent.ok()) {
        failing_.erase(article_id.value);
        return Ok();
    }
    // A second run of the same article is no failure of this one.
    if (sent.error_kind() == ErrorKind::Busy) return std::move(sent).take_error();
    Failing& entry = failing_[article_id.value];
    const bool new_text = entry.error != sent.error();
    entry.pause =
        entry.pause == std::chrono::steady_clock::duration{}
            ? std::chrono::steady_clock::duration(k_first_pause)
            : std::min<std::chrono::steady_clock::duration>(entry.pause * 2, k_longest_pause);
    entry.next_try = now + entry.pause;
    entry.error = sent.error();
    if (new_text) {
        auto held = db.lock();
        write_log(held, std::nullopt,
                  "article " + std::to_string(article_id.value) +
                      ": publishing failed, trying again later: " + sent.error());
    }
    return Error(sent.error());
}

bool SitePublishing::count_queue_items(Db& db) {
    return qv::count_queue_items(db);
}

Result<uint64_t> SitePublishing::sync_queue(Db& db) {
    return qv::sync_queue(db, *ports_.translations);
}

void SitePublishing::cancel_queue_item(Db& db, ArticleId article_id) {
    qv::cancel_queue_item(db, article_id);
}

bool SitePublishing::record_plugin_publication(Db& db, ArticleId article_id) {
    return qv::record_plugin_publication(db, ports_, article_id);
}

void SitePublishing::withdraw_before_delete(Db& db, ArticleId article_id) {
    if (auto withdrawn = withdraw_from_plugin(db, ports_, article_id)) {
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

Result<void> cancel_scheduled_article(Db& db, PublishPorts& ports, ArticleId article_id) {
    if (auto withdrawn = withdraw_from_plugin(db, ports, article_id)) {
        if (!withdrawn->ok()) return Error(withdrawn->error());
        return Ok();
    }
    return queue_cancel(db, *ports.translations, article_id);
}

Result<std::string> publish_article(App& app, Db& db, PublishPorts& ports, ArticleId article_id,
                                    bool as_draft) {
    auto sent = send_article_to_site(db, ports, article_id,
                                     as_draft ? std::optional<std::string>("draft") : std::nullopt);
    emit_data_changed(app);
    return sent;
}

Result<void> approve_brief(App& app, Db& db, PublishPorts& ports, BriefId brief_id,
                           bool publish_now) {
    std::optional<int64_t> article_id;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held,
                                                       "SELECT status, article_id FROM briefs "
                                                       "WHERE id=?1",
                                                       {brief_id}));
        if (rows.empty()) return Error("Brief not found");
        if (json_str_member(rows.front(), "status") != "pending_approval")
            return Error("Only briefs pending approval can be approved");
        QV_TRY(execute(held, "UPDATE briefs SET status=?2, approved_at=datetime('now') WHERE id=?1",
                       {brief_id, BriefStatus::Approved}));
        write_log(held, brief_id, "approved manually");
        article_id = json_int64(json_member(rows.front(), "article_id"));
    }
    Result<void> outcome = Ok();
    if (publish_now && article_id) {
        auto sent = send_article_to_site(db, ports, ArticleId(*article_id), std::nullopt);
        if (!sent.ok()) outcome = Error(sent.error());
    }
    // The brief is approved either way, so the lists must show it.
    emit_data_changed(app);
    return outcome;
}

} // namespace qv
