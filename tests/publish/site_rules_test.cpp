/*
 * Pins the rules by which a site's settings and a receiver's answers are read: the platform, JSON
 * values as text, the remote post id, picture warnings, the address of a sibling route and the
 * line that reports a refusal. Sites are built through Site::from_row from small JSON rows, and
 * answers are made by hand as Json or HttpResponse, so no request is sent. The larger tests loop
 * over a table of inputs and expected results and print the input when a row fails, so a new rule
 * is mostly a new row.
 */
#include "publish/site_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Text goes into the row as it stands, so a case can hand over settings that do not parse; other
// values are dumped first. Both ways the row holds settings as JSON text: an object with platform
// "custom" arrives as the string {"platform":"custom"}, and "{not json" arrives unchanged.
Site site_with_settings(Json settings) {
    return Site::from_row(
        Json{{"id", 1}, {"settings", settings.is_string() ? settings : Json(settings.dump())}});
}

// The match is by exact case, so "Laravel" falls back just as an unknown word does. A number, a
// missing key and settings that do not parse give the fallback too, not an error.
TEST(SiteRules, ThePlatformIsOneOfTheThreeExactWordsElseTheBlogPlugin) {
    const std::pair<Json, const char*> cases[] = {
        {Json{{"platform", "custom"}}, "custom"},
        {Json{{"platform", "laravel"}}, "laravel"},
        {Json{{"platform", "shopify"}}, "shopify"},
        {Json{{"platform", "Laravel"}}, "wordpress"},
        {Json{{"platform", "ghost"}}, "wordpress"},
        {Json{{"platform", 3}}, "wordpress"},
        {Json::object(), "wordpress"},
        {Json("{not json"), "wordpress"},
    };
    for (const auto& [settings, platform] : cases)
        EXPECT_EQ(site_platform_settings(site_with_settings(settings)), platform) << settings;
    // Built without the helper, which would dump a null into the text "null"; here the column
    // itself is null.
    EXPECT_EQ(site_platform_settings(Site::from_row(Json{{"settings", nullptr}})), "wordpress");
}

TEST(SiteRules, ValuesAsText) {
    EXPECT_EQ(value_to_text("abc"), "abc");
    EXPECT_EQ(value_to_text(57), "57");
    EXPECT_EQ(value_to_text(2.5), "2.5");
    EXPECT_EQ(value_to_text(true), "true");
    // Null becomes empty text, not the word "null", so a caller can treat it like a missing value.
    EXPECT_EQ(value_to_text(nullptr), "");
    EXPECT_EQ(value_to_text(Json::array({"a", 1})), R"(["a",1])");
    // Keys come out sorted, not in the order they were given: b is listed first here and printed
    // last.
    EXPECT_EQ(value_to_text(Json{{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})");
}

// A path that leads to a value wins; a blank one, or one that leads nowhere, falls through to the
// fixed keys. There an empty or null value does not count as an id: with id null and post_id 3 the
// result is "3", and with just an empty id there is none. Numbers are returned as text, and
// wordpress_post_id goes before post_id.
TEST(SiteRules, TheRemotePostIdComesFromThePathElseTheBuiltInList) {
    // Holds a different id in each place, so the result shows which source answered: "r-9" can
    // come just from the path, "top" just from the fallback. The path "id.deeper" tries to step
    // into the text "top", finds no member there and falls back.
    const Json nested = Json::parse(R"({"result":{"post":{"ref":"r-9"}},"id":"top"})");
    const struct {
        Json answer;
        std::string path;
        std::optional<std::string> id;
    } cases[] = {
        {Json{{"post_id", 57}}, "", "57"},
        {Json::parse(R"({"data":{"id":"abc"}})"), "", "abc"},
        {Json::parse(R"({"data":{"post_id":8}})"), "", "8"},
        {Json{{"id", ""}}, "", std::nullopt},
        {Json{{"id", nullptr}, {"post_id", 3}}, "", "3"},
        {Json{{"wordpress_post_id", "w1"}, {"post_id", 3}}, "", "w1"},
        {nested, " result.post.ref ", "r-9"},
        {nested, "result.missing.ref", "top"},
        {nested, "id.deeper", "top"},
        {Json("plain"), "", std::nullopt},
        {Json::object(), "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(response_post_id(c.answer, c.path), c.id) << c.answer << " " << c.path;
}

TEST(SiteRules, PictureWarningsKeepOnlyTexts) {
    // The 3 is dropped and its neighbours keep their order. A member that is no array, a missing
    // member and an answer that is no object each give an empty list.
    EXPECT_EQ(response_image_warnings(Json::parse(R"({"image_warnings":["a",3,"b"]})")),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(response_image_warnings(Json::parse(R"({"image_warnings":"a"})")).empty());
    EXPECT_TRUE(response_image_warnings(Json::object()).empty());
    EXPECT_TRUE(response_image_warnings(Json("x")).empty());
}

// Everything after the last slash is replaced. A URL that ends in a slash has an empty last
// segment, so no double slash appears; one without a slash is kept whole and the route is joined
// to it; a null URL reads as empty and leaves "/queue-link".
TEST(SiteRules, TheSiblingRouteReplacesTheLastSegment) {
    const std::pair<Json, const char*> cases[] = {
        {"https://a.example/wp-json/quorvane/v1/article",
         "https://a.example/wp-json/quorvane/v1/queue-link"},
        {"https://b.example/quorvane/ingest", "https://b.example/quorvane/queue-link"},
        {"https://c.example/quorvane/", "https://c.example/quorvane/queue-link"},
        {"no-slash", "no-slash/queue-link"},
        {nullptr, "/queue-link"},
    };
    for (const auto& [url, sibling] : cases) {
        const Site site = Site::from_row(Json{{"id", 4}, {"webhook_url", url}, {"api_key", "k"}});
        const Site copy = sibling_endpoint_url(site, "queue-link");
        EXPECT_EQ(copy.webhook_url, sibling) << url;
        // The id and key must survive in the copy, so that a request to the sibling route still
        // goes out as the same site.
        EXPECT_EQ(copy.id, SiteId(4));
        EXPECT_EQ(copy.api_key, "k");
    }
}

TEST(SiteRules, ASiteAnswerQuotesStatusPhraseAndTheStartOfTheBody) {
    HttpResponse refused;
    refused.status = 401;
    // An empty body still leaves the colon and space after the phrase.
    EXPECT_EQ(site_answered(refused, 200), "Site answered 401 Unauthorized: ");
    HttpResponse long_body;
    long_body.status = 500;
    long_body.body = std::string(1000, 'e');
    EXPECT_EQ(site_answered(long_body, 200),
              "Site answered 500 Internal Server Error: " + std::string(200, 'e'));
    HttpResponse odd;
    odd.status = 599;
    // The limit counts characters, not bytes: a limit of 2 keeps four of the six bytes here, where
    // a cut at two bytes would keep one character.
    odd.body = "\xC3\xA4\xC3\xA4\xC3\xA4"; // three characters, six bytes
    EXPECT_EQ(site_answered(odd, 2), "Site answered 599 <unknown status code>: \xC3\xA4\xC3\xA4");
}

// A proxy's or host's HTML page is no reason for the owner: only its title, and none when it
// repeats the status.
TEST(SiteAnswered, AnHtmlPageGivesOnlyItsTitle) {
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    // In the first row the title equals status and phrase, so it is dropped together with the
    // colon. In the second, leading blanks, a capital TITLE tag and line breaks inside the title
    // do no harm, and runs of blanks shrink to one space. A page without a title leaves the status
    // alone, while a bare <b> fragment does not count as a page and is quoted whole.
    const Case cases[] = {
        {502,
         "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body><center><h1>502 Bad "
         "Gateway</h1></center><hr><center>nginx/1.22.1</center></body></html>",
         "Site answered 502 Bad Gateway"},
        {503,
         "  <!DOCTYPE html><html><head><TITLE>\n  Down for\tmaintenance </TITLE></head></html>",
         "Site answered 503 Service Unavailable: Down for maintenance"},
        {500, "<html><body>Oops</body></html>", "Site answered 500 Internal Server Error"},
        {500, "<b>not a page</b>", "Site answered 500 Internal Server Error: <b>not a page</b>"},
    };
    for (const Case& c : cases) {
        HttpResponse response;
        response.status = c.status;
        response.body = c.body;
        EXPECT_EQ(site_answered(response, 200), c.text) << c.body;
    }
}

// A receiver's JSON refusal is said by its message (WordPress's and the framework's `message`,
// the plugin's and the package's `error`); other JSON is quoted as it came.
TEST(SiteAnswered, AJsonRefusalGivesItsMessage) {
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    // A message that repeats the status phrase is dropped, and blanks around a message are
    // trimmed. An empty message gives way to error, but an error that is an object is no text, so
    // the whole body is quoted; an array has no members to look in and is quoted as well.
    const Case cases[] = {
        {503, R"({"code": "down", "message": "Service Unavailable"})",
         "Site answered 503 Service Unavailable"},
        {403,
         R"({"code":"rest_forbidden","message":"Sorry, you are not allowed to do that.","data":{"status":403}})",
         "Site answered 403 Forbidden: Sorry, you are not allowed to do that."},
        {400, R"({"success":false,"error":"Missing required field: title"})",
         "Site answered 400 Bad Request: Missing required field: title"},
        {422, R"({"message":"  The title field is required.  ","errors":{"title":["x"]}})",
         "Site answered 422 Unprocessable Entity: The title field is required."},
        {500, R"({"message":"","error":"Server Error"})",
         "Site answered 500 Internal Server Error: Server Error"},
        {500, R"({"error":{"message":"deep"}})",
         R"(Site answered 500 Internal Server Error: {"error":{"message":"deep"}})"},
        {500, R"(["a","b"])", R"(Site answered 500 Internal Server Error: ["a","b"])"},
    };
    for (const Case& c : cases) {
        HttpResponse response;
        response.status = c.status;
        response.body = c.body;
        EXPECT_EQ(site_answered(response, 200), c.text) << c.body;
    }
    // The limit applies to the message taken out of the JSON, not to the raw body: 400 letters are
    // cut to 300, with no trace of the braces or the key.
    HttpResponse long_message;
    long_message.status = 500;
    long_message.body = R"({"message":")" + std::string(400, 'm') + R"("})";
    EXPECT_EQ(site_answered(long_message, 300),
              "Site answered 500 Internal Server Error: " + std::string(300, 'm'));
}

} // namespace
} // namespace qv
