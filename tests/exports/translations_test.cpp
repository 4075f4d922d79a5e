// Translations through the commands `translate_article` and `list_translations`: the model's
// prompts, the body and headers the language versions receive, and the rows that record each
// language's outcome.

#include "exports/translations.h"

#include <gtest/gtest.h>

#include "exports/exports_fixture.h"
#include "exports/translation_job.h"
#include "fakes/signatures.h"
#include "publish/send_article.h"
#include "store/sites.h"
#include "store/startup.h"

namespace qv::testing {
namespace {

// The blog plugin's answer to a new post, in its shape: the only kind of 2xx answer that counts
// as delivered.
constexpr const char* k_plugin_took_it =
    R"({"success":true,"updated":false,"post_id":12,"post_status":"publish",)"
    R"("url":"https://en.dogs.nl/?p=12","cluster":null,"internal_links_added":0,)"
    R"("image_warnings":[]})";

// What the owner reads when a language site's answer is not the plugin's.
constexpr const char* k_not_the_plugin =
    "The language site answered with a page of its own instead of the Quorvane plugin, so the "
    "translation did not reach the plugin. If WordPress on that site uses Plain permalinks, "
    "enter the address that its plugin's settings page shows (it ends in "
    "index.php?rest_route=/quorvane/v1/article) as the Plugin webhook URL of this language "
    "version (site settings, Translations), then translate again.";

// The translation that the fake model returns, whatever it is asked. The quotes in
// meta_description show that text is escaped again in the outgoing body, and "extra" shows that a
// member outside the known ones is dropped: the body expected in the first test has no trace of
// it.
const Json k_model_answer = {
    {"title", "How to brush a puppy"},
    {"content", "<h2>Brushing</h2><p>Every day.</p>"},
    {"excerpt", "Short"},
    {"meta_title", "Brush a puppy"},
    {"meta_description", "All about \"brushing\""},
    {"slug", "brush-a-puppy"},
    {"focus_keyword", "brush puppy"},
    {"faq_items", Json::array({{{"question", "How often?"}, {"answer", "Daily."}}})},
    {"extra", "ignored"},
};

// Runs the commands against two fake servers: `model` plays the language model and `receiver`
// plays the language sites. A typical test saves a site and an article, calls translate, then
// checks what the servers recorded and what the translations table holds.
class TranslationsTest : public ExportsTest {
protected:
    void SetUp() override {
        ExportsTest::SetUp();
        // This is the default answer for the whole fixture. A test may register the same path
        // again later, as ARunAfterASuccessKeepsTheAddressUntilItsOutcome does, and the later
        // registration then takes effect.
        model.on("POST", "/v1/messages", anthropic_says(k_model_answer));
    }

    // A site saved as the editor saves it, so that version tokens are sealed in the file.
    int64_t add_site(const Json& versions, const std::string& language = "nl") {
        Json site = {{"name", "Dogs"},        {"domain", "dogs.nl"}, {"language", language},
                     {"webhook_url", ""},     {"api_key", ""},       {"settings", ""},
                     {"excluded_days", "[]"}, {"is_active", 1}};
        // The settings column holds JSON as text, so the object is dumped to a string here instead
        // of being nested in the site.
        site["settings"] = Json{{"language_versions", versions}}.dump();
        auto id = save_site(*db, site);
        // Failures are reported with EXPECT and not ASSERT, because gtest's ASSERT macros return
        // without a value and so cannot stand in a function that returns one. A refused save
        // therefore gives -1 and the test goes on.
        EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
        return id.ok() ? id->value : -1;
    }
    // The first article of a site has the slug puppy-borstelen, each later one a slug of its own
    // (a site refuses a second article under a slug it holds).
    int64_t add_article(int64_t site_id) {
        // The suffix comes from the number of articles the site already has: 0 gives
        // puppy-borstelen, 1 gives puppy-borstelen-2, 2 gives puppy-borstelen-3. Meta title and
        // article type are left empty on purpose for the tests: the prompt then shows the title as
        // meta title, and the body says "standard" as article type.
        return sql("INSERT INTO articles (site_id, title, slug, content, excerpt, meta_title, "
                   "meta_description, focus_keyword, article_type, faq_items, featured_image) "
                   "VALUES (?1, 'Puppy borstelen', 'puppy-borstelen' || (SELECT CASE COUNT(*) "
                   "WHEN 0 THEN '' ELSE '-' || (COUNT(*) + 1) END FROM articles WHERE "
                   "site_id=?1), '<h2>Borstelen</h2>', "
                   "'Kort', '', 'Alles over borstelen', 'puppy borstelen', '', "
                   "'[{\"question\":\"Hoe vaak?\",\"answer\":\"Elke dag.\"}]', "
                   "'https://img.example/puppy.jpg')",
                   {site_id});
    }
    // One entry of the site's language_versions list. An empty url makes the version fail without
    // a model call, and an empty token makes its request go out unsigned.
    Json version(const std::string& language, const std::string& url, const std::string& token) {
        return {{"language", language}, {"url", url}, {"token", token}};
    }
    // translate_article as the front end calls it, then its task.
    void translate(int64_t article_id, const Json& languages = nullptr) {
        // The counter is read first because a test may call this helper several times, so only the
        // difference counts. With `languages` left null the site's versions decide; an array
        // narrows them, and an empty array selects none.
        const int announced = app.data_changed();
        RowReply reply =
            call("translate_article", {{"articleId", article_id}, {"languages", languages}});
        // The command itself answers null at once, even for an article that does not exist. What
        // went wrong during the run can only be seen in the rows, or by calling send_translations
        // directly.
        ASSERT_TRUE(reply.ok) << reply.text;
        EXPECT_EQ(reply.text, "null");
        EXPECT_EQ(app.data_changed(), announced) << "nothing is announced before the run";
        // The work waits in a single queued task, which runs here and not during the call. After
        // this line the requests and rows of the run can be checked.
        EXPECT_EQ(app.run_tasks(), 1);
        // Exactly one announcement follows a run, however many languages it had and whether they
        // succeeded, failed or were left out.
        EXPECT_EQ(app.data_changed(), announced + 1);
    }
    // The reply's text is itself a JSON array, one object per language, and is parsed here so that
    // tests can look at the separate members.
    std::vector<Json> listed(int64_t article_id) {
        RowReply reply = call("list_translations", {{"articleId", article_id}});
        EXPECT_TRUE(reply.ok) << reply.text;
        return Json::parse(reply.text).get<std::vector<Json>>();
    }
    // A site whose blog plugin is `site_receiver` and whose English version is the fixture's
    // receiver; both take every article.
    int64_t add_publishing_site(FakeServer& site_receiver) {
        // The caller owns `site_receiver` and has to keep it alive for as long as articles are
        // sent, since the site's row keeps only its address.
        site_receiver.on("POST", "/wp-json/quorvane/v1/article",
                         FakeAnswer{201, {}, R"({"success":true,"post_id":5})", {}});
        // The post id differs from the main site's 5, so a row holding 8 proves that the language
        // site's answer was recorded and not that of the main site.
        receiver.on("POST", "/en", FakeAnswer{201, {}, R"({"success":true,"post_id":8})", {}});
        const int64_t site =
            add_site(Json::array({version("en", receiver.base_url() + "/en", "t")}));
        // add_site saves an empty webhook address, so the main site's address is put in
        // afterwards, straight into the row.
        sql("UPDATE sites SET webhook_url=?1 WHERE id=?2",
            {site_receiver.base_url() + "/wp-json/quorvane/v1/article", site});
        return site;
    }
    // Counts only requests to the messages path: the comparison adds 1 for a match and 0 for
    // another path.
    size_t model_calls() const {
        size_t n = 0;
        for (const auto& request : model.requests()) n += request.path == "/v1/messages";
        return n;
    }

    // One server stands for several language sites, told apart by path. Its recorded requests pile
    // up during a test, so later checks in the same test have to compare with an earlier count or
    // take the last request.
    FakeServer receiver;
};

// Follows one run from command to listing with two versions: "en" is complete, "de" has a token
// but no address. It pins the request, the number of model calls, the stored rows and the members
// that the front end gets.
TEST_F(TranslationsTest, TranslateNow_DeliversSignedBodyAndRecordsEachLanguage) {
    receiver.on(
        "POST", "/wp-json/quorvane/v1/article",
        FakeAnswer{201,
                   {},
                   R"({"success":true,"post_id":17,"data":{"link":"https://dogs.com/brush"}})",
                   {}});
    const int64_t site = add_site(
        Json::array({version("en", receiver.base_url() + "/wp-json/quorvane/v1/article", "s3cret"),
                     version("de", "", "other")}));
    const int64_t article = add_article(site);

    translate(article);

    ASSERT_EQ(receiver.requests().size(), 1u);
    const RecordedRequest sent = receiver.requests().front();
    // Compared as text and not as parsed JSON, so member order and escaping count too. The members
    // stand in alphabetical order, the empty article type of the stored article becomes
    // "standard", and the image comes from the article since the model does not return one.
    EXPECT_EQ(sent.body,
              R"({"article_type":"standard","content":"<h2>Brushing</h2><p>Every day.</p>",)"
              R"("excerpt":"Short","faq_items":[{"answer":"Daily.","question":"How often?"}],)"
              R"("featured_image":"https://img.example/puppy.jpg","focus_keyword":"brush puppy",)"
              R"("meta_description":"All about \"brushing\"","meta_title":"Brush a puppy",)"
              R"("slug":"brush-a-puppy","status":"publish","title":"How to brush a puppy"})");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // Signed only: the secret itself is not in the request.
    EXPECT_FALSE(sent.header("Authorization").has_value());
    // An empty string means that the check found no fault in the signature made with this token.
    EXPECT_EQ(signature_fault(sent, "s3cret"), "");

    // The version without an address costs no model call.
    EXPECT_EQ(model_calls(), 1u);

    // Sorting by language fixes the positions used below: "de" comes first and "en" second,
    // although the site lists them the other way round.
    const auto stored = rows("SELECT language, status, wordpress_post_id, url, error FROM "
                             "translations WHERE article_id=?1 ORDER BY language",
                             {article});
    ASSERT_EQ(stored.size(), 2u);
    // A version without an address still gets a row, so the owner sees why nothing arrived. The
    // missing address does not stop the other version.
    EXPECT_EQ(stored[0], (Json{{"language", "de"},
                               {"status", "failed"},
                               {"wordpress_post_id", nullptr},
                               {"url", nullptr},
                               {"error", "Target site URL is missing"}}));
    // The reply gives the post id as the number 17, but the row keeps it as the text "17". The
    // address comes from the nested data.link, as this reply has no url of its own.
    EXPECT_EQ(stored[1], (Json{{"language", "en"},
                               {"status", "done"},
                               {"wordpress_post_id", "17"},
                               {"url", "https://dogs.com/brush"},
                               {"error", nullptr}}));
    EXPECT_EQ(app.data_changed(), 1);

    const auto list = listed(article);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["language"], "de");
    EXPECT_EQ(list[1]["language"], "en");
    for (const Json& row : list) {
        // The exact list of keys is pinned, so a new member in the listing breaks this test. The
        // post id is stored in the row but is not among them.
        std::vector<std::string> keys;
        for (const auto& [key, value] : row.items()) keys.push_back(key);
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"error", "language", "status", "updated_at", "url"}));
    }
}

// Pins both prompts word for word, because the model's answer depends on them. The site's language
// "nl" and the version's "de" have to appear as the names Dutch and German.
TEST_F(TranslationsTest, ThePromptsCarryTheArticleAndItsFaq) {
    receiver.on("POST", "/in", FakeAnswer{200, {}, k_plugin_took_it, {}});
    const int64_t site = add_site(Json::array({version("de", receiver.base_url() + "/in", "")}));
    translate(add_article(site));

    ASSERT_EQ(model.requests().size(), 1u);
    const Json request = Json::parse(model.requests().front().body);
    const std::string system =
        "You are a professional SEO content translator. Translate content from Dutch to "
        "German.\n\nRULES:\n"
        "1. Preserve ALL HTML tags exactly - only translate text content inside tags\n"
        "2. Never modify tag attributes, class names, IDs, or URLs\n"
        "3. Keep [INTERNAL_LINK: ...] placeholders EXACTLY as they are\n"
        "4. Keep [PRODUCT_BLOCK: ...] shortcodes EXACTLY as they are\n"
        "5. Maintain the same tone, style and SEO optimization\n"
        "6. Translate naturally - not word-for-word\n"
        "7. Return ONLY valid JSON, no markdown code blocks";
    // The model client adds its own JSON-mode sentence after the prompt.
    EXPECT_EQ(request["system"].get<std::string>().substr(0, system.size()), system);
    const std::string user = request["messages"][0]["content"];
    // The faq_items column holds JSON text, yet the prompt shows it as numbered question and
    // answer lines. Empty sections would shift the blank lines, so the whole text is compared, up
    // to the closing brace.
    EXPECT_EQ(user,
              "Translate this article from Dutch to German.\n\n"
              "TITLE: Puppy borstelen\n"
              "SLUG: puppy-borstelen\n"
              "FOCUS KEYWORD: puppy borstelen\n"
              "META TITLE: Puppy borstelen\n" // no meta title: the title stands in
              "META DESCRIPTION: Alles over borstelen\n"
              "EXCERPT: Kort\n\n"
              "HTML CONTENT:\n"
              "<h2>Borstelen</h2>\n\nFAQ ITEMS TO TRANSLATE:\n1. Q: Hoe vaak?\n   A: Elke dag.\n\n"
              "Return ONLY this JSON (no markdown, no code blocks):\n"
              "{\n"
              "  \"title\": \"translated title\",\n"
              "  \"content\": \"translated HTML content\",\n"
              "  \"excerpt\": \"translated excerpt\",\n"
              "  \"meta_title\": \"translated meta title (max 60 chars)\",\n"
              "  \"meta_description\": \"translated meta description (max 155 chars)\",\n"
              "  \"slug\": \"url-friendly-translated-slug\",\n"
              "  \"focus_keyword\": \"translated focus keyword\",\n"
              "  \"faq_items\": [{\"question\": \"...\", \"answer\": \"...\"}]\n"
              "}");
    // An empty token: the request goes out unsigned.
    ASSERT_EQ(receiver.requests().size(), 1u);
    EXPECT_FALSE(receiver.requests().front().header("Authorization"));
    EXPECT_EQ(unsigned_fault(receiver.requests().front()), "");
}

// Builds the prompt from a bare job, without a database or a server, to reach FAQ values that a
// stored article would rarely have.
TEST(TranslationPrompts, FaqBlockNumbersItemsAndSkipsNonLists) {
    TranslationJob job;
    job.content = "<p>x</p>";
    // The second item has a number as question and no answer. It is not dropped: both texts become
    // empty and the item keeps its number 2, so the numbering still follows the list.
    job.faq_items = Json::array({{{"question", "A?"}, {"answer", "a"}}, {{"question", 5}}});
    EXPECT_NE(build_translation_prompts(job).user.find(
                  "<p>x</p>\n\nFAQ ITEMS TO TRANSLATE:\n1. Q: A?\n   A: a\n2. Q: \n   A: \n\n"
                  "Return ONLY"),
              std::string::npos);
    // An empty list, null and an object each leave out the block together with its heading, so the
    // content is followed directly by the instruction to return JSON.
    for (const Json& none : {Json::array(), Json(nullptr), Json::object()}) {
        job.faq_items = none;
        EXPECT_NE(build_translation_prompts(job).user.find("<p>x</p>\n\nReturn ONLY"),
                  std::string::npos)
            << none;
    }
}

// Checks how a reply with missing or wrongly typed members becomes a body. Of the article's own
// texts only the title may stand in; untranslated content must not reach the language site in
// place of a translation.
TEST(TranslationBody, FallsBackOnlyForTheTitle) {
    TranslationJob job;
    job.title = "Origineel";
    job.article_type = "pillar";
    // Each member fails in its own way: the title is empty, content is a number and faq_items is
    // an object instead of a list. Only the slug is usable, and it has to come through unchanged.
    const Json body = build_translation_body(
        job, {{"title", ""}, {"content", 5}, {"faq_items", {{"a", 1}}}, {"slug", "s"}});
    // The member count stays eleven whatever the model left out: absent or unusable values become
    // an empty string or an empty list, not a missing member.
    EXPECT_EQ(body.size(), 11u);
    EXPECT_EQ(body["title"], "Origineel");
    // The original title stands in for the title alone. The meta title does fall back on a title,
    // but only on the translated one, as the "T" case below shows; here that is empty, so the meta
    // title stays empty.
    EXPECT_EQ(body["meta_title"], "");
    EXPECT_EQ(body["content"], "");
    EXPECT_EQ(body["faq_items"], Json::array());
    EXPECT_EQ(body["article_type"], "pillar");
    EXPECT_EQ(body["slug"], "s");
    // An array is passed on as it is, whatever its elements are.
    EXPECT_EQ(build_translation_body(job, {{"faq_items", {1, "x"}}})["faq_items"], Json({1, "x"}));
    EXPECT_EQ(build_translation_body(job, {{"title", "T"}})["meta_title"], "T");
}

// The language site is a different host, so a path on the main site or an embedded data address
// would be of no use there. Both, and a missing image, become an empty string.
TEST(TranslationJobs, FeaturedImageOnlyAsWebAddress) {
    for (const auto& [stored, sent] :
         std::vector<std::pair<Json, std::string>>{{"https://x/p.jpg", "https://x/p.jpg"},
                                                   {"/uploads/p.jpg", ""},
                                                   {"data:image/png;base64,AA", ""},
                                                   {nullptr, ""}}) {
        const TranslationJob job = translation_job_from_article(
            Article::from_row({{"featured_image", stored}, {"faq_items", "not json"}}), "nl", "en",
            "", "");
        EXPECT_EQ(job.featured_image, sent) << stored;
        // Text that does not parse as JSON gives null instead of an error. The prompt builder
        // treats null as no FAQ, so such an article can still be translated.
        EXPECT_TRUE(job.faq_items.is_null());
    }
}

// Pins where the post id and address are looked for and which place wins when several are filled.
// A reply without them is no error: both values are then simply absent.
TEST(TranslationReply, ReadsPostIdAndUrlFromTheKnownPlaces) {
    struct Case {
        Json reply;
        std::optional<std::string> post_id;
        std::optional<std::string> url;
    };
    // In the second case wordpress_post_id wins over post_id, and url over link. In the third the
    // empty wordpress_post_id is passed over, so data.id 4 is used and becomes the text "4". In
    // the fourth the null url gives way to link. The last three have no usable value or are no
    // object at all.
    const std::vector<Case> cases = {
        {Json::parse(R"({"post_id":17,"data":{"link":"https://a/x"}})"), "17", "https://a/x"},
        {Json::parse(R"({"wordpress_post_id":"9","post_id":3,"url":"u","link":"l"})"), "9", "u"},
        {Json::parse(R"({"wordpress_post_id":"","data":{"id":4},"wordpress_url":"w"})"), "4", "w"},
        {Json::parse(R"({"id":5,"link":"l","url":null})"), "5", "l"},
        {Json::parse(R"({"post_id":null,"data":"x"})"), std::nullopt, std::nullopt},
        {Json::parse(R"([1,2])"), std::nullopt, std::nullopt},
        {Json(nullptr), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const TranslationDelivery delivery = read_translation_reply(c.reply);
        EXPECT_EQ(delivery.post_id, c.post_id) << c.reply;
        EXPECT_EQ(delivery.url, c.url) << c.reply;
    }
}

// Three versions fail in three ways within one run: a server error, an empty answer with status
// 200 and a redirect. Each has to end in a row of its own, so one failure must not end the run for
// the others.
TEST_F(TranslationsTest, ReceiverFailuresEndUpInTheRow) {
    // 1,000 characters of two bytes each: the error keeps 200 characters, not 200 bytes.
    std::string page;
    for (int i = 0; i < 1000; ++i) page += "\xC3\xA9";
    receiver.on("POST", "/broken", FakeAnswer{500, {}, page, {}});
    receiver.on("POST", "/empty", FakeAnswer{200, {}, "", {}});
    // A redirect to another host is not followed with the token.
    FakeServer elsewhere;
    // This server would accept the translation just as the plugin does. If the redirect were
    // followed, the row would read done and a request would be recorded here, so both checks below
    // would notice it.
    elsewhere.on("POST", "/steal", FakeAnswer{201, {}, k_plugin_took_it, {}});
    receiver.on("POST", "/moved",
                FakeAnswer{302, {{"Location", elsewhere.base_url() + "/steal"}}, "moved", {}});
    const int64_t site =
        add_site(Json::array({version("fr", receiver.base_url() + "/broken", "k"),
                              version("it", receiver.base_url() + "/empty", "k"),
                              version("es", receiver.base_url() + "/moved", "k")}));
    const int64_t article = add_article(site);
    translate(article);

    std::string first_200;
    // 200 characters of two bytes make 400 bytes. A limit counted in bytes would keep only 100 of
    // them, and with other text it could cut a character in half.
    for (int i = 0; i < 200; ++i) first_200 += "\xC3\xA9";
    const auto stored = rows("SELECT language, status, wordpress_post_id, url, error FROM "
                             "translations WHERE article_id=?1 ORDER BY language",
                             {article});
    // The rows come sorted by language and not in the order of the versions: es is the redirect,
    // fr the server error and it the empty answer.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0]["status"], "failed");
    EXPECT_EQ(stored[0]["error"], "Target site answered 302 Found: moved");
    EXPECT_EQ(stored[1]["error"], "Target site answered 500 Internal Server Error: " + first_200);
    EXPECT_EQ(stored[2], (Json{{"language", "it"},
                               {"status", "failed"},
                               {"wordpress_post_id", nullptr},
                               {"url", nullptr},
                               {"error", k_not_the_plugin}}));
    EXPECT_TRUE(elsewhere.requests().empty());
}

// Only the plugin's acceptance is a delivery: a language site that answers 2xx with anything
// else (WordPress with Plain permalinks shows its home page for every /wp-json/ address) holds
// nothing, and its row says why.
TEST_F(TranslationsTest, OnlyThePluginsAnswerCountsAsDelivered) {
    const FakeHeaders html = {{"Content-Type", "text/html; charset=UTF-8"}};
    const std::string home_page =
        "<!DOCTYPE html><html lang=\"en-US\"><head><title>Dogs in English</title></head>"
        "<body class=\"home blog\"><h1>Dogs in English</h1><p>Hello world!</p></body></html>";
    // One answer of a language site with the row it must lead to. `what` describes the case in the
    // failure message.
    struct Case {
        const char* what;
        std::string language;
        FakeAnswer answer;
        Json row; // status, wordpress_post_id, url, error
    };
    const Json failed_not_plugin = {{"status", "failed"},
                                    {"wordpress_post_id", nullptr},
                                    {"url", nullptr},
                                    {"error", k_not_the_plugin}};
    // The status alone decides nothing: the first five cases answer 200 or 201 and still fail.
    // When the answer is an object with success false, its own error text goes into the row; the
    // four answers without a success member get the general explanation. Both a new post (201) and
    // an update (200) count as delivered.
    const std::vector<Case> cases = {
        {"a WordPress home page with 200", "da", {200, html, home_page, {}}, failed_not_plugin},
        {"JSON without the plugin's success member", "de", {200, {}, "{}", {}}, failed_not_plugin},
        {"a post id without success", "es", {201, {}, R"({"post_id":8})", {}}, failed_not_plugin},
        {"JSON that is no object", "fi", {200, {}, "[1]", {}}, failed_not_plugin},
        {"the plugin's refusal with a 2xx status",
         "fr",
         {200, {}, R"({"success":false,"error":"Missing required field: title"})", {}},
         {{"status", "failed"},
          {"wordpress_post_id", nullptr},
          {"url", nullptr},
          {"error", "Missing required field: title"}}},
        {"the plugin's new post",
         "it",
         {201, {}, k_plugin_took_it, {}},
         {{"status", "done"},
          {"wordpress_post_id", "12"},
          {"url", "https://en.dogs.nl/?p=12"},
          {"error", nullptr}}},
        {"the plugin's update of the post it had",
         "pl",
         {200,
          {},
          R"({"success":true,"updated":true,"post_id":12,"url":"https://en.dogs.nl/?p=12"})",
          {}},
         {{"status", "done"},
          {"wordpress_post_id", "12"},
          {"url", "https://en.dogs.nl/?p=12"},
          {"error", nullptr}}},
    };
    Json versions = Json::array();
    // The language code also serves as the path on the receiver, so each case needs a code of its
    // own. None may be "nl": that is the site's language, which takes no part in a translation.
    for (const Case& c : cases) {
        receiver.on("POST", "/" + c.language, c.answer);
        versions.push_back(version(c.language, receiver.base_url() + "/" + c.language, "k"));
    }
    const int64_t article = add_article(add_site(versions));
    translate(article);

    // Checked before the rows, so that a failed row is known to come from the site's answer and
    // not from a version that was never reached.
    ASSERT_EQ(receiver.requests().size(), cases.size());
    for (const Case& c : cases) {
        const auto stored = rows("SELECT status, wordpress_post_id, url, error FROM translations "
                                 "WHERE article_id=?1 AND language=?2",
                                 {article, c.language});
        ASSERT_EQ(stored.size(), 1u) << c.what;
        EXPECT_EQ(stored.front(), c.row) << c.what;
    }
}

// Shows who takes part when the caller's list, the site's language and unusable entries meet. A
// version that is left out gets no row at all, unlike one that is tried and fails.
TEST_F(TranslationsTest, LanguageListsAndTheSiteLanguageDecideWhoTakesPart) {
    receiver.on("POST", "/in", FakeAnswer{200, {}, k_plugin_took_it, {}});
    const std::string url = receiver.base_url() + "/in";
    // Only "en", "de" and "NL" can take part. The "nl" entry equals the site's language, the next
    // to last has no language and the last is no object. The comparison is case-sensitive, which
    // is why "NL" is translated.
    const int64_t site = add_site(
        Json::array({version("en", url, ""), version("de", url, ""), version("nl", url, ""),
                     version("NL", url, ""), version("", url, ""), Json("not an object")}));
    struct Case {
        Json languages;
        std::vector<std::string> translated;
    };
    // An empty list means no language, while null means no restriction. "fr" is asked for but the
    // site has no such version, so it is ignored without a row. "NL" comes first in the last case
    // because capitals sort before small letters.
    for (const Case& c : std::vector<Case>{{Json::array(), {}},
                                           {Json::array({"de"}), {"de"}},
                                           {Json::array({"nl", "fr"}), {}},
                                           {nullptr, {"NL", "de", "en"}}}) {
        // Each case gets a fresh article, so rows of an earlier case cannot be mistaken for its
        // own.
        const int64_t article = add_article(site);
        translate(article, c.languages);
        std::vector<std::string> seen;
        for (const Json& row : rows("SELECT language FROM translations WHERE article_id=?1 AND "
                                    "status='done' ORDER BY language",
                                    {article}))
            seen.push_back(row["language"]);
        EXPECT_EQ(seen, c.translated) << c.languages;
        // Counts rows of whatever status, since the query above would not see a language that was
        // wrongly tried and failed.
        EXPECT_EQ(rows("SELECT * FROM translations WHERE article_id=?1", {article}).size(),
                  c.translated.size());
    }
}

// A repeated run goes through the same row. The address of the earlier translation has to survive
// both the running state and a failure, because the post on the language site is still there.
TEST_F(TranslationsTest, ARunAfterASuccessKeepsTheAddressUntilItsOutcome) {
    const int64_t site = add_site(Json::array({version("en", receiver.base_url() + "/in", "")}));
    const int64_t article = add_article(site);
    receiver.on("POST", "/in",
                FakeAnswer{201, {}, R"({"success":true,"post_id":"7","url":"https://e/1"})", {}});
    translate(article);

    Json while_running;
    // The model is asked after the row has been set to running, so its handler is the place to
    // look at the row in mid-run. The handler then fails the request, which ends the second run
    // with an error.
    model.on("POST", "/v1/messages", [&](const RecordedRequest&) {
        while_running = rows("SELECT status, wordpress_post_id, url, error FROM translations "
                             "WHERE article_id=?1",
                             {article})
                            .front();
        return FakeAnswer{500, {}, R"({"error":{"type":"api_error","message":"down"}})", {}};
    });
    translate(article);
    // Only the status has changed so far; post id and address are still those of the first run.
    EXPECT_EQ(while_running, (Json{{"status", "running"},
                                   {"wordpress_post_id", "7"},
                                   {"url", "https://e/1"},
                                   {"error", nullptr}}));
    const Json after =
        rows("SELECT status, wordpress_post_id, url, error FROM translations WHERE article_id=?1",
             {article})
            .front();
    EXPECT_EQ(after["status"], "failed");
    EXPECT_EQ(after["url"], "https://e/1");
    // Only the presence of an error is checked, since its wording depends on how the model client
    // reports the failure.
    EXPECT_FALSE(after["error"].get<std::string>().empty());
}

// The command accepts an unknown id, and the task finds out that the article is missing. There is
// no row to hold the error, so the second call goes to send_translations directly to read it.
TEST_F(TranslationsTest, AMissingArticleWritesNothingAndStillAnnouncesTheEnd) {
    translate(999);
    EXPECT_TRUE(rows("SELECT * FROM translations").empty());
    EXPECT_EQ(app.data_changed(), 1);
    EXPECT_EQ(send_translations(*db, ArticleId(999), std::nullopt).error(), "article not found");
}

// A missing key stops the run before a language is tried, so it comes back as one error for the
// run and not as a failed row per language.
TEST_F(TranslationsTest, WithoutAModelKeyNoRowIsWritten) {
    set("anthropic_api_key", "");
    const int64_t site = add_site(Json::array({version("en", receiver.base_url() + "/in", "")}));
    const int64_t article = add_article(site);
    EXPECT_EQ(send_translations(*db, ArticleId(article), std::nullopt).error(),
              "Anthropic API key missing (Settings)");
    EXPECT_TRUE(rows("SELECT * FROM translations").empty());
}

TEST_F(TranslationsTest, AnOpenAiOwnerTranslatesWithTheSmallModel) {
    set("text_provider", "openai");
    set("openai_api_key", "sk-test");
    set("openai_model", "gpt-4o");
    set("openai_base_url", model.base_url());
    // The chat completions shape carries the translation as a string inside the message, hence one
    // dump within the other. It is registered on the same fake server, which the base URL setting
    // above points to.
    model.on(
        "POST", "/v1/chat/completions",
        FakeAnswer{200,
                   {},
                   Json{{"choices", {{{"message", {{"content", k_model_answer.dump()}}}}}}}.dump(),
                   {}});
    receiver.on("POST", "/in", FakeAnswer{200, {}, k_plugin_took_it, {}});
    const int64_t site = add_site(Json::array({version("en", receiver.base_url() + "/in", "")}));
    EXPECT_EQ(*send_translations(*db, ArticleId(add_article(site)), std::nullopt), 1u);
    ASSERT_EQ(model.requests().size(), 1u);
    // The owner chose gpt-4o, but a translation goes to gpt-4o-mini.
    EXPECT_EQ(Json::parse(model.requests().front().body)["model"], "gpt-4o-mini");
}

// Covers the two conditions for translating after a publication: the site has at least one entry
// in its version list, and the setting is not switched off.
TEST_F(TranslationsTest, AutomaticTranslationNeedsVersionsAndIsOffOnlyForZero) {
    // An empty object is enough, as only the list's length matters here. Whether an entry is
    // usable is decided later, in the run.
    const int64_t with = add_site(Json::array({Json::object()}));
    const int64_t without = add_site(Json::array());
    // Written directly with SQL so that language_versions can be an object, a shape the helper
    // does not produce. The next site has no settings at all, and the id 12345 below belongs to no
    // site; each must give false and not an error.
    const int64_t not_a_list = sql("INSERT INTO sites (name, settings) VALUES ('x', "
                                   "'{\"language_versions\":{\"en\":1}}')");
    const int64_t no_settings = sql("INSERT INTO sites (name) VALUES ('y')");
    EXPECT_TRUE(ArticleTranslations{}.site_language_versions(*db, SiteId(with)));
    EXPECT_FALSE(ArticleTranslations{}.site_language_versions(*db, SiteId(without)));
    EXPECT_FALSE(ArticleTranslations{}.site_language_versions(*db, SiteId(not_a_list)));
    EXPECT_FALSE(ArticleTranslations{}.site_language_versions(*db, SiteId(no_settings)));
    EXPECT_FALSE(ArticleTranslations{}.site_language_versions(*db, SiteId(12345)));
    // Only the exact text "0" switches it off. An empty value and even the word "false" leave it
    // on.
    for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{
             {"0", false}, {"false", true}, {"", true}, {"1", true}}) {
        set("auto_translate", value);
        EXPECT_EQ(ArticleTranslations{}.site_language_versions(*db, SiteId(with)), on) << value;
    }
}

// Other tests create ArticleTranslations themselves, so they would pass even if the program ran
// with another implementation. The cast gives null in that case and this test fails.
TEST_F(TranslationsTest, TheProgramInstallsTheRealService) {
    auto services = states.find<CoreServices>();
    ASSERT_TRUE(services);
    EXPECT_TRUE(dynamic_cast<ArticleTranslations*>(services->translations.get()));
}

// Uses the publishing path instead of the command: send_article_to_site reaches the translations
// through the services passed to it, and no queued task has to be run.
TEST_F(TranslationsTest, ALivePublicationTranslatesTheArticleAndADraftDoesNot) {
    FakeServer site_receiver;
    const int64_t site = add_publishing_site(site_receiver);
    auto services = states.find<CoreServices>();
    ASSERT_TRUE(services);

    const int64_t draft = add_article(site);
    ASSERT_TRUE(send_article_to_site(*db, *services, ArticleId(draft), "draft").ok());
    EXPECT_TRUE(receiver.requests().empty());

    const int64_t live = add_article(site);
    // Without a status the article is published live, which is what sets off the translation; the
    // draft above went to the main site only.
    auto sent = send_article_to_site(*db, *services, ArticleId(live), std::nullopt);
    ASSERT_TRUE(sent.ok()) << sent.error();
    ASSERT_EQ(receiver.requests().size(), 1u);
    EXPECT_EQ(
        rows("SELECT status, wordpress_post_id FROM translations WHERE article_id=?1", {live}),
        (std::vector<Json>{{{"status", "done"}, {"wordpress_post_id", "8"}}}));

    // Switched off in the settings: published, not translated.
    set("auto_translate", "0");
    ASSERT_TRUE(
        send_article_to_site(*db, *services, ArticleId(add_article(site)), std::nullopt).ok());
    // The count still includes the request of the live article, so 1 means that nothing was added.
    EXPECT_EQ(receiver.requests().size(), 1u);
}

// A brief of an affiliate import with two products: research, a shop record and shop links for
// each. The link keys sort in another order than the names.
Json trail_shoe_brief() {
    // Speedcross 6 is named first, but its link key starts with 8 and sorts after the key of
    // Pegasus 40, which starts with 0. Only Speedcross 6 has a product_research entry, so what is
    // sent about Pegasus 40 has to come from its shop record.
    return Json{
        {"product_names", {"Speedcross 6", "Pegasus 40"}},
        {"products",
         {{{"ean", "8712345678901"}, {"title", "Speedcross 6"}, {"brand", "Salomon"}},
          {{"ean", "0012345678905"}, {"title", "Pegasus 40"}, {"rating", 4.6}}}},
        {"affiliate_links",
         {{"8712345678901",
           {{"bolcom", {{"url", "https://bol.example/p/1"}, {"price", 149.99}}},
            {"amazon", {{"url", "https://amazon.example/dp/1"}, {"price", 139.5}}}}},
          {"0012345678905", {{"bolcom", {{"url", "https://bol.example/p/2"}, {"price", 89.5}}}}}}},
        {"masterfeed_provider", "bolcom"},
        {"product_research",
         {{"Speedcross 6",
           {{"key_specs", {{"Gewicht", "300 g"}}},
            {"pros", {"Grip in modder"}},
            {"cons", {"Smal"}},
            {"rating", 8.4},
            {"verdict", "De beste grip."}}}}}};
}

// The language site renders its cards from what the main site gets: a product review's
// translation carries the same product members as its publication.
TEST_F(TranslationsTest, AProductReviewsTranslationCarriesTheProductsOfThePublication) {
    FakeServer site_receiver;
    const int64_t site = add_publishing_site(site_receiver);
    const int64_t brief = sql("INSERT INTO briefs (site_id, title, focus_keyword, article_type, "
                              "brief_content) VALUES (?1, 'Trailschoenen', 'trailschoenen', "
                              "'product', ?2)",
                              {site, trail_shoe_brief().dump()});
    const int64_t article = add_article(site);
    // The fake model's content holds no product blocks, so the product members checked below
    // cannot have been read from the translated text; they come from the brief.
    sql("UPDATE articles SET article_type='product', brief_id=?1, content='<p>Twee.</p>"
        "<p>[PRODUCT_BLOCK: Speedcross 6]</p><p>[PRODUCT_BLOCK: Pegasus 40]</p>' WHERE id=?2",
        {brief, article});
    auto services = states.find<CoreServices>();
    ASSERT_TRUE(services);
    auto sent = send_article_to_site(*db, *services, ArticleId(article), std::nullopt);
    ASSERT_TRUE(sent.ok()) << sent.error();

    // One publication leads to two requests, one per server. Their bodies are compared member by
    // member below.
    ASSERT_EQ(site_receiver.requests().size(), 1u);
    ASSERT_EQ(receiver.requests().size(), 1u);
    const Json published = Json::parse(site_receiver.requests().front().body);
    const Json translated = Json::parse(receiver.requests().front().body);
    EXPECT_EQ(translated["article_type"], "product");
    // The presence check comes before the reading, and as an ASSERT: using [] on a constant JSON
    // object with a key it lacks is undefined behaviour.
    for (const char* member :
         {"product_names", "product_features", "affiliate_links", "masterfeed_provider"})
        ASSERT_TRUE(translated.contains(member)) << member << " missing from " << translated;
    // The i-th link key belongs to the i-th name.
    EXPECT_EQ(translated["product_names"], Json({"Pegasus 40", "Speedcross 6"}));
    EXPECT_EQ(translated["masterfeed_provider"], "bolcom");
    const Json& links = translated["affiliate_links"];
    ASSERT_TRUE(links.is_object()) << translated;
    // The brief holds only an address and a price for this link; the currency is added when the
    // body is built.
    EXPECT_EQ(
        links["8712345678901"]["amazon"],
        Json({{"url", "https://amazon.example/dp/1"}, {"price", 139.5}, {"currency", "EUR"}}));
    EXPECT_EQ(links["0012345678905"]["bolcom"]["price"], 89.5);
    const Json& features = translated["product_features"];
    ASSERT_EQ(features.size(), 2u) << features;
    // Unlike the names, the features keep the order of the brief, so Speedcross 6 is at 0 here but
    // at 1 in product_names. Its key_specs join the brand from the shop record with the weight
    // from the research.
    EXPECT_EQ(features[0]["product_name"], "Speedcross 6");
    EXPECT_EQ(features[0]["key_specs"], Json({{"Brand", "Salomon"}, {"Gewicht", "300 g"}}));
    EXPECT_EQ(features[0]["pros"], Json({"Grip in modder"}));
    EXPECT_EQ(features[1]["rating"], 9.2); // the shop's 4.6 stars out of 10
    // The checks above pin single values; this one requires the whole members to be equal, so the
    // language site cannot get other products than the main site.
    for (const char* member :
         {"product_names", "product_features", "affiliate_links", "masterfeed_provider"})
        EXPECT_EQ(translated[member], published[member]) << member;
    // The eleven members and the four of the products, nothing of the main site's post.
    EXPECT_EQ(translated.size(), 15u) << translated;
}

// Only a product review whose brief names products gets product members; every other article
// keeps the eleven members it always had.
TEST_F(TranslationsTest, ProductMembersOnlyForAProductReviewWithProducts) {
    receiver.on("POST", "/in", FakeAnswer{200, {}, k_plugin_took_it, {}});
    const int64_t site = add_site(Json::array({version("en", receiver.base_url() + "/in", "")}));
    struct Case {
        const char* what;
        std::string article_type;
        Json brief_content; // null: the article has no brief
        bool brief_points_to_article;
        std::optional<Json> names; // the product names sent, none for no product members
    };
    const Json no_products = {{"product_names", Json::array()}, {"writing_instructions", "x"}};
    // Both conditions are needed: the article's own type must be product and its brief must name a
    // product. The cluster article fails on the first although its brief is that of a product. The
    // brief with only the name Kettle still brings all four members, giving 15, even though it has
    // no links or research.
    const std::vector<Case> cases = {
        {"a product review by its brief id", "product", trail_shoe_brief(), false,
         Json({"Pegasus 40", "Speedcross 6"})},
        {"a review that only its brief points to", "product", trail_shoe_brief(), true,
         Json({"Pegasus 40", "Speedcross 6"})},
        {"a names-only brief of the product page command", "product",
         Json{{"product_names", {"Kettle"}}}, false, Json({"Kettle"})},
        {"a review whose brief names no product", "product", no_products, false, std::nullopt},
        {"a review without a brief", "product", nullptr, false, std::nullopt},
        {"a cluster article of a product brief", "cluster", trail_shoe_brief(), false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The receiver keeps the requests of earlier cases, so each case checks that exactly one
        // was added and reads the last.
        const size_t before = receiver.requests().size();
        const int64_t article = add_article(site);
        sql("UPDATE articles SET article_type=?1 WHERE id=?2", {c.article_type, article});
        if (!c.brief_content.is_null()) {
            const int64_t brief =
                sql("INSERT INTO briefs (site_id, title, focus_keyword, article_type, "
                    "brief_content) VALUES (?1, 'b', 'b', 'product', ?2)",
                    {site, c.brief_content.dump()});
            // Brief and article can be linked from either side. Only one side is filled in per
            // case, so each way of finding the brief is tested without help from the other.
            if (c.brief_points_to_article)
                sql("UPDATE briefs SET article_id=?1 WHERE id=?2", {article, brief});
            else
                sql("UPDATE articles SET brief_id=?1 WHERE id=?2", {brief, article});
        }
        translate(article);
        ASSERT_EQ(receiver.requests().size(), before + 1) << c.what;
        const Json body = Json::parse(receiver.requests().back().body);
        if (c.names) {
            ASSERT_TRUE(body.contains("product_names")) << c.what << ": " << body;
            EXPECT_EQ(body["product_names"], *c.names) << c.what;
            EXPECT_EQ(body.size(), 15u) << c.what;
        } else {
            EXPECT_FALSE(body.contains("product_names")) << c.what;
            EXPECT_EQ(body.size(), 11u) << c.what << ": " << body;
        }
    }
}

// A row left at running by a closed program would otherwise stay so for good, since no task is
// left to finish it. Opening the store is what turns it into a failure.
TEST_F(TranslationsTest, StartUpFailsRowsThatAClosedProgramLeftRunning) {
    const int64_t site = add_site(Json::array());
    const int64_t article = add_article(site);
    sql("INSERT INTO translations (article_id, language, status, url) VALUES (?1, 'en', "
        "'running', 'https://e/1'), (?1, 'de', 'done', 'https://e/2')",
        {article});
    // The fixture lets go of its database handle and registry before the same folder is opened
    // again, as a restart would. From here on `db` is empty, so the rows are read through
    // `reopened`.
    db.reset();
    states = StateRegistry();
    auto reopened = open_store(app.dirs.data, clock);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    const auto stored = query_rows(**reopened, "SELECT language, status, url, error FROM "
                                               "translations ORDER BY language");
    // Only the running row changes: it gets the failed status and a reason but keeps the address
    // of an earlier success. The finished row stays as it was.
    EXPECT_EQ(
        stored,
        (std::vector<Json>{
            {{"language", "de"}, {"status", "done"}, {"url", "https://e/2"}, {"error", nullptr}},
            {{"language", "en"},
             {"status", "failed"},
             {"url", "https://e/1"},
             {"error", "Interrupted because the app was closed."}}}));
}

} // namespace
} // namespace qv::testing
