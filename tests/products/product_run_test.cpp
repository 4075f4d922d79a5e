// A product brief written through the product pipeline: the research step runs for real against
// the fake search service and review page, and its facts reach the writing prompt.

#include <gtest/gtest.h>

#include <string>

#include "generation/run_fixture.h"
#include "products/research.h"

namespace qv::testing {
namespace {

using ProductRun = RunFixture;

TEST_F(ProductRun, TheResearchStepFeedsTheFactsIntoTheWritingPrompt) {
    // Points the search at the local fake for the length of this test, and has to be in place
    // before generate_article runs.
    ScopedEnv serper{"QUORVANE_SERPER_BASE", fake.base_url()};
    set("serper_api_key", "serper-key");
    // The brief has names but no products, so the facts in the prompt can come only from the
    // research step, and the comparison block has nothing but the name to show.
    sql("UPDATE briefs SET article_type='product', brief_content=?1 WHERE id=?2",
        {R"({"product_names":["Lamp"]})", brief});
    const Json organic = Json::array(
        {Json{{"title", "Lamp review"}, {"link", fake.base_url() + "/review"}, {"snippet", "s"}}});
    fake.on("POST", "/search", FakeAnswer{200, {}, Json{{"organic", organic}}.dump()});
    fake.on("GET", "/review", FakeAnswer{200, {}, "<p>The lamp gives 800 lumen.</p>"});
    const std::string facts =
        Json{{"key_specs", {{"lumen", 800}}}, {"pros", {"bright"}}, {"summary", "Solid."}}.dump();
    // Extraction and writing use the same model route, so the handler tells them apart by a phrase
    // in the extractor's instructions. Rewording that phrase would send an article where facts are
    // expected. The lambda holds facts by reference, so facts must outlive the run.
    fake.on("POST", "/v1/messages", [&](const RecordedRequest& r) {
        return anthropic_says(
            r.body.find("product data extractor") != std::string::npos ? facts : passing_article());
    });

    auto outcome = generate_article(*db, brief, std::nullopt);
    ASSERT_TRUE(outcome.ok()) << outcome.error();

    int research_lines = 0;
    // rfind with position 0 is a prefix test. What follows the opening bracket is not compared,
    // just the start of the line and the text after the dash.
    for (const std::string& line : log_lines())
        if (line.rfind("✓ Research the products (", 0) == 0) {
            ++research_lines;
            EXPECT_NE(line.find(" — Researched \"Lamp\" (1 sources)"), std::string::npos) << line;
        }
    EXPECT_EQ(research_lines, 1);

    const RecordedRequest* extraction = nullptr;
    const RecordedRequest* writing = nullptr;
    // The two pointers point into this vector, so the copy is kept in a named variable. Taking
    // addresses from a temporary list would leave them dangling.
    const std::vector<RecordedRequest> requests = fake.requests();
    for (const RecordedRequest& r : requests) {
        if (r.path != "/v1/messages") continue;
        if (r.body.find("product data extractor") != std::string::npos) extraction = &r;
        // Keeps the first request with the research heading, so later model calls that repeat the
        // heading do not replace it.
        if (r.body.find("PRODUCT RESEARCH") != std::string::npos && !writing) writing = &r;
    }
    ASSERT_NE(extraction, nullptr);
    EXPECT_NE(extraction->body.find("The lamp gives 800 lumen."), std::string::npos);
    ASSERT_NE(writing, nullptr);
    // The prompt is read from the parsed body, where escaped line breaks are real ones again and
    // the expected multi-line text can be found.
    const std::string prompt = Json::parse(writing->body)["messages"].back()["content"];
    EXPECT_NE(prompt.find("### Lamp\nKey Specs: lumen: 800\nPros (from real reviews): bright\n"
                          "Reviewer consensus: Solid."),
              std::string::npos)
        << prompt;
    // The comparison block of a brief with names only: the numbered names.
    EXPECT_NE(prompt.find("1. Lamp"), std::string::npos);
}

} // namespace
} // namespace qv::testing
