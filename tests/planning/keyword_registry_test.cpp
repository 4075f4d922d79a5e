// The keyword registry and its write helpers, and the two keyword upkeep commands called
// through the program's command table.

#include "planning/keyword_registry.h"

#include "fakes/picture_bytes.h"
#include "planning/topic_fixture.h"
#include "platform/crypto.h"

namespace qv::testing {
namespace {

class KeywordRegistryTest : public TopicTest {
protected:
    // Rows of all sites come back in the order they were inserted, without their site; the tests
    // tell them apart by brief_id.
    std::vector<Json> registry() {
        return rows("SELECT keyword, type, brief_id, topic_id FROM keyword_registry ORDER BY id");
    }
};

TEST_F(KeywordRegistryTest, AKeywordIsRegisteredOncePerSiteAndTypeTrimmedAndLowerCased) {
    const SiteId site = site_with({});
    const SiteId other = site_with({});
    {
        // The write helpers work under a lock the caller already holds and passes in. The block
        // ends that lock before registry() reads, since registry() is not handed one.
        auto held = db->lock();
        register_keyword(held, site, " Garden Hose ", "focus", BriefId(1), 7);
        // The first registration wins: this repeat leaves brief 1 and topic 7 in place and adds no
        // row. The same text under another type or for another site gets a row of its own.
        register_keyword(held, site, "garden hose", "focus", BriefId(2), std::nullopt);
        register_keyword(held, site, "garden hose", "secondary", BriefId(2), std::nullopt);
        register_keyword(held, other, "Garden hose", "focus", BriefId(3), std::nullopt);
        register_keyword(held, site, " \t ", "focus", BriefId(4), std::nullopt);
        // The capital İ lower-cases to two code points, an i and a combining dot above, so the
        // stored keyword is longer than the typed one. An expectation written with a plain i would
        // not match.
        register_keyword(held, site, "İstanbul Gids", "focus", BriefId(5), std::nullopt);
    }
    EXPECT_EQ(Json(registry()), Json::parse(R"([
        {"keyword": "garden hose", "type": "focus", "brief_id": 1, "topic_id": 7},
        {"keyword": "garden hose", "type": "secondary", "brief_id": 2, "topic_id": null},
        {"keyword": "garden hose", "type": "focus", "brief_id": 3, "topic_id": null},
        {"keyword": "i̇stanbul gids", "type": "focus", "brief_id": 5, "topic_id": null}
    ])"));

    auto held = db->lock();
    const SiteKeywords in_use = site_keyword_registry(held, site);
    EXPECT_EQ(in_use.focus, (std::vector<std::string>{"garden hose", "i̇stanbul gids"}));
    EXPECT_EQ(in_use.secondary, (std::vector<std::string>{"garden hose"}));
    (void)execute(held,
                  "INSERT INTO keyword_registry (site_id, keyword, type) VALUES (?1, 'x', "
                  "'other')",
                  {site});
    EXPECT_EQ(site_keyword_registry(held, site).focus.size(), 2u); // other types are left out
}

TEST_F(KeywordRegistryTest, SecondaryKeywordsReplaceColumnAndBriefContentAndAreRegistered) {
    const SiteId site = site_with({});
    const BriefId brief = brief_on(site, "Tents", "tent");
    // The list is kept twice, in its own column and inside brief_content. Both start out with
    // "old", so a write that missed one of them would show.
    sql("UPDATE briefs SET secondary_keywords='[\"old\"]', brief_content=?1 WHERE id=?2",
        {R"({"title":"Tents","secondary_keywords":["old"]})", brief});

    set_brief_secondary_keywords(*db, site, brief, {"Light Tent", "tent pegs"}, 4);

    const Json row =
        one("SELECT secondary_keywords, brief_content FROM briefs WHERE id=?1", {brief});
    // Both copies keep the capitals of "Light Tent"; only the registry holds it lower-cased. The
    // column is compared as text and so has to be compact JSON, while brief_content is parsed
    // first and its spacing is free.
    EXPECT_EQ(row["secondary_keywords"], R"(["Light Tent","tent pegs"])");
    EXPECT_EQ(Json::parse(row["brief_content"].get<std::string>()),
              Json::parse(R"({"title":"Tents","secondary_keywords":["Light Tent","tent pegs"]})"));
    EXPECT_EQ(Json(registry()), Json::parse(R"([
        {"keyword": "light tent", "type": "secondary", "brief_id": 1, "topic_id": 4},
        {"keyword": "tent pegs", "type": "secondary", "brief_id": 1, "topic_id": 4}
    ])"));
}

TEST_F(KeywordRegistryTest, OneSettingsKeyIsSetOrRemovedAndTheOthersStayAsStored) {
    const SiteId site = site_with({{"overlap_mode", "normal"}, {"topic_suggestions", {{"a", 1}}}});
    const SiteId broken = site_with({});
    sql("UPDATE sites SET settings='{not json' WHERE id=?1", {broken});
    {
        auto held = db->lock();
        // The new value replaces the old one whole instead of being merged into it: {"a":1} is
        // gone afterwards. Settings that do not parse count as empty, so the broken site ends up
        // with just this key.
        update_site_settings_key(held, site, "topic_suggestions", Json{{"status", "generating"}});
        update_site_settings_key(held, broken, "topic_suggestions", Json{{"status", "ready"}});
    }
    EXPECT_EQ(one("SELECT settings FROM sites WHERE id=?1", {site})["settings"],
              R"({"overlap_mode":"normal","topic_suggestions":{"status":"generating"}})");
    EXPECT_EQ(site_settings(broken), Json::parse(R"({"topic_suggestions":{"status":"ready"}})"));

    auto held = db->lock();
    // An empty optional removes the key, and removing one that is not there changes nothing. The
    // lock is still held here, so the result is read through it.
    update_site_settings_key(held, site, "topic_suggestions", std::nullopt);
    update_site_settings_key(held, site, "missing", std::nullopt);
    const auto settings = query_json_rows(held, "SELECT settings FROM sites WHERE id=?1", {site});
    EXPECT_EQ(settings->front()["settings"], R"({"overlap_mode":"normal"})");
}

// ---- fix_outdated_years ----

// A real picture whose Base64 holds "2024" and "2025" (the bytes DB 4D B8 and DB 4D B9 encode
// to them), kept after the JPEG's end marker where viewers ignore them.
std::string picture_uri() {
    // Base64 turns three bytes into four characters. Padding to a multiple of three makes the
    // bytes added next start a new group; otherwise their bits would shift and the digits would
    // not appear.
    std::string bytes = jpeg_bytes();
    while (bytes.size() % 3) bytes += '\0';
    // The bits of DB 4D B8 split into the six-bit values 54, 52, 54 and 56, which Base64 writes as
    // 2, 0, 2 and 4. B9 raises the last value to 57, which is written as 5.
    bytes += "\xDB\x4D\xB8\xDB\x4D\xB9";
    const std::string uri = "data:image/jpeg;base64," + base64_encode(bytes);
    // If the digits were missing from the address, the article test would pass even when pictures
    // are rewritten.
    EXPECT_NE(uri.find("2024"), std::string::npos);
    EXPECT_NE(uri.find("2025"), std::string::npos);
    return uri;
}

TEST_F(KeywordRegistryTest, OutdatedYearsLeavePendingBriefsWithoutStaleYears) {
    const SiteId site = site_with({});
    const SiteId other = site_with({});
    struct Case {
        std::string title, keyword, secondary, intent, status;
        std::string new_title, new_keyword, new_secondary; // empty: left as it was
    };
    // The intent decides what happens to a year. Informational briefs lose it together with its
    // brackets or the word leading to it, so "tents for 2025" becomes "tents"; comparison briefs
    // get the current year, 2026. A 2023 is moved forward but a 2019 stays, and the approved brief
    // is left alone.
    const std::vector<Case> cases = {
        {"Best tents (2024) for beginners", "tents for 2025", R"(["camping 2024","tent"])",
         "informational", "pending", "Best tents for beginners", "tents", R"(["camping","tent"])"},
        {"Top 10 phones 2023", "phones 2023", "[]", "comparison", "pending", "Top 10 phones 2026",
         "phones 2026", "[]"},
        {"Top 10 phones 2019", "phones", "[]", "comparison", "pending", "", "", ""},
        // No year at all, but the keyword list is not in compact form: rewritten and counted.
        {"Tent pegs", "pegs", R"(["a", "b"])", "informational", "pending", "Tent pegs", "pegs",
         R"(["a","b"])"},
        // A year that cleaning empties stays in the list as an empty text.
        {"Sleeping bags", "bags", R"(["2024","x"])", "informational", "pending", "Sleeping bags",
         "bags", R"(["","x"])"},
        {"Old (2024)", "old 2024", "[]", "informational", "approved", "", "", ""},
    };
    std::vector<BriefId> ids;
    for (const auto& c : cases) {
        ids.push_back(brief_on(site, c.title, c.keyword, c.status));
        // brief_content starts with only a title and a word count. The two keyword members
        // expected later are therefore added by the command, and the word count shows that
        // unrelated members survive.
        sql("UPDATE briefs SET secondary_keywords=?1, content_intent=?2, brief_content=?3 WHERE "
            "id=?4",
            {c.secondary, c.intent, Json{{"title", c.title}, {"word_count", 1800}}.dump(),
             ids.back()});
    }
    const BriefId elsewhere = brief_on(other, "Tents (2024)", "tents 2024");

    RowReply reply = call("fix_outdated_years", {{"siteId", site.value}});
    ASSERT_TRUE(reply.ok) << reply.text;
    // The four are the first, second, fourth and fifth case. The 2019 title, the approved brief
    // and the brief of the other site are not counted, and the whole run reports a single data
    // change.
    EXPECT_EQ(reply.text, R"({"articles":0,"briefs":4})");
    EXPECT_EQ(app.data_changed(), 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const Json row = one("SELECT * FROM briefs WHERE id=?1", {ids[i]});
        const bool changed = !c.new_title.empty();
        EXPECT_EQ(row["title"], changed ? c.new_title : c.title) << c.title;
        EXPECT_EQ(row["focus_keyword"], changed ? c.new_keyword : c.keyword) << c.title;
        EXPECT_EQ(row["secondary_keywords"], changed ? c.new_secondary : c.secondary) << c.title;
        const Json content = Json::parse(row["brief_content"].get<std::string>());
        if (!changed) {
            EXPECT_EQ(content, (Json{{"title", c.title}, {"word_count", 1800}})) << c.title;
            continue;
        }
        EXPECT_EQ(content, (Json{{"title", c.new_title},
                                 {"focus_keyword", c.new_keyword},
                                 {"secondary_keywords", Json::parse(c.new_secondary)},
                                 {"word_count", 1800}}))
            << c.title;
    }
    EXPECT_EQ(one("SELECT title FROM briefs WHERE id=?1", {elsewhere})["title"], "Tents (2024)");
}

TEST_F(KeywordRegistryTest, OutdatedYearsInArticlesMoveForwardButWebAddressesStayByteForByte) {
    const SiteId site = site_with({});
    // The same address is used in a src attribute, in a CSS url() and as bare text, so keeping it
    // whole cannot rest on attribute names alone.
    const std::string uri = picture_uri();
    // Upper-case attribute names after letters whose lower case is longer ("İ") or shorter
    // ("ẞ") than they are: the kept stretches must not drift.
    const std::string before =
        "<h2>İİİ Best of 2024</h2><p>ẞẞ Prices 2025, codes 120245.</p>"
        "<figure><IMG SRC=\"" +
        uri +
        "\" alt=\"Tents 2024\"></figure>"
        "<p><a HREF='https://shop.test/2024/tents?y=2025'>Our 2024 list</a> "
        "<a href=https://shop.test/2025/>2025</a></p>"
        "<img srcset=\"/img/2024-480.jpg 480w, /img/2024-800.jpg 800w\" src=/a-2025.png>"
        "<div style=\"background:url(" +
        uri +
        ")\">Since 2024</div>"
        "<p>Raw " +
        uri + " and metadata:2024</p>";
    // Text and alt move to 2026, while href, src and srcset stay, whether in double quotes, single
    // quotes or none. In text the digits are replaced even inside a longer number: 120245 contains
    // 2024 and becomes 120265. "metadata:2024" ends in "data:" before the year but is no picture
    // address, so it changes too.
    const std::string after =
        "<h2>İİİ Best of 2026</h2><p>ẞẞ Prices 2026, codes 120265.</p>"
        "<figure><IMG SRC=\"" +
        uri +
        "\" alt=\"Tents 2026\"></figure>"
        "<p><a HREF='https://shop.test/2024/tents?y=2025'>Our 2026 list</a> "
        "<a href=https://shop.test/2025/>2026</a></p>"
        "<img srcset=\"/img/2024-480.jpg 480w, /img/2024-800.jpg 800w\" src=/a-2025.png>"
        "<div style=\"background:url(" +
        uri +
        ")\">Since 2026</div>"
        "<p>Raw " +
        uri + " and metadata:2026</p>";
    const auto article = ArticleId(insert_row(
        *db,
        "INSERT INTO articles (site_id, title, meta_title, meta_description, content, status) "
        "VALUES (?1, 'Best tents 2024', '2025 guide', 'Tents for 2024 and 2025', ?2, 'published')",
        {site, before}));
    // The 2023 in this title stays, although a comparison brief has its 2023 moved forward in the
    // same year. The other years sit inside the picture address, so the article has nothing to
    // rewrite and is not counted.
    const auto untouched = ArticleId(insert_row(
        *db, "INSERT INTO articles (site_id, title, content) VALUES (?1, 'Tents 2023', ?2)",
        {site, "<img src=\"" + uri + "\">"}));

    RowReply reply = call("fix_outdated_years", {{"siteId", site.value}});
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, R"({"articles":1,"briefs":0})");
    const Json row = one("SELECT * FROM articles WHERE id=?1", {article});
    EXPECT_EQ(row["title"], "Best tents 2026");
    EXPECT_EQ(row["meta_title"], "2026 guide");
    EXPECT_EQ(row["meta_description"], "Tents for 2026 and 2026");
    EXPECT_EQ(row["content"], after);
    EXPECT_EQ(one("SELECT content FROM articles WHERE id=?1", {untouched})["content"],
              "<img src=\"" + uri + "\">");
}

TEST_F(KeywordRegistryTest, OutdatedYearsTakeTheYearOfTheDatabaseClock) {
    // With the clock in 2025 the target year is 2025 instead of the 2026 seen above: 2024 moves to
    // it, 2025 stays and 2019 is again left alone. The comparison intent set below makes the
    // brief's year move rather than vanish.
    clock.set_utc(TimePoint(std::chrono::seconds(1750000000))); // 2025-06-15
    const SiteId site = site_with({});
    const BriefId brief = brief_on(site, "Phones 2019 vs 2024", "phones");
    sql("UPDATE briefs SET content_intent='comparison' WHERE id=?1", {brief});
    insert_row(*db, "INSERT INTO articles (site_id, title) VALUES (?1, 'From 2024 to 2025')",
               {site});

    RowReply reply = call("fix_outdated_years", {{"siteId", site.value}});
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, R"({"articles":1,"briefs":1})");
    EXPECT_EQ(one("SELECT title FROM briefs")["title"], "Phones 2019 vs 2025");
    EXPECT_EQ(one("SELECT title FROM articles")["title"], "From 2025 to 2025");
}

TEST_F(KeywordRegistryTest, OutdatedYearsOfASiteWithoutRowsCountNothing) {
    // A site that does not exist is no error and gives two zeros, but a call without siteId is
    // refused.
    RowReply reply = call("fix_outdated_years", {{"siteId", 99}});
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, R"({"articles":0,"briefs":0})");
    EXPECT_FALSE(call("fix_outdated_years", Json::object()).ok);
}

// ---- optimize_keywords ----

TEST_F(KeywordRegistryTest, OptimizeKeywordsRefusesAnEmptyScopeAndWritesNothingBeforeItsTaskRuns) {
    const SiteId site = site_with({});
    const SiteId written = site_with({});
    const int64_t topic = topic_on(site);
    const int64_t done_topic = topic_on(site, "Done");
    const BriefId pending = brief_on(site, "Tents", "tent");
    // This is the only brief that counts as work: it is pending and has a focus keyword. The
    // others fail on one point, being published, approved or without a keyword, so the accepted
    // calls below report 1.
    sql("UPDATE briefs SET topic_id=?1 WHERE id=?2", {topic, pending});
    const BriefId published = brief_on(site, "Pegs", "pegs", "published");
    sql("UPDATE briefs SET topic_id=?1 WHERE id=?2", {done_topic, published});
    brief_on(site, "No keyword", "");
    brief_on(written, "Written", "written", "approved");

    struct Case {
        Json args;
        bool ok;
        std::string text; // the count handed to the task, or the error
    };
    const std::string none = "No pending briefs to optimise";
    // A null or absent siteId or topicId lifts that limit, and with neither the whole database is
    // searched. When both are given both apply: the third case is refused because the topic has
    // only a published brief, although its site has pending work.
    const Case cases[] = {
        {{{"siteId", written.value}, {"topicId", nullptr}, {"secondaryOnly", false}}, false, none},
        {{{"siteId", nullptr}, {"topicId", done_topic}, {"secondaryOnly", true}}, false, none},
        {{{"siteId", site.value}, {"topicId", done_topic}, {"secondaryOnly", false}}, false, none},
        {{{"siteId", site.value}, {"topicId", nullptr}, {"secondaryOnly", true}}, true, "1"},
        {{{"siteId", nullptr}, {"topicId", topic}, {"secondaryOnly", false}}, true, "1"},
        {{{"secondaryOnly", false}}, true, "1"},
    };
    const std::string before = Json(rows("SELECT * FROM briefs ORDER BY id")).dump();
    for (const auto& c : cases) {
        RowReply reply = call("optimize_keywords", c.args);
        EXPECT_EQ(reply.ok, c.ok) << c.args.dump();
        EXPECT_EQ(reply.text, c.text) << c.args.dump();
    }
    // secondaryOnly has no default, while the last case above shows that the other two arguments
    // may be left out.
    EXPECT_FALSE(call("optimize_keywords", {{"siteId", site.value}}).ok); // secondaryOnly missing
    EXPECT_EQ(Json(rows("SELECT * FROM briefs ORDER BY id")).dump(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_registry"), 0);
    EXPECT_EQ(app.data_changed(), 0);
    EXPECT_EQ(app.spawned(), 3); // one task per accepted call, none run yet
}

} // namespace
} // namespace qv::testing
