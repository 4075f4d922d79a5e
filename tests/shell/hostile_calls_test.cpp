// Every command of the program, called the way a hostile page could call it: arguments of the
// wrong shape, injection texts, huge texts and texts with control characters, numbers out of
// range, ids that do not exist and ids that do. Each call must answer (an error is a fine
// answer) without an exception escaping the command, and afterwards the database is whole, its
// schema unchanged and nothing was written outside the data folder.
//
// Outside calls cannot leave the machine: every proxy variable points at a closed loopback port,
// so a fetch of any address fails at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "fakes/db_rows.h"
#include "shell/app.h"
#include "store/store_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The argument keys the commands read.
const std::vector<std::string> k_keys = {"action",
                                         "answers",
                                         "apiKey",
                                         "article",
                                         "articleId",
                                         "articleType",
                                         "asDraft",
                                         "blockType",
                                         "briefId",
                                         "briefIds",
                                         "briefs",
                                         "category",
                                         "categoryId",
                                         "clusterId",
                                         "clusterMax",
                                         "clusterMin",
                                         "contentIntent",
                                         "conversionValue",
                                         "costPerArticle",
                                         "costPerPillar",
                                         "count",
                                         "country",
                                         "credentials",
                                         "creds",
                                         "currency",
                                         "custom",
                                         "data",
                                         "dataBase64",
                                         "days",
                                         "domain",
                                         "ean",
                                         "enabled",
                                         "error",
                                         "excludeProvider",
                                         "feedback",
                                         "focusKeyword",
                                         "force",
                                         "fromSuggestions",
                                         "id",
                                         "ids",
                                         "instructions",
                                         "intentType",
                                         "keySetting",
                                         "kind",
                                         "lang",
                                         "language",
                                         "languages",
                                         "lines",
                                         "maxDepth",
                                         "maxKeywords",
                                         "maxSerpAnalysis",
                                         "minScore",
                                         "name",
                                         "options",
                                         "page",
                                         "pageSize",
                                         "parentId",
                                         "platform",
                                         "productNames",
                                         "propertyId",
                                         "provider",
                                         "publishNow",
                                         "query",
                                         "rows",
                                         "rule",
                                         "scan",
                                         "schedule",
                                         "scope",
                                         "search",
                                         "searchConsoleUrl",
                                         "secondaryKeywords",
                                         "secondaryOnly",
                                         "seeds",
                                         "sessionId",
                                         "site",
                                         "siteId",
                                         "skipBlog",
                                         "sortBy",
                                         "sortDir",
                                         "status",
                                         "step",
                                         "steps",
                                         "suggestionId",
                                         "suggestions",
                                         "template",
                                         "templateId",
                                         "text",
                                         "title",
                                         "topic",
                                         "topicId",
                                         "url",
                                         "values",
                                         "webhookUrl"};

// Replaces the running process a moment after it answers.
const std::set<std::string, std::less<>> k_not_called = {"app_restart"};

std::vector<Json> hostile_values() {
    Json deep = Json::array();
    // Each round wraps the array so far in a new one. Starting from an empty array, 200 rounds
    // give 201 nested levels, which tries code that walks arguments recursively.
    for (int i = 0; i < 200; ++i) deep = Json::array({deep});
    // The list holds 23 values, and each one adds two calls for every command. The text with the
    // embedded NUL is built with an explicit length, because the plain constructor would stop at
    // the NUL and leave only "a".
    return {
        nullptr,
        true,
        -1,
        0,
        INT64_MAX,
        INT64_MIN,
        1e308,
        0.5,
        "",
        "x' OR '1'='1",
        "1; DROP TABLE sites; --",
        "../../../../escaped-by-a-call",
        std::string("a\0b\u202e\u0007", 8),
        "\xff\xfe not UTF-8",
        std::string(16 * 1024, 'a'),
        "http://127.0.0.3:1/",
        "javascript:alert(1)",
        "<script>alert(1)</script>",
        Json::array(),
        Json::array({1, "two", nullptr}),
        Json::object(),
        Json{{"id", -1}, {"name", nullptr}},
        deep,
    };
}

// Sets up the whole program in a temporary folder, with real commands, a real database and one
// seeded row of each main kind. The commands and the checks at the end share the same Db, so the
// test sees what the calls left behind. The proxy variables belong to the whole process, which is
// why the fixture saves and restores them around each test.
class HostileCalls : public ::testing::Test {
protected:
    // The order matters: the network is closed off before the program is set up, so nothing
    // started by setup can reach out. The seeding comes last, because it needs the Db that setup
    // leaves in the registry. A failed ASSERT here makes GoogleTest skip the test body, but
    // TearDown still runs and restores the environment.
    void SetUp() override {
        // The variables as they were, put back afterwards for the binary's other tests.
        for (const char* name : k_proxy_variables)
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
        // All eight names are cleared before any is set. A NO_PROXY value inherited from the
        // surroundings could otherwise exempt some host from the closed port.
        for (const char* name : k_proxy_variables) unsetenv(name);
        // Both spellings are set, since HTTP clients differ in which one they read.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "HTTP_PROXY"})
            setenv(name, "http://127.0.0.1:1", 1);
        // One loopback address goes direct, where the guard against local addresses refuses it.
        setenv("no_proxy", "127.0.0.3", 1);
        // The callback ignores its text and answers success, so a command that hands it something
        // has no effect on the machine running the test.
        register_program_commands(table, [](const std::string&) { return Ok(); });
        SetupOptions options = program_setup();
        // Spawned work is run by the explicit run_tasks calls instead, so it happens at known
        // points and within the call that caused it.
        options.start_loop = false;
        // The data folder exists before the test lists its parent, so it counts among the expected
        // entries and does not look like a stray write.
        std::filesystem::create_directories(app.folders().data);
        auto set_up = setup_app(app, states, options);
        ASSERT_TRUE(set_up.ok()) << set_up.error();
        // Work queued by setup is finished here. Left over, it would run inside the first hostile
        // call and be blamed on that command.
        app.run_tasks();
        db = states.find<Db>();
        ASSERT_TRUE(db);
        seed();
    }
    // Everything is unset first, because a variable that was absent before has no entry in saved_
    // and would otherwise keep the test's value.
    void TearDown() override {
        for (const char* name : k_proxy_variables) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

    // Has to name each variable that SetUp sets or clears. One missing here would be neither saved
    // nor removed, and would leak into the tests that run later in the same binary.
    static constexpr const char* k_proxy_variables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY",
                                                        "all_proxy",  "ALL_PROXY",   "HTTP_PROXY",
                                                        "no_proxy",   "NO_PROXY"};
    // Holds copies, since the pointer getenv returns may become invalid once setenv or unsetenv
    // runs. A variable that was set but empty is saved too, and comes back empty instead of
    // absent.
    std::vector<std::pair<std::string, std::string>> saved_;

    // A site with a topic, a brief and an article, so that calls with id 1 reach past the lookup.
    void seed() {
        using testing::insert_row;
        // The site comes first because the other rows carry its id. Its domain and webhook point
        // at this machine, the webhook at the closed port, so a command that delivers to it gets a
        // refused connection.
        site = insert_row(*db, "INSERT INTO sites (name, domain, webhook_url, api_key) VALUES "
                               "('Seeded', '127.0.0.1', 'http://127.0.0.1:1/hook', 'k')");
        topic = insert_row(*db, "INSERT INTO topics (site_id, name) VALUES (?1, 'Bread')", {site});
        brief = insert_row(*db,
                           "INSERT INTO briefs (site_id, title, focus_keyword) VALUES "
                           "(?1, 'Sourdough', 'sourdough')",
                           {site});
        // Needs both earlier ids: the article belongs to the site and to the brief, which lets
        // commands follow the links between the rows.
        article = insert_row(*db,
                             "INSERT INTO articles (site_id, brief_id, title, content) VALUES "
                             "(?1, ?2, 'Sourdough', '<p>Flour and water.</p>')",
                             {site, brief});
    }

    // Lists entries such as "table sites", sorted by type and name so that two lists compare equal
    // whatever order the entries were created in. A table, index, trigger or view that a call
    // adds, drops or renames changes the list.
    std::vector<std::string> schema() {
        std::vector<std::string> names;
        for (const Json& row : testing::query_rows(
                 *db, "SELECT type || ' ' || name AS n FROM sqlite_schema ORDER BY type, name"))
            names.push_back(row["n"].get<std::string>());
        return names;
    }

    // Calls one command and runs what it spawned; a fault when an exception escaped.
    // `what` names the arguments in a failure.
    void call(const CommandRow& row, Json args, const std::string& what) {
        CommandCall c(row.name, std::move(args), app, states);
        // The clock covers the command and the tasks it spawned, so slow background work shows up
        // under the call that started it.
        auto started = std::chrono::steady_clock::now();
        Result<Answer> answer = run_command(row, c);
        // Runs whether the command succeeded or not, since a command may spawn work and then
        // answer with an error.
        app.run_tasks();
        auto took = std::chrono::steady_clock::now() - started;
        ++calls;
        // An ordinary error is accepted; only this wording counts as an escaped exception, so the
        // check depends on the text that run_command uses. ADD_FAILURE does not stop the test, so
        // one run reports every faulty command. The error is cut to 300 characters because it may
        // repeat a huge argument.
        if (!answer.ok() && answer.error().find("failed unexpectedly") != std::string::npos)
            ADD_FAILURE() << row.name << " with " << what << ": " << answer.error().substr(0, 300);
        // Being slow is reported but is not a failure. A call of six seconds prints a note with
        // 6000 ms, and the test goes on.
        if (took > 5s)
            std::printf("note: %s with %s took %lld ms\n", row.name.c_str(), what.c_str(),
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }

    // Declared before app, so it is destroyed after it, and the folder outlives the program that
    // works in it.
    testing::TempFolder dir;
    // The data folder is one level below the temporary folder, which leaves a place beside it
    // where a stray file can be noticed.
    testing::TestApp app{dir.path() / "data"};
    CommandTable table;
    StateRegistry states;
    std::shared_ptr<Db> db;
    // The test passes the literal id 1 and does not read these fields, so it counts on seed
    // getting 1 for the first row of each table.
    int64_t site = 0, topic = 0, brief = 0, article = 0;
    int calls = 0;
};

// Takes a picture of the schema and the folder, sends each command the same series of calls, then
// compares both pictures and lets SQLite check the database. The database is checked once at the
// end, so damage found there may come from any command, while an escaped exception is reported
// with its command and arguments.
TEST_F(HostileCalls, EveryCommandAnswersHostileArgumentsAndLeavesTheStoreWhole) {
    std::vector<std::string> before = schema();
    // The iterator does not descend, so files created inside the data folder leave this set
    // unchanged, while a new entry beside it alters the set.
    std::set<std::filesystem::path> outside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        outside.insert(entry.path());

    std::vector<Json> values = hostile_values();
    // All rows are looked up before the first call, so a listed name without a registered command
    // stops the test before anything has been changed. The pointers stay good because the table is
    // not altered after SetUp.
    std::vector<const CommandRow*> rows;
    for (const auto& name : command_names()) {
        if (k_not_called.contains(name.name)) continue;
        const CommandRow* row = table.find(name.name);
        ASSERT_NE(row, nullptr) << name.name;
        rows.push_back(row);
    }
    for (const CommandRow* row : rows) {
        SCOPED_TRACE(row->name);
        // Arguments that are not an object at all, and an empty object.
        for (const Json& args : {Json(), Json::array({1}), Json("id"), Json(7), Json::object()})
            call(*row, args, json_dump(args));
        for (const Json& value : values) {
            // Cut to 60 characters so that the 16 KiB text and the deep array stay readable in a
            // failure message.
            const std::string shown = json_dump(value).substr(0, 60);
            // Every key the same hostile value ...
            Json all = Json::object();
            // Filling all keys together means one call reaches whichever keys a command reads,
            // without the test having to know them. A command that reads a new key is covered only
            // once that key is in k_keys.
            for (const auto& key : k_keys) all[key] = value;
            call(*row, all, "every key " + shown);
            // ... and the same with the ids of the seeded rows, so the value reaches past the
            // lookup of the row.
            Json seeded = all;
            // Overwrites the hostile ids with real ones. Without this, most hostile values would
            // end at a failed lookup and the code behind it would go untested.
            for (const char* key : {"id", "siteId", "briefId", "articleId", "topicId"})
                seeded[key] = 1;
            // The list keys get the same treatment in the shape they take, an array holding the
            // seeded id.
            seeded["ids"] = seeded["briefIds"] = Json::array({1});
            call(*row, std::move(seeded), "the seeded ids and every other key " + shown);
        }
        // A megabyte in each of the keys that carry long texts.
        Json huge = {{"id", 1}, {"siteId", 1}, {"briefId", 1}, {"articleId", 1}, {"topicId", 1}};
        // Ten keys with 1,048,576 characters each make about 10 MiB of arguments in one call. The
        // ids above are real, so the long texts can get past the lookup.
        for (const char* key : {"text", "data", "dataBase64", "query", "url", "title", "name",
                                "instructions", "feedback", "domain"})
            huge[key] = std::string(1 << 20, 'a');
        call(*row, std::move(huge), "a megabyte in each text key");
        // Put the seeded rows back for the next command; a delete may have removed them.
        if (testing::query_number(*db, "SELECT COUNT(*) FROM sites WHERE id = 1") == 0) {
            // Sites that the calls created go as well. SQLite remembers the last id of
            // AUTOINCREMENT tables in sqlite_sequence, so with that cleared an emptied table
            // counts from 1 again, which the literal ids above rely on.
            testing::run_sql(*db, "DELETE FROM sites");
            testing::run_sql(*db, "DELETE FROM sqlite_sequence");
            seed();
        }
    }
    // Guards against a loop that silently covers too little. Each command gets 5 + 23 * 2 + 1 = 52
    // calls, so the bound needs at least 20 commands: 19 give 988 and 20 give 1040.
    EXPECT_GT(calls, 1000);

    // SQLite answers with a single row "ok" for a sound database and with a row for each problem
    // otherwise. The size is asserted first because the next check reads the first row.
    std::vector<Json> check = testing::query_rows(*db, "PRAGMA integrity_check");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0]["integrity_check"], "ok");
    EXPECT_TRUE(testing::query_rows(*db, "PRAGMA foreign_key_check").empty())
        << "rows point at rows that are gone";
    EXPECT_EQ(schema(), before);
    std::set<std::filesystem::path> after;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        after.insert(entry.path());
    EXPECT_EQ(after, outside) << "a call wrote outside the data folder";
    // The listing above ends at the temporary folder, and this looks one level higher. Joined to a
    // folder two levels inside the data folder, the climbing path from hostile_values would land
    // exactly there: four steps up pass the first level, data, the temporary folder and reach its
    // parent.
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escaped-by-a-call"));
}

} // namespace
} // namespace qv
