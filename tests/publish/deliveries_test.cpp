// Sending an article to a site, against a local fake of the receiver: what reaches the site
// (method, address, headers, the exact body bytes and their signature) and what the sender makes
// of the answer. Stock pictures come from a fake stock host on 127.0.0.1.

#include "publish/deliveries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/picture_bytes.h"
#include "fakes/scoped_env.h"
#include "fakes/signatures.h"
#include "platform/crypto.h"
#include "publish/payloads.h"
#include "publish/picture_download.h"
#include "publish/sent_rows.h"
#include "publish/site_rules.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

// An absent header gives a text that can be compared and printed, so it stays apart from a header
// that came with an empty value, which gives "".
std::string header_value_or_none(const RecordedRequest& request, std::string_view name) {
    return request.header(name).value_or("<none>");
}

// Goes through Site::from_row, with the settings as JSON text inside the row rather than as a
// nested object. Without the last argument the settings are an empty object, so no platform is
// named.
Site queue_site_at(const std::string& url, const std::string& key, Json settings = Json::object()) {
    return Site::from_row(Json{{"id", 3},
                               {"domain", "dogs.example"},
                               {"webhook_url", url},
                               {"api_key", key},
                               {"settings", json_dump(settings)}});
}

// A fresh value on each call, so a test may change its copy. The content holds characters outside
// ASCII, which makes byte comparisons of the sent body meaningful, and the null wordpress_post_id
// stands for an article the site does not have yet.
Json article() {
    return Json{{"id", 42},
                {"brief_id", 7},
                {"title", "Dogs"},
                {"slug", "dogs"},
                {"content", "<p>Ünïcode text</p>"},
                {"wordpress_post_id", nullptr}};
}

// A body of `n` two-byte characters, to tell characters from bytes in cut answers.
std::string long_body(size_t n) {
    std::string body;
    // Adds two bytes a turn: long_body(200) is 200 characters but 400 bytes. An expected text with
    // long_body(200) therefore fails if the sender cuts at 200 bytes, which would leave 100
    // characters.
    for (size_t i = 0; i < n; ++i) body += "\xC3\xA9"; // "é"
    return body;
}

// An answer far larger than any receiver sends; the client must stop reading it.
StreamedAnswer endless_answer() {
    // The size is 2^30 bytes, 1 GiB, made in pieces of 64 KiB when they are asked for, so the test
    // never holds the whole body as one string.
    return StreamedAnswer{200, {{"Content-Type", "application/json"}}, size_t{1} << 30, [](size_t) {
                              return std::string(64 * 1024, ' ');
                          }};
}

// A port on which nothing listens.
std::string closed_address() {
    std::string base;
    {
        // The inner block ends the server before the address is used. The address has to be copied
        // out first, because base_url() cannot be asked once the server is gone.
        FakeServer gone;
        base = gone.base_url();
    }
    return base + "/article";
}

// ---- a site that refuses the article as too large ----

TEST(TooLargeArticle, EachReceiverKindSaysTheSizeAndTheLimitsToRaise) {
    // Starts with the bracket that closes "too large (" in the expected start, so that start +
    // "2.5 MB" + end reads as one sentence. The first two cases share it.
    const std::string website_limits =
        "). Raise PHP's post_max_size and upload_max_filesize on the website and the web "
        "server's body limit (client_max_body_size in nginx, LimitRequestBody in Apache) above "
        "that, then publish again.";
    Json big = article();
    // The content alone is 2,400,007 bytes: 2,400,000 letters and 7 for the paragraph tags. The
    // rest of the article and the JSON around it must add less than 100,000 bytes, or the size
    // expected below would change.
    big["content"] = "<p>" + std::string(2'400'000, 'x') + "</p>";
    // One row for each sender. The expected error is kept in two halves because the size goes
    // between them.
    struct Case {
        const char* name;
        const char* path;
        // The error of a send to `url`, or "ok".
        std::function<std::string(const std::string& url)> send;
        std::string start;
        std::string end;
    };
    // The send functions hold `big` by reference, so it must outlive this list; both live to the
    // end of the test.
    const std::vector<Case> cases = {
        {"the blog plugin", "/wp-json/quorvane/v1/article",
         [&](const std::string& url) {
             auto sent = post_plugin_article(queue_site_at(url, "k"),
                                             {{"title", "Dogs"}, {"content", big["content"]}});
             // An unexpected success becomes the text "ok", which the comparison below then
             // reports, so error() is not read from a result that has none.
             return sent.ok() ? "ok" : sent.error();
         },
         "The website refused the article as too large (", website_limits},
        {"the framework package", "/quorvane/ingest",
         [&](const std::string& url) {
             // The platform setting is what marks this site as one with the framework package.
             auto sent =
                 send_ingest_article(queue_site_at(url, "k", {{"platform", "laravel"}}), big, true);
             return sent.ok() ? "ok" : sent.error();
         },
         "The website refused the article as too large (", website_limits},
        {"an owner's endpoint", "/api/posts",
         [&](const std::string& url) {
             auto sent = send_custom_request(
                 sent_row(big), queue_site_at(url, "k", {{"platform", "custom"}}), true, "publish");
             return sent.ok() ? "ok" : sent.error();
         },
         "Your API refused the article as too large (",
         "). Raise the request size limits of your API and of the web server in front of it "
         "above that (in PHP post_max_size and upload_max_filesize, in nginx "
         "client_max_body_size, in Apache LimitRequestBody), then publish again."},
    };
    for (const Case& c : cases) {
        // A new server for each case, so that the request count and requests()[0] below belong to
        // this case alone.
        FakeServer site;
        // As nginx answers a body over client_max_body_size.
        site.on("POST", c.path,
                FakeAnswer{413,
                           {{"Content-Type", "text/html"}},
                           "<html><head><title>413 Request Entity Too Large</title></head></html>",
                           {}});
        const std::string error = c.send(site.base_url() + c.path);
        // A 413 is final: the article is not sent a second time, nor to another address of the
        // site. Stops the test here because the next line reads the first request.
        ASSERT_EQ(site.requests().size(), 1u) << c.name;
        const size_t bytes = site.requests()[0].body.size();
        // Together the two bounds show that the size is rounded up to a tenth of a million bytes.
        // A body just over 2,400,000 bytes is told as 2.5 MB, where rounding to the nearest tenth
        // would say 2.4.
        ASSERT_GT(bytes, 2'400'000u);
        ASSERT_LT(bytes, 2'500'000u) << c.name << ": the size shown would not be 2.5 MB";
        EXPECT_EQ(error, c.start + "2.5 MB" + c.end) << c.name;
    }
}

// ---- the signed POST to the blog plugin ----

TEST(SignedPost, TheSignatureCoversTheBytesThatArrive) {
    FakeServer site;
    site.on("POST", "/wp-json/quorvane/v1/article",
            FakeAnswer{201, {}, R"({"success":true,"post_id":57})", {}});
    // The values are ones a second serialisation could write differently: a letter outside ASCII,
    // a quote that needs escaping and a large integer.
    const Json body = {{"title", "Dögs"}, {"content", "<p>a\"b</p>"}, {"brief_id", 1000000007}};
    auto answer = post_signed_json(
        queue_site_at(site.base_url() + "/wp-json/quorvane/v1/article", "s3cret"), body);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["post_id"], 57);

    auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    // Compared as text, not as parsed JSON: a change of key order, spacing or escaping would alter
    // the signed bytes and has to show here.
    EXPECT_EQ(sent.body, json_dump(body));
    // Gets only the recorded request and the key, so the signature is checked against what arrived
    // and not against `body`. An empty text is the passing result.
    EXPECT_EQ(signature_fault(sent, "s3cret"), "");
    // Signed only: the blog plugin never needs the secret itself.
    EXPECT_EQ(header_value_or_none(sent, "Authorization"), "<none>");
    EXPECT_EQ(header_value_or_none(sent, "Content-Type"), "application/json");
}

// An empty key is not an error: the request still goes out, only without a signature.
TEST(SignedPost, WithoutAKeyNothingIsSigned) {
    FakeServer site;
    site.on("POST", "/article", FakeAnswer{200, {}, "{}", {}});
    ASSERT_TRUE(
        post_signed_json(queue_site_at(site.base_url() + "/article", ""), Json::object()).ok());
    ASSERT_EQ(site.requests().size(), 1u);
    EXPECT_EQ(header_value_or_none(site.requests()[0], "Authorization"), "<none>");
    EXPECT_EQ(unsigned_fault(site.requests()[0]), "");
}

TEST(SignedPost, TheSitesAnswerIsJudged) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string result; // "ok:" + the answer's JSON, else the error
    };
    // The expected JSON of the first case has its keys in another order than the site sent them,
    // because json_dump writes image_warnings before post_id. The last four show the general form:
    // status, phrase, then the body, with the colon kept even when the body is empty.
    const std::vector<Case> cases = {
        {"a JSON answer", 201, R"({"post_id":57,"image_warnings":["x"]})",
         R"(ok:{"image_warnings":["x"],"post_id":57})"},
        // A page is no receiver's answer: the site took nothing.
        {"an HTML page", 200, "<html>ok</html>", std::string(k_not_a_receiver_answer)},
        {"an empty body", 200, "", std::string(k_not_a_receiver_answer)},
        {"JSON that is no object", 200, "[1]", std::string(k_not_a_receiver_answer)},
        // To a blog-plugin site (the platform named by none) a refusal that is not the plugin's is
        // a block of its REST API; there is no other address of the plugin here.
        {"an empty 401", 401, "",
         rest_block_text({RestBlock::By::WebServer, "401 Unauthorized"}, std::nullopt)},
        {"a short 404", 404, "nope", "Site answered 404 Not Found: nope"},
        {"200 characters of a long answer", 500, long_body(1000),
         "Site answered 500 Internal Server Error: " + long_body(200)},
        {"a code without a phrase", 599, "x", "Site answered 599 <unknown status code>: x"},
        {"a redirect is not followed", 307, "", "Site answered 307 Temporary Redirect: "},
    };
    for (const auto& c : cases) {
        FakeServer site;
        // Each answer carries a Location header, though only the 307 gives it a meaning. A client
        // that followed it would make a second request to /elsewhere, and the count below would be
        // 2.
        site.on("POST", "/article",
                FakeAnswer{c.status, {{"Location", site.base_url() + "/elsewhere"}}, c.body, {}});
        auto answer =
            post_signed_json(queue_site_at(site.base_url() + "/article", "k"), Json::object());
        // Success and failure become one text, so a case that ends the wrong way shows both the
        // expected and the actual outcome.
        EXPECT_EQ(answer.ok() ? "ok:" + json_dump(*answer) : answer.error(), c.result) << c.name;
        EXPECT_EQ(site.requests().size(), 1u) << c.name;
    }
}

TEST(SignedPost, TheBlogPluginsQueueLinkGoesPastABlockedRestApi) {
    // An HTML page instead of the plugin's JSON is what marks this refusal as a block in front of
    // the REST API rather than an answer of the plugin.
    const std::string page = "<html><head><title>403 Forbidden</title></head></html>";
    FakeServer wordpress;
    wordpress.on("POST", "/wp-json/quorvane/v1/queue-link", FakeAnswer{403, {}, page, {}});
    // The sender first asks this second address who it is. Only the plugin's name in the answer
    // makes it send the POST there.
    wordpress.on("GET", "/index.php", FakeAnswer{200, {}, R"({"plugin":"quorvane"})", {}});
    wordpress.on("POST", "/index.php",
                 FakeAnswer{200, {}, R"({"success":true,"linked":true})", {}});
    const Site site = queue_site_at(wordpress.base_url() + "/wp-json/quorvane/v1/queue-link", "k");
    auto linked = post_signed_json(site, Json{{"site_token", "t"}});
    // The caller sees just the answer from the second address; the first refusal leaves no trace
    // in the result.
    ASSERT_TRUE(linked.ok()) << linked.error();
    EXPECT_EQ((*linked)["linked"], true);
    const auto sent = wordpress.requests();
    // The three in order: the refused POST, the GET that looks for the plugin, and the POST sent
    // again to /index.php.
    ASSERT_EQ(sent.size(), 3u);
    // The REST route moves from the path into the query, so the same endpoint is reached without
    // the blocked /wp-json path.
    EXPECT_EQ(sent[2].query, "rest_route=/quorvane/v1/queue-link");
    // The request sent again has to carry a valid signature too, or the plugin would refuse it at
    // the second address.
    EXPECT_EQ(signature_fault(sent[2], "k"), "");

    // A plugin older than its refusal codes refuses a wrong secret with WordPress's code.
    wordpress.on("POST", "/wp-json/quorvane/v1/queue-link",
                 FakeAnswer{401, {}, R"({"code":"rest_forbidden"})", {}});
    // With rest_forbidden alone the sender could not tell a wrong secret from a block. That the
    // plugin answers on its health address shows the REST API is open, which leaves the secret as
    // the cause.
    wordpress.on("GET", "/wp-json/quorvane/v1/health",
                 FakeAnswer{200, {}, R"({"plugin":"quorvane","version":"2.5.0"})", {}});
    auto older = post_signed_json(site, Json{{"site_token", "t"}});
    ASSERT_FALSE(older.ok());
    EXPECT_EQ(older.error(), std::string(k_plugin_secret_differs));

    // The framework package has no other address: its refusal stays its own.
    wordpress.on("POST", "/wp-json/quorvane/v1/queue-link", FakeAnswer{403, {}, page, {}});
    // The same server and the same blocked address as in the first part, and /index.php is still
    // registered. Only the platform differs, so the result depends on the platform alone.
    auto package =
        post_signed_json(queue_site_at(wordpress.base_url() + "/wp-json/quorvane/v1/queue-link",
                                       "k", {{"platform", "laravel"}}),
                         Json::object());
    ASSERT_FALSE(package.ok());
    // The page's title, "403 Forbidden", is the same as the status and is therefore not repeated
    // after a colon.
    EXPECT_EQ(package.error(), "Site answered 403 Forbidden");
}

TEST(SignedPost, FailuresBeforeAnyAnswer) {
    // An empty text, a null and a number all count as having no address, so a wrongly typed column
    // gives this plain message and no exception.
    for (const Json& url : {Json(""), Json(nullptr), Json(5)}) {
        // Built straight from a row because queue_site_at takes only a string as the address. The
        // row also leaves out id, domain and settings, which from_row has to accept.
        const Site site = Site::from_row(Json{{"webhook_url", url}, {"api_key", "k"}});
        auto answer = post_signed_json(site, Json::object());
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "This site has no webhook URL");
    }
    auto unreachable = post_signed_json(queue_site_at(closed_address(), "k"), Json::object());
    ASSERT_FALSE(unreachable.ok());
    // The wording comes from the client and the system, so the test asks only that there is an
    // error text at all.
    EXPECT_FALSE(unreachable.error().empty());
}

TEST(SiteDeliveries, AnEndlessAnswerIsCutOff) {
    FakeServer site;
    site.stream("POST", "/article", endless_answer());
    const std::string url = site.base_url() + "/article";
    // All three senders go to the same address, since each has to apply a limit to the answer it
    // reads. None may try to take in the whole gigabyte.
    auto signed_post = post_signed_json(queue_site_at(url, "k"), Json::object());
    auto ingest = send_ingest_article(queue_site_at(url, "k"), article(), true);
    auto custom = send_custom_request(article(), queue_site_at(url, "k"), true, "publish");
    // A null pointer stands for a send that succeeded, which the assertion below turns into a
    // failure. The other pointers refer to the errors inside the three results, which live until
    // the test ends.
    for (const std::string* error :
         {signed_post.ok() ? nullptr : &signed_post.error(),
          ingest.ok() ? nullptr : &ingest.error(), custom.ok() ? nullptr : &custom.error()}) {
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->find("is larger than"), std::string::npos) << *error;
    }
}

// ---- the ingest POST ----

TEST(IngestDelivery, SendsTheSignedIngestPayload) {
    FakeServer site;
    site.on("POST", "/quorvane/ingest",
            FakeAnswer{201, {}, R"({"ok":true,"post_id":9,"image_warnings":[]})", {}});
    auto answer = send_ingest_article(queue_site_at(site.base_url() + "/quorvane/ingest", "s3cret"),
                                      article(), true);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["post_id"], 9);

    ASSERT_EQ(site.requests().size(), 1u);
    // A copy, so it does not depend on how long the list returned by requests() lives.
    const RecordedRequest sent = site.requests()[0];
    // The expected body comes from the same builder the sender relies on. This proves that the
    // payload goes out unchanged, while what the payload should contain is not judged here.
    EXPECT_EQ(sent.body, json_dump(build_ingest_payload(article(), true)));
    EXPECT_EQ(header_value_or_none(sent, "Accept"), "application/json");
    EXPECT_EQ(header_value_or_none(sent, "Content-Type"), "application/json");
    // Unlike the blog plugin, an ingest receiver is sent the secret itself, in two headers, in
    // addition to the signature.
    EXPECT_EQ(header_value_or_none(sent, "Authorization"), "Bearer s3cret");
    EXPECT_EQ(header_value_or_none(sent, "X-Quorvane-Secret"), "s3cret");
    EXPECT_EQ(signature_fault(sent, "s3cret"), "");
}

// The post the site already has for the article goes with it, so that a changed slug updates
// that post; an id that is no plain number is not sent.
TEST(IngestDelivery, NamesTheSitesOwnPostOfTheArticle) {
    // Pairs of the stored id and the post_id expected in the body. The stored id is text and the
    // sent one a number: "41" becomes 41, while "-3" is not made of digits only and is dropped.
    for (const auto& [remote, sent] : std::vector<std::pair<Json, Json>>{
             {"41", 41}, {"", nullptr}, {nullptr, nullptr}, {"abc", nullptr}, {"-3", nullptr}}) {
        FakeServer site;
        site.on("POST", "/quorvane/ingest", FakeAnswer{201, {}, R"({"post_id":41})", {}});
        Json row = article();
        row["wordpress_post_id"] = remote;
        ASSERT_TRUE(
            send_ingest_article(queue_site_at(site.base_url() + "/quorvane/ingest", "k"), row, true)
                .ok());
        const Json body = Json::parse(site.requests().at(0).body);
        // A body without post_id is read as null, which is what the pairs expect for an id that
        // must not be sent.
        EXPECT_EQ(body.contains("post_id") ? body["post_id"] : Json(), sent) << remote;
    }
}

TEST(IngestDelivery, AnswersAndFailures) {
    struct Case {
        const char* name;
        std::string key;
        int status;
        std::string body;
        std::string result;
    };
    // A 422 with an object gives its message, but an array has none and is quoted whole. Long
    // bodies are cut at 300 characters here, against 200 for the signed POST. The last case shows
    // that post_id is handed back as it came, even when it is no number.
    const std::vector<Case> cases = {
        {"422 gives the message of its JSON", "k", 422, R"({"message":"bad","errors":{}})",
         "Site answered 422 Unprocessable Entity: bad"},
        {"422 quotes a body that is no JSON error", "k", 422, R"(["bad"])",
         R"(Site answered 422 Unprocessable Entity: ["bad"])"},
        {"300 characters of a long body", "k", 500, long_body(1000),
         "Site answered 500 Internal Server Error: " + long_body(300)},
        // An answer that is no receiver's JSON is no delivery.
        {"201 without a body", "k", 201, "", std::string(k_not_a_receiver_answer)},
        {"200 with a web page", "k", 200, "<html><p>Welcome</p></html>",
         std::string(k_not_a_receiver_answer)},
        {"no key, no authentication", "", 201, R"({"post_id":"a"})", R"(ok:{"post_id":"a"})"},
    };
    for (const auto& c : cases) {
        FakeServer site;
        site.on("POST", "/quorvane/ingest", FakeAnswer{c.status, {}, c.body, {}});
        auto answer = send_ingest_article(
            queue_site_at(site.base_url() + "/quorvane/ingest", c.key), article(), false);
        EXPECT_EQ(answer.ok() ? "ok:" + json_dump(*answer) : answer.error(), c.result) << c.name;
        ASSERT_EQ(site.requests().size(), 1u);
        // With an empty key both secret headers have to be left out altogether. An "Authorization"
        // header with nothing after "Bearer" would still count as present and fail.
        if (c.key.empty()) {
            for (const char* header : {"Authorization", "X-Quorvane-Secret"})
                EXPECT_EQ(header_value_or_none(site.requests()[0], header), "<none>") << header;
            EXPECT_EQ(unsigned_fault(site.requests()[0]), "");
        }
    }

    // Caught before any connection is tried, with the same message as the signed POST gives.
    auto no_address = send_ingest_article(queue_site_at("", "k"), article(), true);
    ASSERT_FALSE(no_address.ok());
    EXPECT_EQ(no_address.error(), "This site has no webhook URL");
    // Blanks are an address, if not a usable one: the client's own error comes back.
    auto blanks = send_ingest_article(queue_site_at("   ", "k"), article(), true);
    ASSERT_FALSE(blanks.ok());
    EXPECT_NE(blanks.error(), "This site has no webhook URL");
}

// The framework package says why it refused in a code; each reaches the owner as a sentence of
// what to change. The store app's answers are not the package's and stay as they came.
TEST(IngestDelivery, ThePackagesRefusalsAreTheOwnersSentences) {
    // Ends those expected sentences that quote it after telling the owner to edit the
    // application's .env. Advice about clocks, proxies or repeated requests goes without it.
    const std::string cached(k_cached_configuration_note);
    // Read once for the whole table. The site's time is given relative to it: 610 seconds behind
    // is 10 minutes and 10 seconds and is told as 10 minutes, and 3600 ahead is told as 60
    // minutes, not as an hour.
    const int64_t now = wall_clock_seconds();
    struct Case {
        int status;
        std::string body;
        // The full error for a laravel site. For a shopify site it holds for the 409 answers only.
        std::string laravel;
    };
    // The sentence is chosen by the code, not by the status: four of the cases are 401 with
    // different codes and get different advice. The not_utf8 case shows the package's own error
    // text passed on without the status in front.
    const std::vector<Case> cases = {
        {401, R"({"ok":false,"code":"bad_signature","error":"Invalid or missing secret."})",
         "The website's QUORVANE_INGEST_SECRET differs from this site's secret in Quorvane, so it "
         "refused the request. Put the same secret on both sides (the site's Secret in Quorvane, "
         "QUORVANE_INGEST_SECRET in the application's .env), then try again." +
             cached},
        {401,
         R"({"ok":false,"code":"stale_request","error":"x","site_time":)" +
             std::to_string(now - 610) + "}",
         "The website refused the request as sent at another time: its clock is 10 minutes "
         "behind this computer's. Set both clocks to the right time (the server's through NTP), "
         "then try again."},
        {401,
         R"({"ok":false,"code":"stale_request","error":"x","site_time":)" +
             std::to_string(now + 3600) + "}",
         "The website refused the request as sent at another time: its clock is 60 minutes ahead "
         "of this computer's. Set both clocks to the right time (the server's through NTP), then "
         "try again."},
        {401, R"({"ok":false,"code":"unsigned_request","error":"x"})",
         "The website received the request without its time stamp and signature "
         "(X-Quorvane-Timestamp, X-Quorvane-Nonce, X-Quorvane-Signature), which Quorvane sends "
         "with every request: a proxy, firewall or security rule in front of the application "
         "removes these headers. Let them through, then try again."},
        {401, R"({"ok":false,"code":"replayed_request","error":"x"})",
         "The website refused the request as one it had already received. Try again: a new "
         "request is taken. If this happens every time, something between this computer and the "
         "website sends each request twice."},
        {503, R"({"ok":false,"code":"cache_not_lasting","error":"x"})",
         "The website's cache keeps nothing from one request to the next (the array or null "
         "store), so the package refuses every request: it could not tell a request sent again "
         "from a new one. Set a lasting cache store in the application's .env (CACHE_DRIVER=file, "
         "database or redis; CACHE_STORE from Laravel 11), then try again." +
             cached},
        {503, R"({"ok":false,"code":"ingest_disabled","error":"x"})",
         "Ingest is switched off on the website: QUORVANE_INGEST_SECRET is not set. Put this "
         "site's secret from Quorvane in the application's .env as QUORVANE_INGEST_SECRET, then "
         "try again." +
             cached},
        {422, R"({"ok":false,"code":"not_utf8","error":"Not UTF-8, not stored."})",
         "Not UTF-8, not stored."},
        // A slug the host's own blog shows keeps the address and the way out the package names.
        {409,
         R"({"ok":false,"code":"slug_taken","slug":"opening-hours","address":"https://shop.example/blog/opening-hours"})",
         "The address https://shop.example/blog/opening-hours already shows a post of the site's "
         "own blog, so the article was not stored. Choose another slug, or give the package's "
         "posts a path of their own with QUORVANE_PERMALINK in the application's .env (for "
         "example QUORVANE_PERMALINK=\"{APP_URL}/news/{category}/{slug}\"), then publish again." +
             cached},
        {409, R"({"ok":false,"code":"slug_taken","slug":"opening-hours"})",
         std::string(k_slug_taken_on_site_start) + "opening-hours" + k_slug_taken_on_site_end},
        // Not the package's refusal: the status and the message, as from any receiver.
        {401, R"({"message":"Unauthenticated."})",
         "Site answered 401 Unauthorized: Unauthenticated."},
    };
    // The same answers are given to both platforms, so any difference in the error comes from the
    // platform setting.
    for (const char* platform : {"laravel", "shopify"}) {
        for (const auto& c : cases) {
            FakeServer site;
            site.on("POST", "/quorvane/ingest", FakeAnswer{c.status, {}, c.body, {}});
            auto answer = send_ingest_article(
                queue_site_at(site.base_url() + "/quorvane/ingest", "k", {{"platform", platform}}),
                article(), true);
            ASSERT_FALSE(answer.ok()) << c.body;
            // A taken slug is explained in the same words on both platforms. The other codes are
            // put into sentences only for laravel; shopify keeps the general form with the status.
            if (std::string(platform) == "laravel" || c.status == 409)
                EXPECT_EQ(answer.error(), c.laravel) << platform << " " << c.body;
            else
                EXPECT_TRUE(answer.error().starts_with("Site answered ")) << answer.error();
        }
    }
}

// ---- the custom endpoint ----

TEST(CustomDelivery, AddressAndMethod) {
    struct Case {
        const char* name;
        Json custom;
        // Stored in the article's wordpress_post_id. It decides, together with update_url, whether
        // the send is an update or a new article.
        Json remote_id;
        std::string method;
        std::string path;
    };
    // An update needs both a stored id that is text and an update_url that is not blank; otherwise
    // the article goes to the site's main address. The default method is PUT for an update and
    // POST for a new article. Case does not matter, but blanks do: " PUT" is not recognised. An
    // unusable method becomes POST, also for an update, as the GET case shows.
    const std::vector<Case> cases = {
        {"an update goes to update_url with PUT",
         {{"update_url", "{base}/items/{id}"}},
         "123",
         "PUT",
         "/items/123"},
        {"update_method patch",
         {{"update_url", "{base}/items/{id}"}, {"update_method", "patch"}},
         "123",
         "PATCH",
         "/items/123"},
        {"every {id} is filled",
         {{"update_url", "{base}/items/{id}/v/{id}"}},
         "7",
         "PUT",
         "/items/7/v/7"},
        {"update_url without {id}", {{"update_url", "{base}/update"}}, "7", "PUT", "/update"},
        {"a blank update_url", {{"update_url", "   "}}, "123", "POST", "/new"},
        {"never sent before", {{"update_url", "{base}/items/{id}"}}, nullptr, "POST", "/new"},
        {"a numeric remote id does not count",
         {{"update_url", "{base}/items/{id}"}},
         123,
         "POST",
         "/new"},
        {"method put", {{"method", "put"}}, nullptr, "PUT", "/new"},
        {"method delete", {{"method", "delete"}}, nullptr, "POST", "/new"},
        {"method with blanks", {{"method", " PUT"}}, nullptr, "POST", "/new"},
        {"update_method get",
         {{"update_url", "{base}/items/{id}"}, {"update_method", "GET"}},
         "5",
         "POST",
         "/items/5"},
    };
    for (const auto& c : cases) {
        FakeServer site;
        // The path answers to the three methods a sender may use, so a wrong choice among them
        // fails on the method comparison below with a clear message, not on an error answer.
        for (const char* method : {"POST", "PUT", "PATCH"})
            site.on(method, c.path, FakeAnswer{200, {}, R"({"id":1})", {}});
        Json custom = c.custom;
        if (custom.contains("update_url")) {
            std::string url = custom["update_url"];
            // The server's port is known only now, so the table writes {base} and the test fills
            // it in; 6 is the length of "{base}". The {id} is left alone, because filling it is
            // the sender's work.
            if (url.starts_with("{base}")) url = site.base_url() + url.substr(6);
            custom["update_url"] = url;
        }
        Json a = article();
        a["wordpress_post_id"] = c.remote_id;
        auto answer =
            send_custom_request(a,
                                queue_site_at(site.base_url() + "/new", "k",
                                              {{"platform", "custom"}, {"custom", custom}}),
                                true, "publish");
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
        // One request for each article: an update is not tried at one address and then repeated at
        // the other.
        ASSERT_EQ(site.requests().size(), 1u) << c.name;
        EXPECT_EQ(site.requests()[0].method, c.method) << c.name;
        EXPECT_EQ(site.requests()[0].path, c.path) << c.name;
    }
}

TEST(CustomDelivery, TheBodyAndItsAuthentication) {
    FakeServer site;
    site.on("POST", "/new", FakeAnswer{201, {}, "created", {}});
    const Json settings = {{"platform", "custom"},
                           {"custom", {{"auth_type", "hmac"}, {"format", "wordpress"}}}};
    auto answer = send_custom_request(
        article(), queue_site_at(site.base_url() + "/new", "s3cret", settings), false, "draft");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, 201);
    // An answer that is not JSON is still a success for an owner's endpoint. Its text is kept
    // under "raw", where the other two senders would report that no receiver answered.
    EXPECT_EQ(answer->answer, (Json{{"raw", "created"}}));

    const RecordedRequest sent = site.requests().at(0);
    // Built for a site with an empty address, so the comparison also relies on the payload not
    // depending on where it is sent. The key and the settings have to match those of the real
    // send.
    auto expected =
        build_custom_payload(article(), queue_site_at("", "s3cret", settings), false, "draft");
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(sent.body, json_dump(*expected));
    EXPECT_EQ(signature_fault(sent, "s3cret"), "");
    // With auth_type hmac the key only signs; it must not travel in a header as well.
    EXPECT_EQ(header_value_or_none(sent, "Authorization"), "<none>");
    EXPECT_EQ(header_value_or_none(sent, "Content-Type"), "application/json");
    EXPECT_EQ(header_value_or_none(sent, "Accept"), "application/json");
}

TEST(CustomDelivery, AnswersAndFailures) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string result;
    };
    // A 2xx status alone makes a success, even with an empty body. For failures the form depends
    // on the body: plain text follows the bare number, while an HTML page gives the number with
    // its phrase and then its title. Runs of blanks and line breaks in the title become one blank,
    // and a title equal to the status, as in the 502 case, is not repeated.
    const std::vector<Case> cases = {
        {"a JSON answer", 200, R"({"data":{"id":"abc"}})", R"(ok 200:{"data":{"id":"abc"}})"},
        {"a word", 201, "created", R"(ok 201:{"raw":"created"})"},
        {"an empty body", 204, "", R"(ok 204:{"raw":""})"},
        {"a long text is cut", 200, long_body(1000),
         "ok 200:" + json_dump(Json{{"raw", long_body(300)}})},
        {"a failure gives the bare number", 500, long_body(1000),
         "Your API answered 500: " + long_body(300)},
        {"404", 404, "gone", "Your API answered 404: gone"},
        // An HTML error page is cut to its status and title.
        {"a proxy's page", 502,
         "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title><style>" + long_body(400) +
             "</style></head><body><h1>502</h1></body></html>",
         "Your API answered 502 Bad Gateway"},
        {"a framework's page", 500,
         "<html>\n<head>\n<title>Whoops!  Something\n went wrong</title></head><body>" +
             long_body(600) + "</body></html>",
         "Your API answered 500 Internal Server Error: Whoops! Something went wrong"},
    };
    for (const auto& c : cases) {
        FakeServer site;
        site.on("POST", "/new", FakeAnswer{c.status, {}, c.body, {}});
        auto answer = send_custom_request(article(), queue_site_at(site.base_url() + "/new", "k"),
                                          true, "publish");
        // The status is part of the compared text because this sender returns it next to the
        // answer, unlike the other two.
        EXPECT_EQ(answer.ok()
                      ? "ok " + std::to_string(answer->status) + ":" + json_dump(answer->answer)
                      : answer.error(),
                  c.result)
            << c.name;
    }
}

TEST(CustomDelivery, NothingIsSentWhenTheRequestCannotBeMade) {
    FakeServer site;
    // The address would accept an article, so a request that slipped through would succeed and be
    // seen twice: in the result and in the count at the end.
    site.on("POST", "/new", FakeAnswer{200, {}, "{}", {}});
    const std::string url = site.base_url() + "/new";
    // "{,}" is not JSON whatever is filled in, so the failure belongs to the template and not to
    // the article.
    const Json broken_template = {{"format", "template"}, {"payload_template", "{,}"}};
    struct Case {
        const char* name;
        Site site;
        std::string error_start;
    };
    // The first case has two faults at once and shows the order of the checks: the address comes
    // before the template. In the last two a line break inside a header name or value would end
    // that header and start another, so the request has to be refused before it is written.
    const std::vector<Case> cases = {
        {"no address, and a broken template is not reached",
         queue_site_at("", "k", {{"platform", "custom"}, {"custom", broken_template}}),
         "This site has no address to send articles to"},
        {"a broken template",
         queue_site_at(url, "k", {{"platform", "custom"}, {"custom", broken_template}}),
         "The request body template is not valid JSON: "},
        {"an empty template",
         queue_site_at(url, "k", {{"platform", "custom"}, {"custom", {{"format", "template"}}}}),
         "The request body template is empty"},
        {"a header name that would smuggle a header",
         queue_site_at(url, "k",
                       {{"platform", "custom"},
                        {"custom", {{"auth_type", "header"}, {"header_name", "X-A\r\nEvil: 1"}}}}),
         ""},
        {"a key that would smuggle a header",
         queue_site_at(url, "k\r\nEvil: 1", {{"platform", "custom"}}), ""},
    };
    for (const auto& c : cases) {
        auto answer = send_custom_request(article(), c.site, true, "publish");
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_TRUE(answer.error().starts_with(c.error_start)) << c.name << ": " << answer.error();
        // Needed for the cases whose expected start is empty: any text starts with "", so only
        // this line shows that the refusal gives a reason.
        EXPECT_FALSE(answer.error().empty()) << c.name;
    }
    // One server serves the whole table, so this single check at the end covers every case.
    EXPECT_TRUE(site.requests().empty());
}

// ---- the plugin version check ----

TEST(PluginVersion, OlderThan241GetsTheWarning) {
    const std::string warning_start = "The Quorvane plugin on the website is version ";
    // The flag tells whether a warning is due. Parts are compared as numbers: 2.10 is newer than
    // 2.4.1 because 10 is more than 4, and 2.4 is older because its missing third part counts as
    // 0. A text that is no plain version, such as "", "v3.0" or "2.4.1-beta", is treated as old,
    // and so is a first part of 4294967296, one more than 32 bits can hold.
    const std::vector<std::pair<std::string, bool>> versions = {
        {"2.4.1", false}, {"2.4.1.0", false}, {"2.5.0", false},     {"2.10", false},
        {"3", false},     {"+2.5", false},    {"2.4", true},        {"2.4.0", true},
        {"1.9.9", true},  {"", true},         {"2.4.1-beta", true}, {"4294967296.9", true},
        {"v3.0", true},   {"2.-4.5", true},
    };
    for (const auto& [version, warned] : versions) {
        FakeServer site;
        site.on("GET", "/wp-json/quorvane/v1/health",
                FakeAnswer{200, {}, json_dump(Json{{"status", "ok"}, {"version", version}}), {}});
        // The site is given with its article address; the check has to replace the last part,
        // article, with health by itself.
        auto warning = check_plugin_version(
            queue_site_at(site.base_url() + "/wp-json/quorvane/v1/article", "k"));
        EXPECT_EQ(warning.has_value(), warned) << version;
        if (warning) {
            // The version is quoted exactly as the site sent it. The three escaped bytes are the
            // UTF-8 form of the arrow in the menu path.
            EXPECT_EQ(*warning, warning_start + version +
                                    ": it cannot store the pictures. Install the newest plugin "
                                    "(Integrations \xE2\x86\x92 download the plugin zip)");
        }
        ASSERT_EQ(site.requests().size(), 1u);
        // The site has a key, yet the health address is asked without it.
        EXPECT_EQ(header_value_or_none(site.requests()[0], "Authorization"), "<none>");
    }
}

TEST(PluginVersion, AnythingButAReadableVersionGivesNoWarning) {
    // Here the check stays silent, in contrast to an unreadable version text, which does warn. The
    // third answer holds 2.3 as a number: it would be older than 2.4.1, but only a text counts as
    // a version.
    const std::vector<FakeAnswer> answers = {
        {404, {}, R"({"code":"rest_no_route"})", {}},
        {200, {}, "<html>old site</html>", {}},
        {200, {}, R"({"version":2.3})", {}},
        {500, {}, "", {}},
    };
    for (const auto& answer : answers) {
        FakeServer site;
        site.on("GET", "/v1/health", answer);
        EXPECT_FALSE(check_plugin_version(queue_site_at(site.base_url() + "/v1/article", "k")))
            << answer.body;
        // Asked once even after a 500, so the check adds no repeated requests to a send.
        EXPECT_EQ(site.requests().size(), 1u);
    }
    // A site without an address or one that cannot be reached gives no warning either. The check
    // has no error result of its own; the send that follows reports such trouble.
    EXPECT_FALSE(check_plugin_version(Site::from_row(Json{{"webhook_url", nullptr}})));
    EXPECT_FALSE(check_plugin_version(queue_site_at(closed_address(), "k")));
}

// ---- stock pictures ----

class StockPictures : public ::testing::Test {
protected:
    // Has to stay the first member: `base` below asks it for its address while the fixture is
    // being built, and members are initialised in the order they are declared.
    FakeServer stock;
    // Makes the fake server count as the stock host, so that pictures on its address are the ones
    // to download.
    ScopedEnv base{"QUORVANE_PIXABAY_BASE", stock.base_url()};
    ScopedEnv loopback{"QUORVANE_ALLOW_LOOPBACK_FETCH", "1"};
    // Adds up the pauses between download attempts over its whole life. A test that needs the
    // pauses of one download alone brings its own clock.
    ManualClock clock;

    std::string picture(const std::string& path) { return stock.base_url() + path; }
    size_t requests_for(const std::string& path) {
        size_t n = 0;
        // Adds 1 for each match. The path is recorded without the query, so /gone.jpg and
        // /gone.jpg?a=1 are counted together.
        for (const auto& r : stock.requests()) n += r.path == path;
        return n;
    }
};

TEST_F(StockPictures, EachAddressIsDownloadedOnceAndReplacedEverywhere) {
    stock.on("GET", "/a.jpg", FakeAnswer{200, {{"Content-Type", "image/png"}}, png_bytes(), {}});
    stock.on("GET", "/b.jpg", FakeAnswer{200, {{"Content-Type", "image/jpeg"}}, jpeg_bytes(), {}});
    const std::string a = picture("/a.jpg");
    const std::string b = picture("/b.jpg");
    // The same picture on another host name is not the stock host's and stays as it is.
    const std::string elsewhere = "http://localhost:" + std::to_string(stock.port()) + "/c.jpg";
    Json in = article();
    in["featured_image"] = a;
    // Covers both kinds of quotes, the same address twice as a source and once as plain text, a
    // picture from another host and an empty source.
    in["content"] = "<img src=\"" + a + "\"><img src='" + a + "'><img src='" + b + "'><img src=\"" +
                    elsewhere + "\"><p>" + a + "</p><img src=\"\">";

    RehostedArticle out = inline_pixabay_images(in, clock);
    const std::string a_data = "data:image/png;base64," + base64_encode(png_bytes());
    const std::string b_data = "data:image/jpeg;base64," + base64_encode(jpeg_bytes());
    EXPECT_TRUE(out.warnings.empty());
    EXPECT_EQ(out.article.article.featured_image, a_data);
    // The address in the paragraph is replaced as well: a downloaded address is exchanged wherever
    // it stands in the content, not only inside img tags.
    EXPECT_EQ(out.article.article.content,
              "<img src=\"" + a_data + "\"><img src='" + a_data + "'><img src='" + b_data +
                  "'><img src=\"" + elsewhere + "\"><p>" + a_data + "</p><img src=\"\">");
    // Once for the featured image, once for the content.
    EXPECT_EQ(requests_for("/a.jpg"), 2u);
    EXPECT_EQ(requests_for("/b.jpg"), 1u);
    EXPECT_EQ(requests_for("/c.jpg"), 0u);
    EXPECT_EQ(in["featured_image"], a) << "the given article is not changed";
    EXPECT_EQ(out.article.article.title, "Dogs");
}

TEST_F(StockPictures, AFailedDownloadKeepsTheAddressAndWarns) {
    stock.on("GET", "/gone.jpg", FakeAnswer{404, {}, "", {}});
    // Same path as the featured image but with a query, so it is another address and gets its own
    // attempts.
    const std::string gone = picture("/gone.jpg?a=1&amp;b=2");
    Json in = article();
    in["featured_image"] = picture("/gone.jpg");
    in["content"] = "<img src=\"" + gone + "\">";
    RehostedArticle out = inline_pixabay_images(in, clock);
    // The order is fixed: the featured image is handled before the content. The warning for a
    // content picture names its address, since an article can hold several.
    EXPECT_EQ(out.warnings,
              (std::vector<std::string>{
                  "The featured image could not be downloaded from Pixabay; the website will try "
                  "it itself",
                  "A Pixabay picture in the article could not be downloaded (" + gone +
                      "); the website will try it itself"}));
    // A failed download does not stop the send or empty the field; the original address stays in
    // place, so the website can still fetch it.
    EXPECT_EQ(out.article.article.featured_image, in["featured_image"].get<std::string>());
    EXPECT_EQ(out.article.article.content, in["content"]);
    // Two addresses with four attempts each.
    EXPECT_EQ(requests_for("/gone.jpg"), 8u);
    // The address is fetched exactly as written, entities and all.
    EXPECT_EQ(stock.requests().back().query, "a=1&amp;b=2");
    // Each failed address costs 9000 ms of pauses, and the shared clock has added up both.
    EXPECT_EQ(clock.slept(), 2 * 9000ms);
}

TEST_F(StockPictures, ContentEdges) {
    stock.on("GET", "/a.jpg", FakeAnswer{200, {{"Content-Type", "image/png"}}, png_bytes(), {}});
    // An article without the content key is accepted and gives an empty content.
    Json no_content = article();
    no_content.erase("content");
    EXPECT_EQ(inline_pixabay_images(no_content, clock).article.article.content, "");

    // An opener without its closing quote ends that quote kind's search; the other kind goes on.
    const std::string unclosed =
        "<img src=\"" + picture("/a.jpg") + "><img src='" + picture("/a.jpg") + "'>";
    RehostedArticle out = inline_pixabay_images(Json{{"content", unclosed}}, clock);
    // The double-quoted source never closes and triggers no download. The one request comes from
    // the single-quoted source after it.
    EXPECT_EQ(requests_for("/a.jpg"), 1u);
    // Exchanging works on the whole text, so the picture found through the single quotes also
    // replaces the address in the unclosed tag.
    EXPECT_EQ(out.article.article.content.find(picture("/a.jpg")), std::string::npos);

    // With no closed source at all there is nothing to download, and the content comes back
    // unchanged. The count below is still the 1 from the first part.
    const std::string only_unclosed = "<img src='" + picture("/a.jpg") + ">";
    EXPECT_EQ(
        inline_pixabay_images(Json{{"content", only_unclosed}}, clock).article.article.content,
        only_unclosed);
    EXPECT_EQ(requests_for("/a.jpg"), 1u);
}

TEST(StockPictureAddress, JudgedByTheParsedHost) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://pixabay.com/get/a.jpg", true},
        {"https://cdn.pixabay.com/photo/a.jpg", true},
        {"http://PIXABAY.com/a.jpg", true},
        {"https://pixabay.com:443/a.jpg", true},
        {"https://pixabay.com", true},
        {"https://evilpixabay.com/a.jpg", false},
        {"https://pixabay.com.evil.net/a.jpg", false},
        {"https://x.net/?u=https://pixabay.com/a.jpg", false},
        {"https://pixabay.com@evil.net/a.jpg", false},
        {"https://x.net/.pixabay.com/a.jpg", false},
        {"//pixabay.com/a.jpg", false},
        {"ftp://pixabay.com/a.jpg", false},
        {"httpx://pixabay.com/a.jpg", false},
        {"data:image/png;base64,AA==", false},
        {"", false},
        {"http", false},
    };
    for (const auto& [url, stock] : cases) EXPECT_EQ(is_stock_picture_address(url), stock) << url;
}

// ---- the picture download ----

class PictureDownload : public StockPictures {};

TEST_F(PictureDownload, TheMediaTypeComesFromTheBytesWhateverTheServerSays) {
    struct Case {
        FakeHeaders headers;
        std::string body;
        std::string type;
    };
    // Labels and bytes disagree on purpose in most cases. Bodies with zero bytes are given with
    // their length, because a string built from a bare literal ends at the first zero. The ftyp
    // literals are split in two, since the f would otherwise be read as a further hex digit of the
    // escape before it.
    const std::vector<Case> cases = {
        {{{"Content-Type", "image/png; charset=binary"}}, png_bytes(), "image/png"},
        {{{"Content-Type", " image/webp "}}, png_bytes(), "image/png"},
        {{{"Content-Type", "image/svg+xml"}}, jpeg_bytes(), "image/jpeg"},
        {{{"Content-Type", "text/html"}}, "GIF89a\x01\x00\x01\x00", "image/gif"},
        {{{"Content-Type", "image/jpeg"}}, std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {{},
         std::string("\0\0\0\x1c"
                     "ftypavif",
                     12),
         "image/avif"},
        {{{"Content-Type", "image/png"}},
         std::string("\0\0\0\x18"
                     "ftypheic",
                     12),
         "image/heic"},
        {{{"Content-Type", "application/octet-stream"}},
         std::string("BM") + std::string(30, 'x'),
         "image/bmp"},
    };
    for (const Case& c : cases) {
        FakeServer server;
        server.on("GET", "/p", FakeAnswer{200, c.headers, c.body, {}});
        auto data = download_image(server.base_url() + "/p", clock);
        ASSERT_TRUE(data) << c.type;
        // The data address holds the type found in the bytes, and the body is encoded as it came,
        // without being converted.
        EXPECT_EQ(*data, "data:" + c.type + ";base64," + base64_encode(c.body));
        EXPECT_EQ(header_value_or_none(server.requests().at(0), "User-Agent"), "Velkrondo/1.0");
    }
    // The shared clock shows that none of these downloads needed a second attempt.
    EXPECT_EQ(clock.slept(), 0ns);
}

TEST_F(PictureDownload, ABodyThatIsNoPictureNeverBecomesOne) {
    // Whatever the label says: an error page, a text, an SVG or nothing at all is no picture.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"text/html", "<html><body>Please log in</body></html>"},
        {"image/png", "PNG"},
        {"image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script/></svg>"},
        {"image/gif", ""},
    };
    for (const auto& [type, body] : refused) {
        FakeServer server;
        server.on("GET", "/p", FakeAnswer{200, {{"Content-Type", type}}, body, {}});
        // A clock for each case, so a pause can be blamed on the body that caused it.
        ManualClock own;
        EXPECT_FALSE(download_image(server.base_url() + "/p", own)) << type << " " << body;
        // The server answered: another attempt gets the same body.
        EXPECT_EQ(server.requests().size(), 1u) << type << " " << body;
        EXPECT_EQ(own.slept(), 0ns);
    }
    // The counterpart to the list above: short bodies are enough when they start as a picture
    // does, so the refusals are due to the content and not to the size.
    const std::vector<std::pair<std::string, std::string>> taken = {
        {"GIF89a\x01\x00\x01\x00", "image/gif"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {jpeg_bytes(), "image/jpeg"},
    };
    for (const auto& [body, type] : taken) {
        FakeServer server;
        server.on("GET", "/p", FakeAnswer{200, {{"Content-Type", type}}, body, {}});
        EXPECT_EQ(download_image(server.base_url() + "/p", clock),
                  "data:" + type + ";base64," + base64_encode(body));
    }
    // Not an http(s) address, or a local one: refused at once, without the pauses between
    // attempts.
    ManualClock unpaused;
    for (const char* address :
         {"ftp://127.0.0.1/p.png", "file:///etc/passwd", "", "javascript:alert(1)", "p.png",
          "http://127.0.0.2:9/p.png", "http://[::1]:9/p.png"})
        EXPECT_FALSE(download_image(address, unpaused)) << address;
    EXPECT_EQ(unpaused.slept(), 0ns);
}

TEST_F(PictureDownload, FourAttemptsWithGrowingPauses) {
    // A 404 is tried again like a server error. Four attempts have three pauses between them, and
    // nothing is waited for after the last one.
    stock.on("GET", "/never", FakeAnswer{404, {}, "", {}});
    EXPECT_FALSE(download_image(picture("/never"), clock));
    EXPECT_EQ(requests_for("/never"), 4u);
    EXPECT_EQ(clock.slept(), 9000ms);

    // Starts at zero; the fixture's clock already holds the 9000 ms of the first part.
    ManualClock second;
    // The three answers registered for one path are given in this order, one for each attempt, so
    // the third attempt succeeds.
    stock.on("GET", "/late", FakeAnswer{503, {}, "", {}});
    stock.on("GET", "/late", FakeAnswer{500, {}, "", {}});
    stock.on("GET", "/late", FakeAnswer{200, {{"Content-Type", "image/png"}}, png_bytes(), {}});
    EXPECT_EQ(download_image(picture("/late"), second),
              "data:image/png;base64," + base64_encode(png_bytes()));
    EXPECT_EQ(requests_for("/late"), 3u);
    // Two pauses make 4500 ms. Three made 9000 above, so the third pause alone is 4500 ms, longer
    // than either of the first two can be on average.
    EXPECT_EQ(second.slept(), 4500ms);
}

TEST_F(PictureDownload, AnOversizedPictureIsRefused) {
    // One byte over the limit, and the body starts as a real PNG, so the size is the only ground
    // for refusing it.
    stock.stream(
        "GET", "/huge",
        StreamedAnswer{200, {{"Content-Type", "image/png"}}, k_max_picture_bytes + 1, [](size_t) {
                           return png_bytes() + std::string(1 << 20, 'x');
                       }});
    EXPECT_FALSE(download_image(picture("/huge"), clock));
    // The size will not change on another attempt, so the download gives up at once and without a
    // pause.
    EXPECT_EQ(requests_for("/huge"), 1u);
    EXPECT_EQ(clock.slept(), 0ns);
}

// Does not use the fixture on purpose: there the loopback permission is set, and this test needs
// it absent.
TEST(PictureDownloadGuard, AnAddressFromAnArticleMayNotLeadIntoTheLocalNetwork) {
    FakeServer local;
    local.on("GET", "/p", FakeAnswer{200, {{"Content-Type", "image/png"}}, png_bytes(), {}});
    ManualClock clock;
    EXPECT_FALSE(download_image(local.base_url() + "/p", clock));
    // The server would have given a valid picture. That it saw no request shows the address was
    // refused before connecting, not after reading the answer.
    EXPECT_TRUE(local.requests().empty());
}

} // namespace
} // namespace qv::testing
