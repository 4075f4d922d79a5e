/*
 * Checks how a learned rule is stored: it either becomes a new row or confirms a row that already
 * says the same, found by its text or by the similarity of embeddings. Some tests call
 * store_lesson directly with a rule from quality_rule, others send the learning_add command as a
 * user would, and both then read the lessons table with SQL. The status of a new row depends on
 * its source and on a setting, and a cap of 40 switches off the weakest active rule of a scope.
 * Rows add up within a test, so the loops over cases empty the table before each round.
 */
#include "learning/lesson_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "learning_fixture.h"

namespace qv {
namespace {

using LessonStore = testing::LearningTest;

// The source "quality" is what makes a rule wait for confirmations; rules from learning_add are
// "manual" and start active. No API key is set here, so such a rule is stored without an embedding
// and can only match by text, unless the caller fills in openai_api_key.
NewLesson quality_rule(std::optional<int64_t> site_id, const std::string& rule) {
    NewLesson lesson;
    lesson.site_id = site_id;
    lesson.language = "en";
    lesson.rule = rule;
    lesson.rationale = "why";
    lesson.check_type = "readability";
    lesson.source = "quality";
    return lesson;
}

TEST_F(LessonStore, AddingARuleThatDiffersOnlyInCaseAndSpacesConfirmsTheStoredOne) {
    const Json first = value("learning_add", {{"siteId", site}, {"rule", "Use short sentences."}});
    EXPECT_TRUE(first.is_null());
    const std::vector<std::string> variants = {"use SHORT sentences.", "Use  short   sentences.",
                                               "Use short sentences. ", "\tUSE short\nsentences."};
    // One add and four variants give 5 confirmations, because the insert itself counts as the
    // first. The text of the first add stays; later spellings do not replace it.
    for (const std::string& rule : variants)
        EXPECT_TRUE(value("learning_add", {{"siteId", site}, {"rule", rule}}).is_null()) << rule;
    const auto stored = rows("SELECT rule, confirmations, status, source, rationale, check_type, "
                             "language FROM lessons");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["rule"], "Use short sentences.");
    EXPECT_EQ(stored[0]["confirmations"], 5);
    EXPECT_EQ(stored[0]["status"], "active");
    EXPECT_EQ(stored[0]["source"], "manual");
    EXPECT_EQ(stored[0]["rationale"], "added by you");
    EXPECT_EQ(stored[0]["check_type"], "other");
    EXPECT_EQ(stored[0]["language"], "en");
    // A confirmation tells the pages as well, although nothing new was stored.
    EXPECT_EQ(data_changed(), 5);
    // Punctuation is part of the rule.
    value("learning_add", {{"siteId", site}, {"rule", "Use short sentences!"}});
    EXPECT_EQ(number("SELECT COUNT(*) FROM lessons"), 2);
}

TEST_F(LessonStore, TypedRulesOfNineBytesAreRefusedAndUnknownSitesFail) {
    // The length is taken after trimming: 13 characters with the blanks, but only 9 bytes of rule.
    // Ten bytes are the shortest rule that passes.
    EXPECT_EQ(error("learning_add", {{"rule", "  123456789  "}}),
              "Write the rule as a short instruction");
    EXPECT_TRUE(value("learning_add", {{"rule", "1234567890"}}).is_null());
    // Without a siteId the rule is global: site_id is NULL and the language is empty, where a rule
    // of the site above got "en".
    const auto global = rows("SELECT site_id, language FROM lessons");
    ASSERT_EQ(global.size(), 1u);
    EXPECT_TRUE(global[0]["site_id"].is_null());
    EXPECT_EQ(global[0]["language"], "");
    EXPECT_NE(error("learning_add", {{"siteId", 999}, {"rule", "Name every source you use."}})
                  .find("FOREIGN KEY"),
              std::string::npos);
}

TEST_F(LessonStore, AQualityRuleWaitsAsCandidateUntilConfirmedEnough) {
    struct Case {
        std::optional<std::string> setting;
        std::string status_at_insert;
    };
    // A new rule has one confirmation, so it starts active when the setting is 1 or less. Text
    // that is not accepted as a number falls back to the default of 2: " 1" has a leading blank
    // and gives a candidate, while "+1" is read as 1 and gives an active rule.
    const std::vector<Case> cases = {{std::nullopt, "candidate"},
                                     {"2", "candidate"},
                                     {" 2", "candidate"},
                                     {" 1", "candidate"},
                                     {"two", "candidate"},
                                     {"+1", "active"},
                                     {"1", "active"},
                                     {"0", "active"},
                                     {"-3", "active"},
                                     {"+-1", "candidate"}};
    for (const Case& c : cases) {
        // A row left from the previous case would be confirmed instead of inserted, and the status
        // at insert could not be seen. The setting goes too, so that nullopt really means the
        // default.
        sql("DELETE FROM lessons");
        sql("DELETE FROM settings WHERE key='lesson_min_confirmations'");
        if (c.setting) set("lesson_min_confirmations", *c.setting);
        auto inserted = store_lesson(*db, quality_rule(site, "Open with the answer."));
        ASSERT_TRUE(inserted.ok()) << inserted.error();
        // True means a new row was inserted, false that an existing one was confirmed.
        EXPECT_TRUE(*inserted);
        EXPECT_EQ(rows("SELECT status FROM lessons")[0]["status"], c.status_at_insert)
            << "setting " << c.setting.value_or("(none)");
    }
    // With the default, the next confirmation (2 >= 2) makes the candidate active.
    sql("DELETE FROM lessons");
    sql("DELETE FROM settings WHERE key='lesson_min_confirmations'");
    ASSERT_TRUE(store_lesson(*db, quality_rule(site, "Open with the answer.")).ok());
    auto again = store_lesson(*db, quality_rule(site, "open with the answer."));
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(*again);
    const Json row = rows("SELECT status, confirmations FROM lessons")[0];
    EXPECT_EQ(row["status"], "active");
    EXPECT_EQ(row["confirmations"], 2);
}

// A switched-off rule still takes part in matching. Otherwise the same advice would come back as a
// fresh, enabled row after the user had turned it off.
TEST_F(LessonStore, ConfirmingASwitchedOffRuleOnlyCountsIt) {
    const int64_t off = add_rule(site, "Explain every term once.");
    sql("UPDATE lessons SET enabled=0, note='n', rationale='kept' WHERE id=?1", {off});
    // The offered rule carries the rationale "why", so finding "kept" below proves that a
    // confirmation leaves the stored rationale alone.
    ASSERT_TRUE(store_lesson(*db, quality_rule(site, "EXPLAIN every term once.")).ok());
    const Json row = rows("SELECT * FROM lessons WHERE id=?1", {off})[0];
    EXPECT_EQ(row["enabled"], 0);
    EXPECT_EQ(row["confirmations"], 2);
    EXPECT_EQ(row["rationale"], "kept");
    EXPECT_EQ(row["rule"], "Explain every term once.");
}

// The lookup is not symmetric: a global rule is compared with the rules of sites too, while a
// site's rule skips those of other sites.
TEST_F(LessonStore, AGlobalRuleMatchingASitesRuleConfirmsThatRule) {
    add_rule(other_site, "Quote one real customer.");
    ASSERT_TRUE(store_lesson(*db, quality_rule(std::nullopt, "quote one real customer.")).ok());
    EXPECT_EQ(number("SELECT COUNT(*) FROM lessons"), 1);
    EXPECT_EQ(number("SELECT confirmations FROM lessons"), 2);
    // A site rule does not see another site's rules.
    ASSERT_TRUE(store_lesson(*db, quality_rule(site, "quote one real customer.")).ok());
    EXPECT_EQ(number("SELECT COUNT(*) FROM lessons"), 2);
}

// The score is the cosine of the two vectors, and the edge lies somewhere between 0.8 and 0.95. In
// the third case both lengths are taken over the first two numbers only, which gives 1; counting
// the 5 would give 1/sqrt(26), about 0.2, and no match.
TEST_F(LessonStore, EmbeddedRulesMatchAboveTheSimilarityEdge) {
    use_embeddings();
    struct Case {
        std::vector<float> stored;
        std::vector<float> offered;
        bool confirms;
    };
    const std::vector<Case> cases = {
        {{1, 0, 0}, {0.95f, 0.3122f, 0}, true}, // about 0.95
        {{1, 0, 0}, {0.8f, 0.6f, 0}, false},    // 0.8
        {{1, 0}, {1, 0, 5}, true},              // over the shorter length
        {{0, 0, 0}, {1, 0, 0}, false},          // a zero stored vector never matches
    };
    for (const Case& c : cases) {
        sql("DELETE FROM lessons");
        // The two texts differ in a word, not just in case or blanks, so only the vectors
        // registered here can make them match.
        vectors["Stored rule about headings."] = c.stored;
        vectors["Offered rule about headings."] = c.offered;
        NewLesson stored = quality_rule(site, "Stored rule about headings.");
        NewLesson offered = quality_rule(site, "Offered rule about headings.");
        // Both rules need the key, since a rule without one gets no embedding and there would be
        // nothing to compare.
        stored.openai_api_key = offered.openai_api_key = "sk-test";
        auto first = store_lesson(*db, stored);
        ASSERT_TRUE(first.ok()) << first.error();
        auto second = store_lesson(*db, offered);
        ASSERT_TRUE(second.ok());
        EXPECT_EQ(!*second, c.confirms) << c.offered[0];
        EXPECT_EQ(number("SELECT COUNT(*) FROM lessons"), c.confirms ? 1 : 2);
    }
    // The stored embedding is the little-endian float vector of the rule; without a key none.
    EXPECT_EQ(number("SELECT hex(embedding)='000000000000000000000000' FROM lessons ORDER BY id "
                     "LIMIT 1"),
              1);
    EXPECT_TRUE(store_lesson(*db, quality_rule(site, "No key, no embedding here.")).ok());
    EXPECT_EQ(number("SELECT embedding IS NULL FROM lessons ORDER BY id DESC LIMIT 1"), 1);
}

// 38 numbered rules, the unused one and the weak one fill the site's 40 places, so the next add is
// one too many. The global rule and the candidate score lower than all of them but must stay on,
// as neither counts towards this list.
TEST_F(LessonStore, TheFortyFirstActiveRuleSwitchesOffTheLowestAverage) {
    // Averages 60 and up, one rule at 49 and one never used (counts 50).
    for (int i = 0; i < 38; ++i) add_rule(site, "Rule number " + std::to_string(i), 2, 120 + i);
    const int64_t unused = add_rule(site, "Rule never used yet.");
    // The last two numbers are uses and the score total: 98 / 2 = 49, just under the 50 that an
    // unused rule counts as.
    const int64_t weak = add_rule(site, "Rule that scored 49.", 2, 98);
    add_rule(std::nullopt, "A global rule scoring 10.", 1, 10);
    add_rule(site, "A candidate scoring 5.", 1, 5, "candidate");
    ASSERT_TRUE(
        value("learning_add", {{"siteId", site}, {"rule", "The forty-first rule."}}).is_null());
    const auto off = rows("SELECT id, note FROM lessons WHERE enabled=0");
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0]["id"], weak);
    EXPECT_EQ(off[0]["note"], "auto-disabled: list is capped");

    // The next insert takes one of the never-used rules (average 50, least used).
    ASSERT_TRUE(
        value("learning_add", {{"siteId", site}, {"rule", "The forty-second rule."}}).is_null());
    // Three unused rules now tie at 50: the one from the setup and the two just added. Which of
    // them goes is left open, so the checks only ask for zero uses and an id from that group.
    const auto now_off = rows("SELECT id, used_n FROM lessons WHERE enabled=0 AND id<>?1", {weak});
    ASSERT_EQ(now_off.size(), 1u);
    EXPECT_EQ(now_off[0]["used_n"], 0);
    EXPECT_GE(now_off[0]["id"].get<int64_t>(), unused);
    EXPECT_EQ(number("SELECT COUNT(*) FROM lessons WHERE enabled=1 AND status='active' AND "
                     "site_id=?1",
                     {site}),
              40);
}

// The new rule takes part in its own capping: it counts as 50 against forty rules at 70, so it is
// the lowest. The command still reports success, and the row is kept, only disabled.
TEST_F(LessonStore, WhenEveryEarlierRuleBeatsFiftyTheNewRuleIsSwitchedOff) {
    for (int i = 0; i < 40; ++i) add_rule(std::nullopt, "Global rule " + std::to_string(i), 1, 70);
    // The site's own list is capped on its own.
    for (int i = 0; i < 40; ++i) add_rule(site, "Site rule " + std::to_string(i), 1, 20);
    ASSERT_TRUE(value("learning_add", {{"rule", "A brand new global rule."}}).is_null());
    // Exactly one row is off, so the site's forty rules at 20 were not drawn into the global
    // count.
    const auto off = rows("SELECT rule, site_id FROM lessons WHERE enabled=0");
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0]["rule"], "A brand new global rule.");
}

} // namespace
} // namespace qv
