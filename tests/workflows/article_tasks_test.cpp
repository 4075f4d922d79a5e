// Saving, deleting and re-scoring articles through their neighbours.

#include "store/store_fixture.h"
#include "workflows/article_tasks.h"

namespace qv::testing {
namespace {

class UpdateArticleTest : public StoreTest {
protected:
    UpdateArticleTest() {
        site = add_site();
        id = add_article(site, "scheduled", "Old");
        sql("UPDATE articles SET secondary_keywords='[\"kept\"]', faq_items='[{\"q\":1}]', "
            "article_type='pillar', publish_at='2026-04-01T09:00:00+00:00', category_id=3, "
            "cluster_id=4, quality_score=50 WHERE id=?1",
            {id});
    }
    Json stored() { return one("SELECT * FROM articles WHERE id=?1", {id}); }
    // The quality rows a re-score writes.
    int64_t scored_checks() {
        return count("SELECT COUNT(*) FROM quality_checks WHERE article_id=?1", {id});
    }
    SiteId site;
    ArticleId id;
};

TEST_F(UpdateArticleTest, AbsentMembersClearAndEmptyListsKeepTheStoredValue) {
    ASSERT_TRUE(
        update_article(app, *db, *services, Json{{"id", id}, {"secondary_keywords", ""}}).ok());
    Json row = stored();
    EXPECT_EQ(row["title"], "");
    EXPECT_TRUE(row["publish_at"].is_null());
    EXPECT_TRUE(row["category_id"].is_null());
    EXPECT_TRUE(row["cluster_id"].is_null());
    EXPECT_EQ(row["secondary_keywords"], "[\"kept\"]");
    EXPECT_EQ(row["faq_items"], "[{\"q\":1}]");
    EXPECT_EQ(row["article_type"], "pillar");
    EXPECT_EQ(row["status"], "scheduled"); // never changed here
    EXPECT_GT(scored_checks(), 0) << "the saved article was scored again";
    EXPECT_EQ(app.data_changed(), 1);
}

TEST_F(UpdateArticleTest, ListsGivenAsArraysAreStoredAsCompactText) {
    Json article = {{"id", id},
                    {"title", "New"},
                    {"secondary_keywords", {"a b", "c"}},
                    {"faq_items", Json::array({{{"question", "Q"}, {"answer", "A"}}})},
                    {"category_id", 9},
                    {"cluster_id", 2.5}};
    ASSERT_TRUE(update_article(app, *db, *services, article).ok());
    Json row = stored();
    EXPECT_EQ(row["title"], "New");
    EXPECT_EQ(row["secondary_keywords"], "[\"a b\",\"c\"]");
    EXPECT_EQ(row["faq_items"], "[{\"answer\":\"A\",\"question\":\"Q\"}]");
    EXPECT_EQ(row["category_id"], 9);
    EXPECT_TRUE(row["cluster_id"].is_null());
}

// Sites find a post by its slug: a slug another article of the same site holds is refused, the
// article's own slug and one held on another site are not.
TEST_F(UpdateArticleTest, ASlugAnotherArticleOfTheSiteHoldsIsRefused) {
    const ArticleId other = add_article(site, "published", "Puppy care");
    const SiteId elsewhere = add_site();
    const ArticleId far = add_article(elsewhere, "published", "Far away");
    sql("UPDATE articles SET slug='puppy-care' WHERE id IN (?1, ?2)", {other, far});
    sql("UPDATE articles SET slug='old-slug' WHERE id=?1", {id});

    auto refused = update_article(app, *db, *services,
                                  Json{{"id", id}, {"title", "New"}, {"slug", " Puppy-Care "}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Another article of this site already has the slug \"Puppy-Care\" "
                               "(\"Puppy care\"). Choose another slug.");
    EXPECT_EQ(stored()["slug"], "old-slug");
    EXPECT_EQ(stored()["title"], "Old");

    EXPECT_TRUE(update_article(app, *db, *services, Json{{"id", id}, {"slug", "old-slug"}}).ok());
    EXPECT_TRUE(update_article(app, *db, *services, Json{{"id", far}, {"slug", "old-slug"}}).ok())
        << "held on another site only";
    // An article that already shares its slug can still be saved.
    sql("UPDATE articles SET slug='puppy-care' WHERE id=?1", {id});
    EXPECT_TRUE(update_article(app, *db, *services, Json{{"id", id}, {"slug", "puppy-care"}}).ok());
}

// A slug is compared in the form the site's receiver stores it: slugs that differ only in
// case, "_", accents or spacing are one slug where the site makes them one.
TEST_F(UpdateArticleTest, ASlugIsComparedInTheFormTheSiteStoresIt) {
    struct Case {
        const char* platform;
        const char* held;
        const char* typed;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"laravel", "choosing-trail-running-shoes", "choosing_trail_running_shoes", true},
        {"laravel", "choosing-trail-running-shoes", "Choosing Trail Running Shoes", true},
        {"laravel", "choosing-trail-running-shoes", "chöosing-trail-running-shoes", true},
        {"laravel", "cafe-au-lait", "Café @ lait", false},
        {"laravel", "cafe-at-lait", "Café @ lait", true},
        {"laravel", "choosing-trail-running-shoes", "choosing-trail-running-shoe", false},
        {"wordpress", "choosing-trail-running-shoes", "Choosing-Trail-Running-Shoes", true},
        {"wordpress", "choosing-trail-running-shoes", "chöosing trail running shoes", true},
        {"wordpress", "choosing-trail-running-shoes", "choosing_trail_running_shoes", false},
        {"wordpress", "choosing_trail_running_shoes", "Choosing_Trail_Running_Shoes", true},
        {"shopify", "choosing-trail-running-shoes", "Choosing_Trail Running Shoes!", true},
        {"custom", "choosing-trail-running-shoes", " Choosing-Trail-Running-Shoes ", true},
        {"custom", "choosing-trail-running-shoes", "choosing_trail_running_shoes", false},
    };
    for (const Case& c : cases) {
        const SiteId on = add_site("Site", Json{{"platform", c.platform}}.dump());
        const ArticleId holder = add_article(on, "published", "Trail shoes");
        const ArticleId mine = add_article(on, "draft", "Mine");
        sql("UPDATE articles SET slug=?2 WHERE id=?1", {holder, c.held});
        sql("UPDATE articles SET slug='my-own-slug' WHERE id=?1", {mine});
        auto saved = update_article(app, *db, *services,
                                    Json{{"id", mine}, {"title", "Mine"}, {"slug", c.typed}});
        EXPECT_EQ(!saved.ok(), c.refused) << c.platform << " " << c.held << " / " << c.typed;
        EXPECT_EQ(one("SELECT slug FROM articles WHERE id=?1", {mine})["slug"],
                  c.refused ? "my-own-slug" : c.typed)
            << c.platform << " " << c.typed;
    }
}

TEST_F(UpdateArticleTest, PublishTimeIsStoredInUtcOrRefused) {
    struct Case {
        Json given;
        Json stored; // null: cleared; a string: that text; "<refused>": unchanged and an error
    };
    const std::vector<Case> cases = {
        {"2026-04-02T11:30:00+02:00", "2026-04-02T09:30:00+00:00"},
        {"2026-04-02T09:30:00Z", "2026-04-02T09:30:00+00:00"},
        {"2026-04-02t09:30:00.250z", "2026-04-02T09:30:00.250+00:00"},
        {"2026-04-02T09:30:00+00:00", "2026-04-02T09:30:00+00:00"},
        {"", nullptr},
        {nullptr, nullptr},
        {"2026-04-02 09:30:00", "<refused>"},
        {"tomorrow", "<refused>"},
        {"2026-02-30T09:00:00Z", "<refused>"},
    };
    for (const auto& c : cases) {
        sql("UPDATE articles SET publish_at='2026-04-01T09:00:00+00:00', title='Old' WHERE id=?1",
            {id});
        Json article = {{"id", id}, {"title", "Changed"}};
        if (!c.given.is_null()) article["publish_at"] = c.given;
        auto r = update_article(app, *db, *services, article);
        if (c.stored == "<refused>") {
            ASSERT_FALSE(r.ok()) << c.given;
            EXPECT_EQ(r.error(), "The publish time is not a valid date and time.");
            EXPECT_EQ(stored()["publish_at"], "2026-04-01T09:00:00+00:00") << c.given;
            EXPECT_EQ(stored()["title"], "Old") << "nothing is stored for " << c.given;
        } else {
            ASSERT_TRUE(r.ok()) << c.given;
            EXPECT_EQ(stored()["publish_at"], c.stored) << c.given;
        }
    }
}

TEST_F(UpdateArticleTest, IdMustBeAnInteger) {
    for (const Json& bad : {Json(12.5), Json("12"), Json(nullptr), Json(true)}) {
        auto r = update_article(app, *db, *services, Json{{"id", bad}, {"title", "x"}});
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error(), "Missing id");
    }
    auto r = update_article(app, *db, *services, Json{{"title", "x"}});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(stored()["title"], "Old");
    EXPECT_EQ(scored_checks(), 0);
    EXPECT_EQ(app.data_changed(), 0);
}

TEST_F(UpdateArticleTest, AFailingRescoreStillSaves) {
    sql("CREATE TRIGGER no_score BEFORE INSERT ON quality_checks BEGIN "
        "SELECT RAISE(ABORT, 'disk full'); END");
    ASSERT_TRUE(update_article(app, *db, *services, Json{{"id", id}, {"title", "Saved"}}).ok());
    EXPECT_EQ(stored()["title"], "Saved");
    EXPECT_EQ(app.data_changed(), 1);
}

TEST_F(StoreTest, DeleteArticle_CancelsTheQueueItemAndLeavesTheBrief) {
    SiteId site = add_site();
    BriefId brief = add_brief(site, "approved");
    ArticleId article = add_article(site, "scheduled");
    sql("UPDATE briefs SET article_id=?1 WHERE id=?2", {article, brief});
    sql("INSERT INTO queue_items (article_id, site_id, article_ref, status) VALUES (?1,?2,'r',"
        "'queued')",
        {article, site});
    sql("INSERT INTO quality_checks (article_id, check_type, score, passed) VALUES (?1,'seo',1,0)",
        {article});
    ASSERT_TRUE(delete_article(app, *db, *services, article).ok());
    EXPECT_EQ(fakes.publishing->cancelled, std::vector<ArticleId>{article});
    EXPECT_EQ(count("SELECT COUNT(*) FROM articles"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM queue_items"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM quality_checks"), 0);
    Json b = one("SELECT status, article_id FROM briefs WHERE id=?1", {brief});
    EXPECT_EQ(b["status"], "approved");
    EXPECT_EQ(b["article_id"], article);
    EXPECT_EQ(app.data_changed(), 1);
    EXPECT_TRUE(delete_article(app, *db, *services, ArticleId(999)).ok());
}

TEST_F(StoreTest, StandInQueue_LogsThatAnOpenItemCouldNotBeCancelled) {
    SiteId site = add_site();
    ArticleId article = add_article(site, "scheduled");
    sql("INSERT INTO queue_items (article_id, site_id, article_ref, status) VALUES (?1,?2,'r',"
        "'leased')",
        {article, site});
    auto standins = std::make_shared<CoreServices>();
    ASSERT_TRUE(delete_article(app, *db, *standins, article).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE brief_id IS NULL AND message=?1",
                    {"article " + std::to_string(article.value) +
                     ": could not take it out of the hosted queue before sending"}),
              1);
}

TEST_F(StoreTest, CheckQuality_AnswersTheResultOrTheErrorWithoutEvent) {
    SiteId site = add_site();
    ArticleId article = add_article(site);
    auto r = check_quality(app, *db, *services, article);
    ASSERT_TRUE(r.ok()) << r.error();
    // The answer is the report just stored.
    const Json stored = one("SELECT quality_score FROM articles WHERE id=?1", {article});
    EXPECT_EQ((*r)["score"], stored["quality_score"]);
    EXPECT_TRUE((*r)["passed"].is_boolean());
    ASSERT_TRUE((*r)["checks"].is_array());
    EXPECT_EQ(static_cast<int64_t>((*r)["checks"].size()),
              count("SELECT COUNT(*) FROM quality_checks WHERE article_id=?1", {article}));
    EXPECT_EQ((*r)["checks"][0]["check_type"],
              one("SELECT check_type FROM quality_checks WHERE article_id=?1 ORDER BY id LIMIT 1",
                  {article})["check_type"]);
    EXPECT_EQ(app.data_changed(), 1);

    auto missing = check_quality(app, *db, *services, ArticleId(999));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "article not found");
    EXPECT_EQ(app.data_changed(), 1);
}

} // namespace
} // namespace qv::testing
