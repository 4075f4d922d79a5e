// The site-ideas job as the owner starts it with `site_ideas_generate`: what it tells the model
// of the site, how the ideas are stored under `topic_suggestions`, and the failures that are
// stored in their place.

#include <functional>

#include "planning/fake_model.h"
#include "platform/time.h"

namespace qv::testing {
namespace {

class SiteIdeasTest : public TopicModelTest {
protected:
    int64_t category_on(SiteId site, const std::string& name, const std::string& slug,
                        const std::string& description = "") {
        return insert_row(*db,
                          "INSERT INTO categories (site_id, name, slug, description) VALUES "
                          "(?1, ?2, ?3, ?4)",
                          {site, name, slug, description});
    }
    // Starts the job and runs it; the command's own answer.
    RowReply generate(SiteId site) {
        RowReply reply = call("site_ideas_generate", {{"siteId", site.value}});
        app.run_tasks();
        return reply;
    }
    Json ideas(SiteId site) { return site_settings(site)["topic_suggestions"]; }
    // The id stamp of the fixture's clock: 2026-03-05T10:15:30Z in nanoseconds.
    static std::string stamp() { return "1772705730000000000"; }
};

TEST_F(SiteIdeasTest, IdeasAreStoredReadyWithIdsStatusesAndTheirCategory) {
    const SiteId site =
        site_with({{"overlap_mode", "off"},
                   {"topic_suggestions", {{"status", "ready"}, {"suggestions", {1}}}}});
    sql("UPDATE sites SET country='de', total_posts_target=50 WHERE id=?1", {site});
    const int64_t tents = category_on(site, "Tents", "tents", "Shelter for every trip");
    const int64_t cooking = category_on(site, "Cooking", "cooking");
    const int64_t dome = topic_on(site, "Dome tents");
    sql("UPDATE topics SET category_id=?1 WHERE id=?2", {tents, dome});
    sql("UPDATE briefs SET topic_id=?1 WHERE id=?2", {dome, brief_on(site, "A", "dome tent")});
    sql("UPDATE briefs SET topic_id=?1 WHERE id=?2", {dome, brief_on(site, "B", "tunnel tent")});
    brief_on(site, "C", "camping"); // no topic: counts for the site, not for a category
    sql("INSERT INTO keyword_registry (site_id, keyword, type) VALUES (?1, 'dome tent', 'focus')",
        {site});

    model_answers(Json::parse(R"({"note": "ignored", "suggestions": [
        {"name": "Family tents", "description": "Room for all", "keywords": ["family tent"],
         "category_slug": "tents", "strategic_intent": "money", "estimated_articles": 8,
         "id": "from the model", "status": "draft"},
        {"name": "Camp stoves", "category_slug": "Cooking"},
        {"name": "Pans", "category_slug": "cooking"},
        {"name": "No slug"}]})"));

    RowReply reply = call("site_ideas_generate", {{"siteId", site.value}});
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, "null");
    // The command only marks the job; the model is asked by the task.
    EXPECT_EQ(ideas(site), (Json{{"status", "generating"}}));
    EXPECT_EQ(app.data_changed(), 1);
    EXPECT_TRUE(model.requests().empty());
    ASSERT_EQ(app.run_tasks(), 1);

    const Json stored = ideas(site);
    EXPECT_EQ(stored["status"], "ready");
    EXPECT_EQ(stored["generated_at"], rfc3339_utc(clock.utc_now()));
    const Json expected = Json::parse(R"([
        {"name": "Family tents", "description": "Room for all", "keywords": ["family tent"],
         "category_slug": "tents", "strategic_intent": "money", "estimated_articles": 8,
         "status": "approved"},
        {"name": "Camp stoves", "category_slug": "Cooking", "blog_category_id": null,
         "status": "approved"},
        {"name": "Pans", "category_slug": "cooking", "status": "approved"},
        {"name": "No slug", "blog_category_id": null, "status": "approved"}])");
    ASSERT_EQ(stored["suggestions"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        Json want = expected[i];
        want["id"] = stamp() + std::to_string(i);
        if (i == 0) want["blog_category_id"] = tents;
        if (i == 2) want["blog_category_id"] = cooking;
        EXPECT_EQ(stored["suggestions"][i], want) << i;
    }
    EXPECT_EQ(site_settings(site)["overlap_mode"], "off");
    EXPECT_EQ(app.data_changed(), 2);

    // What the model was told of the site.
    const auto calls = model_calls(model);
    ASSERT_EQ(calls.size(), 1u);
    const std::string& user = calls[0].user;
    EXPECT_NE(user.find("Website: site.test\nLanguage: en\nCountry: de\nTotal posts target: 50\n"
                        "Articles already generated: 3\nRemaining article budget: 47\n"),
              std::string::npos)
        << user;
    // The categories in the order the database gives them.
    EXPECT_NE(user.find("- \"Tents\" (slug: tents): 1 topics, 2 articles. Existing topics: Dome "
                        "tents\n  Description: Shelter for every trip\n"),
              std::string::npos)
        << user;
    EXPECT_NE(user.find("- \"Cooking\" (slug: cooking): 0 topics, 0 articles. Existing topics: "
                        "none yet\n"),
              std::string::npos)
        << user;
    EXPECT_NE(user.find("Focus keywords (vermijd als focus keyword): dome tent\n"),
              std::string::npos)
        << user;
}

TEST_F(SiteIdeasTest, WithoutAStoredTargetTheSiteAimsAtAHundredArticles) {
    const SiteId site = site_with({});
    category_on(site, "Tents", "tents");
    for (int i = 0; i < 40; ++i) brief_on(site, "T" + std::to_string(i), "k" + std::to_string(i));
    model_answers({{"suggestions", Json::array()}});

    ASSERT_TRUE(generate(site).ok);
    const auto calls = model_calls(model);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].user.find("Total posts target: 100\nArticles already generated: 40\n"
                                 "Remaining article budget: 60\n"),
              std::string::npos)
        << calls[0].user;
    // The prompt shows no keywords in use when the registry is empty.
    EXPECT_EQ(calls[0].user.find("BELANGRIJK"), std::string::npos);
    EXPECT_EQ(ideas(site)["suggestions"], Json::array());
}

TEST_F(SiteIdeasTest, FailuresBeforeTheModelAreStoredAndNoModelIsAsked) {
    struct Case {
        std::string what;
        std::function<void(SiteId)> arrange;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no category", [](SiteId) {}, "Add at least one category first"},
        {"target reached",
         [&](SiteId site) {
             category_on(site, "Tents", "tents");
             sql("UPDATE sites SET total_posts_target=40 WHERE id=?1", {site});
             for (int i = 0; i < 40; ++i) brief_on(site, "T", "k" + std::to_string(i));
         },
         "The total article target is already reached"},
        {"negative target",
         [&](SiteId site) {
             category_on(site, "Tents", "tents");
             sql("UPDATE sites SET total_posts_target=-5 WHERE id=?1", {site});
         },
         "The total article target is already reached"},
        {"lowest target",
         [&](SiteId site) {
             category_on(site, "Tents", "tents");
             sql("UPDATE sites SET total_posts_target=-9223372036854775807-1 WHERE id=?1", {site});
             brief_on(site, "T", "k");
         },
         "The total article target is already reached"},
        {"no model key",
         [&](SiteId site) {
             category_on(site, "Tents", "tents");
             sql("DELETE FROM settings WHERE key='anthropic_api_key'");
         },
         "Anthropic API key missing (Settings)"},
    };
    for (const Case& c : cases) {
        const SiteId site = site_with({{"topic_suggestions", {{"status", "ready"}}}});
        c.arrange(site);
        const int changed = app.data_changed();
        ASSERT_TRUE(generate(site).ok) << c.what;
        EXPECT_EQ(ideas(site), (Json{{"status", "failed"}, {"error", c.error}})) << c.what;
        EXPECT_EQ(app.data_changed(), changed + 2) << c.what; // the command's and the task's
    }
    EXPECT_TRUE(model.requests().empty());

    // A site that is gone: nothing to store the failure in, and no error escapes either.
    const int changed = app.data_changed();
    ASSERT_TRUE(generate(SiteId(999)).ok);
    EXPECT_EQ(app.data_changed(), changed + 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sites WHERE id=999"), 0);
}

TEST_F(SiteIdeasTest, TheModelsAnswerDecidesBetweenFailedAndAnEmptyList) {
    struct Case {
        std::string what;
        FakeAnswer answer;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"service down",
         model_fails(500),
         {{"status", "failed"}, {"error", "Claude 500 Internal Server Error: down"}}},
        {"no JSON",
         model_says("No ideas today."),
         {{"status", "failed"},
          {"error", "The model returned no JSON. It answered: \"No ideas today.\""}}},
        {"no suggestions member",
         model_says(R"({"ideas": [{"name": "x"}]})"),
         {{"status", "ready"}, {"suggestions", Json::array()}}},
        {"suggestions not a list",
         model_says(R"({"suggestions": {"name": "x"}})"),
         {{"status", "ready"}, {"suggestions", Json::array()}}},
        {"an entry that is no object",
         model_says(R"({"suggestions": [null]})"),
         {{"status", "ready"},
          {"suggestions",
           {{{"blog_category_id", nullptr}, {"id", stamp() + "0"}, {"status", "approved"}}}}}},
    };
    for (const Case& c : cases) {
        FakeServer fake;
        set("anthropic_base_url", fake.base_url());
        fake.on("POST", k_model_path, c.answer);
        const SiteId site = site_with({});
        category_on(site, "Tents", "tents");
        ASSERT_TRUE(generate(site).ok) << c.what;
        Json stored = ideas(site);
        stored.erase("generated_at");
        EXPECT_EQ(stored, c.expected) << c.what;
    }
}

} // namespace
} // namespace qv::testing
