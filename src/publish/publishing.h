#pragma once
// Publishing as the workflows drive it, backed by the real sending and the hosted-queue client,
// and the publish commands' work.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/result.h"
#include "publish/send_article.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// The background roads (the loop's due articles, the brief task) publish through this. A
// scheduled article whose publication fails is not tried again every 30 s: it waits 5 minutes,
// doubling up to 6 hours, and every failed try writes one log line. Saving the site's settings
// ends the pause of its articles. The calls are virtual so that a test of the workflows can
// record them.
class SitePublishing {
public:
    static constexpr std::chrono::minutes k_first_pause{5};
    static constexpr std::chrono::hours k_longest_pause{6};

    // Sends with parts of its own: no own-experience measure, the program's translations.
    SitePublishing() : parts_(own_parts_) {}
    // `parts` belongs to the bundle this service is part of; it outlives the service.
    explicit SitePublishing(PublishParts& parts) : parts_(parts) {}
    virtual ~SitePublishing() = default;

    virtual Result<void> publish_scheduled_article_task(Db& db, ArticleId article_id);
    // Whether at least one hosted-queue item is queued, leased or failed.
    virtual bool count_queue_items(Db& db);
    // Mirrors the hosted queue; the number of items whose status changed.
    virtual Result<uint64_t> sync_queue(Db& db);
    // Takes an open item of the article out of the hosted queue; never fails.
    virtual void cancel_queue_item(Db& db, ArticleId article_id);
    // A due scheduled article that the blog plugin holds with its date: sent again so that the
    // post is public (`make_plugin_post_public`), with the same pauses after a failure. A
    // NotFound error, and nothing sent, for an article that does not wait so.
    virtual Result<void> publish_plugin_scheduled(Db& db, ArticleId article_id);
    // The owner saved the site's settings: its articles that wait after a failed send are tried
    // again on the next cycle.
    virtual void site_settings_saved(Db& db, SiteId site_id);
    // Before the article is deleted: a blog-plugin post that still waits for its date becomes a
    // draft on the site (a failure is logged and the deletion goes on); else its open item
    // leaves the hosted queue. Never fails.
    virtual void withdraw_before_delete(Db& db, ArticleId article_id);
    // The owner saved the article with another date: the hosted queue that holds the article at
    // another time gets it again with the new date (`send_moved_date_to_queue`), and a
    // blog-plugin post that waits for the old one gets the new date (`send_moved_date_to_plugin`),
    // at once. Never fails; a failed send is noted on the article and logged, and waits as a
    // failed background send does.
    virtual void article_date_moved(Db& db, ArticleId article_id);
    // A scheduled article dated later whose last send failed (its note says why) and that no
    // hosted-queue item holds: the blog plugin's post still has an earlier date, or the site has
    // not taken the article at all; or one that the hosted queue holds at another time than its
    // date. Sent again, with the same pauses after a failure; a NotFound error, and nothing sent,
    // for an article that does not wait so.
    virtual Result<void> publish_failed_dated(Db& db, ArticleId article_id);
    // When an article that waits after a failed background send is tried next (UTC, RFC 3339);
    // none when it does not wait so.
    virtual std::optional<std::string> next_try(Db& db, ArticleId article_id);

private:
    // Whether a send waits out the pause after an earlier failure (the background roads) or goes
    // at once (the owner's own save).
    enum class Pause { Respected, Skipped };
    // Runs `send` and keeps the article's pauses; a failure is logged as "{what_failed}, trying
    // again later", with `what_failed` read after `send` ran.
    Result<void> send_with_pause(Db& db, ArticleId article_id,
                                 const std::function<Result<std::string>()>& send, Pause pause,
                                 const std::string& what_failed);
    struct Failing {
        std::string error;
        // What the last failed try was, as its log line says.
        std::string what_failed;
        std::chrono::steady_clock::duration pause{};
        std::chrono::steady_clock::time_point next_try{};
    };
    PublishParts own_parts_;
    PublishParts& parts_;
    std::mutex mutex_;
    std::map<int64_t, Failing> failing_;
};

// The command `publish_article`: sends the article now (as a draft when asked); the picture
// warnings or the error. Emits "data-changed" after every run.
Result<std::string> publish_article(App& app, Db& db, PublishParts& parts, ArticleId article_id,
                                    bool as_draft);

// The command `publish_as_new_post`: forgets the site's post id of the article (a post that now
// holds another article, a record the owner's endpoint no longer has) and sends the article
// again, so the site makes a new post of it; as `publish_article` otherwise.
Result<std::string> publish_as_new_post(App& app, Db& db, PublishParts& parts,
                                        ArticleId article_id);

// The command `publish_restoring_post`: the blog plugin takes the article's post out of the
// trash, where the owner put it, and updates it; as `publish_article` otherwise.
Result<std::string> publish_restoring_post(App& app, Db& db, PublishParts& parts,
                                           ArticleId article_id);

// The command `queue_cancel`: takes the article out of the hosted queue, or back from the blog
// plugin's own schedule (sent again as a draft), so it is no longer scheduled.
Result<void> cancel_scheduled_article(Db& db, PublishParts& parts, ArticleId article_id);

} // namespace qv
