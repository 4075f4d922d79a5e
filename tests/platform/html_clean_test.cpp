/*
 * Checks clean_article_html from three sides: what it takes out, what it must leave exactly as it
 * was, and how it writes text that needed repair. The first and third groups go through
 * expect_cleaned, which also feeds the output back in and expects no further change. The middle
 * group compares output with input directly. A new tag or attribute on the allowed list therefore
 * belongs in the middle group, and a new refusal in the first.
 */
#include "platform/html_clean.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// `name` does not reach the cleaner; it labels a failure, since many rows share the same
// assertions.
struct Case {
    std::string name;
    std::string html;
    std::string cleaned;
};

void expect_cleaned(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Lasts until the end of this round of the loop, so the label is attached to failures of
        // both comparisons below.
        SCOPED_TRACE(c.name);
        const std::string once = clean_article_html(c.html);
        EXPECT_EQ(once, c.cleaned);
        // What the clean-up writes must read back as itself, or a second reader (the next
        // run, the site) would see a different tree than the one that was checked.
        EXPECT_EQ(clean_article_html(once), once);
    }
}

// Markup is removed in two ways. Some elements go with their content, such as script, iframe,
// textarea, button, svg and template. Others, such as section, span, form and unknown elements,
// lose just their tags and leave the content standing. Moving an element from one group to the
// other changes which text a reader sees.
TEST(HtmlClean, HostileMarkupGoesAndHarmlessTextStays) {
    // Addresses are judged after decoding: " JaVa&#x09;Script&colon;" becomes a scheme with a
    // space, a tab and mixed capitals, and is still recognised as javascript. A refused link
    // leaves its text, while a refused picture disappears along with its alt text. An unclosed
    // script takes the rest of the input with it, here the "b". A refused itemtype goes alone and
    // itemscope stays.
    expect_cleaned({
        {"script", "<p>One<script>alert(1)</script> two</p>", "<p>One two</p>"},
        {"script in capitals, unclosed", "<p>a</p><SCRIPT src=//evil.example/x.js>b", "<p>a</p>"},
        {"event handlers", "<p onclick=\"steal()\">t<img src=\"x.png\" onerror=alert(1)></p>",
         "<p>t<img src=\"x.png\"></p>"},
        {"javascript link", "<a href=\"javascript:alert(1)\">read</a>", "read"},
        {"hidden javascript scheme", "<a href=\" JaVa&#x09;Script&colon;alert(1)\">read</a>",
         "read"},
        {"vbscript link", "<a href='vbscript:msgbox(1)'>read</a>", "read"},
        {"data link", "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">read</a>", "read"},
        {"svg data picture", "<p><img src=\"data:image/svg+xml;base64,PHN2Zz4=\">x</p>",
         "<p>x</p>"},
        {"script picture", "<img src=\"javascript:alert(1)\" alt=\"a\">", ""},
        {"iframe and frames", "<iframe src=\"https://evil.example\">t</iframe><p>x</p><frameset>",
         "<p>x</p>"},
        {"form and inputs",
         "<form action=\"https://evil.example\"><p>Password</p><input name=\"pw\"><textarea>"
         "t</textarea><select><option>o</option></select><button>Go</button></form>",
         "<p>Password</p>"},
        {"object and embed",
         "<object data=\"x.swf\"><param name=\"a\" value=\"b\">fallback</object><embed "
         "src=\"x.swf\">",
         ""},
        {"style element and attribute",
         "<style>p{display:none}</style><p style=\"color:red\">t</p>", "<p>t</p>"},
        {"svg and mathml",
         "<svg onload=\"alert(1)\"><circle/><text>s</text></svg><math><mi>m</mi>"
         "</math>",
         ""},
        {"base, meta and link",
         "<base href=\"https://evil.example/\"><meta http-equiv=\"refresh\" "
         "content=\"0;url=https://evil.example\"><link rel=\"stylesheet\" href=\"x.css\">t",
         "t"},
        {"template, noscript, title",
         "<template><p>x</p></template><noscript><p>y</p></noscript>"
         "<title>z</title>t",
         "t"},
        {"comments", "<p>a<!-- <script>alert(1)</script> -->b</p>", "<p>ab</p>"},
        {"markup inside an attribute value", "<p title=\"</p><script>alert(1)</script>\">t</p>",
         "<p title=\"&lt;/p&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">t</p>"},
        {"harmless wrappers keep their text",
         "<section><span class=\"x\" onmouseover=\"y()\">kept</span> <my-card>too</my-card>"
         "</section>",
         "kept too"},
        {"document wrapper", "<html><body onload=\"x()\"><p>t</p></body></html>", "<p>t</p>"},
        {"schema type must be a web address",
         "<div itemscope itemtype=\"javascript:alert(1)\">t</div>", "<div itemscope>t</div>"},
        {"attributes outside the list", "<p id=\"x\" data-x=\"1\" align=\"left\">t</p>",
         "<p>t</p>"},
    });
}

// Guards the markup that the cleaner must not disturb. Byte equality is stricter than an equal
// tree: rewriting quotes, entities or the order of attributes would already fail.
TEST(HtmlClean, TheProgramsOwnMarkupComesBackByteForByte) {
    // Several rows hold two spellings of one thing, and both must survive: <br> and <br />, target
    // before rel and after it, &#039; and a bare & in "AT&T". A table without tbody must not gain
    // one, although an HTML parser adds it to the tree. Inline PNG data is kept here, whereas SVG
    // data is refused above. An id stays on div and h2, whereas the earlier group drops it from p.
    // The last row has no tags at all, just text with bracketed marks.
    const std::vector<std::string> kept = {
        // The FAQ block with its microdata, as the writing prompts and the receivers write it.
        "<div class=\"faq-section\" itemscope itemtype=\"https://schema.org/FAQPage\"><div "
        "id=\"faq-1\" itemscope itemprop=\"mainEntity\" itemtype=\"https://schema.org/Question\">"
        "<h3 itemprop=\"name\">Burr or blade?</h3><div itemscope itemprop=\"acceptedAnswer\" "
        "itemtype=\"https://schema.org/Answer\"><p itemprop=\"text\">Burr, <a "
        "href=\"https://example.com/burr\">always</a>.</p></div></div></div>",
        // A figure with an inline picture; alt and caption escaped as the images step does.
        "\n<figure class=\"article-image\"><img src=\"data:image/png;base64,iVBORw0KGgo=\" "
        "alt=\"Burr &amp; blade &quot;grinders&quot;\" loading=\"lazy\" /><figcaption>Tom&#039;s "
        "&lt;best&gt; grinder</figcaption></figure>\n",
        "<figure class=\"article-image\"><img src=\"https://img.example/a.jpg\" alt=\"\" "
        "loading=\"lazy\" /></figure>",
        // Links as the source, polish and link-check steps write them.
        "<p>See <a href=\"https://coffee.example/burr\" target=\"_blank\" rel=\"noopener "
        "nofollow\">the test</a>, <a href=\"https://coffee.example/x?a=1&amp;b=2\" "
        "rel=\"nofollow noopener\" target=\"_blank\">this</a>, <a href=\"/grinders\">ours</a>, "
        "<a href=\"#faq\" title=\"FAQ\">questions</a>, <a href=\"mailto:a@b.example\">mail</a> "
        "and <a href=\"//cdn.example/x\">that</a>.</p>",
        "<p class=\"featured-snippet\">A short answer&nbsp;first.</p>",
        "<p>Cite <source name=\"WHO\" query=\"WHO sodium guideline\"/> here.</p>",
        "<h1>Title</h1><h2 id=\"kiezen\">Kiezen</h2><h3>Sub</h3><h4>a</h4><h5>b</h5><h6>c</h6>",
        "<ul><li>One</li><li><strong>Two</strong> and <em>three</em></li></ul><ol start=\"3\">"
        "<li>x</li></ol><dl><dt>t</dt><dd>d</dd></dl>",
        "<table><caption>Prices</caption><thead><tr><th scope=\"col\">Model</th><th>Price</th>"
        "</tr></thead><tbody><tr><td colspan=\"2\">&euro; 80</td></tr></tbody></table>",
        "<table><tr><td>rows without tbody</td></tr></table>",
        "<blockquote cite=\"https://who.example/\"><p>Quote</p></blockquote><p>a<br>b<br />c</p>"
        "<hr>",
        "<details><summary itemprop=\"name\">Why?</summary><p>Because.</p></details>",
        "<pre><code>a &lt; b</code></pre><p><b>b</b> <i>i</i> <u>u</u> <s>s</s> <mark>m</mark> "
        "<small>s</small> H<sub>2</sub>O x<sup>2</sup> <abbr title=\"abbr\">a</abbr> "
        "<cite>c</cite> <del>d</del> <ins>i</ins> <time datetime=\"2025-01-01\">t</time></p>",
        "[PRODUCT_BLOCK: Grinder X] [[ check this ]] [F1] AT&T 5 &gt; 3",
    };
    // The whole input serves as the trace, as these rows have no names.
    for (const std::string& html : kept) {
        SCOPED_TRACE(html);
        EXPECT_EQ(clean_article_html(html), html);
    }
}

// The counterpart of the byte-for-byte group: these inputs cannot be copied as they stand, so the
// expected text shows the form in which they are written instead.
TEST(HtmlClean, TextAndAttributesAreWrittenEscapedWhereTheSourceWasNotPlain) {
    // An HTML parser drops one line break straight after <pre>, so the two in the source mean one
    // in the content, and both must be written or each cleaning would lose one. A stray </foo>
    // splits the text, yet the &amp; behind it must not be escaped twice. The byte ff becomes
    // U+FFFD, the bytes ef bf bd; its literal is split so that the escape does not swallow the
    // "b".
    expect_cleaned({
        {"a bare less-than in text", "<p>1 < 2 > 0</p>", "<p>1 &lt; 2 &gt; 0</p>"},
        {"single-quoted and unquoted values", "<p class='a\"b' title=plain>t</p>",
         "<p class=\"a&quot;b\" title=\"plain\">t</p>"},
        {"a value without quotes", "<a href=/x?a=1&b=2>t</a>", "<a href=\"/x?a=1&amp;b=2\">t</a>"},
        {"unclosed elements are closed", "<p>a<b>b", "<p>a<b>b</b></p>"},
        {"an ignored tag inside a text run", "<p>a</foo>&amp;b</p>", "<p>a&amp;b</p>"},
        {"a line break the parser would eat", "<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
        {"ill-formed UTF-8",
         "<p>a\xff"
         "b</p>",
         "<p>a\xEF\xBF\xBD"
         "b</p>"},
        {"empty", "", ""},
    });
}

} // namespace
} // namespace qv
