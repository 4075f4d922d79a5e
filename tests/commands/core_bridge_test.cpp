// The core commands as the front end reaches them: JSON over HTTP through the real bridge, the
// store opened by the set-up hook on a temporary data folder, and a page's event stream
// listening for "data-changed". The store's neighbours are the recording fakes of the store
// tests, so what a command asked of them can be checked as well. The last tests start the real
// program.

#include <gtest/gtest.h>
#include <httplib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "commands/core_commands.h"
#include "fakes/db_rows.h"
#include "fakes/page_events.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/runtime.h"
#include "store/store.h"
#include "store/store_fixture.h"

#include "program_process.h"

extern char** environ;

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

const std::string k_start = "\xE2\x96\xB6 ";  // "▶ "
const std::string k_done = "\xE2\x9C\x93 ";   // "✓ "
const std::string k_failed = "\xE2\x9C\x97 "; // "✗ "

// An error answer as the front end receives it: HTTP 400 with the text as a JSON string.
std::string error_body(const std::string& text) {
    return json_dump(Json(text));
}

// The shell's application handle, except that spawned work waits in a list instead of running:
// a background run happens only when a test says so.
class PageApp final : public App {
public:
    PageApp(EventHub& hub, std::filesystem::path data) : hub_(hub) {
        folders_.data = std::move(data);
    }
    void emit(std::string_view event, const nlohmann::json& payload) override {
        hub_.broadcast(event, json_dump(payload));
    }
    void spawn(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    const Folders& folders() const override { return folders_; }

    size_t pending_tasks() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    void drop_tasks() {
        std::lock_guard lock(mutex_);
        tasks_.clear();
    }

private:
    EventHub& hub_;
    Folders folders_;
    std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
};

using Event = PageEvent;

const std::vector<Event> k_no_events;
const std::vector<Event> k_one_change = {{"data-changed", "null"}};

// One run of the program as the front end meets it: the store opened by the set-up hook (the
// background loop left out, so only the test's calls touch the data), the core command table,
// and the bridge on a free loopback port.
struct Session {
    Session(const std::filesystem::path& data, Clock& clock, std::shared_ptr<CoreServices> services)
        : app(hub, data) {
        register_core_commands(table);
        SetupOptions options;
        options.clock = &clock;
        options.services = std::move(services);
        options.start_loop = false;
        ready = setup_app(app, states, options);
        if (!ready.ok()) return;
        db = states.find<Db>();
        ready = bridge.start();
    }
    ~Session() { app.drop_tasks(); }

    EventHub hub;
    PageApp app;
    WorkerPool pool{4};
    CommandTable table;
    StateRegistry states;
    Result<void> ready;
    std::shared_ptr<Db> db;
    Bridge bridge{table, states, app, pool, hub, ui_files(), {.port = 0}};
};

struct Reply {
    int status = 0;
    std::string body;
};

class CoreBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    void start() {
        session = std::make_unique<Session>(dir.path(), clock, fakes.services());
        ASSERT_TRUE(session->ready.ok()) << session->ready.error();
        db = session->db;
    }
    // Stops this run and opens the same data folder again, as the program's next start would.
    void restart() {
        db.reset();
        session.reset();
        start();
    }

    // POSTs the body as it is; no event stream is named, so a background command also answers in
    // its response.
    Reply post(const std::string& command, const std::string& body, httplib::Headers headers = {}) {
        httplib::Client client("127.0.0.1", session->bridge.port());
        client.set_read_timeout(60, 0);
        headers.emplace("Authorization", "Bearer " + session->bridge.token());
        auto res = client.Post("/api/invoke/" + command, headers, body, "application/json");
        if (!res) return {-1, httplib::to_string(res.error())};
        return {res->status, res->body};
    }
    Reply call(const std::string& command, const Json& args) { return post(command, args.dump()); }
    // The value of a call that must succeed.
    Json value(const std::string& command, const Json& args) {
        Reply r = call(command, args);
        EXPECT_EQ(r.status, 200) << command << " " << args.dump() << ": " << r.body;
        auto parsed = parse_json(r.body);
        return parsed.ok() ? *parsed : Json();
    }

    std::unique_ptr<PageEvents> open_page(const std::string& stream = "page") {
        auto page =
            std::make_unique<PageEvents>(session->bridge.port(), session->bridge.token(), stream);
        EXPECT_TRUE(page->connected());
        return page;
    }
    std::vector<Event> events_since_last(PageEvents& page) {
        auto events = page.since_last([this](const std::string& stream, const std::string& mark) {
            session->hub.send(stream, "mark", mark);
        });
        EXPECT_TRUE(events.has_value()) << "the marker never arrived on the page stream";
        return events.value_or(std::vector<Event>{{"lost", ""}});
    }

    int64_t sql(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return testing::run_sql(*db, text, params);
    }
    std::vector<Json> rows(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return testing::query_rows(*db, text, params);
    }
    int64_t count(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return testing::query_number(*db, text, params);
    }
    int64_t new_site(const Json& site) {
        Json id = value("save_site", {{"site", site}});
        return id.is_number_integer() ? id.get<int64_t>() : -1;
    }
    // The site as list_sites answers it.
    Json listed_site(int64_t id) {
        for (const Json& site : value("list_sites", Json::object()))
            if (site["id"] == id) return site;
        ADD_FAILURE() << "site " << id << " is not listed";
        return Json();
    }

    TempFolder dir;
    ManualClock clock{test_start()}; // 2026-03-05T10:15:30Z; SQL's 'now' follows it
    Fakes fakes;
    std::unique_ptr<Session> session;
    std::shared_ptr<Db> db;
};

// ---- every row ----

TEST_F(CoreBridgeTest, EveryCoreCommandAnswersOverHttpAndOnlyAnnouncingChangesEmitDataChanged) {
    auto page = open_page();
    ASSERT_TRUE(page->connected());

    struct Case {
        std::string before; // SQL run first, for states that no command makes
        std::string command;
        Json args;
        int status;
        std::string body; // the exact answer, or empty when `check` judges it
        std::function<void(const Json&)> check;
        bool emits;
    };
    const std::string brief_args_lines = "shoes | Best shoes\nboots | Boots";
    const std::vector<Case> cases = {
        {"",
         "save_site",
         {{"site", {{"name", "Shop"}, {"settings", {{"overlap_mode", "off"}}}}}},
         200,
         "1",
         nullptr,
         false},
        {"", "list_sites", Json::object(), 200, "",
         [](const Json& v) {
             ASSERT_EQ(v.size(), 1u);
             EXPECT_EQ(v[0]["name"], "Shop");
             EXPECT_EQ(v[0]["settings"], R"({"overlap_mode":"off"})");
             EXPECT_EQ(v[0]["article_count"], 0);
             EXPECT_EQ(v[0]["pending_count"], 0);
         },
         false},
        {"", "site_secret", {{"siteId", 1}}, 200, R"("")", nullptr, false},
        {"",
         "add_briefs",
         {{"siteId", 1},
          {"lines", brief_args_lines},
          {"articleType", "general"},
          {"contentIntent", "informational"},
          {"schedule", true},
          {"templateId", nullptr}},
         200,
         "2",
         [this](const Json&) {
             // The site was planned: its pending briefs have their dates.
             EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE site_id=1 AND status='pending' "
                             "AND scheduled_at IS NULL"),
                       0);
         },
         true},
        // The dates the planning gave the two briefs are taken away again.
        {"UPDATE briefs SET scheduled_at=NULL",
         "list_briefs",
         {{"siteId", 1}},
         200,
         "",
         [](const Json& v) {
             ASSERT_EQ(v.size(), 2u);
             EXPECT_EQ(v[0]["id"], 2); // neither is dated: newest first
             EXPECT_EQ(v[1]["focus_keyword"], "shoes");
             EXPECT_EQ(v[1]["site_name"], "Shop");
             EXPECT_EQ(v[1]["status"], "pending");
         },
         false},
        {"",
         "get_brief",
         {{"id", 1}},
         200,
         "",
         [](const Json& v) {
             EXPECT_EQ(v["brief"]["title"], "Best shoes");
             EXPECT_EQ(v["brief"]["site_name"], "Shop");
             EXPECT_EQ(v["logs"], Json::array());
         },
         false},
        {"",
         "update_brief",
         {{"id", 1},
          {"title", "Best running shoes"},
          {"focusKeyword", "running shoes"},
          {"secondaryKeywords", {"trail shoes"}},
          {"instructions", "Mention lacing."}},
         200,
         "null",
         [this](const Json&) {
             auto brief = rows("SELECT title, secondary_keywords, brief_content FROM briefs "
                               "WHERE id=1");
             ASSERT_EQ(brief.size(), 1u);
             EXPECT_EQ(brief[0]["secondary_keywords"], R"(["trail shoes"])");
             EXPECT_EQ(parse_json(brief[0]["brief_content"].get<std::string>()).value(),
                       (Json{{"title", "Best running shoes"},
                             {"focus_keyword", "running shoes"},
                             {"secondary_keywords", {"trail shoes"}},
                             {"instructions", "Mention lacing."}}));
         },
         true},
        {"",
         "brief_progress",
         {{"id", 1}},
         200,
         R"({"error":null,"status":"pending","steps":[]})",
         nullptr,
         false},
        {"",
         "generate_brief",
         {{"id", 1}},
         200,
         "null",
         [this](const Json&) {
             EXPECT_EQ(session->app.pending_tasks(), 1u); // the run goes on in the background
             EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE id=1 AND status='writing'"), 1);
         },
         true},
        {"",
         "generate_brief",
         {{"id", 1}},
         400,
         error_body("This brief is already being written."),
         [this](const Json&) { EXPECT_EQ(session->app.pending_tasks(), 1u); },
         false},
        {"",
         "resend_briefs",
         {{"ids", {1, 2}}},
         200,
         "0",
         [this](const Json&) {
             // The brief being written is left to its run, and the pending one was never written:
             // nothing is put back, and the answer says so.
             EXPECT_EQ(
                 rows("SELECT status FROM briefs ORDER BY id"),
                 (std::vector<Json>{Json{{"status", "writing"}}, Json{{"status", "pending"}}}));
         },
         true},
        {"",
         "reject_brief",
         {{"id", 2}, {"action", "discard"}, {"feedback", ""}},
         400,
         error_body("Only briefs pending approval can be rejected"),
         nullptr,
         false},
        {"UPDATE briefs SET status='pending_approval' WHERE id=2",
         "reject_brief",
         {{"id", 2}, {"action", "discard"}, {"feedback", ""}},
         200,
         "null",
         [this](const Json&) {
             EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE id=2 AND status='rejected'"), 1);
         },
         true},
        {"", "pipeline_stats", Json::object(), 200,
         R"({"articles":[],"briefs":[{"n":1,"status":"rejected"},{"n":1,"status":"writing"}],)"
         R"("daily":[{"day":"2026-03-05","pending_approval":0,"published":0,"total":2}],)"
         R"("sites":[{"id":1,"name":"Shop","pending_approval":0,"published":0,"total":2}],)"
         R"("waiting_on_site":0})",
         nullptr, false},
        {"INSERT INTO articles (site_id, brief_id, title, content, status) VALUES "
         "(1, 1, 'Best shoes', '<p>Shoes</p>', 'draft');"
         "INSERT INTO quality_checks (article_id, check_type, score, passed) VALUES "
         "(1, 'readability', 80, 1), (1, 'keyword_density', 40, 0)",
         "list_articles", Json::object(), 200, "",
         [](const Json& v) {
             ASSERT_EQ(v.size(), 1u);
             EXPECT_EQ(v[0]["title"], "Best shoes");
             EXPECT_EQ(v[0]["site_name"], "Shop");
             EXPECT_EQ(v[0]["failed_checks"], 1);
             EXPECT_EQ(v[0]["queue_status"], nullptr);
             EXPECT_FALSE(v[0].contains("content"));
         },
         false},
        {"",
         "get_article",
         {{"id", 1}},
         200,
         "",
         [](const Json& v) {
             EXPECT_EQ(v["content"], "<p>Shoes</p>");
             EXPECT_EQ(v["status"], "draft");
         },
         false},
        {"",
         "get_quality",
         {{"id", 1}},
         200,
         R"([{"check_type":"keyword_density","checked_at":"2026-03-05 10:15:30","details":"{}",)"
         R"("passed":0,"score":40.0},{"check_type":"readability","checked_at":)"
         R"("2026-03-05 10:15:30","details":"{}","passed":1,"score":80.0}])",
         nullptr,
         false},
        {"",
         "update_article",
         {{"article",
           {{"id", 1},
            {"title", "Best shoes of 2026"},
            {"content", "<p>New</p>"},
            {"publish_at", "2026-03-06T09:00:00+01:00"}}}},
         200,
         "null",
         [this](const Json&) {
             EXPECT_EQ(count("SELECT COUNT(*) FROM articles WHERE id=1 AND quality_score IS NOT "
                             "NULL"),
                       1)
                 << "the saved article was scored again";
             EXPECT_EQ(rows("SELECT title, publish_at FROM articles"),
                       (std::vector<Json>{Json{{"title", "Best shoes of 2026"},
                                               {"publish_at", "2026-03-06T08:00:00+00:00"}}}));
         },
         true},
        {"UPDATE articles SET quality_score=-1 WHERE id=1",
         "update_article",
         {{"article", {{"id", 1}, {"publish_at", "tomorrow morning"}}}},
         400,
         error_body("The publish time is not a valid date and time."),
         [this](const Json&) {
             EXPECT_EQ(count("SELECT quality_score FROM articles WHERE id=1"), -1)
                 << "a refused save scores nothing";
             EXPECT_EQ(count("SELECT COUNT(*) FROM articles WHERE title='Best shoes of 2026'"), 1);
         },
         false},
        {"",
         "check_quality",
         {{"id", 1}},
         200,
         "",
         [this](const Json& v) {
             // The report just stored.
             EXPECT_EQ(
                 v["score"],
                 rows("SELECT quality_score FROM articles WHERE id=1").at(0)["quality_score"]);
             EXPECT_TRUE(v["passed"].is_boolean());
             ASSERT_TRUE(v["checks"].is_array());
             ASSERT_FALSE(v["checks"].empty());
             for (const Json& check : v["checks"])
                 EXPECT_EQ(count("SELECT COUNT(*) FROM quality_checks WHERE article_id=1 AND "
                                 "check_type=?1",
                                 {check["check_type"].get<std::string>()}),
                           1)
                     << check.dump();
         },
         true},
        {"", "save_settings", {{"values", {{"lead_days", "3"}}}}, 200, "null", nullptr, false},
        {"", "get_settings", Json::object(), 200, R"({"lead_days":"3"})", nullptr, false},
        {"INSERT INTO settings (key, value) VALUES ('allow_brief_resend', '0')",
         "resend_briefs",
         {{"ids", {2}}},
         400,
         error_body("Resending is disabled in Settings"),
         [this](const Json&) {
             EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE id=2 AND status='rejected'"), 1);
         },
         false},
        {"", "list_logs", Json::object(), 200, "",
         [](const Json& v) {
             std::vector<std::pair<Json, Json>> lines;
             for (const auto& line : v) lines.emplace_back(line["brief_id"], line["message"]);
             EXPECT_EQ(lines, (std::vector<std::pair<Json, Json>>{{2, "rejected"},
                                                                  {1, "status -> writing"}}));
         },
         false},
        {"",
         "delete_article",
         {{"id", 1}},
         200,
         "null",
         [this](const Json&) {
             EXPECT_EQ(fakes.publishing->cancelled, std::vector<ArticleId>{ArticleId(1)});
             EXPECT_EQ(count("SELECT COUNT(*) FROM articles"), 0);
             EXPECT_EQ(count("SELECT COUNT(*) FROM quality_checks"), 0);
         },
         true},
        {"",
         "delete_brief",
         {{"id", 2}},
         200,
         "null",
         [this](const Json&) { EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 1); },
         true},
        {"",
         "add_briefs",
         {{"siteId", 999},
          {"lines", "sandals"},
          {"articleType", "general"},
          {"contentIntent", "informational"},
          {"schedule", true}},
         400,
         error_body("site not found"),
         nullptr,
         false},
        {"",
         "delete_site",
         {{"id", 1}},
         200,
         "null",
         [this](const Json&) { EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 0); },
         false},
        {"", "list_sites", Json::object(), 200, "[]", nullptr, false},
    };

    std::set<std::string> called;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        if (!c.before.empty()) {
            auto held = db->lock();
            for (size_t start = 0; start < c.before.size();) {
                size_t end = c.before.find(';', start);
                if (end == std::string::npos) end = c.before.size();
                auto done = execute(held, std::string_view(c.before).substr(start, end - start));
                ASSERT_TRUE(done.ok()) << done.error();
                start = end + 1;
            }
        }
        Reply r = call(c.command, c.args);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (!c.body.empty()) {
            EXPECT_EQ(r.body, c.body);
        }
        if (c.check) {
            auto parsed = parse_json(r.body);
            ASSERT_TRUE(parsed.ok()) << r.body;
            c.check(*parsed);
        }
        EXPECT_EQ(events_since_last(*page), c.emits ? k_one_change : k_no_events);
        called.insert(c.command);
    }

    std::set<std::string> rows_of_the_table;
    for (const auto& name : command_names())
        if (session->table.find(name.name)) rows_of_the_table.emplace(name.name);
    EXPECT_EQ(called, rows_of_the_table);
}

TEST_F(CoreBridgeTest, DeleteArticle_RunsInTheBackgroundAndAnswersOnThePageStream) {
    int64_t site = new_site({{"name", "Shop"}});
    sql("INSERT INTO articles (site_id, title) VALUES (?1, 'Gone soon')", {site});
    sql("INSERT INTO queue_items (article_id, site_id, article_ref, status) VALUES "
        "(1, ?1, 'ref-1', 'queued')",
        {site});
    auto page = open_page("articles-page");
    Reply r = post("delete_article", R"({"id":1})", {{"X-Quorvane-Stream", page->name()}});
    ASSERT_EQ(r.status, 202) << r.body;
    auto call_id = parse_json(r.body).value().at("id").get<std::string>();

    ASSERT_TRUE(page->wait_for("answer"));
    EXPECT_EQ(
        events_since_last(*page),
        (std::vector<Event>{{"data-changed", "null"},
                            {"answer", R"({"id":")" + call_id + R"(","ok":true,"value":null})"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM articles"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM queue_items"), 0);
    EXPECT_EQ(fakes.publishing->cancelled, std::vector<ArticleId>{ArticleId(1)});
}

// ---- argument errors ----

TEST_F(CoreBridgeTest, ArgumentAndLookupErrorsArriveAsTheirTextsAndChangeNothing) {
    int64_t site = new_site({{"name", "Shop"}});
    sql("INSERT INTO briefs (site_id, title, focus_keyword) VALUES (?1, 'Shoes', 'shoes')", {site});
    auto page = open_page();

    const std::string valid_add =
        R"("siteId":1,"lines":"boots","articleType":"general","contentIntent":"informational")";
    struct Case {
        std::string command, body, error;
    };
    const std::vector<Case> cases = {
        {"get_brief", "{}", "command get_brief missing required key id"},
        {"get_brief", "[1]", "command get_brief missing required key id"},
        {"get_brief", "id=1",
         "command get_brief expected a value for key id but the IPC call used a bytes payload"},
        {"get_brief", R"({"id":"1"})",
         "invalid args `id` for command `get_brief`: invalid type: string \"1\", expected i64"},
        {"get_brief", R"({"id":1.0})",
         "invalid args `id` for command `get_brief`: invalid type: floating point `1.0`, expected "
         "i64"},
        {"get_brief", R"({"id":null})",
         "invalid args `id` for command `get_brief`: invalid type: null, expected i64"},
        {"delete_site", R"({"id":true})",
         "invalid args `id` for command `delete_site`: invalid type: boolean `true`, expected i64"},
        {"delete_brief", R"({"id":9223372036854775808})",
         "invalid args `id` for command `delete_brief`: invalid value: integer "
         "`9223372036854775808`, expected i64"},
        // Keys are read in the row's order: the first bad one is named.
        {"add_briefs",
         R"({"siteId":1,"lines":5,"articleType":"general","contentIntent":"informational",)"
         R"("schedule":1})",
         "invalid args `lines` for command `add_briefs`: invalid type: integer `5`, expected a "
         "string"},
        {"add_briefs", "{" + valid_add + R"(,"schedule":"true"})",
         "invalid args `schedule` for command `add_briefs`: invalid type: string \"true\", "
         "expected a boolean"},
        {"add_briefs", R"({"siteId":1,"lines":"boots","articleType":"general","schedule":true})",
         "command add_briefs missing required key contentIntent"},
        {"add_briefs", "{" + valid_add + R"(,"schedule":true,"templateId":"2"})",
         "invalid args `templateId` for command `add_briefs`: invalid type: string \"2\", "
         "expected i64"},
        {"list_briefs", R"({"siteId":"1"})",
         "invalid args `siteId` for command `list_briefs`: invalid type: string \"1\", expected "
         "i64"},
        {"list_briefs", R"({"status":["pending"]})",
         "invalid args `status` for command `list_briefs`: invalid type: sequence, expected a "
         "string"},
        {"pipeline_stats", R"({"siteId":1.5})",
         "invalid args `siteId` for command `pipeline_stats`: invalid type: floating point "
         "`1.5`, expected i64"},
        {"resend_briefs", R"({"ids":[1,"2"]})",
         "invalid args `ids` for command `resend_briefs`: invalid type: string \"2\", expected "
         "i64"},
        {"resend_briefs", R"({"ids":1})",
         "invalid args `ids` for command `resend_briefs`: invalid type: integer `1`, expected a "
         "sequence"},
        {"update_brief",
         R"({"id":1,"title":"t","focusKeyword":"k","secondaryKeywords":"a, b","instructions":""})",
         "invalid args `secondaryKeywords` for command `update_brief`: invalid type: string "
         "\"a, b\", expected a sequence"},
        {"update_brief", R"({"id":1,"title":"t","focusKeyword":"k","secondaryKeywords":[]})",
         "command update_brief missing required key instructions"},
        {"reject_brief", R"({"id":1,"action":"discard"})",
         "command reject_brief missing required key feedback"},
        {"save_settings", R"({"values":{"auto_generate":"1","lead_days":5}})",
         "invalid args `values` for command `save_settings`: invalid type: integer `5`, expected "
         "a string"},
        {"save_settings", R"({"values":[["lead_days","5"]]})",
         "invalid args `values` for command `save_settings`: invalid type: sequence, expected a "
         "map"},
        {"save_site", R"({"name":"No wrapper"})", "command save_site missing required key site"},
        {"update_article", R"({"id":1})", "command update_article missing required key article"},
        {"update_article", R"({"article":{"id":1.5,"title":"x"}})", "Missing id"},
        {"update_article", R"({"article":{"id":"1","title":"x"}})", "Missing id"},
        {"delete_article", R"({"id":"1"})",
         "invalid args `id` for command `delete_article`: invalid type: string \"1\", expected "
         "i64"},
        {"get_article", R"({"id":999})", "Article not found"},
        {"get_brief", R"({"id":999})", "Brief not found"},
        {"brief_progress", R"({"id":999})", "Brief not found"},
        {"reject_brief", R"({"id":999,"action":"rewrite","feedback":"shorter"})",
         "Brief not found"},
        {"reject_brief", R"({"id":1,"action":"rewrite","feedback":"shorter"})",
         "Only briefs pending approval can be rejected"},
        {"add_briefs",
         R"({"siteId":999,"lines":"boots","articleType":"general",)"
         R"("contentIntent":"informational","schedule":true})",
         "site not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.body);
        Reply r = post(c.command, c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, error_body(c.error));
        EXPECT_EQ(events_since_last(*page), k_no_events);
    }
    EXPECT_EQ(rows("SELECT id, title, status FROM briefs"),
              (std::vector<Json>{Json{{"id", 1}, {"title", "Shoes"}, {"status", "pending"}}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sites"), 1);
    EXPECT_EQ(session->app.pending_tasks(), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM quality_checks"), 0);
}

// ---- sites ----

TEST_F(CoreBridgeTest, SaveSite_ClampsArticlesPerDay) {
    struct Case {
        std::string members; // of the site object, as the editor's JSON text
        int64_t min, max;
    };
    const std::vector<Case> cases = {
        {"", 1, 1},
        {R"("min_posts_per_day":0)", 1, 1},
        {R"("min_posts_per_day":9)", 5, 5},
        {R"("min_posts_per_day":2.5)", 1, 1},
        {R"("min_posts_per_day":"3")", 1, 1},
        {R"("min_posts_per_day":3)", 3, 3},
        {R"("min_posts_per_day":4,"max_posts_per_day":2)", 4, 4},
        {R"("max_posts_per_day":12)", 1, 5},
        {R"("min_posts_per_day":2,"max_posts_per_day":4)", 2, 4},
        {R"("min_posts_per_day":-3,"max_posts_per_day":-1)", 1, 1},
        {R"("min_posts_per_day":9223372036854775807)", 5, 5},
        {R"("min_posts_per_day":2,"max_posts_per_day":18446744073709551615)", 2, 2},
        {R"("min_posts_per_day":true,"max_posts_per_day":null)", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        std::string body =
            R"({"site":{"name":"Clamped")" + (c.members.empty() ? "" : "," + c.members) + "}}";
        Reply r = post("save_site", body);
        ASSERT_EQ(r.status, 200) << r.body;
        Json site = listed_site(std::stoll(r.body));
        EXPECT_EQ(site["min_posts_per_day"], c.min);
        EXPECT_EQ(site["max_posts_per_day"], c.max);
    }
}

TEST_F(CoreBridgeTest, SaveSite_FallbacksOfTheOtherMembersAsListSitesShowsThem) {
    struct Case {
        std::string members;
        std::string column;
        Json stored;
    };
    const std::vector<Case> cases = {
        {R"("settings":{"platform":"laravel","custom":{"method":"PUT"}})", "settings",
         R"({"custom":{"method":"PUT"},"platform":"laravel"})"},
        {R"("settings":"{\"platform\":\"shopify\"}")", "settings", R"({"platform":"shopify"})"},
        {"", "settings", "{}"},
        {R"("settings":null)", "settings", "{}"},
        {R"("settings":"null")", "settings", "{}"},
        {R"("settings":"")", "settings", ""},
        {R"("settings":"not json")", "settings", "not json"},
        {"", "excluded_days", "[]"},
        {R"("excluded_days":[0,6])", "excluded_days", "[0,6]"},
        {R"("excluded_days":"[1]")", "excluded_days", "[1]"},
        {"", "country", "nl"},
        {R"("country":"")", "country", "nl"},
        {R"("country":"be")", "country", "be"},
        {"", "language", ""},
        {R"("language":"de")", "language", "de"},
        {R"("domain":"  shop.example  ")", "domain", "  shop.example  "},
        {R"("is_active":false)", "is_active", 1},
        {R"("is_active":0)", "is_active", 0},
        {"", "total_posts_target", nullptr},
        {R"("total_posts_target":40)", "total_posts_target", 40},
        {R"("total_posts_target":"40")", "total_posts_target", nullptr},
        {R"("api_key":"receiver-secret-1")", "api_key", std::string(k_saved_secret)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        std::string body =
            R"({"site":{"name":"Shop")" + (c.members.empty() ? "" : "," + c.members) + "}}";
        Reply r = post("save_site", body);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(listed_site(std::stoll(r.body))[c.column], c.stored);
    }
    // The receiver secret is sealed in the file, listed as saved, and answered on its own only
    // when the editor asks for that site's.
    auto stored = rows("SELECT id, api_key FROM sites WHERE api_key != ''");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0]["api_key"].get<std::string>().starts_with("qvsealed1:"));
    EXPECT_EQ(value("site_secret", {{"siteId", stored[0]["id"]}}), "receiver-secret-1");
    Reply missing = post("site_secret", R"({"siteId":9999})");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, R"("Site not found")");
}

TEST_F(CoreBridgeTest, SaveSite_AnIntegerIdUpdatesAndAnyOtherIdInserts) {
    int64_t existing = new_site({{"name", "Shop"}});
    struct Case {
        std::string site;
        std::string answer; // "new" for the id of an inserted site
        int64_t sites_after;
    };
    const std::vector<Case> cases = {
        {R"({"id":)" + std::to_string(existing) + R"(,"name":"Renamed","max_posts_per_day":3})",
         std::to_string(existing), 1},
        {R"({"id":7,"name":"Ghost"})", "7", 1}, // no such site: nothing changes
        {R"({"id":"7","name":"Text id"})", "new", 2},
        {R"({"id":1.0,"name":"Fraction id"})", "new", 3},
        {R"({"id":null,"name":"Null id"})", "new", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        int64_t highest = count("SELECT MAX(id) FROM sites");
        Reply r = post("save_site", R"({"site":)" + c.site + "}");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, c.answer == "new" ? std::to_string(highest + 1) : c.answer);
        EXPECT_EQ(count("SELECT COUNT(*) FROM sites"), c.sites_after);
    }
    Json renamed = listed_site(existing);
    EXPECT_EQ(renamed["name"], "Renamed");
    EXPECT_EQ(renamed["max_posts_per_day"], 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sites WHERE name='Ghost'"), 0);
}

TEST_F(CoreBridgeTest, DeleteSite_RefusedWhilePublishedThenTakesItsRowsAlong) {
    int64_t shop = new_site({{"name", "Shop"}, {"settings", {{"overlap_mode", "off"}}}});
    int64_t blog = new_site({{"name", "Blog"}});
    ASSERT_EQ(value("add_briefs", {{"siteId", shop},
                                   {"lines", "shoes | Shoes\nboots | Boots\nsocks | Socks"},
                                   {"articleType", "general"},
                                   {"contentIntent", "informational"},
                                   {"schedule", false}}),
              3);
    sql("UPDATE briefs SET status='published' WHERE focus_keyword='shoes'");
    sql("UPDATE briefs SET status='approved' WHERE focus_keyword='boots'");
    sql("INSERT INTO articles (site_id, brief_id, title, status) VALUES (?1, 1, 'Shoes', "
        "'published'), (?1, 2, 'Boots', 'scheduled'), (?2, NULL, 'Blog post', 'draft')",
        {shop, blog});
    sql("INSERT INTO quality_checks (article_id, check_type, score, passed) VALUES "
        "(1, 'seo', 90, 1), (2, 'seo', 70, 1), (3, 'seo', 60, 0)");
    sql("INSERT INTO topics (site_id, name) VALUES (?1, 'Footwear')", {shop});
    sql("INSERT INTO categories (site_id, name, slug) VALUES (?1, 'Shoes', 'shoes')", {shop});
    sql("INSERT INTO queue_items (article_id, site_id, article_ref, status) VALUES "
        "(2, ?1, 'ref-2', 'queued')",
        {shop});
    sql("INSERT INTO logs (brief_id, message) VALUES (2, 'kept with its brief gone')");
    auto page = open_page();
    const std::vector<std::pair<std::string, int64_t>> before = {
        {"briefs", 3}, {"articles", 3},   {"quality_checks", 3}, {"keyword_registry", 3},
        {"topics", 1}, {"categories", 1}, {"queue_items", 1},    {"sites", 2},
    };
    auto counts = [&] {
        std::vector<std::pair<std::string, int64_t>> now;
        for (const auto& [table, _] : before)
            now.emplace_back(table, count("SELECT COUNT(*) FROM " + table));
        return now;
    };
    ASSERT_EQ(counts(), before);

    Reply refused = call("delete_site", {{"id", shop}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, error_body("This site has published articles and cannot be removed"));
    EXPECT_EQ(counts(), before);

    // Published articles do not hold the site; published briefs do.
    sql("UPDATE briefs SET status='approved' WHERE focus_keyword='shoes'");
    Reply removed = call("delete_site", {{"id", shop}});
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(removed.body, "null");
    const std::vector<std::pair<std::string, int64_t>> after = {
        {"briefs", 0}, {"articles", 1},   {"quality_checks", 1}, {"keyword_registry", 0},
        {"topics", 0}, {"categories", 0}, {"queue_items", 1},    {"sites", 1},
    };
    EXPECT_EQ(counts(), after);
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE message='kept with its brief gone'"), 1);
    Json sites = value("list_sites", Json::object());
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0]["name"], "Blog");
    EXPECT_EQ(sites[0]["article_count"], 1);

    Reply unknown = call("delete_site", {{"id", 999}});
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.body, "null");
    // Neither the refusal nor the deletes announce anything: the sites view reloads by itself.
    EXPECT_EQ(events_since_last(*page), k_no_events);
}

// ---- adding briefs ----

TEST_F(CoreBridgeTest, AddBriefs_LineRulesOverlapModesAndTheNotAddedText) {
    auto page = open_page();
    using Added = std::pair<std::string, std::string>; // keyword, title
    struct Case {
        std::string name;
        std::string overlap_mode; // empty: the key is absent (strict)
        std::string existing;     // lines added before the call
        std::string lines;
        int status;
        std::string body;
        std::vector<Added> added;
        std::vector<std::string> registry; // keywords of the new focus rows, in brief order
    };
    const std::string no_room = "Not added: too close to articles that already exist on this "
                                "website (";
    const std::vector<Case> cases = {
        {"keyword and title are trimmed",
         "off",
         "",
         "  Running Shoes  |  Best running shoes  ",
         200,
         "1",
         {{"Running Shoes", "Best running shoes"}},
         {"running shoes"}},
        {"a line without a bar is both",
         "off",
         "",
         "Trail Schoenen",
         200,
         "1",
         {{"Trail Schoenen", "Trail Schoenen"}},
         {"trail schoenen"}},
        {"the registry lower-cases by Unicode rules",
         "off",
         "",
         "\xC3\x89"
         "COLE | \xC3\x89"
         "cole",
         200,
         "1",
         {{"\xC3\x89"
           "COLE",
           "\xC3\x89"
           "cole"}},
         {"\xC3\xA9"
          "cole"}},
        {"carriage returns, blank lines and further bars",
         "off",
         "",
         "a | A\r\n\r\n   \n\tb | B | extra\r\n",
         200,
         "2",
         {{"a", "A"}, {"b", "B | extra"}},
         {"a", "b"}},
        {"an empty keyword or title is kept",
         "off",
         "",
         "| no keyword\nno title |",
         200,
         "2",
         {{"", "no keyword"}, {"no title", ""}},
         {"", "no title"}},
        {"only white space adds nothing", "off", "", " \r\n\t\n", 200, "0", {}, {}},
        {"off: identical lines are both added, the registry keeps the first",
         "off",
         "",
         "shoes | Shoes\nshoes | Shoes",
         200,
         "2",
         {{"shoes", "Shoes"}, {"shoes", "Shoes"}},
         {"shoes"}},
        {"normal: an earlier line of the call refuses a duplicate",
         "normal",
         "",
         "shoes | Shoes\nshoes | Shoes",
         200,
         "1",
         {{"shoes", "Shoes"}},
         {"shoes"}},
        {"normal: a close line is added",
         "normal",
         "boots | Winter boots",
         "winter boots | Winter boots",
         200,
         "1",
         {{"winter boots", "Winter boots"}},
         {"winter boots"}},
        {"strict: a close line is refused",
         "",
         "boots | Winter boots",
         "winter boots | Winter boots",
         400,
         error_body(no_room + "winter boots \xE2\x89\x88 Winter boots)."),
         {},
         {}},
        {"every line refused: each named in line order",
         "normal",
         "shoes | Shoes\nboots | Boots",
         "boots | New boots\n\nshoes | New shoes",
         400,
         error_body(no_room + "boots \xE2\x89\x88 Boots; shoes \xE2\x89\x88 Shoes)."),
         {},
         {}},
        {"some lines refused: only the count",
         "normal",
         "shoes | Shoes",
         "shoes | New shoes\nsandals | Sandals",
         200,
         "1",
         {{"sandals", "Sandals"}},
         {"sandals"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json settings = Json::object();
        if (!c.overlap_mode.empty()) settings["overlap_mode"] = c.overlap_mode;
        int64_t site = new_site({{"name", c.name}, {"settings", settings}});
        Json args = {{"siteId", site},           {"lines", c.existing},
                     {"articleType", "general"}, {"contentIntent", "informational"},
                     {"schedule", true},         {"templateId", nullptr}};
        if (!c.existing.empty()) {
            ASSERT_EQ(call("add_briefs", args).status, 200);
        }
        int64_t last_brief = count("SELECT COALESCE(MAX(id), 0) FROM briefs");
        events_since_last(*page);

        args["lines"] = c.lines;
        Reply r = call("add_briefs", args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(events_since_last(*page), c.status == 200 ? k_one_change : k_no_events);

        std::vector<Added> added;
        for (const Json& b : rows("SELECT focus_keyword, title FROM briefs WHERE id > ?1 ORDER "
                                  "BY id",
                                  {last_brief}))
            added.emplace_back(b["focus_keyword"].get<std::string>(),
                               b["title"].get<std::string>());
        EXPECT_EQ(added, c.added);
        std::vector<std::string> registry;
        for (const Json& k : rows("SELECT keyword FROM keyword_registry WHERE type='focus' AND "
                                  "brief_id > ?1 ORDER BY brief_id",
                                  {last_brief}))
            registry.push_back(k["keyword"].get<std::string>());
        EXPECT_EQ(registry, c.registry);
    }
}

TEST_F(CoreBridgeTest, AddBriefs_TheCallsKindsAndTemplateGoToEveryBrief) {
    int64_t site = new_site({{"name", "Shop"}, {"settings", {{"overlap_mode", "off"}}}});
    struct Case {
        std::optional<Json> template_member; // none: the key is left out
        bool schedule;
        Json stored_template;
    };
    const std::vector<Case> cases = {
        {Json(4), false, 4},
        {Json(nullptr), true, nullptr},
        {std::nullopt, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.template_member ? c.template_member->dump() : "absent");
        int64_t last_brief = count("SELECT COALESCE(MAX(id), 0) FROM briefs");
        Json args = {{"siteId", site},
                     {"lines", "pillar one\npillar two"},
                     {"articleType", "pillar"},
                     {"contentIntent", "commercial_hard"},
                     {"schedule", c.schedule}};
        if (c.template_member) args["templateId"] = *c.template_member;
        EXPECT_EQ(call("add_briefs", args).body, "2");
        auto added = rows("SELECT article_type, content_intent, template_id, status, "
                          "brief_content FROM briefs WHERE id > ?1",
                          {last_brief});
        // A scheduled call plans the site, which dates the new briefs.
        EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE id > ?1 AND scheduled_at IS NOT NULL",
                        {last_brief}),
                  c.schedule ? 2 : 0);
        ASSERT_EQ(added.size(), 2u);
        for (const Json& b : added)
            EXPECT_EQ(b, (Json{{"article_type", "pillar"},
                               {"content_intent", "commercial_hard"},
                               {"template_id", c.stored_template},
                               {"status", "pending"},
                               {"brief_content", "{}"}}));
    }
}

// ---- brief progress ----

TEST_F(CoreBridgeTest, BriefProgress_FollowsTheNewestRunInTheLogAsThePageReadsIt) {
    fakes.pipelines->steps = {{"a", "research", "Research", true},
                              {"b", "outline", "Outline", true},
                              {"c", "write", "", true}, // shown under its type
                              {"d", "images", "Images", false},
                              {"e", "seo", "SEO check", true}};
    int64_t site = new_site({{"name", "Shop"}});
    sql("INSERT INTO briefs (site_id, title, focus_keyword, status) VALUES (?1, 'Shoes', "
        "'shoes', 'rewriting')",
        {site});
    sql("INSERT INTO briefs (site_id, title, focus_keyword) VALUES (?1, 'Other', 'other')", {site});
    struct Line {
        int64_t brief;
        std::string message, created_at;
    };
    const std::vector<Line> log = {
        {1, "status -> writing", "2026-03-05 09:00:00"},
        {1, "pipeline: article (default, 4 steps)", "2026-03-05 09:00:01"},
        {1, k_done + "Research (8.0s)", "2026-03-05 09:00:09"},
        {1, k_done + "Outline (3.0s)", "2026-03-05 09:00:12"},
        {1, k_done + "write (40.0s)", "2026-03-05 09:00:52"},
        {1, k_done + "SEO check (1.0s)", "2026-03-05 09:00:53"},
        {1, "status -> pending_approval", "2026-03-05 09:00:54"},
        {1, "rejected for rewrite", "2026-03-05 10:00:00"},
        {1, "pipeline:rewrite (site, 4 steps)", "2026-03-05 10:00:01"},
        {1, k_start + "Research", "2026-03-05 10:00:02"},
        {1, k_done + "Research (12.3s) \xE2\x80\x94 5 sources [internal links 2 \xE2\x86\x92 4]",
         "2026-03-05 10:00:14"},
        {2, k_start + "Outline", "2026-03-05 10:00:15"}, // another brief's run
        {1, k_start + "Outline", "2026-03-05 10:00:15"},
        {1, k_failed + "Outline (2.1s): rate limited", "2026-03-05 10:00:17"},
        {1, k_start + "Outline", "2026-03-05 10:00:20"}, // the run tries the step again
        {1, k_start + "write ", "2026-03-05 10:00:21"},  // a trailing blank names no step
        {1, k_start + "Write", "2026-03-05 10:00:21"},   // nor does another letter case
    };
    for (const auto& line : log)
        sql("INSERT INTO logs (brief_id, message, created_at) VALUES (?1, ?2, ?3)",
            {line.brief, line.message, line.created_at});

    const std::string research =
        R"({"label":"Research","note":"(12.3s) )"
        "\xE2\x80\x94"
        R"( 5 sources [internal links 2 )"
        "\xE2\x86\x92"
        R"( 4]","started_at":"2026-03-05 10:00:02","state":"done","type":"research"})";
    const std::string waiting_write =
        R"({"label":"write","note":"","started_at":"","state":"waiting","type":"write"})";
    const std::string waiting_seo =
        R"({"label":"SEO check","note":"","started_at":"","state":"waiting","type":"seo"})";
    auto outline = [](const std::string& state) {
        return R"({"label":"Outline","note":"(2.1s): rate limited","started_at":)"
               R"("2026-03-05 10:00:20","state":")" +
               state + R"(","type":"outline"})";
    };
    Reply live = call("brief_progress", {{"id", 1}});
    EXPECT_EQ(live.status, 200);
    EXPECT_EQ(live.body, R"({"error":null,"live":true,"status":"rewriting","steps":[)" + research +
                             "," + outline("running") + "," + waiting_write + "," + waiting_seo +
                             "]}");
    ASSERT_FALSE(fakes.pipelines->loads.empty());
    EXPECT_EQ(fakes.pipelines->loads.back(),
              (std::pair<std::string, std::optional<SiteId>>{"rewrite", SiteId(site)}));

    // The run ended without a word about the step it was in.
    sql("UPDATE briefs SET status='failed', error='The model did not answer.' WHERE id=1");
    Reply ended = call("brief_progress", {{"id", 1}});
    EXPECT_EQ(ended.status, 200);
    EXPECT_EQ(ended.body,
              R"({"error":"The model did not answer.","live":false,"status":"failed","steps":[)" +
                  research + "," + outline("failed") + "," + waiting_write + "," + waiting_seo +
                  "]}");

    // A brief whose run has not logged its plan has no steps yet, and no live member.
    EXPECT_EQ(call("brief_progress", {{"id", 2}}).body,
              R"({"error":null,"status":"pending","steps":[]})");
}

// ---- settings ----

// Reads run on read connections beside the command thread; each sees every write answered
// before it was sent, also on another connection while other views' reads keep the readers busy.
TEST_F(CoreBridgeTest, AReadSeesEveryWriteAnsweredBeforeIt_OnAnotherConnection) {
    std::atomic<bool> polling{true};
    std::atomic<int> failed_polls{0};
    std::vector<std::thread> views;
    for (const char* command : {"list_briefs", "pipeline_stats", "list_sites"})
        views.emplace_back([&, command] {
            while (polling)
                if (post(command, R"({"status":null,"siteId":null,"search":null})").status != 200)
                    ++failed_polls;
        });
    for (int i = 1; i <= 40; ++i) {
        const std::string days = std::to_string(i);
        const Reply saved = call("save_settings", {{"values", {{"lead_days", days}}}});
        EXPECT_EQ(saved.status, 200) << saved.body;
        if (saved.status != 200) break; // the views are stopped below all the same
        const Json settings = value("get_settings", Json::object());
        EXPECT_EQ(settings["lead_days"], days);
    }
    polling = false;
    for (auto& view : views) view.join();
    EXPECT_EQ(failed_polls.load(), 0);
}

TEST_F(CoreBridgeTest, Settings_RoundTripWithACredentialSealedInTheFileAndMarkedForThePage) {
    const std::string secret = "sk-test-4f9a2c77e1";
    auto page = open_page();
    Reply saved = call("save_settings", {{"values",
                                          {{"openai_api_key", secret},
                                           {"serper_api_key", ""},
                                           {"lead_days", "5"},
                                           {"my_own_key", "kept as given"}}}});
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, "null");
    EXPECT_EQ(events_since_last(*page), k_no_events);

    // The page learns that the key is saved, never the key; an empty one stays empty.
    const std::string expected = R"({"lead_days":"5","my_own_key":"kept as given",)"
                                 R"("openai_api_key":")" +
                                 std::string(k_saved_secret) + R"(","serper_api_key":""})";
    EXPECT_EQ(call("get_settings", Json::object()).body, expected);

    auto stored = rows("SELECT key, value FROM settings ORDER BY key");
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0]["value"], "5");
    EXPECT_EQ(stored[1]["value"], "kept as given");
    std::string sealed = stored[2]["value"];
    EXPECT_TRUE(sealed.starts_with("qvsealed1:")) << sealed;
    EXPECT_EQ(sealed.find(secret), std::string::npos);
    EXPECT_EQ(stored[3]["value"], ""); // the empty text stays empty
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
        if (!file.path().filename().string().starts_with("quorvane.db")) continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(secret), std::string::npos) << file.path();
    }

    // A value of the wrong kind stores nothing, not even the members beside it.
    Reply refused = call("save_settings", {{"values", {{"lead_days", "9"}, {"auto_generate", 1}}}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(call("get_settings", Json::object()).body, expected);

    // A credential that another writer stored in plain text is read as it is, and still shown
    // to the page only as saved.
    sql("INSERT INTO settings (key, value) VALUES ('pixabay_api_key', 'plain-pixabay')");
    Json with_plain = value("get_settings", Json::object());
    EXPECT_EQ(with_plain["pixabay_api_key"], k_saved_secret);
    {
        auto held = db->lock();
        EXPECT_EQ(get_setting(held, "pixabay_api_key"), "plain-pixabay");
    }

    // The form saves what it was shown: the keys stay. A new key replaces the saved one.
    EXPECT_EQ(call("save_settings", {{"values",
                                      {{"openai_api_key", std::string(k_saved_secret)},
                                       {"pixabay_api_key", std::string(k_saved_secret)},
                                       {"lead_days", "6"}}}})
                  .status,
              200);
    {
        auto held = db->lock();
        EXPECT_EQ(get_setting(held, "openai_api_key"), secret);
        EXPECT_EQ(get_setting(held, "pixabay_api_key"), "plain-pixabay");
        EXPECT_EQ(get_setting(held, "lead_days"), "6");
    }
    EXPECT_EQ(call("save_settings", {{"values", {{"pixabay_api_key", "px-new"}}}}).status, 200);

    // The next run of the program opens the sealed value with the key file beside the database.
    restart();
    Json after_restart = value("get_settings", Json::object());
    EXPECT_EQ(after_restart["openai_api_key"], k_saved_secret);
    EXPECT_EQ(after_restart["lead_days"], "6");
    auto held = db->lock();
    EXPECT_EQ(get_setting(held, "openai_api_key"), secret);
    EXPECT_EQ(get_setting(held, "pixabay_api_key"), "px-new");
}

// ---- articles ----

TEST_F(CoreBridgeTest, UpdateArticle_StoresThePublishTimeInUtcOrRefusesIt) {
    int64_t site = new_site({{"name", "Shop"}});
    sql("INSERT INTO articles (site_id, title) VALUES (?1, 'Before')", {site});
    const std::string kept = "2026-04-01T08:00:00+00:00";
    auto page = open_page();
    struct Case {
        std::string publish_member; // the member as the editor sends it, or empty for absent
        int status;
        Json stored; // after the call
    };
    const std::string refused = "The publish time is not a valid date and time.";
    const std::vector<Case> cases = {
        {R"("publish_at":"2026-03-06T09:00:00+01:00")", 200, "2026-03-06T08:00:00+00:00"},
        {R"("publish_at":"2026-03-06T08:00:00Z")", 200, "2026-03-06T08:00:00+00:00"},
        {R"("publish_at":"2026-03-05T23:30:00-02:00")", 200, "2026-03-06T01:30:00+00:00"},
        {R"("publish_at":"2026-03-06t08:00:00.25z")", 200, "2026-03-06T08:00:00.250+00:00"},
        {R"("publish_at":"2026-03-06T08:00:00+00:00")", 200, "2026-03-06T08:00:00+00:00"},
        {R"("publish_at":"")", 200, nullptr},
        {R"("publish_at":null)", 200, nullptr},
        {R"("publish_at":1772784000)", 200, nullptr},
        {"", 200, nullptr},
        {R"("publish_at":"2026-03-06 08:00:00")", 400, kept},
        {R"("publish_at":"2026-03-06T08:00:00")", 400, kept},
        {R"("publish_at":"2026-02-30T08:00:00Z")", 400, kept},
        {R"("publish_at":"next tuesday")", 400, kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.publish_member);
        sql("UPDATE articles SET title='Before', publish_at=?1, quality_score=-1 WHERE id=1",
            {kept});
        std::string article = R"({"id":1,"title":"After")" +
                              (c.publish_member.empty() ? "" : "," + c.publish_member) + "}";
        Reply r = post("update_article", R"({"article":)" + article + "}");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.status == 200 ? "null" : error_body(refused));
        Json stored = value("get_article", {{"id", 1}});
        EXPECT_EQ(stored["publish_at"], c.stored);
        EXPECT_EQ(stored["title"], c.status == 200 ? "After" : "Before");
        EXPECT_EQ(count("SELECT quality_score != -1 FROM articles WHERE id=1"),
                  c.status == 200 ? 1 : 0)
            << "only a save scores the article again";
        EXPECT_EQ(events_since_last(*page), c.status == 200 ? k_one_change : k_no_events);
    }
}

// ---- the real program ----

TEST(QuorvaneProgram, AFolderWhereTheDatabaseShouldBeEndsStartUpWithAnErrorOnStderr) {
    TempFolder dir;
    std::filesystem::create_directory(dir.path() / "quorvane.db");
    Program program(
        {"--data-dir", dir.path().string(), "--port", "0", "--no-browser", "--no-window"});
    ASSERT_TRUE(program.started());
    auto status = program.exit_status();
    ASSERT_TRUE(status.has_value()) << "the program did not end by itself";
    EXPECT_NE(*status, 0);
    EXPECT_NE(program.err.find("unable to open database file"), std::string::npos) << program.err;
    EXPECT_EQ(program.out.find("Quorvane is running at"), std::string::npos) << program.out;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "quorvane.db"));
}

// The same start on a usable folder serves, so the refusal above is the folder's doing.
TEST(QuorvaneProgram, AnEmptyDataFolderStartsServingAndEndsCleanlyOnSigterm) {
    TempFolder dir;
    Program program({"--data-dir", (dir.path() / "data").string(), "--port", "0", "--no-browser",
                     "--no-window"});
    ASSERT_TRUE(program.started());
    const std::string serving = "Quorvane is running at http://127.0.0.1:";
    ASSERT_TRUE(program.read_until([&] { return program.out.find(serving) != std::string::npos; }))
        << "the program did not say where it serves";
    ASSERT_NE(program.out.find(serving), std::string::npos)
        << "stdout: " << program.out << "\nstderr: " << program.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "data" / "quorvane.db"));
    program.signal(SIGTERM);
    EXPECT_EQ(program.exit_status(), std::optional<int>(0));
}

// Two starts on one data folder: the second must end at once, before it repairs or writes
// anything, and the first keeps its running brief. On the same folder it asks the first to come
// forward and ends without an error; on another folder with the same port it fails.
TEST(QuorvaneProgram, ASecondStartOnTheSameDataFolderEndsAtOnceAndLeavesTheFirstAlone) {
    TempFolder dir;
    const std::string data = (dir.path() / "data").string();
    Program first({"--data-dir", data, "--port", "0", "--no-browser", "--no-window"});
    ASSERT_TRUE(first.started());
    const std::string serving = "Quorvane is running at http://127.0.0.1:";
    ASSERT_TRUE(first.read_until([&] { return first.out.find(serving) != std::string::npos; }));
    ASSERT_NE(first.out.find(serving), std::string::npos) << first.err;
    const std::string port =
        std::to_string(std::stoi(first.out.substr(first.out.find(serving) + serving.size())));

    // A brief the first instance is writing, as its run would have left it.
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "data" / "quorvane.db").c_str(), &conn), SQLITE_OK);
    sqlite3_busy_timeout(conn, 5000);
    ASSERT_EQ(sqlite3_exec(conn,
                           "INSERT INTO sites (name, domain) VALUES ('A','a.example');"
                           "INSERT INTO briefs (site_id, title, focus_keyword, status, started_at) "
                           "VALUES (last_insert_rowid(), 'T', 'k', 'writing', datetime('now'));",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* out; // all it prints there
        const char* error;
    };
    TempFolder other;
    const char* forward =
        "Quorvane is already running with this data folder; it was brought forward.\n";
    const Case cases[] = {
        {"same folder, another port",
         {"--data-dir", data, "--port", "0", "--no-browser", "--no-window"},
         0,
         forward,
         ""},
        {"same folder, same port",
         {"--data-dir", data, "--port", port, "--no-browser", "--no-window"},
         0,
         forward,
         ""},
        {"another folder, same port",
         {"--data-dir", other.path().string(), "--port", port, "--no-browser", "--no-window"},
         1,
         "",
         "is already in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto began = std::chrono::steady_clock::now();
        Program second(c.args);
        ASSERT_TRUE(second.started());
        auto status = second.exit_status();
        ASSERT_TRUE(status.has_value()) << "the second start did not end by itself";
        EXPECT_EQ(*status, c.status) << second.err;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
        EXPECT_EQ(second.out, c.out);
        EXPECT_NE(second.err.find(c.error), std::string::npos) << second.err;
    }
    // The port refusal came before the other folder's store was even opened.
    EXPECT_FALSE(std::filesystem::exists(other.path() / "quorvane.db"));

    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn, "SELECT status FROM briefs", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "writing");
    sqlite3_finalize(stmt);
    sqlite3_close(conn);

    auto asked = std::chrono::steady_clock::now();
    first.signal(SIGTERM);
    EXPECT_EQ(first.exit_status(), std::optional<int>(0));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    Program again({"--data-dir", data, "--port", "0", "--no-browser", "--no-window"});
    ASSERT_TRUE(again.read_until([&] { return again.out.find(serving) != std::string::npos; }));
    EXPECT_NE(again.out.find(serving), std::string::npos)
        << "the lock went with the first: " << again.err;
    again.signal(SIGINT);
    EXPECT_EQ(again.exit_status(), std::optional<int>(0));
}

// The probe's bodies: about 60,000 levels of arrays or objects, as a whole argument or inside
// the member a command reads, once killed the program with a stack overflow.
TEST(QuorvaneProgram, ArgumentsNestedTooDeeplyAreRefusedAndTheProgramGoesOnServing) {
    TempFolder dir;
    Program program({"--data-dir", (dir.path() / "data").string(), "--port", "0", "--no-browser",
                     "--no-window"});
    ASSERT_TRUE(program.started());
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
    std::smatch m;
    ASSERT_TRUE(program.read_until([&] { return std::regex_search(program.out, m, address); }))
        << program.err;
    ASSERT_TRUE(std::regex_search(program.out, m, address)) << program.out << program.err;
    const int port = std::stoi(m[1]);
    const std::string token = m[2];

    auto deep = [](size_t depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
        std::string out;
        for (size_t i = 0; i < depth; ++i) out += open;
        out += inner;
        for (size_t i = 0; i < depth; ++i) out += close;
        return out;
    };
    const std::string arrays = deep(60000, "[", "", "]");
    const std::string objects = deep(60000, R"({"a":)", "1", "}");
    struct Case {
        std::string command, body;
    };
    std::vector<Case> cases;
    for (const char* command :
         {"save_site", "update_article", "save_template", "set_template_data", "save_pipeline"}) {
        cases.push_back({command, arrays});
        cases.push_back({command, objects});
    }
    cases.push_back({"save_site", R"({"site":{"name":"x","settings":)" + arrays + "}}"});
    cases.push_back({"update_article", R"({"article":{"id":1,"faq_items":)" + objects + "}}"});
    cases.push_back({"save_template", R"({"template":{"name":"t","fields":)" + arrays + "}}"});
    cases.push_back({"set_template_data", R"({"briefId":1,"data":)" + objects + "}"});
    cases.push_back({"save_pipeline", R"({"kind":"article","steps":)" + arrays + "}"});

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.body.substr(0, 40));
        auto res = client.Post("/api/invoke/" + c.command, headers, c.body, "application/json");
        ASSERT_TRUE(res) << "no answer: " << httplib::to_string(res.error()) << "\n" << program.err;
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(res->body, R"("The request is nested too deeply.")");
    }
    auto sites = client.Post("/api/invoke/list_sites", headers, "{}", "application/json");
    ASSERT_TRUE(sites);
    EXPECT_EQ(sites->status, 200);
    EXPECT_EQ(sites->body, "[]");
    program.signal(SIGTERM);
    EXPECT_EQ(program.exit_status(), std::optional<int>(0));
}

} // namespace
} // namespace qv::testing
