// One image run against a fake stock-photo service and a fake OpenAI: which source serves which
// picture, where the pictures go and what the notes say.

#include "images/article_images.h"

#include <gtest/gtest.h>

#include "fakes/fake_server.h"
#include "fakes/picture_bytes.h"
#include "fakes/scoped_env.h"
#include "platform/crypto.h"

namespace qv {
namespace {

using testing::ScopedEnv;

FakeAnswer json_answer(const Json& body, int status = 200) {
    return FakeAnswer{status, {{"Content-Type", "application/json"}}, body.dump(), {}};
}

// Both services are pointed at one fake server and told apart by path. The server is declared
// first because the two environment members read its address when they are built; being destroyed
// in reverse order, they also go before it does.
class ImageRun : public ::testing::Test {
protected:
    // A key that is not asked for stays unset, and the presence of a key decides which sources a
    // run may use.
    ImageRequestSettings settings(bool openai, bool stock) {
        ImageRequestSettings s = default_image_settings();
        if (openai) s.image_api_key = "ok";
        if (stock) s.pixabay_api_key = "pk";
        return s;
    }
    FakeServer fake;
    ScopedEnv stock_base{"QUORVANE_PIXABAY_BASE", fake.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", fake.base_url()};
};

TEST_F(ImageRun, WithoutKeysNothingHappens) {
    ImagePlan plan;
    plan.query = "q";
    // Having no key is not a failure: the content comes back unchanged, with one note and without
    // a request.
    const ImageRunResult run =
        create_article_images("T", "k", "<p>x</p>", {}, settings(false, false), plan);
    EXPECT_EQ(run.content, "<p>x</p>");
    EXPECT_EQ(run.notes, (std::vector<std::string>{"images: no API keys configured, skipping"}));
    EXPECT_FALSE(run.featured);
    EXPECT_TRUE(fake.requests().empty());
}

// The search narrows down in three requests: "main" with the category, "fb" with the category,
// then "fb" without it. When all three give nothing, the featured prompt goes to generation. The
// notes record each of these turns in order, so a changed order or wording shows here.
TEST_F(ImageRun, FeaturedSearchFallsBackThroughQueriesAndCategoryThenGenerates) {
    // Every hit of the main search is on the skip list, so it counts as empty.
    fake.on("GET", "/api/", [](const RecordedRequest& r) {
        // This hit exists but is passed to the run as already used, so the main query has to move
        // on just as if the service had found nothing.
        if (r.query.find("q=main") != std::string::npos)
            return json_answer({{"hits", {{{"largeImageURL", "https://cdn.test/used.jpg"}}}}});
        return json_answer({{"hits", Json::array()}});
    });
    fake.on("POST", "/v1/images/generations",
            json_answer({{"data", {{{"url", "https://img.test/gen.png"}}}}}));
    ImagePlan plan;
    plan.query = "main";
    plan.fallback_query = "fb";
    plan.category = "food";
    plan.featured_prompt = "A featured picture";
    // The fourth argument holds the picture addresses to avoid; the blank focus keyword makes the
    // title the alt text.
    const ImageRunResult run = create_article_images(
        "Title", "  ", "<p>x</p>", {"https://cdn.test/used.jpg"}, settings(true, true), plan);
    EXPECT_EQ(run.notes,
              (std::vector<std::string>{
                  "featured pixabay 'main': no results, trying fallback query",
                  "featured pixabay fallback 'fb': no results with category, trying without "
                  "category",
                  "featured pixabay: no results found (tried main + fallback)",
                  "featured openai_fallback 'A featured picture': https://img.test/gen.png"}));
    ASSERT_TRUE(run.featured);
    EXPECT_EQ(run.featured->url, "https://img.test/gen.png");
    EXPECT_EQ(run.featured->alt, "Title") << "a blank focus keyword gives the title";
    std::vector<std::string> queries;
    for (const auto& r : fake.requests())
        if (r.path == "/api/") queries.push_back(r.query);
    // The later checks index into this list, so a wrong number of searches has to stop the test
    // here.
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_NE(queries[0].find("&category=food"), std::string::npos);
    EXPECT_NE(queries[1].find("q=fb&"), std::string::npos);
    // The category is dropped on the last try alone; the first request still carried it.
    EXPECT_EQ(queries[2].find("category"), std::string::npos);
}

// Five sections and two usable prompts. Calls 1 and 2 are the normal body round and both fail,
// which leaves 0 pictures; calls 3 and 4 are the safety net trying the same prompts again. A
// refused prompt ends up as a note, and the run goes on.
TEST_F(ImageRun, GenerationErrorsBecomeNotesAndTheSafetyNetUsesTheSecondAndFourthHeading) {
    int calls = 0;
    const std::string b64 = base64_encode(testing::png_bytes());
    fake.on("POST", "/v1/images/generations", [&calls, b64](const RecordedRequest&) {
        // The first two body prompts fail; the safety net's generations succeed.
        if (++calls <= 2)
            return json_answer({{"error", {{"message", "Your prompt was refused"}}}}, 400);
        // The answer offers both forms, and the embedded bytes win over the address: the notes say
        // (base64) and the article holds a data URI.
        return json_answer({{"data", {{{"b64_json", b64}, {"url", "https://img.test/x"}}}}});
    });
    ImagePlan plan;
    // Prompts and captions belong together by position. The empty entry at index 0 is passed over
    // without shifting the others, so "second prompt" at index 2 still gets the caption "Second".
    plan.body_prompts = {"", "first prompt", "second prompt"};
    plan.body_captions = {"", "", "Second"};
    const std::string html = "<h2>A</h2><h2>B</h2><h2>C</h2><h2>D</h2><h2>E</h2>";
    const ImageRunResult run =
        create_article_images("T", "kw", html, {}, settings(true, false), plan);
    EXPECT_EQ(run.notes,
              (std::vector<std::string>{
                  "body openai 'first prompt' error: OpenAI image HTTP 400: Your prompt was "
                  "refused",
                  "body openai 'second prompt' error: OpenAI image HTTP 400: Your prompt was "
                  "refused",
                  "safety net: 0 <img> in article, adding 2", "safety net body image 1: (base64)",
                  "safety net body image 2: (base64)", "safety net done: 2 <img> in article"}));
    const std::string src = "data:image/jpeg;base64," + b64;
    // Each figure stands at the end of its section, right before the next heading. "first prompt"
    // has an empty caption, so its alt text falls back to the focus keyword and no caption is
    // given; "Second" serves as both alt text and caption.
    EXPECT_EQ(run.content, "<h2>A</h2><h2>B</h2>" + figure_html(src, "kw", "") +
                               "<h2>C</h2><h2>D</h2>" + figure_html(src, "Second", "Second") +
                               "<h2>E</h2>");
    EXPECT_EQ(calls, 4) << "the empty first prompt is passed over in both rounds";
}

} // namespace
} // namespace qv
