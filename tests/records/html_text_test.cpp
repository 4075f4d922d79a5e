#include "records/html_text.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(HtmlText, StripTagsLeavesWordsSeparatedBySingleBlanks) {
    struct Case {
        std::string html, text;
    };
    const Case cases[] = {
        {"<p>Hello <b>world</b></p>\n\n<br/>again", "Hello world again"},
        {"a<b>b</b>c", "a b c"}, // a tag always separates
        {"  <div>\t x \r\n y </div> ", "x y"},
        {"<>kept", "<>kept"}, // "<>" is no tag
        {"a\u00A0\u00A0b\u3000c", "a b c"},
        {"<p></p>", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_tags(c.html), c.text) << c.html;
}

TEST(HtmlText, StripForChecksRemovesCommentsAndTagsOnly) {
    struct Case {
        std::string html, text;
    };
    const Case cases[] = {
        {"<!-- note\n -->a<br/>&amp; b", "a&amp; b"},
        {"x <3 y </div>", "x <3 y "},
        {"<!DOCTYPE html><?xml v?>z", "z"},
        {"<p>one</p>\n<p>two</p>", "one\ntwo"},
        {"<1>", "<1>"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_html_for_checks(c.html), c.text) << c.html;
}

TEST(HtmlText, TrimTextRemovesOnlyItsSixCharacters) {
    EXPECT_EQ(trim_text(std::string(" \t\n\v\r\0abc\0 \r", 13)), "abc");
    EXPECT_EQ(trim_text("\fabc\f"), "\fabc\f");
    EXPECT_EQ(trim_text("\u00A0abc"), "\u00A0abc");
    EXPECT_EQ(trim_text(" \t "), "");
    EXPECT_EQ(trim_text("a b"), "a b");
}

} // namespace
} // namespace qv
