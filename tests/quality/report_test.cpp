// The stored report: the scorer's input read from the rows, the quality_checks rows and the
// article's quality_score, the own-experience row, the failed-check lines and the review mode;
// and check_quality and get_quality called through the bridge.

#include "quality/report.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "commands/core_commands.h"
#include "fakes/db_rows.h"
#include "quality/corpus.h"
#include "shell/bridge.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// An unknown name is reported with ADD_FAILURE, because the fatal ASSERT macros cannot be used in
// a function that returns a value. The caller goes on with empty content, so further expectations
// may fail after the one that names the cause.
std::string corpus_html(std::string_view name) {
    for (const auto& article : corpus_articles())
        if (article.name == name) return article.html;
    ADD_FAILURE() << "no corpus article " << name;
    return {};
}

TEST(QualityInputFromRows, ReadsTextsListsAndCounts) {
    struct Case {
        Json article, site;
        uint64_t faq;
        bool cluster;
        std::vector<std::string> secondary;
        std::string language;
    };
    // List columns count when they hold JSON text of the right shape: the array with three mixed
    // items gives 3, while unreadable text, an object and an already parsed array give 0. One
    // non-string entry empties the whole keyword list, so ["a",1] yields nothing rather than "a".
    // A cluster id has to be an integer: 4 counts, but null, 4.5 and the text "4" do not.
    const Case cases[] = {
        {Json::object(), Json::object(), 0, false, {}, "nl"},
        {{{"faq_items", "[1,{\"q\":2},3]"},
          {"cluster_id", 4},
          {"secondary_keywords", "[\"a\",\"b\"]"}},
         {{"language", "de"}},
         3,
         true,
         {"a", "b"},
         "de"},
        {{{"faq_items", "not json"}, {"cluster_id", nullptr}, {"secondary_keywords", "[\"a\",1]"}},
         {{"language", 5}},
         0,
         false,
         {},
         "nl"},
        {{{"faq_items", "{}"}, {"cluster_id", 4.5}, {"secondary_keywords", "oops"}},
         Json(),
         0,
         false,
         {},
         "nl"},
        {{{"faq_items", Json::array({1, 2})},
          {"cluster_id", "4"},
          {"secondary_keywords", Json::array({"a"})}},
         Json::object(),
         0,
         false,
         {},
         "nl"},
    };
    for (const Case& c : cases) {
        // A case whose site is not an object stands for an article without a site, passed as
        // nullopt. It ends at the same "nl" as a site whose language is absent or not a string.
        const std::optional<Site> site =
            c.site.is_object() ? std::optional<Site>(Site::from_row(c.site)) : std::nullopt;
        QualityInput in = quality_input_from_rows(Article::from_row(c.article), site);
        EXPECT_EQ(in.faq_count, c.faq) << c.article;
        EXPECT_EQ(in.has_cluster, c.cluster) << c.article;
        EXPECT_EQ(in.secondary_keywords, c.secondary) << c.article;
        EXPECT_EQ(in.language, c.language) << c.site;
    }
    // A number in slug and a null in meta_title both read as empty text instead of throwing or
    // being converted, so slug 3 does not become "3".
    QualityInput texts = quality_input_from_rows(
        Article::from_row(
            {{"title", "T"}, {"slug", 3}, {"content", "<p>c</p>"}, {"meta_title", nullptr}}),
        std::nullopt);
    EXPECT_EQ(texts.title, "T");
    EXPECT_EQ(texts.slug, "");
    EXPECT_EQ(texts.content, "<p>c</p>");
    EXPECT_EQ(texts.meta_title, "");
}

TEST(ToneSettingsFromSiteSettings, OnlyAnObjectMemberGivesSettings) {
    // Null, an array and a plain string under tone_of_voice all give an empty optional, which is a
    // different result from settings whose fields are empty.
    EXPECT_FALSE(tone_settings_from_site_settings(Json()));
    EXPECT_FALSE(tone_settings_from_site_settings(Json::array()));
    EXPECT_FALSE(tone_settings_from_site_settings({{"tone_of_voice", "friendly"}}));
    // Inside the object, members of the wrong type are dropped one by one. Unlike the article's
    // secondary keywords, a mixed descriptor list keeps its strings, so ["a",1,"b"] becomes a and
    // b.
    auto tone = tone_settings_from_site_settings({{"tone_of_voice",
                                                   {{"formality", "casual"},
                                                    {"audience_type", 3},
                                                    {"tone_descriptors", {"a", 1, "b"}},
                                                    {"forbidden_words", "x"}}}});
    ASSERT_TRUE(tone);
    EXPECT_EQ(tone->formality, "casual");
    EXPECT_EQ(tone->audience_type, "");
    EXPECT_EQ(tone->tone_descriptors, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(tone->forbidden_words.empty());
    // An empty object still counts as settings: the member's type decides, not whether it has
    // content.
    EXPECT_TRUE(tone_settings_from_site_settings({{"tone_of_voice", Json::object()}}));
}

// Hands the scorer fixed experience feedback and records what it was asked.
struct FakeExperience : ExperienceMeasure {
    std::vector<Json> items = {Json{{"type", "tip"}, {"text", "x"}, {"id", 7}}};
    // Left empty, this makes the measure report nothing, and the check then writes no
    // own_experience row. Tests change it between checks to switch the measure on, alter its score
    // or switch it off.
    std::optional<ExperienceFeedback> feedback;
    std::vector<BriefId> briefs;
    std::vector<std::vector<int64_t>> recorded;

    // The call is logged before the fixed items are returned, so a test can tell from briefs
    // whether the measure was consulted and for which brief.
    std::vector<Json> get_brief_experience_used(Db&, BriefId brief_id) override {
        briefs.push_back(brief_id);
        return items;
    }
    // Both arguments are ignored, so the feedback depends on the test alone and not on the article
    // text or the items above.
    std::optional<ExperienceFeedback> feedback_blocks_for_article(const std::vector<Json>&,
                                                                  std::string_view) override {
        return feedback;
    }
    // One entry is added per call, even for an empty id list, so the size of recorded counts the
    // calls.
    void record_experience_usage(Db&, ArticleId, const std::vector<int64_t>& ids) override {
        recorded.push_back(ids);
    }
};

class StoredReportTest : public StoreTest {
protected:
    // Each call adds a new site and a new article, so one test can compare several site settings.
    // The article has no brief unless the test sets brief_id afterwards.
    ArticleId stored_article(const std::string& site_settings = "{}") {
        SiteId site = add_site("Blog", site_settings);
        ArticleId id = add_article(site);
        sql("UPDATE articles SET content=?1, focus_keyword='koffiebonen kopen', "
            "meta_title='Koffiebonen kopen', faq_items='[1,2]' WHERE id=?2",
            {corpus_html("nl-koffiebonen-kopen.html"), id});
        return id;
    }
    // Row ids grow with insertion, so ordering by id shows the sequence in which the types were
    // first written.
    std::vector<std::string> stored_types(ArticleId id) {
        std::vector<std::string> out;
        for (const Json& r : rows("SELECT check_type FROM quality_checks WHERE article_id=?1 "
                                  "ORDER BY id",
                                  {id}))
            out.push_back(r["check_type"]);
        return out;
    }
    // Tests index outcome->checks by these positions: 5 is tone_of_voice, and an own_experience
    // entry, when there is one, follows at 7.
    const std::vector<std::string> report_order = {
        "ai_detection",         "seo_score",     "eeat_compliance",    "readability",
        "content_completeness", "tone_of_voice", "information_density"};
};

TEST_F(StoredReportTest, WritesOneRowPerCategoryAndTheRoundedMean) {
    ArticleId id = stored_article();
    auto outcome = check_article_quality(*db, id);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(stored_types(id), report_order);

    double sum = 0;
    // The size is asserted fatally because the loop below indexes seven entries and would read
    // past the end of a shorter list.
    ASSERT_EQ(outcome->checks.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        const Json& check = outcome->checks[i];
        EXPECT_EQ(check["check_type"], report_order[i]);
        Json row = one("SELECT score, passed, details FROM quality_checks WHERE article_id=?1 AND "
                       "check_type=?2",
                       {id, report_order[i]});
        EXPECT_EQ(row["score"], check["score"]);
        // The outcome carries passed as a JSON boolean while the table stores 0 or 1, so the flag
        // is converted before comparing. Details likewise become their json_dump text in the row.
        EXPECT_EQ(row["passed"], check["passed"].get<bool>() ? 1 : 0);
        EXPECT_EQ(row["details"], json_dump(check["details"]));
        sum += check["score"].get<double>();
    }
    // The mean is rounded to two decimals by scaling: a sum of 600 gives 85.714..., times 100
    // rounds to 8571, and the result is 85.71.
    EXPECT_EQ(outcome->score, std::round(sum / 7 * 100) / 100);
    EXPECT_EQ(one("SELECT quality_score FROM articles WHERE id=?1", {id})["quality_score"],
              outcome->score);
}

TEST_F(StoredReportTest, ARecheckKeepsRowIdsAndUpdatesTheirValues) {
    ArticleId id = stored_article();
    ASSERT_TRUE(check_article_quality(*db, id).ok());
    auto before = rows("SELECT id, check_type, score, checked_at FROM quality_checks ORDER BY id");
    // Clearing the keyword forces a different result on the second check, so the seo_score of 0 at
    // the end proves that the kept row got new values.
    sql("UPDATE articles SET focus_keyword='' WHERE id=?1", {id});
    // The manual clock has to be moved by hand; without this step both checks could carry the same
    // checked_at and the inequality below would fail.
    clock.advance(std::chrono::minutes(5));
    ASSERT_TRUE(check_article_quality(*db, id).ok());
    auto after = rows("SELECT id, check_type, score, checked_at FROM quality_checks ORDER BY id");
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i]["id"], before[i]["id"]);
        EXPECT_NE(after[i]["checked_at"], before[i]["checked_at"]);
    }
    EXPECT_EQ(one("SELECT score FROM quality_checks WHERE check_type='seo_score'")["score"], 0.0);
}

TEST_F(StoredReportTest, SiteRowsAndSettingsThatCannotBeReadStillScore) {
    // A missing site: scored as Dutch without tone settings.
    ArticleId id = stored_article();
    // With enforcement on, SQLite could refuse a site_id that has no matching row, so it is turned
    // off before the article is pointed at site 999.
    sql("PRAGMA foreign_keys=OFF");
    sql("UPDATE articles SET site_id=999 WHERE id=?1", {id});
    auto orphan = check_article_quality(*db, id);
    ASSERT_TRUE(orphan.ok()) << orphan.error();
    EXPECT_EQ(orphan->checks[5]["details"],
              Json({{"message", "No tone of voice settings configured, skipping check."}}));

    // Settings that are not JSON, and a tone_of_voice that is not an object, are both treated as
    // no tone settings: the category scores 100 and its details hold a message.
    for (const char* settings : {"not json", R"({"tone_of_voice":"casual"})"}) {
        ArticleId other = stored_article(settings);
        auto scored = check_article_quality(*db, other);
        ASSERT_TRUE(scored.ok());
        EXPECT_EQ(scored->checks[5]["score"], 100.0) << settings;
        EXPECT_TRUE(scored->checks[5]["details"].contains("message")) << settings;
    }

    // A valid tone object with one forbidden word gives 95 instead of the 100 of a skipped check,
    // which shows that the site's settings reached the scorer.
    ArticleId toned = stored_article(R"({"tone_of_voice":{"forbidden_words":["koffie"]}})");
    auto scored = check_article_quality(*db, toned);
    ASSERT_TRUE(scored.ok());
    EXPECT_EQ(scored->checks[5]["score"], 95.0);
}

TEST_F(StoredReportTest, AnUnknownArticleIsAnError) {
    auto missing = check_article_quality(*db, ArticleId(4242));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "article not found");
    // The error has to come before anything is stored, so no quality_checks row is left for an id
    // without an article.
    EXPECT_EQ(count("SELECT COUNT(*) FROM quality_checks"), 0);
}

TEST_F(StoredReportTest, OwnExperienceIsWrittenFirstAndAppendedLast) {
    ArticleId id = stored_article();
    // The own-experience measure is consulted for articles that have a brief, so this update is
    // what brings it into play.
    sql("UPDATE articles SET brief_id=12 WHERE id=?1", {id});
    FakeExperience experience;
    // The used_ids mix types on purpose. Just the integers 7 and 8 are passed on to
    // record_experience_usage, while the stored details keep the list as it was given.
    experience.feedback = ExperienceFeedback{
        50, Json{{"handed", 2}, {"used", 1}, {"used_ids", Json::array({7, "x", 9.5, 8})}}};
    auto outcome = check_article_quality(*db, id, &experience);
    ASSERT_TRUE(outcome.ok());

    EXPECT_EQ(experience.briefs, std::vector<BriefId>{BriefId(12)});
    ASSERT_EQ(experience.recorded.size(), 1u);
    EXPECT_EQ(experience.recorded[0], (std::vector<int64_t>{7, 8}));

    // The two orders differ: in the table the own_experience row comes before the seven
    // categories, but in the outcome it is the last entry, at index 7.
    std::vector<std::string> written = {"own_experience"};
    written.insert(written.end(), report_order.begin(), report_order.end());
    EXPECT_EQ(stored_types(id), written);
    ASSERT_EQ(outcome->checks.size(), 8u);
    EXPECT_EQ(
        json_dump(outcome->checks[7]),
        R"J({"check_type":"own_experience","details":{"handed":2,"used":1,"used_ids":[7,"x",9.5,8]},"passed":true,"score":50.0})J");

    // The outcome's score and flag come from the seven categories alone.
    double sum = 0;
    bool all = true;
    for (size_t i = 0; i < 7; ++i) {
        sum += outcome->checks[i]["score"].get<double>();
        all = all && outcome->checks[i]["passed"].get<bool>();
    }
    EXPECT_EQ(outcome->score, std::round(sum / 7 * 100) / 100);
    EXPECT_EQ(outcome->passed, all);

    // Together with the passing 50 above, 49 pins the limit: own experience passes from 50
    // upwards.
    experience.feedback->score = 49;
    ASSERT_TRUE(check_article_quality(*db, id, &experience).ok());
    EXPECT_EQ(one("SELECT passed FROM quality_checks WHERE check_type='own_experience'")["passed"],
              0);

    // A re-check that produces no own-experience row leaves the earlier one as it was.
    experience.feedback.reset();
    ASSERT_TRUE(check_article_quality(*db, id, &experience).ok());
    EXPECT_EQ(one("SELECT score FROM quality_checks WHERE check_type='own_experience'")["score"],
              49.0);
    // Three checks ran but two usages were recorded, since the last one had no feedback and so
    // nothing to record.
    EXPECT_EQ(experience.recorded.size(), 2u);
}

TEST_F(StoredReportTest, NoBriefMeansNoExperienceCheck) {
    ArticleId id = stored_article();
    FakeExperience experience;
    // Feedback is ready to be returned, so an eighth row would appear if the measure were asked.
    // Its absence and the empty briefs list show that an article without a brief skips the measure
    // altogether.
    experience.feedback = ExperienceFeedback{80, Json::object()};
    ASSERT_TRUE(check_article_quality(*db, id, &experience).ok());
    EXPECT_TRUE(experience.briefs.empty());
    EXPECT_EQ(stored_types(id).size(), 7u);
}

TEST_F(StoredReportTest, FailedChecksAsLines) {
    SiteId site = add_site();
    ArticleId id = add_article(site);
    EXPECT_EQ(failed_quality_checks(*db, id), "");
    // Four rows cover the choices: two failed categories that must be listed, a failed
    // own_experience that is left out despite failing, and a passed category.
    sql("INSERT INTO quality_checks (article_id, check_type, score, passed, details) VALUES "
        "(?1,'seo_score',60,0,'{\"a\":1}'), (?1,'readability',48.5,0,'{}'), "
        "(?1,'own_experience',10,0,'{}'), (?1,'tone_of_voice',100,1,'{}')",
        {id});
    std::string lines = failed_quality_checks(*db, id);
    // The score is printed with one decimal, so a stored 60 reads 60.0, and the details text
    // follows unchanged.
    EXPECT_NE(lines.find("- seo_score (score 60.0): {\"a\":1}"), std::string::npos) << lines;
    EXPECT_NE(lines.find("- readability (score 48.5): {}"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("own_experience"), std::string::npos);
    EXPECT_EQ(lines.find("tone_of_voice"), std::string::npos);
    // Two lines hold a single newline: it separates them and does not end the text.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    EXPECT_NE(lines.back(), '\n');
}

TEST_F(StoredReportTest, ThresholdSetting) {
    // The lock is released when the lambda returns, so it is not held while the sql calls below
    // change the setting.
    auto threshold = [&] {
        auto held = db->lock();
        return quality_threshold_setting(held);
    };
    EXPECT_EQ(threshold(), 70);
    // The whole text has to be a number, so "65x" falls back to 70 instead of reading as 65. The
    // text "nan" falls back too, although common number parsers accept it; every comparison with
    // such a threshold would be false.
    const std::pair<const char*, double> cases[] = {{"65.5", 65.5}, {"80", 80}, {"abc", 70},
                                                    {"65x", 70},    {"", 70},   {"nan", 70}};
    for (auto [text, value] : cases) {
        // The first pass inserts the row and later passes overwrite it, so the cases can run in
        // one database.
        sql("INSERT INTO settings (key,value) VALUES ('quality_threshold',?1) ON CONFLICT(key) "
            "DO UPDATE SET value=?1",
            {text});
        EXPECT_EQ(threshold(), value) << text;
    }
}

TEST_F(StoredReportTest, EffectiveReviewMode) {
    auto mode = [&](const Json& settings) {
        auto held = db->lock();
        return effective_review_mode(held, settings);
    };
    EXPECT_EQ(mode({{"review_mode", "draft"}}), "draft");
    // Mode names are matched with their case, so "Autopilot" is not recognised. With no global
    // setting stored yet, the result is the default "smart".
    EXPECT_EQ(mode({{"review_mode", "Autopilot"}}), "smart");
    EXPECT_EQ(mode(Json()), "smart");
    sql("INSERT INTO settings (key,value) VALUES ('review_mode','autopilot')");
    // Now that a global mode exists, an unrecognised site value falls back to it rather than
    // straight to the default.
    EXPECT_EQ(mode({{"review_mode", "Autopilot"}}), "autopilot");
    // A valid site mode wins over the global one, even when it equals the default.
    EXPECT_EQ(mode({{"review_mode", "smart"}}), "smart");
    // Here both levels are unusable, the global one by its case and the site's by its type, so the
    // default is reached again.
    sql("UPDATE settings SET value='Draft' WHERE key='review_mode'");
    EXPECT_EQ(mode({{"review_mode", 1}}), "smart");
}

// ---- through the bridge ----

// The quality commands score with the bundle's own-experience measure.

BridgeOptions any_port() {
    BridgeOptions options;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide;
    // post() asks the bridge for the real number.
    options.port = 0;
    return options;
}

class QualityCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto services = std::make_shared<CoreServices>();
        // The re-scoring's own-experience measure is the test's; it lives as long as the test.
        services->experience = std::shared_ptr<ExperienceMeasure>(&experience, [](auto*) {});
        // The services go into the options before setup_app runs, the commands are registered
        // before the bridge starts taking requests, and the Db is looked up last because setup_app
        // has to put it into states first.
        SetupOptions options;
        options.clock = &clock;
        options.services = services;
        options.start_loop = false;
        ASSERT_TRUE(setup_app(app, states, options).ok());
        register_core_commands(table);
        ASSERT_TRUE(bridge.start().ok());
        db = states.find<Db>();
    }

    // The result is false when no response arrived at all, so tests assert it before reading
    // status or body. The bearer token comes from the running bridge.
    httplib::Result post(const std::string& command, const Json& body) {
        httplib::Client c("127.0.0.1", bridge.port());
        c.set_read_timeout(30, 0);
        httplib::Headers headers = {{"Authorization", "Bearer " + bridge.token()}};
        return c.Post(("/api/invoke/" + command).c_str(), headers, json_dump(body),
                      "application/json");
    }
    int64_t sql(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return testing::insert_row(*db, text, params);
    }

    // Members are built in this order and destroyed in reverse: app needs the folder's path, and
    // bridge comes after the table, states, app, pool and hub it is given, so it is gone before
    // they are.
    TempFolder dir;
    TestApp app{dir.path()};
    ManualClock clock{test_start()};
    StateRegistry states;
    CommandTable table;
    EventHub hub;
    WorkerPool pool{4};
    FakeExperience experience;
    Bridge bridge{table, states, app, pool, hub, {}, any_port()};
    std::shared_ptr<Db> db;
};

TEST_F(QualityCommandsTest, CheckQualityStoresTheReportAndGetQualityReadsItBack) {
    int64_t site =
        sql("INSERT INTO sites (name, settings) VALUES ('Blog', ?1)",
            {R"({"tone_of_voice":{"formality":"casual","tone_descriptors":["friendly"]}})"});
    // The brief_id of 3 makes the own-experience measure run, which is why eight checks are
    // expected below instead of seven.
    int64_t id = sql("INSERT INTO articles (site_id, brief_id, title, slug, content, excerpt, "
                     "meta_title, meta_description, focus_keyword, secondary_keywords, faq_items) "
                     "VALUES (?1, 3, 'Koffiebonen kopen: waar let je op?', 'koffiebonen-kopen', "
                     "?2, 'Zo kies je bonen.', 'Koffiebonen kopen: de complete gids voor thuis', "
                     "'Koffiebonen kopen? Lees waar je op let.', 'koffiebonen kopen', "
                     "'[\"branding\",\"bewaren\"]', '[{\"q\":1},{\"q\":2}]')",
                     {site, corpus_html("nl-koffiebonen-kopen.html")});
    experience.feedback = ExperienceFeedback{
        67, Json{{"handed", 3}, {"used", 2}, {"target", 3}, {"used_ids", Json::array({7, 8})}}};

    auto checked = post("check_quality", {{"id", id}});
    ASSERT_TRUE(checked);
    ASSERT_EQ(checked->status, 200) << checked->body;
    Json answer = Json::parse(checked->body);
    EXPECT_EQ(answer.size(), 3u);
    ASSERT_EQ(answer["checks"].size(), 8u);
    EXPECT_EQ(answer["checks"][7]["check_type"], "own_experience");
    EXPECT_EQ(app.data_changed(), 1);

    // The lock is held for one query and freed on return. Holding it across a post() could block
    // the command, which needs the same database.
    auto stored = [&](std::string_view text) {
        auto held = db->lock();
        return *query_json_rows(held, text, {id});
    };
    EXPECT_EQ(stored("SELECT id FROM quality_checks WHERE article_id=?1").size(), 8u);
    const Json score = stored("SELECT quality_score FROM articles WHERE id=?1")[0]["quality_score"];
    double sum = 0;
    for (const Json& row : stored("SELECT score FROM quality_checks WHERE article_id=?1 AND "
                                  "check_type != 'own_experience'"))
        sum += row["score"].get<double>();
    EXPECT_EQ(score, std::round(sum / 7 * 100) / 100);
    EXPECT_EQ(answer["score"], score);

    auto listed = post("get_quality", {{"id", id}});
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->status, 200) << listed->body;
    Json list = Json::parse(listed->body);
    std::vector<std::string> types;
    for (const Json& row : list) {
        types.push_back(row["check_type"]);
        EXPECT_TRUE(row["details"].is_string()); // stays JSON text
        EXPECT_EQ(row.size(), 5u);
    }
    // get_quality lists the rows alphabetically by type, unlike the report order in the
    // check_quality answer, so the loop below matches entries by check_type and not by position.
    EXPECT_EQ(types,
              (std::vector<std::string>{"ai_detection", "content_completeness", "eeat_compliance",
                                        "information_density", "own_experience", "readability",
                                        "seo_score", "tone_of_voice"}));
    for (const Json& check : answer["checks"]) {
        auto row = std::find_if(list.begin(), list.end(), [&](const Json& r) {
            return r["check_type"] == check["check_type"];
        });
        ASSERT_NE(row, list.end());
        // check_quality answers with details as structured JSON while get_quality gives the stored
        // text, so one side is dumped before the two are compared.
        EXPECT_EQ((*row)["details"], json_dump(check["details"]));
        EXPECT_EQ((*row)["score"], check["score"]);
    }

    auto missing = post("check_quality", {{"id", id + 100}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 400);
    EXPECT_EQ(missing->body, R"J("article not found")J");
    // The count is still 1 after a get_quality and a failed check: reading does not signal a
    // change, and neither does a check that ends in an error.
    EXPECT_EQ(app.data_changed(), 1);
    // For an unknown article get_quality answers with an empty list, where check_quality answers
    // 400.
    auto none = post("get_quality", {{"id", id + 100}});
    EXPECT_EQ(none->body, "[]");
}

TEST_F(QualityCommandsTest, SavingAnArticleRescoresIt) {
    int64_t site = sql("INSERT INTO sites (name) VALUES ('Blog')");
    // The article is inserted directly, with no focus keyword and no check run, so a quality row
    // found later can come from update_article alone.
    int64_t id = sql("INSERT INTO articles (site_id, title, content) VALUES (?1, 'T', '')", {site});
    Json article = {{"id", id},
                    {"title", "Koffie"},
                    {"focus_keyword", "koffie"},
                    {"content", "<h2>Koffie</h2><p>Koffie is lekker.</p>"}};
    auto saved = post("update_article", {{"article", article}});
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    // The rows are read as soon as the response is in, so the re-scoring has to be finished before
    // update_article answers.
    auto held = db->lock();
    auto rows = *query_json_rows(held,
                                 "SELECT score FROM quality_checks WHERE article_id=?1 AND "
                                 "check_type='seo_score'",
                                 {id});
    ASSERT_EQ(rows.size(), 1u);
    // An empty focus keyword scores 0, as the re-check test above shows, so a positive score means
    // the scorer saw the newly saved keyword and not the old row.
    EXPECT_GT(rows[0]["score"].get<double>(), 0);
}

} // namespace
} // namespace qv::testing
