/*
 * Checks what surrounds an audit: how the options of the form are normalised, how a scan is
 * stored, listed, read and deleted, and how its row ends when things go wrong. roast_start stores
 * a row and queues the audit, and run_tasks then carries it out, in one test on a second thread so
 * that the commands can be called meanwhile. Rows inserted directly stand for scans that no task
 * is working on. The fixture's manual clock decides how old a scan is, while waiting for servers
 * and late saves uses real time.
 */
#include "audit/scans.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audit/scan_fixture.h"
#include "fakes/fake_server.h"
#include "fakes/small_disk.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::insert_row;
using testing::ScanTest;
using Strings = std::vector<std::string>;

TEST(RoastOptionsReading, NormalisesEveryMember) {
    const std::set<std::string> all = {"technical", "onpage",          "content",
                                       "speed",     "cannibalization", "links"};
    struct Case {
        Json checks;
        std::set<std::string> expected;
    };
    // Unknown names and entries that are not text are dropped, and " links " and "Links" together
    // leave a single "links". When nothing usable is left, or the value is not a list, all six
    // checks run: a bad choice means everything, not nothing.
    const std::vector<Case> checks = {
        {Json::array({"speed", " links ", "Links", "other", 5}), {"speed", "links"}},
        {Json::array(), all},
        {Json::array({"other"}), all},
        {Json("speed"), all},
    };
    for (const auto& c : checks)
        EXPECT_EQ(read_roast_options(std::nullopt, "x.com", {{"checks", c.checks}}).checks,
                  c.expected)
            << c.checks.dump();

    // Whole numbers are held between 5 and 800, so 2 becomes 5 and 5000 becomes 800. Anything else
    // gives the default of 400, and that includes -3, which is not raised to 5.
    const std::vector<std::pair<Json, uint64_t>> max_pages = {
        {2, 5}, {5000, 800}, {12.5, 400}, {-3, 400}, {"40", 400}, {40, 40}, {nullptr, 400}};
    for (const auto& [given, expected] : max_pages)
        EXPECT_EQ(read_roast_options(std::nullopt, "x.com", {{"max_pages", given}}).max_pages,
                  expected)
            << given.dump();
    // Numbers are held between 0.05 and 5.0. A text such as "2" is not converted and gives the
    // default of 1.0.
    const std::vector<std::pair<Json, double>> budgets = {
        {0, 0.05}, {9, 5.0}, {"2", 1.0}, {0.5, 0.5}, {2, 2.0}};
    for (const auto& [given, expected] : budgets)
        EXPECT_EQ(read_roast_options(std::nullopt, "x.com", {{"budget_usd", given}}).budget_usd,
                  expected)
            << given.dump();

    // Spaces around the address and all slashes at its end are removed. An address without a
    // scheme gets https, but a given http is kept.
    const std::vector<std::pair<std::string, std::string>> urls = {
        {"  example.com///", "https://example.com"},
        {"http://example.com/shop/", "http://example.com/shop"},
        {"HTTP://example.com", "https://HTTP://example.com"},
    };
    for (const auto& [given, expected] : urls)
        EXPECT_EQ(read_roast_options(std::nullopt, given, Json::object()).url, expected);

    // 5,000 bytes in 2,500 characters. The limit counts characters, so a cut by bytes would keep
    // only half as much text and could split a character.
    std::string long_prompt;
    for (int i = 0; i < 2500; ++i) long_prompt += "\xC3\xA9";
    // Entries of a list are trimmed, and empty ones and those that are not text are dropped, but
    // duplicates stay. A text where a list is expected counts as an empty list.
    RoastOptions o = read_roast_options(7, "x.com",
                                        {{"include", {" /blog ", "", 3, "/blog"}},
                                         {"exclude", "tag"},
                                         {"extra_prompt", long_prompt},
                                         {"tone", ""},
                                         {"lang", ""},
                                         {"pagespeed_key", "  k  "}});
    EXPECT_EQ(o.site_id, 7);
    EXPECT_EQ(o.include, (Strings{"/blog", "/blog"}));
    EXPECT_EQ(o.exclude, Strings{});
    EXPECT_EQ(o.extra_prompt.size(), 4000u); // 2000 characters of two bytes
    // An empty tone is a value of its own and is kept; only a missing one becomes "neutral". For
    // the language, empty and missing both give the default.
    EXPECT_EQ(o.tone, "");
    EXPECT_EQ(o.lang, "nl");
    EXPECT_EQ(o.pagespeed_key, "k");
    RoastOptions defaults = read_roast_options(std::nullopt, "x.com", nullptr);
    EXPECT_EQ(defaults.tone, "neutral");
    EXPECT_EQ(defaults.budget_usd, 1.0);
    EXPECT_EQ(defaults.lang, "nl");
}

// The options as the form sends them. The "theme" member shows that the stored copy carries along
// whatever was sent.
const Json k_form_options = {
    {"checks", {"technical", "onpage", "content", "speed", "links", "cannibalization"}},
    {"include", Json::array()},
    {"exclude", Json::array()},
    {"max_pages", 400},
    {"budget_usd", 1},
    {"tone", "savage"},
    {"extra_prompt", "Be kind to the bakery"},
    {"pagespeed_key", "AIza-secret"},
    {"lang", "en"},
    {"theme", "dark"}};

TEST_F(ScanTest, StartStoresTheScanWithoutTheKey) {
    Json id =
        value("roast_start",
              {{"siteId", nullptr}, {"url", "bakery.example///"}, {"options", k_form_options}});
    ASSERT_TRUE(id.is_number_integer());
    auto row = rows("SELECT * FROM roast_scans WHERE id=?1", {id.get<int64_t>()}).at(0);
    EXPECT_EQ(row["url"], "https://bakery.example");
    EXPECT_EQ(row["status"], "running");
    EXPECT_EQ(row["stage"], "Starting");
    EXPECT_EQ(row["pct"], 0);
    EXPECT_TRUE(row["site_id"].is_null());
    // The row keeps the options as they were sent, with the checks in their original order. The
    // key is the only thing taken out.
    Json stored = Json::parse(row["options"].get<std::string>());
    Json expected = k_form_options;
    expected.erase("pagespeed_key");
    EXPECT_EQ(stored, expected);
    // Searches the raw text as well, so the key cannot hide under another member name.
    EXPECT_EQ(row["options"].get<std::string>().find("AIza"), std::string::npos);
    // The audit is queued and has not run, which is why the row still shows its starting values
    // and no change was announced.
    EXPECT_EQ(app.pending_tasks(), 1u);
    EXPECT_EQ(app.data_changed(), 0);

    // The key is kept for later scans, sealed like the other API keys.
    {
        // The block releases the lock before rows() uses the same database.
        auto guard = db->lock();
        EXPECT_EQ(get_setting(guard, "pagespeed_api_key"), "AIza-secret");
    }
    // Reads the column itself, without get_setting, to see what is really stored.
    auto raw = rows("SELECT value FROM settings WHERE key='pagespeed_api_key'").at(0);
    EXPECT_EQ(raw["value"].get<std::string>().find("AIza-secret"), std::string::npos);

    for (const char* refused : {"localhost", "https://", "http://", "   "})
        EXPECT_EQ(error("roast_start", {{"siteId", nullptr}, {"url", refused}, {"options", {}}}),
                  "Fill in a web address, for example https://example.com")
            << refused;
    // Only the first scan is there: a refused address leaves no row behind.
    EXPECT_EQ(rows("SELECT id FROM roast_scans").size(), 1u);
}

TEST_F(ScanTest, ListGetAndDelete) {
    // Together with the two rows below this makes ids 1 to 62. The list holds the newest 50, so
    // position i has id 62 - i and the last one is 13.
    for (int i = 0; i < 60; ++i)
        insert_row(*db, "INSERT INTO roast_scans (url, status) VALUES (?1, 'done')",
                   {"https://s" + std::to_string(i) + ".example"});
    insert_row(*db,
               "INSERT INTO roast_scans (url, status, result) VALUES ('https://r.example', 'done', "
               "'{\"overall\": 71, \"pages_crawled\": 12}')");
    // A result that cannot be parsed must not break the list or roast_get. It reads as null, and
    // for the PDF it counts as no report.
    insert_row(*db, "INSERT INTO roast_scans (url, status, result) VALUES ('https://bad.example', "
                    "'done', 'not json')");
    Json list = value("roast_list", Json::object());
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list[0]["id"], 62);
    EXPECT_EQ(list[1]["overall"], 71);
    EXPECT_EQ(list[1]["pages"], 12);
    EXPECT_TRUE(list[0]["overall"].is_null());
    EXPECT_EQ(list[49]["id"], 13);

    Json bad = value("roast_get", {{"id", 62}});
    EXPECT_TRUE(bad["result"].is_null());
    // The options come back as the stored text, unlike the result, which is parsed.
    EXPECT_EQ(bad["options"], "{}");
    EXPECT_EQ(value("roast_get", {{"id", 61}})["result"]["overall"], 71);
    EXPECT_EQ(error("roast_get", {{"id", 999}}), "Scan not found");
    EXPECT_EQ(error("roast_pdf", {{"id", 62}}), "This scan has no report yet");
    EXPECT_EQ(error("roast_pdf", {{"id", 999}}), "Scan not found");

    // Deleting an id that does not exist succeeds as well and is announced like a real deletion,
    // hence the two changes below.
    EXPECT_TRUE(value("roast_delete", {{"id", 999}}).is_null());
    EXPECT_TRUE(value("roast_delete", {{"id", 62}}).is_null());
    EXPECT_EQ(app.data_changed(), 2);
    EXPECT_EQ(error("roast_get", {{"id", 62}}), "Scan not found");
}

TEST_F(ScanTest, ProgressIsClampedBelowTheEnd) {
    int64_t id = insert_row(*db, "INSERT INTO roast_scans (url) VALUES ('https://a.example')");
    // Progress is held between 0 and 99, so a running scan cannot look finished: 120 becomes 99
    // and -5 becomes 0. A step backwards is accepted. The insert above is not in the log, because
    // the trigger fires on updates only.
    set_scan_progress(*db, id, "Far", 120);
    set_scan_progress(*db, id, "Back", -5);
    EXPECT_EQ(progress(id), (Strings{"Far 99", "Back 0"}));
}

TEST_F(ScanTest, StaleRuleSparesLiveScans) {
    // A site that answers slowly keeps its scan running while the clock moves on.
    FakeServer site;
    FakeAnswer slow;
    slow.status = 404;
    slow.delay = 1500ms;
    site.on("GET", "/robots.txt", slow);
    // Inserted without a task, like a scan left behind by an earlier run of the program.
    int64_t stale =
        insert_row(*db, "INSERT INTO roast_scans (url) VALUES ('https://gone.example')");
    Json live =
        value("roast_start",
              {{"siteId", 3}, {"url", site.base_url()}, {"options", {{"checks", {"links"}}}}});
    // run_tasks returns only when the audit has ended, so it needs a thread of its own while this
    // one calls the commands.
    std::thread runner([&] { app.run_tasks(); });
    // Once the request has arrived, the audit has surely begun and is held up by the slow answer.
    // Without this wait the live check could come too early.
    ASSERT_TRUE(site.wait_for_requests(1, 5s));
    EXPECT_TRUE(is_live_scan(*db, live.get<int64_t>()));
    // The clock moves on for both scans at once, so age cannot tell them apart. Only the one that
    // is still being worked on is spared.
    clock.advance(41min);
    Json list = value("roast_list", Json::object());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["status"], "running");
    EXPECT_EQ(list[1]["status"], "failed");
    EXPECT_EQ(list[1]["error"], "The scan was interrupted (the app was closed).");
    // Closing a stale scan sets its status and error but no end time.
    EXPECT_TRUE(list[1]["finished_at"].is_null());
    EXPECT_EQ(value("roast_get", {{"id", live}})["status"], "running");
    // The audit must be over before its final row and the end of its live mark can be checked.
    runner.join();
    EXPECT_FALSE(is_live_scan(*db, live.get<int64_t>()));
    Json done = value("roast_get", {{"id", live}});
    EXPECT_EQ(done["status"], "done");
    EXPECT_EQ(done["site_id"], 3);
    // This one change is the end of the audit; closing the stale scan was not announced.
    EXPECT_EQ(app.data_changed(), 1);
    EXPECT_EQ(value("roast_get", {{"id", stale}})["status"], "failed");
}

// The data folder on a disk of its own, which the test fills while the audit runs.
class FullDiskScan : public ScanTest {
protected:
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
        // Has to come before the base SetUp, which opens the database in the data folder.
        app.set_data_folder(disk.path());
        ScanTest::SetUp();
    }
    // The scan's row as the file holds it, read through a connection of its own.
    Json stored_scan(int64_t id) {
        // The commands can show an end that is not saved yet, so only a separate connection tells
        // what is really in the file. A missing row gives null.
        auto other = open_connection(disk.path() / "quorvane.db", system_clock());
        EXPECT_TRUE(other.ok());
        Json row;
        auto stmt = Statement::prepare(other->handle(),
                                       "SELECT status, stage, result IS NOT NULL FROM roast_scans "
                                       "WHERE id=?1");
        EXPECT_TRUE(stmt.ok() && stmt->bind_all({id}).ok());
        if (stmt.ok() && *stmt->step())
            row = {{"status", stmt->column_text(0).value_or("")},
                   {"stage", stmt->column_text(1).value_or("")},
                   {"has_result", stmt->column_int(2) != 0}};
        return row;
    }
    // Built after the base class and its app, so the app cannot start out on this disk and has to
    // be moved to it in SetUp.
    testing::SmallDisk disk;
};

TEST_F(FullDiskScan, AnAuditThatEndsOnAFullDiskShowsItsResultAndSavesItWhenThereIsRoom) {
    FakeServer site;
    site.on("GET", "/robots.txt", FakeAnswer{404, {}, "", {}});
    const int64_t id =
        value("roast_start",
              {{"siteId", nullptr}, {"url", site.base_url()}, {"options", {{"checks", {"links"}}}}})
            .get<int64_t>();
    // Filled only after roast_start, so the row is in the file and it is the writes of the audit
    // that find no room.
    disk.fill();
    app.run_tasks();
    // The end is announced although it could not be saved, so the views ask again and see it.
    EXPECT_EQ(app.data_changed(), 1);

    // The file still says "running" at its first stage, but the views see the audit done.
    EXPECT_EQ(stored_scan(id)["status"], "running");
    Json shown = value("roast_get", {{"id", id}});
    EXPECT_EQ(shown["status"], "done");
    EXPECT_EQ(shown["pct"], 100);
    ASSERT_TRUE(shown["result"].is_object()) << shown.dump();
    // Kept to compare with what is read after the late save.
    const Json result = shown["result"];
    Json listed = value("roast_list", Json::object()).at(0);
    EXPECT_EQ(listed["status"], "done");
    EXPECT_EQ(listed["pages"], result["pages_crawled"]);
    EXPECT_FALSE(listed.contains("result"));

    // Space is back: without any command, the result is in the file within seconds, and the
    // views are told.
    disk.free_space();
    // Real time, because the manual clock does not move by itself. The loop ends at the save or
    // after ten seconds, and the checks below then show which it was.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (stored_scan(id)["status"] == "running" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    const Json saved = stored_scan(id);
    EXPECT_EQ(saved["status"], "done");
    EXPECT_EQ(saved["stage"], "Done");
    EXPECT_EQ(saved["has_result"], true);
    // The second announcement belongs to the late save.
    EXPECT_EQ(app.data_changed(), 2);
    // Exactly one log line, however many attempts the save took. The closing % allows for more
    // text after the reason.
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM logs WHERE message LIKE 'audit " +
                   std::to_string(id) +
                   ": its end was saved late: at first it could not be "
                   "saved: The change could not be saved: the disk is full.%'")
                  .at(0)["n"],
              1);
    // Long after, it is still done: never closed as interrupted.
    clock.advance(41min);
    // The same result as was shown while the disk was full: saving late changed nothing in it.
    EXPECT_EQ(value("roast_get", {{"id", id}})["result"], result);
    EXPECT_EQ(value("roast_list", Json::object()).at(0)["status"], "done");
}

} // namespace
} // namespace qv
