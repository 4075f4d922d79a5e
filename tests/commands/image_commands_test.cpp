// The image command rows, called through the command table as the bridge calls them, against a
// fake stock-photo service and a fake OpenAI that serve real picture bytes.

#include "commands/image_commands.h"

#include "fakes/command_calls.h"
#include "fakes/fake_server.h"
#include "fakes/picture_bytes.h"
#include "fakes/scoped_env.h"
#include "platform/crypto.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// The leading space separates this text from the prompt, so the first generation request carries
// "p1 CRITICAL: ...". The request body is compared as a whole, so the wording has to match what
// the command sends character for character.
constexpr std::string_view k_no_text =
    " CRITICAL: The image must contain absolutely NO text, NO words, NO letters, NO numbers, NO "
    "labels, NO signs, NO writing of any kind. Pure visual imagery only.";

// Builds the expected markup byte for byte, both newlines included, because stored content is
// compared as one string. It escapes nothing: callers pass alt and caption already escaped. An
// empty caption leaves the figcaption out altogether.
std::string figure(const std::string& src, const std::string& alt, const std::string& caption) {
    std::string out = "\n<figure class=\"article-image\"><img src=\"" + src + "\" alt=\"" + alt +
                      "\" loading=\"lazy\" />";
    if (!caption.empty()) out += "<figcaption>" + caption + "</figcaption>";
    return out + "</figure>\n";
}

FakeAnswer json_answer(const Json& body, int status = 200) {
    return FakeAnswer{status, {{"Content-Type", "application/json"}}, body.dump(), {}};
}

// The id is read before the entry is appended, so ids count from 0: two urls get ids 0 and 1, and
// total is 2.
Json hits(const std::vector<std::string>& urls) {
    Json list = Json::array();
    for (const auto& url : urls) list.push_back({{"largeImageURL", url}, {"id", list.size()}});
    return Json{{"hits", list}, {"total", list.size()}};
}

// Command rows run here against a test database holding one English site. A test sets the keys it
// wants, programs the fake servers' answers, runs a row with call(), then checks three things: the
// reply text, the stored article and the requests the servers recorded. With no key set, a test
// starts in the state where commands have no service to use.
class ImageCommandsTest : public StoreTest {
protected:
    ImageCommandsTest() {
        register_image_commands(table);
        states.manage<Db>(db);
        site =
            SiteId(sql("INSERT INTO sites (name, domain, language) VALUES ('S', 's.test', 'en')"));
    }
    RowReply call(const std::string& name, const Json& args) {
        return call_row(table, name, args, app, states);
    }
    // ASSERT_TRUE leaves just this helper when it fails; the calling test is marked failed but
    // runs on. The lock ends with the helper, so it is released before the next command is called.
    void set(const std::string& key, const std::string& value) {
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, key, value).ok());
    }
    // The brief goes in first because the article row refers to its id. The image plan sits in the
    // brief's JSON under "image_search_terms"; passing nullptr stores a JSON null there. The alt
    // starts as "old alt" so that a test can tell an untouched alt from a rewritten one, and the
    // focus keyword turns up later as the alt of pictures that have no caption.
    ArticleId article_with(const std::string& content, const Json& image_plan) {
        const int64_t brief =
            sql("INSERT INTO briefs (site_id, title, focus_keyword, brief_content) VALUES "
                "(?1, 'Grinders', 'coffee grinder', ?2)",
                {site, Json{{"image_search_terms", image_plan}}.dump()});
        return ArticleId(sql("INSERT INTO articles (site_id, brief_id, title, focus_keyword, "
                             "content, featured_image_alt) VALUES (?1, ?2, 'Best Grinders', "
                             "'coffee grinder', ?3, 'old alt')",
                             {site, brief, content}));
    }
    Json article(ArticleId id) { return one("SELECT * FROM articles WHERE id=?1", {id}); }
    // Matches the path exactly, without the query string, which is recorded separately. Recorded
    // order is kept, so tests can use an index as the position in the call sequence.
    std::vector<RecordedRequest> requests_to(const FakeServer& server, const std::string& path) {
        std::vector<RecordedRequest> out;
        for (const auto& r : server.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }

    // The servers must stay declared above the environment entries: members are initialised in
    // declaration order, and base_url() is read from them just below.
    FakeServer stock;
    FakeServer openai;
    ScopedEnv stock_base{"QUORVANE_PIXABAY_BASE", stock.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", openai.base_url()};
    // Anthropic calls go to the same fake as OpenAI calls. Tests tell them apart by path:
    // /v1/messages against /v1/chat/completions.
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", openai.base_url()};
    ScopedEnv loopback{"QUORVANE_ALLOW_LOOPBACK_FETCH", "1"};
    CommandTable table;
    StateRegistry states;
    SiteId site;
};

TEST_F(ImageCommandsTest, RegenerateWithBothServicesTakesAStockFeaturedPictureAndGeneratesThree) {
    set("pixabay_api_key", "pk");
    set("image_api_key", "ok");
    const std::string jpeg = base64_encode(jpeg_bytes());
    stock.on("GET", "/api/", json_answer(hits({"https://cdn.test/featured.jpg"})));
    // The extra pair of braces makes "data" an array holding one object. With one pair fewer it
    // would become a plain object.
    openai.on("POST", "/v1/images/generations", json_answer({{"data", {{{"b64_json", jpeg}}}}}));
    std::string content;
    for (int i = 1; i <= 6; ++i)
        content += "<h2>Part " + std::to_string(i) + "</h2><p>Text " + std::to_string(i) + "</p>";
    // Captions belong to prompts by position: p1 gets "c1", p2 the one with markup, p3 the empty
    // one.
    const Json plan = {{"pixabay_query", "coffee grinder"},
                       {"featured_prompt", "A grinder"},
                       {"body_prompts", {"p1", "p2", "p3"}},
                       {"body_captions", {"c1", "Beans & \"burrs\" <b>", ""}}};
    const ArticleId id = article_with(content, plan);

    RowReply reply = call("regenerate_images", {{"articleId", id.value}});
    ASSERT_TRUE(reply.ok) << reply.text;
    // The reply is a JSON string, hence the dump() around the expected text. Generated pictures
    // appear as "(base64)" instead of their data, and no safety net entry follows, since all three
    // body pictures were placed.
    EXPECT_EQ(reply.text, Json("featured pixabay 'coffee grinder': https://cdn.test/featured.jpg; "
                               "body openai 'p1': (base64); body openai 'p2': (base64); "
                               "body openai 'p3': (base64)")
                              .dump());
    // Six eligible headings and three pictures: behind the second, fourth and sixth; the
    // caption's markup is escaped, and an empty caption gives the prompt as alt and no figcaption.
    const std::string src = "data:image/jpeg;base64," + jpeg;
    std::string expected;
    // A figure goes between a heading and its paragraph, not after the paragraph. Six headings
    // shared by three pictures give a step of two, so picture 1 lands at heading 2, picture 2 at 4
    // and picture 3 at 6.
    for (int i = 1; i <= 6; ++i) {
        expected += "<h2>Part " + std::to_string(i) + "</h2>";
        if (i == 2) expected += figure(src, "c1", "c1");
        if (i == 4)
            expected += figure(src, "Beans &amp; &quot;burrs&quot; &lt;b&gt;",
                               "Beans &amp; &quot;burrs&quot; &lt;b&gt;");
        if (i == 6) expected += figure(src, "p3", "");
        expected += "<p>Text " + std::to_string(i) + "</p>";
    }
    const Json stored = article(id);
    EXPECT_EQ(stored["content"], expected);
    // The stock picture is stored by its address, while the generated ones are embedded in the
    // content as data URIs.
    EXPECT_EQ(stored["featured_image"], "https://cdn.test/featured.jpg");
    EXPECT_EQ(stored["featured_image_alt"], "old alt");
    // One notice covers the whole run, although both the content and the featured picture changed.
    EXPECT_EQ(app.data_changed(), 1);

    const auto searches = requests_to(stock, "/api/");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].query, "key=pk&q=coffee%20grinder&image_type=photo&orientation="
                                 "horizontal&min_width=1024&per_page=10&safesearch=true");
    const auto generations = requests_to(openai, "/v1/images/generations");
    ASSERT_EQ(generations.size(), 3u) << "the featured picture came from stock: no generation";
    // Request i must carry prompt p(i+1), so this also pins that pictures are requested in prompt
    // order.
    for (size_t i = 0; i < generations.size(); ++i) {
        EXPECT_EQ(generations[i].header("Authorization"), "Bearer ok");
        EXPECT_EQ(Json::parse(generations[i].body),
                  (Json{{"model", "gpt-image-1-mini"},
                        {"prompt", "p" + std::to_string(i + 1) + std::string(k_no_text)},
                        {"n", 1},
                        {"size", "1536x1024"},
                        {"quality", "medium"},
                        {"output_format", "jpeg"},
                        {"output_compression", 80}}));
    }
}

TEST_F(ImageCommandsTest, WithOnlyAStockKeyTheSafetyNetAddsTwoDifferentPhotosBehindTheOneHeading) {
    set("pixabay_api_key", "pk");
    // The featured search asks for wide pictures; the safety net's search does not.
    stock.on("GET", "/api/", [](const RecordedRequest& r) {
        // The wide search offers a.jpg alone. The other search offers a.jpg again in first place,
        // so the safety net has to skip a picture already used as the featured one and go on to
        // b.jpg, then c.jpg.
        if (r.query.find("min_width=1024") != std::string::npos)
            return json_answer(hits({"https://cdn.test/a.jpg"}));
        return json_answer(
            hits({"https://cdn.test/a.jpg", "https://cdn.test/b.jpg", "https://cdn.test/c.jpg"}));
    });
    // The search term is under "query" here, not "pixabay_query" as in the test above; both are
    // accepted. The body prompts lead to no request because there is no OpenAI key.
    const Json plan = {{"query", "coffee"}, {"body_prompts", {"p1", "p2"}}};
    const ArticleId id = article_with("<h2>Only</h2><p>Body</p>", plan);

    RowReply reply = call("regenerate_images", {{"articleId", id.value}});
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, Json("featured pixabay 'coffee': https://cdn.test/a.jpg; safety net: 0 "
                               "<img> in article, adding 2; safety net body image 1: "
                               "https://cdn.test/b.jpg; safety net body image 2: "
                               "https://cdn.test/c.jpg; safety net done: 2 <img> in article")
                              .dump());
    const Json stored = article(id);
    // Both pictures go directly behind the single heading, so the later one pushes the earlier one
    // down: b.jpg is added first and c.jpg ends up above it. With no captions in the plan, the alt
    // is the focus keyword.
    EXPECT_EQ(stored["content"],
              "<h2>Only</h2>" + figure("https://cdn.test/c.jpg", "coffee grinder", "") +
                  figure("https://cdn.test/b.jpg", "coffee grinder", "") + "<p>Body</p>");
    EXPECT_EQ(stored["featured_image"], "https://cdn.test/a.jpg");
    EXPECT_TRUE(openai.requests().empty());
    const auto searches = requests_to(stock, "/api/");
    // One search for the featured picture and one for each of the two safety net pictures.
    ASSERT_EQ(searches.size(), 3u);
    EXPECT_EQ(searches[1].query, "key=pk&q=coffee&image_type=photo&orientation=horizontal&"
                                 "per_page=10&safesearch=true");
}

TEST_F(ImageCommandsTest, RegenerateRefusesAnUnknownArticleFirstAndThenMissingKeys) {
    // No key is set yet, so both refusals would apply to this call. Getting the article message
    // proves that the article is looked up before the keys are checked.
    RowReply unknown = call("regenerate_images", {{"articleId", 999}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.text, "Article not found");
    const ArticleId id = article_with("<p>x</p>", nullptr);
    RowReply no_keys = call("regenerate_images", {{"articleId", id.value}});
    EXPECT_FALSE(no_keys.ok);
    EXPECT_EQ(no_keys.text, "Add an OpenAI or Pixabay key in Settings");
    EXPECT_EQ(article(id)["content"], "<p>x</p>");
    EXPECT_EQ(app.data_changed(), 0);
}

TEST_F(ImageCommandsTest, StockSearchSendsTwelveWithEncodedKeyAndQueryAndSwallowsFailures) {
    RowReply no_key = call("search_stock_images", {{"query", "x"}});
    EXPECT_FALSE(no_key.ok);
    EXPECT_EQ(no_key.text, "Add a Pixabay API key in Settings");

    set("pixabay_api_key", "k y&");
    // The three hits cover the choice of address: a large one is taken as is, an empty large one
    // falls back to webformatURL, and a hit with just a preview is dropped. Three hits therefore
    // give two addresses.
    stock.on("GET", "/api/",
             json_answer({{"hits",
                           {{{"largeImageURL", "https://cdn.test/l.jpg"}},
                            {{"largeImageURL", ""}, {"webformatURL", "https://cdn.test/w.jpg"}},
                            {{"previewURL", "https://cdn.test/p.jpg"}}}}}));
    RowReply found = call("search_stock_images", {{"query", "grinder & beans"}});
    ASSERT_TRUE(found.ok) << found.text;
    EXPECT_EQ(found.text, R"(["https://cdn.test/l.jpg","https://cdn.test/w.jpg"])");
    // The key contains a space and an ampersand on purpose: sent raw, the ampersand would end the
    // key parameter early. Unlike the searches in regenerate_images, this one sends no
    // orientation.
    EXPECT_EQ(stock.requests().back().query,
              "key=k%20y%26&q=grinder%20%26%20beans&image_type=photo&per_page=12&safesearch=true");

    // The service's answer to a wrong key.
    stock.on("GET", "/api/", FakeAnswer{400, {}, "[ERROR 400] Invalid or missing API key", {}});
    // The HTTP 400 comes back as a successful, empty list, so a caller cannot tell a wrong key
    // from a search without hits.
    RowReply wrong = call("search_stock_images", {{"query", "grinder"}});
    ASSERT_TRUE(wrong.ok) << wrong.text;
    EXPECT_EQ(wrong.text, "[]");
}

TEST_F(ImageCommandsTest, SetFeaturedImageStoresADataUriAndKeepsTheAltWithoutATextProvider) {
    stock.on("GET", "/pick.png", FakeAnswer{200, {{"Content-Type", "image/png"}}, png_bytes(), {}});
    const ArticleId id = article_with("<p>x</p>", nullptr);
    RowReply reply = call("set_featured_image",
                          {{"articleId", id.value}, {"url", stock.base_url() + "/pick.png"}});
    ASSERT_TRUE(reply.ok) << reply.text;
    // The command has no result value, which the reply carries as JSON null.
    EXPECT_EQ(reply.text, "null");
    const Json stored = article(id);
    EXPECT_EQ(stored["featured_image"], "data:image/png;base64," + base64_encode(png_bytes()));
    EXPECT_EQ(stored["featured_image_alt"], "old alt");
    EXPECT_EQ(app.data_changed(), 1);

    // The download comes first: an unknown article is noticed only once the picture is in.
    RowReply unknown =
        call("set_featured_image", {{"articleId", 999}, {"url", stock.base_url() + "/pick.png"}});
    EXPECT_EQ(unknown.text, "Article not found");
    // The second download belongs to the refused call, which shows that the picture was fetched
    // before the article was missed.
    EXPECT_EQ(requests_to(stock, "/pick.png").size(), 2u);
}

TEST_F(ImageCommandsTest, FeaturedAltIsTrimmedOfQuotesAndCutTo125Characters) {
    // This test has inserted no article yet, but the reply names the missing key: here the key
    // check comes before the article lookup, the reverse of regenerate_images.
    RowReply no_writer = call("generate_featured_alt", {{"articleId", 1}});
    EXPECT_EQ(no_writer.text, "Add a Claude or OpenAI key for picture texts in Settings");

    // A space falls right at the cut: the provider road trims it, the direct road keeps it.
    const std::string answer = "  \"" + std::string(124, 'a') + " " + std::string(75, 'b') + "\" ";
    struct Road {
        const char* name;
        std::string setting;
        std::string expected;
    };
    // Without the outer spaces and quotes the answer has 124 + 1 + 75 = 200 characters. Cutting at
    // 125 leaves the 124 letters and the space; the writer's road then drops that space and ends
    // at 124.
    const Road roads[] = {{"direct OpenAI", "image_api_key", std::string(124, 'a') + " "},
                          {"picture-text writer", "anthropic_api_key", std::string(124, 'a')}};
    // The order matters because settings pile up: the second pass runs with both keys set and must
    // ask the writer alone. With the roads swapped, the direct road would not be asked at all.
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        set(road.setting, "key");
        openai.on("POST", "/v1/chat/completions",
                  json_answer({{"choices", {{{"message", {{"content", answer}}}}}}}));
        openai.on("POST", "/v1/messages",
                  json_answer({{"content", {{{"type", "text"}, {"text", answer}}}}}));
        const ArticleId id = article_with("<p>x</p>", nullptr);
        RowReply reply = call("generate_featured_alt", {{"articleId", id.value}});
        ASSERT_TRUE(reply.ok) << reply.text;
        EXPECT_EQ(reply.text, Json(road.expected).dump());
        EXPECT_EQ(article(id)["featured_image_alt"], road.expected);
    }
    const auto direct = requests_to(openai, "/v1/chat/completions");
    ASSERT_EQ(direct.size(), 1u) << "with a writer set, only the writer is asked";
    const Json body = Json::parse(direct[0].body);
    EXPECT_EQ(body["model"], "gpt-4o-mini");
    EXPECT_EQ(body["max_tokens"], 60);
    EXPECT_FALSE(body.contains("temperature"));
    // The summary is blank because the article was stored without one. This road puts the site's
    // language code "en" into the prompt, whereas the writer's prompt below spells out "English".
    EXPECT_EQ(body["messages"][0]["content"],
              "Write a concise SEO-friendly alt text (max 125 characters) for the featured image "
              "of this article. Title: Best Grinders. Topic: coffee grinder. Summary: . Return "
              "only the alt text, nothing else. Write the alt text in en.");
    const auto writer = requests_to(openai, "/v1/messages");
    ASSERT_EQ(writer.size(), 1u);
    EXPECT_NE(writer[0].body.find("Write the alt text in English."), std::string::npos);
}

} // namespace
} // namespace qv::testing
