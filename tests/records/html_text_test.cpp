/*
 * Checks three ways of reducing HTML to text, plus a trimmer, on inputs where they differ. Tag
 * stripping puts a blank where a tag stood and collapses white space, the variant for checks
 * removes markup and leaves everything else alone, and the prompt variant also drops page
 * furniture and decodes entities.
 */
#include "records/html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // Nothing is put in place of a tag, so only the line break between the two paragraphs
    // separates their words. A "<" followed by a digit does not open a tag, and entities stay
    // encoded.
    const Case cases[] = {
        {"<!-- note\n -->a<br/>&amp; b", "a&amp; b"},
        {"x <3 y </div>", "x <3 y "},
        {"<!DOCTYPE html><?xml v?>z", "z"},
        {"<p>one</p>\n<p>two</p>", "one\ntwo"},
        {"<1>", "<1>"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_html_for_checks(c.html), c.text) << c.html;
}

TEST(HtmlText, PromptTextDropsPageFurnitureAndDecodesInOrder) {
    struct Case {
        std::string name;
        std::string input;
        std::string expected;
    };
    // The order of decoding shows in two cases. "&amp;lt;" ends as "<" because &amp; is decoded
    // before &lt;, while "&amp;nbsp;" ends as "&nbsp;" because that entity had its turn before
    // &amp;.
    const std::vector<Case> cases = {
        {"entities after tags, &amp; first", "<p>A &amp;lt; B</p><script>x</script>", "A < B"},
        {"an unclosed script keeps its text", "<p>a</p><script>var x = 1;", "a var x = 1;"},
        {"header goes, head keeps its text",
         "<head><title>Title</title></head><header>Menu</header><p>Body</p>", "Title Body"},
        {"every furniture element, any case",
         "<NAV class=x>n</nav><Style>s</STYLE><footer>f</footer><aside>a</aside>text", "text"},
        {"a longer tag name is no furniture", "<scripts>keep</scripts>", "keep"},
        {"the five entities", "&nbsp;a&quot;b&gt;c&lt;d&amp;e", "a\"b>c<d&e"},
        {"an escaped nbsp stays escaped", "x&amp;nbsp;y", "x&nbsp;y"},
        {"other entities stay", "&#39;&eacute;", "&#39;&eacute;"},
        {"unicode white space collapses", "a\u00a0\u3000 b\n\tc", "a b c"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(html_to_prompt_text(c.input), c.expected);
    }
}

TEST(HtmlText, TrimTextRemovesOnlyItsSixCharacters) {
    // The length is passed because the text holds zero bytes, at which a plain C string would end.
    // It counts twelve written characters plus the literal's own terminator, which is trimmed as
    // well.
    EXPECT_EQ(trim_text(std::string(" \t\n\v\r\0abc\0 \r", 13)), "abc");
    // Form feed and the no-break space are outside the trimmed set, so both survive at the ends.
    EXPECT_EQ(trim_text("\fabc\f"), "\fabc\f");
    EXPECT_EQ(trim_text("\u00A0abc"), "\u00A0abc");
    EXPECT_EQ(trim_text(" \t "), "");
    EXPECT_EQ(trim_text("a b"), "a b");
}

} // namespace
} // namespace qv
