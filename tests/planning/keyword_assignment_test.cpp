// The keyword assignment of pending briefs, started through optimize_keywords and run against
// fake keyword services that record what they were asked.

#include "planning/keyword_assignment.h"

#include <string>
#include <vector>

#include "fakes/scoped_env.h"
#include "planning/keyword_fakes.h"
#include "planning/topic_fixture.h"

namespace qv::testing {
namespace {

using Texts = std::vector<std::string>;
using namespace std::chrono_literals;

class KeywordAssignment : public TopicTest {
protected:
    KeywordAssignment()
        : suggest_env("QUORVANE_SUGGEST_BASE", suggest.base_url()),
          serper_env("QUORVANE_SERPER_BASE", serper.base_url()) {
        site = site_with({}, "nl");
        sql("UPDATE sites SET country='be' WHERE id=?1", {site});
        topic = topic_on(site);
    }

    // A pending brief of the topic; its brief_content mirrors the keywords beside other members.
    BriefId pending(const std::string& focus, const Texts& secondary, SiteId on = SiteId(0)) {
        const SiteId where = on.value ? on : site;
        const BriefId id = brief_on(where, "Title " + focus, focus);
        const Json content = {{"title", "Title " + focus},
                              {"focus_keyword", focus},
                              {"secondary_keywords", secondary},
                              {"word_count", 1500}};
        sql("UPDATE briefs SET topic_id=?1, secondary_keywords=?2, brief_content=?3 WHERE id=?4",
            {topic, Json(secondary).dump(), content.dump(), id});
        return id;
    }
    // Starts optimize_keywords for the fixture's site and runs its task; the call's answer.
    RowReply optimize(bool secondary_only) { return optimize_on(site.value, secondary_only); }
    // The same for `site_arg` (an id, or null for every site).
    RowReply optimize_on(const Json& site_arg, bool secondary_only) {
        RowReply reply =
            call("optimize_keywords",
                 {{"siteId", site_arg}, {"topicId", nullptr}, {"secondaryOnly", secondary_only}});
        app.run_tasks();
        return reply;
    }
    Json brief(BriefId id) {
        return one(
            "SELECT focus_keyword, secondary_keywords, brief_content FROM briefs WHERE id=?1",
            {id});
    }
    std::string all_briefs() { return Json(rows("SELECT * FROM briefs ORDER BY id")).dump(); }
    std::vector<Json> registry(BriefId id) {
        return rows("SELECT keyword, type, topic_id FROM keyword_registry WHERE brief_id=?1 ORDER "
                    "BY id",
                    {id});
    }
    Texts asked() {
        Texts out;
        for (const auto& r : suggest.requests()) out.push_back(query_param(r.query, "q"));
        return out;
    }
    Texts search_keys() {
        Texts out;
        for (const auto& r : serper.requests()) out.push_back(r.header("X-API-KEY").value_or(""));
        return out;
    }

    FakeServer suggest;
    FakeServer serper;
    ScopedEnv suggest_env;
    ScopedEnv serper_env;
    SiteId site{0};
    int64_t topic = 0;
};

TEST_F(KeywordAssignment, FullChoiceAsksTheBareSeedAndWritesFocusAndUpToEightSecondaries) {
    SuggestFake fake(suggest);
    fake.answers["koffie bonen"] = {
        "Koffie Bonen Kopen", "beste koffie bonen", "koffie",       "koffie bonen malen", "ko",
        "koffiebonen",        "arabica bonen",      "robusta bonen"};
    serper.on("POST", "/search", FakeAnswer{200, {}, R"({
        "relatedSearches": [{"query": "Koffie Bonen Bewaren"}, {"query": "espresso bonen"}],
        "peopleAlsoAsk": [{"question": "Hoe bewaar je koffiebonen?"}]})"});
    set("serper_api_key", "global-key");
    const BriefId id = pending(" Koffie Bonen ", {"oud keyword"});
    const BriefId blank = pending("   ", {"blijft niet"});
    // Registered earlier for another brief: the row keeps its first owner.
    sql("INSERT INTO keyword_registry (site_id, keyword, type, brief_id) VALUES (?1, 'koffie', "
        "'secondary', 999)",
        {site});

    const RowReply reply = optimize(false);
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, "2");
    EXPECT_EQ(app.data_changed(), 1);

    // One suggestion request with the bare, normalised seed; one search with the global key.
    const auto suggested = suggest.requests();
    ASSERT_EQ(suggested.size(), 1u);
    EXPECT_EQ(suggested[0].query, "client=firefox&q=koffie+bonen&hl=nl");
    ASSERT_EQ(search_keys(), Texts{"global-key"});
    EXPECT_EQ(Json::parse(serper.requests()[0].body),
              Json::parse(R"({"q":"koffie bonen","gl":"be","hl":"nl","num":10})"));

    // The longest suggestion holding the seed, the first of three of 18 characters.
    const Texts secondary = {"beste koffie bonen",   "koffie",        "koffie bonen malen",
                             "koffiebonen",          "arabica bonen", "robusta bonen",
                             "koffie bonen bewaren", "espresso bonen"};
    const Json row = brief(id);
    EXPECT_EQ(row["focus_keyword"], "koffie bonen kopen");
    EXPECT_EQ(row["secondary_keywords"], Json(secondary).dump());
    EXPECT_EQ(Json::parse(row["brief_content"].get<std::string>()),
              (Json{{"title", "Title  Koffie Bonen "},
                    {"focus_keyword", "koffie bonen kopen"},
                    {"secondary_keywords", secondary},
                    {"word_count", 1500}}));
    std::vector<Json> expected = {{{"keyword", "koffie bonen kopen"}, {"type", "focus"}}};
    for (const std::string& k : secondary)
        if (k != "koffie") expected.push_back({{"keyword", k}, {"type", "secondary"}});
    for (Json& e : expected) e["topic_id"] = nullptr;
    EXPECT_EQ(Json(registry(id)), Json(expected));
    EXPECT_EQ(count("SELECT brief_id FROM keyword_registry WHERE keyword='koffie'"), 999);

    // A blank focus is kept as stored, with an empty list and nothing to register or ask.
    EXPECT_EQ(brief(blank)["focus_keyword"], "   ");
    EXPECT_EQ(brief(blank)["secondary_keywords"], "[]");
    EXPECT_TRUE(registry(blank).empty());
}

TEST_F(KeywordAssignment, TheFocusIsTheSeedOrTheLongestSuggestionHoldingIt) {
    struct Case {
        std::string seed;
        Texts suggestions;
        std::string focus;
    };
    const Case cases[] = {
        {"koffie", {"koffie", "koffie bonen kopen"}, "koffie"},
        {"koffie", {"koffie bonen kopen", "KOFFIE"}, "koffie"},
        {"koffie bonen",
         {"koffie bonen kopen", "beste koffie bonen", "koffie"},
         "koffie bonen kopen"},
        {"koffie", {"Koffie Kopen", "thee"}, "koffie kopen"},
        {"koffie", {"thee", "espresso"}, "koffie"},
        {"koffie", {}, "koffie"},
        {"koffie", {" koffie"}, " koffie"},                    // lower-cased, never trimmed
        {"koffie", {"koffie éé", "koffie abc"}, "koffie abc"}, // characters, not bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(rank_keyword_ideas(c.seed, c.suggestions), c.focus)
            << c.seed << " / " << Json(c.suggestions);
}

// A service that is down must not cost a brief the keywords it has: both choices leave it as
// it was. The stalled suggestion service is cut off by the client's own 10 s time-out.
TEST_F(KeywordAssignment, ServicesThatFailOrStallChangeNothing) {
    set("serper_api_key", "global-key");
    pending(" Koffie ", {"espresso", "latte"});
    const std::string html = "<!doctype html><html><body>Unavailable</body></html>";
    struct Case {
        const char* what;
        FakeAnswer suggest_answer;
        FakeAnswer search_answer;
    };
    const Case cases[] = {
        {"500",
         {500, {}, R"(["koffie",["koffie bonen"]])"},
         {500, {}, R"({"relatedSearches":[{"query":"koffie bonen"}]})"}},
        {"HTML",
         {200, {{"Content-Type", "text/html"}}, html},
         {200, {{"Content-Type", "text/html"}}, html}},
        {"stall",
         {200, {}, R"(["koffie",["koffie bonen"]])", 15s},
         {200, {{"Content-Type", "text/html"}}, html}},
    };
    const std::string before = all_briefs();
    int runs = 0;
    for (const Case& c : cases) {
        answer_always(suggest, "GET", "/complete/search", c.suggest_answer);
        answer_always(serper, "POST", "/search", c.search_answer);
        for (bool secondary_only : {false, true}) {
            if (std::string(c.what) == "stall" && secondary_only) continue; // 7 x 10 s
            const size_t asked_before = suggest.requests().size();
            ASSERT_TRUE(optimize(secondary_only).ok) << c.what;
            ++runs;
            EXPECT_GT(suggest.requests().size(), asked_before) << c.what;
            EXPECT_EQ(all_briefs(), before) << c.what << " " << secondary_only;
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_registry"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs"), 0);
    EXPECT_EQ(app.data_changed(), runs);
}

TEST_F(KeywordAssignment, SecondaryOnlyKeepsTheFocusAndTopsUpOrCutsTheList) {
    SuggestFake fake(suggest);
    fake.answers["koffie"] = {"Koffie Bonen", "koffiemolen", "koffie zetten"};
    fake.answers["beste koffie"] = {"beste koffie"};
    Texts twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back("Tent " + std::to_string(i));
    const BriefId topped = pending(" Koffie ", {"Espresso", "latte"});
    const BriefId six = pending("tent", Texts(twelve.begin(), twelve.begin() + 6));
    const BriefId nine = pending("tent", Texts(twelve.begin(), twelve.begin() + 9));
    const BriefId cut = pending("tent", twelve);
    const BriefId nothing_new = pending("thee", {"groene thee", "thee"});
    const std::string six_before = Json(brief(six)).dump();
    const std::string nine_before = Json(brief(nine)).dump();
    const std::string nothing_before = Json(brief(nothing_new)).dump();

    ASSERT_TRUE(optimize(true).ok);
    EXPECT_EQ(app.data_changed(), 1);

    const Texts expected = {"espresso",    "latte",         "koffie bonen",
                            "koffiemolen", "koffie zetten", "beste koffie"};
    const Json row = brief(topped);
    EXPECT_EQ(row["focus_keyword"], " Koffie ");
    EXPECT_EQ(row["secondary_keywords"], Json(expected).dump());
    EXPECT_EQ(Json::parse(row["brief_content"].get<std::string>())["secondary_keywords"],
              Json(expected));
    EXPECT_EQ(Json::parse(row["brief_content"].get<std::string>())["focus_keyword"], " Koffie ");
    EXPECT_EQ(registry(topped).size(), expected.size());
    for (const Json& r : registry(topped)) {
        EXPECT_EQ(r["type"], "secondary"); // the focus is not registered in this choice
        EXPECT_TRUE(r["topic_id"].is_null());
    }

    const Texts first_eight(twelve.begin(), twelve.begin() + 8);
    EXPECT_EQ(brief(cut)["secondary_keywords"], Json(first_eight).dump());
    EXPECT_EQ(registry(cut).size(), 8u);
    EXPECT_EQ(Json(brief(six)).dump(), six_before);
    EXPECT_EQ(Json(brief(nine)).dump(), nine_before);
    EXPECT_EQ(Json(brief(nothing_new)).dump(), nothing_before);
    EXPECT_TRUE(registry(nothing_new).empty());

    // Only the two short lists asked the suggestion service; without any key, no search.
    const Texts queries = asked();
    ASSERT_EQ(queries.size(), 14u);
    EXPECT_EQ(queries[0], "koffie");
    EXPECT_EQ(queries[7], "thee");
    EXPECT_TRUE(serper.requests().empty());
}

TEST_F(KeywordAssignment, ABriefThatStoppedBeingPendingMeanwhileIsNotChanged) {
    SuggestFake fake(suggest);
    fake.answers["koffie"] = {"koffie bonen", "koffiemolen"};
    fake.answers["thee"] = {"groene thee", "thee zetten"};
    for (bool secondary_only : {false, true}) {
        sql("DELETE FROM briefs");
        sql("DELETE FROM keyword_registry");
        const BriefId approved = pending("koffie", {"espresso"});
        const BriefId still = pending("thee", {"kamille"});
        // The owner approves the first brief while its keywords are being looked up.
        fake.on_request = [&](const std::string& q) {
            if (q == "koffie") sql("UPDATE briefs SET status='approved' WHERE id=?1", {approved});
        };
        const std::string approved_before = Json(brief(approved)).dump();

        ASSERT_TRUE(optimize(secondary_only).ok);
        fake.on_request = nullptr;

        EXPECT_EQ(Json(brief(approved)).dump(), approved_before) << secondary_only;
        EXPECT_TRUE(registry(approved).empty()) << secondary_only;
        EXPECT_NE(brief(still)["secondary_keywords"], R"(["kamille"])") << secondary_only;
        EXPECT_FALSE(registry(still).empty()) << secondary_only;
    }
}

TEST_F(KeywordAssignment, ABriefContentThatIsNoJsonIsLoggedUnderTheBrief) {
    SuggestFake fake(suggest);
    fake.answers["koffie"] = {"koffie bonen", "koffiemolen"};
    fake.answers["thee"] = {"groene thee", "thee zetten"};
    for (bool secondary_only : {false, true}) {
        sql("DELETE FROM briefs");
        sql("DELETE FROM keyword_registry");
        sql("DELETE FROM logs");
        const BriefId broken = pending("koffie", {"espresso"});
        sql("UPDATE briefs SET brief_content='{\"title\": \"Koffie' WHERE id=?1", {broken});
        const BriefId fine = pending("thee", {"kamille"});
        const std::string broken_before = Json(brief(broken)).dump();

        ASSERT_TRUE(optimize(secondary_only).ok);

        EXPECT_EQ(Json(brief(broken)).dump(), broken_before) << secondary_only;
        EXPECT_TRUE(registry(broken).empty()) << secondary_only;
        const auto logged = rows("SELECT brief_id, message FROM logs");
        ASSERT_EQ(logged.size(), 1u) << secondary_only;
        EXPECT_EQ(logged[0]["brief_id"], broken.value);
        const std::string message = logged[0]["message"].get<std::string>();
        EXPECT_NE(message.find("brief " + std::to_string(broken.value)), std::string::npos)
            << message;
        EXPECT_NE(message.find("brief_content"), std::string::npos) << message;
        // The run goes on with the next brief.
        EXPECT_FALSE(registry(fine).empty()) << secondary_only;
    }
}

TEST_F(KeywordAssignment, ASiteOwnSearchKeyWinsAndAnEmptyOneFallsBackToTheGlobalKey) {
    SuggestFake fake(suggest);
    serper.on("POST", "/search", FakeAnswer{200, {}, R"({"relatedSearches": []})"});
    set("serper_api_key", "global-key");
    sql("UPDATE sites SET serper_api_key=?1 WHERE id=?2", {db->secrets().seal("site-key"), site});
    const SiteId other = site_with({}, "nl");
    sql("UPDATE sites SET serper_api_key='' WHERE id=?1", {other});
    pending("koffie", {}, site);
    pending("thee", {}, other);

    ASSERT_TRUE(optimize_on(nullptr, false).ok);
    EXPECT_EQ(search_keys(), (Texts{"site-key", "global-key"}));

    // Without a global key the site with an empty key makes no search at all.
    sql("DELETE FROM settings WHERE key='serper_api_key'");
    ASSERT_TRUE(optimize_on(other.value, false).ok);
    EXPECT_EQ(search_keys().size(), 2u);
    EXPECT_EQ(asked(), (Texts{"koffie", "thee", "thee"}));
}

} // namespace
} // namespace qv::testing
