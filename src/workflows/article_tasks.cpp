#include "workflows/article_tasks.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/time.h"
#include "publish/slug_check.h"
#include "quality/report.h"
#include "store/row_changes.h"
#include "store/store.h"

namespace qv {

namespace {

// JSON lists arrive as arrays or as their text; anything else is "" (keep the stored value).
std::string list_text(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it != object.end() && it->is_array()) return json_dump(*it);
    return json_str_member(object, name);
}

} // namespace

Result<void> update_article(App& app, Db& db, CoreServices& services, const Json& article_arg) {
    const Json article = article_arg.is_object() ? article_arg : Json::object();
    std::optional<int64_t> id = json_int64_member(article, "id");
    if (!id) return Error("Missing id");

    // A slug becomes a file name in exports and an address on the site: no control characters.
    if (has_ascii_control(json_str_member(article, "slug")))
        return Error("The slug cannot contain control characters (invisible characters such as "
                     "NUL or a tab). Remove them and save again.");

    // Due checks compare publish_at as text with UTC "+00:00" cut-offs, so only that form may be
    // stored: an offset or "Z" form would come due hours early or late. An empty text means no
    // time, as an absent member does.
    std::optional<std::string> publish_at;
    if (auto given = article.find("publish_at"); given != article.end() && given->is_string() &&
                                                 !given->get_ref<const std::string&>().empty()) {
        auto at = parse_rfc3339(given->get<std::string>());
        if (!at) return Error("The publish time is not a valid date and time.");
        publish_at = rfc3339_utc(*at);
    }
    // Sites find an article's post by its slug, in the form they store it: a slug that another
    // article of the same site holds there would overwrite that article's post. Only a change
    // is refused, so that an article that already shares its slug can still be saved (its send
    // is refused while the other article is on the site). The forms are made without the lock
    // (a transliteration of every slug of the site); the articles changed meanwhile are checked
    // again under the lock that saves.
    const std::string slug = trim(json_str_member(article, "slug"));
    struct SlugCheck {
        Site site;
        std::string current;
        std::vector<SlugHolder> holders;
        RowChanges::Mark read_at;
    };
    std::optional<SlugCheck> check;
    std::optional<std::string> earlier_date;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(auto stored, query_json_rows(held,
                                                         "SELECT site_id, slug, publish_at FROM "
                                                         "articles WHERE id=?1",
                                                         {*id}));
        if (!stored.empty()) {
            const Json& current = stored.front();
            earlier_date = json_optional_str(current, "publish_at");
            // The same text is the same form.
            if (!slug.empty() && slug != json_str_member(current, "slug")) {
                const SiteId site_id(json_int64(json_member(current, "site_id")).value_or(0));
                QV_ASSIGN_OR_RETURN(Site site, load_site(held, site_id));
                QV_ASSIGN_OR_RETURN(auto holders, read_slug_holders(held, site_id, ArticleId(*id),
                                                                    SlugHolders::Any));
                check =
                    SlugCheck{std::move(site), json_str_member(current, "slug"), std::move(holders),
                              held.row_changes().mark(WatchedTable::Articles)};
            }
        }
    }
    const bool slug_changed =
        check && site_slug_form(check->site, slug) != site_slug_form(check->site, check->current);
    if (slug_changed)
        if (auto taken = holder_of_same_slug(check->site, slug, check->holders))
            return Error(slug_taken_text(slug, *taken));

    {
        auto held = db.lock();
        if (slug_changed) {
            // All of them again when the changes are no longer known or the article itself
            // changed meanwhile.
            auto since = held.row_changes().changed_since(WatchedTable::Articles, check->read_at);
            const bool all = !since || std::find(since->begin(), since->end(), *id) != since->end();
            QV_ASSIGN_OR_RETURN(auto holders,
                                read_slug_holders(held, check->site.id, ArticleId(*id),
                                                  SlugHolders::Any, all ? nullptr : &*since));
            if (auto taken = holder_of_same_slug(check->site, slug, holders))
                return Error(slug_taken_text(slug, *taken));
        }
        QV_TRY(execute(
            held,
            "UPDATE articles SET title=?1, slug=?2, content=?3, excerpt=?4, meta_title=?5, "
            "meta_description=?6, publish_at=?7, focus_keyword=?8, "
            "secondary_keywords=COALESCE(NULLIF(?9,''),secondary_keywords), "
            "faq_items=COALESCE(NULLIF(?10,''),faq_items), category_id=?11, cluster_id=?12, "
            "article_type=COALESCE(NULLIF(?13,''),article_type), featured_image_alt=?14, "
            "updated_at=datetime('now') WHERE id=?15",
            {json_str_member(article, "title"), json_str_member(article, "slug"),
             json_str_member(article, "content"), json_str_member(article, "excerpt"),
             json_str_member(article, "meta_title"), json_str_member(article, "meta_description"),
             SqlValue(publish_at), json_str_member(article, "focus_keyword"),
             list_text(article, "secondary_keywords"), list_text(article, "faq_items"),
             SqlValue(json_int64_member(article, "category_id")),
             SqlValue(json_int64_member(article, "cluster_id")),
             json_str_member(article, "article_type"),
             json_str_member(article, "featured_image_alt"), *id}));
    }
    // A site that holds the post with its own date gets the new one; the save stands either way.
    if (earlier_date != publish_at) services.publishing->article_date_moved(db, ArticleId(*id));
    // The save stands whether or not the re-score works.
    (void)check_article_quality(db, ArticleId(*id), services.experience.get());
    emit_data_changed(app);
    return Ok();
}

Result<void> delete_article(App& app, Db& db, CoreServices& services, ArticleId article_id) {
    services.publishing->withdraw_before_delete(db, article_id);
    {
        auto held = db.lock();
        QV_TRY(execute(held, "DELETE FROM articles WHERE id=?1", {article_id}));
    }
    {
        auto held = db.lock();
        (void)execute(held, "DELETE FROM queue_items WHERE article_id=?1", {article_id});
    }
    emit_data_changed(app);
    return Ok();
}

Result<Json> check_quality(App& app, Db& db, CoreServices& services, ArticleId article_id) {
    QV_ASSIGN_OR_RETURN(QualityResult result,
                        check_article_quality(db, article_id, services.experience.get()));
    emit_data_changed(app);
    return Json{{"score", result.score}, {"passed", result.passed}, {"checks", result.checks}};
}

} // namespace qv
