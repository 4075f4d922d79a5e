/*
 * Runs the audit's HTTP code against a local server and checks what comes back for redirects,
 * refused addresses, oversized bodies, time-outs, parallel crawling and the compression probe.
 * Tests register answers built by `redirect` and `page`, or streamed piece by piece, then call the
 * fetch functions with a client that carries the limits. A failed fetch is reported as status 0
 * with an error text, not as an exception. In the crawl tests, callbacks and server handlers
 * overlap, so what they share is atomic or behind a mutex.
 */
#include "audit/audit_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audit/nginx_site.h"
#include "fakes/fake_server.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

FakeAnswer redirect(std::string location, int status = 301) {
    FakeAnswer a;
    a.status = status;
    a.headers = {{"Location", std::move(location)}};
    return a;
}

// Passing `headers` replaces the default set instead of adding to it, so the Content-Type is gone
// unless the caller repeats it.
FakeAnswer page(std::string body, FakeHeaders headers = {{"Content-Type", "text/html"}}) {
    FakeAnswer a;
    a.headers = std::move(headers);
    a.body = std::move(body);
    return a;
}

TEST(AuditFetch, FollowsRedirectsOneHopAtATime) {
    FakeServer server;
    const std::string base = server.base_url();
    // /chain0 leads to /chain1 and so on up to /chain8. Six followed redirects end at /chain6,
    // whose own 301 becomes the answer; without the limit the walk would end at /chain8 with
    // status 200 and 8 redirects.
    for (int i = 0; i < 8; ++i)
        server.on("GET", "/chain" + std::to_string(i), redirect("/chain" + std::to_string(i + 1)));
    server.on("GET", "/chain8", page("end"));
    server.on("GET", "/old", redirect("/new", 302));
    server.on("GET", "/new", page("<h1>new</h1>"));
    FakeAnswer bare;
    bare.status = 301;
    bare.body = "moved";
    server.on("GET", "/bare", bare);
    server.on("GET", "/accent", redirect("/caf\xC3\xA9"));
    server.on("GET", "/ftp", redirect("ftp://127.0.0.1/file"));
    // An absolute Location, where /old has a relative one: both must end in the same absolute
    // final_url.
    server.on("GET", "/same", redirect(base + "/new", 308));

    struct Case {
        std::string path;
        uint16_t status;
        uint8_t redirects;
        std::string final_path;
    };
    const std::vector<Case> cases = {
        // the 3xx after the sixth followed redirect is the answer
        {"/chain0", 301, 6, "/chain6"},
        {"/old", 200, 1, "/new"},
        {"/bare", 301, 0, "/bare"},
        // a location with bytes outside visible ASCII ends the chain at that answer
        {"/accent", 301, 0, "/accent"},
        {"/same", 200, 1, "/new"},
    };
    for (const auto& c : cases) {
        AuditFetch f = fetch_audit_page(page_client(), base + c.path);
        EXPECT_EQ(f.status, c.status) << c.path;
        EXPECT_EQ(f.redirects, c.redirects) << c.path;
        EXPECT_EQ(f.final_url, base + c.final_path) << c.path;
        EXPECT_EQ(f.fetch_error, "") << c.path;
    }
    AuditFetch bare_fetch = fetch_audit_page(page_client(), base + "/bare");
    EXPECT_EQ(bare_fetch.html, "moved");
    EXPECT_EQ(bare_fetch.html_bytes, 5u);

    // A redirect to another scheme is refused like an unreachable address.
    AuditFetch ftp = fetch_audit_page(page_client(), base + "/ftp");
    EXPECT_EQ(ftp.status, 0);
    // The refused hop still counts and final_url names its target, so the result shows where the
    // chain broke although nothing was fetched there.
    EXPECT_EQ(ftp.redirects, 1);
    EXPECT_EQ(ftp.final_url, "ftp://127.0.0.1/file");
    EXPECT_NE(ftp.fetch_error, "");
    EXPECT_EQ(ftp.ttfb_ms, 0u);
}

TEST(AuditFetch, RefusesAddressesThatAreNotAbsoluteHttp) {
    FakeServer server;
    // The gopher address below carries this server's port, so a client that ignored the scheme
    // would connect here. The unchanged request count shows that nothing arrived.
    const size_t before = server.requests().size();
    for (const std::string& address : std::vector<std::string>{
             "ftp://127.0.0.1/x", "file:///etc/passwd", "/relative/page", "mailto:a@example.com",
             "gopher://127.0.0.1:" + std::to_string(server.port()) + "/", "not a url", "http://"}) {
        AuditFetch f = fetch_audit_page(page_client(), address);
        EXPECT_EQ(f.status, 0) << address;
        EXPECT_EQ(f.final_url, address);
        EXPECT_NE(f.fetch_error, "") << address;
        AuditResponse r = audit_request(discovery_client(), address);
        EXPECT_EQ(r.status, 0) << address;
        EXPECT_NE(r.error, "") << address;
    }
    EXPECT_EQ(server.requests().size(), before);
}

TEST(AuditFetch, KeepsTheFirstThreeMillionBytesAndCountsTheRest) {
    FakeServer server;
    StreamedAnswer big;
    big.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    big.length = 4'000'000;
    // A two-byte character straddles the cut: it becomes U+FFFD.
    big.piece = [](size_t offset) {
        std::string s(std::min<size_t>(65536, 4'000'000 - offset), 'a');
        // Both bytes are written only when one piece holds them both. With full pieces of 65,536
        // bytes that is the one starting at 2,949,120, where they land at indexes 50,879 and
        // 50,880. Another piece size could put a boundary between them and leave the body plain.
        if (offset <= 2'999'999 && offset + s.size() > 3'000'000) {
            s[2'999'999 - offset] = '\xC3';
            s[3'000'000 - offset] = '\xA9';
        }
        return s;
    };
    server.stream("GET", "/big", big);
    AuditFetch f = fetch_audit_page(page_client(), server.base_url() + "/big");
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.html_bytes, 4'000'000u);
    // The cut keeps 2,999,999 letters and the lone first byte of the pair. That byte is replaced
    // by the three bytes of U+FFFD, so the kept text is 3,000,002 bytes, slightly longer than the
    // limit, while html_bytes counts the whole transfer.
    ASSERT_EQ(f.html.size(), 2'999'999u + 3u);
    EXPECT_EQ(f.html.substr(2'999'999), "\xEF\xBF\xBD");
    EXPECT_EQ(f.content_type, "text/html; charset=utf-8");

    // robots.txt and sitemaps: the transfer stops once 50 MiB are kept.
    StreamedAnswer huge;
    huge.length = size_t(200) * 1024 * 1024;
    huge.piece = [](size_t) { return std::string(65536, 'x'); };
    server.stream("GET", "/sitemap.xml", huge);
    AuditResponse r = audit_request(discovery_client(), server.base_url() + "/sitemap.xml");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), k_discovery_body_kept);
}

TEST(AuditFetch, HeadersAndTimings) {
    FakeServer server;
    server.on("GET", "/h",
              page("x", {{"Cache-Control", "max-age=60, public"},
                         {"X-Robots-Tag", "noindex"},
                         {"Content-Type", "text/h\xC3\xA9ml"}}));
    FakeAnswer slow = page("late");
    slow.delay = 2s;
    server.on("GET", "/slow", slow);
    AuditFetch f = fetch_audit_page(page_client(), server.base_url() + "/h");
    EXPECT_EQ(f.cache_control, "max-age=60, public");
    EXPECT_EQ(f.x_robots_tag, "noindex");
    EXPECT_EQ(f.content_type, ""); // a byte outside visible ASCII drops the value
    // Read this before /slow is requested, since back() has to be the request for /h.
    auto sent = server.requests().back();
    EXPECT_EQ(sent.header("User-Agent"), std::string(k_audit_user_agent));
    EXPECT_EQ(sent.header("Accept-Encoding"), std::nullopt);

    AuditClient quick = page_client();
    quick.timeout = 300ms;
    AuditFetch late = fetch_audit_page(quick, server.base_url() + "/slow");
    EXPECT_EQ(late.status, 0);
    EXPECT_NE(late.fetch_error, "");
    // The bounds show that the 300 ms limit ended the wait: an immediate failure falls below 250,
    // and sitting out the server's 2 s delay goes past 1500.
    EXPECT_GE(late.load_ms, 250u);
    EXPECT_LT(late.load_ms, 1500u);

    // A body dripped slower than the time-out allows fails the same way.
    StreamedAnswer drip;
    // 1000 bytes at 10 per 50 ms take about 5 s, yet no single gap comes near 300 ms. A limit on
    // the silence between reads would let this pass, so the time-out has to span the whole
    // transfer.
    drip.length = 1000;
    drip.piece = [](size_t) {
        std::this_thread::sleep_for(50ms);
        return std::string(10, 'd');
    };
    server.stream("GET", "/drip", drip);
    AuditFetch dripped = fetch_audit_page(quick, server.base_url() + "/drip");
    EXPECT_EQ(dripped.status, 0);
    EXPECT_NE(dripped.fetch_error, "");

    AuditFetch refused = fetch_audit_page(page_client(), test_support::refused_address());
    EXPECT_EQ(refused.status, 0);
    EXPECT_NE(refused.fetch_error, "");
}

// A page counts against the six from its request until its hand-off returns; hand-offs run side
// by side on threads of their own.
TEST(AuditCrawl, SixInFlightAtMostAndResultsInCompletionOrder) {
    FakeServer server;
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    // Raises a shared maximum without a lock. A failed exchange reloads `seen`, so the loop ends
    // once `n` is stored or another thread has stored a value at least as high.
    auto raise = [](std::atomic<int>& highest, int n) {
        int seen = highest.load();
        while (n > seen && !highest.compare_exchange_weak(seen, n)) {
        }
    };
    auto counting = [&](std::chrono::milliseconds pause) {
        // `pause` is copied because the handler outlives this call; the counters are captured by
        // reference and belong to the test.
        return [&, pause](const RecordedRequest&) {
            raise(most, ++now);
            std::this_thread::sleep_for(pause);
            return page("p");
        };
    };
    server.on("GET", "/p", FakeServer::Handler(counting(40ms)));
    server.on("GET", "/slow", FakeServer::Handler(counting(600ms)));
    // The slow page holds one of six places for 600 ms. The other 30 share five places at about 60
    // ms each (40 served, 20 handed on), roughly 360 ms in total, so position 0 should finish
    // last.
    std::vector<std::string> addresses = {server.base_url() + "/slow"};
    for (int i = 0; i < 30; ++i)
        addresses.push_back(server.base_url() + "/p?n=" + std::to_string(i));
    std::mutex guard;
    std::vector<size_t> order;
    std::atomic<int> handing_on{0};
    std::atomic<int> most_handing_on{0};
    fetch_audit_pages(page_client(), addresses, [&](size_t position, AuditFetch fetch) {
        raise(most_handing_on, ++handing_on);
        EXPECT_EQ(fetch.status, 200);
        std::this_thread::sleep_for(20ms); // an analysis
        {
            std::lock_guard lock(guard);
            order.push_back(position);
        }
        // Both counts drop after the pause, so the analysis counts as in flight, and before the
        // callback returns, so a request started in the freed place cannot push `most` to 7.
        --handing_on;
        --now;
    });
    EXPECT_EQ(most.load(), 6);
    EXPECT_GE(most_handing_on.load(), 2);
    // Zero means each request the server counted was matched by a hand-off. It can be checked
    // here, and `order` read without the lock, because fetch_audit_pages returns only after the
    // last hand-off.
    EXPECT_EQ(now.load(), 0);
    ASSERT_EQ(order.size(), addresses.size());
    EXPECT_EQ(order.back(), 0u); // the slow first page ends last
    std::vector<size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], i);
}

// While one page is handed on for long, the answers of the others are read as they come: their
// time to first byte is their own.
TEST(AuditCrawl, ALongHandOffLeavesTheOtherFetchesTimesTheirOwn) {
    FakeServer server;
    server.on("GET", "/first", page("at once"));
    FakeAnswer later = page("after a while");
    later.delay = 100ms;
    server.on("GET", "/later", later);
    std::vector<std::string> addresses = {server.base_url() + "/first"};
    // Five pages plus /first fill the six places, so none has to wait for a free one. If the 800
    // ms hand-off held up reading, a time to first byte would come out far above the 300 ms bound
    // instead of near the server's 100 ms delay.
    for (int i = 0; i < 5; ++i)
        addresses.push_back(server.base_url() + "/later?n=" + std::to_string(i));
    std::mutex guard;
    std::vector<uint64_t> ttfb;
    fetch_audit_pages(page_client(), addresses, [&](size_t position, AuditFetch fetch) {
        if (position == 0) {
            std::this_thread::sleep_for(800ms);
            return;
        }
        std::lock_guard lock(guard);
        ttfb.push_back(fetch.ttfb_ms);
    });
    ASSERT_EQ(ttfb.size(), 5u);
    for (uint64_t ms : ttfb) {
        EXPECT_GE(ms, 100u);
        EXPECT_LT(ms, 300u);
    }
}

// (An answer without the header is shown with nginx in the run tests: this fake compresses.)
TEST(AuditProbe, CompressionFromTheContentEncodingHeader) {
    FakeServer server;
    server.on("GET", "/identity", page("x", {{"Content-Encoding", "identity"}}));
    server.on("GET", "/hop", redirect("/identity"));
    // The header's presence decides: even `identity` gives 1. The probe also follows the redirect
    // from /hop, and an unreachable address gives 2.
    EXPECT_EQ(probe_home_compression(probe_client(), server.base_url() + "/identity"), 1);
    EXPECT_EQ(probe_home_compression(probe_client(), server.base_url() + "/hop"), 1);
    EXPECT_EQ(probe_home_compression(probe_client(), test_support::refused_address()), 2);
    // front() is the first probe's request. Unlike a page fetch, it offers encodings and sends no
    // User-Agent.
    auto sent = server.requests().front();
    EXPECT_EQ(sent.header("Accept-Encoding"), "gzip, br");
    EXPECT_EQ(sent.header("User-Agent"), std::nullopt);
}

} // namespace
} // namespace qv
