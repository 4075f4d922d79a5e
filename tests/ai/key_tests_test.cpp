/*
 * Checks test_api_key against a local FakeServer: the text it returns and the requests it sends.
 * The fixture points the base addresses of both services at that server through environment
 * variables, so a test registers its answers first, then calls tested(), then looks at what the
 * server recorded. A good key and an error both come back as one string, so a single comparison
 * covers either outcome.
 */
#include "ai/key_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "ai_fixture.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

class KeyTestsTest : public ::testing::Test {
protected:
    FakeServer fake;
    // Members are built in declaration order, so the server must stand above the two variables
    // that take its address, and it is destroyed after them.
    ScopedEnv pixabay{"QUORVANE_PIXABAY_BASE", fake.base_url()};
    ScopedEnv serper{"QUORVANE_SERPER_BASE", fake.base_url()};

    std::string tested(std::string_view provider, std::string_view key,
                       std::chrono::milliseconds timeout = k_key_probe_timeout) {
        auto r = test_api_key(provider, key, timeout);
        return r.ok() ? "ok" : r.error();
    }
};

TEST_F(KeyTestsTest, SendsOneCheapProbeWithTheTrimmedKey) {
    fake.on("GET", "/api/", FakeAnswer{200, {}, R"({"totalHits":0})", {}});
    fake.on("POST", "/search", FakeAnswer{200, {}, "not even JSON", {}});
    // Whitespace at both ends goes, while a space inside stays and is encoded for the query: "
    // pk-123 4\n" is sent as pk-123%204.
    EXPECT_EQ(tested("pixabay", "  pk-123 4\n"), "ok");
    EXPECT_EQ(tested("serper", "\tsk-serper "), "ok");
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, "key=pk-123%204&q=test&per_page=3");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(header_or_none(requests[1], "X-API-KEY"), "sk-serper");
    EXPECT_EQ(header_or_none(requests[1], "Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body, R"({"num":1,"q":"test"})");
}

TEST_F(KeyTestsTest, ReportsWhatTheServiceSaid) {
    struct Case {
        const char* name;
        const char* provider;
        const char* key;
        int status;
        const char* expected;
        size_t requests;
    };
    const std::vector<Case> cases = {
        {"pixabay refuses", "pixabay", "pk-secret", 400,
         "Pixabay answered 400 Bad Request: this key does not work", 1},
        {"serper refuses", "serper", "sk-secret", 403,
         "Serper answered 403 Forbidden: this key does not work", 1},
        {"any 2xx is accepted", "serper", "k", 204, "ok", 1},
        {"a blank key before an unknown provider", "gemini", "   ", 200, "Enter a key first", 0},
        {"capital P is unknown", "Pixabay", "k", 200, "Unknown provider", 0},
        {"openai is no service of this test", "openai", "k", 200, "Unknown provider", 0},
        {"anthropic neither", "anthropic", "k", 200, "Unknown provider", 0},
        {"a serper key with a line break inside", "serper", "sk\r\nX-Other: 1", 200,
         "The API key contains a line break or control character. Paste it again in Settings.", 0},
    };
    for (const auto& c : cases) {
        // Both routes answer in every case, so a case that expects 0 requests shows that the key
        // or provider was turned down before anything was sent.
        for (const char* path : {"/api/", "/search"}) {
            const char* method = std::string(path) == "/api/" ? "GET" : "POST";
            // The refusal quotes the key and the address, as some services do.
            fake.on(method, path, [&](const RecordedRequest& r) {
                return FakeAnswer{
                    c.status, {}, "invalid key " + r.query + " " + fake.base_url(), {}};
            });
        }
        // The server keeps the requests of earlier cases, so each case counts only the difference.
        size_t before = fake.requests().size();
        EXPECT_EQ(tested(c.provider, c.key), c.expected) << c.name;
        EXPECT_EQ(fake.requests().size() - before, c.requests) << c.name;
    }
}

// The status tells whether the key works; the body of the answer is never read.
TEST_F(KeyTestsTest, AProbeReadsOnlyTheStatus) {
    // The body claims 4 GiB and is produced in pieces of 64 KiB; furthest keeps the highest offset
    // for which a piece was asked.
    std::atomic<size_t> furthest{0};
    const StreamedAnswer endless{200, {}, size_t{4} << 30, [&](size_t offset) {
                                     furthest = std::max(furthest.load(), offset);
                                     return std::string(1 << 16, 'x');
                                 }};
    fake.stream("GET", "/api/", endless);
    fake.stream("POST", "/search", endless);
    EXPECT_EQ(tested("pixabay", "pk"), "ok");
    EXPECT_EQ(tested("serper", "sk"), "ok");
    EXPECT_EQ(fake.requests().size(), 2u);
    // Some data may be sent ahead before the client closes, so the limit is 256 MiB and not zero;
    // reading the whole body would bring the offset near 4 GiB.
    EXPECT_LT(furthest.load(), size_t{256} << 20);
}

TEST_F(KeyTestsTest, AServiceThatDoesNotAnswerInTimeGivesTheClientsText) {
    fake.on("GET", "/api/", FakeAnswer{200, {}, "{}", 10s});
    EXPECT_EQ(tested("pixabay", "pk-slow", 1s), "operation timed out");
}

TEST_F(KeyTestsTest, ARefusedConnectionNamesNeitherTheAddressNorTheKey) {
    std::string closed;
    {
        // The address is kept past the server's lifetime: the server is destroyed at the end of
        // this block, so the connection below is refused.
        FakeServer gone;
        closed = gone.base_url();
    }
    ScopedEnv pixabay_gone("QUORVANE_PIXABAY_BASE", closed);
    std::string error = tested("pixabay", "pk-in-the-url");
    EXPECT_EQ(error, "error sending request: connection refused");
}

} // namespace
} // namespace qv::testing
