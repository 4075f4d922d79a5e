// The article bodies that sites receive and the authentication headers that go with them: what
// each member holds, with which JSON type, and the exact bytes written (which the signature
// covers).

#include "publish/payloads.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "fakes/signatures.h"
#include "publish/sent_rows.h"

namespace qv::testing {
namespace {

// An `articles` row as the publish flow loads it, with every column the payloads read.
Json article_row() {
    // The two list columns hold JSON as text, the way the database stores them, so the builders
    // have to parse them. The ids are numbers, but wordpress_post_id is text. There is no
    // cluster_slug here, so a test that needs one adds it through with().
    return Json{
        {"id", 42},
        {"brief_id", 7},
        {"site_id", 3},
        {"title", "Dogs"},
        {"slug", "dogs"},
        {"content", "<p>Hi</p>"},
        {"excerpt", "Short"},
        {"meta_title", "Dogs | Site"},
        {"meta_description", "All about dogs"},
        {"focus_keyword", "dogs"},
        {"secondary_keywords", R"(["pups","hounds"])"},
        {"faq_items", R"([{"question":"Good?","answer":"Yes"}])"},
        {"article_type", "pillar"},
        {"content_intent", "commercial"},
        {"featured_image", "https://cdn.example.com/d.jpg"},
        {"featured_image_alt", "A dog"},
        {"wordpress_post_id", "88"},
        {"publish_at", "2026-05-01T09:00:00+00:00"},
        {"status", "approved"},
        {"cluster_name", "Pets"},
        {"category_name", "Animals"},
    };
}

// The settings are dumped to text because Site::from_row takes that column as JSON text. The tests
// therefore go through the same parsing as a loaded row.
Site site_row(Json settings = Json::object()) {
    return Site::from_row(Json{{"id", 3},
                               {"domain", "dogs.example"},
                               {"language", "nl"},
                               {"webhook_url", "https://dogs.example/wp-json/quorvane/v1/article"},
                               {"api_key", "k"},
                               {"settings", json_dump(settings)}});
}

// The row is taken by value, so the caller's copy stays as it was and calls can be nested to
// change several columns. A key that is missing is added, and one that exists is replaced.
Json with(Json row, const std::string& key, Json value) {
    row[key] = std::move(value);
    return row;
}

// The names come out in the object's own iteration order. Comparing the whole vector therefore
// catches a missing member, an extra one and a changed order together.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// ---- the blog plugin's payload ----

TEST(WordPressPayload, AFullRowIsWrittenAsTheseExactBytes) {
    // A date is passed although the article is not scheduled, so publish_date has to come out as
    // null. The ids change form on the way: post_id becomes the text "42", site_id the text "3",
    // and brief_id 7 becomes 1000000007.
    const Json payload = build_wordpress_payload(site_row(), article_row(), "draft", false,
                                                 std::string("2026-05-01T09:00:00+00:00"));
    // The comparison is on text, because comparing two Json values would not notice a change in
    // how the writer spells or orders the members.
    EXPECT_EQ(json_dump(payload),
              R"({"article_type":"pillar","brief_id":1000000007,"category":"Animals",)"
              R"("cluster_name":"Pets","content":"<p>Hi</p>",)"
              R"("domain":"dogs.example","excerpt":"Short",)"
              R"("faq_items":[{"answer":"Yes","question":"Good?"}],"featured_image_alt":"A dog",)"
              R"("featured_image_base64":"","featured_image_url":"https://cdn.example.com/d.jpg",)"
              R"("focus_keyword":"dogs","meta_description":"All about dogs",)"
              R"("meta_title":"Dogs | Site","post_id":"42","publish_date":null,)"
              R"("secondary_keywords":["pups","hounds"],"site_id":"3","slug":"dogs",)"
              R"("status":"draft","title":"Dogs","wordpress_post_id":"88"})");
}

// A row with nothing but an id still yields twenty members. The full row above yields twenty-two,
// because category and cluster_name appear there and are absent when the row has no such names.
TEST(WordPressPayload, NoMemberIsEverLeftOut) {
    const Json payload =
        build_wordpress_payload(Site(), Json{{"id", 42}}, "publish", false, std::nullopt);
    ASSERT_EQ(payload.size(), 20u);
    EXPECT_EQ(keys_of(payload), (std::vector<std::string>{"article_type",
                                                          "brief_id",
                                                          "content",
                                                          "domain",
                                                          "excerpt",
                                                          "faq_items",
                                                          "featured_image_alt",
                                                          "featured_image_base64",
                                                          "featured_image_url",
                                                          "focus_keyword",
                                                          "meta_description",
                                                          "meta_title",
                                                          "post_id",
                                                          "publish_date",
                                                          "secondary_keywords",
                                                          "site_id",
                                                          "slug",
                                                          "status",
                                                          "title",
                                                          "wordpress_post_id"}));
    // The text columns of a row are always text; the ones that may be NULL are null.
    for (const char* key : {"title", "content", "featured_image_alt"})
        EXPECT_EQ(payload[key], "") << key;
    // These two are null rather than empty text, so a receiver can tell "no post yet" or "no date"
    // from a value.
    for (const char* key : {"wordpress_post_id", "publish_date"})
        EXPECT_TRUE(payload[key].is_null()) << key;
    EXPECT_EQ(payload["domain"], ""); // a site row always has a domain text
    EXPECT_EQ(payload["secondary_keywords"], Json::array());
    EXPECT_EQ(payload["faq_items"], Json::array());
    EXPECT_EQ(payload["featured_image_url"], "");
    EXPECT_EQ(payload["featured_image_base64"], "");
}

TEST(WordPressPayload, TheBriefNumberIsStableAndAlwaysANumber) {
    // An integer brief_id gives 1000000000 plus that number, so 7 becomes 1000000007. Without one,
    // the number is 1001000000 plus the article id, so 42 becomes 1001000042. The text "7" and the
    // float 7.0 do not count as a brief id, and an id that is not a number counts as 0. The last
    // case needs unsigned arithmetic: INT64_MAX plus a billion overflows int64_t but fits in
    // uint64_t.
    const std::vector<std::pair<Json, Json>> cases = {
        {Json{{"id", 42}, {"brief_id", 7}}, Json(1000000007)},
        {Json{{"id", 42}, {"brief_id", nullptr}}, Json(1001000042)},
        {Json{{"id", 42}}, Json(1001000042)},
        {Json{{"id", 42}, {"brief_id", "7"}}, Json(1001000042)},
        {Json{{"id", 42}, {"brief_id", 7.0}}, Json(1001000042)},
        {Json{{"id", "x"}}, Json(1001000000)},
        {Json{{"brief_id", INT64_MAX}}, Json(uint64_t(INT64_MAX) + 1000000000u)},
    };
    for (const auto& [article, expected] : cases) {
        const Json payload =
            build_wordpress_payload(Site(), article, "publish", false, std::nullopt);
        EXPECT_EQ(payload["brief_id"], expected) << article;
        // The type needs its own check because a JSON float compares equal to an integer of the
        // same value, so the line above would also accept 1001000042.0.
        EXPECT_TRUE(payload["brief_id"].is_number_integer()) << article;
    }
    // Building twice from equal rows must give equal payloads, so nothing in the body may depend
    // on the clock or on a random value.
    EXPECT_EQ(build_wordpress_payload(site_row(), article_row(), "publish", false, std::nullopt),
              build_wordpress_payload(site_row(), article_row(), "publish", false, std::nullopt));
}

TEST(WordPressPayload, StatusAndPublishDate) {
    const std::optional<std::string> date = "2026-05-01T09:00:00+00:00";
    struct Case {
        std::string word;
        bool scheduled;
        std::optional<std::string> date;
        std::string status;
        Json publish_date;
    };
    // Scheduling wins over the status word: "pending" with scheduled set becomes "future". The
    // date is sent only when the article is scheduled, so "draft" with a date still has a null
    // publish_date, and a scheduled article without a date has null as well. Words are matched by
    // exact case, and an unknown one such as "Draft" or "private" becomes "publish".
    const std::vector<Case> cases = {
        {"pending", false, std::nullopt, "pending", nullptr},
        {"pending", true, date, "future", *date},
        {"draft", false, date, "draft", nullptr},
        {"publish", true, std::nullopt, "future", nullptr},
        {"publish", false, date, "publish", nullptr},
        {"Draft", false, std::nullopt, "publish", nullptr},
        {"private", false, std::nullopt, "publish", nullptr},
    };
    for (const auto& c : cases) {
        const Json payload =
            build_wordpress_payload(site_row(), article_row(), c.word, c.scheduled, c.date);
        EXPECT_EQ(payload["status"], c.status) << c.word << " " << c.scheduled;
        EXPECT_EQ(payload["publish_date"], c.publish_date) << c.word << " " << c.scheduled;
    }
}

TEST(WordPressPayload, TheFeaturedImageFillsAtMostOneMember) {
    const std::string data_uri = "data:image/png;base64,iVBORw0KGgo=";
    struct Case {
        Json featured;
        std::string url;
        std::string base64;
    };
    // Both members are always in the payload, and the one that does not apply is empty. A data URI
    // goes whole into the base64 member, with its "data:...;base64," prefix still on it, and any
    // media type is taken here, even text/plain. The ingest payload is stricter and wants
    // "data:image/". A relative path, null or a number fills neither member.
    const std::vector<Case> cases = {
        {"https://cdn.example.com/d.jpg", "https://cdn.example.com/d.jpg", ""},
        {data_uri, "", data_uri},
        {"data:text/plain;base64,eA==", "", "data:text/plain;base64,eA=="},
        {"/uploads/d.jpg", "", ""},
        {nullptr, "", ""},
        {5, "", ""},
    };
    for (const auto& c : cases) {
        const Json payload =
            build_wordpress_payload(site_row(), with(article_row(), "featured_image", c.featured),
                                    "publish", false, std::nullopt);
        EXPECT_EQ(payload["featured_image_url"], c.url) << c.featured;
        EXPECT_EQ(payload["featured_image_base64"], c.base64) << c.featured;
    }
}

TEST(PayloadColumns, JsonTextColumnsAreSentParsed) {
    // The stored text is parsed and whatever it holds is sent, even an object or a bare number.
    // Text that is empty or does not parse becomes an empty array, so one bad column does not stop
    // the article. A value that is already an array is not text and also becomes an empty array.
    const std::vector<std::pair<Json, Json>> cases = {
        {R"(["a","b"])", Json::array({"a", "b"})},
        {"not json", Json::array()},
        {"", Json::array()},
        {R"({"x":1})", Json{{"x", 1}}},
        {"3", Json(3)},
        {nullptr, Json::array()},
        {Json::array({"already"}), Json::array()},
    };
    for (const auto& [stored, sent] : cases) {
        // Both columns get the same stored value, so each case checks the rule for both of them at
        // once.
        const Json article =
            with(with(article_row(), "secondary_keywords", stored), "faq_items", stored);
        const Json wordpress =
            build_wordpress_payload(site_row(), article, "publish", false, std::nullopt);
        const Json ingest = build_ingest_payload(article, true);
        // The two builders must treat these columns alike, so a change to the parsing in one of
        // them fails here.
        for (const Json* payload : {&wordpress, &ingest}) {
            EXPECT_EQ((*payload)["secondary_keywords"], sent) << stored;
            EXPECT_EQ((*payload)["faq_items"], sent) << stored;
        }
    }
}

// ---- the ingest payload ----

TEST(IngestPayload, AFullRowIsWrittenAsTheseExactBytes) {
    // The cluster goes by its slug, which the site's cluster table knows; the article's own id
    // tells the site which article the post holds.
    EXPECT_EQ(
        json_dump(build_ingest_payload(with(article_row(), "cluster_slug", "pets"), true)),
        R"({"article_id":42,"article_type":"pillar","author":"Quorvane",)"
        R"("blog_handle":"animals","blog_title":"Animals","body":"<p>Hi</p>","cluster":"pets",)"
        R"("faq_items":[{"answer":"Yes","question":"Good?"}],)"
        R"("featured_image_url":"https://cdn.example.com/d.jpg","focus_keyword":"dogs",)"
        R"("handle":"dogs","meta_description":"All about dogs","meta_title":"Dogs | Site",)"
        R"("published":true,"secondary_keywords":["pups","hounds"],"title":"Dogs"})");
}

TEST(IngestPayload, OptionalMembersAreLeftOutWhenTheirConditionFails) {
    // Twelve members remain for a row with only an id. The cluster, blog and picture members are
    // gone, while text members such as title stay and are empty.
    const Json bare = build_ingest_payload(Json{{"id", 1}}, false);
    EXPECT_EQ(keys_of(bare),
              (std::vector<std::string>{"article_id", "article_type", "author", "body", "faq_items",
                                        "focus_keyword", "handle", "meta_description", "meta_title",
                                        "published", "secondary_keywords", "title"}));
    EXPECT_EQ(bare["published"], false);
    EXPECT_EQ(bare["title"], "");

    struct Case {
        Json featured;
        const char* member; // the one picture member present, or none
    };
    // Only the start of the value decides, so the cases sit at the edges of the prefixes: "http"
    // alone and "data:image/" alone are enough, while "data:imag" is one step too short. Unlike
    // the blog plugin's payload, an unused picture member is absent here, not empty.
    const std::vector<Case> pictures = {
        {"https://cdn.example.com/d.jpg", "featured_image_url"},
        {"http", "featured_image_url"},
        {"data:image/png;base64,iVBO", "featured_image_base64"},
        {"data:image/", "featured_image_base64"},
        {"data:imag", nullptr},
        {"data:text/plain;base64,eA==", nullptr},
        {"/uploads/d.jpg", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : pictures) {
        const Json payload =
            build_ingest_payload(with(article_row(), "featured_image", c.featured), true);
        for (const char* member : {"featured_image_url", "featured_image_base64"}) {
            // The null check has to come first, because building a std::string from a null pointer
            // is undefined.
            const bool expected = c.member && std::string(c.member) == member;
            EXPECT_EQ(payload.contains(member), expected) << c.featured << " " << member;
            if (expected) {
                // The picture value is passed on unchanged, so a data URI keeps its prefix here
                // too.
                EXPECT_EQ(payload[member], c.featured);
            }
        }
    }

    // Null, empty text and a number all count as having no name. The row has no cluster_slug
    // either, so nothing else could supply the cluster.
    for (const Json& empty : {Json(nullptr), Json(""), Json(3)}) {
        const Json payload = build_ingest_payload(
            with(with(article_row(), "cluster_name", empty), "category_name", empty), true);
        for (const char* member : {"cluster", "blog_title", "blog_handle"})
            EXPECT_FALSE(payload.contains(member)) << empty << " " << member;
    }
}

TEST(IngestPayload, TheBlogHandleIsTheSlugOfTheCategory) {
    // The title keeps the category as written, while the handle is lower-cased, loses its accents
    // and gets hyphens for spaces: "Élevage et Chiens" becomes "elevage-et-chiens".
    const Json payload =
        build_ingest_payload(with(article_row(), "category_name", "Élevage et Chiens"), false);
    EXPECT_EQ(payload["blog_title"], "Élevage et Chiens");
    EXPECT_EQ(payload["blog_handle"], "elevage-et-chiens");
}

TEST(IngestPayload, TheArticleKindSitesAreTold) {
    struct Case {
        Json type;
        Json intent;
        const char* told;
    };
    // The types "pillar", "cluster" and "product" are told as they are, whatever the intent says.
    // For other types the intent decides: "commercial_hard" is told as "transactional", while
    // "commercial" and "comparison" keep their names. What is left becomes "informational".
    // Matching is by exact case, so "general" with "Commercial" ends up as "informational".
    const std::vector<Case> cases = {
        {"pillar", "commercial_hard", "pillar"},    {"cluster", nullptr, "cluster"},
        {"product", "comparison", "product"},       {"general", "commercial_hard", "transactional"},
        {"general", "commercial", "commercial"},    {nullptr, "comparison", "comparison"},
        {"general", nullptr, "informational"},      {"Pillar", "informational", "informational"},
        {"general", "Commercial", "informational"},
    };
    for (const auto& c : cases) {
        const Json article = Json{{"article_type", c.type}, {"content_intent", c.intent}};
        EXPECT_EQ(payload_article_type(article), c.told) << c.type << " " << c.intent;
        // The payload must carry the same word as the function on its own, so the two cannot drift
        // apart.
        EXPECT_EQ(build_ingest_payload(article, true)["article_type"], c.told);
    }
}

// ---- the custom endpoint ----

TEST(CustomSettings, TheCustomObjectOrAnEmptyOne) {
    // The result is always an object, so callers can look up members without checking first. A
    // "custom" that is not an object, a missing one, settings that do not parse and a null column
    // all give an empty object.
    const std::vector<std::pair<Json, Json>> cases = {
        {R"({"custom":{"format":"template"}})", Json{{"format", "template"}}},
        {R"({"custom":"bearer"})", Json::object()},
        {R"({"platform":"custom"})", Json::object()},
        {"{broken", Json::object()},
        {nullptr, Json::object()},
    };
    for (const auto& [settings, custom] : cases)
        EXPECT_EQ(custom_settings(Site::from_row(Json{{"settings", settings}})), custom)
            << settings;
}

// The given object goes under "custom" and then, through site_row, into the settings text. The
// builder thus sees it as it would come from the database.
Site custom_site(Json custom) {
    return site_row(Json{{"platform", "custom"}, {"custom", custom}});
}

TEST(CustomPayload, TheStandardBodyHoldsTheTwentyFourVariables) {
    // A data URI replaces the usual link so that the base64 member is the one filled and the url
    // member has to be empty.
    const Json article = with(article_row(), "featured_image", "data:image/png;base64,AA==");
    auto body = build_custom_payload(article, custom_site(Json::object()), false, "future");
    // This must be an ASSERT, because the lines below dereference the result, and a failed one has
    // no body to read.
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(keys_of(*body), (std::vector<std::string>{"article_type",
                                                        "author",
                                                        "category",
                                                        "cluster",
                                                        "content",
                                                        "content_intent",
                                                        "domain",
                                                        "excerpt",
                                                        "faq_items",
                                                        "featured_image_alt",
                                                        "featured_image_base64",
                                                        "featured_image_url",
                                                        "focus_keyword",
                                                        "id",
                                                        "language",
                                                        "meta_description",
                                                        "meta_title",
                                                        "publish_date",
                                                        "published",
                                                        "remote_id",
                                                        "secondary_keywords",
                                                        "slug",
                                                        "status",
                                                        "title"}));
    // The values keep their JSON types: id is a number, published a boolean, and remote_id the
    // text of wordpress_post_id. The published flag and the status word are separate arguments,
    // and both are passed through as given. publish_date comes from the row's publish_at column.
    const Json expected_values = {
        {"article_type", "pillar"},
        {"author", "Quorvane"},
        {"category", "Animals"},
        {"cluster", "Pets"},
        {"content_intent", "commercial"},
        {"domain", "dogs.example"},
        {"featured_image_base64", "data:image/png;base64,AA=="},
        {"featured_image_url", ""},
        {"id", 42},
        {"language", "nl"},
        {"publish_date", "2026-05-01T09:00:00+00:00"},
        {"published", false},
        {"remote_id", "88"},
        {"secondary_keywords", {"pups", "hounds"}},
        {"status", "future"},
    };
    for (auto it = expected_values.begin(); it != expected_values.end(); ++it)
        EXPECT_EQ((*body)[it.key()], it.value()) << it.key();

    // An empty article and a default site still give all twenty-four members, so a template can
    // name any of them. A missing id becomes 0 and a missing title empty text, while the four
    // members checked last become null.
    auto bare = build_custom_payload(Json::object(), Site(), true, "publish");
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->size(), 24u);
    EXPECT_EQ((*bare)["id"], 0);
    EXPECT_EQ((*bare)["title"], "");
    for (const char* key : {"category", "cluster", "remote_id", "language"})
        EXPECT_TRUE((*bare)[key].is_null()) << key;
}

TEST(CustomPayload, TheFormatChoosesTheBody) {
    const Json article = article_row();
    // The ingest format ignores the status word and uses only the published flag, so the result
    // equals the ingest payload for the same flag.
    auto ingest = build_custom_payload(article, custom_site({{"format", "ingest"}}), true, "draft");
    ASSERT_TRUE(ingest.ok());
    EXPECT_EQ(*ingest, build_ingest_payload(article, true));

    // This body has eleven members, far fewer than the blog plugin's payload. The status word goes
    // into it as given: "pending" stays although the published flag is true.
    auto wordpress =
        build_custom_payload(article, custom_site({{"format", "wordpress"}}), true, "pending");
    ASSERT_TRUE(wordpress.ok());
    EXPECT_EQ(json_dump(*wordpress),
              R"({"content":"<p>Hi</p>","excerpt":"Short",)"
              R"("faq_items":[{"answer":"Yes","question":"Good?"}],)"
              R"("featured_image_url":"https://cdn.example.com/d.jpg","focus_keyword":"dogs",)"
              R"("meta_description":"All about dogs","meta_title":"Dogs | Site",)"
              R"("secondary_keywords":["pups","hounds"],"slug":"dogs","status":"pending",)"
              R"("title":"Dogs"})");

    auto standard = build_custom_payload(article, custom_site(Json::object()), true, "publish");
    ASSERT_TRUE(standard.ok());
    // A format that is unknown, in the wrong case or not text gives the standard body and not an
    // error.
    for (const Json& format : {Json("Standard"), Json("Ingest"), Json("xml"), Json(3)}) {
        auto body =
            build_custom_payload(article, custom_site({{"format", format}}), true, "publish");
        ASSERT_TRUE(body.ok());
        EXPECT_EQ(*body, *standard) << format;
    }
}

TEST(CustomPayload, TemplateFailures) {
    const std::string invalid = "The request body template is not valid JSON: ";
    // A template that is missing, blank or not text is reported as empty. The last two cases fail
    // as JSON: one has a trailing comma, the other is a bare placeholder. Placeholders must stand
    // inside quoted strings, because the template is read as JSON before anything is filled in.
    const std::vector<std::pair<Json, std::string>> cases = {
        {nullptr, "The request body template is empty"},
        {" \n\t ", "The request body template is empty"},
        {7, "The request body template is empty"},
        {R"({"a": "{{title}}",})", invalid},
        {"{{title}}", invalid},
    };
    for (const auto& [text, error] : cases) {
        Json custom = {{"format", "template"}};
        // A null in the table means the setting is left out altogether, so the first case covers a
        // site that never saved a template.
        if (!text.is_null()) custom["payload_template"] = text;
        auto body = build_custom_payload(article_row(), custom_site(custom), true, "publish");
        ASSERT_FALSE(body.ok()) << text;
        EXPECT_TRUE(body.error().starts_with(error)) << body.error();
        if (error == invalid) {
            // The reader's own description follows, naming where it stopped.
            EXPECT_GT(body.error().size(), invalid.size());
            EXPECT_NE(body.error().find("line 1"), std::string::npos) << body.error();
        }
    }
}

TEST(CustomPayload, ATemplateIsRenderedWithTheVariables) {
    // Placeholders that make up a whole string are replaced by the value itself, so "tags" becomes
    // an array and "live" a boolean, not text. The spaces around the template and the line break
    // in it do no harm.
    const Json custom = {{"format", "template"},
                         {"payload_template",
                          R"(  {"headline": "{{title}}", "html": "{{content}}",
                              "tags": "{{secondary_keywords}}", "live": "{{published}}"}  )"}};
    auto body = build_custom_payload(article_row(), custom_site(custom), true, "publish");
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(json_dump(*body),
              R"({"headline":"Dogs","html":"<p>Hi</p>","live":true,"tags":["pups","hounds"]})");
}

TEST(BodyTemplate, WholeValuesKeepTheirTypeAndTextIsFilledIn) {
    const Json vars = {{"title", "Dogs \"&\" cats"}, {"id", 42},
                       {"published", false},         {"tags", {"a", "b"}},
                       {"category", nullptr},        {"slug", "dogs"}};
    struct Case {
        Json template_value;
        Json rendered;
    };
    // A string that is one placeholder, apart from spaces around it, becomes the variable with its
    // type, or null if there is no such variable. Within longer text the rules are stricter: the
    // name may not have spaces beside it, and an unknown placeholder stays as written. There null
    // fills in as nothing and other values as JSON text, so "[{{category}}] {{tags}}" gives []
    // ["a","b"]. "{{title}} {{slug}}" starts and ends with braces but is still text. Arrays and
    // objects are rendered inside, but object keys are left alone.
    const std::vector<Case> cases = {
        {"{{title}}", "Dogs \"&\" cats"},
        {"  {{ title }}\n", "Dogs \"&\" cats"},
        {"{{tags}}", Json::array({"a", "b"})},
        {"{{published}}", false},
        {"{{id}}", 42},
        {"{{nope}}", nullptr},
        {"{{}}", nullptr},
        {"{{  }}", nullptr},
        {"New: {{title}} ({{published}})", "New: Dogs \"&\" cats (false)"},
        {"New: {{ title }} ({{published}})", "New: {{ title }} (false)"},
        {"x {{nope}} y", "x {{nope}} y"},
        {"{{id}}-{{slug}}", "42-dogs"},
        {"{{title}} {{slug}}", "Dogs \"&\" cats dogs"},
        {"[{{category}}] {{tags}}", R"([] ["a","b"])"},
        {"{{a-b}}", "{{a-b}}"},
        {"{{slug}}{{slug}}", "dogsdogs"},
        {3.5, 3.5},
        {true, true},
        {nullptr, nullptr},
        {Json{{"{{title}}", "{{slug}}"}}, Json{{"{{title}}", "dogs"}}},
        {Json::array({"{{id}}", Json::array({"{{published}}"}), 1}),
         Json::array({42, Json::array({false}), 1})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render_body_template(c.template_value, vars), c.rendered) << c.template_value;
    // The filled text is escaped by the writer, not by the owner.
    EXPECT_EQ(json_dump(render_body_template(Json{{"t", "<{{title}}>"}}, vars)),
              R"({"t":"<Dogs \"&\" cats>"})");
}

// ---- authentication headers ----

// The request as a receiver gets it: its headers after the first `skip`, and `body`.
RecordedRequest as_received(const HttpRequest& request, size_t skip, std::string body) {
    // The request must have at least `skip` headers, since the copy starts that far in. The body
    // is passed separately, so a test states the exact bytes that the signature is checked
    // against.
    RecordedRequest received;
    received.headers.assign(request.headers.begin() + static_cast<std::ptrdiff_t>(skip),
                            request.headers.end());
    received.body = std::move(body);
    return received;
}

// Only names are listed, so a test can fix the order of the signature headers and leave their
// values to signature_fault.
std::vector<std::string> header_names(const HttpHeaders& headers) {
    std::vector<std::string> names;
    for (const auto& [name, value] : headers) names.push_back(name);
    return names;
}

TEST(RequestAuth, IngestSendsTheKeyInThreeFormsInOrder) {
    HttpRequest request;
    // A header set beforehand must stay in front, which shows that the authentication headers are
    // appended and do not replace what is there.
    request.headers.emplace_back("Accept", "application/json");
    apply_ingest_auth(request, "s3cret", R"({"a":1})");
    ASSERT_EQ(header_names(request.headers),
              (std::vector<std::string>{"Accept", "Authorization", "X-Quorvane-Secret",
                                        "X-Webhook-Signature", "X-Quorvane-Timestamp",
                                        "X-Quorvane-Nonce", "X-Quorvane-Signature"}));
    EXPECT_EQ(request.headers[1].second, "Bearer s3cret");
    EXPECT_EQ(request.headers[2].second, "s3cret");
    // Skipping three drops Accept, Authorization and X-Quorvane-Secret and leaves the four
    // signature headers. The body has to be the same text that was given to apply_ingest_auth, or
    // the signature would not match.
    EXPECT_EQ(signature_fault(as_received(request, 3, R"({"a":1})"), "s3cret"), "");

    // Without a key no header is added at all, not even one with an empty value.
    HttpRequest keyless;
    apply_ingest_auth(keyless, "", "{}");
    EXPECT_TRUE(keyless.headers.empty());
}

TEST(RequestAuth, TheCustomEndpointGetsTheHeaderItAskedFor) {
    const std::string body = R"({"title":"x"})";
    struct Case {
        Json custom;
        std::string key;
        HttpHeaders headers; // the signature headers are checked on their own
    };
    // The blank values are never compared. This list marks the cases whose headers are checked by
    // name and by signature, and it also gives the expected names and their order.
    const HttpHeaders k_signed = {{"X-Webhook-Signature", ""},
                                  {"X-Quorvane-Timestamp", ""},
                                  {"X-Quorvane-Nonce", ""},
                                  {"X-Quorvane-Signature", ""}};
    // With no auth_type the key goes out as a bearer token, and "none" sends nothing even if there
    // is a key. The "header" type trims the configured name, so " X-Token " becomes "X-Token", and
    // uses X-API-Key when the name is missing, blank or not text. The hmac and bearer types add
    // nothing when the key is empty.
    const std::vector<Case> cases = {
        {Json::object(), "k1", {{"Authorization", "Bearer k1"}}},
        {{{"auth_type", "bearer"}}, "k1", {{"Authorization", "Bearer k1"}}},
        {{{"auth_type", "Bearer"}}, "k1", {{"Authorization", "Bearer k1"}}},
        {{{"auth_type", "none"}}, "k1", {}},
        {{{"auth_type", "hmac"}}, "k1", k_signed},
        {{{"auth_type", "hmac"}}, "", {}},
        {{{"auth_type", "bearer"}}, "", {}},
        {{{"auth_type", "header"}}, "k1", {{"X-API-Key", "k1"}}},
        {{{"auth_type", "header"}, {"header_name", "  "}}, "k1", {{"X-API-Key", "k1"}}},
        {{{"auth_type", "header"}, {"header_name", 5}}, "k1", {{"X-API-Key", "k1"}}},
        {{{"auth_type", "header"}, {"header_name", " X-Token "}}, "k1", {{"X-Token", "k1"}}},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        apply_custom_auth(request, c.custom, c.key, body);
        // The hmac case without a key expects no headers, so it is compared here directly and does
        // not reach the signature check.
        if (c.headers != k_signed) {
            EXPECT_EQ(request.headers, c.headers) << c.custom << " key " << c.key;
            continue;
        }
        EXPECT_EQ(header_names(request.headers), header_names(k_signed)) << c.custom;
        // Nothing is skipped, because for hmac the four signature headers are the only ones added:
        // the key itself is not sent.
        EXPECT_EQ(signature_fault(as_received(request, 0, body), c.key), "") << c.custom;
    }
}

} // namespace
} // namespace qv::testing
