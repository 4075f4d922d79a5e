#pragma once
// A store on a manual clock with the real publishing service, and a local receiver standing in
// for the owner's site. Sites are stored through the site editor's own function so that their
// keys are sealed as on a real installation.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/db_rows.h"
#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_folder.h"
#include "platform/json.h"
#include "platform/time.h"
#include "publish/publishing.h"
#include "store/sites.h"
#include "store/startup.h"
#include "store/store.h"
#include "store/store_fixture.h"

namespace qv::testing {

class PublishFixture : public ::testing::Test {
protected:
    PublishFixture() : app(dir.path()), clock(test_start()) {
        auto opened = open_store(dir.path(), clock);
        if (!opened.ok()) {
            ADD_FAILURE() << opened.error();
            std::abort();
        }
        db = *opened;
        services->publishing = std::make_shared<SitePublishing>(*services);
    }

    // A site of `platform` ("" for the blog plugin) whose receiver is the local fake.
    SiteId add_site(const std::string& platform, const std::string& path,
                    const std::string& key = "s3cret", Json settings = Json::object()) {
        if (!platform.empty()) settings["platform"] = platform;
        Json site{{"name", "Site"},   {"domain", "shop.example"},
                  {"language", "en"}, {"webhook_url", receiver.base_url() + path},
                  {"api_key", key},   {"settings", settings}};
        auto id = save_site(*db, site);
        EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
        return id.ok() ? *id : SiteId(0);
    }
    // An article of the site with a brief of its own and a slug of its own; `publish_at` as
    // stored (null for none).
    ArticleId add_article(SiteId site, const Json& publish_at = nullptr,
                          const std::string& content = "<p>Burr grinders grind evenly.</p>") {
        const int64_t brief = insert_row(*db,
                                         "INSERT INTO briefs (site_id, title, focus_keyword, "
                                         "status) VALUES (?1,'Grinders','grinder','approved')",
                                         {site});
        const int64_t article = insert_row(
            *db,
            "INSERT INTO articles (site_id, brief_id, title, slug, content, excerpt, "
            "focus_keyword, secondary_keywords, article_type, faq_items, publish_at, status) "
            "VALUES (?1,?2,'Grinders','grinders-' || ?2,?3,'All about grinders','grinder',"
            "'[\"burr\"]','cluster','[]',?4,'draft')",
            {site, brief, content,
             publish_at.is_string() ? SqlValue(publish_at.get<std::string>()) : SqlValue()});
        run_sql(*db, "UPDATE briefs SET article_id=?1 WHERE id=?2", {article, brief});
        return ArticleId(article);
    }
    Json article_row(ArticleId id) {
        return query_rows(*db, "SELECT * FROM articles WHERE id=?1", {id}).at(0);
    }
    Json brief_of(ArticleId id) {
        return query_rows(*db, "SELECT * FROM briefs WHERE article_id=?1", {id}).at(0);
    }
    bool logged(const std::string& line) {
        return query_number(*db, "SELECT COUNT(*) FROM logs WHERE message=?1", {line}) > 0;
    }
    int64_t log_count(const std::string& line) {
        return query_number(*db, "SELECT COUNT(*) FROM logs WHERE message=?1", {line});
    }
    // The receiver's requests to `path`.
    std::vector<RecordedRequest> requests_to(const std::string& path) {
        std::vector<RecordedRequest> out;
        for (auto& r : receiver.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }

    TempFolder dir;
    TestApp app;
    ManualClock clock;
    std::shared_ptr<Db> db;
    std::shared_ptr<CoreServices> services = std::make_shared<CoreServices>();
    FakeServer receiver;
    // No queue unless a test configures one.
    ScopedEnv no_queue{"QUORVANE_API_URL", ""};
};

// 2026-03-05T10:15:30Z is the fixture's now.
inline const std::string k_tomorrow = "2026-03-06T09:00:00+00:00";
inline const std::string k_yesterday = "2026-03-04T09:00:00+00:00";

} // namespace qv::testing
