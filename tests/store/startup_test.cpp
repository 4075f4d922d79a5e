// Start-up: the store in the data folder, the repairs of interrupted work, and a process killed
// in the middle of its work.

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/sites.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

constexpr const char* k_interrupted =
    "Interrupted because the app was closed. Press the button to try again.";

std::shared_ptr<Db> open_or_die(const std::filesystem::path& folder, Clock& clock) {
    auto db = open_store(folder, clock);
    if (!db.ok()) {
        ADD_FAILURE() << db.error();
        std::abort();
    }
    return *db;
}

TEST(Startup, EmptyFolder_CreatesTheDatabaseAndTheKeyFile) {
    TempFolder dir;
    ManualClock clock;
    auto db = open_store(dir.path(), clock);
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "quorvane.db"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "quorvane.key"));
}

// A lost key file must not turn the owner's saved keys into empty texts without a word.
TEST(Startup, MissingKeyFile_RefusesToStartWhileSealedValuesAreStored) {
    struct Case {
        const char* what;
        const char* statement;
    };
    const Case cases[] = {
        {"a sealed setting", nullptr},
        {"a sealed site key",
         "INSERT INTO sites (name, domain, api_key) VALUES ('A','a.example',?1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        ManualClock clock;
        {
            auto db = open_or_die(dir.path(), clock);
            auto held = db->lock();
            if (c.statement)
                ASSERT_TRUE(execute(held, c.statement, {db->secrets().seal("site-secret")}).ok());
            else
                ASSERT_TRUE(set_setting(held, "openai_api_key", "sk-test").ok());
        }
        std::filesystem::remove(dir.path() / "quorvane.key");
        auto reopened = open_store(dir.path(), clock);
        ASSERT_FALSE(reopened.ok());
        EXPECT_NE(reopened.error().find("is missing, but the database holds sealed API keys"),
                  std::string::npos)
            << reopened.error();
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "quorvane.key"))
            << "no new key may replace the lost one";
    }
    // Without sealed values a lost key file costs nothing: a new one is made.
    TempFolder dir;
    ManualClock clock;
    { open_or_die(dir.path(), clock); }
    std::filesystem::remove(dir.path() / "quorvane.key");
    EXPECT_TRUE(open_store(dir.path(), clock).ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "quorvane.key"));
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A valid key file that is not the one the saved keys were sealed with would read every saved
// key as empty, and the next save would overwrite them: the start is refused, and nothing is
// changed, until the right file is back.
TEST(Startup, AnotherKeyFile_IsRefusedWhileItOpensNoneOfTheSealedValues) {
    struct Case {
        const char* what;
        bool older_folder; // written before the check value was kept
        bool sealed_values;
        bool refused;
    };
    const Case cases[] = {
        {"a folder with its check value", false, true, true},
        {"an older folder: its sealed values tell the key", true, true, true},
        {"nothing sealed yet: nothing to lose", false, false, false},
        {"an older folder with nothing sealed", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir, other;
        ManualClock clock;
        const auto key_file = dir.path() / "quorvane.key";
        {
            auto db = open_or_die(dir.path(), clock);
            auto held = db->lock();
            if (c.sealed_values) {
                ASSERT_TRUE(set_setting(held, "openai_api_key", "sk-saved").ok());
                // A sealed value inside a site's settings text, as the analytics key is kept.
                Json settings = {{"ga4", {{"credentials", {{"private_key", "PEM"}}}}}};
                ASSERT_TRUE(
                    execute(held,
                            "INSERT INTO sites (name, domain, settings) VALUES "
                            "('A', 'a.example', ?1)",
                            {json_dump(seal_site_settings_secrets(db->secrets(), settings))})
                        .ok());
            }
            if (c.older_folder) {
                ASSERT_TRUE(execute(held, "DELETE FROM key_check").ok());
            }
        }
        const std::string right_key = file_bytes(key_file);
        ASSERT_TRUE(load_or_create_secret_box(other.path() / "quorvane.key").ok());
        std::filesystem::copy_file(other.path() / "quorvane.key", key_file,
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string wrong_key = file_bytes(key_file);
        ASSERT_EQ(wrong_key.size(), 32u);
        ASSERT_NE(wrong_key, right_key);

        auto wrong = open_store(dir.path(), clock);
        if (!c.refused) {
            EXPECT_TRUE(wrong.ok()) << wrong.error();
            continue;
        }
        ASSERT_FALSE(wrong.ok());
        EXPECT_EQ(wrong.error(),
                  "The key file " + key_file.string() +
                      " does not open the API keys and site secrets saved in the database: it "
                      "is not the key file they were sealed with. Put the right key file back "
                      "to start; to start over with a new key, move the database away too.");
        EXPECT_EQ(file_bytes(key_file), wrong_key) << "the key file is left as it is";

        // With the right file back the saved keys read as they were, and the check value is
        // there from now on.
        std::ofstream(key_file, std::ios::binary | std::ios::trunc) << right_key;
        auto db = open_or_die(dir.path(), clock);
        auto held = db->lock();
        EXPECT_EQ(get_setting(held, "openai_api_key").value_or(""), "sk-saved");
        EXPECT_EQ(query_int(held, "SELECT COUNT(*) FROM key_check").value().value_or(0), 1);
    }
}

TEST(Startup, FolderWhereTheDatabaseShouldBe_StopsStartUp) {
    TempFolder dir;
    ManualClock clock;
    std::filesystem::create_directory(dir.path() / "quorvane.db");
    auto db = open_store(dir.path(), clock);
    EXPECT_FALSE(db.ok());
}

TEST(Startup, InterruptedBriefsAndTopicsAreRepaired) {
    TempFolder dir;
    ManualClock clock;
    const std::vector<std::pair<std::string, std::string>> briefs = {
        {"writing", "pending"},
        {"quality_check", "pending"},
        {"rewriting", "pending"},
        {"pending", "pending"},
        {"pending_approval", "pending_approval"},
        {"approved", "approved"},
        {"published", "published"},
        {"rejected", "rejected"},
        {"failed", "failed"},
    };
    // Topic status before, after, and whether the interrupted text replaces the error.
    struct TopicCase {
        std::string before, after;
        bool interrupted;
    };
    const std::vector<TopicCase> topics = {
        {"expanding", "generated", true},
        {"generating", "pending", true},
        {"suggesting", "pending", true},
        {"pending", "pending", false},
        {"suggestions_ready", "suggestions_ready", false},
        {"generated", "generated", false},
    };
    {
        auto db = open_or_die(dir.path(), clock);
        auto held = db->lock();
        ASSERT_TRUE(execute(held, "INSERT INTO sites (name) VALUES ('A')").ok());
        for (const auto& [before, _] : briefs)
            ASSERT_TRUE(execute(held,
                                "INSERT INTO briefs (site_id, title, focus_keyword, status, error, "
                                "started_at, retry_count) VALUES (1,'t','k',?1,'old error',"
                                "'2026-01-01 08:00:00', 2)",
                                {before})
                            .ok());
        for (const auto& t : topics)
            ASSERT_TRUE(execute(held,
                                "INSERT INTO topics (site_id, name, status, error) VALUES "
                                "(1,'t',?1,'old error')",
                                {t.before})
                            .ok());
    }
    auto db = open_or_die(dir.path(), clock);
    auto held = db->lock();
    auto brief_rows = *query_json_rows(held, "SELECT status, error, started_at, retry_count FROM "
                                             "briefs ORDER BY id");
    ASSERT_EQ(brief_rows.size(), briefs.size());
    for (size_t i = 0; i < briefs.size(); ++i) {
        EXPECT_EQ(brief_rows[i]["status"], briefs[i].second) << briefs[i].first;
        EXPECT_EQ(brief_rows[i]["error"], "old error") << briefs[i].first;
        EXPECT_EQ(brief_rows[i]["started_at"], "2026-01-01 08:00:00") << briefs[i].first;
        EXPECT_EQ(brief_rows[i]["retry_count"], 2) << briefs[i].first;
    }
    auto topic_rows = *query_json_rows(held, "SELECT status, error FROM topics ORDER BY id");
    ASSERT_EQ(topic_rows.size(), topics.size());
    for (size_t i = 0; i < topics.size(); ++i) {
        EXPECT_EQ(topic_rows[i]["status"], topics[i].after) << topics[i].before;
        EXPECT_EQ(topic_rows[i]["error"], topics[i].interrupted ? k_interrupted : "old error")
            << topics[i].before;
    }
}

TEST(Startup, SiteIdeasLeftGeneratingBecomeFailedAndOtherSettingsStay) {
    TempFolder dir;
    ManualClock clock;
    // Settings before, and after (empty: unchanged).
    struct Case {
        std::string before, after;
    };
    const std::string failed =
        std::string(R"({"error":")") + k_interrupted + R"(","status":"failed"})";
    const std::vector<Case> cases = {
        {R"({"overlap_mode":"off","topic_suggestions":{"status":"generating"},"z":[1]})",
         R"({"overlap_mode":"off","topic_suggestions":)" + failed + R"(,"z":[1]})"},
        // A generating marker that still carries old members loses them too.
        {R"({"topic_suggestions":{"status":"generating","suggestions":[{"id":"1"}]}})",
         R"({"topic_suggestions":)" + failed + "}"},
        {R"({"topic_suggestions":{"status":"ready","suggestions":[]}})", ""},
        {R"({"topic_suggestions":{"status":"failed","error":"x"}})", ""},
        {R"({"topic_suggestions":"generating"})", ""},
        {R"({"status":"generating"})", ""},
        {"{}", ""},
        {R"({"topic_suggestions": )", ""}, // no JSON: left as stored, and start-up goes on
        {"", ""},
    };
    {
        auto db = open_or_die(dir.path(), clock);
        auto held = db->lock();
        for (const auto& c : cases)
            ASSERT_TRUE(
                execute(held, "INSERT INTO sites (name, settings) VALUES ('s', ?1)", {c.before})
                    .ok());
    }
    auto db = open_or_die(dir.path(), clock);
    auto held = db->lock();
    auto sites = *query_json_rows(held, "SELECT settings FROM sites ORDER BY id");
    ASSERT_EQ(sites.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string& want = cases[i].after.empty() ? cases[i].before : cases[i].after;
        EXPECT_EQ(sites[i]["settings"], want) << cases[i].before;
    }
}

// An audit runs only inside the program that started it: one left "running" fails at the next
// start; finished and failed ones keep what they had.
TEST(Startup, AuditsLeftRunningFailAsInterrupted) {
    TempFolder dir;
    ManualClock clock;
    struct Case {
        std::string status;
        Json error; // before
        std::string after;
        Json error_after;
    };
    const std::vector<Case> cases = {
        {"running", nullptr, "failed", "Interrupted because the app was closed."},
        {"done", nullptr, "done", nullptr},
        {"failed", "Site not reachable", "failed", "Site not reachable"},
    };
    {
        auto db = open_or_die(dir.path(), clock);
        auto held = db->lock();
        for (const auto& c : cases)
            ASSERT_TRUE(
                execute(held,
                        "INSERT INTO roast_scans (url, status, stage, pct, error) VALUES "
                        "('https://a.example/', ?1, 'Crawling 3/9', 30, ?2)",
                        {c.status,
                         c.error.is_string() ? SqlValue(c.error.get<std::string>()) : SqlValue()})
                    .ok());
    }
    auto db = open_or_die(dir.path(), clock);
    auto held = db->lock();
    auto rows = *query_json_rows(held, "SELECT status, error, stage, pct FROM roast_scans ORDER BY "
                                       "id");
    ASSERT_EQ(rows.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rows[i]["status"], cases[i].after) << cases[i].status;
        EXPECT_EQ(rows[i]["error"], cases[i].error_after) << cases[i].status;
        EXPECT_EQ(rows[i]["stage"], "Crawling 3/9") << cases[i].status;
    }
}

// A file of an earlier version: briefs without the later columns, an old article type, a brief
// left writing and a topic left expanding.
TEST(Startup, OldFile_IsMigratedAndRepaired) {
    TempFolder dir;
    ManualClock clock;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path() / "quorvane.db").c_str(), &raw), SQLITE_OK);
        const char* old_schema =
            "CREATE TABLE sites (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, domain "
            "TEXT NOT NULL DEFAULT '', language TEXT NOT NULL DEFAULT 'nl', webhook_url TEXT NOT "
            "NULL DEFAULT '', api_key TEXT NOT NULL DEFAULT '', min_posts_per_day INTEGER NOT NULL "
            "DEFAULT 1, max_posts_per_day INTEGER NOT NULL DEFAULT 1, is_active INTEGER NOT NULL "
            "DEFAULT 1, created_at TEXT NOT NULL DEFAULT (datetime('now')));"
            "CREATE TABLE briefs (id INTEGER PRIMARY KEY AUTOINCREMENT, site_id INTEGER NOT NULL "
            "REFERENCES sites(id) ON DELETE CASCADE, title TEXT NOT NULL, focus_keyword TEXT NOT "
            "NULL, secondary_keywords TEXT NOT NULL DEFAULT '[]', article_type TEXT NOT NULL "
            "DEFAULT 'informational', notes TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT "
            "'pending', error TEXT, scheduled_at TEXT, article_id INTEGER, created_at TEXT NOT "
            "NULL DEFAULT (datetime('now')));"
            "CREATE TABLE topics (id INTEGER PRIMARY KEY AUTOINCREMENT, site_id INTEGER NOT NULL "
            "REFERENCES sites(id) ON DELETE CASCADE, name TEXT NOT NULL, status TEXT NOT NULL "
            "DEFAULT 'pending', error TEXT);"
            "INSERT INTO sites (name) VALUES ('Old site');"
            "INSERT INTO briefs (site_id, title, focus_keyword, status, error) VALUES "
            "(1, 'Was being written', 'k', 'writing', 'earlier error');"
            "INSERT INTO topics (site_id, name, status) VALUES (1, 'Was expanding', 'expanding');";
        ASSERT_EQ(sqlite3_exec(raw, old_schema, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    auto db = open_or_die(dir.path(), clock);
    auto held = db->lock();
    auto brief = query_json_rows(held, "SELECT * FROM briefs")->at(0);
    EXPECT_EQ(brief["status"], "pending");
    EXPECT_EQ(brief["article_type"], "general");
    EXPECT_EQ(brief["error"], "earlier error");
    EXPECT_EQ(brief["retry_count"], 0);
    EXPECT_EQ(brief["max_retries"], 3);
    EXPECT_TRUE(brief["started_at"].is_null());
    EXPECT_EQ(brief["brief_content"], "{}");
    auto topic = query_json_rows(held, "SELECT * FROM topics")->at(0);
    EXPECT_EQ(topic["status"], "generated");
    EXPECT_EQ(topic["error"], k_interrupted);
    EXPECT_TRUE(topic.contains("template_id"));
    auto site = query_json_rows(held, "SELECT * FROM sites")->at(0);
    EXPECT_EQ(site["settings"], "{}");
    EXPECT_EQ(site["country"], "nl");
}

// A child process does committed work, leaves a brief writing and a topic expanding, starts a
// transaction it never finishes, and is killed. Its commits were not flushed to the disk
// (synchronous NORMAL): the next start must still lose nothing committed, the last commit before
// the kill included, and repair the interrupted rows.
TEST(Startup, KilledMidWrite_NextStartKeepsCommittedRowsAndRepairsInterruptedWork) {
    TempFolder dir;
    ManualClock clock;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto db = open_store(dir.path(), clock);
        if (!db.ok()) ::_exit(3);
        auto held = (*db)->lock();
        // The program commits without flushing the disk each time: synchronous NORMAL (1).
        if (query_int(held, "PRAGMA synchronous")->value_or(-1) != 1) ::_exit(6);
        bool ok = execute(held, "INSERT INTO sites (name) VALUES ('A')").ok();
        for (int i = 0; i < 200 && ok; ++i)
            ok = execute(held, "INSERT INTO briefs (site_id, title, focus_keyword) VALUES "
                               "(1, 'committed', 'k')")
                     .ok();
        ok = ok && execute(held, "UPDATE briefs SET status='writing', started_at=datetime('now') "
                                 "WHERE id=1")
                       .ok();
        ok = ok && execute(held, "INSERT INTO topics (site_id, name, status) VALUES "
                                 "(1, 'topic', 'expanding')")
                       .ok();
        ok = ok && execute(held, "BEGIN").ok();
        for (int i = 0; i < 500 && ok; ++i)
            ok = execute(held, "INSERT INTO briefs (site_id, title, focus_keyword) VALUES "
                               "(1, 'uncommitted', 'k')")
                     .ok();
        if (!ok) ::_exit(4);
        ::raise(SIGKILL);
        ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    auto db = open_or_die(dir.path(), clock);
    auto held = db->lock();
    EXPECT_EQ(query_int(held, "PRAGMA synchronous")->value_or(-1), 1);
    EXPECT_EQ(query_int(held, "SELECT COUNT(*) FROM briefs WHERE title='committed'")->value_or(-1),
              200);
    EXPECT_EQ(
        query_int(held, "SELECT COUNT(*) FROM briefs WHERE title='uncommitted'")->value_or(-1), 0);
    auto brief = *query_json_rows(held, "SELECT status FROM briefs WHERE id=1");
    EXPECT_EQ(brief.at(0)["status"], "pending");
    auto topic = *query_json_rows(held, "SELECT status, error FROM topics");
    EXPECT_EQ(topic.at(0)["status"], "generated");
    EXPECT_EQ(topic.at(0)["error"], k_interrupted);
    EXPECT_EQ(query_int(held, "SELECT COUNT(*) FROM pragma_integrity_check WHERE "
                              "integrity_check='ok'")
                  ->value_or(0),
              1);
}

// The write-ahead log removed (or replaced) while the program runs: every later commit would go
// into a file that no name reaches and be lost at the next crash, with every commit since the
// last checkpoint. The check the background loop runs folds them into the database and starts a
// new log, so a kill -9 afterwards loses nothing that was acknowledged.
TEST(Startup, ARemovedWriteAheadLogIsMendedSoAKillLosesNothingAcknowledged) {
    struct Case {
        const char* name;
        bool replaced; // an empty file put in its place
        bool mended;   // the loop's check runs before the kill
        int64_t kept;  // rows found after the kill
    };
    const Case cases[] = {
        {"removed, then checked", false, true, 150},
        {"replaced, then checked", true, true, 150},
        {"removed, never checked", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        ManualClock clock;
        const std::filesystem::path wal = dir.path() / "quorvane.db-wal";
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto db = open_store(dir.path(), clock);
            if (!db.ok()) ::_exit(3);
            // The schema in the file itself, as after the first checkpoint of a long run.
            {
                auto held = (*db)->lock();
                if (!query_json_rows(held, "PRAGMA wal_checkpoint(TRUNCATE)").ok()) ::_exit(3);
            }
            auto write = [&](int from) {
                auto held = (*db)->lock();
                bool ok = true;
                for (int i = from; i < from + 50 && ok; ++i)
                    ok = set_setting(held, "row_" + std::to_string(i), "v").ok();
                return ok;
            };
            if (!write(0)) ::_exit(4);
            std::filesystem::remove(wal);
            if (c.replaced) std::ofstream(wal).put('\0');
            if (!write(50)) ::_exit(4);
            if (c.mended) {
                auto mended = (*db)->mend_removed_write_log();
                if (!mended.ok() || !*mended) ::_exit(6);
                // A second look finds the new log in order.
                auto again = (*db)->mend_removed_write_log();
                if (!again.ok() || *again) ::_exit(7);
            }
            if (!write(100)) ::_exit(4);
            ::raise(SIGKILL);
            ::_exit(5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);

        auto db = open_or_die(dir.path(), clock);
        auto held = db->lock();
        EXPECT_EQ(query_int(held, "SELECT COUNT(*) FROM settings WHERE key LIKE 'row\\_%' "
                                  "ESCAPE '\\'")
                      ->value_or(-1),
                  c.kept);
        EXPECT_EQ(query_int(held, "SELECT COUNT(*) FROM logs WHERE message LIKE 'The "
                                  "database''s write-ahead log %'")
                      ->value_or(-1),
                  c.mended ? 1 : 0);
    }
}

// Runs `work` on the store of `folder` in a child process that is then killed, so that what it
// committed stays in the write-ahead log.
void killed_after(const std::filesystem::path& folder, Clock& clock,
                  const std::function<bool(Db::Locked&)>& work) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto db = open_store(folder, clock);
        if (!db.ok()) ::_exit(3);
        auto held = (*db)->lock();
        if (!work(held)) ::_exit(4);
        ::raise(SIGKILL);
        ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
}

bool add_site_and_topics(Db::Locked& held, int topics) {
    bool ok = set_setting(held, "openai_api_key", "sk-saved").ok() &&
              execute(held, "INSERT INTO sites (name) VALUES ('Bakkerij')").ok();
    for (int i = 0; i < topics && ok; ++i)
        ok = execute(held, "INSERT INTO topics (site_id, name) VALUES (1, ?1)",
                     {"topic " + std::to_string(i) + std::string(200, 'x')})
                 .ok();
    return ok;
}

// A database file emptied (a copy or sync tool that wrote it as empty) beside the log of a
// database that was checkpointed before: the log holds only the last changes, so the start is
// refused and neither file is touched. A first start killed before any checkpoint left the whole
// database in its log; emptied the same way, it starts with all of its data.
TEST(Startup, AnEmptiedDatabaseStartsFromItsLogOnlyWhereTheLogHoldsAllOfIt) {
    {
        SCOPED_TRACE("checkpointed, then 20 writes");
        TempFolder dir;
        ManualClock clock;
        {
            auto db = open_or_die(dir.path(), clock);
            auto held = db->lock();
            ASSERT_TRUE(add_site_and_topics(held, 300));
        }
        const std::filesystem::path database = dir.path() / "quorvane.db";
        const std::filesystem::path wal = dir.path() / "quorvane.db-wal";
        ASSERT_FALSE(std::filesystem::exists(wal)) << "closed with its log folded in";
        killed_after(dir.path(), clock, [](Db::Locked& held) {
            bool ok = true;
            for (int i = 0; i < 20 && ok; ++i)
                ok = execute(held, "UPDATE topics SET description=?1 WHERE id=?2",
                             {std::string("changed"), int64_t(i + 1)})
                         .ok();
            return ok;
        });
        ASSERT_GT(std::filesystem::file_size(wal), 0u);
        std::filesystem::resize_file(database, 0);
        const std::string log = file_bytes(wal);

        auto refused = open_store(dir.path(), clock);
        EXPECT_FALSE(refused.ok());
        if (!refused.ok())
            EXPECT_EQ(refused.error(),
                      "The database file " + database.string() + " is empty, but the key file " +
                          (dir.path() / "quorvane.key").string() +
                          " beside it belongs to an earlier database, so this folder held data. "
                          "Nothing was changed. Put the database back from a backup; to start with "
                          "an empty database, move the key file away too.");
        EXPECT_EQ(std::filesystem::file_size(database), 0u);
        EXPECT_EQ(file_bytes(wal), log);
    }
    {
        SCOPED_TRACE("never checkpointed");
        TempFolder dir;
        ManualClock clock;
        killed_after(dir.path(), clock,
                     [](Db::Locked& held) { return add_site_and_topics(held, 30); });
        const std::filesystem::path database = dir.path() / "quorvane.db";
        // The file holds no more than the page SQLite wrote before the log began.
        ASSERT_LE(std::filesystem::file_size(database), 4096u);
        std::filesystem::resize_file(database, 0);

        auto db = open_or_die(dir.path(), clock);
        auto held = db->lock();
        EXPECT_EQ(query_int(held, "SELECT COUNT(*) FROM topics")->value_or(-1), 30);
        EXPECT_EQ(get_setting(held, "openai_api_key").value_or(""), "sk-saved");
        EXPECT_EQ(std::filesystem::status(database).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

// A damaged database file beside its log: the start is refused as "not changed", and it is not:
// the refused connection closes without folding the log into the file.
TEST(Startup, ADamagedDatabaseBesideItsLogIsRefusedWithBothFilesAsTheyWere) {
    TempFolder dir;
    ManualClock clock;
    {
        auto db = open_or_die(dir.path(), clock);
        auto held = db->lock();
        ASSERT_TRUE(add_site_and_topics(held, 300));
    }
    killed_after(dir.path(), clock, [](Db::Locked& held) {
        return execute(held, "UPDATE topics SET description='changed' WHERE id <= 20").ok();
    });
    const std::filesystem::path database = dir.path() / "quorvane.db";
    const std::filesystem::path wal = dir.path() / "quorvane.db-wal";
    ASSERT_GT(std::filesystem::file_size(wal), 0u);
    {
        // Every page but the first overwritten.
        std::fstream file(database, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(4096);
        const std::string noise(std::filesystem::file_size(database) - 4096, '\xAB');
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    const std::string file_before = file_bytes(database);
    const std::string log_before = file_bytes(wal);

    auto refused = open_store(dir.path(), clock);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("The database file " + database.string() + " is damaged (", 0),
              0u)
        << refused.error();
    EXPECT_NE(refused.error().find(") and was not changed."), std::string::npos);
    EXPECT_EQ(file_bytes(database), file_before);
    EXPECT_EQ(file_bytes(wal), log_before);
}

} // namespace
} // namespace qv::testing
