#include "shell/bridge.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "commands/readers.h"
#include "commands/responders.h"
#include "fakes/page_events.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

class TestApp final : public App {
public:
    explicit TestApp(EventHub& hub) : hub_(hub) {}
    void emit(std::string_view event, const nlohmann::json& payload) override {
        hub_.broadcast(event, json_dump(payload));
    }
    void spawn(std::function<void()>) override {}
    const Folders& folders() const override { return folders_; }

private:
    EventHub& hub_;
    Folders folders_;
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        table.add({"get_brief", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                       QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                       return respond_value(Json{{"id", id}});
                   }});
        table.add({"delete_brief", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                       QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                       (void)id;
                       return respond_unit(Ok());
                   }});
        table.add({"get_article", Runs::Immediate, [](const CommandCall&) -> Result<Answer> {
                       throw std::runtime_error("broken");
                   }});
        // A background command that takes `id` and answers it after `id` % 1000 milliseconds.
        table.add(
            {"test_site", Runs::Background, [this](const CommandCall& call) -> Result<Answer> {
                 QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                 running++;
                 std::this_thread::sleep_for(std::chrono::milliseconds(id % 1000));
                 running--;
                 if (id < 0) return Error("Site not found");
                 return respond_id(id);
             }});
        ASSERT_TRUE(bridge.start().ok());
    }

    httplib::Result post(const std::string& command, const std::string& body,
                         httplib::Headers headers = {}) {
        httplib::Client c("127.0.0.1", bridge.port());
        c.set_read_timeout(30, 0);
        headers.emplace("Authorization", "Bearer " + bridge.token());
        return c.Post(("/api/invoke/" + command).c_str(), headers, body, "application/json");
    }

    CommandTable table;
    StateRegistry states;
    EventHub hub;
    TestApp app{hub};
    WorkerPool pool{32};
    std::atomic<int> running{0};
    Bridge bridge{table, states, app, pool, hub, ui_files(), {.port = 0, .test_hooks = true}};
};

TEST_F(BridgeTest, AnswersNamesArgumentsAndResultKindsAsTheTableSays) {
    struct Case {
        std::string command, body;
        int status;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"get_brief", R"({"id":3})", 200, R"({"id":3})"},
        {"get_brief", R"({"id":3,"extra":true})", 200, R"({"id":3})"},
        {"get_brief", R"({"id":9223372036854775807})", 200, R"({"id":9223372036854775807})"},
        {"List_sites", "{}", 400, R"("Command List_sites not found")"},
        {"list_sites%20", "{}", 400, R"("Command list_sites  not found")"},
        {"get_brief", "{}", 400, R"("command get_brief missing required key id")"},
        {"get_brief", "[]", 400, R"("command get_brief missing required key id")"},
        {"get_brief", R"({"id":"5"})", 400,
         R"("invalid args `id` for command `get_brief`: invalid type: string \"5\", expected i64")"},
        {"get_brief", R"({"id":5.0})", 400,
         R"("invalid args `id` for command `get_brief`: invalid type: floating point `5.0`, expected i64")"},
        {"get_brief", R"({"id":9223372036854775808})", 400,
         R"("invalid args `id` for command `get_brief`: invalid value: integer `9223372036854775808`, expected i64")"},
        {"get_brief", "not json", 400,
         R"("command get_brief expected a value for key id but the IPC call used a bytes payload")"},
        {"delete_brief", R"({"id":1})", 200, "null"},
        {"get_article", "{}", 400, R"("The command get_article failed unexpectedly: broken")"},
        {"test_site", R"({"id":7})", 200, "7"}, // no event stream named: the call waits
        {"test_site", R"({"id":-1})", 400, R"("Site not found")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.body);
        auto res = post(c.command, c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->body, c.answer);
    }
}

TEST_F(BridgeTest, RefusesCallersWithoutTokenForeignHostsAndOrigins) {
    httplib::Client c("127.0.0.1", bridge.port());
    const std::string port = std::to_string(bridge.port());
    const std::string bearer = "Bearer " + bridge.token();

    auto no_token = c.Post("/api/invoke/get_brief", R"({"id":1})", "application/json");
    ASSERT_TRUE(no_token);
    EXPECT_EQ(no_token->status, 401);

    auto wrong_token = c.Post("/api/invoke/get_brief", {{"Authorization", "Bearer 00"}},
                              R"({"id":1})", "application/json");
    EXPECT_EQ(wrong_token->status, 401);

    // DNS rebinding: a foreign name that resolves to 127.0.0.1 carries its own Host.
    auto rebinding = c.Post("/api/invoke/get_brief",
                            {{"Authorization", bearer}, {"Host", "attacker.test:" + port}},
                            R"({"id":1})", "application/json");
    EXPECT_EQ(rebinding->status, 403);

    auto foreign_origin = c.Post("/api/invoke/get_brief",
                                 {{"Authorization", bearer}, {"Origin", "https://attacker.test"}},
                                 R"({"id":1})", "application/json");
    EXPECT_EQ(foreign_origin->status, 403);

    auto own_origin = c.Post("/api/invoke/get_brief",
                             {{"Authorization", bearer}, {"Origin", "http://127.0.0.1:" + port}},
                             R"({"id":1})", "application/json");
    EXPECT_EQ(own_origin->status, 200);

    auto page_without_token = c.Get("/");
    EXPECT_EQ(page_without_token->status, 401);
    auto events_without_token = c.Get("/api/events?stream=abc");
    EXPECT_EQ(events_without_token->status, 401);
}

TEST_F(BridgeTest, TokenIsHandedOverOnceAsAStrictHttpOnlyCookie) {
    httplib::Client c("127.0.0.1", bridge.port());
    auto bad = c.Get("/?token=abc");
    EXPECT_EQ(bad->status, 403);

    auto handover = c.Get(("/?token=" + bridge.token()).c_str());
    ASSERT_EQ(handover->status, 302);
    EXPECT_EQ(handover->get_header_value("Location"), "/");
    std::string cookie = handover->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("qv_token=" + bridge.token()), std::string::npos);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

    auto page = c.Get("/", {{"Cookie", "other=1; qv_token=" + bridge.token()}});
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
    std::string csp = page->get_header_value("Content-Security-Policy");
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
    EXPECT_EQ(csp.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
    EXPECT_NE(page->body.find("<html"), std::string::npos);

    auto missing = c.Get("/assets/none.js", {{"Cookie", "qv_token=" + bridge.token()}});
    EXPECT_EQ(missing->status, 404);
}

TEST_F(BridgeTest, HundredConcurrentBackgroundCallsEachAnswerOnceOnTheirStream) {
    PageEvents page(bridge.port(), bridge.token(), "page1");
    ASSERT_TRUE(page.connected());

    constexpr int k_calls = 100;
    std::vector<std::thread> callers;
    std::mutex ids_mutex;
    std::map<std::string, int64_t> call_ids; // call id -> the id argument sent
    for (int i = 0; i < k_calls; ++i) {
        callers.emplace_back([&, i] {
            int64_t arg = 1000 * i + (i % 7) * 5; // answers after 0 to 30 ms
            auto res =
                post("test_site", Json{{"id", arg}}.dump(), {{"X-Quorvane-Stream", "page1"}});
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 202);
            std::lock_guard lock(ids_mutex);
            call_ids[Json::parse(res->body).at("id").get<std::string>()] = arg;
        });
    }
    for (auto& t : callers) t.join();
    ASSERT_EQ(call_ids.size(), size_t(k_calls));

    auto answers = [](const auto& events) {
        return std::count_if(events.begin(), events.end(),
                             [](const auto& e) { return e.first == "answer"; });
    };
    ASSERT_TRUE(page.wait_until([&](const auto& ev) { return answers(ev) >= k_calls; }));
    std::this_thread::sleep_for(100ms); // a duplicate would arrive within this time
    std::map<std::string, int> seen;
    for (const auto& [event, data] : page.events()) {
        if (event != "answer") continue;
        Json answer = Json::parse(data);
        std::string id = answer.at("id").get<std::string>();
        seen[id]++;
        ASSERT_TRUE(call_ids.count(id)) << data;
        EXPECT_TRUE(answer.at("ok").get<bool>());
        EXPECT_EQ(answer.at("value"), call_ids[id]);
    }
    EXPECT_EQ(seen.size(), size_t(k_calls));
    for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << id;
}

TEST_F(BridgeTest, PageKeepsWorkingWhileTenSlowBackgroundCallsRun) {
    PageEvents page(bridge.port(), bridge.token(), "slow-page");
    ASSERT_TRUE(page.connected());
    for (int i = 0; i < 10; ++i) {
        auto res = post("test_site", R"({"id":900})", {{"X-Quorvane-Stream", "slow-page"}});
        ASSERT_EQ(res->status, 202);
    }
    // The slow calls are all under way; immediate calls still answer meanwhile.
    for (int i = 0; i < 50 && running < 10; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(running.load(), 10);
    for (int i = 0; i < 5; ++i) {
        auto res = post("get_brief", R"({"id":1})");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    EXPECT_GT(running.load(), 0) << "the immediate calls should not have waited for the slow ones";
    ASSERT_TRUE(page.wait_until([](const auto& ev) { return ev.size() >= 10; }));
}

TEST_F(BridgeTest, AnswersWaitForAStreamThatConnectsLateAndChangesReachEveryPage) {
    // The call names a stream that is not connected yet: its answer is kept for it.
    auto res = post("test_site", R"({"id":1})", {{"X-Quorvane-Stream", "late"}});
    ASSERT_EQ(res->status, 202);
    std::this_thread::sleep_for(50ms);
    PageEvents late(bridge.port(), bridge.token(), "late");
    PageEvents other(bridge.port(), bridge.token(), "other");
    ASSERT_TRUE(late.wait_until([](const auto& ev) { return !ev.empty(); }));
    EXPECT_EQ(late.events().front().first, "answer");
    ASSERT_TRUE(other.connected());

    httplib::Client c("127.0.0.1", bridge.port());
    auto hook = c.Post("/api/test/data-changed", {{"Authorization", "Bearer " + bridge.token()}},
                       "", "application/json");
    EXPECT_EQ(hook->status, 204);
    auto changed = [](const auto& ev) {
        return std::any_of(ev.begin(), ev.end(), [](const auto& e) {
            return e.first == "data-changed" && e.second == "null";
        });
    };
    EXPECT_TRUE(late.wait_until(changed));
    EXPECT_TRUE(other.wait_until(changed));
}

TEST_F(BridgeTest, OversizedBodiesAndVanishingClientsLeaveTheBridgeServing) {
    std::string huge(Bridge::k_max_body + 1, ' ');
    auto too_big = post("get_brief", huge);
    if (too_big) { // the server may also close the connection instead
        EXPECT_EQ(too_big->status, 413);
    }

    {
        // A client that gives up in the middle of a slow call.
        httplib::Client c("127.0.0.1", bridge.port());
        c.set_read_timeout(0, 50000);
        auto gone =
            c.Post("/api/invoke/test_site?wait=1", {{"Authorization", "Bearer " + bridge.token()}},
                   R"({"id":300})", "application/json");
        EXPECT_FALSE(gone);
    }
    auto after = post("get_brief", R"({"id":2})");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_EQ(after->body, R"({"id":2})");
}

TEST(BridgeStart, PortInUseIsAClearError) {
    CommandTable table;
    StateRegistry states;
    EventHub hub;
    TestApp app(hub);
    WorkerPool pool(2);
    Bridge first(table, states, app, pool, hub, ui_files(), {.port = 0});
    ASSERT_TRUE(first.start().ok());
    Bridge second(table, states, app, pool, hub, ui_files(), {.port = first.port()});
    auto started = second.start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "Port " + std::to_string(first.port()) +
                                   " is already in use; start Quorvane with --port N to use "
                                   "another port.");
}

} // namespace
} // namespace qv
