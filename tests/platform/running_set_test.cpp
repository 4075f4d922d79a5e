/*
 * Exercises a set of keys that are in use, where a claim object holds its key for as long as it
 * lives. An exclusive claim comes back empty when the key is already held, while joined claims
 * share one key. The tests follow a hold through scope end, moves, copies of the set, the end of
 * the set itself and a race between threads.
 */
#include "platform/running_set.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace qv {
namespace {

TEST(RunningSet, AnExclusiveClaimRefusesASecondUntilItEnds) {
    RunningSet<int> running;
    {
        auto first = running.claim(7);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->key(), 7);
        EXPECT_FALSE(running.claim(7));
        EXPECT_TRUE(running.contains(7));
        auto other = running.claim(3);
        ASSERT_TRUE(other);
        // 7 was claimed before 3, yet the keys are expected in ascending order.
        EXPECT_EQ(running.keys(), (std::vector<int>{3, 7}));
    }
    EXPECT_FALSE(running.contains(7));
    EXPECT_TRUE(running.keys().empty());
    EXPECT_TRUE(running.claim(7));
}

TEST(RunningSet, AMovedClaimHoldsTheKeyOnceAndLetsItGoOnce) {
    RunningSet<int> running;
    std::optional<RunningSet<int>::Claim> kept;
    {
        auto claim = running.claim(1);
        ASSERT_TRUE(claim);
        kept.emplace(std::move(*claim));
    } // the moved-from claim ends here and must not let the key go
    EXPECT_TRUE(running.contains(1));
    auto replacement = running.claim(2);
    ASSERT_TRUE(replacement);
    *kept = std::move(*replacement); // assigning lets the old key go and takes the new one
    EXPECT_FALSE(running.contains(1));
    EXPECT_TRUE(running.contains(2));
    // The moved-from replacement is still in scope, so key 2 has to go with kept alone.
    kept.reset();
    EXPECT_TRUE(running.keys().empty());
}

TEST(RunningSet, JoinedClaimsKeepTheKeyUntilTheLastEnds) {
    RunningSet<int> running;
    // The optionals let each claim end at a chosen point through reset.
    auto first = std::make_optional(running.join(5));
    auto second = std::make_optional(running.join(5));
    EXPECT_FALSE(running.claim(5)); // an exclusive claim sees it running
    first.reset();
    EXPECT_TRUE(running.contains(5));
    second.reset();
    EXPECT_FALSE(running.contains(5));
}

TEST(RunningSet, CopiesShareOneSetAndAClaimOutlivesItsSet) {
    std::optional<RunningSet<int>::Claim> claim;
    {
        RunningSet<int> running;
        RunningSet<int> copy = running;
        claim = running.claim(9);
        ASSERT_TRUE(claim);
        EXPECT_TRUE(copy.contains(9));
        // The copy refuses the key because both sets look at the same state.
        EXPECT_FALSE(copy.claim(9));
    }
    claim.reset(); // the set is gone; letting the key go must still be safe
}

TEST(RunningSet, ConcurrentClaimsOfOneKeyGrantExactlyOne) {
    RunningSet<int> running;
    // Each thread writes only its own element, so the vector needs no lock. The claims also stay
    // alive here until the count, otherwise an early winner could let 42 go and a second thread
    // could rightly win it too.
    std::vector<std::optional<RunningSet<int>::Claim>> won(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < won.size(); ++i)
        threads.emplace_back([&, i] { won[i] = running.claim(42); });
    for (auto& t : threads) t.join();
    size_t holders = 0;
    for (const auto& w : won) holders += w.has_value();
    EXPECT_EQ(holders, 1u);
}

} // namespace
} // namespace qv
