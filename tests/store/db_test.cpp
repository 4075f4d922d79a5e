// Opening quorvane.db: the schema on a new file, the migrations and repairs on an old one, the
// lock and the SQL clock.

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "store/schema.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// A raw connection for building fixtures and reading files the way another program would.
struct RawDb {
    // Owned by this struct: the constructor opens it and the destructor closes it. The tests put a
    // RawDb in an inner block where the file must be let go of before open_database runs on it
    // again.
    sqlite3* db = nullptr;
    explicit RawDb(const std::filesystem::path& path) {
        // sqlite3_open creates a missing file, so a test can build an old database from nothing.
        // The failure aborts because googletest's fatal assertions return from the function around
        // them and cannot be used in a constructor.
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    }
    ~RawDb() { sqlite3_close(db); }
    // ASSERT_EQ leaves just this function when the SQL fails: the test is marked as failed, but
    // the caller goes on with its next line.
    void exec(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << sql << ": " << (err ? err : "");
    }
    // Collects the first column of each row as text and ignores further columns. A NULL becomes
    // "<null>", so a test can tell it from an empty string.
    std::vector<std::string> column_of(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        // When the prepare failed, st is still null: the loop is skipped, sqlite3_finalize does
        // nothing with the null and the caller gets an empty list beside the reported failure.
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
        }
        sqlite3_finalize(st);
        return out;
    }
    std::string value(const std::string& sql) {
        auto v = column_of(sql);
        return v.empty() ? "<none>" : v.front();
    }
};

// Column names in the order they have in the table, which is what cid counts. The table name is
// spliced into the SQL text, so pass plain names without quotes; an unknown table gives an empty
// list.
std::vector<std::string> table_columns(RawDb& raw, const std::string& table) {
    return raw.column_of("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// The full set of tables a new file must have. The order here is free, because the test sorts a
// copy before it compares; a table added to the schema needs an entry here and a higher count in
// that test.
const std::vector<std::string> k_tables = {"settings",
                                           "sites",
                                           "briefs",
                                           "articles",
                                           "style_documents",
                                           "document_chunks",
                                           "site_sources",
                                           "experience_usage",
                                           "logs",
                                           "categories",
                                           "topics",
                                           "clusters",
                                           "keyword_registry",
                                           "quality_checks",
                                           "pipelines",
                                           "keyword_sessions",
                                           "translations",
                                           "aff_cache",
                                           "analytics_metrics",
                                           "kr_sessions",
                                           "kr_clusters",
                                           "kr_keywords",
                                           "prices_checked",
                                           "prices_history",
                                           "lessons",
                                           "lesson_usage",
                                           "prompt_suggestions",
                                           "prompt_history",
                                           "article_templates",
                                           "roast_scans",
                                           "queue_sites",
                                           "queue_items",
                                           "start_marks",
                                           "key_check",
                                           "status_counts",
                                           "brief_days",
                                           "rule_free_scores",
                                           "failed_check_counts"};

// The connection is closed at the end of the inner block and the checks run on a second, plain
// connection, so they see what really reached the file.
TEST(OpenDatabase, NewFile_HasTheSchemaInWalModeWithAddedColumnsLastInStepOrder) {
    TempFolder dir;
    auto path = dir.path() / "quorvane.db";
    {
        auto conn = open_database(path);
        ASSERT_TRUE(conn.ok()) << conn.error();
    }
    RawDb raw(path);
    // Names that start with sqlite_ are left out because SQLite makes those tables itself, such as
    // sqlite_sequence for AUTOINCREMENT keys.
    auto tables = raw.column_of(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY "
        "name");
    auto expected = k_tables;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tables, expected);
    EXPECT_EQ(tables.size(), 38u);

    // An index that SQLite makes by itself for a UNIQUE or PRIMARY KEY constraint has NULL in the
    // sql column, so this filter keeps just the ones written as CREATE INDEX.
    auto indexes = raw.column_of("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT "
                                 "NULL ORDER BY name");
    EXPECT_EQ(indexes, (std::vector<std::string>{"aff_cache_exp",
                                                 "articles_brief",
                                                 "articles_cluster_type",
                                                 "articles_list",
                                                 "articles_noted",
                                                 "articles_odd_created",
                                                 "articles_overlap",
                                                 "articles_scored_site",
                                                 "articles_site_status",
                                                 "articles_status",
                                                 "articles_trend",
                                                 "articles_trend_site",
                                                 "articles_type",
                                                 "briefs_article",
                                                 "briefs_cluster",
                                                 "briefs_created",
                                                 "briefs_overlap",
                                                 "briefs_queue",
                                                 "briefs_scheduled",
                                                 "briefs_site_queue",
                                                 "briefs_site_status",
                                                 "briefs_status_queue",
                                                 "briefs_template",
                                                 "briefs_topic",
                                                 "briefs_type",
                                                 "document_chunks_document",
                                                 "experience_usage_article",
                                                 "idx_analytics_metrics_article",
                                                 "idx_analytics_metrics_site_date",
                                                 "kr_keywords_cluster",
                                                 "kr_keywords_session",
                                                 "kr_keywords_site",
                                                 "lesson_usage_lesson",
                                                 "logs_brief",
                                                 "logs_brief_plans",
                                                 "logs_brief_steps",
                                                 "pipelines_scope",
                                                 "prices_history_article",
                                                 "quality_checks_passed",
                                                 "queue_items_status",
                                                 "rule_free_scores_site",
                                                 "topics_template",
                                                 "translations_running"}));
    // WAL mode is stored in the database file, which is why this other connection sees it without
    // having set it.
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");

    // Each table ends with its added columns, in the order of the steps.
    std::map<std::string, std::vector<std::string>> added;
    // The steps are walked in their own order, so each table's list keeps that order even though
    // the map sorts the tables by name.
    for (const auto& step : added_columns())
        added[std::string(step.table)].push_back(std::string(step.column));
    EXPECT_EQ(added_columns().size(), 28u);
    for (const auto& [table, columns] : added) {
        auto all = table_columns(raw, table);
        // Must be fatal: with fewer columns than steps, the iterator arithmetic below would start
        // before the beginning of the list.
        ASSERT_GE(all.size(), columns.size()) << table;
        // The last columns.size() names of the table: if a table of 10 columns has 3 steps, these
        // are its columns 8 to 10.
        std::vector<std::string> tail(all.end() - static_cast<long>(columns.size()), all.end());
        EXPECT_EQ(tail, columns) << table;
    }
    // This table is compared as a whole, so a change in the order of its original columns shows as
    // well as one in the added ones.
    EXPECT_EQ(table_columns(raw, "briefs"), (std::vector<std::string>{"id",
                                                                      "site_id",
                                                                      "title",
                                                                      "focus_keyword",
                                                                      "secondary_keywords",
                                                                      "article_type",
                                                                      "notes",
                                                                      "status",
                                                                      "error",
                                                                      "scheduled_at",
                                                                      "article_id",
                                                                      "created_at",
                                                                      "template_id",
                                                                      "topic_id",
                                                                      "experience_used",
                                                                      "cluster_id",
                                                                      "brief_content",
                                                                      "content_intent",
                                                                      "retry_count",
                                                                      "max_retries",
                                                                      "started_at",
                                                                      "approved_at",
                                                                      "published_at"}));
}

TEST(OpenDatabase, NewFile_IsOwnerOnly) {
    TempFolder dir;
    auto path = dir.path() / "quorvane.db";
    ASSERT_TRUE(open_database(path).ok());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode. What stays must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Opening an up-to-date file must write nothing. Two checks work together: the change counter
// covers the rows, and the schema text taken before and after covers tables, columns and indexes.
TEST(OpenDatabase, SecondOpen_ChangesNothing) {
    TempFolder dir;
    auto path = dir.path() / "quorvane.db";
    ASSERT_TRUE(open_database(path).ok());
    std::string schema_before;
    {
        RawDb raw(path);
        raw.exec("INSERT INTO sites (name) VALUES ('A')");
        // A brief with a type that the repair of article types must leave alone, so that repair
        // has a row to look at and still no reason to write.
        raw.exec("INSERT INTO briefs (site_id, title, focus_keyword, article_type) VALUES "
                 "(1,'t','k','pillar')");
        schema_before = raw.value("SELECT group_concat(sql, ';') FROM sqlite_master");
    }
    {
        auto conn = open_database(path);
        ASSERT_TRUE(conn.ok());
        // Counts the rows this connection has inserted, updated or deleted since it was opened. A
        // repair that rewrote rows with the values they already had would show here, though the
        // data looked the same.
        EXPECT_EQ(sqlite3_total_changes(conn->handle()), 0);
    }
    RawDb raw(path);
    EXPECT_EQ(raw.value("SELECT group_concat(sql, ';') FROM sqlite_master"), schema_before);
    EXPECT_EQ(raw.value("SELECT article_type FROM briefs"), "pillar");
}

// The file is built by hand with two tables in an older shape and one row in each. Opening it must
// add the columns they lack, give the old rows the defaults and keep the values already there.
TEST(OpenDatabase, OldFile_GainsTheMissingColumnsWithTheirDefaults) {
    TempFolder dir;
    auto path = dir.path() / "quorvane.db";
    {
        RawDb raw(path);
        raw.exec("CREATE TABLE sites (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                 "domain TEXT NOT NULL DEFAULT '', language TEXT NOT NULL DEFAULT 'nl', "
                 "webhook_url TEXT NOT NULL DEFAULT '', api_key TEXT NOT NULL DEFAULT '', "
                 "min_posts_per_day INTEGER NOT NULL DEFAULT 1, max_posts_per_day INTEGER NOT "
                 "NULL DEFAULT 1, is_active INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL "
                 "DEFAULT (datetime('now')), settings TEXT NOT NULL DEFAULT '{}')");
        raw.exec("CREATE TABLE briefs (id INTEGER PRIMARY KEY AUTOINCREMENT, site_id INTEGER NOT "
                 "NULL REFERENCES sites(id) ON DELETE CASCADE, title TEXT NOT NULL, "
                 "focus_keyword TEXT NOT NULL, secondary_keywords TEXT NOT NULL DEFAULT '[]', "
                 "article_type TEXT NOT NULL DEFAULT 'informational', notes TEXT NOT NULL DEFAULT "
                 "'', status TEXT NOT NULL DEFAULT 'pending', error TEXT, scheduled_at TEXT, "
                 "article_id INTEGER, created_at TEXT NOT NULL DEFAULT (datetime('now')), "
                 "template_id INTEGER)");
        raw.exec("INSERT INTO sites (name, settings) VALUES ('Old', '{\"platform\":\"laravel\"}')");
        raw.exec("INSERT INTO briefs (site_id, title, focus_keyword) VALUES (1, 'Old brief', 'k')");
    }
    ASSERT_TRUE(open_database(path).ok());
    RawDb raw(path);
    // The coalesce is needed because joining a NULL with || makes the whole result NULL.
    // started_at has no default and stays NULL; the other four columns show theirs, such as 3 for
    // max_retries.
    EXPECT_EQ(raw.value("SELECT coalesce(started_at,'<null>') || '|' || retry_count || '|' || "
                        "max_retries || '|' || brief_content || '|' || content_intent FROM briefs"),
              "<null>|0|3|{}|informational");
    EXPECT_EQ(raw.value("SELECT settings || '|' || excluded_days || '|' || country FROM sites"),
              "{\"platform\":\"laravel\"}|[]|nl");
    // The older file already had `settings`; the remaining site columns follow it in step order.
    auto columns = table_columns(raw, "sites");
    // Six names from the end: settings, which was the old table's last column, and the five
    // columns added after it.
    EXPECT_EQ(std::vector<std::string>(columns.end() - 6, columns.end()),
              (std::vector<std::string>{"settings", "excluded_days", "total_posts_target",
                                        "country", "wordpress_url", "serper_api_key"}));
}

// SQLite compares column names without regard to letter case, so adding started_at to a table that
// has Started_At would fail as a duplicate. The check for missing columns has to compare in the
// same way, or this file could not be opened.
TEST(OpenDatabase, ColumnThatDiffersOnlyInLetterCase_CountsAsPresent) {
    TempFolder dir;
    auto path = dir.path() / "quorvane.db";
    {
        RawDb raw(path);
        raw.exec("CREATE TABLE briefs (id INTEGER PRIMARY KEY AUTOINCREMENT, site_id INTEGER NOT "
                 "NULL, title TEXT NOT NULL, focus_keyword TEXT NOT NULL, article_type TEXT NOT "
                 "NULL DEFAULT 'general', Started_At TEXT)");
    }
    auto opened = open_database(path);
    ASSERT_TRUE(opened.ok()) << opened.error();
    RawDb raw(path);
    auto columns = table_columns(raw, "briefs");
    // The column keeps the spelling it had in the file and gets no second one beside it.
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "Started_At"), 1);
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "started_at"), 0);
}

// The first opening makes the schema, the raw connection then writes rows with types of many
// kinds, and the second opening repairs them. The match is exact: "Pillar" with a capital becomes
// general just as "howto" and the empty string do, while "pillar" stays.
TEST(OpenDatabase, ArticleTypesOutsideTheFourBecomeGeneral) {
    TempFolder dir;
    auto path = dir.path() / "quorvane.db";
    ASSERT_TRUE(open_database(path).ok());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"informational", "general"}, {"", "general"},        {"Pillar", "general"},
        {"howto", "general"},         {"pillar", "pillar"},   {"cluster", "cluster"},
        {"product", "product"},       {"general", "general"},
    };
    {
        // This connection must be closed before the file is opened again below, which the block
        // around it sees to.
        RawDb raw(path);
        raw.exec("INSERT INTO sites (name) VALUES ('A')");
        for (const auto& [type, _] : cases) {
            raw.exec("INSERT INTO briefs (site_id, title, focus_keyword, article_type) VALUES "
                     "(1, 't', 'k', '" +
                     type + "')");
            raw.exec("INSERT INTO articles (site_id, title, article_type) VALUES (1, 't', '" +
                     type + "')");
        }
    }
    ASSERT_TRUE(open_database(path).ok());
    RawDb raw(path);
    // The ids follow the order of insertion, so sorting by id lines row i up with case i for both
    // tables.
    auto briefs = raw.column_of("SELECT article_type FROM briefs ORDER BY id");
    auto articles = raw.column_of("SELECT article_type FROM articles ORDER BY id");
    ASSERT_EQ(briefs.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(briefs[i], cases[i].second) << "brief of type '" << cases[i].first << "'";
        EXPECT_EQ(articles[i], cases[i].second) << "article of type '" << cases[i].first << "'";
    }
}

// Each hook records which columns exist at the moment it is called, and that shows its place among
// the steps. The seed also throws, so the test covers both that the opening still succeeds and
// that the later hook still runs.
TEST(OpenDatabase, HooksRunAtTheirPlacesAndCannotStopTheOpening) {
    TempFolder dir;
    auto path = dir.path() / "quorvane.db";
    // Asks on the connection the hook was handed, so it sees the schema as it stands halfway
    // through the opening. COUNT(*) gives one row in any case, so a single step is enough; a
    // missing table counts as 0.
    auto has_column = [](sqlite3* c, const char* table, const char* column) {
        std::string sql = std::string("SELECT COUNT(*) FROM pragma_table_info('") + table +
                          "') WHERE name='" + column + "'";
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr);
        sqlite3_step(st);
        bool present = sqlite3_column_int(st, 0) == 1;
        sqlite3_finalize(st);
        return present;
    };
    std::vector<std::string> seen;
    OpenHooks hooks;
    hooks.seed_builtin_templates = [&](sqlite3* c) {
        seen.push_back(std::string("seed:") + (has_column(c, "topics", "template_id") ? "5" : "-") +
                       (has_column(c, "sites", "settings") ? "6" : "-"));
        // Thrown after the entry is recorded, so the call can still be seen in the list below.
        throw std::runtime_error("a faulty seed");
    };
    hooks.backfill_faq_items = [&](sqlite3* c) {
        seen.push_back(std::string("backfill:") +
                       (has_column(c, "articles", "wordpress_url") ? "27" : "-"));
    };
    auto opened = open_database(path, system_clock(), hooks);
    ASSERT_TRUE(opened.ok());
    // "seed:5-" means that topics.template_id was there already and sites.settings was not yet, so
    // the seed runs between those two steps. "backfill:27" means that articles.wordpress_url
    // existed by the time the second hook ran.
    EXPECT_EQ(seen, (std::vector<std::string>{"seed:5-", "backfill:27"}));
}

TEST(OpenDatabase, FolderWhereTheFileShouldBe_FailsWithTheDatabaseMessage) {
    TempFolder dir;
    // SQLite cannot open a directory as a database, which makes this a failure to open that does
    // not depend on file permissions.
    std::filesystem::create_directory(dir.path() / "quorvane.db");
    auto opened = open_database(dir.path() / "quorvane.db");
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(opened.error().empty());
}

// SQLite keeps foreign key enforcement per connection and not in the file. The check therefore has
// to run on the handle that open_database returns; a RawDb on the same file would prove nothing
// about it.
TEST(OpenDatabase, ForeignKeysAreEnforcedOnTheConnection) {
    TempFolder dir;
    auto conn = open_database(dir.path() / "quorvane.db");
    ASSERT_TRUE(conn.ok());
    char* err = nullptr;
    int rc = sqlite3_exec(conn->handle(),
                          "INSERT INTO briefs (site_id, title, focus_keyword) VALUES (99,'t','k')",
                          nullptr, nullptr, &err);
    EXPECT_NE(rc, SQLITE_OK);
    EXPECT_STREQ(err, "FOREIGN KEY constraint failed");
    // sqlite3_exec allocates the message, and the caller has to free it with SQLite's own
    // function.
    sqlite3_free(err);
}

// A duplicate row is refused input that callers turn into their own sentence ("A category with
// that name exists"); every other failed step stays an ordinary error.
TEST(OpenDatabase, OnlyADuplicateRowIsAnInvalidStep) {
    TempFolder dir;
    auto conn = open_database(dir.path() / "quorvane.db");
    ASSERT_TRUE(conn.ok());
    ASSERT_EQ(sqlite3_exec(conn->handle(),
                           "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, "
                           "note TEXT NOT NULL, n INTEGER CHECK (n > 0));"
                           "INSERT INTO t VALUES (1, 'a', 'x', 1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The first two rows are both duplicates, one of the UNIQUE name and one of the primary key.
    // SQLite gives these different extended result codes under the same message, and both must
    // come out as Invalid. The remaining rows break other kinds of constraint and must not.
    const struct {
        const char* sql;
        const char* message_start;
        ErrorKind kind;
    } cases[] = {
        {"INSERT INTO t VALUES (2, 'a', 'x', 1)", "UNIQUE constraint failed", ErrorKind::Invalid},
        {"INSERT INTO t VALUES (1, 'b', 'x', 1)", "UNIQUE constraint failed", ErrorKind::Invalid},
        {"INSERT INTO t VALUES (3, 'c', NULL, 1)", "NOT NULL constraint failed", ErrorKind::Other},
        {"INSERT INTO t VALUES (4, 'd', 'x', 0)", "CHECK constraint failed", ErrorKind::Other},
        {"INSERT INTO briefs (site_id, title, focus_keyword) VALUES (99,'t','k')",
         "FOREIGN KEY constraint failed", ErrorKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Preparing succeeds for each case, since the constraints are checked when the statement
        // runs; the error and its kind come from step.
        auto stmt = Statement::prepare(conn->handle(), c.sql);
        ASSERT_TRUE(stmt.ok());
        auto stepped = stmt->step();
        ASSERT_FALSE(stepped.ok());
        // Just the start is compared because SQLite adds what was violated, such as the table and
        // column, after these words.
        EXPECT_TRUE(stepped.error().starts_with(c.message_start)) << stepped.error();
        EXPECT_EQ(stepped.error_kind(), c.kind);
    }
}

// SQLite itself treats a parameter that was never bound as NULL and would run the statement with
// it. bind_all refuses one value for two parameters, and three as well, so a wrong call shows up
// as an error instead of a wrong answer.
TEST(OpenDatabase, ParametersCountMustMatch) {
    TempFolder dir;
    auto conn = open_database(dir.path() / "quorvane.db");
    ASSERT_TRUE(conn.ok());
    auto stmt = Statement::prepare(conn->handle(), "SELECT ?1, ?2");
    ASSERT_TRUE(stmt.ok());
    EXPECT_FALSE(stmt->bind_all({1}).ok());
    EXPECT_FALSE(stmt->bind_all({1, 2, 3}).ok());
    // The same statement still accepts the right number of values after the two refusals.
    EXPECT_TRUE(stmt->bind_all({1, "two"}).ok());
}

// SQL's 'now' follows the fixture's clock, so dates made inside statements are as predictable in
// tests as those made in C++. It is read anew for a later statement: 25 hours after 5 March
// 10:15:30 is 6 March 11:15:30.
TEST_F(StoreTest, SqlClockIsTheInjectedClock) {
    EXPECT_EQ(one("SELECT datetime('now') AS now")["now"], "2026-03-05 10:15:30");
    clock.advance(std::chrono::hours(25));
    EXPECT_EQ(one("SELECT datetime('now') AS now")["now"], "2026-03-06 11:15:30");
    // Six days before 6 March crosses the end of February, which has 28 days in 2026.
    EXPECT_EQ(one("SELECT date('now','-6 day') AS d")["d"], "2026-02-28");
}

// The quote and bracket in the name would end the string and the statement if the value were
// pasted into the SQL. Bound as a parameter it is stored and read back character for character,
// and the table is still there.
TEST_F(StoreTest, BoundTextNeverChangesTheStatement) {
    std::string hostile = "x'); DROP TABLE sites; --";
    SiteId site = add_site(hostile);
    EXPECT_EQ(one("SELECT name FROM sites WHERE id=?1", {site})["name"], hostile);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name='sites'"), 1);
}

using DbLockDeathTest = StoreTest;

TEST_F(DbLockDeathTest, TakingTheLockTwiceOnOneThreadAbortsInsteadOfDeadlocking) {
    // In this style the child process runs the test binary again from its start instead of going
    // on from a bare fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto first = db->lock();
            auto second = db->lock();
        },
        "not re-entrant");
}

TEST_F(StoreTest, TheLockIsFreeAgainAfterAGuardEnds) {
    { auto held = db->lock(); }
    // The guard in the block above has ended on this same thread. Had it kept the lock, this
    // second call would abort as in the test before.
    auto again = db->lock();
    auto r = query_int(again, "SELECT 1");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->value_or(0), 1);
}

// The write-ahead log's frames in all and those already copied into the database file, read from
// its index (the -shm file) as its format lays them out: the header's mxFrame at byte 16, the
// checkpoint's nBackfill at byte 96.
std::pair<uint32_t, uint32_t> log_frames(const std::filesystem::path& index) {
    std::ifstream in(index, std::ios::binary);
    // The buffer ends right after the second number: 96 + 4 = 100 bytes. It starts as zeros, so an
    // index file that cannot be read gives 0 for both counts.
    char bytes[100] = {};
    in.read(bytes, sizeof bytes);
    uint32_t frames = 0, copied = 0;
    // The index is written in the machine's own byte order, so the bytes can be copied straight
    // into an integer without swapping them.
    std::memcpy(&frames, bytes + 16, 4);
    std::memcpy(&copied, bytes + 96, 4);
    return {frames, copied};
}

// Every command waits while the lock is held, so the copy of a full log into the file (and its
// disk flushes) happens after the commit that filled it has let the lock go, not inside it.
TEST_F(StoreTest, AFullLogIsCopiedIntoTheFileAfterTheLockIsLetGoNotInsideTheCommit) {
    sql("CREATE TABLE filler (x BLOB)");
    const auto index = dir.path() / (std::string(k_database_file) + "-shm");
    {
        auto held = db->lock();
        // One statement that fills the log: 1200 blobs of 4000 bytes take about a page each at
        // SQLite's usual page size of 4096 bytes, so this single commit leaves more than a
        // thousand frames.
        auto insert = held.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
                                   "n WHERE i < 1200) INSERT INTO filler SELECT randomblob(4000) "
                                   "FROM n");
        ASSERT_TRUE(insert.ok()) << insert.error();
        // The insert runs to its end in this one step and commits by itself, so the frames are in
        // the log when the lines below count them with the lock still held.
        ASSERT_TRUE(insert->step().ok());
        const auto [frames, copied] = log_frames(index);
        EXPECT_GT(frames, static_cast<uint32_t>(Db::k_checkpoint_frames));
        // The log is past the threshold here, so a copy tied to the commit itself would already
        // have moved this count above 0.
        EXPECT_EQ(copied, 0u) << "the log was copied while the lock was held";
    }
    // Read after the guard has ended. The copy leaves the frame count as it was and raises the
    // second number to it, so equal numbers mean that the whole log is in the database file.
    const auto [frames, copied] = log_frames(index);
    EXPECT_GT(frames, static_cast<uint32_t>(Db::k_checkpoint_frames));
    EXPECT_EQ(copied, frames) << "the log was not copied once the lock was let go";

    // The next write starts the log from its beginning, so it does not grow without end.
    sql("INSERT INTO filler VALUES (x'00')");
    // With all frames copied, the writer may go back to the start of the log, and the count drops
    // from over a thousand to a handful.
    EXPECT_LT(log_frames(index).first, 10u);
    EXPECT_EQ(count("SELECT count(*) FROM filler"), 1201);
}

// The page cache keeps every page read or written up to its size; the minute's trim frees the
// ones no statement uses, and never waits for a command that holds the lock.
TEST_F(StoreTest, TheTrimFreesTheUnusedCachePagesWithoutWaitingForTheLock) {
    sql("CREATE TABLE filler (x BLOB)");
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) INSERT "
        "INTO filler SELECT randomblob(4000) FROM n");
    // The scan walks through the whole table, which brings its pages into the cache before the
    // size is measured.
    EXPECT_EQ(count("SELECT count(*) FROM filler WHERE length(x) = 4000"), 400);
    // Takes the lock itself, so call it only when this thread holds no guard; a second lock on one
    // thread aborts.
    const auto cache_used = [&] {
        auto held = db->lock();
        int used = 0, highest = 0;
        sqlite3_db_status(held.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        return used;
    };
    const int filled = cache_used();
    // 400 blobs of 4000 bytes are 1.6 million bytes, so the limit leaves room for pages that are
    // not counted.
    EXPECT_GT(filled, 1'000'000); // the 400 pages read

    {
        auto held = db->lock();
        // Runs on another thread because this one holds the lock. The guard outlives the join, so
        // a trim that waited for the lock would never return and the test would hang here.
        std::thread([&] { db->release_unused_cache_if_free(); }).join(); // returns at once
    }
    // The call above found the lock taken and left the cache as it was.
    EXPECT_GT(cache_used(), filled / 2);

    db->release_unused_cache_if_free();
    // Now the lock is free and the same call does its work. The bound is a quarter and not zero,
    // since some pages may stay in use.
    EXPECT_LT(cache_used(), filled / 4);
    // Freed pages are read again when they are needed, so no row is lost.
    EXPECT_EQ(count("SELECT count(*) FROM filler WHERE length(x) = 4000"), 400);
}

TEST_F(StoreTest, KeptStatementsAnswerFromTheCurrentRowsWithTheirNewParameters) {
    SiteId first = add_site("First");
    add_site("Second");
    const std::string by_name = "SELECT id FROM sites WHERE name=?1";
    // The second round asks for the same three texts again, so it can be answered by statements
    // kept from the first. Each call must use its own parameter: "Nobody" comes straight after
    // "First" and must find no row, which shows as -1.
    for (int round = 0; round < 2; ++round) {
        auto held = db->lock();
        EXPECT_EQ(query_int(held, by_name, {"First"})->value_or(-1), first.value);
        EXPECT_EQ(query_int(held, by_name, {"Nobody"})->value_or(-1), -1);
        // Stops after the first of several rows: the statement must not keep its read open.
        EXPECT_EQ(query_int(held, "SELECT id FROM sites ORDER BY id")->value_or(-1), first.value);
    }
    // Another connection commits a row; the kept statements see it.
    RawDb other(dir.path() / "quorvane.db");
    // This commit is made while no guard is held. In WAL mode a connection with a read still open
    // keeps seeing the old state, so a kept statement that had not been reset would hide the new
    // row from the counts below.
    other.exec("INSERT INTO sites (name) VALUES ('Third')");
    auto held = db->lock();
    EXPECT_EQ(query_int(held, "SELECT COUNT(*) FROM sites")->value_or(-1), 3);
    EXPECT_GT(query_int(held, by_name, {"Third"})->value_or(-1), 0);
}

TEST_F(StoreTest, AKeptStatementInUseLeavesTheSameTextAStatementOfItsOwn) {
    // The file is new, so these names get the ids 1, 2 and 3, on which the parameters below rely.
    for (const char* name : {"a", "b", "c"}) add_site(name);
    auto held = db->lock();
    const std::string sql = "SELECT name FROM sites WHERE id>=?1 ORDER BY id";
    auto outer = held.prepare(sql);
    ASSERT_TRUE(outer.ok()) << outer.error();
    ASSERT_TRUE(outer->bind_all({1}).ok());
    std::string seen;
    // The outer statement is in the middle of its rows when the loop body asks for the same text.
    // If both shared one statement, the inner binding and reset would spoil the outer walk.
    while (*outer->step()) {
        seen += *outer->column_text(0);
        // The same text again while the outer one steps, with its own parameter.
        auto inner = query_json_rows(held, sql, {3});
        ASSERT_TRUE(inner.ok()) << inner.error();
        ASSERT_EQ(inner->size(), 1u);
        seen += json_str_member(inner->front(), "name");
    }
    // The outer walk gives a, b and c, and after each of them the inner query from id 3 adds one
    // c: ac, bc, cc.
    EXPECT_EQ(seen, "acbccc");
}

TEST_F(StoreTest, MoreStatementTextsThanTheCacheKeepsAllStillRun) {
    auto held = db->lock();
    // A statement lent before hundreds of others come and go stays usable.
    auto lent = held.prepare("SELECT ?1 * 2");
    ASSERT_TRUE(lent.ok());
    // Each i makes a different text, 300 in all. The second round asks for them again, so texts
    // that were dropped in between have to be prepared anew and still give 1000 + i.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 300; ++i) {
            auto value = query_int(held, "SELECT ?1 + " + std::to_string(i), {1000});
            ASSERT_TRUE(value.ok()) << value.error();
            ASSERT_EQ(value->value_or(-1), 1000 + i);
        }
    // First use of the lent statement, after 600 other calls: it still takes a parameter and
    // doubles it, 21 to 42.
    ASSERT_TRUE(lent->bind_all({21}).ok());
    ASSERT_TRUE(*lent->step());
    EXPECT_EQ(lent->column_int(0), 42);
}

} // namespace
} // namespace qv::testing
