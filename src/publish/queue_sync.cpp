#include "publish/queue_sync.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "publish/deliveries.h"
#include "publish/queue_client.h"
#include "publish/site_rules.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::array<std::string_view, 6> k_queue_statuses = {
    "queued", "leased", "failed", "delivered", "returned", "cancelled",
};

// The background loop and "Check now" may start a sync at the same moment. Run side by side,
// both would see the same stored status and act on one change twice (two log lines, the
// translations sent twice), so syncs take turns.
std::mutex& sync_turn() {
    static std::mutex turn;
    return turn;
}

bool is_queue_status(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    for (auto status : k_queue_statuses)
        if (text == status) return true;
    return false;
}

// The first service item of that reference.
const Json* find_item(const Json& items, const std::string& article_ref) {
    for (const auto& item : items) {
        const Json& ref = json_member(item, "article_ref");
        if (ref.is_string() && ref.get_ref<const std::string&>() == article_ref) return &item;
    }
    return nullptr;
}

std::optional<std::string> non_empty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

void copy_last_seen(Db& db, const Json& sites) {
    if (!sites.is_array()) return;
    auto held = db.lock();
    for (const auto& site : sites) {
        (void)execute(held, "UPDATE queue_sites SET last_seen_at=?2 WHERE queue_site_id=?1",
                      {value_as_string(json_member(site, "site_id")),
                       json_optional_str(site, "last_seen_at")});
    }
}

// The queue names only the post's id: the blog plugin tells where the post stands, which the
// article keeps as its address. A failure leaves the address as it was, with a log line.
void keep_plugin_post_address(Db& db, const Site& site, ArticleId article_id,
                              const std::string& post_id) {
    auto post = read_plugin_post(site, post_id);
    auto held = db.lock();
    if (!post.ok()) {
        write_log(held, std::nullopt,
                  "article " + std::to_string(article_id.value) + ": the address of post " +
                      post_id + " could not be read from the website: " + post.error());
        return;
    }
    if (post->url.empty()) return;
    (void)execute(held, "UPDATE articles SET wordpress_url=?2 WHERE id=?1 AND wordpress_post_id=?3",
                  {article_id, post->url, post_id});
}

void mark_delivered(Db& db, ArticleTranslations& translations, ArticleId article_id,
                    const std::optional<std::string>& post_id) {
    std::optional<int64_t> site_id;
    Result<Site> row = Error("");
    {
        auto held = db.lock();
        // The article and its brief become published together, or neither does.
        const bool recorded =
            in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
                QV_TRY(execute(tx,
                               "UPDATE articles SET status='published', "
                               "wordpress_post_id=COALESCE(NULLIF(?1,''),wordpress_post_id), "
                               "published_at=datetime('now') WHERE id=?2",
                               {post_id.value_or(""), article_id}));
                QV_TRY(execute(tx,
                               "UPDATE briefs SET status='published', published_at=datetime('now') "
                               "WHERE article_id=?1",
                               {article_id}));
                return Ok();
            }).ok();
        auto site = query_int(held, "SELECT site_id FROM articles WHERE id=?1", {article_id});
        if (site.ok()) site_id = *site;
        row = site_id ? load_site(held, SiteId(*site_id)) : Result<Site>(Error(""));
        const std::string platform =
            row.ok() ? site_platform_settings(*row) : std::string(k_platform_wordpress);
        if (recorded)
            write_log(held, std::nullopt,
                      "published article " + std::to_string(article_id.value) + " (" +
                          remote_id_label(platform, post_id.value_or("")) + ")");
    }
    if (row.ok() && post_id && site_platform_settings(*row) == k_platform_wordpress)
        keep_plugin_post_address(db, *row, article_id, *post_id);
    if (site_id && translations.site_language_versions(db, SiteId(*site_id)))
        (void)translations.send_translations(db, article_id, std::nullopt);
}

} // namespace

Result<uint64_t> sync_queue(Db& db, ArticleTranslations& translations) {
    std::lock_guard turn(sync_turn());
    if (!queue_configured(db)) return uint64_t{0};

    QueueOutcome listed = queue_request(db, "/articles/list", Json::object());
    if (!listed.ok()) return Error(listed.error->message);
    const Json& answer = listed.answer;

    copy_last_seen(db, json_member(answer, "sites"));
    const Json& items_member = json_member(answer, "items");
    const Json items = items_member.is_array() ? items_member : Json::array();

    std::vector<Json> rows;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(
            rows, query_json_rows(held, "SELECT article_id, article_ref, status, last_error FROM "
                                        "queue_items"));
    }

    uint64_t changed = 0;
    for (const auto& row : rows) {
        auto id = json_int64(json_member(row, "article_id"));
        if (!id) continue;
        const ArticleId article_id(*id);
        const Json* item = find_item(items, json_str_member(row, "article_ref"));
        if (!item || !is_queue_status(json_member(*item, "status"))) continue;

        const std::string status = json_str_member(*item, "status");
        const std::optional<std::string> last_error =
            non_empty(json_str_member(*item, "last_error"));
        const std::optional<std::string> post_id =
            non_empty(value_as_string(json_member(*item, "wp_post_id")));
        const std::optional<std::string> due_at = json_optional_str(*item, "due_at");
        const std::optional<std::string> delivered_at = json_optional_str(*item, "delivered_at");
        const int64_t attempts = json_int64(json_member(*item, "attempts")).value_or(0);

        {
            auto held = db.lock();
            (void)execute(
                held,
                "UPDATE queue_items SET status=?2, due_at=COALESCE(?3,due_at), "
                "last_error=?4, attempts=?5, wp_post_id=COALESCE(?6,wp_post_id), "
                "delivered_at=COALESCE(?7,delivered_at), last_synced=datetime('now') "
                "WHERE article_id=?1",
                {article_id, status, due_at, last_error, attempts, post_id, delivered_at});
        }

        const std::string old_status = json_str_member(row, "status");
        const std::optional<std::string> old_error = json_optional_str(row, "last_error");
        if (status != old_status || last_error != old_error) ++changed;
        if (status == old_status) continue;

        if (status == "delivered") {
            mark_delivered(db, translations, article_id, post_id);
        } else if (status == "returned" || status == "cancelled") {
            unschedule_article(db, article_id);
            auto held = db.lock();
            write_log(held, std::nullopt,
                      "article " + std::to_string(article_id.value) + ": hosted queue status " +
                          status + ", back to not scheduled");
        } else if (status == "failed") {
            auto held = db.lock();
            // The blog plugin refused it for its post in the trash: the editor asks the owner,
            // as after a direct send.
            if (auto trashed = trashed_post_in_refusal(last_error.value_or("")))
                (void)execute(held, "UPDATE articles SET publish_note=?2 WHERE id=?1",
                              {article_id, post_in_trash_text(*trashed)});
            write_log(held, std::nullopt,
                      "article " + std::to_string(article_id.value) +
                          ": delivery failed: " + last_error.value_or(""));
        }
    }
    return changed;
}

namespace {

// The article's title and status come from the articles' list index, and the items lead the
// join: read from the article rows, both stand after the body and its overflow pages.
constexpr std::string_view k_queue_status_sql =
    "SELECT q.article_id, q.site_id, q.status AS queue_status, q.due_at, q.last_error, "
    "q.attempts, q.last_synced, q.delivered_at, q.wp_post_id, a.title, a.status AS "
    "article_status, s.name AS site_name, qs.last_seen_at AS site_last_seen FROM queue_items q "
    "CROSS JOIN articles a INDEXED BY articles_list ON a.id=q.article_id JOIN sites s ON "
    "s.id=q.site_id LEFT JOIN queue_sites qs ON qs.site_id=q.site_id ORDER BY CASE WHEN "
    "q.status IN ('queued','leased','failed') THEN 0 ELSE 1 END, q.due_at";

} // namespace

Result<std::vector<Json>> queue_status(Db& db) {
    auto held = db.read();
    return query_json_rows(held, k_queue_status_sql);
}

Result<std::string> queue_status_text(Db& db) {
    auto held = db.read();
    // The number of items sizes the answer once instead of growing it step by step; only a
    // hint (an item whose article is gone is not listed).
    auto count = query_int(held, "SELECT COUNT(*) FROM queue_items");
    const int64_t rows = count.ok() ? count->value_or(0) : 0;
    return query_json_rows_text(held, k_queue_status_sql, {},
                                static_cast<size_t>(std::max<int64_t>(rows, 0)));
}

} // namespace qv
