/*
 * Drives http_send_many against a FakeServer and checks both the outcomes and what the server saw.
 * A batch draws tagged requests from a supply callback and hands each outcome to a second
 * callback, which may answer with a follow-up under the same tag. run_batch wraps this for fixed
 * lists of requests and records the outcomes per tag and the order in which tags finish; the last
 * test makes its own calls because it needs a wake-up. Counters shared with the server's handlers
 * are atomic, and several checks rest on the pauses those handlers make.
 */
#include "platform/http.h"

#include "fakes/fake_server.h"
#include "fakes/gzip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Leaves origin at its default, which a batch for AddressOrigin::Configured accepts. The timeout
// bounds a hanging request; the test of timeouts sets a shorter one.
HttpRequest batch_get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = 10s;
    return request;
}

// What one batch gave: each tag's outcomes (more than one when follow-ups were sent), and the
// tags in the order their last outcome came.
struct BatchRun {
    std::map<size_t, std::vector<Result<HttpResponse>>> outcomes;
    std::vector<size_t> order;

    // at() throws for a tag without an outcome, so a lost request shows up as a failed test. The
    // reference points into this BatchRun, which must outlive it.
    const Result<HttpResponse>& last(size_t tag) const { return outcomes.at(tag).back(); }
};

// Sends `requests` (tag = position) at most `max_parallel` at once; `follow` may answer a
// follow-up for an outcome.
BatchRun run_batch(
    std::vector<HttpRequest> requests, size_t max_parallel,
    const std::function<std::optional<HttpRequest>(size_t, const HttpResponse&)>& follow = {}) {
    // Both callbacks use these locals by reference and without a lock, so they depend on
    // http_send_many calling them one at a time and returning only when the batch is over.
    BatchRun run;
    size_t next = 0;
    http_send_many(
        AddressOrigin::Configured, max_parallel,
        [&]() -> std::optional<TaggedRequest> {
            // No wake-up is passed, so an empty answer means the supply has ended. next stays at
            // the end, so asking again gives the same answer.
            if (next == requests.size()) return std::nullopt;
            const size_t tag = next++;
            return TaggedRequest{tag, std::move(requests[tag])};
        },
        [&](size_t tag, Result<HttpResponse> outcome) -> std::optional<HttpRequest> {
            std::optional<HttpRequest> more;
            // follow must read the outcome before the next line moves it away. It is not called
            // for failures, so these always end their tag.
            if (outcome.ok() && follow) more = follow(tag, *outcome);
            run.outcomes[tag].push_back(std::move(outcome));
            // A tag with a follow-up is not finished yet, so each tag enters the order once.
            if (!more) run.order.push_back(tag);
            return more;
        });
    return run;
}

TEST(HttpBatch, RunsAtMostTheLimitAtOnceOverFewConnectionsAndReportsInCompletionOrder) {
    FakeServer fake;
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    auto counting = [&](std::chrono::milliseconds pause) {
        return FakeServer::Handler([&, pause](const RecordedRequest& r) {
            const int n = ++now;
            int seen = most.load();
            // Raises the peak without losing another thread's update. A failed exchange reloads
            // seen: with n = 3, if another thread has just stored 2, the loop tries again; if it
            // has stored 4, the loop ends and 4 stays.
            while (n > seen && !most.compare_exchange_weak(seen, n)) {
            }
            // The pause keeps handlers open long enough to overlap; without it the peak might
            // never reach 4.
            std::this_thread::sleep_for(pause);
            --now;
            return FakeAnswer{200, {}, "answer to " + r.query};
        });
    };
    fake.on("GET", "/p", counting(30ms));
    fake.on("GET", "/slow", counting(500ms));
    // The slow request holds one of four slots for 500 ms while the other three work through 24
    // short ones, 8 rounds of 30 ms or about 240 ms, so tag 0 should finish last.
    std::vector<HttpRequest> requests = {batch_get(fake.base_url() + "/slow?n=0")};
    for (int i = 1; i <= 24; ++i)
        requests.push_back(batch_get(fake.base_url() + "/p?n=" + std::to_string(i)));

    BatchRun run = run_batch(std::move(requests), 4);

    EXPECT_EQ(most.load(), 4);
    ASSERT_EQ(run.order.size(), 25u);
    EXPECT_EQ(run.order.back(), 0u); // the slow first request ends last
    for (size_t tag = 0; tag < 25; ++tag) {
        ASSERT_TRUE(run.last(tag).ok()) << run.last(tag).error();
        EXPECT_EQ(run.last(tag)->body, "answer to n=" + std::to_string(tag));
    }
    // Connections are kept and reused from one request to the next: the fake closes one after
    // its fifth request, so 25 requests need at least 5 connections, and a new connection per
    // request would take 25.
    std::set<int> ports;
    for (const auto& r : fake.requests()) ports.insert(r.remote_port);
    EXPECT_LE(ports.size(), 9u);
}

TEST(HttpBatch, BodyLimitKeepsTheHeadAndCountsTheWhole) {
    FakeServer fake;
    std::atomic<size_t> furthest{0};
    const size_t k_length = 40'000'000;
    fake.stream("GET", "/big",
                StreamedAnswer{200, {}, k_length, [&](size_t offset) {
                                   furthest = std::max(furthest.load(), offset);
                                   std::string piece(std::min<size_t>(65536, k_length - offset),
                                                     'a');
                                   // Marks each piece by its offset, so a lost, repeated or
                                   // misplaced piece shows: offsets 0, 65536 and 131072 begin with
                                   // '0', '2' and '4'.
                                   piece[0] = static_cast<char>('0' + offset % 7);
                                   return piece;
                               }});
    struct Case {
        const char* what;
        BodyOverflow on_overflow;
        bool streamed;
        bool reads_to_the_end;
    };
    const std::vector<Case> cases = {
        {"counted", BodyOverflow::Count, false, true},
        {"counted, streamed", BodyOverflow::Count, true, true},
        {"truncated", BodyOverflow::Truncate, false, false},
        {"truncated, streamed", BodyOverflow::Truncate, true, false},
    };
    constexpr size_t k_kept = 100'000;
    std::string expected_head;
    // Builds the head by the server's rule: two pieces make 131072 bytes, cut to 100000, so the
    // limit falls inside the second piece.
    for (size_t offset = 0; expected_head.size() < k_kept; offset += 65536) {
        std::string piece(65536, 'a');
        piece[0] = static_cast<char>('0' + offset % 7);
        expected_head += piece;
    }
    expected_head.resize(k_kept);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // furthest is shared by all cases and only grows, so a case that reads to the end would
        // spoil the check of a later one.
        furthest = 0;
        HttpRequest request = batch_get(fake.base_url() + "/big");
        request.max_body_bytes = k_kept;
        request.on_overflow = c.on_overflow;
        std::string pieces;
        if (c.streamed)
            request.on_body_piece = [&](const HttpResponse& head, std::string_view piece) {
                EXPECT_EQ(head.status, 200);
                pieces.append(piece);
                return true;
            };
        std::vector<HttpRequest> one;
        one.push_back(std::move(request));
        BatchRun run = run_batch(std::move(one), 2);
        const auto& outcome = run.last(0);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(outcome->status, 200);
        // Either way of delivery gives exactly the first 100000 bytes: what lies past the limit is
        // cut off, and a streamed body is not kept in body as well.
        EXPECT_EQ(c.streamed ? pieces : outcome->body, expected_head);
        if (c.streamed) {
            EXPECT_EQ(outcome->body, "");
        }
        if (c.reads_to_the_end) {
            EXPECT_EQ(outcome->body_bytes, k_length);
        } else {
            // The transfer ended with the piece that passed the limit.
            EXPECT_GT(outcome->body_bytes, k_kept);
            EXPECT_LT(outcome->body_bytes, k_length);
            // The server may run ahead of the client by what the socket buffers hold, so the check
            // allows half the body, not just the limit.
            EXPECT_LT(furthest.load(), k_length / 2);
        }
    }
}

TEST(HttpBatch, StopAtBodyKeepsTheHeadOfAnAnswerWhoseBodyIsNeverRead) {
    FakeServer fake;
    std::atomic<size_t> furthest{0};
    constexpr size_t k_gib = size_t{1} << 30;
    fake.stream("GET", "/huge",
                StreamedAnswer{200,
                               {{"Content-Encoding", "identity"}, {"X-Kind", "probe"}},
                               k_gib,
                               [&](size_t offset) {
                                   furthest = std::max(furthest.load(), offset);
                                   return std::string(65536, 'x');
                               }});
    fake.on("GET", "/empty", FakeAnswer{204, {{"X-Kind", "empty"}}, ""});
    std::vector<HttpRequest> requests;
    for (const char* path : {"/huge", "/empty"}) {
        HttpRequest request = batch_get(fake.base_url() + path);
        // Stopping here must count as success with status and headers, not as a broken transfer.
        request.stop_at_body = true;
        requests.push_back(std::move(request));
    }
    BatchRun run = run_batch(std::move(requests), 2);
    const auto& huge = run.last(0);
    ASSERT_TRUE(huge.ok()) << huge.error();
    EXPECT_EQ(huge->status, 200);
    EXPECT_EQ(huge->header("X-Kind"), "probe");
    EXPECT_EQ(huge->header("Content-Encoding"), "identity");
    EXPECT_EQ(huge->body, "");
    // Some of the body may sit in buffers before the client stops, hence 64 MiB and not 0, still
    // only a sixteenth of the whole.
    EXPECT_LT(furthest.load(), 64u * 1024 * 1024);
    // Without a body the answer ends as usual.
    const auto& empty = run.last(1);
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty->status, 204);
    EXPECT_EQ(empty->header("X-Kind"), "empty");
}

TEST(HttpBatch, RedirectsFollowedOneHopAtATimeKeepTheirSlotAndTag) {
    FakeServer fake;
    fake.on("GET", "/a", FakeAnswer{301, {{"Location", "/a2"}}, "moved"});
    fake.on("GET", "/a2", FakeAnswer{302, {{"Location", "/a3"}}, ""});
    fake.on("GET", "/a3", FakeAnswer{200, {}, "a at last"});
    fake.on("GET", "/b", FakeAnswer{200, {}, "b"});
    std::vector<HttpRequest> requests = {batch_get(fake.base_url() + "/a"),
                                         batch_get(fake.base_url() + "/b")};
    // One slot: a follow-up goes out before the next request of the supply.
    BatchRun run = run_batch(std::move(requests), 1, [&](size_t, const HttpResponse& answer) {
        // Each Location here is a path, so the base URL goes in front. The answer for /a3 has
        // none, which ends the chain.
        std::optional<HttpRequest> more;
        if (auto location = answer.header("Location"))
            more = batch_get(fake.base_url() + std::string(*location));
        return more;
    });
    ASSERT_EQ(run.outcomes.at(0).size(), 3u);
    const auto& first = run.outcomes.at(0)[0];
    ASSERT_TRUE(first.ok()) << first.error();
    // Without max_redirects the redirect itself is the answer, its Location as sent.
    EXPECT_EQ(first->status, 301);
    EXPECT_EQ(first->header("Location"), "/a2");
    EXPECT_EQ(first->body, "moved");
    EXPECT_EQ(first->final_url, fake.base_url() + "/a");
    EXPECT_EQ(run.outcomes.at(0)[1]->status, 302);
    EXPECT_EQ(run.last(0)->body, "a at last");
    EXPECT_EQ(run.last(1)->body, "b");
    std::vector<std::string> paths;
    for (const auto& r : fake.requests()) paths.push_back(r.path);
    // The server's order shows the slot was kept: /b goes out only after the whole chain of tag 0.
    EXPECT_EQ(paths, (std::vector<std::string>{"/a", "/a2", "/a3", "/b"}));
    EXPECT_EQ(run.order, (std::vector<size_t>{0, 1}));
}

TEST(HttpBatch, FailuresGiveOurTextsOrTheLibrarysAsAsked) {
    FakeServer fake;
    fake.on("GET", "/slow", FakeAnswer{200, {}, "late", 10s});
    std::string closed_base;
    int closed_port = 0;
    {
        // The server goes away at the end of this block, so its URL and port must be copied out
        // first; connections to that port are then refused.
        FakeServer gone;
        closed_base = gone.base_url();
        closed_port = gone.port();
    }
    struct Case {
        const char* what;
        std::string url;
        TransportErrorText text;
        std::string error_pattern; // a regular expression the whole error matches
    };
    const std::vector<Case> cases = {
        {"refused, ours", closed_base + "/x", TransportErrorText::Own,
         "error sending request: connection refused"},
        {"refused, the library's", closed_base + "/x", TransportErrorText::Library,
         "Failed to connect to 127\\.0\\.0\\.1 port " + std::to_string(closed_port) +
             " after [0-9]+ ms: Couldn't connect to server"},
        {"timed out, ours", fake.base_url() + "/slow", TransportErrorText::Own,
         "operation timed out"},
        {"timed out, the library's", fake.base_url() + "/slow", TransportErrorText::Library,
         "Operation timed out after [0-9]+ milliseconds with 0 bytes received"},
    };
    std::vector<HttpRequest> requests;
    for (const Case& c : cases) {
        HttpRequest request = batch_get(c.url);
        // Far below the 10 s delay of /slow, so those requests time out before a byte arrives.
        request.timeout = 300ms;
        request.error_text = c.text;
        requests.push_back(std::move(request));
    }
    BatchRun run = run_batch(std::move(requests), 4);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_FALSE(run.last(i).ok());
        EXPECT_THAT(run.last(i).error(), MatchesRegex(cases[i].error_pattern));
    }
}

TEST(HttpBatch, RequestsRefusedBeforeSendingEndAtOnceAndTheRestGoOn) {
    FakeServer fake;
    fake.on("GET", "/fine", FakeAnswer{200, {}, "fine"});
    HttpRequest other_origin = batch_get(fake.base_url() + "/fine");
    // run_batch sends for AddressOrigin::Configured, so this request does not belong to the batch,
    // though its URL is the same as that of the third.
    other_origin.origin = AddressOrigin::Outside;
    std::vector<HttpRequest> requests = {batch_get("ftp://127.0.0.1/file"), std::move(other_origin),
                                         batch_get(fake.base_url() + "/fine")};
    BatchRun run = run_batch(std::move(requests), 1);
    ASSERT_FALSE(run.last(0).ok());
    EXPECT_EQ(run.last(0).error(), "unsupported URL scheme (only http and https are allowed)");
    ASSERT_FALSE(run.last(1).ok());
    EXPECT_EQ(run.last(1).error(), "request of another address origin");
    ASSERT_TRUE(run.last(2).ok()) << run.last(2).error();
    EXPECT_EQ(run.last(2)->body, "fine");
    // With one slot, a refused request must give it up, or the third would never go out.
    EXPECT_EQ(run.order, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(HttpBatch, UndecodedBodiesArriveAsSentAndAStoppedPieceCanKeepTheAnswer) {
    FakeServer fake;
    const std::string text(20000, 'z');
    const std::string packed = testing::gzip(text);
    // The fake sends gzip whatever was asked for, so even the request without Accept-Encoding gets
    // packed bytes; the 150 ms delay is what time_to_first_byte must show.
    fake.on("GET", "/packed",
            FakeAnswer{200, {{"Content-Encoding", "gzip"}, {"X-Late", "yes"}}, packed, 150ms});
    HttpRequest raw = batch_get(fake.base_url() + "/packed");
    raw.decode_body = false;
    raw.headers = {{"Accept-Encoding", "gzip"}};
    HttpRequest plain = batch_get(fake.base_url() + "/packed");
    plain.decode_body = false;
    HttpRequest stopped = batch_get(fake.base_url() + "/packed");
    // False stops at the first piece. With stop_keeps_answer the outcome is still an answer; the
    // failed request below returns false without it and ends in an error.
    stopped.on_body_piece = [](const HttpResponse&, std::string_view) { return false; };
    stopped.stop_keeps_answer = true;
    HttpRequest failed = batch_get(fake.base_url() + "/packed");
    failed.on_body_piece = [](const HttpResponse&, std::string_view) { return false; };
    std::vector<HttpRequest> requests;
    // Pointers avoid the copies that a braced list of the requests themselves would make. The
    // position gives the tag: 0 raw, 1 plain, 2 stopped, 3 failed.
    for (HttpRequest* r : {&raw, &plain, &stopped, &failed}) requests.push_back(std::move(*r));
    BatchRun run = run_batch(std::move(requests), 4);

    ASSERT_TRUE(run.last(0).ok()) << run.last(0).error();
    EXPECT_EQ(run.last(0)->body, packed);
    EXPECT_EQ(run.last(0)->body_bytes, packed.size());
    EXPECT_GE(run.last(0)->time_to_first_byte, 150ms);
    ASSERT_TRUE(run.last(1).ok()) << run.last(1).error();
    EXPECT_EQ(run.last(1)->body, packed);
    const auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 4u);
    // The four requests run at once and reach the server in no fixed order, so the headers are
    // counted, not matched to tags. nullopt stands for a request without the header.
    std::multiset<std::optional<std::string>> offered;
    for (const auto& r : seen) offered.insert(r.header("Accept-Encoding"));
    // The two undecoded requests offer what they list (nothing, or gzip); the decoding ones
    // offer every encoding the library reads.
    EXPECT_EQ(offered.count(std::nullopt), 1u);
    EXPECT_EQ(offered.count(std::optional<std::string>("gzip")), 1u);
    size_t offering_more = 0;
    for (const auto& value : offered)
        if (value && value->find("deflate") != std::string::npos) ++offering_more;
    EXPECT_EQ(offering_more, 2u);

    ASSERT_TRUE(run.last(2).ok()) << run.last(2).error();
    EXPECT_EQ(run.last(2)->status, 200);
    EXPECT_EQ(run.last(2)->header("X-Late"), "yes");
    EXPECT_GT(run.last(2)->body_bytes, 0u);
    ASSERT_FALSE(run.last(3).ok());
    EXPECT_EQ(run.last(3).error(), "The download was stopped.");
}

// A supply with a wake-up that has nothing for now keeps the batch waiting (with no request on
// the wire too) until another thread wakes it, and the batch ends only after end_supply().
TEST(HttpBatch, AWaitingSupplyIsAskedAgainWhenWokenAndEndsWhenItSaysSo) {
    FakeServer fake;
    fake.on("GET", "/p", FakeAnswer{200, {}, "p"});
    BatchWakeup wakeup;
    std::atomic<bool> released{false};
    std::thread releaser;
    size_t given = 0;
    std::vector<size_t> outcomes;
    const auto started = std::chrono::steady_clock::now();
    http_send_many(
        AddressOrigin::Configured, 4,
        [&]() -> std::optional<TaggedRequest> {
            // All four are given out; without end_supply() the empty answer would only mean none
            // for now, and the batch would wait on.
            if (given == 4) {
                wakeup.end_supply();
                return std::nullopt;
            }
            if (given == 1 && !released) return std::nullopt; // none for now
            const size_t tag = given++;
            return TaggedRequest{tag, batch_get(fake.base_url() + "/p?n=" + std::to_string(tag))};
        },
        [&](size_t tag, Result<HttpResponse> outcome) -> std::optional<HttpRequest> {
            EXPECT_TRUE(outcome.ok());
            outcomes.push_back(tag);
            // Started from the outcome of tag 0, the only request given so far, so the batch waits
            // with nothing on the wire.
            if (tag == 0)
                releaser = std::thread([&] {
                    std::this_thread::sleep_for(300ms);
                    // Must be set before wake(): otherwise the supply could be asked again, still
                    // see false, and get no further wake-up.
                    released = true;
                    wakeup.wake();
                });
            return std::nullopt;
        },
        &wakeup);
    const auto took = std::chrono::steady_clock::now() - started;
    releaser.join();
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes.front(), 0u); // the others went out only after the wake-up
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_GE(took, 300ms); // it waited for the wake-up instead of ending
    EXPECT_EQ(fake.requests().size(), 4u);

    // Nothing at all to send: end_supply() from another thread ends the waiting batch.
    BatchWakeup idle;
    // The supply below never gives a request, so this thread alone can end the batch.
    std::thread ender([&] {
        std::this_thread::sleep_for(50ms);
        idle.end_supply();
    });
    size_t asked = 0;
    http_send_many(
        AddressOrigin::Configured, 2,
        [&]() -> std::optional<TaggedRequest> {
            ++asked;
            return std::nullopt;
        },
        [](size_t, Result<HttpResponse>) -> std::optional<HttpRequest> { return std::nullopt; },
        &idle);
    ender.join();
    EXPECT_GE(asked, 1u);
}

} // namespace
} // namespace qv
