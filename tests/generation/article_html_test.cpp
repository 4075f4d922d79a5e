/*
 * Checks the HTML work done on articles: stripping and cleaning model output, reading FAQ items
 * from markup, setting link rel values and unwrapping repeated links. Those tests are tables of
 * input and exact expected text. The StoredArticles tests use a real store in a temporary folder,
 * and open it again to play a later program start for the FAQ backfill; they also cover unique
 * slugs and the link setting.
 */
#include "generation/article_html.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fakes/db_rows.h"
#include "fakes/temp_folder.h"
#include "records/html_text.h"
#include "store/startup.h"
#include "store/store.h"

namespace qv {
namespace {

using testing::TempFolder;

// One row of a table test. `name` goes into SCOPED_TRACE, so a failure says which row it was, and
// the EXPECT checks let the remaining rows run.
struct TextCase {
    std::string name;
    std::string input;
    std::string expected;
};

// A tag turns into a blank, so words on both sides of a break do not run together; runs of blanks
// then shrink to one and the ends are trimmed. A "<" that opens no tag stays, and entities are not
// decoded.
TEST(ArticleHtml, StripTagsBlanksTagsAndCollapsesWhiteSpace) {
    const std::vector<TextCase> cases = {
        {"a break", "a<br>b", "a b"},
        {"a blank paragraph", "  <p>   </p>  ", ""},
        {"a lone less-than sign", "a < b", "a < b"},
        {"entities stay", "<b>A&amp;B</b>", "A&amp;B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_tags(c.input), c.expected);
    }
}

// The wrapper tags go whatever attributes html and body carry, while a head is dropped with its
// content only when its tag is bare. A head with attributes loses just its meta tags, so its title
// is still there for the next cleaning step to deal with.
TEST(ArticleHtml, CleanReturnedHtmlRemovesTheDocumentWrapper) {
    const std::vector<TextCase> cases = {
        {"a whole document",
         "<!DOCTYPE html>\n<html lang=\"nl\"><head><meta charset=\"utf-8\"><title>x</title>"
         "</head><body class=\"a\">\n<p>Hi</p>\n</body></html>\n",
         "<p>Hi</p>"},
        {"a head with attributes stays, its meta tags go",
         "<head data-x=\"1\"><meta name=\"a\"><title>T</title></head><p>x</p>",
         "<head data-x=\"1\"><title>T</title></head><p>x</p>"},
        {"a plain head in capitals goes", "<HEAD>h</HEAD>rest", "rest"},
        {"body content stays", "<body><h2>A</h2><p>B</p></body>", "<h2>A</h2><p>B</p>"},
        {"an article without wrapper", "  <p>plain</p>  ", "<p>plain</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_returned_html(c.input), c.expected);
    }
}

// Runs both steps in one call. In the first row the head's script leaves with the head, and the
// body's script has to be removed by the second step. Event attributes such as onclick go, while
// the element and its href stay.
TEST(ArticleHtml, CleanModelArticleRemovesTheWrapperThenTheUnsafeMarkup) {
    const std::vector<TextCase> cases = {
        {"a whole document with a script in its body",
         "<!DOCTYPE html><html><head><script>alert(1)</script></head><body onload=\"x()\">\n"
         "<p>Hi</p>\n<script>alert(2)</script></body></html>\n",
         "<p>Hi</p>"},
        // clean_returned_html keeps a head with attributes; its title is no article text.
        {"a head with attributes", "<head data-x=\"1\"><title>T</title></head><p>x</p>",
         "<p>x</p>"},
        {"an article without wrapper", "  <p><a href=\"/a\" onclick=\"x()\">plain</a></p>  ",
         "<p><a href=\"/a\">plain</a></p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_model_article(c.input), c.expected);
    }
}

// For fields that hold plain text: script and style elements go together with their content, other
// tags go but leave their text. Unlike strip_tags, which returns "a < b" unchanged, a bare "<"
// comes back as an entity; entities already there are not escaped a second time.
TEST(ArticleHtml, ModelTextFieldsLoseTheirTagsAndScriptText) {
    const std::vector<TextCase> cases = {
        {"tags", "Best <b>coffee</b> grinders", "Best coffee grinders"},
        {"script and its text", "<script>alert(1)</script>Grinders<img src=x onerror=alert(1)>",
         "Grinders"},
        {"style text", "<style>h1{}</style> Grinders ", "Grinders"},
        {"entities stay as written", "Tom &amp; Jerry&#039;s \"mill\"",
         "Tom &amp; Jerry&#039;s \"mill\""},
        // A bare "<" is written escaped, so no later reader can take it for the start of a tag.
        {"a bare less-than", "5 < 10 tips", "5 &lt; 10 tips"},
        {"plain text", "Best grinders", "Best grinders"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model_plain_text(c.input), c.expected);
    }
}

// Questions become plain text and answers keep harmless markup. A javascript: link loses its
// anchor but not its words, so "grounds" remains. Other keys such as position pass through, a
// loose string in the list is treated as plain text, and a number is left as it is. The blank in
// "burr ?" is what the closing b tag turned into.
TEST(ArticleHtml, ModelFaqItemsKeepTheirShapeWithCleanAnswersAndPlainQuestions) {
    const Json items = Json::parse(R"([
        {"question": "<script>x()</script>Why <b>burr</b>?",
         "answer": "<b onclick=\"x()\">Even</b> <a href=\"javascript:x()\">grounds</a>, <a href=\"https://a.example/\">see</a>",
         "position": 1},
        "<i>loose</i> text",
        7
    ])");
    const Json expected = Json::parse(R"([
        {"question": "Why burr ?",
         "answer": "<b>Even</b> grounds, <a href=\"https://a.example/\">see</a>",
         "position": 1},
        "loose text",
        7
    ])");
    EXPECT_EQ(clean_model_faq_items(items), expected);
}

// One question and answer in schema.org markup, for the tests below. The arguments go in
// unescaped, so a test can put tags inside either.
std::string qa(const std::string& q, const std::string& a) {
    return "<div itemscope itemprop=\"mainEntity\"><h3 itemprop=\"name\">" + q +
           "</h3><div itemprop=\"acceptedAnswer\"><p itemprop=\"text\">" + a + "</p></div></div>";
}

// An answer belongs to the latest question before it that has none yet, so a second answer in a
// row is ignored and a question followed by another question is dropped. Pairs with an empty
// question or answer are left out. The question loses its tags, the answer keeps them. Reading
// starts at "faq-section" where the page has one, else at "FAQPage", else at the beginning.
TEST(ArticleHtml, FaqItemsPairEachQuestionWithTheFirstAnswerAfterIt) {
    struct Case {
        std::string name;
        std::string html;
        std::vector<FaqItem> expected;
    };
    const std::vector<Case> cases = {
        {"the usual markup",
         "<section class=\"faq-section\">" + qa("Is it <em>safe</em>?", "Yes.") +
             qa("How long?", "Two <a href=\"/x\">days</a>.") + "</section>",
         {{"Is it safe ?", "Yes."}, {"How long?", "Two <a href=\"/x\">days</a>."}}},
        {"questions before FAQPage are ignored",
         qa("Early?", "No.") + "<div itemtype=\"https://schema.org/FAQPage\">" +
             qa("Late?", "Yes.") + "</div>",
         {{"Late?", "Yes."}}},
        {"faq-section wins over an earlier FAQPage",
         "FAQPage" + qa("A?", "a") + "<div class=\"faq-section\">" + qa("B?", "b") + "</div>",
         {{"B?", "b"}}},
        {"an answer of tags and blanks only",
         qa("Empty?", " <br> ") + qa("Full?", "Yes"),
         {{"Full?", "Yes"}}},
        {"the answer keeps its tags and loses its blanks",
         qa("Bold?", "  <b>Yes</b>  "),
         {{"Bold?", "<b>Yes</b>"}}},
        {"two answers in a row keep the first",
         "<h2 itemprop='name'>Q?</h2><p itemprop='text'>first</p><p itemprop='text'>second</p>",
         {{"Q?", "first"}}},
        {"a question without an answer before the next question",
         "<summary itemprop=\"name\">Lonely?</summary><h4 itemprop=\"name\">Next?</h4>"
         "<div itemprop = \"text\">answer</div>",
         {{"Next?", "answer"}}},
        {"an empty question", qa(" <i></i> ", "x"), {}},
        {"no markup at all", "<p>Nothing here</p>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_faq_items(c.html), c.expected);
    }
    // The stored text form puts answer before question, escapes quotes and writes é as itself. The
    // start-up tests below compare with text in this same form.
    EXPECT_EQ(faq_items_text({{"Q \"1\"", "<b>é</b>"}, {"Q2", "A2"}}),
              "[{\"answer\":\"<b>\u00e9</b>\",\"question\":\"Q \\\"1\\\"\"},"
              "{\"answer\":\"A2\",\"question\":\"Q2\"}]");
    EXPECT_EQ(faq_items_text({}), "[]");
}

// A changed link gets one rel attribute, placed last, with the other tokens first in lower case,
// then noopener, then nofollow if asked for. With Omit an existing nofollow is taken out:
// "Sponsored NOFOLLOW" becomes "sponsored noopener".
TEST(ArticleHtml, LinkRelMarksOutboundLinksOnly) {
    const std::string domain = "https://www.example.com/";
    struct Case {
        std::string name;
        std::string html;
        Nofollow nofollow;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a plain outbound link", R"(<a href="https://other.com/x">t</a>)", Nofollow::Add,
         R"(<a href="https://other.com/x" rel="noopener nofollow">t</a>)"},
        {"a plain outbound link, followed", R"(<a href="https://other.com/x">t</a>)",
         Nofollow::Omit, R"(<a href="https://other.com/x" rel="noopener">t</a>)"},
        {"own host, subdomain and a longer host that holds it",
         R"(<a href="https://example.com/a">1</a><a href='http://blog.example.com'>2</a>)"
         R"(<a href="https://example.com.evil.net/">3</a>)",
         Nofollow::Add,
         R"(<a href="https://example.com/a">1</a><a href='http://blog.example.com'>2</a>)"
         R"(<a href="https://example.com.evil.net/">3</a>)"},
        {"capital scheme, relative and mail links",
         R"(<a href="HTTPS://other.com">1</a><a href="/x">2</a><a href="mailto:a@b.c">3</a>)",
         Nofollow::Add,
         R"(<a href="HTTPS://other.com">1</a><a href="/x">2</a><a href="mailto:a@b.c">3</a>)"},
        {"self-closing tag", R"(<a href="https://o.com"/>)", Nofollow::Add,
         R"(<a href="https://o.com" rel="noopener nofollow"/>)"},
        {"each token once, in the fixed order",
         R"(<a href="https://o.com" rel="nofollow noopener">t</a>)", Nofollow::Add,
         R"(<a href="https://o.com" rel="noopener nofollow">t</a>)"},
        {"other tokens kept, lower-cased",
         R"(<a href="https://o.com" rel="Sponsored NOFOLLOW">t</a>)", Nofollow::Add,
         R"(<a href="https://o.com" rel="sponsored noopener nofollow">t</a>)"},
        {"other tokens kept, followed", R"(<a href="https://o.com" rel="Sponsored NOFOLLOW">t</a>)",
         Nofollow::Omit, R"(<a href="https://o.com" rel="sponsored noopener">t</a>)"},
        {"rel before href moves to the end", R"(<a rel='ugc' href="https://o.com" class="x">t</a>)",
         Nofollow::Add, R"(<a href="https://o.com" class="x" rel="ugc noopener nofollow">t</a>)"},
        {"no href", R"(<a name="top">t</a>)", Nofollow::Add, R"(<a name="top">t</a>)"},
        {"not an anchor", R"(<abbr title="https://o.com">t</abbr>)", Nofollow::Add,
         R"(<abbr title="https://o.com">t</abbr>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply_link_rel(c.html, domain, c.nofollow), c.expected);
    }
    // Without an own host every web link is outbound; letter case of the host counts.
    EXPECT_EQ(apply_link_rel(R"(<a href="https://example.com">t</a>)", "", Nofollow::Omit),
              R"(<a href="https://example.com" rel="noopener">t</a>)");
    EXPECT_EQ(apply_link_rel(R"(<a href="https://example.com">t</a>)", "http://Example.com",
                             Nofollow::Omit),
              R"(<a href="https://example.com" rel="noopener">t</a>)");
    EXPECT_EQ(apply_link_rel("no links", domain, Nofollow::Add), "no links");
}

TEST(ArticleHtml, RepeatedLinksInOneParagraphBecomeText) {
    const std::vector<TextCase> cases = {
        {"case and trailing slash make no difference",
         R"(<p>See <a href="https://x.com/A/">one</a> and <a href="https://X.com/a">two <b>b</b></a>.</p>)",
         R"(<p>See <a href="https://x.com/A/">one</a> and two <b>b</b>.</p>)"},
        {"different paragraphs keep their links",
         R"(<p><a href="https://x.com/a">1</a></p><li class="i"><a href="https://x.com/a/">2</a></li>)",
         R"(<p><a href="https://x.com/a">1</a></p><li class="i"><a href="https://x.com/a/">2</a></li>)"},
        {"text outside the blocks is not touched",
         R"(<a href="https://x.com">1</a><a href="https://x.com">2</a><pre><a href="https://x.com">3</a><a href="https://x.com">4</a></pre>)",
         R"(<a href="https://x.com">1</a><a href="https://x.com">2</a><pre><a href="https://x.com">3</a><a href="https://x.com">4</a></pre>)"},
        {"different targets stay",
         R"(<li><a href="https://a.com">a</a><a href="https://b.com">b</a><a href='https://a.com//'>c</a></li>)",
         R"(<li><a href="https://a.com">a</a><a href="https://b.com">b</a>c</li>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(links_in_paragraphs(c.input), c.expected);
    }
}

// A store in a fresh folder for each test. Calling open() again stands for the next program start
// on the same files, with the rows the test has written so far.
class StoredArticles : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    // Opens the folder as start-up does, with the FAQ backfill hooked in.
    void open() {
        // Lets go of the previous store before the same folder is opened again.
        db.reset();
        OpenHooks hooks;
        hooks.backfill_faq_items = backfill_faq_items;
        auto opened = open_store(dir.path(), system_clock(), hooks);
        ASSERT_TRUE(opened.ok()) << opened.error();
        db = *opened;
    }
    // Used for updates and deletes as well; the result matters only after an insert, where the
    // tests take it as the new row's id.
    int64_t sql(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return testing::insert_row(*db, text, params);
    }
    std::string faq_of(int64_t id) {
        auto held = db->lock();
        auto r = query_json_rows(held, "SELECT faq_items FROM articles WHERE id=?1", {id});
        // "?" stands for a failed read or a missing row; it matches no expected list, so the
        // comparison fails instead of passing by accident.
        return r.ok() && !r->empty() ? (*r)[0]["faq_items"].get<std::string>() : "?";
    }
    int64_t site = 0;
    // Declared before `db`, so the fixture lets go of the database before the folder is removed.
    TempFolder dir;
    std::shared_ptr<Db> db;
};

// SetUp has already run the backfill once, on a store without articles. The rows written here are
// therefore new to the second open(), which must fill the two without items and leave existing
// items alone.
TEST_F(StoredArticles, StartUpFillsTheFaqListsOfOldArticles) {
    site = sql("INSERT INTO sites (name) VALUES ('S')");
    const std::string markup = "<div class=\"faq-section\">" + qa("Why?", "Because.") + "</div>";
    const int64_t empty_list =
        sql("INSERT INTO articles (site_id, title, content) VALUES (?1,'a',?2)", {site, markup});
    const int64_t empty_text =
        sql("INSERT INTO articles (site_id, title, content, faq_items) VALUES (?1,'b',?2,'')",
            {site, markup});
    const int64_t has_items =
        sql("INSERT INTO articles (site_id, title, content, faq_items) VALUES (?1,'c',?2,?3)",
            {site, markup, R"([{"question":"Old?","answer":"Kept."}])"});
    const int64_t no_markup =
        sql("INSERT INTO articles (site_id, title, content) VALUES (?1,'d','<p>Why? Because.</p>')",
            {site});
    // Has an itemprop attribute, unlike the row before, but no question and answer to read from
    // it.
    const int64_t unreadable =
        sql("INSERT INTO articles (site_id, title, content) VALUES (?1,'e','<p itemprop=x>q</p>')",
            {site});
    open();
    const std::string filled = R"([{"answer":"Because.","question":"Why?"}])";
    EXPECT_EQ(faq_of(empty_list), filled);
    EXPECT_EQ(faq_of(empty_text), filled);
    EXPECT_EQ(faq_of(has_items), R"([{"question":"Old?","answer":"Kept."}])");
    EXPECT_EQ(faq_of(no_markup), "[]");
    EXPECT_EQ(faq_of(unreadable), "[]");
}

TEST_F(StoredArticles, LaterStartsLookOnlyAtArticlesAddedSince) {
    site = sql("INSERT INTO sites (name) VALUES ('S')");
    const std::string markup = "<div class=\"faq-section\">" + qa("Why?", "Because.") + "</div>";
    const int64_t old_article =
        sql("INSERT INTO articles (site_id, title, content) VALUES (?1,'a',?2)", {site, markup});
    open();
    const std::string filled = R"([{"answer":"Because.","question":"Why?"}])";
    EXPECT_EQ(faq_of(old_article), filled);
    // Looked at once: the owner's emptied list stays empty; a new article still gets its list.
    sql("UPDATE articles SET faq_items='[]' WHERE id=?1", {old_article});
    const int64_t new_article =
        sql("INSERT INTO articles (site_id, title, content) VALUES (?1,'b',?2)", {site, markup});
    open();
    EXPECT_EQ(faq_of(old_article), "[]");
    EXPECT_EQ(faq_of(new_article), filled);
    // A file whose mark is gone is looked at whole again, as before the mark.
    sql("DELETE FROM start_marks");
    open();
    // Without the mark, a list emptied on purpose looks the same as one that was never filled, so
    // it is filled again.
    EXPECT_EQ(faq_of(old_article), filled);
}

// slug_in_use returns a slug that is free on the site, not a yes or no: the wanted one if
// possible, else the first free one with -1, -2 and so on. An empty slug starts from "artikel".
TEST_F(StoredArticles, SlugsAreMadeUniquePerSite) {
    site = sql("INSERT INTO sites (name) VALUES ('S')");
    const int64_t other = sql("INSERT INTO sites (name) VALUES ('O')");
    // Takes the lock for one call and releases it on return, so it is not held while `add` writes
    // the next row.
    auto slug_for = [&](std::string_view slug, std::optional<ArticleId> ignore = std::nullopt) {
        auto held = db->lock();
        return slug_in_use(held, SiteId(site), slug, ignore);
    };
    auto add = [&](int64_t on, const std::string& slug) {
        return sql("INSERT INTO articles (site_id, title, slug) VALUES (?1,'t',?2)", {on, slug});
    };
    EXPECT_EQ(slug_for(""), "artikel");
    add(site, "artikel");
    EXPECT_EQ(slug_for(""), "artikel-1");
    const ArticleId own(add(site, "slug"));
    EXPECT_EQ(slug_for("slug"), "slug-1");
    add(site, "slug-1");
    EXPECT_EQ(slug_for("slug"), "slug-2");
    // The article's own row does not count against it, so saving it again keeps "slug" although
    // that row holds it.
    EXPECT_EQ(slug_for("slug", own), "slug");
    // A slug used on another site does not block it on this one.
    add(other, "elsewhere");
    EXPECT_EQ(slug_for("elsewhere"), "elsewhere");
}

// Only the exact text "dofollow" turns nofollow off. Other capitals, a trailing blank, an empty
// value and a missing setting all keep it on.
TEST_F(StoredArticles, ExternalLinksAreNofollowUnlessTheSettingSaysDofollow) {
    struct Case {
        std::optional<std::string> value;
        bool nofollow;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true}, {"", true},         {"nofollow", true},
        {"dofollow", false},  {"DoFollow", true}, {"dofollow ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(none)"));
        auto held = db->lock();
        // Clears the value of the row before, so that the case without a value really has no
        // setting stored.
        ASSERT_TRUE(execute(held, "DELETE FROM settings WHERE key='external_link_rel'").ok());
        if (c.value) {
            ASSERT_TRUE(set_setting(held, "external_link_rel", *c.value).ok());
        }
        EXPECT_EQ(external_links_nofollow(held), c.nofollow);
    }
}

} // namespace
} // namespace qv
