#include "publish/send_article.h"

#include <mutex>
#include <set>
#include <vector>

#include "platform/time.h"
#include "publish/deliveries.h"
#include "publish/enqueue.h"
#include "publish/payloads.h"
#include "publish/queue_client.h"
#include "publish/queue_leave.h"
#include "publish/site_rules.h"
#include "records/generation_helpers.h"
#include "records/open_markers.h"
#include "store/store.h"

namespace qv {

namespace {

// The articles being published right now. A command and the background loop (or two clicks)
// must not send one article twice: the second run is refused instead.
class ArticlesInFlight {
public:
    bool claim(ArticleId id) {
        std::lock_guard lock(mutex_);
        return ids_.insert(id.value).second;
    }
    void release(ArticleId id) {
        std::lock_guard lock(mutex_);
        ids_.erase(id.value);
    }

private:
    std::mutex mutex_;
    std::set<int64_t> ids_;
};

ArticlesInFlight& in_flight() {
    static ArticlesInFlight articles;
    return articles;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += separator;
        out += texts[i];
    }
    return out;
}

void log_line(Db& db, const std::string& line) {
    auto held = db.lock();
    write_log(held, std::nullopt, line);
}

void log_picture_problems(Db& db, ArticleId id, const std::vector<std::string>& warnings) {
    if (warnings.empty()) return;
    log_line(db, "article " + std::to_string(id.value) + ": picture problems: " +
                     joined(warnings, "; "));
}

bool is_held(const std::string& status) { return status == "draft" || status == "pending"; }

// Whether the article's `publish_at` lies strictly after now; a missing or unreadable date is
// not later.
bool dated_later(Db& db, const Json& article) {
    const Json& at = json_member(article, "publish_at");
    if (!at.is_string()) return false;
    return is_after_now(parse_rfc3339(at.get_ref<const std::string&>()), db.clock())
        .value_or(false);
}

std::string publication_status(Db& db, const Json& site,
                               const std::optional<std::string>& requested) {
    if (requested) return *requested;
    const Json settings = parse_json_member(site, "settings");
    const std::string own = json_str_member(settings, "wordpress_status");
    if (own == "draft" || own == "publish" || own == "pending") return own;
    auto held = db.lock();
    return get_setting(held, "wordpress_status").value_or("publish");
}

// An integer member written in decimal; none for fractions and values beyond int64.
std::optional<std::string> integer_text(const Json& answer, std::string_view key) {
    if (auto number = json_int64(json_member(answer, key))) return std::to_string(*number);
    return std::nullopt;
}

std::string plugin_post_id(const Json& answer) {
    if (auto text = json_optional_str(answer, "wordpress_post_id")) return *text;
    if (auto number = integer_text(answer, "wordpress_post_id")) return *number;
    if (auto number = integer_text(answer, "post_id")) return *number;
    return "";
}

std::string ingest_post_id(const Json& answer) {
    if (auto number = integer_text(answer, "post_id")) return *number;
    return json_optional_str(answer, "post_id").value_or("");
}

struct Delivered {
    std::string remote_id;
    std::vector<std::string> warnings;
};

Result<Delivered> deliver(const Json& site, const Json& article, const std::string& platform,
                          const std::string& status, bool future) {
    const bool published = status == "publish" && !future;
    Delivered out;
    if (platform == k_platform_custom) {
        const std::string sent = future ? "future" : is_held(status) ? status : "publish";
        QV_ASSIGN_OR_RETURN(CustomAnswer answer,
                            send_custom_request(article, site, published, sent));
        const std::string id_path = json_str_member(custom_settings(site), "id_path");
        out.remote_id = response_post_id(answer.answer, id_path).value_or("");
        return out;
    }
    if (platform == k_platform_wordpress) {
        const std::string publish_at = json_str_member(article, "publish_at");
        const std::optional<std::string> date =
            publish_at.empty() ? std::nullopt : std::optional<std::string>(publish_at);
        QV_ASSIGN_OR_RETURN(Json answer,
                            post_signed_json(site, build_wordpress_payload(site, article, status,
                                                                           future, date)));
        out.warnings = response_image_warnings(answer);
        out.remote_id = plugin_post_id(answer);
        return out;
    }
    QV_ASSIGN_OR_RETURN(Json answer, send_ingest_article(site, article, published));
    out.warnings = response_image_warnings(answer);
    out.remote_id = ingest_post_id(answer);
    return out;
}

Result<std::string> send_claimed(Db& db, CoreServices& services, ArticleId id,
                                 const std::optional<std::string>& requested) {
    const std::string article_text = std::to_string(id.value);
    if (auto linked = services.links->internal_links_pass(db, id); !linked.ok())
        log_line(db, "article " + article_text + ": internal link check failed: " +
                         linked.error());

    Json article, site;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(
            auto rows,
            query_json_rows(held,
                            "SELECT a.*, (SELECT name FROM clusters WHERE id=a.cluster_id) AS "
                            "cluster_name, (SELECT name FROM categories WHERE id=a.category_id) "
                            "AS category_name FROM articles a WHERE a.id=?1",
                            {id}));
        if (rows.empty()) return Error("Article not found");
        article = std::move(rows.front());
        QV_ASSIGN_OR_RETURN(
            site, get_site(held, SiteId(json_int64(json_member(article, "site_id")).value_or(0))));
    }
    const std::string status = publication_status(db, site, requested);
    const bool held_status = is_held(status);
    const std::string platform = site_platform_settings(site);
    const bool later = !held_status && dated_later(db, article);

    // Open markers are checked before anything changes, so a refused publish leaves the queue
    // item and the article as they were.
    if (status == "publish") {
        const auto markers = find_open_markers(json_str_member(article, "content"));
        if (!markers.empty()) return Error(open_markers_refusal(markers));
    }

    if (later) {
        const bool configured = queue_configured(db);
        if (configured && queue_site_linked(db, site)) {
            auto queued = enqueue_article(db, article, site);
            if (!queued.ok()) {
                log_line(db, "article " + article_text + " not queued: " + queued.error());
                return Error(queued.error());
            }
            log_picture_problems(db, id, *queued);
            auto held = db.lock();
            QV_TRY(execute(held,
                           "UPDATE articles SET status='scheduled', published_at=datetime('now') "
                           "WHERE id=?1",
                           {id}));
            return joined(*queued, "\n");
        }
        if (!configured && platform == k_platform_wordpress)
            log_line(db, "article " + article_text +
                             ": no hosted queue is configured, so it goes to the blog plugin "
                             "now with its date and the plugin schedules it");
    }

    cancel_queue_item(db, id);

    const bool future = status == "publish" && later;
    std::vector<std::string> warnings;
    if (platform != k_platform_custom) {
        RehostedArticle rehosted = inline_pixabay_images(article, db.clock());
        article = std::move(rehosted.article);
        warnings = std::move(rehosted.warnings);
        if (platform == k_platform_wordpress && has_inline_pictures(article))
            if (auto warning = check_plugin_version(site)) warnings.push_back(*warning);
    }
    QV_ASSIGN_OR_RETURN(Delivered delivered, deliver(site, article, platform, status, future));
    warnings.insert(warnings.end(), delivered.warnings.begin(), delivered.warnings.end());
    log_picture_problems(db, id, warnings);

    const bool later_now = !held_status && dated_later(db, article);
    const bool live = !held_status && !later_now;
    {
        auto held = db.lock();
        const ArticleStatus recorded = held_status ? ArticleStatus::WpDraft
                                       : later_now ? ArticleStatus::Scheduled
                                                   : ArticleStatus::Published;
        QV_TRY(execute(held,
                       "UPDATE articles SET status=?1, wordpress_post_id=?2, "
                       "published_at=datetime('now') WHERE id=?3",
                       {recorded, delivered.remote_id, id}));
        if (held_status) {
            write_log(held, std::nullopt,
                      "sent article " + article_text + " to WordPress as " + status +
                          " (wordpress id " + delivered.remote_id + ")");
        } else if (live) {
            (void)execute(held,
                          "UPDATE briefs SET status=?2, published_at=datetime('now') WHERE "
                          "article_id=?1",
                          {id, BriefStatus::Published});
            write_log(held, std::nullopt,
                      "published article " + article_text + " (wordpress id " +
                          delivered.remote_id + ")");
        }
    }
    if (live) {
        const SiteId site_id(json_int64(json_member(article, "site_id")).value_or(0));
        if (services.translations->site_language_versions(db, site_id))
            (void)services.translations->send_translations(db, id, std::nullopt);
    }
    return joined(warnings, "\n");
}

} // namespace

Result<std::string> send_article_to_site(Db& db, CoreServices& services, ArticleId article_id,
                                         const std::optional<std::string>& requested_status) {
    if (!in_flight().claim(article_id)) return Error(k_publish_in_progress);
    struct Release {
        ArticleId id;
        ~Release() { in_flight().release(id); }
    } release{article_id};
    return send_claimed(db, services, article_id, requested_status);
}

} // namespace qv
