// The writing prompt's block of cluster articles to link to, as the generation run builds it
// with the program's link service.

#include <gtest/gtest.h>

#include "generation/prompt_blocks.h"
#include "generation/prompt_context.h"
#include "generation/run_fixture.h"
#include "links/links_pass.h"
#include "workflows/core_services.h"

namespace qv {
namespace {

class LinkPrompt : public testing::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        sql("UPDATE briefs SET cluster_id=5 WHERE id=?1", {brief});
        // Two published siblings; a draft, an article without a keyword and the brief's own
        // earlier article are left out.
        const char* insert = "INSERT INTO articles (site_id, brief_id, cluster_id, title, "
                             "focus_keyword, secondary_keywords, excerpt, content_intent, status) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'An excerpt', ?7, ?8)";
        sql(insert, {site, nullptr, 5, "Burr grinders", "burr grinder", R"(["conical burr"])",
                     "informational", "published"});
        sql(insert, {site, nullptr, 5, "Grinder prices", "grinder prices", "[]", "commercial",
                     "published"});
        sql(insert, {site, nullptr, 5, "Draft", "draft topic", "[]", "informational", "draft"});
        sql(insert, {site, nullptr, 5, "No keyword", "", "[]", "informational", "published"});
        sql(insert, {site, brief, 5, "Own", "own topic", "[]", "informational", "published"});
        sql(insert, {site, nullptr, 6, "Other", "other topic", "[]", "informational", "published"});
    }

    std::string user_prompt(const Json& config = Json::object()) {
        auto input = load_brief_run_input(*db, brief, std::nullopt);
        EXPECT_TRUE(input.ok()) << (input.ok() ? "" : input.error());
        if (!input.ok()) return "";
        input->links = &links;
        RunState state;
        return build_prompt_context(make_run_context(*input), state, config).user;
    }

    CoreServices bundle;
    InternalLinks links{bundle};
};

TEST_F(LinkPrompt, ABriefInAClusterWithPublishedSiblingsGetsTheLinkBlockTwice) {
    const std::string block = internal_linking_block(
        {{"Burr grinders", "burr grinder", "informational", {"conical burr"}, "An excerpt"},
         {"Grinder prices", "grinder prices", "commercial", {}, "An excerpt"}},
        "informational");
    ASSERT_NE(block.find("Pick 2-2"), std::string::npos);
    const std::string user = user_prompt();
    EXPECT_NE(user.find("\n\n" + block + "\n\n"), std::string::npos);
    // Also inside the brief content, as JSON text.
    const std::string escaped = Json(block).dump();
    EXPECT_NE(user.find("\"internal_linking_instructions\":" + escaped), std::string::npos);
    for (const char* left_out : {"draft topic", "No keyword", "own topic", "other topic"})
        EXPECT_EQ(user.find(left_out), std::string::npos) << left_out;

    EXPECT_EQ(user_prompt({{"use_internal_links", false}}).find("INTERNAL LINKING"),
              std::string::npos);
    sql("UPDATE briefs SET cluster_id=NULL WHERE id=?1", {brief});
    EXPECT_EQ(user_prompt().find("INTERNAL LINKING"), std::string::npos);
}

} // namespace
} // namespace qv
