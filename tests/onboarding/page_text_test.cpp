// The visible text of a page: title, description and the main content a visitor reads.

#include "onboarding/page_text.h"

#include "platform/regex.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::testing {
namespace {

// Whole pages go through visible_page_text and come back as up to three lines: title, description
// and body text with single blanks. The first test shows an ordinary page, the second the odd
// markup whose handling is fixed here, and the third holds the body folding against two regular
// expressions. The three lines are trimmed as one, so missing lines at the start vanish while a
// missing description between title and body leaves an empty line.
TEST(VisiblePageText, TitleDescriptionAndBodyOnThreeLines) {
    const std::string page = R"(<html><head><title> Bean Shop </title>
<meta name="description" content="Fresh beans, roasted weekly">
<style>body { color: red }</style><script>var x = "<p>hidden</p>";</script></head>
<body><header><h1>Logo text</h1></header><nav><a href="/">Home</a></nav>
<main><h2>About&nbsp;us</h2><p>Tom &amp; Ann&#39;s &quot;roastery&quot;
   since   1998.</p><svg><text>drawn</text></svg></main>
<aside>Side column</aside><noscript>Enable JS</noscript><footer>© 2024</footer></body></html>)";
    // The title opens the third line too, because the body text is taken from the head as well and
    // loses just the tags there. Header, navigation, aside, noscript, svg and footer go with their
    // contents.
    EXPECT_EQ(visible_page_text(page), "Bean Shop\nFresh beans, roasted weekly\n"
                                       "Bean Shop About us Tom & Ann's \"roastery\" since 1998.");
}

TEST(VisiblePageText, FormsOfThePageThatMatter) {
    struct Case {
        std::string name, page, text;
    };
    // Several rows fix limits of plain pattern matching. "&amp;quot;" turns into "&quot;" in the
    // first pass and into a quote in the next, so swapping the passes would change the result. A
    // navbar element opens like nav, but </navbar> does not close it, which is why "Lost"
    // disappears with the menu.
    const std::vector<Case> cases = {
        {"text only in navigation and footer: the title stands twice",
         "<title>Shop</title><meta name='description' content='Cheap shoes'>"
         "<nav>Menu items</nav><footer>Contact</footer>",
         "Shop\nCheap shoes\nShop"},
        {"no title, no description: the body alone", "<p>Just   text</p>", "Just text"},
        {"a description without title", "<meta name=\"description\" content=\"About us\"><p>Hi</p>",
         "About us\nHi"},
        {"only a meta tag whose name stands before its content counts",
         "<meta content=\"Skipped\" name=\"description\"><p>Body</p>", "Body"},
        {"the description ends at the first quote of either kind",
         "<meta name=\"description\" content=\"Tom's beans\"><p>B</p>", "Tom\nB"},
        {"the title is neither decoded nor stripped of tags", "<title>A &amp; <b>B</b></title>",
         "A &amp; <b>B</b>\n\nA & B"},
        {"one pass per entity, &amp; before &quot;", "<p>&amp;amp; and &amp;quot;</p>",
         "&amp; and \""},
        {"other entities stay", "<p>&lt;b&gt; &eacute; &#8364;</p>", "&lt;b&gt; &eacute; &#8364;"},
        {"an unclosed script leaves its code", "<p>Hi</p><script>alert(1)", "Hi alert(1)"},
        {"a name that begins with nav runs to the next closing nav",
         "<p>Start</p><navbar>menu</navbar><p>Lost</p></nav><p>End</p>", "Start End"},
        {"without a closing nav it stays", "<p>Start</p><navbar>menu</navbar><p>Kept</p>",
         "Start menu Kept"},
        {"tags and case of element names", "<SCRIPT type=x>code</SCRIPT><P>Shown</P>", "Shown"},
        {"Unicode white space folds to one blank", "<p>a\u00a0\u3000 b\n\n\tc</p>", "a b c"},
        {"empty page", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(visible_page_text(c.page), c.text) << c.name;
}

// The body's tags and white space are folded by hand loops; they must give what the two
// expressions <[^>]+> and \s+ give, on the cases where hand loops go wrong.
TEST(VisiblePageText, FoldsTagsAndSpacesAsTheExpressionsDo) {
    const Regex tag = Regex::built_in("<[^>]+>");
    const Regex spaces = Regex::built_in("\\s+");
    // Tags become blanks before the runs of white space are folded, so "</p><p>" between two words
    // ends as one blank instead of joining the words or leaving two.
    auto expected_body = [&](const std::string& body) {
        return trim(spaces.replace_all(tag.replace_all(body, " "), " "));
    };
    const std::vector<std::string> bodies = {
        "<>a<>",
        "<<b>c",
        "a<b",
        "x>y<z>w",
        "<a\n>b",
        "a <> <",
        "\u00a0a\u2028b\u2029c\u205f\u3000d\u0085e\u200bf",
        "\xff\xfe<b>\xc3(",
        "\u1680 \u2000\u200a\u202f\t\r\v\f",
        "",
        "<",
        ">",
        "a  b\n\n c",
        "<p>caf\u00e9</p>\u00e9<i>",
    };
    // Both sides get the wrapped page, so a stray "<" runs on into the closing body tag: "a<b"
    // becomes "a<b</body>", where "<b</body>" is one tag, and "a" is left. "<>" has nothing
    // between its brackets, is no tag and stays as text.
    for (const std::string& body : bodies) {
        std::string page = "<body>" + body + "</body>";
        // No title or description: the first two lines are empty and trimmed away.
        EXPECT_EQ(visible_page_text(page), expected_body(page)) << body;
    }
}

} // namespace
} // namespace qv::testing
