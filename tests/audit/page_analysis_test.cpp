// What one fetched HTML page says about itself.

#include "audit/page_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::testing {
namespace {

// The slash at the end matters for relative links: "../other/" resolves to /blog/other/ from here,
// but would become /other/ if the address ended in "post".
const char* const k_page_url = "https://example.com/blog/post/";
const char* const k_site_host = "example.com";

// An empty list and a list holding one empty string both give "". The separator is added only once
// there is text, so an empty first item leaves no "|" either.
std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& item : list) out += (out.empty() ? "" : "|") + item;
    return out;
}

// One field of the record as text: lists joined by "|", counts in decimal, flags as 0 or 1.
std::string field(const RoastPage& page, const std::string& name) {
    // Entities are replaced in a fixed order that the cases pin down: `&amp;quot;` ends as a
    // quote, while `&amp;nbsp;` ends as the text `&nbsp;`. That fits `&nbsp;` being replaced
    // before `&amp;`, and `&quot;` after it.
    if (name == "title") return page.title;
    // The last description tag decides, even when it has no content: "One" followed by a tag
    // without content gives "".
    if (name == "meta_description") return page.meta_description;
    // Kept as the page wrote it apart from outer blanks: " /other-page " becomes "/other-page" and
    // is not resolved against the page address.
    if (name == "canonical") return page.canonical;
    // Each robots or googlebot tag adds a blank and its lower-cased content. That is why expected
    // values start with a blank, and why a tag without content gives " " while no tag gives "".
    if (name == "meta_robots") return page.meta_robots;
    // A heading that holds only an image is stored as "[logo] " plus its trimmed alt text, and is
    // dropped when the image has no alt at all. `audit_text_field` turns to the title when the
    // first heading is such a logo.
    if (name == "h1") return joined(page.h1);
    if (name == "h2") return joined(page.h2);
    // Addresses are normalised and listed once, in page order: "/about#team" and "/about" fold
    // into one. The host is lower-cased but the path keeps its case, so /About and /about would
    // stay apart even on one host.
    if (name == "internal_links") return joined(page.internal_links);
    // Types come from top-level objects, array items and `@graph` items. A nested object such as a
    // publisher adds nothing, a type that is not a string is skipped, and a block of invalid JSON
    // does not stop the blocks after it.
    if (name == "schema_types") return joined(page.schema_types);
    if (name == "lang") return page.lang;
    // Title and description come first, then the page text, which holds the title again. That is
    // why "Two words" appears twice in the expected excerpt.
    if (name == "text_excerpt") return page.text_excerpt;
    // Counts the title once and the description not at all: 2 title words and 5 in the paragraph
    // give 7.
    if (name == "word_count") return std::to_string(page.word_count);
    if (name == "images") return std::to_string(page.images);
    // A missing, an empty and a blank alt all count, so of the images b, c, d and e only e, with
    // "ok", is left out.
    if (name == "images_no_alt") return std::to_string(page.images_no_alt);
    if (name == "external_links") return std::to_string(page.external_links);
    // The attribute only has to be present: `hreflang=""` counts, an alternate link without it
    // does not.
    if (name == "hreflang_links") return std::to_string(page.hreflang_links);
    // Only a page served over https can have mixed content, so the http page is expected to give 0
    // for the same kind of image.
    if (name == "mixed_content") return std::to_string(page.mixed_content);
    // The head is searched up to its closing tag. Without `</head>` the count is 0, even with a
    // plain external script.
    if (name == "blocking_scripts") return std::to_string(page.blocking_scripts);
    // Set when a heading lies more than one level below the one before it, as in 2 then 4. Empty
    // headings do not count as a step, so 1, an empty 2, then 3 is a skip. Going back up is not,
    // nor is starting at level 3.
    if (name == "heading_skip") return page.heading_skip ? "1" : "0";
    if (name == "has_viewport") return page.has_viewport ? "1" : "0";
    if (name == "has_og") return page.has_og ? "1" : "0";
    // A misspelt field name has to fail the test, since the returned "" would otherwise match
    // every case that expects an empty value.
    ADD_FAILURE() << "no field " << name;
    return "";
}

// One page and the one field to look at. The cases are filled by position, so the order of the
// members matters.
struct Case {
    std::string name, html, field, expected;
    // Only cases that depend on the address, such as an http page or one that does not parse, give
    // their own.
    std::string page_url = k_page_url;
};

TEST(AnalysePageHtml, SmallPages) {
    // Several cases fix how tags are recognised. A tag ends at its first ">", even inside a quoted
    // value, so a description containing `<b>` has no closed value and gives "". The tag name has
    // to end where expected: `<metadata` and `<meta` followed by an accented letter are no meta
    // tags, while `<meta/name=viewport>` is one, because a slash ends the name.
    const std::vector<Case> cases = {
        // title
        {"the first of two titles", "<title>First</title><title>Second</title>", "title", "First"},
        {"no title", "<p>text</p>", "title", ""},
        {"a title of tags and blanks", "<title> <b> </b>\n</title>", "title", ""},
        {"white space in a title becomes single blanks",
         "<TITLE lang=en>Coffee\n\tbeans&nbsp; and\u00a0more </TITLE>", "title",
         "Coffee beans and more"},
        {"escaped quote and escaped no-break space",
         "<title>&amp;quot;A&amp;quot; &amp;nbsp; B</title>", "title", "\"A\" &nbsp; B"},
        {"the six entities and no others",
         "<title>&lt;b&gt; &#34; &AMP; &#39;&#8217;&rsquo; &quot;</title>", "title",
         "&lt;b&gt; &#34; &AMP; ''' \""},
        // meta tags
        {"the last description wins",
         "<meta name=description content=\"One\"><meta name=\"Description\" content=\"Two "
         "&amp; more  &lt;b&gt;\">",
         "meta_description", "Two & more &lt;b&gt;"},
        {"a tag ends at its first \">\", even inside a value",
         "<meta name=description content=\"Two <b>bold</b>\">", "meta_description", ""},
        {"a last description without content empties it",
         "<meta name=description content=\"One\"><meta name=description>", "meta_description", ""},
        {"robots and googlebot lower-cased in page order",
         "<meta NAME=\"ROBOTS\" CONTENT=\"NOINDEX, Follow\"><meta name=\"x\" content=\"y\">"
         "<meta name='googlebot' content='NoArchive'>",
         "meta_robots", " noindex, follow noarchive"},
        {"no robots tag", "<meta name=\"author\" content=\"Ann\">", "meta_robots", ""},
        {"a robots tag without content", "<meta name=robots>", "meta_robots", " "},
        {"og:image in capitals", "<meta property=\"OG:IMAGE\" content=\"x.png\">", "has_og", "1"},
        {"og:title beside a name", "<meta name=\"t\" property=\"og:title\" content=\"x\">",
         "has_og", "1"},
        {"only og:description", "<meta property=\"og:description\" content=\"x\">", "has_og", "0"},
        {"a viewport", "<meta name=\"viewport\" content=\"width=device-width\">", "has_viewport",
         "1"},
        {"no viewport", "<meta name=\"view\">", "has_viewport", "0"},
        {"a meta-like tag is no meta tag", "<metadata name=viewport>", "has_viewport", "0"},
        {"nor is a tag name running on in a letter", "<meta\u00e9 name=viewport>", "has_viewport",
         "0"},
        {"a slash ends the tag name", "<meta/name=viewport>", "has_viewport", "1"},
        // link tags
        {"canonical in capitals, relative href kept",
         "<link REL=\"Canonical\" href=\" /other-page \">", "canonical", "/other-page"},
        {"canonical among other tokens, the last one wins",
         "<link rel=\"canonical\" href=\"https://example.com/a\">"
         "<link rel=\"alternate canonical\" href=\"https://example.com/b\">",
         "canonical", "https://example.com/b"},
        {"a canonical token is needed", "<link rel=\"noncanonical\" href=\"/x\">", "canonical", ""},
        {"a canonical without href", "<link rel=canonical href=\"/a\"><link rel=canonical>",
         "canonical", ""},
        {"hreflang counts even empty, not without it",
         "<link rel=alternate hreflang=\"\" href=\"/nl\"><link rel=alternate hreflang=en "
         "href=\"/en\"><link rel=alternate href=\"/de\">",
         "hreflang_links", "2"},
        // headings
        {"a logo heading keeps the trimmed alt",
         "<h1><a href=\"/\"><img src=\"logo.png\" alt=\"  Bean Shop  \"></a></h1>", "h1",
         "[logo] Bean Shop"},
        {"a logo heading with an empty alt", "<h1><img src=\"logo.png\" alt=\"\"></h1>", "h1",
         "[logo] "},
        {"a logo heading without alt is ignored", "<h1><img src=\"logo.png\"></h1><h1>Real</h1>",
         "h1", "Real"},
        {"an ignored heading takes no part in the level order",
         "<h1><img src=\"logo.png\"></h1><h3>Sub</h3>", "heading_skip", "0"},
        {"a taken logo heading does", "<h1><img src=\"logo.png\" alt=\"L\"></h1><h3>Sub</h3>",
         "heading_skip", "1"},
        {"a tag inside a heading is a blank", "<h2>two<br>words</h2><h2> </h2>", "h2", "two words"},
        {"levels 3 to 6 are not listed", "<h3>a</h3><h4>b</h4><h1>c</h1><h2>d</h2>", "h1", "c"},
        {"a heading ends at the first closing heading tag", "<h1>A</h2>B</h1><h1>C</h1>", "h1",
         "A|C"},
        {"levels 2 then 4 skip", "<h2>a</h2><h4>b</h4>", "heading_skip", "1"},
        {"levels 1 and 3 around an empty level 2 skip", "<h1>a</h1><h2></h2><h3>b</h3>",
         "heading_skip", "1"},
        {"a first heading of level 3 does not skip", "<h3>a</h3><h4>b</h4>", "heading_skip", "0"},
        {"levels 3 then 2 do not skip", "<h2>a</h2><h3>b</h3><h2>c</h2>", "heading_skip", "0"},
        {"a header element is no heading", "<header>x</header><h1>T</h1>", "h1", "T"},
        // images
        {"images everywhere count",
         "<h1><img src=a alt=A></h1><noscript><img src=b></noscript><img src=c alt=\"\">"
         "<IMG src=d alt=\"   \"><img src=e alt='ok'><imgs src=f>",
         "images", "5"},
        {"empty and blank alts count as missing",
         "<img src=b><img src=c alt=\"\"><img src=d alt=\"   \"><img src=e alt='ok'>",
         "images_no_alt", "3"},
        // anchors
        {"skipped hrefs and other schemes count nowhere",
         "<a href=\"\">x</a><a href=\"#top\">x</a><a href=\"mailto:a@example.com\">x</a>"
         "<a href=\"tel:123\">x</a><a href=\"javascript:void(0)\">x</a>"
         "<a href=\"JAVASCRIPT:void(0)\">x</a><a href=\"ftp://example.com/f\">x</a><a name=x>",
         "internal_links", ""},
        {"skipped hrefs are not external either",
         "<a href=\"mailto:a@other.com\">x</a><a href=\"JAVASCRIPT:alert(1)\">x</a>"
         "<a href=\"ftp://other.com/f\">x</a>",
         "external_links", "0"},
        {"the site with www. in capitals is internal; fragments fold",
         "<a href=\"https://WWW.EXAMPLE.COM/About/\">x</a><a href=\"/about#team\">x</a>"
         "<a href=\"/about\">x</a><a href=\"../other/?utm_source=n\">x</a><a href=\"\">x</a>"
         "<a\nhref=\"/blog/post/\">self</a><abbr href=\"/abbr\">",
         "internal_links",
         "https://www.example.com/About|https://example.com/about|https://example.com/blog/"
         "other|https://example.com/blog/post"},
        {"another subdomain and another host count each time",
         "<a href=\"https://shop.example.com/\">x</a><a href=\"//other.com/a\">x</a>"
         "<a href=\"https://other.com/a\">x</a>",
         "external_links", "3"},
        {"files, feeds and admin pages are neither internal nor external",
         "<a href=\"/files/Guide.PDF\">x</a><a href=\"/blog/feed/\">x</a>"
         "<a href=\"/wp-admin/edit.php\">x</a><a href=\"/style.css?v=2\">x</a>"
         "<a href=\"https://other.com/x.pdf\">x</a>",
         "internal_links", ""},
        {"a page address that does not parse counts no anchor",
         "<a href=\"https://other.com/\">x</a><a href=\"/a\">x</a>", "external_links", "0",
         "not a url"},
        // structured data
        {"@graph items with a type array",
         "<script type=\"application/ld+json\">{\"@graph\": [{\"@type\": [\"Article\", 7, "
         "\"NewsArticle\"]}, {\"@type\": \"WebSite\", \"publisher\": {\"@type\": "
         "\"Organization\"}}]}</script>",
         "schema_types", "Article|NewsArticle|WebSite"},
        {"a top-level array, an invalid block and an unquoted type",
         "<script type='application/ld+json'>[{\"@type\": \"A\"}, {\"@type\": \"B\"}, 3]"
         "</script><script type=\"application/ld+json\">{broken</script>"
         "<SCRIPT TYPE = application/ld+json>{\"@type\": \"C\", \"author\": {\"@type\": "
         "\"Person\"}}</SCRIPT>",
         "schema_types", "A|B|C"},
        {"other scripts are no structured data",
         "<script type=\"text/javascript\">{\"@type\": \"X\"}</script>", "schema_types", ""},
        // language
        {"lang of the first html tag, case kept", "<html lang=\"nl-NL\"><html lang=\"en\">", "lang",
         "nl-NL"},
        {"xml:lang is not lang", "<html xml:lang=\"nl\">", "lang", ""},
        {"no html tag", "<htmlx lang=nl><p lang=nl>", "lang", ""},
        // mixed content
        {"an http page loads nothing mixed", "<img src=\"http://cdn.example.com/a.png\">",
         "mixed_content", "0", "http://example.com/"},
        {"https: images, scripts, frames and any link tag count; anchors do not",
         "<img src=\"http://cdn.example.com/a.png\"><script src=\"http://x.com/a.js\"></script>"
         "<iframe src=\"http://v.com/\"></iframe><link rel=\"canonical\" "
         "href=\"http://example.com/\"><a href=\"http://example.com/\">x</a>"
         "<img src=\"HTTP://cdn.example.com/b.png\"><img src=\"https://cdn.example.com/c.png\">"
         "<link src=\"\" href=\"http://example.com/\">",
         "mixed_content", "4"},
        // render-blocking scripts
        {"only plain external scripts in the head count",
         "<head><script src=\"/a.js\"></script><script src=\"/b.js\" defer></script>"
         "<script async src=\"/c.js\"></script><script type=\"module\" src=\"/d.js\"></script>"
         "<script>inline()</script><script src=\"/e.js\" data-deferred=\"1\"></script>"
         "<script src='/f.js'DEFER></script></HEAD><body><script src=\"/g.js\"></script>",
         "blocking_scripts", "2"},
        {"no closing head tag: nothing counts", "<head><script src=\"/a.js\"></script>",
         "blocking_scripts", "0"},
        // words
        {"words: body, one copy of the title and none of the description",
         "<title>Two words</title><meta name=\"description\" content=\"Three more words\">"
         "<p>one two three four five</p>",
         "word_count", "7"},
        {"the excerpt starts with the title and description lines",
         "<title>Two words</title><meta name=\"description\" content=\"Three more words\">"
         "<p>one two</p>",
         "text_excerpt", "Two words Three more words Two words one two"},
        {"no body text: the words of the title", "<title>Fresh coffee beans</title>", "word_count",
         "3"},
        {"no title and no body", "<html><head></head><body> </body></html>", "word_count", "0"},
    };
    for (const Case& c : cases) {
        const RoastPage page = analyse_page_html(c.html, c.page_url, k_site_host);
        // Does not stop at a mismatch, so one run shows all failing cases by name.
        EXPECT_EQ(field(page, c.field), c.expected) << c.name;
    }
}

// The analysis sees only the HTML and the address, so what comes from the fetch or the link graph
// keeps its default until other code fills it in.
TEST(AnalysePageHtml, LeavesTheFetchAndGraphFieldsEmpty) {
    const RoastPage page = analyse_page_html("<title>T</title>", k_page_url, k_site_host);
    // The page's own address is kept exactly as given, with its final slash, unlike the links
    // found on the page, which lose theirs.
    EXPECT_EQ(page.url, k_page_url);
    EXPECT_EQ(page.final_url, "");
    EXPECT_EQ(page.status, 0);
    // Zero here means not measured yet, although the link graph also uses 0 as the depth of the
    // home page.
    EXPECT_EQ(page.depth, 0u);
    EXPECT_EQ(page.inlinks, 0u);
    EXPECT_EQ(page.html_bytes, 0u);
}

TEST(AnalysePageHtml, ExcerptHoldsFourHundredWords) {
    std::string html = "<p>";
    // Every word is followed by a blank, the last one too, which must not count as another word.
    for (int i = 0; i < 1000; ++i) html += "w" + std::to_string(i) + " ";
    html += "</p>";
    const RoastPage page = analyse_page_html(html, k_page_url, k_site_host);
    // The word count covers the whole text; only the excerpt is limited.
    EXPECT_EQ(page.word_count, 1000u);
    const std::string& excerpt = page.text_excerpt;
    // 400 words on one line have 399 blanks between them.
    EXPECT_EQ(std::count(excerpt.begin(), excerpt.end(), ' '), 399);
    EXPECT_TRUE(excerpt.starts_with("w0 w1 "));
    // Counting starts at w0, so the 400th word is w399. The leading blank makes sure that the
    // whole last word is compared.
    EXPECT_TRUE(excerpt.ends_with(" w399"));
}

TEST(TagAttribute, ReadsOneValue) {
    struct AttributeCase {
        std::string tag, name;
        // `nullopt` means the attribute is absent or has no value, "" that its value is empty. The
        // logo headings need the difference: an empty alt keeps the heading as "[logo] ", a
        // missing one drops it.
        std::optional<std::string> value;
    };
    // Values come back almost raw: outer blanks are trimmed, but inner double blanks and entities
    // such as `&amp;` stay. An unquoted value keeps a final slash, so `alt=Logo/>` gives "Logo/".
    // The name must not be the tail of a longer one, which rules out data-alt and xml:lang, and
    // the first match in the text wins: "href=x" inside a title is found before the real href.
    const std::vector<AttributeCase> cases = {
        {"<img src=a.png alt=Logo>", "alt", "Logo"},
        {"<img alt=Logo/>", "alt", "Logo/"},
        {"<img alt=\" Bean  Shop \">", "alt", "Bean  Shop"},
        {"<img alt='It \"is\"'>", "alt", "It \"is\""},
        {"<img ALT=\"Caps\">", "alt", "Caps"},
        {"<img alt = \"spaced\">", "alt", "spaced"},
        {"<img alt=\"\">", "alt", ""},
        {"<img src=a.png>", "alt", std::nullopt},
        {"<img data-alt=\"x\">", "alt", std::nullopt},
        {"<html xml:lang=\"nl\">", "lang", std::nullopt},
        {"<img/alt=\"slash\">", "alt", "slash"},
        {"<a title=\"see href=x\" href=\"/real\">", "href", "x"},
        {"<meta content=\"&amp;Case\" name=X>", "content", "&amp;Case"},
        {"<img alt>", "alt", std::nullopt},
        {"<img \u017Frc=\"a.png\">", "src", "a.png"}, // the long s folds to s
        {"<IMG SRC=\"a.png\" \u00e9>", "src", "a.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(tag_attribute(c.tag, c.name), c.value) << c.tag;
}

TEST(CleanHtmlText, OneLineOfVisibleText) {
    // Tags turn into blanks, which is where the blanks around "&" come from. Runs of white space,
    // including the line break and the em space, then shrink to one blank and the ends are
    // trimmed.
    EXPECT_EQ(clean_html_text("  <b>Tom</b>&amp;<i>Ann</i>\n\u2003&rsquo;s  "), "Tom & Ann 's");
    EXPECT_EQ(clean_html_text(""), "");
    // A "<" that no ">" follows is ordinary text, not the start of a tag.
    EXPECT_EQ(clean_html_text("a < b"), "a < b");
}

TEST(AuditTextField, FirstHeadingOrTitleBeforeTheFirstDash) {
    struct FieldCase {
        std::string name;
        std::vector<std::string> h1;
        std::string title, expected;
    };
    const std::vector<FieldCase> cases = {
        {"logo heading: the title", {"[logo] Shop", "Second"}, "Beans | Shop", "Beans"},
        {"no heading: the title", {}, "Beans \u2014 Shop | X", "Beans"},
        {"en dash in the heading", {" Roasting \u2013 a guide"}, "T", "Roasting"},
        {"a hyphen does not cut", {"Do-it-yourself roasting"}, "T", "Do-it-yourself roasting"},
        {"nothing at all", {}, "", ""},
        {"cut before the first text", {"| Leading bar"}, "T", ""},
    };
    for (const auto& c : cases) {
        // A fresh page for each case, so no heading or title carries over from the one before.
        RoastPage page;
        page.h1 = c.h1;
        page.title = c.title;
        EXPECT_EQ(audit_text_field(page), c.expected) << c.name;
    }
}

TEST(IsIndexable, StatusAndNoindex) {
    struct IndexCase {
        uint16_t status;
        std::string meta_robots, x_robots_tag;
        bool indexable;
    };
    // Of the statuses tried only 200 is indexable; 0 is what a page holds before a fetch result is
    // stored. A noindex in either the meta tag or the header is enough to exclude the page. The
    // header is tested in capitals and behind a "googlebot:" prefix, while the meta values are
    // already lower-case, as the page analysis stores them.
    const std::vector<IndexCase> cases = {
        {200, " index, follow", "", true},
        {200, "", "", true},
        {301, "", "", false},
        {404, "", "", false},
        {0, "", "", false},
        {200, "", "NOINDEX", false},
        {200, " noindex, follow", "", false},
        {200, " index", "googlebot: noindex", false},
    };
    for (const auto& c : cases) {
        RoastPage page;
        page.status = c.status;
        page.meta_robots = c.meta_robots;
        page.x_robots_tag = c.x_robots_tag;
        // The quotes in the message make empty values and leading blanks visible when a case
        // fails.
        EXPECT_EQ(is_indexable(page), c.indexable)
            << c.status << " '" << c.meta_robots << "' '" << c.x_robots_tag << "'";
    }
}

} // namespace
} // namespace qv::testing
