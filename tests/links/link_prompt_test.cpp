// The writing prompt's block of cluster articles to link to: its text, and how the generation
// run builds it for a brief.

#include <gtest/gtest.h>

#include "generation/prompt_context.h"
#include "generation/run_fixture.h"
#include "links/link_prompt.h"
#include "workflows/core_services.h"

namespace qv {
namespace {

LinkCandidate candidate(std::string title, std::string intent,
                        std::vector<std::string> related = {}, std::string excerpt = "") {
    std::string keyword = title + " kw";
    return {std::move(title),   std::move(keyword), std::move(intent),
            std::move(related), std::move(excerpt), ""};
}

TEST(LinkPromptBlock, InternalLinkingBlockForOneCandidate) {
    EXPECT_EQ(internal_linking_block({}, "informational"), "");
    const std::string block = internal_linking_block(
        {candidate("Backups", "commercial", {"a", "b", "c", "d", "e"}, "About backups")},
        "informational");
    EXPECT_EQ(
        block,
        "INTERNAL LINKING \u2014 CLUSTER ARTICLES TO LINK TO:\nPick 1-1 DIFFERENT articles from "
        "the list below. Place [INTERNAL_LINK] placeholders in the ARTICLE BODY (NOT in FAQ "
        "answers).\n\nFUNNEL STRATEGY: Articles marked [commercial] or [comparison] are "
        "high-conversion articles. PRIORITIZE linking to these in your article body \u2014 they "
        "help readers take the next step after learning from your informational article.\n\n"
        "AVAILABLE CLUSTER ARTICLES:\n1. \"Backups\" \u2192 use keyword: \"Backups kw\" "
        "[commercial]\n   Related topics: a, b, c, d\n   About: About backups\n\nMANDATORY "
        "RULES:\n1. Pick 1-1 articles from the list above (each article used ONCE \u2014 no "
        "repeats)\n2. For each picked article, find a paragraph in the article body where the "
        "linked topic naturally comes up\n3. Write a natural flowing sentence where 2-5 words "
        "refer to the linked topic \u2014 use KEYWORD-RICH anchor text\n4. Place the "
        "[INTERNAL_LINK: keyword anchor | focus keyword] placeholder around those 2-5 words\n5. "
        "Use the article's FOCUS KEYWORD (shown after \u2192) as the \"related topic\" in the "
        "placeholder\n6. MAXIMUM 1 [INTERNAL_LINK] per paragraph \u2014 NEVER put multiple links "
        "in one paragraph\n7. The anchor text must contain a RELEVANT KEYWORD (2-5 words) \u2014 "
        "NEVER use generic text like \"dit artikel\" or \"lees hier meer\"\n8. CRITICAL: The "
        "[INTERNAL_LINK] MUST appear MID-SENTENCE \u2014 text must continue AFTER the "
        "placeholder\n   GOOD: \"...goede [INTERNAL_LINK: backup plugins voor WordPress | backup "
        "plugins wordpress] te gebruiken voordat je...\"\n   BAD:  \"...meer informatie. "
        "[INTERNAL_LINK: backup plugins | backup plugins wordpress]\"  \u2190 WRONG: nothing "
        "after it\n9. DO NOT place [INTERNAL_LINK] in FAQ answers \u2014 links belong in the "
        "article body where context is natural");
}

TEST(LinkPromptBlock, InternalLinkingBlockCountsSortsAndMarks) {
    const auto two = internal_linking_block(
        {candidate("A", "informational"), candidate("B", "informational")}, "informational");
    EXPECT_NE(two.find("Pick 2-2 DIFFERENT"), std::string::npos);
    EXPECT_NE(two.find("1. Pick 2-2 articles"), std::string::npos);
    EXPECT_EQ(two.find("FUNNEL"), std::string::npos);
    EXPECT_EQ(two.find("[informational]"), std::string::npos);

    std::vector<LinkCandidate> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(candidate("T" + std::to_string(i), "informational"));
    const auto many = internal_linking_block(ten, "commercial");
    EXPECT_NE(many.find("Pick 3-4 DIFFERENT"), std::string::npos);
    EXPECT_NE(many.find("1. Pick 3-4 articles"), std::string::npos);

    // An informational article lists comparison, then commercial, then the rest, stably.
    const auto sorted =
        internal_linking_block({candidate("Info", "informational"), candidate("Buy", "commercial"),
                                candidate("Versus", "comparison"), candidate("How", "practical")},
                               "informational");
    EXPECT_NE(sorted.find("1. \"Versus\" \u2192 use keyword: \"Versus kw\" [comparison]\n2. "
                          "\"Buy\" \u2192 use keyword: \"Buy kw\" [commercial]\n3. \"Info\" "
                          "\u2192 use keyword: \"Info kw\"\n4. \"How\" \u2192 use keyword: \"How "
                          "kw\" [practical]\n"),
              std::string::npos)
        << sorted;
    // Any other article keeps the order and gets no funnel note.
    const auto kept = internal_linking_block(
        {candidate("Info", "informational"), candidate("Buy", "commercial")}, "commercial");
    EXPECT_NE(kept.find("1. \"Info\""), std::string::npos);
    EXPECT_EQ(kept.find("FUNNEL"), std::string::npos);
}

class LinkPrompt : public testing::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        // The overlap block would list the same articles; this test reads the link block only.
        sql("UPDATE sites SET settings='{\"overlap_mode\":\"off\"}'");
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
        RunState state;
        return build_prompt_context(make_run_context(*input), state, config).user;
    }
};

TEST_F(LinkPrompt, ABriefInAClusterWithPublishedSiblingsGetsTheLinkBlockTwice) {
    const std::string block = internal_linking_block(
        {{"Burr grinders", "burr grinder", "informational", {"conical burr"}, "An excerpt", ""},
         {"Grinder prices", "grinder prices", "commercial", {}, "An excerpt", ""}},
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
