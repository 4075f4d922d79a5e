#include "platform/slug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

struct TextCase {
    std::string name;
    std::string input;
    std::string expected;
};

TEST(Slug, SlugsKeepAsciiAndTheMappedAccents) {
    const std::vector<TextCase> cases = {
        {"accented title", "Crème brûlée: 10 tips!", "creme-brulee-10-tips"},
        {"an unmapped capital accent", "Île", "le"},
        {"only separators", "!!!", ""},
        {"capitals with accents", "ÀÉÑ Ü", "aen-u"},
        {"unmapped letters separate", "Straße façade ĩ", "stra-e-fa-ade"},
        {"runs of separators", "  Hello -- World  ", "hello-world"},
        {"digits and ASCII only", "abc123", "abc123"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slugify(c.input), c.expected);
    }
}

} // namespace
} // namespace qv
