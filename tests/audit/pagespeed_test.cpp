/*
 * Exercises measure_pagespeed against an HTTP server inside the test process, so no request
 * reaches the real PageSpeed service. The environment variable QUORVANE_PAGESPEED_BASE points the
 * code at that server, and a test that needs another server sets the variable again for the length
 * of a scope. Answers must be registered before run(), because the requests are made during that
 * call. Afterwards the tests look at both ends: the requests the server recorded, and the entries
 * and note in the outcome.
 */
#include "audit/pagespeed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr const char* k_path = "/pagespeedonline/v5/runPagespeed";

// A PageSpeed v5 answer around a Lighthouse report recorded once with Chromium on a small page.
std::string recorded_answer() {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/data/audit/pagespeed_answer.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

RoastPage page(std::string url, uint16_t status = 200) {
    RoastPage p;
    p.url = std::move(url);
    p.status = status;
    return p;
}

RoastOptions speed_options(std::string url, std::string key = "") {
    RoastOptions options;
    options.url = std::move(url);
    options.checks = {"speed"};
    options.pagespeed_key = std::move(key);
    return options;
}

// The decoded `url` parameter of each request, in arrival order.
std::vector<std::string> measured(const FakeServer& fake) {
    std::vector<std::string> out;
    for (const RecordedRequest& r : fake.requests()) {
        std::string query = r.query;
        // Skips the four characters of "url=" and stops at the first '&', so this needs url to be
        // the first parameter. For "url=ab&x=1" the '&' is at 6 and the length is 6 - 4 = 2, which
        // gives "ab".
        std::string value = query.substr(4, query.find('&') - 4);
        std::string decoded;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '%') {
                // Two hex digits become one byte: "2F" is 47, a slash. Only one layer of encoding
                // is undone, so "%25C3" comes out as "%C3".
                decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += value[i];
            }
        }
        out.push_back(decoded);
    }
    return out;
}

class PageSpeedTest : public ::testing::Test {
protected:
    PageSpeedOutcome run(const RoastOptions& options, const std::vector<RoastPage>& pages) {
        // The 10ms is the pause before a refused request is tried again; a short one keeps the
        // retry tests quick.
        return measure_pagespeed(options, pages, 10ms);
    }
    FakeServer fake;
    // Members are built in declaration order and this one asks fake for its address, so it must
    // stay below fake.
    testing::ScopedEnv base{"QUORVANE_PAGESPEED_BASE", fake.base_url()};
};

TEST_F(PageSpeedTest, MeasuresTheHomePageAndTheFirstPageOfFourFurtherSections) {
    struct Case {
        std::string name;
        std::vector<RoastPage> pages;
        std::vector<std::string> expected;
    };
    const std::string home = "https://shop.example";
    // At most five addresses are measured: the home page and one page from each of four sections,
    // named by the first path segment. So /blog/b is dropped because /blog/a already stands for
    // blog, and /zzz because four sections are taken. In the last case the address with only a
    // query counts as the home page, /index.html is a section of its own, and /news/1 answered
    // 500, which leaves /news/2 to stand for news.
    std::vector<Case> cases = {
        {"only the home page answered 200",
         {page(home + "/", 200), page(home + "/gone", 404)},
         {home}},
        {"one page per section, in page-list order",
         {page(home + "/blog/a"), page(home + "/blog/b"), page(home + "/shop/x"),
          page(home + "/about"), page(home + "/contact"), page(home + "/zzz")},
         {home, home + "/blog/a", home + "/shop/x", home + "/about", home + "/contact"}},
        {"the home page in the list and failed pages are skipped",
         {page(home + "/?utm_source=x", 200), page(home + "/news/1", 500),
          page(home + "/index.html"), page(home + "/news/2"), page(home + "/news/3")},
         {home, home + "/index.html", home + "/news/2"}},
    };
    for (const Case& c : cases) {
        // A new server per case starts with no recorded requests. The inner variable replaces the
        // fixture's until the end of the pass, which works because the base address is read anew
        // for each run.
        FakeServer server;
        testing::ScopedEnv moved{"QUORVANE_PAGESPEED_BASE", server.base_url()};
        // This one answer serves all requests of the case. "{}" is valid JSON without figures and
        // still makes an entry, so entries and requests must be equal in number.
        server.on("GET", k_path, FakeAnswer{200, {}, "{}", {}});
        // The home page is measured in compare form, even when it did not answer 200.
        PageSpeedOutcome outcome = run(speed_options(home + "/#top"), c.pages);
        EXPECT_EQ(measured(server), c.expected) << c.name;
        EXPECT_EQ(outcome.entries.size(), c.expected.size()) << c.name;
    }
}

TEST_F(PageSpeedTest, QueryCarriesTheEncodedAddressAndKey) {
    fake.on("GET", k_path, FakeAnswer{200, {}, "{}", {}});
    run(speed_options("https://shop.example/caf\xC3\xA9?a=1&b=2", "AIza&key=x y"), {});
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].method, "GET");
    // The home page goes out in compare form, which the URL parser has already percent-encoded;
    // the query encodes that text once more, as a component.
    EXPECT_EQ(fake.requests()[0].query,
              "url=https%3A%2F%2Fshop.example%2Fcaf%25C3%25A9%3Fa%3D1%26b%3D2"
              "&strategy=mobile&category=performance&key=AIza%26key%3Dx%20y");

    FakeServer keyless;
    testing::ScopedEnv moved{"QUORVANE_PAGESPEED_BASE", keyless.base_url()};
    keyless.on("GET", k_path, FakeAnswer{200, {}, "{}", {}});
    run(speed_options("http://a.example"), {});
    ASSERT_EQ(keyless.requests().size(), 1u);
    // With an empty key the parameter is left out altogether, not sent with an empty value.
    EXPECT_EQ(keyless.requests()[0].query, "url=http%3A%2F%2Fa.example&strategy=mobile&category="
                                           "performance");
}

TEST_F(PageSpeedTest, StoresTheFiguresOfARealLighthouseAnswer) {
    std::string answer = recorded_answer();
    ASSERT_GT(answer.size(), 10000u);
    fake.on("GET", k_path, FakeAnswer{200, {{"Content-Type", "application/json"}}, answer, {}});
    // The score is scaled to 0-100 and times are rounded to whole milliseconds: 0.81 gives 81.0
    // and 780.4999999999999 gives 780.0. The integer 0 for CLS is written as 0.0, and the address
    // loses its trailing slash.
    PageSpeedOutcome outcome = run(speed_options("http://127.0.0.1:18731/"), {});
    ASSERT_EQ(outcome.entries.size(), 1u);
    // Recorded: performance 0.81, LCP 784.401, FCP 729.2005, CLS 0 (an integer), TBT
    // 780.4999999999999, server response 30.452, field category AVERAGE.
    EXPECT_EQ(json_dump(outcome.entries[0]),
              R"({"cls":0.0,"fcp_ms":729.0,"field":"AVERAGE","lcp_ms":784.0,"score":81.0,)"
              R"("tbt_ms":780.0,"ttfb_ms":30.0,"url":"http://127.0.0.1:18731"})");
    EXPECT_FALSE(outcome.note);
}

TEST_F(PageSpeedTest, ConvertsEachFigureAndNullsWhatIsMissing) {
    struct Case {
        std::string answer;
        std::string expected;
    };
    // In the first case 2345.6 gives 2346 and 0.12345 keeps three decimals as 0.123. A figure that
    // is not a number, such as "fast", becomes null, while a measured 0 stays 0.0. The field value
    // is passed on as it came, even as an object. The other cases show that an answer lacking
    // figures still makes an entry.
    std::vector<Case> cases = {
        {R"({"lighthouseResult":{"categories":{"performance":{"score":0.87}},"audits":{
            "largest-contentful-paint":{"numericValue":2345.6},
            "first-contentful-paint":{"numericValue":1000},
            "cumulative-layout-shift":{"numericValue":0.12345},
            "total-blocking-time":{"numericValue":0},
            "server-response-time":{"numericValue":"fast"}}},
            "loadingExperience":{"overall_category":{"odd":true}}})",
         R"({"cls":0.123,"fcp_ms":1000.0,"field":{"odd":true},"lcp_ms":2346.0,"score":87.0,)"
         R"("tbt_ms":0.0,"ttfb_ms":null,"url":"https://a.example"})"},
        {R"({"lighthouseResult":{"categories":{"performance":{"score":1}}}})",
         R"({"cls":null,"fcp_ms":null,"field":null,"lcp_ms":null,"score":100.0,"tbt_ms":null,)"
         R"("ttfb_ms":null,"url":"https://a.example"})"},
        {R"({"kind":"pagespeedonline#result"})",
         R"({"cls":null,"fcp_ms":null,"field":null,"lcp_ms":null,"score":null,"tbt_ms":null,)"
         R"("ttfb_ms":null,"url":"https://a.example"})"},
    };
    for (const Case& c : cases) {
        FakeServer server;
        testing::ScopedEnv moved{"QUORVANE_PAGESPEED_BASE", server.base_url()};
        server.on("GET", k_path, FakeAnswer{200, {}, c.answer, {}});
        PageSpeedOutcome outcome = run(speed_options("https://a.example/"), {});
        ASSERT_EQ(outcome.entries.size(), 1u);
        EXPECT_EQ(json_dump(outcome.entries[0]), c.expected);
    }
}

TEST_F(PageSpeedTest, RateLimitIsRetriedOnceAfterThePause) {
    fake.on("GET", k_path, FakeAnswer{429, {}, "{}", {}});
    // Answers for the same path are served in the order they were registered, so the first request
    // gets 429 and the second this one.
    fake.on("GET", k_path, FakeAnswer{200, {}, recorded_answer(), {}});
    PageSpeedOutcome outcome = run(speed_options("https://a.example"), {});
    EXPECT_EQ(fake.requests().size(), 2u);
    ASSERT_EQ(outcome.entries.size(), 1u);
    EXPECT_EQ(outcome.entries[0]["score"], 81.0);
    EXPECT_FALSE(outcome.note);
}

TEST_F(PageSpeedTest, EveryRequestRefusedGivesErrorsAndTheNoteForTheKeyCase) {
    struct Case {
        std::string key;
        std::string note;
    };
    // The note depends on the key: without one it advises adding a key; with one that advice would
    // be pointless, so the shorter text is used.
    std::vector<Case> cases = {
        {"", "Google's PageSpeed service refused the requests (it allows very few without a key). "
             "Add a free Google API key in the scan form to get Core Web Vitals; the server-side "
             "speed checks above still ran."},
        {"secret-key", "Google's PageSpeed service did not answer; the server-side speed checks "
                       "still ran."},
    };
    for (const Case& c : cases) {
        FakeServer server;
        testing::ScopedEnv moved{"QUORVANE_PAGESPEED_BASE", server.base_url()};
        // Registered once, this refusal is repeated for all four requests of the case.
        server.on("GET", k_path, FakeAnswer{429, {}, "{}", {}});
        PageSpeedOutcome outcome =
            run(speed_options("https://a.example", c.key), {page("https://a.example/blog/x")});
        // Two URLs, each tried twice; no third attempt.
        EXPECT_EQ(server.requests().size(), 4u);
        EXPECT_EQ(json_dump(outcome.entries),
                  R"([{"error":"PageSpeed answered 429","url":"https://a.example"},)"
                  R"({"error":"PageSpeed answered 429","url":"https://a.example/blog/x"}])");
        ASSERT_TRUE(outcome.note);
        EXPECT_EQ(*outcome.note, c.note);
    }
}

TEST_F(PageSpeedTest, OneSuccessAmongFailuresAndUnreadableAnswersGiveNoNote) {
    fake.on("GET", k_path, [](const RecordedRequest& r) {
        if (r.query.find("blog") != std::string::npos) return FakeAnswer{403, {}, "{}", {}};
        if (r.query.find("shop") != std::string::npos)
            return FakeAnswer{200, {}, "<html>not json</html>", {}};
        return FakeAnswer{200, {}, "{}", {}};
    });
    PageSpeedOutcome outcome =
        run(speed_options("https://a.example"),
            {page("https://a.example/blog/x"), page("https://a.example/shop/y")});
    ASSERT_EQ(outcome.entries.size(), 2u); // the body that is not JSON leaves no entry
    EXPECT_EQ(outcome.entries[1]["error"], "PageSpeed answered 403");
    EXPECT_FALSE(outcome.note);

    FakeServer only_html;
    testing::ScopedEnv moved{"QUORVANE_PAGESPEED_BASE", only_html.base_url()};
    // A 200 whose body cannot be parsed is neither a result nor a refusal: it gives no entry, no
    // error and no note.
    only_html.on("GET", k_path, FakeAnswer{200, {}, "not json", {}});
    outcome = run(speed_options("https://a.example"), {});
    EXPECT_TRUE(outcome.entries.empty());
    EXPECT_FALSE(outcome.note);
}

TEST_F(PageSpeedTest, TransportFailuresAndHugeAnswersNeverShowTheKey) {
    // An answer far past any real one is cut off and becomes an error entry.
    fake.stream("GET", k_path, StreamedAnswer{200, {}, 40u * 1024 * 1024, [](size_t) {
                                                  return std::string(65536, ' ');
                                              }});
    PageSpeedOutcome outcome = run(speed_options("https://a.example", "KEY-123"), {});
    ASSERT_EQ(outcome.entries.size(), 1u);
    std::string error = outcome.entries[0].value("error", "");
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
    EXPECT_EQ(error.find("KEY-123"), std::string::npos);

    // The address has to outlive its server: after the inner scope nothing listens there, and the
    // request fails in transport, before any HTTP status.
    std::string closed_base;
    {
        FakeServer gone;
        closed_base = gone.base_url();
    }
    testing::ScopedEnv moved{"QUORVANE_PAGESPEED_BASE", closed_base};
    outcome = run(speed_options("https://a.example", "KEY-123"), {});
    ASSERT_EQ(outcome.entries.size(), 1u);
    error = outcome.entries[0].value("error", "");
    EXPECT_FALSE(error.empty());
    // The key travels in the query, so an error text that quoted the full URL would show it. The
    // server's address must stay out as well.
    EXPECT_EQ(error.find("KEY-123"), std::string::npos) << error;
    EXPECT_EQ(error.find("127.0.0.1"), std::string::npos) << error;
    // A failed connection counts like a refusal: with no page measured the note appears, in the
    // wording for a scan with a key.
    EXPECT_EQ(*outcome.note,
              "Google's PageSpeed service did not answer; the server-side speed checks still ran.");
}

TEST_F(PageSpeedTest, NothingHappensWithoutTheSpeedCategory) {
    RoastOptions options = speed_options("https://a.example");
    options.checks = {"technical", "links"};
    PageSpeedOutcome outcome = run(options, {page("https://a.example/x")});
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(outcome.entries, Json::array());
    EXPECT_FALSE(outcome.note);
}

} // namespace
} // namespace qv
