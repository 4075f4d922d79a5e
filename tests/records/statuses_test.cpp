/*
 * Pins the stored word of each brief and article status in both directions, and the behaviour of
 * the typed row ids. The status tests walk the constant lists of statuses, so those lists must
 * stay in step with the tables here. The id test mixes run-time checks with compile-time ones,
 * which stop the build instead of failing a test.
 */
#include "records/statuses.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "records/ids.h"

namespace qv {
namespace {

// The stored words are what the database and the front end hold; a changed word would strand
// every brief or article stored with the old one.
TEST(Statuses, EveryStatusHasItsStoredWordAndReadsBackFromIt) {
    const std::pair<BriefStatus, const char*> briefs[] = {
        {BriefStatus::Pending, "pending"},
        {BriefStatus::Writing, "writing"},
        {BriefStatus::Rewriting, "rewriting"},
        {BriefStatus::QualityCheck, "quality_check"},
        {BriefStatus::PendingApproval, "pending_approval"},
        {BriefStatus::Approved, "approved"},
        {BriefStatus::Published, "published"},
        {BriefStatus::Rejected, "rejected"},
        {BriefStatus::Failed, "failed"},
    };
    // Comparing the sizes makes a status added to k_brief_statuses fail here until it also gets a
    // row with its word.
    ASSERT_EQ(std::size(briefs), k_brief_statuses.size());
    for (auto [status, word] : briefs) {
        EXPECT_EQ(status_text(status), word);
        EXPECT_EQ(brief_status_from_text(word), status) << word;
        EXPECT_EQ(nlohmann::json(status), word);
    }
    const std::pair<ArticleStatus, const char*> articles[] = {
        {ArticleStatus::Draft, "draft"},
        {ArticleStatus::Scheduled, "scheduled"},
        {ArticleStatus::Published, "published"},
        {ArticleStatus::WpDraft, "wp_draft"},
    };
    ASSERT_EQ(std::size(articles), k_article_statuses.size());
    for (auto [status, word] : articles) {
        EXPECT_EQ(status_text(status), word);
        EXPECT_EQ(article_status_from_text(word), status) << word;
    }
}

TEST(Statuses, OtherWordsNameNoStatus) {
    // Matching is exact: case, a trailing space, and a space or hyphen in place of the underscore
    // all lead to nullopt. "draft" is a valid article word but not a brief one, so the two
    // vocabularies must not be merged.
    for (const char* word : {"", "Pending", "pending ", "pending approval", "wp-draft", "draft"})
        EXPECT_EQ(brief_status_from_text(word), std::nullopt) << word;
    for (const char* word : {"", "Draft", "pending", "wp draft"})
        EXPECT_EQ(article_status_from_text(word), std::nullopt) << word;
}

TEST(Statuses, OnlyTheThreeRunStatusesCountAsRunning) {
    // The set sorts the words, so the check does not depend on the order of k_brief_statuses.
    // Walking the whole list also catches a status that wrongly counts as running.
    std::set<std::string> running;
    for (BriefStatus status : k_brief_statuses)
        if (is_running(status)) running.emplace(status_text(status));
    EXPECT_EQ(running, (std::set<std::string>{"quality_check", "rewriting", "writing"}));
}

TEST(RowIds, CompareByValueAndWriteAsTheirInteger) {
    EXPECT_EQ(BriefId(7), BriefId(7));
    EXPECT_LT(BriefId(3), BriefId(7));
    EXPECT_EQ(nlohmann::json(SiteId(42)).dump(), "42");
    // A site id is no brief id: neither converts to the other nor from a bare integer.
    static_assert(!std::is_convertible_v<SiteId, BriefId>);
    // This trait looks at implicit conversion alone, so writing BriefId(7) explicitly, as above,
    // still compiles.
    static_assert(!std::is_convertible_v<int64_t, ArticleId>);
}

} // namespace
} // namespace qv
