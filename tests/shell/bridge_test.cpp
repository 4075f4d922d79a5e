#include "shell/bridge.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "commands/readers.h"
#include "commands/responders.h"
#include "fakes/page_events.h"
#include "fakes/raw_connection.h"
#include "platform/crypto.h"
#include "platform/text_buffers.h"
#include "shell/present.h"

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

// A JSON string of `size` bytes (at least 2) in which a byte out of place, lost or doubled
// shows: the letters cycle with a period that no write size divides.
std::string placed_text(size_t size) {
    static constexpr std::string_view k_letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.";
    std::string text(size, '"');
    for (size_t i = 1; i + 1 < size; ++i) text[i] = k_letters[(i * 7 + i / 4093) % 61];
    return text;
}

// The answers in `bytes`, one after another as a kept-alive connection receives them: status
// line and body of each.
std::vector<std::pair<std::string, std::string>> split_answers(std::string_view bytes) {
    std::vector<std::pair<std::string, std::string>> answers;
    while (!bytes.empty()) {
        auto head_end = bytes.find("\r\n\r\n");
        if (head_end == std::string_view::npos) break;
        std::string_view head = bytes.substr(0, head_end);
        auto length_at = head.find("\r\nContent-Length: ");
        if (length_at == std::string_view::npos) break;
        size_t length = std::stoul(std::string(head.substr(length_at + 18)));
        if (bytes.size() < head_end + 4 + length) break;
        answers.emplace_back(std::string(head.substr(0, head.find("\r\n"))),
                             std::string(bytes.substr(head_end + 4, length)));
        bytes.remove_prefix(head_end + 4 + length);
    }
    return answers;
}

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
        // Answers a JSON text of `id` bytes whose every byte depends on its place.
        table.add({"list_articles", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                       QV_ASSIGN_OR_RETURN(int64_t size, read_int_arg(call, "id"));
                       return respond_json_text(placed_text(static_cast<size_t>(size)));
                   }});
        // Sends its text in |id| pieces ("[1", ",2", ...): after the first it waits until the test
        // has read that piece (at most 5 s). A positive `id` then answers the closing bracket, a
        // negative one fails; 0 fails before sending anything.
        table.add(
            {"list_briefs", Runs::Immediate, [this](const CommandCall& call) -> Result<Answer> {
                 QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                 AnswerPieces* pieces = call.answer_pieces();
                 if (id == 0) return Error("Site not found");
                 std::string whole;
                 for (int64_t i = 1; i <= std::abs(id); ++i) {
                     std::string piece = (i == 1 ? "[" : ",") + std::to_string(i);
                     if (pieces)
                         pieces->send(piece);
                     else
                         whole += piece;
                     if (i == 1)
                         first_piece_read_in_time =
                             first_piece_read.wait_for(5s) == std::future_status::ready;
                 }
                 if (id < 0) return Error("Site not found");
                 return respond_json_text(whole + "]");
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
    std::promise<void> first_piece_seen;
    std::shared_future<void> first_piece_read = first_piece_seen.get_future().share();
    std::atomic<bool> first_piece_read_in_time{false};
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

    auto events_without_token = c.Get("/api/events?stream=abc");
    EXPECT_EQ(events_without_token->status, 401);
    // The page's files load without the token, but only on the program's own Host.
    auto page_rebound = c.Get("/", {{"Host", "attacker.test:" + port}});
    EXPECT_EQ(page_rebound->status, 403);
}

// The page's files load without a token (a page sends it with its calls, which a script or font
// load cannot); the page is opened with the token in its fragment, which no request carries.
// Everything under /api/ needs the token in its header: a cookie, which the browser would send
// to every server on 127.0.0.1, counts for nothing, and one that an earlier version set is
// expired.
TEST_F(BridgeTest, TheTokenCountsOnlyInItsHeaderAndAnOldCookieIsExpired) {
    httplib::Client c("127.0.0.1", bridge.port());
    EXPECT_EQ(bridge.address(),
              "http://127.0.0.1:" + std::to_string(bridge.port()) + "/#token=" + bridge.token());
    for (const char* path : {"/", "/index.html", "/?token=abc"}) {
        SCOPED_TRACE(path);
        auto page = c.Get(path);
        ASSERT_EQ(page->status, 200);
        EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
        EXPECT_NE(page->body.find("<html"), std::string::npos);
        EXPECT_FALSE(page->has_header("Set-Cookie"));
        EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(page->get_header_value("Cross-Origin-Resource-Policy"), "same-origin");
        std::string csp = page->get_header_value("Content-Security-Policy");
        EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
        EXPECT_EQ(csp.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
    }
    EXPECT_EQ(c.Get("/assets/none.js")->status, 404);

    const httplib::Headers cookie{{"Cookie", "other=1; qv_token=" + bridge.token()}};
    const std::string expired = "qv_token=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";
    auto call = c.Post("/api/invoke/get_brief", cookie, R"({"id":1})", "application/json");
    EXPECT_EQ(call->status, 401);
    EXPECT_EQ(call->get_header_value("Set-Cookie"), expired);
    auto events = c.Get("/api/events?stream=abc", cookie);
    EXPECT_EQ(events->status, 401);
    auto page = c.Get("/", cookie);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Set-Cookie"), expired);
    auto with_header = c.Post(
        "/api/invoke/get_brief",
        {{"Authorization", "Bearer " + bridge.token()}, {"Cookie", "qv_token=" + bridge.token()}},
        R"({"id":1})", "application/json");
    EXPECT_EQ(with_header->status, 200);
    EXPECT_EQ(with_header->get_header_value("Set-Cookie"), expired);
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

TEST_F(BridgeTest, TheMemoryHookGivesTheAllocatorsLiveFigures) {
    httplib::Client c("127.0.0.1", bridge.port());
    const httplib::Headers auth{{"Authorization", "Bearer " + bridge.token()}};
    EXPECT_EQ(c.Get("/api/test/memory")->status, 401);
    auto figures = [&] {
        auto res = c.Get("/api/test/memory", auth);
        EXPECT_EQ(res->status, 200);
        return Json::parse(res->body);
    };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const Json before = figures();
    // A block this large held while the figures are read shows: as a mapping of its own, or in
    // an arena whose free top already had room for it (after earlier tests in this process).
    std::vector<char> held(size_t{16} << 20, 'x');
    const Json during = figures();
    sqlite3_close(db);
    EXPECT_GE(before.at("arenas").get<int>(), 1);
    EXPECT_GT(before.at("in_use_bytes").get<double>(), 0);
    EXPECT_GT(before.at("sqlite_bytes").get<double>(), 0);
    auto held_bytes = [](const Json& f) {
        return f.at("mapped_bytes").get<double>() + f.at("in_use_bytes").get<double>();
    };
    EXPECT_GE(held_bytes(during) - held_bytes(before), static_cast<double>(held.size()));
}

TEST_F(BridgeTest, OversizedBodiesAndVanishingClientsLeaveTheBridgeServing) {
    std::string huge(Bridge::k_max_body + 1, ' ');
    auto too_big = post("get_brief", huge);
    if (too_big) { // the server may also close the connection instead
        EXPECT_EQ(too_big->status, 413);
        EXPECT_EQ(too_big->body,
                  R"("The request is larger than 64 MB, more than any command takes.")");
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

TEST_F(BridgeTest, LargeAnswersArriveWholeAndInOrderOverOneKeptAliveConnection) {
    // Sizes around the bridge's 64 KB write step, and a list of several megabytes.
    const std::vector<size_t> sizes = {2, 65535, 65536, 65537, 131072, 3 * 1024 * 1024 + 17};
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
    RawConnection connection(bridge.port());
    bool kept_seen = false;
    for (size_t i = 0; i < sizes.size(); ++i) {
        size_t size = sizes[i];
        std::string body = R"({"id":)" + std::to_string(size) + "}";
        ASSERT_TRUE(connection.send("POST /api/invoke/list_articles HTTP/1.1\r\n" + host +
                                    "Authorization: Bearer " + bridge.token() +
                                    "\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n\r\n" + body));
        // Each answer is read before the next call, so the calls share the one connection.
        auto give_up = std::chrono::steady_clock::now() + 20s;
        while (split_answers(connection.received()).size() <= i &&
               std::chrono::steady_clock::now() < give_up) {
            connection.read_more(100ms);
            kept_seen = kept_seen || kept_text_bytes() >= sizes.back();
        }
    }
    auto answers = split_answers(connection.received());
    ASSERT_EQ(answers.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(answers[i].first, "HTTP/1.1 200 OK");
        EXPECT_TRUE(answers[i].second == placed_text(sizes[i]))
            << "the answer of " << sizes[i] << " bytes arrived as " << answers[i].second.size()
            << " other bytes";
    }
    EXPECT_FALSE(connection.closed_within(0ms)); // kept alive after the last
    // The sent list's buffer was kept for the next large answer: once the server has written
    // the last byte, for half a second, while this client was still reading.
    auto until = std::chrono::steady_clock::now() + 300ms;
    while (!kept_seen && std::chrono::steady_clock::now() < until) {
        kept_seen = kept_text_bytes() >= sizes.back();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(kept_seen);
}

TEST_F(BridgeTest, RequestsSentInARowOnOneConnectionAreAnsweredInOrder) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
    auto request = [&](int id) {
        std::string body = R"({"id":)" + std::to_string(id) + "}";
        return "POST /api/invoke/get_brief HTTP/1.1\r\n" + host + "Authorization: Bearer " +
               bridge.token() + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body;
    };
    auto answers_within = [](RawConnection& c, size_t count) {
        auto give_up = std::chrono::steady_clock::now() + 5s;
        while (split_answers(c.received()).size() < count &&
               std::chrono::steady_clock::now() < give_up)
            c.read_more(100ms);
        return split_answers(c.received());
    };
    RawConnection connection(bridge.port());
    // Two whole requests and the first half of a third in one write; the rest of the third after
    // the first two are answered.
    std::string third = request(3);
    ASSERT_TRUE(connection.send(request(1) + request(2) + third.substr(0, 40)));
    auto first_two = answers_within(connection, 2);
    ASSERT_EQ(first_two.size(), 2u) << connection.received();
    ASSERT_TRUE(connection.send(third.substr(40)));
    auto all = answers_within(connection, 3);
    ASSERT_EQ(all.size(), 3u) << connection.received();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(all[static_cast<size_t>(i)].first, "HTTP/1.1 200 OK");
        EXPECT_EQ(all[static_cast<size_t>(i)].second, R"({"id":)" + std::to_string(i + 1) + "}");
    }
    EXPECT_FALSE(connection.closed_within(0ms));
}

// The body of a chunked answer at the start of `bytes`, its head (lower case) and whether its last
// chunk has come.
struct Chunked {
    std::string head, body;
    bool ended = false;
};

Chunked read_chunked(std::string_view bytes) {
    Chunked out;
    auto head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return out;
    for (char c : bytes.substr(0, head_end))
        out.head += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bytes.remove_prefix(head_end + 4);
    for (;;) {
        auto line_end = bytes.find("\r\n");
        if (line_end == std::string_view::npos) return out;
        size_t size = std::stoul(std::string(bytes.substr(0, line_end)), nullptr, 16);
        if (bytes.size() < line_end + 2 + size + 2) return out;
        if (size == 0) {
            out.ended = true;
            return out;
        }
        out.body.append(bytes.substr(line_end + 2, size));
        bytes.remove_prefix(line_end + 2 + size + 2);
    }
}

TEST_F(BridgeTest, ALongAnswerGoesOutInChunksAsItsCommandSendsItsPieces) {
    for (int64_t id : {3, -3}) {
        SCOPED_TRACE(id);
        RawConnection connection(bridge.port());
        std::string body = R"({"id":)" + std::to_string(id) + "}";
        // A browser's Accept-Encoding: the chunks still go out as they are, uncompressed.
        ASSERT_TRUE(connection.send(
            "POST /api/invoke/list_briefs HTTP/1.1\r\nHost: 127.0.0.1:" +
            std::to_string(bridge.port()) + "\r\nAuthorization: Bearer " + bridge.token() +
            "\r\nAccept-Encoding: gzip, deflate, br, zstd\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body));
        // The first piece arrives while its command still waits for it to be read.
        auto give_up = std::chrono::steady_clock::now() + 3s;
        while (read_chunked(connection.received()).body.find("[1") == std::string::npos &&
               std::chrono::steady_clock::now() < give_up)
            connection.read_more(50ms);
        ASSERT_EQ(read_chunked(connection.received()).body, "[1") << connection.received();
        first_piece_seen.set_value();
        give_up = std::chrono::steady_clock::now() + 5s;
        while (!read_chunked(connection.received()).ended &&
               std::chrono::steady_clock::now() < give_up)
            connection.read_more(50ms);
        Chunked answer = read_chunked(connection.received());
        ASSERT_TRUE(answer.ended) << connection.received();
        EXPECT_TRUE(first_piece_read_in_time);
        EXPECT_EQ(answer.head.rfind("http/1.1 200 ok", 0), 0u) << answer.head;
        EXPECT_NE(answer.head.find("transfer-encoding: chunked"), std::string::npos) << answer.head;
        EXPECT_EQ(answer.head.find("content-encoding"), std::string::npos) << answer.head;
        // A command that fails part way ends its rows with the mark and its error's 400 body.
        EXPECT_EQ(answer.body, id > 0 ? std::string("[1,2,3]")
                                      : "[1,2,3" + std::string(Bridge::k_failed_after_pieces) +
                                            R"("Site not found")");
        EXPECT_FALSE(connection.closed_within(0ms)); // kept alive
        first_piece_seen = std::promise<void>();
        first_piece_read = first_piece_seen.get_future().share();
        first_piece_read_in_time = false;
    }
    // Failing before any piece is the plain 400 of any command.
    auto failed = post("list_briefs", R"({"id":0})");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 400);
    EXPECT_EQ(failed->body, R"("Site not found")");
    EXPECT_TRUE(failed->has_header("Content-Length"));
}

// The answers a raw connection gets for `bytes` until the bridge closes it (or 5 s pass), and
// whether it closed.
struct RawOutcome {
    std::vector<std::pair<std::string, std::string>> answers;
    std::string received;
    bool closed;
};

RawOutcome send_raw(int port, const std::string& bytes) {
    RawConnection connection(port);
    connection.send(bytes); // the bridge may close before it has read everything
    bool closed = connection.closed_within(5s);
    return {split_answers(connection.received()), connection.received(), closed};
}

TEST_F(BridgeTest, FramingThatCouldBeReadTwoWaysIsRefusedAndEndsTheConnection) {
    const std::string start =
        "POST /api/invoke/get_brief HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge.port()) +
        "\r\nAuthorization: Bearer " + bridge.token() + "\r\n";
    // A whole second request: were the framing read another way, it would be answered too.
    const std::string smuggled = start + "Content-Length: 9\r\n\r\n" + R"({"id":77})";
    const std::string refused = R"("The request's length or encoding is not valid.")";
    struct Case {
        const char* what;
        std::string headers;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"length and chunked", "Content-Length: 8\r\nTransfer-Encoding: chunked\r\n",
         "8\r\n{\"id\":1}\r\n0\r\n\r\n"},
        {"two lengths", "Content-Length: 8\r\nContent-Length: 100\r\n", R"({"id":1})"},
        {"the same length twice", "Content-Length: 8\r\nContent-Length: 8\r\n", R"({"id":1})"},
        {"a signed length", "Content-Length: +8\r\n", R"({"id":1})"},
        {"a length list", "Content-Length: 8, 8\r\n", R"({"id":1})"},
        {"a hexadecimal length", "Content-Length: 0x8\r\n", R"({"id":1})"},
        {"an escaped length", "Content-Length: %38\r\n", R"({"id":1})"},
        {"a space before the colon", "Content-Length : 8\r\n", R"({"id":1})"},
        {"a folded header", "X-Note: a\r\n Content-Length: 8\r\n", R"({"id":1})"},
        {"a line ended by LF alone", "X-Note: a\nContent-Length: 8\r\n", R"({"id":1})"},
        {"a line without a colon", "Content-Length 8\r\n", R"({"id":1})"},
        {"another coding", "Transfer-Encoding: gzip, chunked\r\n", "8\r\n{\"id\":1}\r\n0\r\n\r\n"},
        {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
         "8\r\n{\"id\":1}\r\n0\r\n\r\n"},
        {"chunk size 0x8", "Transfer-Encoding: chunked\r\n", "0x8\r\n{\"id\":1}\r\n0\r\n\r\n"},
        {"chunk size +8", "Transfer-Encoding: chunked\r\n", "+8\r\n{\"id\":1}\r\n0\r\n\r\n"},
        {"chunk size 1_0", "Transfer-Encoding: chunked\r\n",
         "1_0\r\n{\"id\":1}        \r\n0\r\n\r\n"},
        {"chunk size with a space", "Transfer-Encoding: chunked\r\n",
         "8 \r\n{\"id\":1}\r\n0\r\n\r\n"},
        {"a chunk without its CRLF", "Transfer-Encoding: chunked\r\n",
         "8\r\n{\"id\":1}XY0\r\n\r\n"},
        {"a trailer", "Transfer-Encoding: chunked\r\n", "8\r\n{\"id\":1}\r\n0\r\nX-T: 1\r\n\r\n"},
    };
    for (const auto& c : cases) {
        auto outcome = send_raw(bridge.port(), start + c.headers + "\r\n" + c.body + smuggled);
        EXPECT_TRUE(outcome.closed) << c.what;
        ASSERT_EQ(outcome.answers.size(), 1u) << c.what << "\n" << outcome.received;
        EXPECT_EQ(outcome.answers[0].first, "HTTP/1.1 400 Bad Request") << c.what;
        EXPECT_EQ(outcome.answers[0].second, refused) << c.what;
    }

    // Plain forms keep the connection: each request and the one after it are answered.
    const std::vector<Case> plain = {
        {"a length", "Content-Length: 8\r\n", R"({"id":1})"},
        {"a length with spaces around it", "Content-Length:   8  \r\n", R"({"id":1})"},
        {"chunked", "Transfer-Encoding: chunked\r\n", "3\r\n{\"i\r\n5\r\nd\":1}\r\n0\r\n\r\n"},
        {"chunked in other case, with an extension", "transfer-encoding: Chunked\r\n",
         "8;note=x\r\n{\"id\":1}\r\n0\r\n\r\n"},
    };
    for (const auto& c : plain) {
        RawConnection connection(bridge.port());
        ASSERT_TRUE(connection.send(start + c.headers + "\r\n" + c.body + smuggled)) << c.what;
        auto give_up = std::chrono::steady_clock::now() + 5s;
        while (split_answers(connection.received()).size() < 2 &&
               std::chrono::steady_clock::now() < give_up)
            connection.read_more(100ms);
        auto answers = split_answers(connection.received());
        ASSERT_EQ(answers.size(), 2u) << c.what << "\n" << connection.received();
        EXPECT_EQ(answers[0].second, R"({"id":1})") << c.what;
        EXPECT_EQ(answers[1].second, R"({"id":77})") << c.what;
        EXPECT_FALSE(connection.closed_within(0ms)) << c.what;
    }
}

TEST_F(BridgeTest, ARefusedRequestsBodyIsNeverReadAsARequest) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
    const std::string bearer = "Authorization: Bearer " + bridge.token() + "\r\n";
    // A whole request with the token, as the body of the refused one.
    const std::string inner = "POST /api/invoke/get_brief HTTP/1.1\r\n" + host + bearer +
                              "Content-Length: 9\r\n\r\n" + R"({"id":77})";
    const std::string length = "Content-Length: " + std::to_string(inner.size()) + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"no token", "POST /api/invoke/get_brief HTTP/1.1\r\n" + host + length,
         "HTTP/1.1 401 Unauthorized"},
        {"a wrong token",
         "POST /api/invoke/get_brief HTTP/1.1\r\n" + host + "Authorization: Bearer 00\r\n" + length,
         "HTTP/1.1 401 Unauthorized"},
        {"a foreign origin",
         "POST /api/invoke/get_brief HTTP/1.1\r\n" + host + bearer +
             "Origin: https://attacker.test\r\n" + length,
         "HTTP/1.1 403 Forbidden"},
        {"a GET with a body", "GET /api/events?stream=! HTTP/1.1\r\n" + host + bearer + length,
         "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        // The request, its body, and one more request after it on the same connection.
        auto outcome = send_raw(bridge.port(), c.head + "\r\n" + inner + inner);
        EXPECT_TRUE(outcome.closed) << c.what;
        ASSERT_EQ(outcome.answers.size(), 1u) << c.what << "\n" << outcome.received;
        EXPECT_EQ(outcome.answers[0].first, c.status) << c.what;
        EXPECT_NE(outcome.received.find("\r\nConnection: close\r\n"), std::string::npos)
            << c.what << "\n"
            << outcome.received;
        EXPECT_EQ(outcome.received.find("Keep-Alive"), std::string::npos) << c.what;
    }

    // A client that waits for "100 Continue" learns of the refusal first and sends no body.
    {
        RawConnection asking(bridge.port());
        ASSERT_TRUE(asking.send("POST /api/invoke/get_brief HTTP/1.1\r\n" + host + length +
                                "Expect: 100-continue\r\n\r\n"));
        ASSERT_TRUE(asking.read_until("\r\n\r\n", 5s)) << asking.received();
        EXPECT_EQ(asking.received().rfind("HTTP/1.1 401 ", 0), 0u) << asking.received();
        asking.send(inner); // sent anyway, as curl does after a second
        EXPECT_TRUE(asking.closed_within(5s));
        EXPECT_EQ(split_answers(asking.received()).size(), 1u) << asking.received();
        EXPECT_EQ(asking.received().find("100 Continue"), std::string::npos);
    }
    // With the token, the invitation comes and the body is answered.
    {
        RawConnection asking(bridge.port());
        ASSERT_TRUE(asking.send("POST /api/invoke/get_brief HTTP/1.1\r\n" + host + bearer +
                                "Content-Length: 8\r\nExpect: 100-continue\r\n\r\n"));
        ASSERT_TRUE(asking.read_until("HTTP/1.1 100 Continue\r\n\r\n", 5s)) << asking.received();
        ASSERT_TRUE(asking.send(R"({"id":5})"));
        ASSERT_TRUE(asking.read_until(R"({"id":5})", 5s)) << asking.received();
    }
    // After the refusals the bridge serves as before.
    auto after = post("get_brief", R"({"id":6})");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

std::string nested(size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string out;
    out.reserve(depth * (open.size() + close.size()) + inner.size());
    for (size_t i = 0; i < depth; ++i) out += open;
    out += inner;
    for (size_t i = 0; i < depth; ++i) out += close;
    return out;
}

TEST_F(BridgeTest, ArgumentsNestedDeeperThan256LevelsAreRefusedBeforeTheCommandRuns) {
    const std::string refused = R"("The request is nested too deeply.")";
    struct Case {
        std::string what, body;
        int status;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"60,000 arrays", nested(60000, "[", "", "]"), 400, refused},
        {"60,000 objects", nested(60000, R"({"a":)", "1", "}"), 400, refused},
        {"deep inside a member", R"({"id":1,"x":)" + nested(60000, "[", "", "]") + "}", 400,
         refused},
        {"never closed", std::string(100000, '['), 400, refused},
        {"257 levels", R"({"id":1,"x":)" + nested(256, "[", "", "]") + "}", 400, refused},
        {"256 levels", R"({"id":1,"x":)" + nested(255, "[", "", "]") + "}", 200, R"({"id":1})"},
        {"brackets in a string", R"({"id":1,"x":")" + std::string(1000, '[') + R"(\"["})", 200,
         R"({"id":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = post("get_brief", c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->body, c.answer);
    }
    // A background command is refused the same way, before it is queued.
    auto background =
        post("test_site", nested(60000, "[", "", "]"), {{"X-Quorvane-Stream", "deep"}});
    ASSERT_TRUE(background);
    EXPECT_EQ(background->status, 400);
    EXPECT_EQ(background->body, refused);
}

// 200 connections that send nothing or half a head, and 200 idle event streams, held open
// together: an immediate command still answers, and the half-open ones are closed after the
// 5 s head time-out.
TEST_F(BridgeTest, HeldConnectionsAndStreamsLeaveImmediateCommandsAnswering) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> silent, partial, streams;
    for (int i = 0; i < 100; ++i) {
        silent.push_back(std::make_unique<RawConnection>(bridge.port()));
        ASSERT_TRUE(silent.back()->connected());
        partial.push_back(std::make_unique<RawConnection>(bridge.port()));
        ASSERT_TRUE(partial.back()->send("POST /api/invoke/get_brief HTTP/1.1\r\n" + host));
    }
    for (int i = 0; i < 200; ++i) {
        streams.push_back(std::make_unique<RawConnection>(bridge.port()));
        ASSERT_TRUE(streams.back()->send("GET /api/events?stream=held" + std::to_string(i) +
                                         " HTTP/1.1\r\n" + host + "Authorization: Bearer " +
                                         bridge.token() + "\r\n\r\n"));
    }
    for (auto& s : streams) ASSERT_TRUE(s->read_until(": ready", 10s)) << s->received();

    auto start = std::chrono::steady_clock::now();
    httplib::Client c("127.0.0.1", bridge.port());
    c.set_read_timeout(2, 0);
    auto res = c.Post("/api/invoke/get_brief", {{"Authorization", "Bearer " + bridge.token()}},
                      R"({"id":4})", "application/json");
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res) << "no answer while the connections are held";
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"id":4})");
    EXPECT_LT(took, 2s);

    // Half a head is answered 408 once the head time-out has passed; nothing at all is closed.
    for (auto& p : partial) {
        ASSERT_TRUE(p->closed_within(8s));
        EXPECT_EQ(p->received().rfind("HTTP/1.1 408 ", 0), 0u) << p->received();
    }
    for (auto& s : silent) {
        ASSERT_TRUE(s->closed_within(2s));
        EXPECT_EQ(s->received(), "");
    }
    for (auto& s : streams) EXPECT_FALSE(s->closed_within(0ms));
}

// Each connection the test holds is a descriptor on both ends.
bool enough_descriptors(rlim_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// `count` connections that never send a whole head: every other one sends nothing, the others
// half a head. Fewer when one could not be made or written to.
std::vector<std::unique_ptr<RawConnection>> half_open_connections(int port, int count) {
    const std::string head =
        "POST /api/invoke/get_brief HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < count; ++i) {
        auto connection = std::make_unique<RawConnection>(port);
        if (!connection->connected() || (i % 2 == 1 && !connection->send(head))) break;
        held.push_back(std::move(connection));
    }
    return held;
}

TEST_F(BridgeTest, ThousandsOfHalfOpenConnectionsLoseTheOldestAndCommandsStillAnswer) {
    if (!enough_descriptors(8192)) GTEST_SKIP() << "needs 8,192 file descriptors";
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
    RawConnection page_stream(bridge.port());
    ASSERT_TRUE(page_stream.send("GET /api/events?stream=page HTTP/1.1\r\n" + host +
                                 "Authorization: Bearer " + bridge.token() + "\r\n\r\n"));
    ASSERT_TRUE(page_stream.read_until(": ready", 5s));

    // 2,500 clients that connected and never sent a whole head: every other one sent nothing.
    auto held = half_open_connections(bridge.port(), 2500);
    ASSERT_EQ(held.size(), 2500u);

    // Each held connection once kept a thread until the 5 s head time-out, and a command waited
    // behind them for one.
    httplib::Client c("127.0.0.1", bridge.port());
    c.set_connection_timeout(2, 0);
    c.set_read_timeout(2, 0);
    auto res = c.Post("/api/invoke/get_brief", {{"Authorization", "Bearer " + bridge.token()}},
                      R"({"id":4})", "application/json");
    ASSERT_TRUE(res) << "no answer while 2,500 half-open connections are held";
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"id":4})");

    // The oldest are closed well before their head time-out, without an answer.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(held[i]->closed_within(2s)) << i;
        EXPECT_EQ(held[i]->received(), "") << i;
    }
    // The newest is kept: the rest of its head and its body get the command's answer.
    auto& newest = *held.back();
    ASSERT_TRUE(newest.send("Authorization: Bearer " + bridge.token() +
                            "\r\nContent-Length: 8\r\nConnection: close\r\n\r\n" + R"({"id":9})"));
    ASSERT_TRUE(newest.closed_within(5s));
    EXPECT_EQ(newest.received().rfind("HTTP/1.1 200 ", 0), 0u) << newest.received();
    EXPECT_NE(newest.received().find(R"({"id":9})"), std::string::npos);
    // A page's stream has sent its head; it is no waiting connection and still gets its events.
    httplib::Client hook("127.0.0.1", bridge.port());
    auto changed = hook.Post("/api/test/data-changed",
                             {{"Authorization", "Bearer " + bridge.token()}}, "", "text/plain");
    ASSERT_TRUE(changed);
    EXPECT_TRUE(page_stream.read_until("event: data-changed", 5s)) << page_stream.received();
}

size_t threads_of_this_process() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST_F(BridgeTest, ConnectionsWaitingForAHeadHoldNoThread) {
    if (!enough_descriptors(4096)) GTEST_SKIP() << "needs 4,096 file descriptors";
    ASSERT_TRUE(post("get_brief", R"({"id":1})"));
    const size_t before = threads_of_this_process();
    auto held = half_open_connections(bridge.port(), 1000);
    ASSERT_EQ(held.size(), 1000u);
    // Accepted in order, so by this answer every held connection has been taken up.
    auto res = post("get_brief", R"({"id":2})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"id":2})");
    // A thread per waiting connection would show here as hundreds more.
    EXPECT_LT(threads_of_this_process(), before + 20);
}

TEST_F(BridgeTest, RequestHeadsOverTheLimitsAreRefusedBeforeTheTokenCheck) {
    const std::string head =
        "POST /api/invoke/get_brief HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge.port()) +
        "\r\n";
    const std::string refused = "HTTP/1.1 431 ";
    {
        // Two million headers were once all parsed and kept.
        RawConnection many(bridge.port());
        std::string headers = head;
        for (int i = 0; i < 2000; ++i) headers += "X-" + std::to_string(i) + ": 1\r\n";
        many.send(headers); // the server may close before it has read them all
        ASSERT_TRUE(many.closed_within(5s));
        EXPECT_EQ(many.received().rfind(refused, 0), 0u) << many.received();
        EXPECT_NE(many.received().find(R"("The request's headers are too large.")"),
                  std::string::npos);
    }
    {
        // Lines under httplib's own 8 KB each, 80 KB together.
        RawConnection large(bridge.port());
        std::string headers = head;
        for (int i = 0; i < 20; ++i)
            headers += "X-" + std::to_string(i) + ": " + std::string(4000, 'a') + "\r\n";
        large.send(headers);
        ASSERT_TRUE(large.closed_within(5s));
        EXPECT_EQ(large.received().rfind(refused, 0), 0u) << large.received();
    }
    {
        // 100 headers, as many as are allowed, pass on to the token check and the command.
        RawConnection allowed(bridge.port());
        std::string headers = head + "Authorization: Bearer " + bridge.token() +
                              "\r\nContent-Length: 8\r\nConnection: close\r\n";
        for (int i = 0; i < 96; ++i) headers += "X-" + std::to_string(i) + ": 1\r\n";
        ASSERT_TRUE(allowed.send(headers + "\r\n" + R"({"id":5})"));
        ASSERT_TRUE(allowed.closed_within(5s));
        EXPECT_EQ(allowed.received().rfind("HTTP/1.1 200 ", 0), 0u) << allowed.received();
        EXPECT_NE(allowed.received().find(R"({"id":5})"), std::string::npos);
    }
    {
        // A head of exactly 64 KiB passes; one byte more is refused, also when the head and its
        // body arrive in one write (the limit once let a head through up to a read over it).
        const std::string base = head + "Authorization: Bearer " + bridge.token() +
                                 "\r\nContent-Length: 8\r\nConnection: close\r\n";
        for (size_t extra : {0, 1}) {
            std::string headers = base;
            const size_t want = 64 * 1024 + extra;
            for (int i = 0; headers.size() + 2 < want; ++i) {
                std::string name = "X-" + std::to_string(i) + ": ";
                size_t room = want - 2 - headers.size(); // for header lines
                size_t value = room >= name.size() + 6102 ? 6000 : room - name.size() - 2;
                headers += name + std::string(value, 'a') + "\r\n";
            }
            ASSERT_EQ(headers.size() + 2, want);
            RawConnection exact(bridge.port());
            exact.send(headers + "\r\n" + R"({"id":8})");
            ASSERT_TRUE(exact.closed_within(5s));
            EXPECT_EQ(exact.received().rfind(extra == 0 ? "HTTP/1.1 200 " : refused, 0), 0u)
                << extra << ": " << exact.received().substr(0, 200);
        }
    }
    auto after = post("get_brief", R"({"id":6})");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST_F(BridgeTest, EventStreamsAreBoundedAndAClosedOneFreesItsPlaceAtOnce) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
    auto open_stream = [&](const std::string& name) {
        auto s = std::make_unique<RawConnection>(bridge.port());
        s->send("GET /api/events?stream=" + name + " HTTP/1.1\r\n" + host +
                "Authorization: Bearer " + bridge.token() + "\r\n\r\n");
        return s;
    };
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (int i = 0; i < 256; ++i) streams.push_back(open_stream("s" + std::to_string(i)));
    for (auto& s : streams) ASSERT_TRUE(s->read_until(": ready", 10s)) << s->received();

    auto refused = open_stream("one-too-many");
    ASSERT_TRUE(refused->read_until("many", 5s)) << refused->received();
    EXPECT_EQ(refused->received().rfind("HTTP/1.1 503 ", 0), 0u) << refused->received();
    EXPECT_NE(refused->received().find(R"("Too many event streams are open.")"), std::string::npos);

    // Pages that go away free their places well before the 15 s ping would have noticed.
    for (int i = 0; i < 8; ++i) streams[i]->close();
    auto start = std::chrono::steady_clock::now();
    bool reopened = false;
    while (!reopened && std::chrono::steady_clock::now() - start < 5s) {
        auto again = open_stream("again");
        if (again->read_until("\r\n\r\n", 2s) && again->received().rfind("HTTP/1.1 200 ", 0) == 0)
            reopened = again->read_until(": ready", 1s);
        if (!reopened) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(reopened);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(BridgeStart, PortInUseIsAClearErrorUnlessItMayGiveWayToTheFallbackOrAFreePort) {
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

    // A port that was not asked for gives way to a free one.
    Bridge third(table, states, app, pool, hub, ui_files(),
                 {.port = first.port(), .free_port_when_taken = true});
    ASSERT_TRUE(third.start().ok());
    EXPECT_NE(third.port(), first.port());
    EXPECT_GT(third.port(), 0);

    // It gives way to the port it gave way to before (`fallback`, freed), while that is free.
    int fallback = 0;
    {
        Bridge earlier(table, states, app, pool, hub, ui_files(), {.port = 0});
        ASSERT_TRUE(earlier.start().ok());
        fallback = earlier.port();
        earlier.stop();
    }
    const BridgeOptions giving_way{
        .port = first.port(), .free_port_when_taken = true, .fallback_port = fallback};
    Bridge again(table, states, app, pool, hub, ui_files(), giving_way);
    ASSERT_TRUE(again.start().ok());
    EXPECT_EQ(again.port(), fallback);
    // With the fallback taken too (by `again`), a free port.
    Bridge fourth(table, states, app, pool, hub, ui_files(), giving_way);
    ASSERT_TRUE(fourth.start().ok());
    EXPECT_NE(fourth.port(), first.port());
    EXPECT_NE(fourth.port(), fallback);
    // The port asked for, when free, comes before the fallback (free too).
    const int asked = first.port();
    first.stop();
    again.stop();
    Bridge fifth(table, states, app, pool, hub, ui_files(),
                 {.port = asked, .free_port_when_taken = true, .fallback_port = fallback});
    ASSERT_TRUE(fifth.start().ok());
    EXPECT_EQ(fifth.port(), asked);
}

// ---- a second start's hand-over (present.h) ----

// The bridge of a running program that a second start asks to come forward.
class PresentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bridge.start().ok()); }

    httplib::Result challenge(const std::string& text) {
        httplib::Client c("127.0.0.1", bridge.port());
        return c.Post("/api/present/challenge", {{"X-Quorvane-Challenge", text}}, "", "text/plain");
    }
    // A nonce of the bridge, its proof checked.
    std::string nonce() {
        const std::string asked = random_hex(32);
        auto answer = challenge(asked);
        EXPECT_EQ(answer->status, 200);
        Json body = Json::parse(answer->body);
        std::string given = body.at("nonce").get<std::string>();
        EXPECT_EQ(body.at("proof"), present_proof(bridge.token(), asked, given));
        EXPECT_TRUE(is_present_nonce(given));
        return given;
    }
    int present(httplib::Headers headers) {
        httplib::Client c("127.0.0.1", bridge.port());
        return c.Post("/api/present", headers, "", "text/plain")->status;
    }
    httplib::Headers with_nonce(const std::string& nonce, const std::string& token) {
        return {{"X-Quorvane-Present", nonce + " " + present_request_mac(token, nonce)}};
    }

    CommandTable table;
    StateRegistry states;
    EventHub hub;
    TestApp app{hub};
    WorkerPool pool{4};
    std::atomic<int> presented{0};
    Bridge bridge{table,
                  states,
                  app,
                  pool,
                  hub,
                  ui_files(),
                  {.port = 0, .on_present = [this] { ++presented; }}};
};

TEST_F(PresentTest, TheProgramProvesItHoldsTheTokenAndEachNonceBringsItForwardOnce) {
    auto asked = ask_to_come_forward(bridge.port(), bridge.token());
    EXPECT_EQ(asked.kind, PresentOutcome::Kind::BroughtForward) << asked.found;
    EXPECT_EQ(presented, 1);

    const std::string given = nonce();
    EXPECT_EQ(present(with_nonce(given, bridge.token())), 204);
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(present(with_nonce(given, bridge.token())), 401); // used up

    const std::string other_token(64, 'e');
    const std::string fresh = nonce();
    struct Case {
        const char* what;
        httplib::Headers headers;
    };
    const std::vector<Case> refused = {
        {"no proof", {}},
        {"a MAC under another token", with_nonce(fresh, other_token)},
        {"a MAC of a nonce the program never gave", with_nonce(random_hex(32), bridge.token())},
        {"the nonce without its MAC", {{"X-Quorvane-Present", fresh}}},
        {"the proof of the challenge in the MAC's place",
         {{"X-Quorvane-Present", fresh + " " + present_proof(bridge.token(), fresh, fresh)}}},
        {"a wrong bearer token", {{"Authorization", "Bearer " + other_token}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(present(c.headers), 401);
    }
    EXPECT_EQ(presented, 2);
    // None of the refusals used the nonce up.
    EXPECT_EQ(present(with_nonce(fresh, bridge.token())), 204);
    EXPECT_EQ(present({{"Authorization", "Bearer " + bridge.token()}}), 204);
    EXPECT_EQ(presented, 4);

    for (const std::string bad : {std::string(), std::string(63, 'a'), std::string(64, 'A')}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(challenge(bad)->status, 400);
    }
    // A program that holds another token does not pass for this folder's.
    auto elsewhere = ask_to_come_forward(bridge.port(), other_token);
    EXPECT_EQ(elsewhere.kind, PresentOutcome::Kind::NotProven);
    EXPECT_EQ(elsewhere.found, "its proof does not match the token of this data folder");
    EXPECT_EQ(presented, 4);
}

TEST_F(PresentTest, OnlyTheNewest64NoncesAreKept) {
    const std::string oldest = nonce();
    std::string newest;
    for (int i = 0; i < 64; ++i) newest = nonce();
    EXPECT_EQ(present(with_nonce(oldest, bridge.token())), 401);
    EXPECT_EQ(present(with_nonce(newest, bridge.token())), 204);
}

// What took the port of a stopping program gets the second start's challenge and nothing else:
// no token, no MAC, no request to come forward; the second start says what answered.
TEST(PresentImpostor, GetsNothingOfTheTokenAndIsNamedForWhatItAnswered) {
    const std::string token(64, '7');
    struct Seen {
        std::string target, headers, body;
    };
    struct Case {
        const char* what;
        std::function<void(const httplib::Request&, httplib::Response&)> answer;
        std::string found;
    };
    const std::vector<Case> cases = {
        {"a page for every request",
         [](const httplib::Request&, httplib::Response& res) {
             res.set_content("<html>hello</html>", "text/html");
         },
         "its answer is not Quorvane's"},
        {"a 404", [](const httplib::Request&, httplib::Response& res) { res.status = 404; },
         "it answered with status 404"},
        {"a 204 for everything",
         [](const httplib::Request&, httplib::Response& res) { res.status = 204; },
         "it answered with status 204"},
        {"a made-up proof",
         [](const httplib::Request&, httplib::Response& res) {
             res.set_content(
                 Json{{"nonce", std::string(64, '1')}, {"proof", std::string(64, '2')}}.dump(),
                 "application/json");
         },
         "its proof does not match the token of this data folder"},
        {"its challenge handed back",
         [](const httplib::Request& req, httplib::Response& res) {
             const std::string c = req.get_header_value("X-Quorvane-Challenge");
             res.set_content(Json{{"nonce", c}, {"proof", c}}.dump(), "application/json");
         },
         "its proof does not match the token of this data folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex mutex;
        std::vector<Seen> seen;
        httplib::Server impostor;
        auto record = [&](const httplib::Request& req, httplib::Response& res) {
            Seen one{req.method + " " + req.target, "", req.body};
            for (const auto& [name, value] : req.headers) one.headers += name + ": " + value + "\n";
            {
                std::lock_guard lock(mutex);
                seen.push_back(std::move(one));
            }
            c.answer(req, res);
        };
        impostor.Get(".*", record);
        impostor.Post(".*", record);
        const int port = impostor.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        std::thread serving([&] { impostor.listen_after_bind(); });
        while (!impostor.is_running()) std::this_thread::sleep_for(1ms);

        auto asked = ask_to_come_forward(port, token);
        impostor.stop();
        serving.join();

        EXPECT_EQ(asked.kind, PresentOutcome::Kind::NotProven);
        EXPECT_EQ(asked.found, c.found);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].target, "POST /api/present/challenge");
        for (const std::string& part : {seen[0].target, seen[0].headers, seen[0].body}) {
            EXPECT_EQ(part.find(token), std::string::npos) << part;
            EXPECT_EQ(part.find("Authorization"), std::string::npos) << part;
            EXPECT_EQ(part.find("X-Quorvane-Present"), std::string::npos) << part;
        }
    }

    // Nothing on the port at all: the program may be starting or stopping.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    EXPECT_EQ(ask_to_come_forward(ntohs(address.sin_port), token).kind,
              PresentOutcome::Kind::NoAnswer);
}

} // namespace
} // namespace qv
