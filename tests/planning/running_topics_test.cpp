#include "planning/running_topics.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace qv {
namespace {

TEST(RunningTopics, ASecondClaimIsRefusedUntilTheFirstEnds) {
    {
        auto first = claim_topic(41);
        ASSERT_TRUE(first.ok());
        auto second = claim_topic(41);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), k_topic_busy);
        EXPECT_TRUE(claim_topic(42).ok()) << "another topic is not blocked";
    }
    EXPECT_TRUE(claim_topic(41).ok()) << "the claim goes with its holder";
}

TEST(RunningTopics, AMovedClaimIsReleasedOnceByItsLastHolder) {
    std::optional<TopicClaim> kept;
    {
        auto claim = claim_topic(7);
        ASSERT_TRUE(claim.ok());
        kept.emplace(std::move(claim).value());
    } // the moved-from claim dies here and must not free the topic
    EXPECT_FALSE(claim_topic(7).ok());
    EXPECT_EQ(kept->topic_id(), 7);

    auto other = claim_topic(8);
    ASSERT_TRUE(other.ok());
    *kept = std::move(other).value(); // assigning frees topic 7 and takes over topic 8
    EXPECT_TRUE(claim_topic(7).ok());
    EXPECT_FALSE(claim_topic(8).ok());
    kept.reset();
    EXPECT_TRUE(claim_topic(8).ok());
}

} // namespace
} // namespace qv
