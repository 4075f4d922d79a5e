#include "platform/text_buffers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace qv {
namespace {

constexpr size_t k_mb = size_t{1} << 20;

std::string filled(size_t capacity) {
    std::string text;
    text.reserve(capacity);
    text.assign(text.capacity(), 'x');
    return text;
}

// Leaves nothing kept for the next test: takes what is there.
void take_all() {
    while (kept_text_bytes() > 0) (void)take_text_buffer(1);
}

TEST(TextBuffers, AGivenBackBufferComesBackEmptyForTheNextLargeText) {
    take_all();
    std::string sent = filled(3 * k_mb);
    const char* memory = sent.data();
    give_back_text_buffer(std::move(sent));
    EXPECT_GE(kept_text_bytes(), 3 * k_mb);

    std::string next = take_text_buffer(2 * k_mb);
    EXPECT_EQ(next.data(), memory);
    EXPECT_TRUE(next.empty());
    EXPECT_GE(next.capacity(), 3 * k_mb);
    EXPECT_EQ(kept_text_bytes(), 0u);

    // Nothing kept: a new buffer of the size asked for.
    std::string fresh = take_text_buffer(2 * k_mb);
    EXPECT_TRUE(fresh.empty());
    EXPECT_GE(fresh.capacity(), 2 * k_mb);
}

TEST(TextBuffers, KeepsOnlyLargeBuffersAndAtMostTheTwoLargest) {
    take_all();
    give_back_text_buffer(filled(64 * 1024));  // small: the heap serves it cheaply
    give_back_text_buffer(filled(100 * k_mb)); // larger than any list answer
    EXPECT_EQ(kept_text_bytes(), 0u);
    give_back_text_buffer(filled(512 * 1024)); // the size of the queue's list
    EXPECT_GE(kept_text_bytes(), 512u * 1024);
    take_all();

    std::string one = filled(2 * k_mb), two = filled(4 * k_mb), three = filled(8 * k_mb);
    const char* two_memory = two.data();
    const char* three_memory = three.data();
    give_back_text_buffer(std::move(one));
    give_back_text_buffer(std::move(two));
    give_back_text_buffer(std::move(three)); // drops the 2 MB one
    give_back_text_buffer(filled(k_mb + 1)); // smaller than both kept: freed
    const size_t kept = kept_text_bytes();
    EXPECT_GE(kept, 12 * k_mb);
    EXPECT_LT(kept, 14 * k_mb);

    // The smallest that is large enough; a request larger than every kept one gets a new one.
    EXPECT_EQ(take_text_buffer(3 * k_mb).data(), two_memory);
    std::string larger = take_text_buffer(9 * k_mb);
    EXPECT_NE(larger.data(), three_memory);
    EXPECT_EQ(take_text_buffer(3 * k_mb).data(), three_memory);
}

TEST(TextBuffers, AKeptBufferIsFreedAfterHalfASecondUnused) {
    take_all();
    give_back_text_buffer(filled(2 * k_mb));
    ASSERT_GT(kept_text_bytes(), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (kept_text_bytes() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(kept_text_bytes(), 0u);
}

} // namespace
} // namespace qv
