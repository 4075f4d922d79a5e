/*
 * Drives http_send and the helpers around it against scripted servers on loopback, checking both
 * what the caller gets back and what went over the wire. A test usually scripts a FakeServer,
 * builds a request with get or outside, sends it, then looks at the response first and at
 * fake.requests() second. Failures come back as values whose text is compared word for word, so
 * rewording a message means changing tests here. Some tests set environment variables, which
 * belong to the whole process and have to be undone before another test runs. The HttpFakeServer
 * tests check the fake through the same http_send, since the others rest on its scripting and
 * recording.
 */
#include "platform/http.h"

#include "fakes/fake_server.h"
#include "fakes/gzip.h"
#include "fakes/scoped_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// A key in the query, as some services want it: no error text may ever show it.
constexpr const char* k_secret = "sk-secret-4242";

// Leaves the other fields at defaults that tests lean on: the method is GET, redirects are not
// followed, and the origin may reach loopback. The 10 s timeout keeps a stuck exchange from
// hanging the run.
HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = 10s;
    return request;
}

// Looks for three parts of the URL: the key, the host and the path prefix. The key check proves
// something only if the request carried k_secret. Errors that name the host on purpose, such as
// the size limit's, cannot use this helper.
void expect_hides_url(const std::string& error) {
    EXPECT_THAT(error, Not(HasSubstr(k_secret)));
    EXPECT_THAT(error, Not(HasSubstr("127.0.0.1")));
    EXPECT_THAT(error, Not(HasSubstr("/v1/")));
}

TEST(Http, GetSendsHeadersAndQueryAndReadsTheAnswer) {
    FakeServer fake;
    fake.on(
        "GET", "/v1/search",
        FakeAnswer{200, {{"Content-Type", "application/json"}, {"X-Trace", "abc"}}, "{\"n\":1}"});

    // The query is already percent-encoded and has to arrive byte for byte. Encoding it again
    // would turn %C3%A9 into %25C3%25A9, which the comparison with seen[0].query would catch.
    HttpRequest request = get(fake.base_url() + "/v1/search?q=caf%C3%A9&key=" + k_secret);
    request.headers = {{"Authorization", "Bearer t0k"}, {"Accept", "application/json"}};
    request.user_agent = "Quorvane-test/1";
    auto response = http_send(request);
    ASSERT_TRUE(response.ok()) << response.error();

    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{\"n\":1}");
    // Lookup ignores case: the fake sent X-Trace and Content-Type. An absent header gives nullopt,
    // which a caller can tell from a header with an empty value.
    EXPECT_EQ(response->header("x-trace"), "abc");
    EXPECT_EQ(response->header("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(response->header("X-Missing"), std::nullopt);
    // Without a redirect this is the request's own URL, query and key included, unlike the error
    // texts.
    EXPECT_EQ(response->final_url, request.url);

    auto seen = fake.requests();
    // Has to be an ASSERT: with an EXPECT the test would go on and index seen[0] in an empty
    // vector.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/v1/search");
    EXPECT_EQ(seen[0].query, std::string("q=caf%C3%A9&key=") + k_secret);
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
    // With Expect: 100-continue a client holds the body back until the server agrees, and loses
    // time when the server never says so.
    EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // The length is 3 * 1048576 plus the two quotes, 3145730 bytes. A Content-Length also shows
    // that the body was not sent in chunks, as HTTP/1.1 does not combine the two.
    EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(request.body.size()));
}

TEST(Http, EachMethodArrivesWithItsBody) {
    struct Case {
        std::string method, body;
    };
    // In libcurl, handing over a body also selects POST unless the method is set separately. POST
    // and DELETE therefore appear with and without a body, to show that neither choice changes the
    // other.
    const Case cases[] = {
        {"GET", ""},     {"POST", ""},   {"POST", "a=1"},   {"PUT", "{\"x\":2}"},
        {"PATCH", "{}"}, {"DELETE", ""}, {"DELETE", "why"},
    };
    FakeServer fake;
    // POST and DELETE occur twice in the table, so their routes get two equal answers queued. The
    // last answer of a route repeats, which is why the extra GET at the end of the test is still
    // served.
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
    // The requests went out one after another, so the recorded order is the table's order and one
    // index serves both.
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

// ok() tells whether an exchange took place, not whether the service was pleased. A 429 keeps its
// headers and body, so a caller can read Retry-After; judging the code is left to
// is_success_status.
TEST(Http, AnyStatusIsAnAnswerNotAnError) {
    FakeServer fake;
    fake.on("GET", "/v1/limited", FakeAnswer{429, {{"Retry-After", "3"}}, "slow down"});
    // A code without a standard phrase and an empty body, neither of which may turn the answer
    // into an error.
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
    // The answer is held back for 10 s against a client timeout of 200 ms. The factor of fifty
    // keeps a slow machine from changing the outcome.
    fake.on("GET", "/v1/slow", FakeAnswer{200, {}, "late", 10s});
    HttpRequest request = get(fake.base_url() + "/v1/slow?key=" + k_secret);
    request.timeout = 200ms;
    auto response = http_send(request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), "operation timed out");
    expect_hides_url(response.error());
    // The request did arrive, so the time ran out while waiting for the answer and not while
    // connecting. A count of one also shows that nothing was sent again after the timeout.
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(Http, BodyOverTheSizeLimitIsAnErrorWithoutTheUrl) {
    constexpr size_t k_limit = 2 * 1024 * 1024;
    FakeServer fake;
    fake.on("GET", "/v1/huge", FakeAnswer{200, {}, std::string(3 * k_limit, 'x')});
    fake.on("GET", "/v1/exact", FakeAnswer{200, {}, std::string(k_limit, 'y')});

    HttpRequest huge = get(fake.base_url() + "/v1/huge?key=" + k_secret);
    huge.max_body_bytes = k_limit;
    auto refused = http_send(huge);
    ASSERT_FALSE(refused.ok());
    // The host tells the owner which service misbehaved; the URL with its key stays out.
    EXPECT_EQ(refused.error(), "The answer of 127.0.0.1 is larger than 2 MiB.");
    // expect_hides_url does not fit here because it forbids the host, which this message names.
    EXPECT_THAT(refused.error(), Not(HasSubstr(k_secret)));
    EXPECT_THAT(refused.error(), Not(HasSubstr("/v1/")));

    // The limit is inclusive: a body of 2097152 bytes passes with a cap of 2097152 and fails with
    // 2097151.
    HttpRequest exact = get(fake.base_url() + "/v1/exact");
    exact.max_body_bytes = k_limit;
    auto at_limit = http_send(exact);
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    EXPECT_EQ(at_limit->body.size(), k_limit);

    exact.max_body_bytes = k_limit - 1;
    EXPECT_FALSE(http_send(exact).ok());
    // max_body_bytes is left alone here, and its default lets the whole 6 MiB through.
    auto unlimited = http_send(get(fake.base_url() + "/v1/huge"));
    ASSERT_TRUE(unlimited.ok()) << unlimited.error();
    EXPECT_EQ(unlimited->body.size(), 3 * k_limit);
}

// The cap counts the body as the caller gets it, after the Content-Encoding is undone: a small
// compressed answer may decode to gigabytes.
TEST(Http, SizeCapCountsDecodedBytes) {
    constexpr size_t k_mib = 1024 * 1024;
    // 20000 times 8 characters makes 160000 bytes, above the 4096 cap and below the 1 MiB one, so
    // one text serves the passing, failing and truncated gzip cases. Being pure repetition, it
    // compresses to well under 4096 bytes.
    const std::string words = [] {
        std::string text;
        for (int i = 0; i < 20000; ++i) text += "grinder ";
        return text;
    }();
    const FakeHeaders gzipped = {{"Content-Encoding", "gzip"}};
    // With `error` set only the message is compared, so `body` stays empty in those rows.
    // Otherwise both the status and the body have to match.
    struct Case {
        const char* what;
        FakeAnswer answer;
        size_t cap;
        BodyOverflow on_overflow;
        std::optional<std::string> error; // none: the call succeeds with `body`
        std::string body;
    };
    // The message picks its unit from the cap: 1048576 is told as 1 MiB, 4096 as 4 KiB and 9 as 9
    // bytes. Deflate shrinks by about 1000 to 1 at best, so 64 MiB of zeros travel as some 64 KiB,
    // and a count of bytes on the wire would never reach the 1 MiB cap. A cap of 0 means that no
    // body is kept, not that there is no limit.
    const std::vector<Case> cases = {
        {"plain, over the cap",
         {200, {}, std::string(k_mib + 1, 'x')},
         k_mib,
         BodyOverflow::Fail,
         "The answer of 127.0.0.1 is larger than 1 MiB.",
         ""},
        {"a gzip bomb far smaller than the cap that decodes past it",
         {200, gzipped, testing::gzip_zeros(64 * k_mib)},
         k_mib,
         BodyOverflow::Fail,
         "The answer of 127.0.0.1 is larger than 1 MiB.",
         ""},
        {"gzip under the cap",
         {200, gzipped, testing::gzip(words)},
         k_mib,
         BodyOverflow::Fail,
         std::nullopt,
         words},
        {"gzip whose compressed size fits but decoded size does not",
         {200, gzipped, testing::gzip(words)},
         4096,
         BodyOverflow::Fail,
         "The answer of 127.0.0.1 is larger than 4 KiB.",
         ""},
        {"an odd cap is told in bytes",
         {200, {}, "0123456789"},
         9,
         BodyOverflow::Fail,
         "The answer of 127.0.0.1 is larger than 9 bytes.",
         ""},
        {"truncated gzip keeps the decoded head",
         {200, gzipped, testing::gzip(words)},
         4096,
         BodyOverflow::Truncate,
         std::nullopt,
         words.substr(0, 4096)},
        {"truncated at nothing keeps the status alone",
         {404, {}, std::string(k_mib, 'x')},
         0,
         BodyOverflow::Truncate,
         std::nullopt,
         ""},
    };
    FakeServer fake;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler refers to `c` instead of copying it. That holds because `cases` is declared
        // before `fake` and so outlives it. Each pass scripts the same route again and counts on
        // its own answer being the next one served.
        fake.on("GET", "/answer", [&c](const RecordedRequest&) { return c.answer; });
        HttpRequest request = get(fake.base_url() + "/answer");
        request.max_body_bytes = c.cap;
        request.on_overflow = c.on_overflow;
        auto response = http_send(request);
        if (c.error) {
            ASSERT_FALSE(response.ok());
            EXPECT_EQ(response.error(), *c.error);
        } else {
            ASSERT_TRUE(response.ok()) << response.error();
            EXPECT_EQ(response->status, c.answer.status);
            EXPECT_EQ(response->body, c.body);
        }
    }
}

// Passing the cap ends the transfer there: the rest of a huge answer is never read.
TEST(Http, SizeCapStopsTheTransfer) {
    constexpr size_t k_gib = size_t{1} << 30;
    constexpr size_t k_cap = 1024 * 1024;
    for (BodyOverflow on_overflow : {BodyOverflow::Fail, BodyOverflow::Truncate}) {
        // Written while http_send blocks this thread, so from another one, hence the atomic. It is
        // declared before `fake` so that it still exists while the server shuts down. The bound
        // checked at the end, 256 MiB, is a sixteenth of the 4 GiB on offer, which leaves ample
        // room for socket buffers.
        std::atomic<size_t> furthest{0};
        FakeServer fake;
        // The answer is produced in pieces of 64 KiB, so the 4 GiB never exist in memory. The
        // offset passed in is where the next piece starts, which makes the largest one seen a
        // measure of how far the server got.
        fake.stream("GET", "/endless", StreamedAnswer{200, {}, 4 * k_gib, [&](size_t offset) {
                                                          furthest =
                                                              std::max(furthest.load(), offset);
                                                          return std::string(64 * 1024, 'x');
                                                      }});
        HttpRequest request = get(fake.base_url() + "/endless");
        // A timeout would end the transfer too and hide a cap that does not work, so the clock
        // gets far more time than reading 1 MiB needs.
        request.timeout = 60s;
        request.max_body_bytes = k_cap;
        request.on_overflow = on_overflow;
        auto response = http_send(request);
        if (on_overflow == BodyOverflow::Fail) {
            ASSERT_FALSE(response.ok());
            EXPECT_EQ(response.error(), "The answer of 127.0.0.1 is larger than 1 MiB.");
        } else {
            ASSERT_TRUE(response.ok()) << response.error();
            EXPECT_EQ(response->body.size(), k_cap);
        }
        // The fake wrote what the sockets' buffers held when the client hung up, far from the
        // 4 GiB a client reading to the end would have taken.
        EXPECT_LT(furthest.load(), 256 * k_cap);
    }
}

// Shared by direct requests and redirects. The text names neither the address nor the URL.
constexpr const char* k_local_refused = "refused to connect to a local or private network address";

// Same request as get, but with the origin that makes http_send refuse addresses of this machine
// and its network.
HttpRequest outside(std::string url) {
    HttpRequest request = get(std::move(url));
    request.origin = AddressOrigin::Outside;
    return request;
}

TEST(Http, OutsideAddressesLeadingToThisMachineOrNetworkAreRefused) {
    FakeServer fake;
    fake.on("GET", "/page", FakeAnswer{200, {}, "local secrets"});
    const std::string port = std::to_string(fake.port());
    const std::string targets[] = {
        "http://127.0.0.1:" + port + "/page",
        "http://localhost:" + port + "/page", // a name is judged by what it resolves to
        "http://127.1:" + port + "/page",
        "http://2130706433:" + port + "/page", // 127.0.0.1 as one number
        "http://0.0.0.0:" + port + "/page",    // reaches this machine on Linux
        "http://[::ffff:127.0.0.1]:" + port + "/page",
        "http://[::1]:" + port + "/page",
        "http://10.255.255.1:9/",
        "http://172.16.0.1:9/",
        "http://192.168.1.1:9/",
        "http://169.254.169.254/latest/meta-data/",
        "http://[fd00::1]:9/",
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        auto response = http_send(outside(target));
        ASSERT_FALSE(response.ok());
        // The exact text matters: where nothing listens, a connection that was tried and failed
        // would be an error as well, only with other words.
        EXPECT_EQ(response.error(), k_local_refused);
    }
    // Nothing was recorded, so the refusal came before a request was sent, not after an answer was
    // read.
    EXPECT_TRUE(fake.requests().empty());

    // The same address configured by the owner is reached as before.
    auto configured = http_send(get(fake.base_url() + "/page"));
    ASSERT_TRUE(configured.ok()) << configured.error();
    EXPECT_EQ(configured->body, "local secrets");
}

// With the tests' allowance an outside fetch reaches 127.0.0.1, where the fakes listen, and
// nothing else local: a redirect to another loopback address is refused at its connection.
TEST(Http, TestAllowanceOpensOnly127001AndRedirectsAreCheckedAgain) {
    // The allowance has to end with this test. Left set, it would make the refusal test above fail
    // whenever that ran later in the same process.
    testing::ScopedEnv allow("QUORVANE_ALLOW_LOOPBACK_FETCH", "1");
    FakeServer elsewhere("127.0.0.2");
    elsewhere.on("GET", "/inside", FakeAnswer{200, {}, "inside"});
    FakeServer fake;
    fake.on("GET", "/page", FakeAnswer{200, {}, "public page"});
    fake.on("GET", "/jump", FakeAnswer{302, {{"Location", elsewhere.base_url() + "/inside"}}, ""});

    auto allowed = http_send(outside(fake.base_url() + "/page"));
    ASSERT_TRUE(allowed.ok()) << allowed.error();
    EXPECT_EQ(allowed->body, "public page");

    HttpRequest jump = outside(fake.base_url() + "/jump");
    // Well above the single hop needed, so the redirect limit cannot be what stops the request.
    jump.max_redirects = 5;
    auto jumped = http_send(jump);
    ASSERT_FALSE(jumped.ok());
    EXPECT_EQ(jumped.error(), k_local_refused);
    // The two are /page and the first hop of /jump. That hop was made and answered; the refusal
    // fell on the second connection, which is why `elsewhere` saw nothing.
    EXPECT_EQ(fake.requests().size(), 2u);
    EXPECT_TRUE(elsewhere.requests().empty());

    // Configured, the same redirect is followed.
    HttpRequest configured = jump;
    configured.origin = AddressOrigin::Configured;
    auto followed = http_send(configured);
    ASSERT_TRUE(followed.ok()) << followed.error();
    EXPECT_EQ(followed->body, "inside");

    auto direct = http_send(outside(elsewhere.base_url() + "/inside"));
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error(), k_local_refused);
}

// Behind a proxy the connection goes to the proxy, which the owner chose; it may be local.
TEST(Http, OutsideFetchGoesThroughALocalProxy) {
    FakeServer proxy;
    // A client sends a plain HTTP proxy the absolute URL as its request target, so the scripted
    // route is the whole URL instead of a path.
    proxy.on("GET", "http://pages.example/article",
             FakeAnswer{200, {}, "the page, through the proxy"});
    testing::ScopedEnv http_proxy("http_proxy", proxy.base_url());
    auto response = http_send(outside("http://pages.example/article"));
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->body, "the page, through the proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
}

// Whatever does not parse as a numeric address counts as not public, names and the empty string
// included, so a caller that gets true holds a real address.
TEST(Http, PublicAddressesAreThoseOfTheOpenInternet) {
    const std::pair<const char*, bool> cases[] = {
        {"93.184.216.34", true},
        {"8.8.8.8", true},
        {"1.1.1.1", true},
        {"172.15.255.255", true},
        {"172.32.0.0", true},
        {"100.63.255.255", true},
        {"100.128.0.0", true},
        {"169.253.255.255", true},
        {"192.167.255.255", true},
        {"223.255.255.255", true},
        {"2606:4700:4700::1111", true},
        {"2001:4860:4860::8888", true},
        {"::ffff:8.8.8.8", true},
        {"64:ff9b::808:808", true}, // NAT64 of 8.8.8.8
        {"2002:808:808::1", true},  // 6to4 of 8.8.8.8
        {"0.0.0.0", false},
        {"0.1.2.3", false},
        {"10.0.0.1", false},
        {"10.255.255.255", false},
        {"100.64.0.1", false},
        {"100.127.255.255", false},
        {"127.0.0.1", false},
        {"127.255.255.254", false},
        {"169.254.169.254", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"192.0.0.8", false},
        {"192.0.2.1", false},
        {"192.88.99.1", false},
        {"192.168.0.1", false},
        {"198.18.0.1", false},
        {"198.19.255.255", false},
        {"198.51.100.7", false},
        {"203.0.113.9", false},
        {"224.0.0.1", false},
        {"239.255.255.250", false},
        {"240.0.0.1", false},
        {"255.255.255.255", false},
        {"::", false},
        {"::1", false},
        {"::127.0.0.1", false},      // IPv4-compatible
        {"::ffff:127.0.0.1", false}, // IPv4-mapped
        {"::ffff:10.0.0.1", false},
        {"::ffff:169.254.169.254", false},
        {"64:ff9b::7f00:1", false}, // NAT64 of 127.0.0.1
        {"64:ff9b:1::1", false},
        {"100::1", false},
        {"2001:db8::1", false},
        {"2002:7f00:1::1", false},   // 6to4 of 127.0.0.1
        {"2002:c0a8:101::1", false}, // 6to4 of 192.168.1.1
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"fe80::1", false},
        {"febf::1", false},
        {"fec0::1", false},
        {"ff02::1", false},
        {"localhost", false}, // not a numeric address
        {"", false},
        {"256.1.1.1", false},
    };
    for (const auto& [address, public_one] : cases)
        EXPECT_EQ(is_public_address(address), public_one) << address;
}

TEST(Http, RefusedConnectionIsAnErrorWithoutTheUrl) {
    std::string closed_base;
    {
        // Starting a server and letting it go at the end of the block yields a port that was free
        // a moment ago and where nobody listens now. The connection is then refused at once
        // instead of timing out. The test counts on no other process taking the port in between.
        FakeServer gone;
        closed_base = gone.base_url();
    }
    auto response = http_send(get(closed_base + "/v1/x?key=" + k_secret));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), "error sending request: connection refused");
    expect_hides_url(response.error());
}

TEST(Http, RedirectsAreFollowedOnlyWhenAsked) {
    FakeServer fake;
    fake.on("GET", "/old", FakeAnswer{302, {{"Location", "/new?x=1"}}, "moved"});
    fake.on("GET", "/new", FakeAnswer{200, {{"X-Where", "new"}}, "here"});
    fake.on("GET", "/loop", FakeAnswer{301, {{"Location", "/loop"}}, ""});

    // max_redirects is not set, so the 302 itself is the answer, with its Location and body
    // intact.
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
    // The relative Location was resolved against the URL that sent it, and the new query came
    // along.
    EXPECT_EQ(moved->final_url, fake.base_url() + "/new?x=1");
    // Only the last answer's headers: nothing of the 302 remains.
    EXPECT_EQ(moved->header("X-Where"), "new");
    EXPECT_EQ(moved->header("Location"), std::nullopt);
    auto seen = fake.requests();
    // One request from `stay` and two from `follow`, which makes seen[2] the second hop.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].path, "/new");
    EXPECT_EQ(seen[2].query, "x=1");

    HttpRequest loop = get(fake.base_url() + "/loop");
    // The limit counts hops, not requests: the first request plus two followed redirects make
    // three, and the third 301 goes over. Running out of a limit that was asked for is an error,
    // whereas with no redirects asked for the 301 would be returned as the answer.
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
    // One hop is enough, as the POST that starts the chain does not count.
    request.max_redirects = 1;
    auto response = http_send(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->body, "thanks");
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 2u);
    // A 303 asks for the result to be fetched with GET, so both the method and the payload of the
    // first request have to be dropped. Sending the body again could submit it twice.
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
}

TEST(Http, RedirectToAnotherSchemeIsRefused) {
    // libcurl can be built to speak all of these schemes, so a redirect to them has to be ruled
    // out explicitly and will not fail by itself.
    const std::string targets[] = {"file:///etc/passwd", "ftp://127.0.0.1/pub/x",
                                   "gopher://127.0.0.1:1/", "dict://127.0.0.1:1/"};
    for (const auto& target : targets) {
        // A new server for each target keeps the count below at one request: the hop that returned
        // the redirect.
        FakeServer fake;
        fake.on("GET", "/go", FakeAnswer{302, {{"Location", target}}, ""});
        HttpRequest request = get(fake.base_url() + "/go?key=" + k_secret);
        request.max_redirects = 5;
        auto response = http_send(request);
        ASSERT_FALSE(response.ok()) << target;
        // Worded differently from the refusal of a first URL with a bad scheme, so the two can be
        // told apart. The target is not repeated in the text, which the check for "passwd"
        // confirms.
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
    // Puts a well-formed header in front of the one under test, so a check that looked only at the
    // first header would miss it.
    auto with_header = [&](std::string name, std::string value) {
        HttpRequest r = get(url);
        r.headers = {{"Accept", "*/*"}, {std::move(name), std::move(value)}};
        return r;
    };
    // Applies a single change to a request that is otherwise well formed, so the error can have
    // only one cause.
    auto with = [&](auto change) {
        HttpRequest r = get(url);
        change(r);
        return r;
    };
    // The message names the header but not its value, which may be a credential. A bad name is not
    // repeated at all.
    const std::string bad_value = "invalid value for HTTP header X-Key";
    // A CR or LF would end the header line on the wire and let the rest pass as a new header or
    // request. A NUL cuts a C string short: the URL with "\0/../y" would shrink to /v1/x, which
    // the fake does serve. Those strings are built with an explicit length, since construction
    // from a bare literal would stop at the NUL as well.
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
             // Points at the fake's real port, so an attempt to connect would find a listener.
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
    // Covers all the cases at once: had a single one sent a request, it would be recorded here.
    EXPECT_TRUE(fake.requests().empty());

    // The same server answers once the request is well formed.
    auto fine = http_send(with_header("X-Key", "a b\tc"));
    // Space and tab are legal inside a header value, so the check must not refuse every control
    // character.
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
    // C3 A9 is a valid pair and stays. FF can never occur in UTF-8, and the second C3 opens a pair
    // that the quote does not complete, so each of the two becomes its own EF BF BD.
    EXPECT_EQ(body_text(*response), "{\"t\":\"caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\"}");
    HttpResponse clean;
    clean.body = "plain \xE2\x82\xAC";
    // Valid text comes back unchanged, here with a three-byte character.
    EXPECT_EQ(body_text(clean), clean.body);
}

TEST(Http, RequestsRunOnManyThreadsAtOnce) {
    FakeServer fake;
    fake.on("POST", "/echo", [](const RecordedRequest& r) { return FakeAnswer{200, {}, r.body}; });
    constexpr int k_threads = 16;
    // Sized before the threads start: each one writes only its own element, so no lock is needed
    // and the vector never reallocates under them.
    std::vector<std::string> bodies(k_threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_threads; ++i) {
        // `i` is copied because the loop goes on changing it. The rest is captured by reference,
        // which holds because every thread is joined before those variables go out of scope.
        threads.emplace_back([&, i] {
            HttpRequest request = get(fake.base_url() + "/echo");
            request.method = "POST";
            request.body = "n" + std::to_string(i);
            auto response = http_send(request);
            // An error is stored as text instead of asserted here, as an ASSERT would only leave
            // the lambda. The comparison below then shows the message.
            bodies[i] = response.ok() ? response->body : "error: " + response.error();
        });
    }
    // All threads have to finish before `bodies` is read. As each sent a different text, an answer
    // handed to the wrong caller would show up as a mismatch.
    for (auto& t : threads) t.join();
    for (int i = 0; i < k_threads; ++i) EXPECT_EQ(bodies[i], "n" + std::to_string(i));
    EXPECT_EQ(fake.requests().size(), static_cast<size_t>(k_threads));
}

TEST(Http, StatusLineUsesTheStandardPhrases) {
    // Any integer gets a line, even 0 and 999, which are no valid codes. Without a standard
    // phrase, as for 420 or 509, the number is followed by a fixed placeholder.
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
    // Unlike status_line, reason_phrase reports a missing phrase as nullopt, so a caller can
    // choose its own wording.
    EXPECT_EQ(reason_phrase(429), "Too Many Requests");
    EXPECT_EQ(reason_phrase(599), std::nullopt);
}

// Clears the overrides in TearDown, which gtest also runs after a failed assertion. Doing it at
// the end of the test body would leave them set for later tests once an ASSERT returned early.
class HttpServiceBase : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("QUORVANE_SERPER_BASE");
        unsetenv("QUORVANE_GOOGLE_OAUTH_BASE");
    }
};

TEST_F(HttpServiceBase, EnvironmentOverridesTheDefault) {
    // Drops an override inherited from the shell that started the tests, which would otherwise win
    // over the default.
    unsetenv("QUORVANE_SERPER_BASE");
    EXPECT_EQ(service_base("serper", "https://google.serper.dev"), "https://google.serper.dev");
    // A trailing slash is removed from the default and from an override alike, so a caller can
    // append a path that starts with one.
    EXPECT_EQ(service_base("serper", "https://google.serper.dev/"), "https://google.serper.dev");

    setenv("QUORVANE_SERPER_BASE", "http://127.0.0.1:5123/", 1);
    EXPECT_EQ(service_base("serper", "https://google.serper.dev"), "http://127.0.0.1:5123");
    // A path in the override is kept. The service is given as "Serper" this time and still finds
    // the same variable, as its name is put in upper case.
    setenv("QUORVANE_SERPER_BASE", "http://127.0.0.1:5123/mock", 1);
    EXPECT_EQ(service_base("Serper", "https://google.serper.dev"), "http://127.0.0.1:5123/mock");
    // Another service keeps its own default.
    EXPECT_EQ(service_base("pixabay", "https://pixabay.com/api"), "https://pixabay.com/api");

    // A variable that is set but empty counts as not set; otherwise the base would be an empty
    // string.
    setenv("QUORVANE_SERPER_BASE", "", 1);
    EXPECT_EQ(service_base("serper", "https://google.serper.dev"), "https://google.serper.dev");

    // The dash becomes an underscore: google-oauth is looked up as QUORVANE_GOOGLE_OAUTH_BASE.
    setenv("QUORVANE_GOOGLE_OAUTH_BASE", "http://127.0.0.1:9/", 1);
    EXPECT_EQ(service_base("google-oauth", "https://oauth2.googleapis.com"), "http://127.0.0.1:9");
}

TEST(Http, UrlEncodeComponentKeepsOnlyUnreserved) {
    // Works byte by byte, so the two bytes of an accented letter become two escapes, with
    // upper-case digits. A space becomes %20 and not a plus, and the slash is escaped because the
    // input is a single component. The percent sign is escaped too, so encoding twice changes the
    // text: %20 would become %2520.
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
    // Scripting a route again appends to its queue instead of replacing the answer. Five calls
    // therefore get 503, "first", and then "again" three times.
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
    // The route is matched without the query: /items/7?v=2 finds it, and the handler receives v=2
    // separately.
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
    // The body names the method and path that were asked for, so a mistyped route in a test shows
    // what was missing instead of hanging.
    EXPECT_EQ(missing->body, std::string(FakeServer::k_unscripted) + "GET /items/8");

    // Both requests are already recorded, so this returns true without using up its 5 s. The third
    // never comes, and the 1 ms wait is short because it has to run out.
    EXPECT_TRUE(fake.wait_for_requests(2, 5s));
    EXPECT_FALSE(fake.wait_for_requests(3, 1ms));
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[1].path, "/items/8");
}

TEST(HttpFakeServer, StreamedAnswersAreMadePieceByPiece) {
    FakeServer fake;
    // Each piece is a single character, so the offset takes the values 0 to 24 and the digits run
    // through 0 to 9 twice and then from 0 to 4. The total of 25 ends the answer, not the function
    // that makes the pieces.
    fake.stream("GET", "/count", StreamedAnswer{201, {{"X-Kind", "digits"}}, 25, [](size_t offset) {
                                                    return std::to_string(offset % 10);
                                                }});
    auto response = http_send(get(fake.base_url() + "/count"));
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->header("X-Kind"), "digits");
    EXPECT_EQ(response->body, "0123456789012345678901234");
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(Http, OnlyA2xxStatusIsASuccess) {
    // The edges are 199 to 200 and 299 to 300. A redirect and a 304 are not successes, and -200
    // makes sure that the sign is not lost in the check.
    const std::pair<int, bool> cases[] = {{0, false},   {199, false}, {200, true},  {204, true},
                                          {299, true},  {300, false}, {304, false}, {404, false},
                                          {500, false}, {-200, false}};
    for (const auto& [status, success] : cases)
        EXPECT_EQ(is_success_status(status), success) << status;
}

} // namespace
} // namespace qv
