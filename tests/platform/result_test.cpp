#include "platform/result.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

Result<int> missing() {
    return Error("Site not found", ErrorKind::NotFound);
}
Result<void> busy() {
    return Error("This article is being published right now.", ErrorKind::Busy);
}

Result<std::string> through_assign() {
    QV_ASSIGN_OR_RETURN(int n, missing());
    return std::to_string(n);
}
Result<int> through_try() {
    QV_TRY(busy());
    return 1;
}
Result<void> void_through_try() {
    QV_TRY(missing());
    return Ok();
}

// The callers that tell failures apart read the kind, so it has to survive every way an error
// is handed up; an error made from a text alone is an ordinary one.
TEST(Result, TheKindTravelsWithTheTextThroughEveryHandOver) {
    EXPECT_EQ(Result<int>(Error("plain")).error_kind(), ErrorKind::Other);
    EXPECT_EQ(Result<void>(Error("plain")).error_kind(), ErrorKind::Other);

    auto assigned = through_assign();
    ASSERT_FALSE(assigned.ok());
    EXPECT_EQ(assigned.error(), "Site not found");
    EXPECT_EQ(assigned.error_kind(), ErrorKind::NotFound);

    auto tried = through_try();
    ASSERT_FALSE(tried.ok());
    EXPECT_EQ(tried.error(), "This article is being published right now.");
    EXPECT_EQ(tried.error_kind(), ErrorKind::Busy);

    auto void_tried = void_through_try();
    ASSERT_FALSE(void_tried.ok());
    EXPECT_EQ(void_tried.error(), "Site not found");
    EXPECT_EQ(void_tried.error_kind(), ErrorKind::NotFound);

    Error taken = std::move(void_tried).take_error();
    EXPECT_EQ(taken.text, "Site not found");
    EXPECT_EQ(taken.kind, ErrorKind::NotFound);

    // A Result<std::string> holding text is a value, never an error.
    Result<std::string> text = std::string("Site not found");
    EXPECT_TRUE(text.ok());
}

} // namespace
} // namespace qv
