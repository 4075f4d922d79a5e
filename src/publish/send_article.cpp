#include "publish/send_article.h"

#include <optional>
#include <vector>

#include "links/links_pass.h"
#include "platform/ascii.h"
#include "platform/running_set.h"
#include "platform/time.h"
#include "platform/url.h"
#include "publish/deliveries.h"
#include "publish/enqueue.h"
#include "publish/payloads.h"
#include "publish/post_address.h"
#include "publish/product_data.h"
#include "publish/queue_client.h"
#include "publish/queue_leave.h"
#include "publish/site_rules.h"
#include "publish/slug_check.h"
#include "records/generation_helpers.h"
#include "records/open_markers.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_plugin_named_no_post =
    "The website did not name the post that holds the article, so it is not recorded as sent. "
    "Check that the address is the Quorvane plugin's, then try again.";

// The articles being published right now. A command and the background loop (or two clicks)
// must not send one article twice: the second run is refused instead.
RunningSet<ArticleId>& in_flight() {
    static RunningSet<ArticleId> articles;
    return articles;
}

void log_line(Db& db, const std::string& line) {
    auto held = db.lock();
    write_log(held, std::nullopt, line);
}

void log_picture_problems(Db& db, ArticleId id, const std::vector<std::string>& warnings) {
    if (warnings.empty()) return;
    log_line(db,
             "article " + std::to_string(id.value) + ": picture problems: " + join(warnings, "; "));
}

bool is_held(const std::string& status) {
    return status == "draft" || status == "pending";
}

// Whether the article's `publish_at` lies strictly after now; a missing or unreadable date is
// not later.
bool dated_later(Db& db, const Article& article) {
    if (!article.publish_at) return false;
    return is_after_now(parse_rfc3339(*article.publish_at), db.clock()).value_or(false);
}

std::string publication_status(Db& db, const Site& site,
                               const std::optional<std::string>& requested) {
    if (requested) return *requested;
    const std::string own = json_str_member(site.settings, "wordpress_status");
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

// The post's public address a receiver answers in `key` (the blog plugin's "url", the framework
// package's "permalink"), when it is a plain web address; "" otherwise.
std::string answered_address(const Json& answer, std::string_view key) {
    std::string address = json_str_member(answer, key);
    if (!is_plain_web_address(address)) return "";
    return address;
}

// Who gives the article the note of a failed send: the send (its reason), or the caller, which
// writes a text of its own for any failure.
enum class FailureNote { Reason, Callers };

// A delivery that failed: the site keeps what it had. The article keeps its status and carries
// the owner's text until a send succeeds; a published article's failed re-send is logged, since
// no loop tries it again and the site still shows the earlier version.
// A Conflict (the site's post holds another article now) says itself what the site shows.
Error failed_delivery(Db& db, ArticleId id, std::optional<ArticleStatus> previous_status,
                      const std::string& reason, ErrorKind kind, FailureNote note) {
    const bool was_public =
        previous_status == ArticleStatus::Published && kind != ErrorKind::Conflict;
    const std::string text =
        was_public
            ? "The website still shows the earlier version: the new one could not be sent (" +
                  reason + ")."
            : reason;
    auto held = db.lock();
    if (note == FailureNote::Reason)
        (void)execute(held, "UPDATE articles SET publish_note=?2 WHERE id=?1", {id, text});
    if (was_public)
        write_log(held, std::nullopt,
                  "article " + std::to_string(id.value) +
                      ": the new version did not reach the website, which keeps the earlier one: " +
                      reason);
    return Error(text, kind);
}

struct Delivered {
    std::string remote_id;
    // The post's public address: none keeps the one stored, "" drops it (a post that is not
    // public any more).
    std::optional<std::string> address;
    std::vector<std::string> warnings;
    // What the owner is told beside the warnings (the blog plugin reached past a block of its
    // address); "" for nothing.
    std::string notice;
    // What the site shows at the address, where the owner must change something on the site
    // (addresses on another host); answered beside the picture warnings, never logged as them.
    std::vector<std::string> address_notes;
};

Result<Delivered> deliver(const Site& site, const SentArticle& article, const std::string& platform,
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
        const std::string publish_at = article.article.publish_at.value_or("");
        const std::optional<std::string> date =
            publish_at.empty() ? std::nullopt : std::optional<std::string>(publish_at);
        QV_ASSIGN_OR_RETURN(PluginDelivery delivery,
                            post_plugin_article(site, build_wordpress_payload(site, article, status,
                                                                              future, date)));
        const Json& answer = delivery.answer;
        out.notice = std::move(delivery.notice);
        if (json_member(answer, "success") != Json(true)) {
            const std::string said = json_str_member(answer, "error");
            return Error(said.empty() ? std::string(k_not_the_plugin) : said);
        }
        // The plugin names the status WordPress gave the post. A post that is to be public now
        // and is not (a filter or the site held it back) is not recorded published; an older
        // plugin that names none has published it with its answer.
        if (published) {
            const std::string kept = json_str_member(answer, "post_status");
            if (!kept.empty() && kept != "publish")
                return Error("The website kept the post as \"" + kept +
                             "\" instead of making it public.");
        }
        // The post's address stays with the article while the post is public or scheduled; a
        // draft's address shows nothing to a reader.
        const std::string post_status = json_str_member(answer, "post_status");
        const bool shown = post_status.empty()
                               ? !is_held(status)
                               : post_status == "publish" || post_status == "future";
        if (!shown)
            out.address = "";
        else if (std::string address = answered_address(answer, "url"); !address.empty())
            out.address = std::move(address);
        out.warnings = response_image_warnings(answer);
        out.remote_id = plugin_post_id(answer);
        // Without the post's id the app could neither find the post again nor say that the site
        // holds the article.
        if (out.remote_id.empty()) return Error(std::string(k_plugin_named_no_post));
        return out;
    }
    QV_ASSIGN_OR_RETURN(Json answer, send_ingest_article(site, article, published));
    out.warnings = response_image_warnings(answer);
    out.remote_id = ingest_post_id(answer);
    if (std::string address = answered_address(answer, "permalink"); !address.empty())
        out.address = std::move(address);
    if (platform == k_platform_laravel)
        if (auto note = foreign_address_note(site, answer)) out.address_notes.push_back(*note);
    return out;
}

// The post a send goes to: the article's post on the site, a new one the site makes, or the
// article's post that the owner put in the blog plugin's trash, taken out again.
enum class Post { Stored, New, Restored };

Result<std::string> send_claimed(Db& db, PublishParts& parts, ArticleId id,
                                 const std::optional<std::string>& requested,
                                 FailureNote note = FailureNote::Reason, Post post = Post::Stored) {
    const std::string article_text = std::to_string(id.value);
    if (auto linked = internal_links_pass(db, id, parts.experience.get()); !linked.ok())
        log_line(db, "article " + article_text + ": internal link check failed: " + linked.error());

    SentArticle article;
    Site site;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(auto found, find_named_article(held, id));
        if (!found) return Error("Article not found");
        article = with_receiver_data(held, std::move(*found));
        QV_ASSIGN_OR_RETURN(site, load_site(held, article.article.site_id));
    }
    // The stored post is forgotten only by the success below, which records the new post in its
    // place: a send that fails leaves the article with the post it had.
    if (post == Post::New) {
        article.article.wordpress_post_id.reset();
        article.article.wordpress_url.clear();
        article.trashed_post = "new";
    }
    if (post == Post::Restored) article.trashed_post = "restore";
    const std::string status = publication_status(db, site, requested);
    const bool held_status = is_held(status);
    const std::string platform = site_platform_settings(site);
    const bool later = !held_status && dated_later(db, article.article);

    // Open markers are checked before anything changes, so a refused publish leaves the queue
    // item and the article as they were.
    if (status == "publish") {
        const auto markers = find_open_markers(article.article.content);
        if (!markers.empty()) return Error(open_markers_refusal(markers), ErrorKind::Invalid);
    }
    // The site would file it under another article's post, or refuse it.
    QV_ASSIGN_OR_RETURN(auto holder, article_with_same_slug(db, site, id, article.article.slug,
                                                            SlugHolders::OnTheSite));
    if (holder) return Error(slug_taken_text(article.article.slug, *holder), ErrorKind::Invalid);

    if (later) {
        const bool configured = queue_configured(db);
        // A framework site joins the queue with its first future-dated article, as the blog
        // plugin does: before that it has no link for `queue_site_linked` to find.
        if (configured && (queue_site_linked(db, site) || platform == k_platform_laravel)) {
            auto queued = enqueue_article(db, article, site);
            if (queued.ok()) {
                log_picture_problems(db, id, *queued);
                auto held = db.lock();
                QV_TRY(execute(held,
                               "UPDATE articles SET status='scheduled', "
                               "published_at=datetime('now'), publish_note='' WHERE id=?1",
                               {id}));
                return join(*queued, "\n");
            }
            // A framework package without the queue-link route keeps the direct road: the site
            // gets the article unpublished now and the loop publishes it on its date.
            if (platform != k_platform_laravel || queued.error_kind() != ErrorKind::Unavailable) {
                log_line(db, "article " + article_text + " not queued: " + queued.error());
                // The article says why, as after any failed send, until one succeeds.
                if (note == FailureNote::Reason) {
                    auto held = db.lock();
                    (void)execute(held, "UPDATE articles SET publish_note=?2 WHERE id=?1",
                                  {id, queued.error()});
                }
                return Error(queued.error());
            }
            log_line(db, "article " + article_text +
                             ": the framework package on this site cannot take deliveries from "
                             "the hosted queue yet, so it goes to the site now and is published "
                             "on its date");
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
        RehostedArticle rehosted = inline_pixabay_images(std::move(article), db.clock());
        article = std::move(rehosted.article);
        warnings = std::move(rehosted.warnings);
        if (platform == k_platform_wordpress && has_inline_pictures(article.article))
            if (auto warning = check_plugin_version(site)) warnings.push_back(*warning);
    }
    auto sent = deliver(site, article, platform, status, future);
    if (!sent.ok())
        return failed_delivery(db, id, article.article.status, sent.error(), sent.error_kind(),
                               note);
    Delivered delivered = std::move(sent).value();
    // A new post's address replaces the old post's, also by none.
    if (post == Post::New && !delivered.address) delivered.address = "";
    warnings.insert(warnings.end(), delivered.warnings.begin(), delivered.warnings.end());
    log_picture_problems(db, id, warnings);
    if (!delivered.notice.empty()) {
        log_line(db, "article " + article_text + ": " + delivered.notice);
        // The notice leads the answer, the picture problems follow it line by line.
        warnings.insert(warnings.begin(), delivered.notice);
    }

    const bool later_now = !held_status && dated_later(db, article.article);
    const bool live = !held_status && !later_now;
    {
        // The article and its brief become published together: a brief left behind would be
        // approved again, or its run's decision would take the live article back.
        auto held = db.lock();
        const ArticleStatus recorded = held_status ? ArticleStatus::WpDraft
                                       : later_now ? ArticleStatus::Scheduled
                                                   : ArticleStatus::Published;
        QV_TRY(in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
            QV_TRY(execute(tx,
                           "UPDATE articles SET status=?1, wordpress_post_id=?2, "
                           "published_at=datetime('now'), publish_note='', wordpress_url="
                           "CASE WHEN ?5 THEN ?4 ELSE wordpress_url END WHERE id=?3",
                           {recorded, delivered.remote_id, id, delivered.address.value_or(""),
                            delivered.address ? 1 : 0}));
            if (held_status) {
                write_log(tx, std::nullopt,
                          "sent article " + article_text + " to " + platform_name(platform) +
                              " as " + status + " (" +
                              remote_id_label(platform, delivered.remote_id) + ")");
            } else if (live) {
                QV_TRY(execute(tx,
                               "UPDATE briefs SET status=?2, published_at=datetime('now') WHERE "
                               "article_id=?1",
                               {id, BriefStatus::Published}));
                write_log(tx, std::nullopt,
                          "published article " + article_text + " (" +
                              remote_id_label(platform, delivered.remote_id) + ")");
            }
            return Ok();
        }));
    }
    // A framework site shows its posts only through a route of the host application's: a post
    // the site cannot show is stored, not public, and the owner is told what to add. An address
    // on another host is not opened (it may be this computer's own localhost).
    if (live && platform == k_platform_laravel && delivered.address &&
        !delivered.address->empty() && delivered.address_notes.empty())
        if (auto note = unshown_post_note(*delivered.address, article.article.title))
            delivered.address_notes.push_back(*note);
    for (const std::string& note : delivered.address_notes)
        log_line(db, "article " + article_text + ": " + note);
    if (live) {
        const SiteId site_id = article.article.site_id;
        if (parts.translations->site_language_versions(db, site_id))
            (void)parts.translations->send_translations(db, id, std::nullopt);
    }
    warnings.insert(warnings.end(), delivered.address_notes.begin(), delivered.address_notes.end());
    return join(warnings, "\n");
}

// What is known of an article that the blog plugin holds with a later date of its own.
struct PluginScheduled {
    std::string remote_id;
    SiteId site_id{0};
};

// The article when the blog plugin holds it with its own date: sent with status "future", so it
// is "scheduled" with a remote post id, on a blog-plugin site, and no hosted-queue item of it is
// open (the queue's own items come home through the queue sync).
std::optional<PluginScheduled> plugin_scheduled(Db::Locked& held, ArticleId id) {
    auto rows = query_json_rows(
        held,
        "SELECT a.wordpress_post_id, a.site_id FROM articles a WHERE a.id=?1 AND a.status=?2 AND "
        "COALESCE(a.wordpress_post_id,'')<>'' AND NOT EXISTS (SELECT 1 FROM queue_items q WHERE "
        "q.article_id=a.id AND q.status IN " +
            std::string(k_open_queue_statuses) + ")",
        {id, ArticleStatus::Scheduled});
    if (!rows.ok() || rows->empty()) return std::nullopt;
    PluginScheduled found{json_str_member(rows->front(), "wordpress_post_id"),
                          SiteId(json_int64(json_member(rows->front(), "site_id")).value_or(0))};
    auto site = load_site(held, found.site_id);
    if (!site.ok() || site_platform_settings(*site) != k_platform_wordpress) return std::nullopt;
    return found;
}

// Holds the article's publication slot for one run; `held` is false while another run has it.
struct Claim {
    explicit Claim(ArticleId article) : slot(in_flight().claim(article)), held(slot.has_value()) {}
    std::optional<RunningSet<ArticleId>::Claim> slot;
    bool held;
};

} // namespace

namespace {

// Whether the blog plugin holds the article with its own date and that date is due now (or, with
// DateIs::Later, still ahead).
enum class DateIs { Due, Later };
bool plugin_holds_dated(Db& db, ArticleId article_id, DateIs when) {
    auto held = db.lock();
    if (!plugin_scheduled(held, article_id)) return false;
    const std::string compare = when == DateIs::Due ? "<=" : ">";
    auto dated = query_int(held,
                           "SELECT COUNT(*) FROM articles WHERE id=?1 AND publish_at IS NOT NULL "
                           "AND publish_at " +
                               compare + " ?2",
                           {article_id, rfc3339_utc(db.clock().utc_now())});
    return dated.ok() && dated->value_or(0) == 1;
}

} // namespace

bool plugin_post_due(Db& db, ArticleId article_id) {
    return plugin_holds_dated(db, article_id, DateIs::Due);
}

Result<std::string> make_plugin_post_public(Db& db, PublishParts& parts, ArticleId article_id) {
    Claim claim(article_id);
    if (!claim.held) return Error(k_publish_in_progress, ErrorKind::Busy);
    // A run that ended meanwhile may have published the article or taken it back.
    if (!plugin_post_due(db, article_id))
        return Error("The article is no longer waiting on the website.", ErrorKind::NotFound);
    // WordPress publishes a dated post only when its own scheduler runs, which on many sites it
    // never does. Sent again with status "publish", the plugin finds its post by the brief number
    // and publishes it; the answer says whether the post is public now.
    return send_claimed(db, parts, article_id, std::string("publish"));
}

std::optional<Result<std::string>> withdraw_from_plugin(Db& db, PublishParts& parts,
                                                        ArticleId article_id) {
    const auto held_by_plugin = [&] {
        auto held = db.lock();
        return plugin_scheduled(held, article_id).has_value();
    };
    if (!held_by_plugin()) return std::nullopt;
    Claim claim(article_id);
    if (!claim.held) return Result<std::string>(Error(k_publish_in_progress, ErrorKind::Busy));
    // A run that ended meanwhile may have published the article or taken it back.
    if (!held_by_plugin()) return std::nullopt;
    // The plugin finds its post again by the article's brief number and turns it into a draft,
    // which WordPress never publishes on the old date.
    auto sent = send_claimed(db, parts, article_id, std::string("draft"));
    if (!sent.ok()) return sent;
    auto held = db.lock();
    (void)execute(held, "UPDATE articles SET publish_at=NULL WHERE id=?1 AND status=?2",
                  {article_id, ArticleStatus::WpDraft});
    return sent;
}

std::optional<Result<std::string>> send_moved_date_to_plugin(Db& db, PublishParts& parts,
                                                             ArticleId article_id) {
    if (!plugin_holds_dated(db, article_id, DateIs::Later)) return std::nullopt;
    Claim claim(article_id);
    if (!claim.held) return Result<std::string>(Error(k_publish_in_progress, ErrorKind::Busy));
    // A run that ended meanwhile may have published the article or taken it back.
    if (!plugin_holds_dated(db, article_id, DateIs::Later)) return std::nullopt;
    auto sent = send_claimed(db, parts, article_id, std::nullopt, FailureNote::Callers);
    if (!sent.ok()) {
        auto held = db.lock();
        (void)execute(held, "UPDATE articles SET publish_note=?2 WHERE id=?1",
                      {article_id, "The website still has the earlier date: the new one could "
                                   "not be sent (" +
                                       sent.error() +
                                       "). The app sends it again until the website takes it."});
    }
    return sent;
}

namespace {

// The due time of the article's open hosted-queue item when it is not the article's date, and the
// date still lies ahead; none otherwise.
std::optional<std::string> queue_due_before_move(Db& db, ArticleId article_id) {
    auto held = db.lock();
    auto rows = query_json_rows(
        held,
        "SELECT q.due_at FROM articles JOIN queue_items q ON q.article_id=articles.id WHERE "
        "articles.id=?1 AND articles.status=?2 AND articles.publish_at > ?3 AND " +
            std::string(k_queue_holds_at_other_time),
        {article_id, ArticleStatus::Scheduled, rfc3339_utc(db.clock().utc_now())});
    if (!rows.ok() || rows->empty()) return std::nullopt;
    return json_str_member(rows->front(), "due_at");
}

} // namespace

std::optional<Result<std::string>> send_moved_date_to_queue(Db& db, PublishParts& parts,
                                                            ArticleId article_id) {
    // Without a queue the item cannot be replaced: at its date the loop sends the article itself.
    if (!queue_configured(db) || !queue_due_before_move(db, article_id)) return std::nullopt;
    Claim claim(article_id);
    if (!claim.held) return Result<std::string>(Error(k_publish_in_progress, ErrorKind::Busy));
    // A run that ended meanwhile may have handed the date over, published or taken it back.
    const auto earlier = queue_due_before_move(db, article_id);
    if (!earlier) return std::nullopt;
    // The queue replaces its item of the article when it is handed over again, so that there is
    // no moment in which the queue holds neither date.
    auto sent = send_claimed(db, parts, article_id, std::nullopt, FailureNote::Callers);
    if (sent.ok()) return sent;
    // The earlier item would go out before the date the owner chose: it leaves the queue, and the
    // article waits for the next hand-over with its note. One due later than the new date stays;
    // should the hand-over still fail then, the loop sends the article itself at its date.
    std::string publish_at;
    {
        auto held = db.lock();
        auto rows =
            query_json_rows(held, "SELECT publish_at FROM articles WHERE id=?1", {article_id});
        if (rows.ok() && !rows->empty()) publish_at = json_str_member(rows->front(), "publish_at");
    }
    const auto due = parse_rfc3339(*earlier);
    const auto chosen = parse_rfc3339(publish_at);
    bool withdrawn = false;
    if (due && chosen && *due < *chosen) {
        cancel_queue_item(db, article_id);
        withdrawn = queue_item_status(db, article_id) == std::optional<std::string>("cancelled");
    }
    const std::string note =
        withdrawn ? "The hosted queue did not take the new date (" + sent.error() +
                        "), so the article was taken out of the queue and does not go out on the "
                        "earlier date. The app hands it to the queue again until the queue takes "
                        "it."
                  : "The hosted queue still has the earlier date: the new one could not be sent (" +
                        sent.error() + "). The app sends it again until the queue takes it.";
    auto held = db.lock();
    (void)execute(held, "UPDATE articles SET publish_note=?2 WHERE id=?1", {article_id, note});
    return sent;
}

Result<std::string> send_article_to_site(Db& db, PublishParts& parts, ArticleId article_id,
                                         const std::optional<std::string>& requested_status) {
    Claim claim(article_id);
    if (!claim.held) return Error(k_publish_in_progress, ErrorKind::Busy);
    return send_claimed(db, parts, article_id, requested_status);
}

Result<std::string> send_article_as_new_post(Db& db, PublishParts& parts, ArticleId article_id) {
    Claim claim(article_id);
    if (!claim.held) return Error(k_publish_in_progress, ErrorKind::Busy);
    return send_claimed(db, parts, article_id, std::nullopt, FailureNote::Reason, Post::New);
}

Result<std::string> send_article_restoring_post(Db& db, PublishParts& parts, ArticleId article_id) {
    Claim claim(article_id);
    if (!claim.held) return Error(k_publish_in_progress, ErrorKind::Busy);
    return send_claimed(db, parts, article_id, std::nullopt, FailureNote::Reason, Post::Restored);
}

} // namespace qv
