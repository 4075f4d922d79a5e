// The session commands: what create refuses, how the run reads stored settings, the keyword
// page's filters, sorting and paging, delete, capabilities, and the start-up repair.

#include <filesystem>

#include "keywords/research_fixture.h"
#include "keywords/research_run.h"

namespace qv::testing {
namespace {

// Arguments that kr_create_session accepts as they are. Tests change one member at a time, so a
// refusal can be traced to that member and not to the rest of the request.
Json create_args(int64_t site) {
    return {{"siteId", site}, {"seeds", {"koffie"}}, {"language", "nl"}, {"country", "nl"}};
}

TEST_F(ResearchTest, Create_RefusesBadInputBeforeStoringAnything) {
    const int64_t site = add_site();
    // One character over the limit of 100; the next test stores a seed of exactly 100.
    const std::string long_seed(101, 'a');
    struct Case {
        Json change;
        std::string error;
    };
    // Most cases sit one step outside a range: six seeds against five, depth 0 and 4 against 1 to
    // 3, 9 keywords against 10, 151 analyses against 150. The seeds " " and "" are both blank, so
    // none is left after cleaning and the list is refused with the same text as one that is too
    // long.
    const std::vector<Case> cases = {
        {{{"seeds", {"a", "b", "c", "d", "e", "f"}}}, "Enter 1 to 5 seed keywords"},
        {{{"seeds", {" ", ""}}}, "Enter 1 to 5 seed keywords"},
        {{{"seeds", {long_seed}}}, "A seed keyword can be at most 100 characters"},
        {{{"language", "abcdef"}}, "Language and country are required (max 5 characters)"},
        {{{"country", "  "}}, "Language and country are required (max 5 characters)"},
        {{{"maxDepth", 4}}, "Max depth must be between 1 and 3"},
        {{{"maxDepth", 0}}, "Max depth must be between 1 and 3"},
        {{{"maxKeywords", 9}}, "Max keywords must be between 10 and 300"},
        {{{"maxSerpAnalysis", 151}}, "Max SERP analyses must be between 10 and 150"},
        {{{"siteId", 999}}, "Site not found"},
    };
    for (const Case& c : cases) {
        Json args = create_args(site);
        // update() replaces or adds just the members named in the change. For {"maxDepth": 4} the
        // site, seeds, language and country stay valid, so the depth is what the message must be
        // about.
        args.update(c.change);
        EXPECT_EQ(error("kr_create_session", args), c.error) << c.change;
    }
    EXPECT_TRUE(rows("SELECT id FROM kr_sessions").empty());
    // A refusal must leave no trace: besides the missing row, no background run was started and no
    // change was announced to the app.
    EXPECT_EQ(app.inner().spawned(), 0);
    EXPECT_EQ(app.inner().data_changed(), 0);
}

// Checks what a successful create writes: seeds and codes are trimmed, language and country are
// lowercased, and a limit that is null or left out takes its default.
TEST_F(ResearchTest, Create_StoresCleanedSeedsLanguageAndDefaults) {
    const int64_t site = add_site();
    // A 100-character seed of two-byte letters is within the limit.
    const std::string hundred = [] {
        // The result is 100 characters but 200 bytes in UTF-8, so a limit that counted bytes would
        // refuse it.
        std::string s;
        for (int i = 0; i < 100; ++i) s += "é";
        return s;
    }();
    // The blank seed is dropped but the second "koffie" is kept, since create does not remove
    // duplicates; three of the four seeds are stored. The null maxDepth acts like a missing one
    // and becomes 2.
    const int64_t id = value("kr_create_session", {{"siteId", site},
                                                   {"seeds", {"  koffie ", "", "koffie", hundred}},
                                                   {"language", " NL "},
                                                   {"country", "BE"},
                                                   {"maxDepth", nullptr}})
                           .get<int64_t>();
    const Json session = session_row(id);
    // Seeds and settings are stored as JSON text. Parsing them before comparing keeps the test
    // independent of spacing and member order.
    EXPECT_EQ(Json::parse(session["seeds"].get<std::string>()),
              Json::array({"koffie", "koffie", hundred}));
    EXPECT_EQ(session["language"], "nl");
    EXPECT_EQ(session["country"], "be");
    EXPECT_EQ(session["status"], "pending");
    EXPECT_EQ(Json::parse(session["settings"].get<std::string>()),
              Json({{"max_depth", 2}, {"max_keywords", 150}, {"max_serp_analysis", 75}}));
    // The task is queued but has not been run here, which is why the status above is still
    // "pending".
    EXPECT_EQ(app.inner().pending_tasks(), 1u);
    EXPECT_EQ(app.inner().data_changed(), 1);
    // The run is counted from the command on, so a delete before it even started is refused.
    EXPECT_EQ(error("kr_delete_session", {{"id", id}}), "This session is still running");
}

// The run keeps stored settings within bounds and falls back per member.
TEST_F(ResearchTest, Run_BoundsStoredSettings) {
    // Both counts follow from three new suggestions per query. At depth 2 the seed and its three
    // suggestions are asked, 1 + 3 = 4 requests, and 1 + 3 + 9 = 13 keywords are stored.
    struct Case {
        std::string settings;
        size_t requests; // suggestion requests made
        size_t keywords; // keywords stored
    };
    // Every query has three fresh suggestions: depth 2 asks the seed and its three suggestions.
    const std::vector<Case> cases = {
        {"not json", 4, 13},
        {R"({"max_keywords":150})", 4, 13},
        {R"({"max_depth":0,"max_keywords":5})", 1, 4},
        {R"({"max_depth":-1,"max_keywords":2.5})", 4, 13},
        {R"({"max_depth":3,"max_keywords":10})", 3, 10},
    };
    const int64_t site = add_site();
    // A depth of 0 is raised to 1: one request, and the seed with its three suggestions makes 4
    // keywords. A depth of -1 or a limit of 2.5 is not pulled to the nearest bound but replaced by
    // the default, hence 4 and 13 again. With a limit of 10 the run stops after its third request,
    // as the count goes 1, 4, 7, 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // The fixture lives through all cases and its list of queries keeps growing, so each case
        // counts from where the previous one ended.
        const size_t before = suggest_queries().size();
        suggest.on_request = nullptr;
        // Suggestions are unique per query: "<query> a", "<query> b", "<query> c".
        services.on("GET", "/complete/search", [](const RecordedRequest& r) {
            const std::string q = query_param(r.query, "q");
            // The answer is an array of the query and then its suggestions: for "koffie" that is
            // ["koffie", ["koffie a", "koffie b", "koffie c"]].
            return FakeAnswer{200, {}, Json::array({q, {q + " a", q + " b", q + " c"}}).dump()};
        });
        // The row is written directly because kr_create_session would refuse values such as a
        // depth of 0 and builds the settings text itself. The run must therefore also be started
        // by hand.
        const int64_t id = insert_row(*db,
                                      "INSERT INTO kr_sessions (site_id, seeds, settings) VALUES "
                                      "(?1, '[\"koffie\"]', ?2)",
                                      {site, c.settings});
        // Starting the research only queues it; run_tasks() carries it out and returns how many
        // tasks ran. The assertion stops the test if the run did not take place, as the counts
        // below would mean nothing.
        spawn_keyword_research(app, db, id);
        ASSERT_EQ(app.inner().run_tasks(), 1);
        EXPECT_EQ(suggest_queries().size() - before, c.requests);
        // Sessions of earlier cases are still in the database, so the count must be limited to
        // this session.
        EXPECT_EQ(rows("SELECT id FROM kr_keywords WHERE session_id=?1", {id}).size(), c.keywords);
        EXPECT_EQ(session_row(id)["keywords_discovered"], int64_t(c.keywords));
        EXPECT_EQ(session_row(id)["status"], "completed");
    }
}

TEST_F(ResearchTest, Run_EmptySeedsCompleteWithoutRequests) {
    // The model and the site's search key are both set up, so the absence of requests at the end
    // is due to the empty seed list and not to a missing capability.
    with_model();
    const int64_t site = add_site("key");
    const int64_t id =
        insert_row(*db, "INSERT INTO kr_sessions (site_id, seeds) VALUES (?1, '[]')", {site});
    spawn_keyword_research(app, db, id);
    ASSERT_EQ(app.inner().run_tasks(), 1);
    EXPECT_EQ(session_row(id)["status"], "completed");
    EXPECT_EQ(session_row(id)["keywords_discovered"], 0);
    EXPECT_TRUE(services.requests().empty());
    EXPECT_TRUE(search.requests().empty());
    EXPECT_TRUE(model.requests().empty());
}

// A session with keywords in a known state, for the page, delete and promotion tests.
class SessionPageTest : public ResearchTest {
protected:
    // Fills the session so that each filter of the page gives a count of its own. Two more
    // keywords follow the numbered ones, without score, intent or cluster. Their names differ
    // where the first has "%" and "_", which tells a literal search from a LIKE pattern: read as a
    // pattern, "% ar_" would match both.
    void SetUp() override {
        site = add_site();
        session = insert_row(*db,
                             "INSERT INTO kr_sessions (site_id, seeds, status) VALUES "
                             "(?1, '[\"koffie\"]', 'completed')",
                             {site});
        cluster = insert_row(*db,
                             "INSERT INTO kr_clusters (session_id, site_id, name, "
                             "avg_opportunity_score) VALUES (?1, ?2, 'Bonen', 60)",
                             {session, site});
        // 120 keywords: "kw 000" ... "kw 119", scores 0.5 apart from 10, every third clustered.
        auto held = db->lock();
        for (int i = 0; i < 120; ++i) {
            char name[16];
            // Three digits with leading zeros make the order by name the same as the order by
            // number.
            std::snprintf(name, sizeof name, "kw %03d", i);
            // Odd numbers are commercial and even ones informational, 60 of each. The multiples of
            // three from 0 to 117 are in the cluster, 40 in all. The scores run from 10 for "kw
            // 000" to 69.5 for "kw 119".
            ASSERT_TRUE(execute(held,
                                "INSERT INTO kr_keywords (session_id, site_id, keyword, depth, "
                                "opportunity_score, intent_type, cluster_id) VALUES "
                                "(?1,?2,?3,?4,?5,?6,?7)",
                                {session, site, std::string(name), int64_t(i % 3), 10 + 0.5 * i,
                                 i % 2 ? "commercial" : "informational",
                                 i % 3 == 0 ? SqlValue(cluster) : SqlValue(nullptr)})
                            .ok());
        }
        (void)execute(held,
                      "INSERT INTO kr_keywords (session_id, site_id, keyword) VALUES "
                      "(?1,?2,'100% ar_ab'), (?1,?2,'100x arXab')",
                      {session, site});
    }
    // Takes the arguments by value and adds the session id to the copy, so a case's own arguments
    // can still be printed unchanged when a check fails.
    Json page(Json args) {
        args["id"] = session;
        return value("kr_get_session", args);
    }
    std::vector<std::string> names(const Json& answer) {
        std::vector<std::string> out;
        for (const Json& k : answer["keywords"]) out.push_back(k["keyword"].get<std::string>());
        return out;
    }
    // The first keywords get these scores, all others none.
    void sql_scores(const std::vector<double>& scores) {
        // Clearing first lets a test call this several times: the scores of an earlier, longer
        // list do not leak into the next average.
        run_sql(*db, "UPDATE kr_keywords SET opportunity_score=NULL");
        for (size_t i = 0; i < scores.size(); ++i)
            run_sql(*db,
                    "UPDATE kr_keywords SET opportunity_score=?1 WHERE id=(SELECT id FROM "
                    "kr_keywords ORDER BY id LIMIT 1 OFFSET ?2)",
                    {scores[i], int64_t(i)});
    }
    int64_t site = 0, session = 0, cluster = 0;
};

TEST_F(SessionPageTest, Page_FiltersSortsAndPages) {
    struct Case {
        Json args;
        // Counts the matches over all pages, while the page below is the one actually served:
        // asking for page 0 or -2 gives page 1.
        int64_t total;
        std::string first;
        int64_t page;
    };
    // The default order is the score, highest first, with 50 keywords a page, so page 3 starts
    // after 100 keywords, at "kw 019". "ASC" in capitals is not recognised and leaves the order
    // descending. A sortBy that is not accepted falls back to the score but keeps the direction:
    // serp_result_count ascending starts with "100% ar_ab", because SQLite sorts NULL scores
    // first.
    const std::vector<Case> cases = {
        {Json::object(), 122, "kw 119", 1},
        {{{"page", 3}}, 122, "kw 019", 3},
        {{{"page", 0}}, 122, "kw 119", 1},
        {{{"page", -2}}, 122, "kw 119", 1},
        {{{"sortBy", "keyword"}, {"sortDir", "asc"}}, 122, "100% ar_ab", 1},
        {{{"sortBy", "keyword"}, {"sortDir", "ASC"}}, 122, "kw 119", 1},
        {{{"sortBy", "serp_result_count"}, {"sortDir", "asc"}}, 122, "100% ar_ab", 1},
        {{{"sortBy", "opportunity_score; DROP TABLE kr_keywords"}}, 122, "kw 119", 1},
        {{{"search", " % ar_ "}}, 1, "100% ar_ab", 1},
        {{{"search", "kw 11"}}, 10, "kw 119", 1},
        {{{"intentType", "commercial"}}, 60, "kw 119", 1},
        {{{"intentType", ""}}, 122, "kw 119", 1},
        {{{"clusterId", cluster}}, 40, "kw 117", 1},
        {{{"clusterId", 0}}, 122, "kw 119", 1},
        {{{"minScore", 69.5}}, 1, "kw 119", 1},
        {{{"minScore", 0}}, 122, "kw 119", 1},
    };
    // An empty intent, cluster 0 and a minimum score of 0 mean no filter; the last still counts
    // the two keywords without a score. A minimum of 69.5 is inclusive and finds "kw 119". The
    // search text is trimmed and its "%" and "_" are matched literally, so " % ar_ " finds one
    // keyword.
    for (const Case& c : cases) {
        const Json answer = page(c.args);
        EXPECT_EQ(answer["total"], c.total) << c.args;
        EXPECT_EQ(answer["page"], c.page) << c.args;
        ASSERT_FALSE(answer["keywords"].empty()) << c.args;
        EXPECT_EQ(answer["keywords"][0]["keyword"], c.first) << c.args;
        EXPECT_LE(answer["keywords"].size(), 50u);
    }
    // All rows are still there, so the SQL text sent as sortBy was not executed.
    EXPECT_EQ(rows("SELECT id FROM kr_keywords").size(), 122u);
    // Ties fall back to the id: the two unscored keywords come last in insertion order.
    const Json last = page({{"page", 3}});
    EXPECT_EQ(names(last).back(), "100x arXab");
    // 122 keywords less two full pages of 50.
    EXPECT_EQ(last["keywords"].size(), 22u);
}

TEST_F(SessionPageTest, Page_ScoreDistributionBoundaries) {
    // Each value lies on or just beside a boundary. 70 is excellent, 69.99 and 50 are good, 30 is
    // average and 29.9 is low. The groups add up to 5, so the 117 keywords without a score are in
    // none of them.
    sql_scores({70, 69.99, 50, 30, 29.9});
    const Json answer = page(Json::object());
    EXPECT_EQ(answer["score_distribution"],
              Json({{"excellent", 1}, {"good", 2}, {"average", 1}, {"low", 1}}));
    sql_scores({50, 51});
    // The average covers scored keywords only: (50 + 51) / 2 = 50.5, with the 120 unscored ones
    // left out of the divisor.
    EXPECT_DOUBLE_EQ(page(Json::object())["stats"]["avg_score"].get<double>(), 50.5);
    sql_scores({});
    // With no score at all the average is reported as 0 and not as null, so a reader of the answer
    // can rely on a number.
    EXPECT_EQ(page(Json::object())["stats"]["avg_score"], 0.0);
}

TEST_F(SessionPageTest, Page_UnknownSessionIsRefused) {
    EXPECT_EQ(error("kr_get_session", {{"id", 4242}}), "Session not found");
}

TEST_F(SessionPageTest, List_SearchIsAPatternAndSeedsAreParsed) {
    // The settings text is not JSON. The list must still return the session, with its settings as
    // null.
    insert_row(*db, "INSERT INTO kr_sessions (site_id, seeds, settings) VALUES (?1, ?2, 'bad')",
               {site, R"(["thee","water"])"});
    // A null site and a blank search both mean no filter. The session added last comes first.
    const Json all = value("kr_list_sessions", {{"siteId", nullptr}, {"search", "  "}});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["seeds"], Json::array({"thee", "water"}));
    EXPECT_TRUE(all[0]["settings"].is_null());
    EXPECT_EQ(all[1]["keyword_count"], 122);
    EXPECT_EQ(all[1]["cluster_count"], 1);
    EXPECT_EQ(all[1]["site_name"], "Koffiesite");
    // Here "_" works as a wildcard and stands for the "h" in "thee", unlike the search on the
    // keyword page, which takes it literally.
    EXPECT_EQ(value("kr_list_sessions", {{"search", "t_ee"}}).size(), 1u);
    EXPECT_EQ(value("kr_list_sessions", {{"siteId", site + 1}}).size(), 0u);
}

TEST_F(SessionPageTest, Delete_RemovesEverythingOrNothing) {
    EXPECT_EQ(error("kr_delete_session", {{"id", 999}}), "Session not found");
    // A failing last statement leaves the session whole.
    run_sql(*db, "CREATE TEMP TRIGGER keep BEFORE DELETE ON kr_sessions BEGIN SELECT "
                 "RAISE(ABORT, 'kept by the test'); END");
    // The trigger lets the keywords and clusters be deleted and fails on the session row itself.
    // The counts below hold only if all the deletes share one transaction that is rolled back.
    EXPECT_EQ(error("kr_delete_session", {{"id", session}}), "kept by the test");
    EXPECT_EQ(rows("SELECT id FROM kr_keywords WHERE session_id=?1", {session}).size(), 122u);
    EXPECT_EQ(rows("SELECT id FROM kr_clusters WHERE session_id=?1", {session}).size(), 1u);
    run_sql(*db, "DROP TRIGGER keep");

    // Ties the cluster to a topic, to show that the topic outlives the session it was promoted
    // from.
    const int64_t topic =
        insert_row(*db, "INSERT INTO topics (site_id, name) VALUES (?1, 'T')", {site});
    run_sql(*db, "UPDATE kr_clusters SET topic_id=?1 WHERE id=?2", {topic, cluster});
    // A session that says it is scoring but has no run in this process can go.
    run_sql(*db, "UPDATE kr_sessions SET status='scoring' WHERE id=?1", {session});
    EXPECT_TRUE(value("kr_delete_session", {{"id", session}}).is_null());
    EXPECT_TRUE(rows("SELECT id FROM kr_keywords").empty());
    EXPECT_TRUE(rows("SELECT id FROM kr_clusters").empty());
    EXPECT_EQ(rows("SELECT id FROM topics").size(), 1u);
    // One announcement for the one delete that succeeded; neither the unknown id nor the
    // rolled-back attempt adds to it.
    EXPECT_EQ(app.inner().data_changed(), 1);
}

TEST_F(SessionPageTest, Promote_RefusalsAndAllOrNothing) {
    // An empty session of the same site. The cluster exists but belongs to the fixture's session,
    // so naming it together with this one must be refused.
    const int64_t other = insert_row(*db, "INSERT INTO kr_sessions (site_id) VALUES (?1)", {site});
    struct Case {
        Json args;
        std::string error;
    };
    // The sizes 1 and 101 are just outside the range of 2 to 100. In the last case 8 and 5 are
    // both within it, and it is their order that is refused.
    const std::vector<Case> cases = {
        {{{"sessionId", other}, {"clusterId", cluster}}, "Cluster not found"},
        {{{"clusterMin", 1}}, "Cluster size must be between 2 and 100"},
        {{{"clusterMax", 101}}, "Cluster size must be between 2 and 100"},
        {{{"clusterMin", 8}, {"clusterMax", 5}}, "Minimum cluster size is larger than the maximum"},
    };
    for (const Case& c : cases) {
        Json args{{"sessionId", session}, {"clusterId", cluster}};
        args.update(c.args);
        EXPECT_EQ(error("kr_promote_cluster", args), c.error) << c.args;
    }
    // A failing keyword update takes the topic and the cluster mark back with it.
    run_sql(*db, "CREATE TEMP TRIGGER keep BEFORE UPDATE OF status ON kr_keywords BEGIN SELECT "
                 "RAISE(ABORT, 'kept by the test'); END");
    EXPECT_EQ(error("kr_promote_cluster", {{"sessionId", session}, {"clusterId", cluster}}),
              "kept by the test");
    EXPECT_TRUE(rows("SELECT id FROM topics").empty());
    EXPECT_TRUE(rows("SELECT id FROM kr_clusters WHERE topic_id IS NOT NULL OR promoted_at IS "
                     "NOT NULL")
                    .empty());
    // None of the failed attempts started background work, including the one that got as far as
    // writing the topic.
    EXPECT_EQ(app.inner().spawned(), 0);
    run_sql(*db, "DROP TRIGGER keep");

    // Equal bounds are accepted, 4 to 4. The promotion also works after the failed attempt, which
    // shows that the rollback left the cluster unpromoted.
    const int64_t topic =
        value(
            "kr_promote_cluster",
            {{"sessionId", session}, {"clusterId", cluster}, {"clusterMin", 4}, {"clusterMax", 4}})
            .get<int64_t>();
    const Json row =
        rows("SELECT keywords, strategic_intent FROM topics WHERE id=?1", {topic}).at(0);
    const Json keywords = Json::parse(row["keywords"].get<std::string>());
    // The size must be asserted before the indexing below. The keywords are ordered by score, from
    // "kw 117" with 68.5 down to "kw 000" with 10.
    ASSERT_EQ(keywords.size(), 40u);
    EXPECT_EQ(keywords[0], "kw 117");
    EXPECT_EQ(keywords[39], "kw 000");
    // The cluster is split evenly, 20 informational and 20 commercial keywords, and this even
    // split gives "traffic".
    EXPECT_EQ(row["strategic_intent"], "traffic");
    // A topic deleted since still counts as promoted.
    run_sql(*db, "DELETE FROM topics");
    EXPECT_EQ(error("kr_promote_cluster", {{"sessionId", session}, {"clusterId", cluster}}),
              "This cluster was already promoted");
}

TEST_F(ResearchTest, Capabilities_SiteKeyThenGlobalKeyThenModel) {
    // One site without a search key and one with its own. The global key set further down must
    // turn on search for the first, and the model counts for every site.
    const int64_t bare = add_site("");
    const int64_t own = add_site("site-key");
    EXPECT_EQ(value("kr_capabilities", {{"siteId", bare}}),
              Json({{"serper", false}, {"llm", false}}));
    EXPECT_EQ(value("kr_capabilities", {{"siteId", own}}),
              Json({{"serper", true}, {"llm", false}}));
    set("serper_api_key", "global");
    with_model();
    EXPECT_EQ(value("kr_capabilities", {{"siteId", bare}}),
              Json({{"serper", true}, {"llm", true}}));
    // Without a site there is no site key to look at, so the global key decides.
    EXPECT_EQ(value("kr_capabilities", {{"siteId", nullptr}}),
              Json({{"serper", true}, {"llm", true}}));
}

TEST(ResearchStartup, SessionsOfAClosedProgramFail) {
    TempFolder dir;
    ManualClock clock(test_start());
    // The order matters: the first five are the unfinished states and the last two the finished
    // ones, and the checks at the end use these positions.
    std::vector<std::string> statuses = {"pending",    "discovering", "analyzing", "scoring",
                                         "clustering", "completed",   "failed"};
    {
        // The inner block closes the first store before the second is opened on the same folder.
        // The repair happens while opening, so the sessions must be in the file by then.
        auto db = open_store(dir.path(), clock);
        ASSERT_TRUE(db.ok());
        const int64_t site = insert_row(**db, "INSERT INTO sites (name) VALUES ('S')");
        for (const std::string& status : statuses)
            insert_row(**db, "INSERT INTO kr_sessions (site_id, status, error) VALUES (?1,?2,?3)",
                       {site, status, status == "failed" ? SqlValue("own error") : SqlValue()});
    }
    auto db = open_store(dir.path(), clock);
    ASSERT_TRUE(db.ok());
    const auto rows =
        query_rows(**db, "SELECT status, error, completed_at FROM kr_sessions ORDER BY id");
    ASSERT_EQ(rows.size(), statuses.size());
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i]["status"], "failed") << statuses[i];
        EXPECT_EQ(rows[i]["error"], "Interrupted because the app was closed.");
        // The clock is manual and stands still, so the time the repair writes can be compared
        // exactly.
        EXPECT_EQ(rows[i]["completed_at"], "2026-03-05 10:15:30");
    }
    EXPECT_EQ(rows[5]["status"], "completed");
    // Finished sessions are left alone: the completed one gets no error and the failed one keeps
    // its own text.
    EXPECT_TRUE(rows[5]["error"].is_null());
    EXPECT_EQ(rows[6]["error"], "own error");
}

} // namespace
} // namespace qv::testing

namespace qv::testing {
namespace {

// A cluster insert that fails ends the stage with its error; the clusters before it stay with
// their keywords, the ones after it are never written.
TEST_F(ResearchTest, StoreClusters_AFailingInsertKeepsTheClustersBeforeIt) {
    const int64_t site = add_site();
    const int64_t session =
        insert_row(*db, "INSERT INTO kr_sessions (site_id) VALUES (?1)", {site});
    std::vector<int64_t> ids;
    for (const char* keyword : {"a", "b", "c"})
        ids.push_back(insert_row(*db,
                                 "INSERT INTO kr_keywords (session_id, site_id, keyword, "
                                 "opportunity_score, status) VALUES (?1,?2,?3,50,'scored')",
                                 {session, site, keyword}));
    // The trigger fires for one name only, so the clusters before and after it would be stored
    // without trouble if they were reached.
    run_sql(*db, "CREATE TEMP TRIGGER no_second BEFORE INSERT ON kr_clusters WHEN "
                 "NEW.name='second' BEGIN SELECT RAISE(ABORT, 'no second'); END");
    const Json answer{{"clusters",
                       {{{"name", "first"}, {"keyword_ids", {ids[0]}}},
                        {{"name", "second"}, {"keyword_ids", {ids[1]}}},
                        {{"name", "third"}, {"keyword_ids", {ids[2]}}}}}};
    auto held = db->lock();
    auto rows = scored_keyword_rows(held, session);
    ASSERT_TRUE(rows.ok());
    // The answer names keywords by id, and the rows read just before, under the same lock, are the
    // scored keywords it can refer to.
    auto stored = store_clusters(held, session, site, *rows, answer);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), "no second");
    auto clusters = query_json_rows(held, "SELECT name FROM kr_clusters ORDER BY id");
    ASSERT_TRUE(clusters.ok());
    // "third" would not have set off the trigger; its absence shows that the stage stopped at the
    // error.
    ASSERT_EQ(clusters->size(), 1u);
    EXPECT_EQ((*clusters)[0]["name"], "first");
    auto statuses = query_json_rows(held, "SELECT status FROM kr_keywords ORDER BY id");
    ASSERT_TRUE(statuses.ok());
    // Keyword status moves together with the cluster: "a" is clustered, while "b", whose cluster
    // was refused, is still scored.
    EXPECT_EQ((*statuses)[0]["status"], "clustered");
    EXPECT_EQ((*statuses)[1]["status"], "scored");
    // No transaction is left open on the connection.
    EXPECT_TRUE(execute(held, "BEGIN").ok());
    // SQLite refuses BEGIN inside an open transaction, so the one above succeeds only if
    // store_clusters has ended its own. This closes the test's transaction again.
    EXPECT_TRUE(execute(held, "COMMIT").ok());
}

} // namespace
} // namespace qv::testing
