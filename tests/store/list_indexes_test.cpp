// The lists and counts of many articles: their answers are those of the plain statements over
// the rows, and the statements they run read indexes, never a full table (whose rows hold the
// article bodies). Also the article-type repair and the clean close.

#include <regex>

#include "fakes/statement_plans.h"
#include "store/articles.h"
#include "store/briefs.h"
#include "store/sites.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// The statements the lists ran before they read indexes, kept here as the definition of their
// answers.
constexpr const char* k_plain_sites =
    "SELECT s.*, (SELECT COUNT(*) FROM articles a WHERE a.site_id=s.id) AS article_count, "
    "(SELECT COUNT(*) FROM briefs b WHERE b.site_id=s.id AND b.status='pending') AS "
    "pending_count FROM sites s ORDER BY s.name";
// The subqueries for the queue fields give NULL for an article without a queue item, while the
// inner join on sites drops an article whose site row is missing. The body column is not selected.
// The falling id order is part of the answer, because the tests compare the rows in sequence and
// the text byte for byte.
constexpr const char* k_plain_articles =
    "SELECT a.id,a.site_id,a.title,a.status,a.publish_at,a.published_at,a.focus_keyword,"
    "a.created_at,a.quality_score,(SELECT COUNT(*) FROM quality_checks q WHERE "
    "q.article_id=a.id AND q.passed=0) AS failed_checks,s.name AS site_name,(SELECT qi.status "
    "FROM queue_items qi WHERE qi.article_id=a.id) AS queue_status,(SELECT qi.last_error FROM "
    "queue_items qi WHERE qi.article_id=a.id) AS queue_error,(SELECT qi.due_at FROM "
    "queue_items qi WHERE qi.article_id=a.id) AS queue_due_at FROM articles a JOIN sites s "
    "ON s.id=a.site_id ORDER BY a.id DESC";
// A NULL parameter switches its filter off; an empty status is not NULL, so it filters and matches
// no brief of the fixture. LIKE ignores case for ASCII letters and treats % and _ as wildcards.
// Undated briefs sort as '9999', after the dated ones, and equal dates fall back to the higher id
// first. The limit of 500 is below the roughly 700 briefs of fill(), so an unfiltered comparison
// also checks which rows are cut off.
constexpr const char* k_plain_briefs =
    "SELECT b.*, s.name AS site_name, c.name AS cluster_name, a.quality_score AS "
    "quality_score, (SELECT COUNT(*) FROM quality_checks q WHERE q.article_id=b.article_id "
    "AND q.passed=0) AS failed_checks, qi.status AS queue_status, qi.last_error AS "
    "queue_error FROM briefs b JOIN sites s ON s.id=b.site_id LEFT JOIN clusters c ON "
    "c.id=b.cluster_id LEFT JOIN articles a ON a.id=b.article_id LEFT JOIN queue_items qi ON "
    "qi.article_id=b.article_id WHERE (?1 IS NULL OR b.status=?1) AND (?2 IS NULL OR "
    "b.site_id=?2) AND (?3 IS NULL OR b.title LIKE ?3 OR b.focus_keyword LIKE ?3) ORDER BY "
    "COALESCE(b.scheduled_at,'9999') ASC, b.id DESC LIMIT 500";
// The tests pick these by position: briefs, daily, articles, sites. The fourth takes no parameter,
// so it is run without a site filter. SUM(status='published') counts rows because SQLite's
// comparison yields 0 or 1. Today and the six days before it make seven days, taken from SQLite's
// own 'now' and not from the fixture's clock. AVG skips NULL scores and is NULL when a group has
// no score.
constexpr const char* k_plain_stats[] = {
    "SELECT status, COUNT(*) AS n FROM briefs WHERE (?1 IS NULL OR site_id=?1) GROUP BY status",
    "SELECT date(created_at) AS day, COUNT(*) AS total, SUM(status='published') AS published, "
    "SUM(status='pending_approval') AS pending_approval FROM briefs WHERE created_at >= "
    "date('now','-6 day') AND (?1 IS NULL OR site_id=?1) GROUP BY day ORDER BY day",
    "SELECT status, COUNT(*) AS n, AVG(quality_score) AS avg_quality FROM articles WHERE (?1 IS "
    "NULL OR site_id=?1) GROUP BY status",
    "SELECT s.id, s.name, (SELECT COUNT(*) FROM briefs b WHERE b.site_id=s.id) AS total, "
    "(SELECT COUNT(*) FROM briefs b WHERE b.site_id=s.id AND b.status='published') AS "
    "published, (SELECT COUNT(*) FROM briefs b WHERE b.site_id=s.id AND "
    "b.status='pending_approval') AS pending_approval FROM sites s"};

// The tests index sites directly, so fill() has to run before they do. The rows follow from the
// loop counter alone, which makes a failing comparison repeatable.
class ListIndexesTest : public StoreTest {
protected:
    // Four sites (names out of order), 700 briefs over every status with planned dates that tie
    // or are missing, 600 articles with and without scores, checks and queue items, and a brief
    // and an article whose site is gone.
    void fill() {
        // The insertion order is neither byte order nor alphabetical order, so a list that came
        // out in id order would not match ORDER BY s.name.
        const char* names[] = {"beta", "Alpha", "gamma", "Delta"};
        for (const char* name : names) sites.push_back(add_site(name));
        // The briefs below refer to this row as cluster 1, so it has to be the first row put into
        // the table.
        sql("INSERT INTO clusters (site_id, name, slug) VALUES (?1, 'Cluster', 'c')", {sites[0]});
        const char* statuses[] = {"pending",          "writing",  "quality_check",
                                  "pending_approval", "approved", "published",
                                  "rewriting",        "rejected", "failed"};
        // The same i % 4 chooses the site and the article status, so within the loop a site holds
        // articles of one status: sites[0] has drafts and sites[3] has wp_draft. The nine brief
        // statuses do spread over the four sites, since 9 and 4 share no factor.
        const char* article_statuses[] = {"draft", "scheduled", "published", "wp_draft"};
        for (int i = 0; i < 700; ++i) {
            SiteId site = sites[static_cast<size_t>(i % 4)];
            std::optional<std::string> scheduled;
            // Every fifth brief stays undated. The others share seven dates, 10 to 16 March, so
            // many tie and only the id decides their order: i = 1 and i = 8 both land on the 11th.
            if (i % 5 != 0) scheduled = "2026-03-" + std::to_string(10 + i % 7) + "T09:00:00+00:00";
            std::optional<int64_t> article;
            // The last 100 briefs get no article, which leaves the article, check and queue
            // columns of the left joins NULL.
            if (i < 600) {
                // Every third article has no score. The other scores are whole numbers, such as
                // 51.0 for i = 1, and a double adds those exactly; the first test compares
                // averages without a tolerance. The long content makes the rows costly to read for
                // a statement that does not stay within an index.
                sql("INSERT INTO articles (site_id, title, status, publish_at, quality_score, "
                    "focus_keyword, content) VALUES (?1,?2,?3,?4,?5,?6,?7)",
                    {site, "Article " + std::to_string(i), article_statuses[i % 4], scheduled,
                     i % 3 == 0 ? SqlValue() : SqlValue(50.0 + i % 40),
                     i % 11 == 0 ? "100% koffie" : "koffie_bonen", std::string(5000, 'x')});
                // Read the id straight after the insert: the check and queue inserts below would
                // replace the last row id.
                article = last_id();
                // Even c fails and odd c passes, so i % 4 of 0, 1, 2 and 3 gives 0, 1, 1 and 2
                // failed checks. For i = 3 the checks are fail, pass, fail.
                for (int c = 0; c < i % 4; ++c)
                    sql("INSERT INTO quality_checks (article_id, check_type, score, passed) "
                        "VALUES (?1,?2,50,?3)",
                        {*article, "check" + std::to_string(c), c % 2});
                // i % 9 == 0 also selects the brief status 'pending', so the queue status and
                // error show up in the lists filtered by that status.
                if (i % 9 == 0)
                    sql("INSERT INTO queue_items (article_id, site_id, article_ref, status, "
                        "due_at, last_error) VALUES (?1,?2,'r','failed','2026-03-09','no')",
                        {*article, site});
            }
            // Some titles and keywords carry a literal % or _ for the search cases. With i = 0 the
            // title is "Brief 0 50% off" and the keyword "espresso_bar".
            sql("INSERT INTO briefs (site_id, title, focus_keyword, status, scheduled_at, "
                "article_id, cluster_id, created_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
                {site, "Brief " + std::to_string(i) + (i % 13 == 0 ? " 50% off" : ""),
                 i % 7 == 0 ? "espresso_bar" : "koffie", statuses[i % 9], scheduled,
                 SqlValue(article), i % 6 == 0 ? SqlValue(int64_t{1}) : SqlValue(),
                 "2026-03-0" + std::to_string(1 + i % 5) + " 08:00:00"});
        }
        // Rows of a site that is gone: the inner joins leave them out.
        sql("PRAGMA foreign_keys=OFF");
        // No site has id 99, so these two inserts need the foreign keys off. The counts by status
        // read the rows without a join and do include them, unlike the lists: unfiltered, the
        // briefs add up to 701, not 700.
        sql("INSERT INTO articles (site_id, title, status) VALUES (99, 'Orphan', 'draft')");
        sql("INSERT INTO briefs (site_id, title, focus_keyword, status) VALUES (99, 'Orphan', "
            "'koffie', 'pending')");
        // Enforcement belongs to the connection, and later steps such as deleting a site with its
        // rows run on this same one.
        sql("PRAGMA foreign_keys=ON");
    }

    // Kept in the order of insertion, not of name: beta, Alpha, gamma, Delta. Empty until fill()
    // has run.
    std::vector<SiteId> sites;
};

// The rows are compared in order, so a correct set in the wrong sequence fails as well. The text
// variants are then held against the serialized rows.
TEST_F(ListIndexesTest, ListAnswersAreThoseOfThePlainStatements) {
    fill();
    auto listed_sites = list_sites(*db);
    ASSERT_TRUE(listed_sites.ok());
    EXPECT_EQ(*listed_sites, rows(k_plain_sites));
    auto listed_articles = list_articles(*db);
    ASSERT_TRUE(listed_articles.ok());
    EXPECT_EQ(*listed_articles, rows(k_plain_articles));
    // The answer the page gets, byte for byte.
    auto articles_text = list_articles_text(*db);
    ASSERT_TRUE(articles_text.ok());
    EXPECT_EQ(*articles_text, json_dump(Json(rows(k_plain_articles))));

    // A missing value means no filter. An empty string differs by field: an empty status still
    // filters, an empty search does not.
    struct Filter {
        std::optional<std::string> status;
        std::optional<SiteId> site;
        std::optional<std::string> search;
    };
    // The searches probe LIKE. "50%" becomes "%50%%" and so finds "Brief 150" as well as "50%
    // off"; "KOFFIE" finds the lower-case keyword; "brief 1" finds "Brief 1" and "Brief 100". Site
    // 99 has a brief but no site row, so its list is empty.
    const Filter filters[] = {
        {},
        {"pending", {}, {}},
        {"published", {}, {}},
        {"", {}, {}},
        {{}, sites[2], {}},
        {"failed", sites[1], {}},
        {{}, {}, "50%"},
        {{}, {}, "espresso_"},
        {{}, {}, "KOFFIE"},
        {{}, {}, ""},
        {"pending", sites[0], "brief 1"},
        {{}, SiteId(99), {}},
    };
    for (const Filter& f : filters) {
        std::optional<std::string> pattern;
        // The plain statement needs the finished pattern, while list_briefs is given the raw
        // search words. Wildcards typed by the user are not escaped, and an empty search stays
        // NULL, which turns the filter off.
        if (f.search && !f.search->empty()) pattern = "%" + *f.search + "%";
        auto listed = list_briefs(*db, f.status, f.site, f.search);
        ASSERT_TRUE(listed.ok());
        EXPECT_EQ(*listed,
                  rows(k_plain_briefs, {SqlValue(f.status), SqlValue(f.site), SqlValue(pattern)}))
            << f.status.value_or("-") << " " << (f.site ? f.site->value : 0) << " "
            << f.search.value_or("-");
        auto text = list_briefs_text(*db, f.status, f.site, f.search);
        ASSERT_TRUE(text.ok());
        // The list was matched to the plain rows just above, so comparing the text with it ties
        // the text to the same definition.
        EXPECT_EQ(*text, json_dump(Json(*listed)));
    }
    // Once over the whole store and once for one site. The "sites" part is expected to be the same
    // in both rounds, as the filter does not narrow it.
    for (std::optional<SiteId> site : {std::optional<SiteId>(), std::optional(sites[3])}) {
        auto stats = pipeline_stats(*db, site);
        ASSERT_TRUE(stats.ok());
        EXPECT_EQ((*stats)["briefs"], Json(rows(k_plain_stats[0], {SqlValue(site)})));
        EXPECT_EQ((*stats)["daily"], Json(rows(k_plain_stats[1], {SqlValue(site)})));
        EXPECT_EQ((*stats)["articles"], Json(rows(k_plain_stats[2], {SqlValue(site)})));
        EXPECT_EQ((*stats)["sites"], Json(rows(k_plain_stats[3])));
    }
}

// The articles list is read 2,000 articles at a time, each part under its own hold of the lock:
// the parts join without a gap or a row twice, with the failed checks and queue items of the
// articles at their edges, and an article whose site is gone left out at an edge too.
TEST_F(ListIndexesTest, ArticlesListIsWholeAcrossItsParts) {
    SiteId site = add_site("Site");
    sql("PRAGMA foreign_keys=OFF");
    sql("BEGIN");
    // The ids are given explicitly so that the edges of the parts are known. Article 2100, the
    // first of the second part, gets the missing site 99.
    for (int i = 1; i <= 4100; ++i)
        sql("INSERT INTO articles (id, site_id, title, status) VALUES (?1, ?2, ?3, 'draft')",
            {i, i == 2100 ? SqlValue(int64_t{99}) : SqlValue(site),
             "Article " + std::to_string(i)});
    // The parts are 4100..2101, 2100..101 and 100..1.
    for (int id : {1, 100, 101, 2100, 2101, 4100}) {
        // Both sides of each edge get one failed check and one queue item. The rows of article
        // 2100 belong to an article the list leaves out, so they must not turn up on a neighbour.
        sql("INSERT INTO quality_checks (article_id, check_type, score, passed) VALUES (?1, 'a', "
            "1, 0)",
            {id});
        sql("INSERT INTO queue_items (article_id, site_id, article_ref, status) VALUES (?1, ?2, "
            "'r', 'queued')",
            {id, site});
    }
    sql("COMMIT");
    sql("PRAGMA foreign_keys=ON");
    auto text = list_articles_text(*db);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, json_dump(Json(rows(k_plain_articles))));
    std::vector<std::string> pieces;
    // With a callback the text arrives in pieces and the return value holds only what is left. The
    // pieces, in the order they came, followed by that rest must equal the text returned in one
    // go.
    auto rest = list_articles_text(*db, [&](std::string&& piece) { pieces.push_back(piece); });
    ASSERT_TRUE(rest.ok()) << rest.error();
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    EXPECT_EQ(joined + *rest, *text);
}

// The dashboard's counts against the plain counts over the rows. The kept average is the sum
// of the scores in billionths over their number, so it may differ from SQLite's own average
// below the ninth decimal.
void expect_stats_of_the_rows(Db& db, std::optional<SiteId> site, const std::string& step) {
    // A failed ASSERT leaves only this helper, so the caller goes on with its next site or step;
    // the step name in the messages tells them apart.
    auto stats = pipeline_stats(db, site);
    ASSERT_TRUE(stats.ok()) << step;
    EXPECT_EQ((*stats)["briefs"], Json(query_rows(db, k_plain_stats[0], {SqlValue(site)}))) << step;
    EXPECT_EQ((*stats)["daily"], Json(query_rows(db, k_plain_stats[1], {SqlValue(site)}))) << step;
    EXPECT_EQ((*stats)["sites"], Json(query_rows(db, k_plain_stats[3]))) << step;
    std::vector<Json> plain = query_rows(db, k_plain_stats[2], {SqlValue(site)});
    const Json& kept = (*stats)["articles"];
    // The loop below indexes both lists by the same i, so unequal lengths have to stop here. The
    // rows are compared field by field because only the average is allowed a tolerance.
    ASSERT_EQ(kept.size(), plain.size()) << step;
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(kept[i]["status"], plain[i]["status"]) << step;
        EXPECT_EQ(kept[i]["n"], plain[i]["n"]) << step;
        // A status whose articles have no score must report NULL, not an average of 0.
        if (plain[i]["avg_quality"].is_null())
            EXPECT_TRUE(kept[i]["avg_quality"].is_null()) << step;
        else
            EXPECT_NEAR(kept[i]["avg_quality"].get<double>(), plain[i]["avg_quality"].get<double>(),
                        1e-9)
                << step << " " << plain[i]["status"];
    }
    auto listed_sites = list_sites(db);
    ASSERT_TRUE(listed_sites.ok()) << step;
    EXPECT_EQ(*listed_sites, query_rows(db, k_plain_sites)) << step;
    // The failed checks per article, kept beside the counts.
    auto listed_articles = list_articles_text(db);
    ASSERT_TRUE(listed_articles.ok()) << step;
    EXPECT_EQ(*listed_articles, json_dump(Json(query_rows(db, k_plain_articles)))) << step;
}

// The counts are compared after each step, so a write that leaves them wrong is reported under the
// name of the step. The recent briefs reach back 0 to 8 days, which puts some just outside the
// seven-day window.
TEST_F(ListIndexesTest, KeptCountsFollowEveryKindOfWrite) {
    fill();
    // Briefs of this week, so that the last seven days are not empty.
    for (int i = 0; i < 40; ++i)
        sql("INSERT INTO briefs (site_id, title, focus_keyword, status, created_at) VALUES "
            "(?1, 'Recent', 'k', ?2, datetime('now', ?3))",
            {sites[static_cast<size_t>(i % 3)], i % 2 ? "published" : "pending_approval",
             "-" + std::to_string(i % 9) + " day"});
    // The steps build on one another and their order matters. Scores such as 0.1 + 3 / 7.0 =
    // 0.528571428... do not end at the ninth decimal, so they exercise the rounding to billionths.
    // UPDATE OR IGNORE skips a check whose new article already has that type. The 'check0' insert
    // takes the update path where the article has such a check and the insert path elsewhere.
    const std::vector<std::pair<std::string, std::vector<std::string>>> steps = {
        {"filled", {}},
        {"statuses change",
         {"UPDATE briefs SET status='published' WHERE id % 3 = 0",
          "UPDATE articles SET status='published' WHERE id % 4 = 1"}},
        {"briefs move to another site and day",
         {"UPDATE briefs SET site_id=(SELECT MIN(id) FROM sites) WHERE id % 5 = 0",
          "UPDATE briefs SET created_at=datetime('now','-1 day') WHERE id % 7 = 0"}},
        {"scores change, go and come",
         {"UPDATE articles SET quality_score=71.25 WHERE id % 6 = 0",
          "UPDATE articles SET quality_score=NULL WHERE id % 10 = 1",
          "UPDATE articles SET quality_score=0.1 + id / 7.0 WHERE id % 8 = 3"}},
        {"an update that changes nothing counted",
         {"UPDATE articles SET title=title || '!', status=status",
          "UPDATE briefs SET status=status, site_id=site_id WHERE site_id IN (SELECT id FROM "
          "sites)"}},
        {"quality checks come, fail, pass, move and go",
         {"INSERT INTO quality_checks (article_id, check_type, score, passed) SELECT id, 'late', "
          "10, id % 2 FROM articles WHERE id % 5 = 0",
          "UPDATE quality_checks SET passed=1 - passed WHERE id % 3 = 0",
          "UPDATE OR IGNORE quality_checks SET article_id=article_id + 1 WHERE id % 17 = 0 AND "
          "article_id + 1 IN (SELECT id FROM articles)",
          "UPDATE quality_checks SET score=score + 1, passed=passed",
          "DELETE FROM quality_checks WHERE id % 7 = 0",
          "INSERT INTO quality_checks (article_id, check_type, score, passed) SELECT id, "
          "'check0', 1, id % 3 = 0 FROM articles WHERE id % 4 = 0 ON CONFLICT(article_id, "
          "check_type) DO UPDATE SET passed=excluded.passed"}},
        {"rows deleted",
         {"DELETE FROM briefs WHERE id % 11 = 0", "DELETE FROM articles WHERE id % 13 = 0"}},
        {"a site deleted with its rows", {"DELETE FROM sites WHERE name='gamma'"}},
        {"one statement inserts many",
         {"INSERT INTO briefs (site_id, title, focus_keyword, status) SELECT site_id, title, "
          "focus_keyword, 'pending' FROM briefs WHERE id % 4 = 0"}},
    };
    // "filled" has no statements, so its round checks the counts left by the inserts alone. Site
    // 99 is asked for too: its rows are counted although no such site exists.
    for (const auto& [step, statements] : steps) {
        for (const std::string& statement : statements) sql(statement);
        for (std::optional<SiteId> site : {std::optional<SiteId>(), std::optional(sites[0]),
                                           std::optional(sites[3]), std::optional(SiteId(99))})
            expect_stats_of_the_rows(*db, site, step);
    }
}

TEST_F(ListIndexesTest, KeptCountsAreFilledOnceFromAFileWrittenWithoutThem) {
    fill();
    // A file from before the counts: its rows were written without the tables and triggers.
    for (const char* statement :
         {"DROP TABLE status_counts", "DROP TABLE brief_days", "DROP TABLE failed_check_counts",
          "DELETE FROM start_marks WHERE name IN ('kept_counts', 'failed_check_counts')"})
        sql(statement);
    // The marks were deleted along with the tables, so the next open has to fill the counts again.
    // The old handle is released before the same file is opened.
    db.reset();
    auto reopened = open_store(dir.path(), clock);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    db = *reopened;
    expect_stats_of_the_rows(*db, std::nullopt, "first open");
    expect_stats_of_the_rows(*db, sites[1], "first open");
    // A later start keeps the counts the triggers kept, without counting the rows again.
    sql("UPDATE status_counts SET n=n+1000 WHERE kind='brief' AND status='failed' AND "
        "site_id=?1",
        {sites[0]});
    // The extra 1000 tells kept counts from fresh ones. fill() makes 77 failed briefs, so the sum
    // must be 1077 after this open; counting the rows again would bring it back to 77.
    db.reset();
    reopened = open_store(dir.path(), clock);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    db = *reopened;
    EXPECT_EQ(rows("SELECT SUM(n) AS n FROM status_counts WHERE status='failed' AND "
                   "kind='brief'")[0]["n"],
              rows("SELECT COUNT(*) + 1000 AS n FROM briefs WHERE status='failed'")[0]["n"]);
}

TEST_F(ListIndexesTest, ListsAndCountsReadIndexesNotTheRows) {
    fill();
    // Created after fill(), so that the inserts of the fixture are not among the logged
    // statements.
    StatementLog log(*db);
    // A call only reports success; its answer is dropped here, since the statements it ran are
    // what gets examined.
    struct Case {
        const char* name;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"list_sites", [&] { return list_sites(*db).ok(); }},
        {"list_articles", [&] { return list_articles(*db).ok(); }},
        {"list_briefs", [&] { return list_briefs(*db, {}, {}, {}).ok(); }},
        {"list_briefs status", [&] { return list_briefs(*db, "pending", {}, {}).ok(); }},
        {"list_briefs site", [&] { return list_briefs(*db, {}, sites[1], {}).ok(); }},
        {"list_briefs search", [&] { return list_briefs(*db, {}, {}, "koffie").ok(); }},
        {"pipeline_stats", [&] { return pipeline_stats(*db, {}).ok(); }},
        {"pipeline_stats site", [&] { return pipeline_stats(*db, sites[2]).ok(); }},
    };
    // A full pass over a table shows as "SCAN <table>" without an index; a list or count may
    // walk an index whole (the articles view's list in its order, without sorting).
    const std::regex table_scan(R"(^SCAN (a|b|q|articles|briefs|quality_checks)$)");
    for (const Case& c : cases) {
        ASSERT_TRUE(c.call()) << c.name;
        const auto statements = log.take();
        // Without this, a call that logged nothing would pass the plan checks below unexamined.
        ASSERT_FALSE(statements.empty()) << c.name;
        for (const std::string& statement : statements) {
            std::string text;
            for (const PlanStep& step : query_plan(*db, statement)) {
                text += step.detail + "\n";
                // regex_match needs the whole line to fit: "SCAN a" fails, while "SCAN a USING
                // COVERING INDEX articles_list" is accepted. The sites table is not in the
                // pattern, so a full pass over it is allowed.
                EXPECT_FALSE(std::regex_match(step.detail, table_scan))
                    << c.name << ": " << step.detail;
            }
            // The string_view compares the characters; == on two char pointers would compare
            // addresses.
            if (std::string_view(c.name) == "list_articles") {
                // A covering index answers from its own entries without visiting the rows. SQLite
                // reports a temporary B-tree when it has to sort, so its absence shows that the
                // index already delivers the order.
                EXPECT_NE(text.find("COVERING INDEX articles_list"), std::string::npos) << text;
                EXPECT_EQ(text.find("TEMP B-TREE"), std::string::npos) << text;
            }
        }
    }
}

TEST_F(StoreTest, StartUpRepairsOnlyUnknownArticleTypes) {
    SiteId site = add_site();
    // Pairs of the stored type and the type expected after reopening. The match is exact, so case
    // and a trailing space count. Several words are close neighbours in byte order: "generak" lies
    // just below "general", "pillaq" just below "pillar", and "cluster " just above "cluster".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"pillar", "pillar"},         {"cluster", "cluster"},
        {"product", "product"},       {"general", "general"},
        {"informational", "general"}, {"", "general"},
        {"Pillar", "general"},        {"cluster ", "general"},
        {"clustera", "general"},      {"generak", "general"},
        {"productz", "general"},      {"zzz", "general"},
        {"pillaq", "general"},        {"a", "general"},
    };
    for (const auto& [stored, _] : cases) {
        sql("INSERT INTO articles (site_id, title, article_type) VALUES (?1, 't', ?2)",
            {site, stored});
        sql("INSERT INTO briefs (site_id, title, focus_keyword, article_type) VALUES (?1, 't', "
            "'k', ?2)",
            {site, stored});
    }
    // The repair runs when the store is opened, so the rows written above have to go through a
    // close and a new open.
    db.reset();
    auto reopened = open_store(dir.path(), clock);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    db = *reopened;
    for (const char* table : {"articles", "briefs"}) {
        // Id order is the order of insertion, so row i belongs to cases[i]. A table name cannot be
        // a bound parameter, hence the joined text.
        auto stored = rows(std::string("SELECT article_type FROM ") + table + " ORDER BY id");
        ASSERT_EQ(stored.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(stored[i]["article_type"], cases[i].second)
                << table << " '" << cases[i].first << "'";
    }
}

TEST_F(StoreTest, CloseForExitLeavesNoLogToReplay) {
    SiteId site = add_site();
    for (int i = 0; i < 200; ++i) add_article(site, "draft", std::string(3000, 'x'));
    const std::filesystem::path wal = dir.path() / "quorvane.db-wal";
    // The log has to exist at this point, or its absence after the close would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(wal));
    db->close_for_exit();
    db.reset();
    EXPECT_FALSE(std::filesystem::exists(wal));
    auto reopened = open_store(dir.path(), clock);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    db = *reopened;
    // The log file is gone, so the 200 articles can only come from the main database file: the
    // close moved them there and did not drop them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM articles"), 200);
}

} // namespace
} // namespace qv::testing
