// The top-up of newly planned briefs' secondary keywords, against fake keyword services.

#include "planning/keyword_topup.h"

#include <string>
#include <vector>

#include "fakes/scoped_env.h"
#include "planning/keyword_fakes.h"
#include "planning/topic_fixture.h"

namespace qv::testing {
namespace {

using Texts = std::vector<std::string>;

class KeywordTopUp : public TopicTest {
protected:
    KeywordTopUp()
        : suggest_env("QUORVANE_SUGGEST_BASE", suggest.base_url()),
          serper_env("QUORVANE_SERPER_BASE", serper.base_url()) {
        site = site_with({}, "nl");
        topic = topic_on(site);
        context.site_id = site;
        context.topic_id = topic;
        context.language = "nl";
        context.country = "be";
        context.serper_key = "serper-key";
        serper.on("POST", "/search", FakeAnswer{200, {}, R"({"relatedSearches": []})"});
    }

    // A planned brief of the topic whose column and brief_content hold `secondary` (JSON text).
    BriefId planned(const std::string& focus, const std::string& secondary) {
        const BriefId id = brief_on(site, "Title " + focus, focus);
        Json content = {{"title", "Title " + focus}, {"word_count", 1500}};
        if (auto list = parse_json(secondary); list.ok()) content["secondary_keywords"] = *list;
        sql("UPDATE briefs SET topic_id=?1, secondary_keywords=?2, brief_content=?3 WHERE id=?4",
            {topic, secondary, content.dump(), id});
        return id;
    }
    Json brief(BriefId id) {
        return one(
            "SELECT focus_keyword, secondary_keywords, brief_content FROM briefs WHERE id=?1",
            {id});
    }
    Texts secondary_of(BriefId id) {
        return Json::parse(brief(id)["secondary_keywords"].get<std::string>()).get<Texts>();
    }
    Texts asked() {
        Texts out;
        for (const auto& r : suggest.requests()) out.push_back(query_param(r.query, "q"));
        return out;
    }
    static std::string numbered(const std::string& word, int n) {
        Json list = Json::array();
        for (int i = 1; i <= n; ++i) list.push_back(word + " " + std::to_string(i));
        return list.dump();
    }

    FakeServer suggest;
    FakeServer serper;
    ScopedEnv suggest_env;
    ScopedEnv serper_env;
    SiteId site{0};
    int64_t topic = 0;
    TopicContext context;
};

TEST_F(KeywordTopUp, OnlyTheSettingZeroSwitchesItOff) {
    SuggestFake fake(suggest);
    fake.answers["koffie"] = {"koffie bonen", "koffie kopen", "koffiemolen"};
    struct Case {
        std::optional<std::string> setting;
        bool runs;
    };
    const Case cases[] = {{"0", false}, {"00", true}, {"false", true}, {std::nullopt, true}};
    for (const Case& c : cases) {
        sql("DELETE FROM settings WHERE key='keyword_topup'");
        if (c.setting) set("keyword_topup", *c.setting);
        const BriefId id = planned("koffie", R"(["espresso"])");
        const size_t asked_before = suggest.requests().size();

        top_up_brief_keywords(*db, context, {id});

        const std::string what = c.setting.value_or("no setting");
        EXPECT_EQ(suggest.requests().size() > asked_before, c.runs) << what;
        EXPECT_EQ(secondary_of(id),
                  c.runs ? (Texts{"espresso", "koffie bonen", "koffie kopen", "koffiemolen"})
                         : Texts{"espresso"})
            << what;
    }
    EXPECT_EQ(serper.requests().size(), 3u); // four picks are few: one search per run
}

TEST_F(KeywordTopUp, EachNewBriefGetsAWorkableListAndItsNewKeywordsAreRegistered) {
    SuggestFake fake(suggest);
    fake.answers["koffie"] = {"Koffie Bonen", "koffiemolen"};
    fake.answers["beste koffie"] = {"beste koffie"};
    fake.answers["thee"] = {"groene thee", "thee zetten"};
    serper.on("POST", "/search", [](const RecordedRequest& request) {
        const std::string q = Json::parse(request.body).at("q").get<std::string>();
        return FakeAnswer{
            200,
            {},
            Json{{"relatedSearches", Json::array({{{"query", q + " recept"}}})},
                 {"peopleAlsoAsk", Json::array({{{"question", "Is " + q + " gezond?"}}})}}
                .dump()};
    });

    const std::string seven = numbered("Tent", 7);
    const std::string twelve = numbered("Tent", 12);
    const BriefId short_list = planned("  Koffie ", R"(["Espresso"])");
    const BriefId kept = planned("tent", seven);
    const BriefId cut = planned("tent", twelve);
    const BriefId not_json = planned("thee", "koffie");
    const BriefId no_seed = planned("", R"(["a b c","d e f"])");
    const BriefId deleted = planned("deleted", "[]");
    sql("DELETE FROM briefs WHERE id=?1", {deleted});

    top_up_brief_keywords(*db, context, {short_list, kept, deleted, cut, not_json, no_seed});

    EXPECT_EQ(secondary_of(short_list),
              (Texts{"espresso", "koffie bonen", "koffiemolen", "beste koffie", "koffie recept",
                     "is koffie gezond?"}));
    EXPECT_EQ(brief(kept)["secondary_keywords"], seven);
    EXPECT_EQ(brief(cut)["secondary_keywords"], numbered("Tent", 8)); // as written
    EXPECT_EQ(secondary_of(not_json),
              (Texts{"groene thee", "thee zetten", "thee recept", "is thee gezond?"}));
    EXPECT_EQ(brief(no_seed)["secondary_keywords"], R"(["a b c","d e f"])");
    // The focus keyword is only the seed; the list is mirrored into brief_content.
    EXPECT_EQ(brief(short_list)["focus_keyword"], "  Koffie ");
    EXPECT_EQ(Json::parse(brief(cut)["brief_content"].get<std::string>()),
              (Json{{"title", "Title tent"},
                    {"word_count", 1500},
                    {"secondary_keywords", Json::parse(numbered("Tent", 8))}}));

    // Only the two short lists cost requests, one brief after the other.
    const Texts queries = asked();
    ASSERT_EQ(queries.size(), 14u);
    EXPECT_EQ(queries[0], "koffie");
    EXPECT_EQ(queries[7], "thee");
    ASSERT_EQ(serper.requests().size(), 2u);
    EXPECT_EQ(Json::parse(serper.requests()[0].body),
              Json::parse(R"({"q":"koffie","gl":"be","hl":"nl","num":10})"));
    EXPECT_EQ(serper.requests()[0].header("X-API-KEY"), "serper-key");

    // The cut list's eight are registered as the site's secondary keywords, under the topic.
    const auto registered = rows("SELECT keyword, type, topic_id FROM keyword_registry WHERE "
                                 "brief_id=?1 ORDER BY id",
                                 {cut});
    ASSERT_EQ(registered.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(registered[i], (Json{{"keyword", "tent " + std::to_string(i + 1)},
                                       {"type", "secondary"},
                                       {"topic_id", topic}}));
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM keyword_registry WHERE brief_id IN (?1, ?2)", {kept, no_seed}),
        0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_registry WHERE brief_id=?1", {short_list}), 6);
}

TEST_F(KeywordTopUp, WhenNeitherServiceAnswersNoBriefIsWritten) {
    answer_always(suggest, "GET", "/complete/search",
                  FakeAnswer{500, {{"Content-Type", "text/html"}}, "<html>error</html>"});
    answer_always(serper, "POST", "/search", FakeAnswer{503, {}, R"({"message":"down"})"});
    const BriefId none = planned("koffie", "[]");
    const BriefId three = planned("thee", R"(["Groene Thee","thee zetten","x"])");
    const std::string before = Json(rows("SELECT * FROM briefs ORDER BY id")).dump();

    top_up_brief_keywords(*db, context, {none, three});

    EXPECT_EQ(Json(rows("SELECT * FROM briefs ORDER BY id")).dump(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_registry"), 0);
    EXPECT_EQ(suggest.requests().size(), 14u);
    EXPECT_EQ(serper.requests().size(), 2u);
}

} // namespace
} // namespace qv::testing
