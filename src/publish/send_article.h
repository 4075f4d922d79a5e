#pragma once
// Taking one stored article to its site: at once, with a date the site schedules, or through the
// hosted delivery queue. Every publication runs this one operation, from the commands, the brief
// task and the background loop alike.

#include <memory>
#include <optional>
#include <string>

#include "exports/translations.h"
#include "platform/result.h"
#include "quality/report.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// What a send uses beside the article: the own-experience measure with which the links pass
// before it scores a changed article again (start-up installs the knowledge library's; none
// leaves that row out), and the translations after a live publication.
struct PublishParts {
    std::shared_ptr<ExperienceMeasure> experience;
    std::shared_ptr<ArticleTranslations> translations = std::make_shared<ArticleTranslations>();
};

// The text of a second publication of an article while one runs.
inline constexpr const char* k_publish_in_progress = "This article is being published right now.";

// Sends the article (as `requested_status`, "draft" from the send-as-draft button, else the
// site's or the global `wordpress_status`, else "publish") and records the outcome on the
// article and, for a live publication, on its brief. The picture warnings joined with line
// feeds ("" when none), led by the notice that the article went past a block of the REST API to
// the plugin's other address when it did; or one error text. Takes the lock per unit of work, never
// across a request; emits nothing.
Result<std::string> send_article_to_site(Db& db, PublishParts& parts, ArticleId article_id,
                                         const std::optional<std::string>& requested_status);

// As send_article_to_site, to a new post: the article's stored post id is not sent, so the site
// makes a new post of it, and the new post's id replaces the stored one (whose address is
// dropped) only when the site has made it. A failed send leaves the article with its post.
Result<std::string> send_article_as_new_post(Db& db, PublishParts& parts, ArticleId article_id);

// As send_article_to_site, to the article's post that the owner put in the blog plugin's trash:
// the plugin takes it out of the trash and updates it, so its number and address stay.
Result<std::string> send_article_restoring_post(Db& db, PublishParts& parts, ArticleId article_id);

// Whether the blog plugin holds the article with a date of its own (sent with status "future"
// because no hosted queue took it) and that date has passed.
bool plugin_post_due(Db& db, ArticleId article_id);

// At its date such an article is sent again with status "publish": WordPress's own scheduler may
// never run. It is recorded published (brief, log line, translations) only once the plugin
// answers that the post is public; until then it stays "scheduled". A NotFound error, and
// nothing sent, when the article no longer waits so.
Result<std::string> make_plugin_post_public(Db& db, PublishParts& parts, ArticleId article_id);

// Takes back an article that the blog plugin holds with a later date: sends it again as a draft
// (the plugin keeps the post, unpublished) and drops its date. None, with nothing sent, when the
// article is not held so; else the send's picture warnings or its error.
std::optional<Result<std::string>> withdraw_from_plugin(Db& db, PublishParts& parts,
                                                        ArticleId article_id);

// After the owner moved the date of an article that the blog plugin holds with its own date:
// sends it again with the new date, so that the plugin updates the same post and WordPress
// publishes it then. None, with nothing sent, when the article is not held so or its new date is
// not later than now (the background loop makes such a post public); else the send's picture
// warnings or its error, which the article's note then explains.
std::optional<Result<std::string>> send_moved_date_to_plugin(Db& db, PublishParts& parts,
                                                             ArticleId article_id);

// After the owner moved the date of an article that waits in the hosted queue: hands it to the
// queue again with the new date, which replaces the queue's item of it. None, with nothing sent,
// when the article is not scheduled, its date is not later than now (the background loop sends a
// due article itself) or the queue already holds it at that date. Else the hand-over's picture
// warnings or its error, which the article's note then explains; when the queue did not take the
// new date and would deliver the article before it, the earlier item is taken out of the queue.
std::optional<Result<std::string>> send_moved_date_to_queue(Db& db, PublishParts& parts,
                                                            ArticleId article_id);

} // namespace qv
