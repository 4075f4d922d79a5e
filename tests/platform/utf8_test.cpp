#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string in, out;
        bool valid;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain", true},
        {"t\xC3\xBA", "t\xC3\xBA", true},                     // tú
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},       // an emoji
        {"a\xFF" "b", "a" + r + "b", false},                  // a byte that never starts UTF-8
        {"\xC3", r, false},                                   // truncated at the end
        {"\xE2\x82" "x", r + "x", false},                     // truncated three-byte sequence
        {"\xED\xA0\x80", r + r + r, false},                   // an encoded surrogate
        {"\xC0\xAF", r + r, false},                           // an overlong form
        {"\xF4\x90\x80\x80", r + r + r + r, false},           // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(valid_utf8(c.in), c.out) << c.in;
    }
}

} // namespace
} // namespace qv
