// Product research against a local fake of the search service and of the review pages; the
// model call is the run's hook, recorded here.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "products/research.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// One recorded call of the model hook. The copies let a test check the prompts after the research
// has returned.
struct ModelCall {
    std::string system;
    std::string user;
    double temperature = 0;
};

// Search and pages go to one fake server, and model calls end in the hook that request installs. A
// test sets its routes and, where needed, answer, runs the research and then reads calls.
class ResearchTest : public ::testing::Test {
protected:
    // An empty key means no search and an empty language means the default. The values preset here
    // are the ordinary case of an English search with a key.
    ProductResearchRequest request(std::vector<std::string> names,
                                   std::optional<std::string> key = "serper-key",
                                   std::optional<std::string> language = "en") {
        ProductResearchRequest r;
        r.search_key = std::move(key);
        r.product_names = std::move(names);
        r.language = std::move(language);
        // The hook holds this, so a request must not outlive the test. It reads answer when it is
        // called, not when the request is built, which lets a test swap the answer between two
        // runs.
        r.ask_model = [this](const std::string& system, const std::string& user,
                             double temperature) -> Result<Json> {
            calls.push_back({system, user, temperature});
            return answer;
        };
        return r;
    }
    std::string page(const std::string& path) { return fake.base_url() + path; }
    std::vector<RecordedRequest> requests_to(const std::string& path) {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : fake.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }

    // Declared before serper because members are initialised in order of declaration and serper
    // needs the running server's address.
    FakeServer fake;
    testing::ScopedEnv serper{"QUORVANE_SERPER_BASE", fake.base_url()};
    // The review pages are fakes on 127.0.0.1, where outside links may not lead unless this is set.
    testing::ScopedEnv loopback{"QUORVANE_ALLOW_LOOPBACK_FETCH", "1"};
    std::vector<ModelCall> calls;
    // Leaves out cons, use cases and rating on purpose, so the defaults for missing fields show in
    // the result.
    Result<Json> answer = Json{{"pros", {"bright"}}, {"summary", "A good lamp."}};
};

TEST_F(ResearchTest, SkipsShopLinksFetchesThreePagesAndFallsBackToTheSnippetOfASlowOne) {
    Json organic = Json::array();
    // The shop links come first, one with capitals in its host, so they would use up two of the
    // three places if they were not dropped before the limit is applied.
    organic.push_back({{"title", "Shop 1"}, {"link", "https://www.amazon.nl/lamp"}});
    organic.push_back({{"title", "Shop 2"}, {"link", "https://www.BOL.com/nl/p/lamp"}});
    // Four candidates remain for three places, so p6 must be left over.
    for (int i = 3; i <= 6; ++i)
        organic.push_back({{"title", "Review " + std::to_string(i)},
                           {"link", page("/p" + std::to_string(i))},
                           {"snippet", "snippet " + std::to_string(i)}});
    fake.on("POST", "/search", FakeAnswer{200, {}, Json{{"organic", organic}}.dump()});
    fake.on("GET", "/p3",
            FakeAnswer{200, {}, "<html><header>menu</header><p>Bright &amp; warm</p></html>"});
    // Seven seconds is meant to outlast the fetch limit. The page then counts as unread and its
    // snippet takes its place.
    fake.on("GET", "/p4", FakeAnswer{200, {}, "<p>too late</p>", 7s});
    // 3000 characters, of which the prompt may carry 2500 per source.
    fake.on("GET", "/p5", FakeAnswer{200, {}, std::string(3000, 'x')});
    fake.on("GET", "/p6", FakeAnswer{200, {}, "<p>never asked</p>"});

    // The name is padded here, and the query, the prompt and the result all have to show it
    // trimmed.
    const Json result = gather_product_review_data(request({" Lamp "}));

    auto searches = requests_to("/search");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].header("X-API-KEY").value_or(""), "serper-key");
    EXPECT_EQ(Json::parse(searches[0].body),
              (Json{{"q", "\"Lamp\" review OR test OR specifications"},
                    {"gl", "us"},
                    {"hl", "en"},
                    {"num", 8}}));
    EXPECT_EQ(requests_to("/p3").size(), 1u);
    EXPECT_EQ(requests_to("/p4").size(), 1u);
    EXPECT_EQ(requests_to("/p5").size(), 1u);
    // The slow page keeps its place even though it gave no text. The next link is not fetched as a
    // replacement.
    EXPECT_TRUE(requests_to("/p6").empty());
    EXPECT_EQ(requests_to("/p3")[0].header("Accept").value_or(""), "text/html");

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].temperature, 0.2);
    EXPECT_EQ(calls[0].system,
              "You are a product data extractor. Extract factual information from review "
              "sources. Only state facts found in the sources. Always respond in valid JSON. "
              "Respond in English.");
    // Source 1 lost its header element and had &amp; decoded, source 2 is the snippet, and source
    // 3 is cut at 2500. Sources are numbered by their place among the kept links, not in the
    // search results.
    EXPECT_EQ(calls[0].user,
              "Product: Lamp\nLanguage: en\n\nSource 1: Review 3\nBright & warm\n\n"
              "Source 2: Review 4\nsnippet 4\n\nSource 3: Review 5\n" +
                  std::string(2500, 'x') +
                  "\n\nExtract JSON: { \"product_name\": \"Lamp\", \"key_specs\": {}, \"pros\": "
                  "[\"max 5\"], \"cons\": [\"max 4\"], \"use_cases\": [\"max 3\"], \"summary\": "
                  "\"2-3 sentences\" }");

    // The source built from a snippet is counted too.
    EXPECT_EQ(result["log"], Json::array({"Researched \"Lamp\" (3 sources)"}));
    const Json& item = result["items"][0];
    EXPECT_EQ(item["product_name"], "Lamp");
    // The answer held no name at all: both name fields are filled from the request, missing lists
    // become empty ones, and a missing rating is null.
    EXPECT_EQ(item["name"], "Lamp");
    EXPECT_EQ(item["pros"], Json::array({"bright"}));
    EXPECT_EQ(item["cons"], Json::array());
    EXPECT_EQ(item["summary"], "A good lamp.");
    EXPECT_TRUE(item["rating"].is_null());
    EXPECT_EQ(result["by_name"]["Lamp"]["pros"], Json::array({"bright"}));
}

TEST_F(ResearchTest, WithoutAKeyTheModelIsAskedFromItsOwnKnowledge) {
    // A key made of blanks is treated as no key, so no request goes out at all.
    const Json result = gather_product_review_data(request({"Lamp"}, "  ", "pt"));
    EXPECT_TRUE(fake.requests().empty());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].system,
              "You are a knowledgeable product expert. Provide accurate product specifications, "
              "pros, cons, and use cases based on your training data. Be factual and honest - if "
              "you are not sure about a specification, omit it rather than guessing. Always "
              "respond in valid JSON. Respond in Portuguese.");
    EXPECT_EQ(calls[0].user,
              "Product: Lamp\nLanguage: pt\n\nProvide product information based on your "
              "knowledge. Include real specifications where you are confident. JSON format: { "
              "\"product_name\": \"Lamp\", \"key_specs\": {\"spec_name\": \"value\"}, \"pros\": "
              "[\"max 5 real pros\"], \"cons\": [\"max 4 real cons\"], \"use_cases\": [\"max 3 "
              "ideal use cases\"], \"summary\": \"2-3 sentence expert summary\" }");
    EXPECT_EQ(result["log"], Json::array({"Researched \"Lamp\" (0 sources)"}));
}

TEST_F(ResearchTest, SearchAndModelFailuresBecomeLogLinesAndDefaults) {
    // Two things fail at once: the search is refused, and the model returns an array where an
    // object is needed. Each product then gives three log lines, one for each failure and one for
    // the result.
    fake.on("POST", "/search", FakeAnswer{401, {}, "{}"});
    answer = Json::array({1});
    // The same name twice is researched twice and listed twice, but by_name has one entry because
    // both share its key.
    const Json refused = gather_product_review_data(request({"Lamp", "Lamp"}, "k", std::nullopt));
    EXPECT_EQ(refused["log"],
              Json::array({"Serper answered 401 for \"Lamp\"",
                           "Extraction for \"Lamp\" returned no object",
                           "Researched \"Lamp\" (0 sources)", "Serper answered 401 for \"Lamp\"",
                           "Extraction for \"Lamp\" returned no object",
                           "Researched \"Lamp\" (0 sources)"}));
    EXPECT_EQ(refused["items"].size(), 2u);
    EXPECT_EQ(refused["by_name"].size(), 1u);
    EXPECT_EQ(refused["items"][0]["summary"], "No research data available.");
    // No language given: Dutch, and the Dutch search country.
    EXPECT_EQ(Json::parse(fake.requests()[0].body)["gl"], "nl");
    EXPECT_NE(calls[0].system.find("Respond in Dutch."), std::string::npos);

    answer = Error("model down");
    // Without a key there is no search line, so the model's failure is the first entry in the log.
    const Json failed = gather_product_review_data(request({"Lamp"}, std::nullopt));
    EXPECT_EQ(failed["log"][0], "Extraction failed for \"Lamp\": model down");

    // The requested name wins over whatever the model calls the product, since by_name and the
    // prompt rely on it. The value of pros is kept although it is text. The facts block passes
    // over such a value later.
    answer = Json{{"product_name", "Other"}, {"pros", "good"}, {"name", "x"}};
    const Json odd = gather_product_review_data(request({"Lamp"}, std::nullopt));
    EXPECT_EQ(odd["items"][0]["product_name"], "Lamp");
    EXPECT_EQ(odd["items"][0]["name"], "Lamp");
    EXPECT_EQ(odd["items"][0]["pros"], "good");
}

TEST_F(ResearchTest, AllShopResultsMeanNoFetchAndTheKnowledgePrompt) {
    Json organic = Json::array();
    for (const char* link : {"https://amazon.de/x", "https://www.coolblue.be/y",
                             "https://tweakers.net/pricewatch/1", "https://idealo.fr/z"})
        organic.push_back({{"link", link}, {"title", "t"}});
    fake.on("POST", "/search", FakeAnswer{200, {}, Json{{"organic", organic}}.dump()});
    const Json result = gather_product_review_data(request({"Lamp"}));
    // The one request is the search itself, so no result page was opened.
    EXPECT_EQ(fake.requests().size(), 1u);
    // With no usable source left, the research takes the same path as without a key and asks for
    // the model's own knowledge.
    EXPECT_NE(calls[0].system.find("knowledgeable product expert"), std::string::npos);
    EXPECT_EQ(result["log"].back(), "Researched \"Lamp\" (0 sources)");
}

// Review links come from search results: only http and https are fetched, and a huge page is
// read only up to its first 2 MiB.
TEST_F(ResearchTest, ReviewPagesAreHttpOnlyAndCapped) {
    Json organic = Json::array();
    // The link is not fetched, but the result still counts as a source and gives its snippet.
    organic.push_back({{"link", "file:///etc/passwd"}, {"title", "A"}, {"snippet", "local"}});
    organic.push_back({{"link", page("/big")}, {"title", "B"}, {"snippet", "big"}});
    fake.on("POST", "/search", FakeAnswer{200, {}, Json{{"organic", organic}}.dump()});
    fake.on("GET", "/big", FakeAnswer{200, {}, "<p>start</p>" + std::string(3 * 1024 * 1024, 'y')});
    gather_product_review_data(request({"Lamp"}));
    ASSERT_EQ(calls.size(), 1u);
    // Of the 3 MiB page, "start " takes 6 characters and 2494 of y fill the rest of the 2500. The
    // part that was read is used, so an oversized page does not fall back to its snippet.
    EXPECT_NE(calls[0].user.find("Source 1: A\nlocal\n\nSource 2: B\nstart " +
                                 std::string(2494, 'y') + "\n\nExtract JSON"),
              std::string::npos);
}

TEST(ResearchHelpers, ReduceShopAndLanguageRules) {
    // Entities are decoded in more than one step: &amp;lt; first becomes &lt; and then the < sign.
    // The header element goes with its content.
    EXPECT_EQ(page_text_from_html("<header>x</header><p>A &amp;lt; B</p>", 100), "A < B");
    // Tag names are matched by their beginning and without regard to case, so HEADERS is removed
    // up to the closing header tag. A script is removed across line breaks.
    EXPECT_EQ(page_text_from_html("<HEADERS>gone</header>kept <script>\nx\n</SCRIPT>", 100),
              "kept");
    // The limit of 3 counts after tags are gone and spaces are joined: T, a space and h. The
    // title's text is kept.
    EXPECT_EQ(page_text_from_html("<title>T</title> héé", 3), "T h");
    EXPECT_TRUE(is_shop_domain("https://www.EBAY.co.uk/itm/1"));
    // The same host as the pricewatch link in the shop test, but a review path, so it stays
    // usable.
    EXPECT_FALSE(is_shop_domain("https://tweakers.net/reviews/1"));
    EXPECT_FALSE(is_shop_domain(""));
    // A link that is no text is not recognised as a shop and is kept, so it takes up one of the
    // places.
    const Json results = Json::array({Json{{"link", "https://bol.com/a"}}, Json{{"link", 5}},
                                      Json{{"link", "https://x.test/"}}});
    EXPECT_EQ(drop_shop_results(results, 3).size(), 2u);
    // The limit counts kept results, not inspected ones: the shop link ahead of it does not use up
    // the single place.
    EXPECT_EQ(drop_shop_results(results, 1), std::vector<Json>{results[1]});
    EXPECT_TRUE(drop_shop_results(results, 0).empty());
    // Portuguese searches in Brazil, so the country is not simply the language code. The code is
    // matched without regard to case, here and in the language names.
    EXPECT_EQ(serper_country_for_language("pt"), "br");
    EXPECT_EQ(serper_country_for_language("EN"), "us");
    EXPECT_EQ(product_language_name("EN"), "English");
    EXPECT_EQ(product_language_name("es"), "Spanish");
}

} // namespace
} // namespace qv
