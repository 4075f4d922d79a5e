// The images step inside a whole generation run of the default pipeline, with a stock key only.

#include "images/image_step.h"

#include <gtest/gtest.h>

#include "generation/run_fixture.h"

namespace qv {
namespace {

using testing::anthropic_says;
using testing::written_article;

class ImagesStep : public testing::RunFixture {
protected:
    testing::ScopedEnv stock_base{"QUORVANE_PIXABAY_BASE", fake.base_url()};
};

FakeAnswer hits(const std::vector<std::string>& urls) {
    Json list = Json::array();
    for (const auto& url : urls) list.push_back({{"largeImageURL", url}});
    return FakeAnswer{200, {}, Json{{"hits", list}}.dump(), {}};
}

TEST_F(ImagesStep, AStockKeyGivesTheArticleAFeaturedPhotoItsAltTextAndTwoPhotosInTheText) {
    set("pixabay_api_key", "pk");
    sql("UPDATE briefs SET brief_content=?1 WHERE id=?2",
        {Json{{"brief_content", "x"}, {"image_search_terms", {{"pixabay_query", "grinder"}}}}
             .dump(),
         brief});
    // The last article of the site already shows b.jpg: the new one must not get it again.
    sql("INSERT INTO articles (site_id, title, featured_image) VALUES (?1, 'Old', "
        "'https://cdn.test/b.jpg')",
        {site});
    fake.on("GET", "/api/", [](const RecordedRequest& r) {
        if (r.query.find("min_width") != std::string::npos) return hits({"https://cdn.test/a.jpg"});
        return hits({"https://cdn.test/a.jpg", "https://cdn.test/b.jpg", "https://cdn.test/c.jpg",
                     "https://cdn.test/d.jpg"});
    });
    fake.on("POST", "/v1/messages", [](const RecordedRequest& r) {
        if (r.body.find("You write short, descriptive image alt texts.") != std::string::npos)
            return anthropic_says("\"A burr grinder on a table\"");
        return anthropic_says(written_article());
    });
    InternalLinksService links;
    ArticleImageService images;
    auto outcome = generate_article(*db, brief, std::nullopt, links, &images);
    ASSERT_TRUE(outcome.ok()) << outcome.error();

    const Json a = rows("SELECT * FROM articles WHERE brief_id=?1", {brief}).at(0);
    EXPECT_EQ(a["featured_image"], "https://cdn.test/a.jpg");
    EXPECT_EQ(a["featured_image_alt"], "A burr grinder on a table");
    const std::string content = a["content"].get<std::string>();
    EXPECT_NE(content.find("https://cdn.test/c.jpg"), std::string::npos) << content;
    EXPECT_NE(content.find("https://cdn.test/d.jpg"), std::string::npos) << content;
    EXPECT_EQ(content.find("https://cdn.test/b.jpg"), std::string::npos) << content;
    EXPECT_TRUE(logged("body images: using generic prompts (the plan has no body prompts)"));
    expect_line("✓ Create images (",
                "s) — featured pixabay 'grinder': https://cdn.test/a.jpg; safety net: 0 <img> in "
                "article, adding 2; safety net body image 1: https://cdn.test/c.jpg; safety net "
                "body image 2: https://cdn.test/d.jpg; safety net done: 2 <img> in article");
}

} // namespace
} // namespace qv
