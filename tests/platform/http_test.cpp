#include "platform/http.h"

#include "fakes/fake_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// A key in the query, as some services want it: no error text may ever show it.
constexpr const char* kSecret = "sk-secret-4242";

HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = 10s;
    return request;
}

void expect_hides_url(const std::string& error) {
    EXPECT_THAT(error, Not(HasSubstr(kSecret)));
    EXPECT_THAT(error, Not(HasSubstr("127.0.0.1")));
    EXPECT_THAT(error, Not(HasSubstr("/v1/")));
}

TEST(Http, GetSendsHeadersAndQueryAndReadsTheAnswer) {
    FakeServer fake;
    fake.on("GET", "/v1/search",
            FakeAnswer{200, {{"Content-Type", "application/json"}, {"X-Trace", "abc"}}, "{\"n\":1}"});

    HttpRequest request = get(fake.base_url() + "/v1/search?q=caf%C3%A9&key=" + kSecret);
    request.headers = {{"Authorization", "Bearer t0k"}, {"Accept", "application/json"}};
    request.user_agent = "Quorvane-test/1";
    auto response = http_send(request);
    ASSERT_TRUE(response.ok()) << response.error();

    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{\"n\":1}");
    EXPECT_EQ(response->header("x-trace"), "abc");
    EXPECT_EQ(response->header("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(response->header("X-Missing"), std::nullopt);
    EXPECT_EQ(response->final_url, request.url);

    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/v1/search");
    EXPECT_EQ(seen[0].query, std::string("q=caf%C3%A9&key=") + kSecret);
    EXPECT_EQ(seen[0].header("authorization"), "Bearer t0k");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("User-Agent"), "Quorvane-test/1");
    EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
}

TEST(Http, LargePostIsSentWholeWithoutExpectContinue) {
    FakeServer fake;
    fake.on("POST", "/v1/chat", FakeAnswer{201, {}, "made"});

    HttpRequest request = get(fake.base_url() + "/v1/chat");
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    // Large enough that curl would otherwise ask for 100-continue and wait for it.
    request.body = "\"" + std::string(3 * 1024 * 1024, 'x') + "\"";
    auto response = http_send(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->body, "made");

    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, request.body);
    EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(request.body.size()));
}

TEST(Http, EachMethodArrivesWithItsBody) {
    struct Case {
        std::string method, body;
    };
    const Case cases[] = {
        {"GET", ""},     {"POST", ""},   {"POST", "a=1"},   {"PUT", "{\"x\":2}"},
        {"PATCH", "{}"}, {"DELETE", ""}, {"DELETE", "why"},
    };
    FakeServer fake;
    for (const auto& c : cases) fake.on(c.method, "/thing", FakeAnswer{200, {}, "ok " + c.method});
    for (const auto& c : cases) {
        HttpRequest request = get(fake.base_url() + "/thing");
        request.method = c.method;
        request.body = c.body;
        auto response = http_send(request);
        ASSERT_TRUE(response.ok()) << c.method << ": " << response.error();
        EXPECT_EQ(response->body, "ok " + c.method);
    }
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, cases[i].method);
        EXPECT_EQ(seen[i].body, cases[i].body) << cases[i].method;
        // No form Content-Type slipped in for the caller.
        EXPECT_EQ(seen[i].header("Content-Type"), std::nullopt) << cases[i].method;
    }

    // A body on a GET must not turn it into a POST. (The fake reads no GET bodies.)
    HttpRequest get_with_body = get(fake.base_url() + "/thing");
    get_with_body.body = "q";
    auto response = http_send(get_with_body);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->body, "ok GET");
    EXPECT_EQ(fake.requests().back().method, "GET");
}

TEST(Http, AnyStatusIsAnAnswerNotAnError) {
    FakeServer fake;
    fake.on("GET", "/v1/limited", FakeAnswer{429, {{"Retry-After", "3"}}, "slow down"});
    fake.on("GET", "/v1/odd", FakeAnswer{599, {}, ""});
    auto limited = http_send(get(fake.base_url() + "/v1/limited"));
    ASSERT_TRUE(limited.ok()) << limited.error();
    EXPECT_EQ(limited->status, 429);
    EXPECT_EQ(limited->header("retry-after"), "3");
    EXPECT_EQ(limited->body, "slow down");
    auto odd = http_send(get(fake.base_url() + "/v1/odd"));
    ASSERT_TRUE(odd.ok()) << odd.error();
    EXPECT_EQ(odd->status, 599);
    EXPECT_EQ(odd->body, "");
}

TEST(Http, TimeOutIsAnErrorWithoutTheUrl) {
    FakeServer fake;
    fake.on("GET", "/v1/slow", FakeAnswer{200, {}, "late", 10s});
    HttpRequest request = get(fake.base_url() + "/v1/slow?key=" + kSecret);
    request.timeout = 200ms;
    auto response = http_send(request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), "operation timed out");
    expect_hides_url(response.error());
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(Http, BodyOverTheSizeLimitIsAnErrorWithoutTheUrl) {
    constexpr size_t kLimit = 2 * 1024 * 1024;
    FakeServer fake;
    fake.on("GET", "/v1/huge", FakeAnswer{200, {}, std::string(3 * kLimit, 'x')});
    fake.on("GET", "/v1/exact", FakeAnswer{200, {}, std::string(kLimit, 'y')});

    HttpRequest huge = get(fake.base_url() + "/v1/huge?key=" + kSecret);
    huge.max_body_bytes = kLimit;
    auto refused = http_send(huge);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "answer larger than the size limit");
    expect_hides_url(refused.error());

    HttpRequest exact = get(fake.base_url() + "/v1/exact");
    exact.max_body_bytes = kLimit;
    auto at_limit = http_send(exact);
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    EXPECT_EQ(at_limit->body.size(), kLimit);

    exact.max_body_bytes = kLimit - 1;
    EXPECT_FALSE(http_send(exact).ok());
    auto unlimited = http_send(get(fake.base_url() + "/v1/huge"));
    ASSERT_TRUE(unlimited.ok()) << unlimited.error();
    EXPECT_EQ(unlimited->body.size(), 3 * kLimit);
}

TEST(Http, RefusedConnectionIsAnErrorWithoutTheUrl) {
    std::string closed_base;
    {
        FakeServer gone;
        closed_base = gone.base_url();
    }
    auto response = http_send(get(closed_base + "/v1/x?key=" + kSecret));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), "error sending request: connection refused");
    expect_hides_url(response.error());
}

TEST(Http, RedirectsAreFollowedOnlyWhenAsked) {
    FakeServer fake;
    fake.on("GET", "/old", FakeAnswer{302, {{"Location", "/new?x=1"}}, "moved"});
    fake.on("GET", "/new", FakeAnswer{200, {{"X-Where", "new"}}, "here"});
    fake.on("GET", "/loop", FakeAnswer{301, {{"Location", "/loop"}}, ""});

    auto stay = http_send(get(fake.base_url() + "/old"));
    ASSERT_TRUE(stay.ok()) << stay.error();
    EXPECT_EQ(stay->status, 302);
    EXPECT_EQ(stay->header("Location"), "/new?x=1");
    EXPECT_EQ(stay->body, "moved");
    EXPECT_EQ(stay->final_url, fake.base_url() + "/old");
    EXPECT_EQ(fake.requests().size(), 1u);

    HttpRequest follow = get(fake.base_url() + "/old");
    follow.max_redirects = 3;
    auto moved = http_send(follow);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(moved->status, 200);
    EXPECT_EQ(moved->body, "here");
    EXPECT_EQ(moved->final_url, fake.base_url() + "/new?x=1");
    // Only the last answer's headers: nothing of the 302 remains.
    EXPECT_EQ(moved->header("X-Where"), "new");
    EXPECT_EQ(moved->header("Location"), std::nullopt);
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].path, "/new");
    EXPECT_EQ(seen[2].query, "x=1");

    HttpRequest loop = get(fake.base_url() + "/loop");
    loop.max_redirects = 2;
    auto looped = http_send(loop);
    ASSERT_FALSE(looped.ok());
    EXPECT_EQ(looped.error(), "too many redirects");
    EXPECT_EQ(fake.requests().size(), 3u + 3u);
}

TEST(Http, PostRedirectedWithSeeOtherBecomesGet) {
    FakeServer fake;
    fake.on("POST", "/submit", FakeAnswer{303, {{"Location", "/done"}}, ""});
    fake.on("GET", "/done", FakeAnswer{200, {}, "thanks"});
    HttpRequest request = get(fake.base_url() + "/submit");
    request.method = "POST";
    request.body = "payload";
    request.max_redirects = 1;
    auto response = http_send(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->body, "thanks");
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
}

TEST(Http, RedirectToAnotherSchemeIsRefused) {
    const std::string targets[] = {"file:///etc/passwd", "ftp://127.0.0.1/pub/x",
                                   "gopher://127.0.0.1:1/", "dict://127.0.0.1:1/"};
    for (const auto& target : targets) {
        FakeServer fake;
        fake.on("GET", "/go", FakeAnswer{302, {{"Location", target}}, ""});
        HttpRequest request = get(fake.base_url() + "/go?key=" + kSecret);
        request.max_redirects = 5;
        auto response = http_send(request);
        ASSERT_FALSE(response.ok()) << target;
        EXPECT_EQ(response.error(),
                  "redirect to an unsupported URL scheme (only http and https are allowed)");
        expect_hides_url(response.error());
        EXPECT_THAT(response.error(), Not(HasSubstr("passwd")));
        EXPECT_EQ(fake.requests().size(), 1u) << target;
    }
}

TEST(Http, BadRequestsAreRefusedBeforeAnythingIsSent) {
    FakeServer fake;
    fake.on("GET", "/v1/x", FakeAnswer{200, {}, "should not be reached"});
    const std::string url = fake.base_url() + "/v1/x";
    struct Case {
        std::string what;
        HttpRequest request;
        std::string error;
    };
    auto with_header = [&](std::string name, std::string value) {
        HttpRequest r = get(url);
        r.headers = {{"Accept", "*/*"}, {std::move(name), std::move(value)}};
        return r;
    };
    auto with = [&](auto change) {
        HttpRequest r = get(url);
        change(r);
        return r;
    };
    const std::string bad_value = "invalid value for HTTP header X-Key";
    const Case cases[] = {
        {"CR in value", with_header("X-Key", "a\rInjected: 1"), bad_value},
        {"LF in value", with_header("X-Key", "a\nInjected: 1"), bad_value},
        {"CRLF in value", with_header("X-Key", "a\r\n\r\nGET / HTTP/1.1"), bad_value},
        {"NUL in value", with_header("X-Key", std::string("a\0b", 3)), bad_value},
        {"CR in name", with_header("X-Key\r", "v"), "invalid HTTP header name"},
        {"LF in name", with_header("X\nKey", "v"), "invalid HTTP header name"},
        {"NUL in name", with_header(std::string("X\0K", 3), "v"), "invalid HTTP header name"},
        {"colon in name", with_header("X-Key:", "v"), "invalid HTTP header name"},
        {"space in name", with_header("X Key", "v"), "invalid HTTP header name"},
        {"empty name", with_header("", "v"), "invalid HTTP header name"},
        {"LF in user agent", with([](HttpRequest& r) { r.user_agent = "ua\nX: 1"; }),
         "invalid user agent"},
        {"method with space", with([](HttpRequest& r) { r.method = "GET /x"; }),
         "invalid HTTP method"},
        {"empty method", with([](HttpRequest& r) { r.method = ""; }), "invalid HTTP method"},
        {"file URL", with([](HttpRequest& r) { r.url = "file:///etc/passwd"; }),
         "unsupported URL scheme (only http and https are allowed)"},
        {"ftp URL", with([&](HttpRequest& r) {
             r.url = "ftp://127.0.0.1:" + std::to_string(fake.port()) + "/";
         }),
         "unsupported URL scheme (only http and https are allowed)"},
        {"URL without scheme", with([&](HttpRequest& r) {
             r.url = "127.0.0.1:" + std::to_string(fake.port()) + "/v1/x";
         }),
         "unsupported URL scheme (only http and https are allowed)"},
        {"NUL in URL", with([&](HttpRequest& r) { r.url = url + std::string("\0/../y", 6); }),
         "invalid URL"},
        {"negative redirect limit", with([](HttpRequest& r) { r.max_redirects = -1; }),
         "invalid redirect limit"},
    };
    for (const auto& c : cases) {
        auto response = http_send(c.request);
        ASSERT_FALSE(response.ok()) << c.what;
        EXPECT_EQ(response.error(), c.error) << c.what;
    }
    EXPECT_TRUE(fake.requests().empty());

    // The same server answers once the request is well formed.
    auto fine = http_send(with_header("X-Key", "a b\tc"));
    ASSERT_TRUE(fine.ok()) << fine.error();
    EXPECT_EQ(fine->status, 200);
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(Http, BodyTextIsValidUtf8) {
    FakeServer fake;
    fake.on("GET", "/bytes", FakeAnswer{200, {}, "{\"t\":\"caf\xC3\xA9 \xFF\xC3\"}"});
    auto response = http_send(get(fake.base_url() + "/bytes"));
    ASSERT_TRUE(response.ok()) << response.error();
    // The raw body keeps its bytes; the text form replaces each bad one with U+FFFD.
    EXPECT_EQ(response->body, "{\"t\":\"caf\xC3\xA9 \xFF\xC3\"}");
    EXPECT_EQ(body_text(*response), "{\"t\":\"caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\"}");
    HttpResponse clean;
    clean.body = "plain \xE2\x82\xAC";
    EXPECT_EQ(body_text(clean), clean.body);
}

TEST(Http, RequestsRunOnManyThreadsAtOnce) {
    FakeServer fake;
    fake.on("POST", "/echo", [](const RecordedRequest& r) { return FakeAnswer{200, {}, r.body}; });
    constexpr int kThreads = 16;
    std::vector<std::string> bodies(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            HttpRequest request = get(fake.base_url() + "/echo");
            request.method = "POST";
            request.body = "n" + std::to_string(i);
            auto response = http_send(request);
            bodies[i] = response.ok() ? response->body : "error: " + response.error();
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(bodies[i], "n" + std::to_string(i));
    EXPECT_EQ(fake.requests().size(), static_cast<size_t>(kThreads));
}

TEST(Http, StatusLineUsesTheStandardPhrases) {
    const std::pair<int, std::string> cases[] = {
        {200, "200 OK"},
        {201, "201 Created"},
        {204, "204 No Content"},
        {301, "301 Moved Permanently"},
        {304, "304 Not Modified"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {403, "403 Forbidden"},
        {404, "404 Not Found"},
        {413, "413 Payload Too Large"},
        {418, "418 I'm a teapot"},
        {422, "422 Unprocessable Entity"},
        {429, "429 Too Many Requests"},
        {451, "451 Unavailable For Legal Reasons"},
        {500, "500 Internal Server Error"},
        {502, "502 Bad Gateway"},
        {503, "503 Service Unavailable"},
        {504, "504 Gateway Timeout"},
        {511, "511 Network Authentication Required"},
        {306, "306 <unknown status code>"},
        {420, "420 <unknown status code>"},
        {509, "509 <unknown status code>"},
        {599, "599 <unknown status code>"},
        {999, "999 <unknown status code>"},
        {0, "0 <unknown status code>"},
    };
    for (const auto& [code, line] : cases) EXPECT_EQ(status_line(code), line);
    EXPECT_EQ(reason_phrase(429), "Too Many Requests");
    EXPECT_EQ(reason_phrase(599), std::nullopt);
}

class HttpServiceBase : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("QUORVANE_SERPER_BASE");
        unsetenv("QUORVANE_GOOGLE_OAUTH_BASE");
    }
};

TEST_F(HttpServiceBase, EnvironmentOverridesTheDefault) {
    unsetenv("QUORVANE_SERPER_BASE");
    EXPECT_EQ(service_base("serper", "https://google.serper.dev"), "https://google.serper.dev");
    EXPECT_EQ(service_base("serper", "https://google.serper.dev/"), "https://google.serper.dev");

    setenv("QUORVANE_SERPER_BASE", "http://127.0.0.1:5123/", 1);
    EXPECT_EQ(service_base("serper", "https://google.serper.dev"), "http://127.0.0.1:5123");
    setenv("QUORVANE_SERPER_BASE", "http://127.0.0.1:5123/mock", 1);
    EXPECT_EQ(service_base("Serper", "https://google.serper.dev"), "http://127.0.0.1:5123/mock");
    // Another service keeps its own default.
    EXPECT_EQ(service_base("pixabay", "https://pixabay.com/api"), "https://pixabay.com/api");

    setenv("QUORVANE_SERPER_BASE", "", 1);
    EXPECT_EQ(service_base("serper", "https://google.serper.dev"), "https://google.serper.dev");

    setenv("QUORVANE_GOOGLE_OAUTH_BASE", "http://127.0.0.1:9/", 1);
    EXPECT_EQ(service_base("google-oauth", "https://oauth2.googleapis.com"), "http://127.0.0.1:9");
}

TEST(Http, UrlEncodeComponentKeepsOnlyUnreserved) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"a+b&c=d/e?f#g%", "a%2Bb%26c%3Dd%2Fe%3Ff%23g%25"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {std::string("\0\x7F", 2), "%00%7F"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(url_encode_component(in), out) << in;
}

// The fake itself: the other tests rely on its scripting and recording.
TEST(HttpFakeServer, QueuedAnswersComeInOrderAndTheLastRepeats) {
    FakeServer fake;
    fake.on("GET", "/q", FakeAnswer{503, {}, "busy"});
    fake.on("GET", "/q", FakeAnswer{200, {}, "first"});
    fake.on("GET", "/q", FakeAnswer{200, {}, "again"});
    std::vector<std::string> got;
    for (int i = 0; i < 5; ++i) {
        auto response = http_send(get(fake.base_url() + "/q"));
        ASSERT_TRUE(response.ok()) << response.error();
        got.push_back(std::to_string(response->status) + " " + response->body);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"503 busy", "200 first", "200 again", "200 again",
                                             "200 again"}));
}

TEST(HttpFakeServer, HandlersSeeTheRequestAndUnscriptedRoutesAnswer404) {
    FakeServer fake;
    fake.on("PUT", "/items/7", [](const RecordedRequest& r) {
        return FakeAnswer{200, {{"X-Query", r.query}}, r.method + " " + r.path + " " + r.body};
    });
    HttpRequest put = get(fake.base_url() + "/items/7?v=2");
    put.method = "PUT";
    put.body = "data";
    auto answered = http_send(put);
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(answered->body, "PUT /items/7 data");
    EXPECT_EQ(answered->header("X-Query"), "v=2");

    auto missing = http_send(get(fake.base_url() + "/items/8"));
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, std::string(FakeServer::kUnscripted) + "GET /items/8");

    EXPECT_TRUE(fake.wait_for_requests(2, 5s));
    EXPECT_FALSE(fake.wait_for_requests(3, 1ms));
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[1].path, "/items/8");
}

} // namespace
} // namespace qv
