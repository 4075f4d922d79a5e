// The writing prompt's block of the site's other articles, as the generation run builds it.

#include <gtest/gtest.h>

#include "generation/prompt_context.h"
#include "generation/run_fixture.h"
#include "pipeline/step_options.h"

namespace qv {
namespace {

// Checks the wording and place of the block that lists a site's other articles, first in a prompt
// built straight from stored rows and then in the requests a whole run sends to the fake server.
// SetUp stores the rows, and user_prompt() loads them again on each call, so a test can change the
// site's settings between two calls. Both tests look for the same literal block, built from this
// heading and the marker below.
const std::string k_header =
    "OTHER ARTICLES ON THIS WEBSITE (published or planned). This article must have its own "
    "search goal and angle and must not repeat theirs. When one of their subjects comes up, give "
    "it two to four sentences and refer on (internal link), never a full section:\n";
const std::string k_marker = "  <- TOO CLOSE: leave its main angle entirely to that article";

class OverlapPrompt : public testing::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        // Close to the fixture's brief "best coffee grinder", an article without a brief; a
        // planned brief that shares nothing; and an earlier article of the brief itself, which
        // is left out.
        sql("INSERT INTO articles (site_id, title, focus_keyword) VALUES (?1, 'Best coffee "
            "grinders', 'best coffee grinder')",
            {site});
        sql("INSERT INTO briefs (site_id, title, focus_keyword) VALUES (?1, 'Espresso "
            "machines', 'espresso machine')",
            {site});
        sql("INSERT INTO articles (site_id, brief_id, title, focus_keyword) VALUES (?1, ?2, "
            "'Old draft', 'best coffee grinder')",
            {site, brief});
    }

    std::string user_prompt() {
        auto input = load_brief_run_input(*db, brief, std::nullopt);
        EXPECT_TRUE(input.ok()) << (input.ok() ? "" : input.error());
        // EXPECT_TRUE records the failure but does not stop, so the function has to leave here
        // before *input is read.
        if (!input.ok()) return "";
        RunState state;
        return build_prompt_context(make_run_context(*input), state, Json::object()).user;
    }

    // Only the close article carries the marker. Items are joined by one line feed, with none
    // after the last, so the tests add the blank lines around the block themselves.
    const std::string block = k_header + "- Best coffee grinders (keyword: best coffee grinder)" +
                              k_marker + "\n- Espresso machines (keyword: espresso machine)";
};

TEST_F(OverlapPrompt, CloseArticleIsListedAndMarked_NotInModeOff) {
    const std::string user = user_prompt();
    // The block stands next to last in the user prompt, with only the competitor rule after it.
    EXPECT_TRUE(user.ends_with("\n\n" + block + "\n\n" + competitor_rule_block(Json::object())))
        << user.substr(user.size() > 1500 ? user.size() - 1500 : 0);
    EXPECT_EQ(user.find("Old draft"), std::string::npos);

    // The mode "normal" must give the very block that the fixture's own settings gave above.
    sql("UPDATE sites SET settings='{\"overlap_mode\":\"normal\"}'");
    EXPECT_NE(user_prompt().find("\n\n" + block + "\n\n"), std::string::npos);

    sql("UPDATE sites SET settings='{\"overlap_mode\":\"off\"}'");
    EXPECT_EQ(user_prompt().find("OTHER ARTICLES ON THIS WEBSITE"), std::string::npos);
}

TEST_F(OverlapPrompt, AWholeRunSendsTheBlockToTheWriter) {
    fake.on("POST", "/v1/messages", testing::anthropic_says(testing::written_article()));
    // The prompt travels as JSON text, with the block's line feeds escaped.
    const std::string escaped = Json(block).dump();
    // Takes off the quotes that dump() puts around a string, since in the body the block sits
    // inside a longer one.
    const std::string sent_block = escaped.substr(1, escaped.size() - 2);
    for (const std::string settings : {"{}", R"({"overlap_mode":"off"})"}) {
        SCOPED_TRACE(settings);
        sql("UPDATE sites SET settings=?1", {settings});
        // The fake keeps its requests over both passes, so only those from this index on belong to
        // this run.
        const size_t before = fake.requests().size();
        PipelineGeneration generation;
        auto written = generation.generate_article(*db, brief, std::nullopt);
        ASSERT_TRUE(written.ok()) << written.error();

        const auto requests = fake.requests();
        ASSERT_GT(requests.size(), before);
        int with_block = 0;
        // Parsing and dumping each body again gives it the same escaping as sent_block, however
        // the sender wrote it.
        for (size_t i = before; i < requests.size(); ++i)
            with_block +=
                Json::parse(requests[i].body).dump().find(sent_block) != std::string::npos;
        if (settings == "{}")
            EXPECT_GE(with_block, 1);
        else
            EXPECT_EQ(with_block, 0);
        // Puts the brief back for the second pass: pending, without an article. The link is
        // cleared before the written article is deleted, and the fixture's old draft stays.
        sql("UPDATE briefs SET status='pending', article_id=NULL");
        sql("DELETE FROM articles WHERE brief_id=?1 AND title != 'Old draft'", {brief});
    }
}

} // namespace
} // namespace qv
