// The own-experience check, and a whole generation run that hands the owner's library to the
// writer and scores the article's use of it.

#include <gtest/gtest.h>

#include "generation/run_fixture.h"
#include "library/documents.h"
#include "library/experience_usage.h"
#include "library/knowledge_library.h"
#include "library_fixture.h"

namespace qv {
namespace {

// Checks own-experience scoring at two levels. The first test passes hand-built items and a fixed
// article straight to check_experience_usage and compares score, ids and feedback. The second
// stores documents in a library, gives that library to a generation run against a fake server,
// then reads the outcome back from the recorded requests, the database and the log. The fixture's
// library object links the two halves of that run: documents must be added to its index before the
// article is generated.
Json item(const std::string& type, const std::string& text, int64_t id) {
    return Json{{"id", id}, {"text", text}, {"type", type}};
}

TEST(ExperienceCheck, ScoresTheShareOfHandedItemsTheArticleUses) {
    const std::string article =
        "<p>Since <b>2009</b>we repaired 1450 machines in Amsterdam.</p><p>Every workshop "
        "calibrates</p>";
    // used_ids is compared only when a score exists, so the rule-only row can leave it as {},
    // which is a JSON null. The row scoring 0 has to spell out Json::array(), because null does
    // not equal an empty array.
    struct Case {
        std::vector<Json> items;
        std::optional<int64_t> score;
        Json used_ids;
    };
    // One used item of three gives 33 and one of two gives 50, but three of four gives 100 rather
    // than 75: a fourth item does not raise the number the article should show. A rule item alone
    // yields no score at all.
    const std::vector<Case> cases = {
        // Figures: half of the digit words suffice (1450 and 2009 of 1450, 14, 2009).
        {{item("fact", "Price 1450 euro, delivery 14 days, founded 2009", 1),
          item("tip", "Unrelated advice about gardening tomatoes", 2),
          item("experience", "Another story about sailing boats", 3)},
         33,
         {1}},
        {{item("rule", "Never promise dates", 1)}, std::nullopt, {}},
        {{item("tip", "Amsterdam", 1), item("tip", "Rotterdam", 2)}, 50, {1}},
        // Tags become blanks: "2009" and "we" are not glued together.
        {{item("fact", "2009", 1), item("tip", "workshop calibrates", 2),
          item("tip", "machines repaired Amsterdam", 3), item("tip", "sailing", 4)},
         100,
         {1, 2, 3}},
        // Short words only: never used.
        {{item("tip", "a cat sat on my mat", 1)}, 0, Json::array()},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto check = check_experience_usage(cases[i].items, article);
        ASSERT_EQ(check.has_value(), cases[i].score.has_value());
        if (!check) continue;
        EXPECT_EQ(check->score, *cases[i].score);
        EXPECT_EQ(check->details["used_ids"], cases[i].used_ids);
        // Feedback depends on the score, not on leftovers: the row with the unused sailing item
        // scores 100 and so must carry none.
        EXPECT_EQ(check->details.contains("feedback"), check->score < 100);
    }
    // Can be dereferenced below because the loop's ASSERT has already ended the test if this row
    // had no score.
    const auto three = check_experience_usage(cases[0].items, article);
    EXPECT_EQ(three->details["feedback"],
              "The article uses 1 of the 3 own-experience items it should show. Only if it fits "
              "the topic naturally, work in more of the owner's own input, e.g.: [tip] Unrelated "
              "advice about gardening tomatoes | [experience] Another story about sailing boats");
    EXPECT_EQ(three->details["used_blocks"],
              Json::array({"[fact] Price 1450 euro, delivery 14 days, founded 2009"}));
}

class LibraryRun : public testing::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        fake.on("POST", "/v1/embeddings", [](const RecordedRequest& request) {
            Json data = Json::array();
            const Json body = Json::parse(request.body);
            // Answers one vector per input, in input order. The constant last element keeps the
            // vector from being all zero for a text without topic words, such as the Praise
            // document.
            for (const Json& input : body["input"]) {
                Json item = Json::object();
                item["embedding"] = testing::word_vector(input.get<std::string>());
                data.push_back(std::move(item));
            }
            return FakeAnswer{200, {}, Json{{"data", data}}.dump(), {}};
        });
        set("openai_api_key", "sk-test");
        set("openai_base_url", fake.base_url());
    }
    void add(const std::string& name, const std::string& text, std::optional<std::string> type,
             const std::string& kind) {
        // The values go by position, and name, text and kind are all strings, so swapping them
        // would still compile.
        NewDocument d{site, std::nullopt,           name,  text,        kind,
                      type, std::string("sk-test"), false, std::nullopt};
        // Uses the index of the same library object that the test later hands to the generation.
        auto stored = add_library_document(*db, d, &library->index());
        // A failed ASSERT here leaves only this helper; the calling test carries on, marked as
        // failed.
        ASSERT_TRUE(stored.ok()) << stored.error();
    }
    std::shared_ptr<KnowledgeLibrary> library = std::make_shared<KnowledgeLibrary>();
};

TEST_F(LibraryRun, WriterGetsBothSectionsAndTheReportScoresOwnExperience) {
    add("tone.md",
        "We write about every coffee grinder in a warm and direct voice, short sentences, no "
        "jargon.",
        std::nullopt, "style");
    add("Repairs", "Since 2009 we repaired 1450 grinders in our Utrecht workshop.", "experience",
        "knowledge");
    add("Calibration", "Our workshop calibrates every burr by hand before delivery.", "tip",
        "knowledge");
    add("Praise", "Customers praise the espresso tasting sessions on Saturdays.", "feedback",
        "knowledge");

    Json article = Json::parse(testing::passing_article());
    // Repeats both figures of the Repairs document, 2009 and 1450, so that this one item counts as
    // used.
    article["content"] =
        article["content"].get<std::string>() + "<p>Since 2009 we repaired 1450 grinders.</p>";
    fake.on("POST", "/v1/messages", testing::anthropic_says(article.dump()));

    PipelineGeneration generation;
    generation.parts.library = library;
    auto written = generation.generate_article(*db, brief, std::nullopt);
    ASSERT_TRUE(written.ok()) << written.error();

    bool prompt_seen = false;
    for (const auto& request : fake.requests()) {
        if (request.path != "/v1/messages") continue;
        // Dumping again keeps the body as JSON text, where a line break is a backslash and an n;
        // the search strings below therefore escape it twice.
        const std::string body = Json::parse(request.body).dump();
        if (body.find("EXPERIENCE FRAMEWORK") == std::string::npos) continue;
        prompt_seen = true;
        EXPECT_NE(body.find("=== STYLE REFERENCE ===\\n--- Excerpt 1 ---\\nWe write about"),
                  std::string::npos);
        EXPECT_NE(body.find("ORGANISATION VOICE"), std::string::npos);
        EXPECT_NE(body.find("- Our workshop calibrates every burr by hand"), std::string::npos);
        break;
    }
    // Without this, a run that never sent a matching prompt would skip the checks in the loop and
    // pass.
    EXPECT_TRUE(prompt_seen);

    const auto used = parse_json_member(brief_row(), "experience_used");
    ASSERT_TRUE(used.is_array());
    // Three entries although the article uses one item: the style document is not among them.
    EXPECT_EQ(used.size(), 3u);

    const auto own = rows("SELECT score, passed, details FROM quality_checks WHERE "
                          "check_type='own_experience' AND article_id=?1",
                          {written->value});
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0]["score"], 33.0);
    EXPECT_EQ(own[0]["passed"], 0);
    const Json details = Json::parse(own[0]["details"].get<std::string>());
    EXPECT_EQ(details["handed"], 3);
    EXPECT_EQ(details["used"], 1);
    // The id in the report must be the chunk id stored in experience_usage for this article.
    const int64_t used_chunk = details["used_ids"][0];
    EXPECT_EQ(rows("SELECT chunk_id FROM experience_usage WHERE article_id=?1", {written->value})
                  .at(0)["chunk_id"],
              used_chunk);
    // The types are expected in this order, not in the order the documents were added (experience,
    // tip, feedback).
    EXPECT_TRUE(logged("experience framework: 3 block(s) (experience, feedback, tip)"));
}

} // namespace
} // namespace qv
