/*
 * Holds HTML scanning functions to regular expressions: both run over the same text and must agree
 * on the spans, values or replaced text. The texts are fixed cases plus pieces drawn from
 * generators with constant seeds, so a failure comes back on the next run. Small helpers walk a
 * scanner from match to match as find_all does and bring both sides into one comparable form. The
 * last two tests go through code points instead, since the comparisons rest on white space and
 * letter folding meaning the same to both sides.
 */
#include "platform/html_tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/regex.h"
#include "platform/text.h"

#include <unicode/utf8.h>

namespace qv {
namespace {

// Each scanner is held against the expression it stands for, run by the regex engine, on
// texts drawn from pieces that sit near the edges: names in both cases and folded by the Kelvin
// sign and the long s, names that merely begin a longer one, non-ASCII word and space characters
// right after a name, tags and elements left open, quotes and "=" in every place.
const std::vector<std::string> k_pieces = {
    "<",
    "<",
    "<",
    ">",
    ">",
    "/",
    "</",
    " ",
    "\n",
    "\t",
    "=",
    "\"",
    "'",
    "x",
    "_",
    "1",
    "9",
    "title",
    "TiTlE",
    "titles",
    "</title>",
    "</TITLE>",
    "</ti\xC5\xBFle>",
    "h1",
    "H2",
    "h6",
    "h7",
    "h0",
    "</h1>",
    "</H3>",
    "</h6>",
    "</h7>",
    "</h 1>",
    "script",
    "SCRIPT",
    "\xC5\xBF"
    "cript",
    "scripts",
    "</script>",
    "</\xC5\xBF"
    "cript>",
    "type",
    "TYPE",
    "application/ld+json",
    "APPLICATION/LD+JSON",
    "application/ld+j\xC5\xBFon",
    "application/ld json",
    "meta",
    "link",
    "lin\xE2\x84\xAA",
    "LINK",
    "img",
    "IMG",
    "a",
    "A",
    "abbr",
    "iframe",
    "html",
    "nav",
    "navbar",
    "</nav>",
    "style",
    "</style>",
    "svg",
    "</svg>",
    "noscript",
    "</noscript>",
    "name",
    "content",
    "href",
    "alt",
    "src",
    "\xC3\xA9",     // é, a word character
    "\xC4\xB0",     // İ, which folds to no ASCII letter
    "\xC2\xA0",     // no-break space, white space
    "\xC2\x85",     // next line, white space
    "\xE2\x80\x83", // em space
    "\xE2\x80\xBF", // undertie, connector punctuation: a word character
    "\xCC\x81",     // combining acute, a mark: a word character
    "\xE2\x82\xAC", // euro sign, neither
};

// Pieces are drawn with repetition, and one listed three times, such as "<", comes three times as
// often as one listed once. Reordering or adding to k_pieces changes the drawn texts.
std::string random_text(std::mt19937& random, size_t pieces) {
    std::string text;
    // The generator's output is fixed by the standard while that of std::uniform_int_distribution
    // is not, so the plain remainder gives the same texts with every standard library.
    for (size_t i = 0; i < pieces; ++i) text += k_pieces[random() % k_pieces.size()];
    return text;
}

// Seeds its own generator on each call, so every caller sees the same 6010 texts: the ten fixed
// ones first, then 6000 drawn.
std::vector<std::string> corpus() {
    std::mt19937 random(20261217);
    // Cases that random drawing may miss. In the heading text the closing h2 ends the h1, giving
    // "One", and the h2 left open gives nothing. In the nav text the first closing tag ends the
    // element, so its removal leaves a space, "b" and the last closing tag. "scripttype=" still
    // counts as a JSON-LD script, because the expression needs nothing between the name and
    // "type".
    std::vector<std::string> texts = {
        "",
        "<title>Plain</title>",
        "<meta name=description content=x><meta>",
        "<h1 class=a>One</h2><h2>Two",
        "<script type=\"application/ld+json\">{}</script>",
        "<script src=a.js><script type='application/ld+json'>[1]</SCRIPT>",
        "<scripttype=application/ld+json></script>",
        "<script <script type=application/ld+json>x</script>",
        "<nav><navbar>a</nav>b</nav>",
        "<a\xC3\xA9 href=x><a\xC2\xA0href=y><a\xE2\x82\xAC>",
    };
    for (int i = 0; i < 6000; ++i) texts.push_back(random_text(random, 1 + random() % 40));
    return texts;
}

struct Span {
    size_t begin, end;
    bool operator==(const Span&) const = default;
};

std::vector<Span> regex_spans(const Regex& pattern, const std::string& text, size_t group) {
    std::vector<Span> spans;
    for (const Match& m : pattern.find_all(text)) {
        if (group == 0) {
            spans.push_back({m.begin(), m.end()});
        } else {
            spans.push_back({m.group(group)->begin, m.group(group)->end});
        }
    }
    return spans;
}

template <typename Find> std::vector<Span> scanned_spans(Find&& find) {
    std::vector<Span> spans;
    // Searching on from the end of the last span keeps matches from overlapping: for two adjacent
    // three-byte tags the calls start at 0, 3 and 6, and the last finds nothing. The loop relies
    // on each span ending past the offset it was searched from.
    for (auto span = find(0); span; span = find(span->end))
        spans.push_back({span->begin, span->end});
    return spans;
}

template <typename Find> std::vector<std::pair<Span, Span>> scanned_elements(Find&& find) {
    std::vector<std::pair<Span, Span>> found;
    // Goes on after the closing tag, not after the content, so an opening tag inside an element's
    // content is not reported on its own.
    for (auto e = find(0); e; e = find(e->whole.end))
        found.push_back({{e->whole.begin, e->whole.end}, {e->content.begin, e->content.end}});
    return found;
}

// The content group differs by expression: 1 for title and JSON-LD, 2 for headings, whose group 1
// is the level digit. It may be empty but takes part in every match, so it can be dereferenced.
std::vector<std::pair<Span, Span>> regex_elements(const Regex& pattern, const std::string& text,
                                                  size_t content_group) {
    std::vector<std::pair<Span, Span>> found;
    for (const Match& m : pattern.find_all(text))
        found.push_back(
            {{m.begin(), m.end()}, {m.group(content_group)->begin, m.group(content_group)->end}});
    return found;
}

TEST(HtmlTags, OpeningTagsAreTheExpressionsMatches) {
    // After the name comes either ">" at once or a tail whose first character is neither ">" nor a
    // word character. So "a" followed by " href=x" is a tag, while "abbr" is not, since "b"
    // continues the name. The last entry looks for four names in one pass, so the earliest tag of
    // any of them must win.
    const struct {
        std::initializer_list<std::string_view> names;
        std::string pattern;
    } tags[] = {
        {{"meta"}, "(?is)<meta(?:[^\\w>][^>]*)?>"},
        {{"link"}, "(?is)<link(?:[^\\w>][^>]*)?>"},
        {{"a"}, "(?is)<a(?:[^\\w>][^>]*)?>"},
        {{"script"}, "(?is)<script(?:[^\\w>][^>]*)?>"},
        {{"img", "script", "link", "iframe"}, "(?is)<(?:img|script|link|iframe)(?:[^\\w>][^>]*)?>"},
    };
    for (const auto& tag : tags) {
        const Regex pattern = Regex::built_in(tag.pattern);
        for (const std::string& text : corpus()) {
            const auto scanned = scanned_spans([&](size_t from) -> std::optional<TextSpan> {
                return find_tag(text, from, tag.names);
            });
            ASSERT_EQ(scanned, regex_spans(pattern, text, 0)) << tag.pattern << " in " << text;
        }
    }
}

TEST(HtmlTags, ElementsAreTheExpressionsMatches) {
    // Here the name may run on, unlike in the opening tag test: "[^>]*" lets "titles" open a title
    // element. The lazy group ends the content at the first closing tag.
    const Regex title = Regex::built_in("(?is)<title[^>]*>(.*?)</title>");
    const Regex heading = Regex::built_in("(?is)<h([1-6])[^>]*>(.*?)</h[1-6]>");
    // Either quote may be missing, and they need not pair. "[^>]*" keeps "type" inside one opening
    // tag but does pass over "<", so in the corpus text with "script" opened twice in a row the
    // match begins at the first one.
    const Regex json_ld = Regex::built_in(
        "(?is)<script[^>]*type\\s*=\\s*[\"']?application/ld\\+json[\"']?[^>]*>(.*?)</script>");
    for (const std::string& text : corpus()) {
        ASSERT_EQ(scanned_elements([&](size_t from) { return find_element(text, from, "title"); }),
                  regex_elements(title, text, 1))
            << text;
        ASSERT_EQ(scanned_elements([&](size_t from) { return find_heading(text, from); }),
                  regex_elements(heading, text, 2))
            << text;
        ASSERT_EQ(scanned_elements([&](size_t from) { return find_json_ld(text, from); }),
                  regex_elements(json_ld, text, 1))
            << text;
    }
}

TEST(HtmlTags, DescriptionIsTheExpressionsGroup) {
    // At least one character must stand before name and before content, and name must come first.
    // The value stops at a quote of either kind, so content="it's" gives "it", and content=""
    // gives an empty value, not none.
    const Regex description = Regex::built_in(
        R"re((?is)<meta[^>]+name=["']description["'][^>]+content=["']([^"']*)["'])re");
    std::mt19937 random(29);
    // Whole attributes are among the pieces because k_pieces cannot spell "description": the
    // corpus texts only check that nothing is found.
    const std::vector<std::string> pieces = {"<meta",
                                             "<META",
                                             "<meta",
                                             " ",
                                             ">",
                                             "x",
                                             "\"",
                                             "'",
                                             "=",
                                             "name=\"description\"",
                                             "NAME='DESCRIPTION'",
                                             "name=\"de\xC5\xBF"
                                             "cription\"",
                                             "name=description",
                                             "name=\"desc\"",
                                             "content=\"",
                                             "CONTENT='",
                                             "content=",
                                             "text",
                                             "\xC3\xA9",
                                             "<title>",
                                             "<"};
    std::vector<std::string> texts = corpus();
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (size_t n = 1 + random() % 24; n > 0; --n) text += pieces[random() % pieces.size()];
        texts.push_back(std::move(text));
    }
    size_t found = 0;
    for (const std::string& text : texts) {
        std::optional<Span> expected;
        if (auto match = description.find(text))
            expected = Span{match->group(1)->begin, match->group(1)->end};
        const auto scanned = find_meta_description(text);
        ASSERT_EQ(scanned ? std::optional<Span>(Span{scanned->begin, scanned->end}) : std::nullopt,
                  expected)
            << text;
        found += expected.has_value();
    }
    EXPECT_GT(found, 1000u); // the drawn texts reach the expression's matches often
}

TEST(HtmlTags, RemovedElementsAndTagsAreTheExpressionsReplacements) {
    // The first expression takes "<>" as a tag, the second needs a character inside. From
    // "a<>b<x>c" the flag true must give "a b c" and false "a<>b c".
    const Regex any_tag = Regex::built_in("(?s)<[^>]*>");
    const Regex some_tag = Regex::built_in("<[^>]+>");
    for (std::string_view name : {"script", "nav", "svg", "title"}) {
        // The name goes into the expression unescaped, so it must hold no special characters.
        // Nothing has to end it, so "navbar" opens a nav element too, and an element without its
        // closing tag stays in the text.
        const Regex element = Regex::built_in("(?is)<" + std::string(name) + "[\\s\\S]*?</" +
                                              std::string(name) + ">");
        for (const std::string& text : corpus())
            ASSERT_EQ(without_elements(text, name), element.replace_all(text, " "))
                << name << " in " << text;
    }
    for (const std::string& text : corpus()) {
        ASSERT_EQ(tags_as_spaces(text, true), any_tag.replace_all(text, " ")) << text;
        ASSERT_EQ(tags_as_spaces(text, false), some_tag.replace_all(text, " ")) << text;
    }
}

TEST(HtmlTags, AttributeIsTheExpressionsGroup) {
    std::mt19937 random(17);
    const std::vector<std::string> pieces = {"<img",
                                             " ",
                                             "\t",
                                             "\n",
                                             "/",
                                             "\"",
                                             "'",
                                             "=",
                                             ">",
                                             "alt",
                                             "ALT",
                                             "data-alt",
                                             "src",
                                             "x",
                                             "alts",
                                             "lang",
                                             "xml:lang",
                                             " alt=",
                                             "'v'",
                                             "\xC5\xBF"
                                             "rc",            // the long s folds to s
                                             "\xC2\xA0",      // no-break space, white space
                                             "\xE2\x80\x83",  // em space
                                             "\xC2\x85",      // next line
                                             "\xC3\xA9",      // é
                                             "\xE2\x82\xAC"}; // euro sign
    size_t found = 0;
    for (std::string_view name : {"alt", "src", "lang", "xml:lang"}) {
        // The name counts only at the start or after white space, a quote or a slash, so
        // "data-alt" is not "alt" and "xml:lang" is not "lang". An unquoted value needs at least
        // one character; a quoted one may be empty.
        const Regex pattern = Regex::built_in("(?is)(?:^|[\\s\"'/])" + std::string(name) +
                                              "\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))");
        for (int i = 0; i < 8000; ++i) {
            std::string tag;
            for (size_t n = 1 + random() % 16; n > 0; --n) tag += pieces[random() % pieces.size()];
            std::optional<std::string> expected;
            if (auto match = pattern.find(tag)) {
                // Only one of the three groups takes part in a match. Testing whether it is set,
                // not its length, keeps alt="" apart from a missing attribute.
                for (size_t group = 1; group <= 3 && !expected; ++group)
                    if (match->group(group)) expected = match->group(group)->text;
            }
            const auto scanned = tag_attribute_value(tag, name);
            ASSERT_EQ(scanned ? std::optional<std::string>(*scanned) : std::nullopt, expected)
                << name << " in " << tag;
            found += expected.has_value();
        }
    }
    EXPECT_GT(found, 1000u); // the drawn tags reach the expression's matches often
}

// U8_APPEND_UNSAFE writes without checks and moves length on by one to four bytes, so the buffer
// fits the longest form and callers must skip surrogates and values above 0x10FFFF. U+00A0 becomes
// C2 A0 with length 2.
std::string utf8_of(char32_t c) {
    char buffer[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
    return std::string(buffer, static_cast<size_t>(length));
}

// The attribute reader takes white space outside ASCII as Unicode's White_Space; the engine's
// \s must be that very set, or the reader and the expression would part.
TEST(HtmlTags, WhiteSpaceIsTheEnginesClass) {
    const Regex space = Regex::built_in("^\\s$");
    size_t spaces = 0;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const bool engine = space.is_match(utf8_of(c));
        ASSERT_EQ(is_white_space(c), engine) << "U+" << std::hex << static_cast<uint32_t>(c);
        spaces += engine;
    }
    // Both sides would also agree if neither knew any white space; the total rules that out: 3 +
    // 11 + 5 = 19.
    EXPECT_EQ(spaces,
              19u); // NEL, no-break space, ogham space, U+2000-200A, 2028, 2029, 202F, 205F, 3000
}

// The names fold as the engine folds them: every code point of the Basic Multilingual Plane that
// a case-insensitive ASCII letter matches is that letter in either case, the Kelvin sign for
// "k" or the long s for "s".
TEST(HtmlTags, NamesFoldAsTheEngineFolds) {
    size_t matched = 0;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const Regex pattern = Regex::built_in(std::string("(?i)^") + letter + "$");
        for (char32_t c = 1; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const std::string text = utf8_of(c);
            // The fold must consume the whole character: the Kelvin sign takes three bytes, so for
            // "k" the end must be 3.
            const bool folded = folded_literal_end(text, 0, std::string(1, letter)) == text.size();
            ASSERT_EQ(folded, pattern.is_match(text))
                << letter << " against U+" << std::hex << static_cast<uint32_t>(c);
            matched += folded;
        }
    }
    EXPECT_EQ(matched, 26u * 2 + 2);
}

} // namespace
} // namespace qv
