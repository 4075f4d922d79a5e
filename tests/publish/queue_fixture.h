#pragma once
// What the hosted-queue tests share: a store pointed at a FakeQueueService, sites of each
// receiver kind, articles handed over to the fake through the real client, and a translation
// service that records what it was asked.

#include <functional>
#include <string>
#include <vector>

#include "exports/translations.h"
#include "fakes/fake_queue.h"
#include "fakes/scoped_env.h"
#include "publish/queue_client.h"
#include "store/sites.h"
#include "store/store_fixture.h"

namespace qv::testing {

struct RecordingTranslations : ArticleTranslations {
    bool versions = false;
    std::vector<ArticleId> sent;
    std::function<void()> while_sending; // runs inside send_translations, lock not held

    bool site_language_versions(Db&, SiteId) override { return versions; }
    Result<void> send_translations(Db&, ArticleId article_id,
                                   std::optional<std::vector<std::string>> languages) override {
        EXPECT_FALSE(languages.has_value()) << "the sync asks for every language version";
        sent.push_back(article_id);
        if (while_sending) while_sending();
        return Ok();
    }
};

class QueueTest : public StoreTest {
protected:
    QueueTest() : env("QUORVANE_API_URL", queue.base_url()) {
        set_global("queue_api_key", queue.key());
    }

    void set_global(const std::string& key, const std::string& value) {
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, key, value).ok());
    }

    // A site of the given receiver kind whose receiver lives at `webhook_url`; by default a
    // loopback port where nothing listens, so a read of a delivered post fails at once.
    SiteId make_site(const std::string& platform, const std::string& domain,
                     const std::string& webhook_url = "http://127.0.0.1:1/wp-json/quorvane/v1/"
                                                      "article",
                     const std::string& api_key = "site-secret") {
        auto saved = save_site(*db, Json{{"name", domain},
                                         {"domain", domain},
                                         {"webhook_url", webhook_url},
                                         {"api_key", api_key},
                                         {"settings", Json{{"platform", platform}}.dump()}});
        EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error());
        return saved.ok() ? *saved : SiteId(0);
    }

    ArticleId scheduled_article(SiteId site,
                                const std::string& publish_at = "2026-04-01T09:00:00Z") {
        ArticleId id = add_article(site, "scheduled");
        sql("UPDATE articles SET publish_at=?1 WHERE id=?2", {publish_at, id});
        return id;
    }

    // Registers the site at the fake (once) and hands the article over, recording both locally
    // as enqueueing does: the article is then "queued" at the service and in `queue_items`.
    std::string hand_over(SiteId site, ArticleId article) {
        auto linked = rows("SELECT queue_site_id FROM queue_sites WHERE site_id=?1", {site});
        std::string queue_site_id;
        if (linked.empty()) {
            QueueOutcome registered = queue_request(
                *db, "/sites/register", Json{{"domain", "site" + std::to_string(site.value)}});
            EXPECT_TRUE(registered.ok()) << registered.error->message;
            queue_site_id = value_as_string(registered.answer["site_id"]);
            sql("INSERT INTO queue_sites (site_id, queue_site_id, domain, linked) VALUES "
                "(?1,?2,?3,1)",
                {site, queue_site_id, "site" + std::to_string(site.value)});
        } else {
            queue_site_id = linked.front()["queue_site_id"].get<std::string>();
        }
        const std::string ref = queue_article_ref(*db, article);
        QueueOutcome handed = queue_request(*db, "/articles",
                                            Json{{"site_id", queue_site_id},
                                                 {"article_ref", ref},
                                                 {"due_at", "2026-04-01T09:00:00Z"},
                                                 {"payload", Json{{"title", "t"}}}});
        EXPECT_TRUE(handed.ok()) << handed.error->message;
        add_item(article, site, ref, "queued");
        return ref;
    }

    // A local `queue_items` row only; the service need not know it.
    void add_item(ArticleId article, SiteId site, const std::string& ref, const std::string& status,
                  std::optional<std::string> last_error = std::nullopt) {
        sql("INSERT INTO queue_items (article_id, site_id, article_ref, status, due_at, "
            "last_error) VALUES (?1,?2,?3,?4,'2026-04-01T09:00:00Z',?5)",
            {article, site, ref, status, last_error});
    }

    std::string item_status(ArticleId article) {
        return one("SELECT status FROM queue_items WHERE article_id=?1", {article})["status"]
            .get<std::string>();
    }

    std::vector<std::string> log_lines() {
        std::vector<std::string> out;
        for (const auto& row : rows("SELECT message FROM logs ORDER BY id"))
            out.push_back(row["message"].get<std::string>());
        return out;
    }

    // The log lines that start with `prefix`.
    std::vector<std::string> log_lines_starting(const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& line : log_lines())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    FakeQueueService queue;
    ScopedEnv env;
    RecordingTranslations translations;
};

} // namespace qv::testing
