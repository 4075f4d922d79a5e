// Reading the image plan in the shapes models give it, and the HTML toolkit that places
// pictures.

#include "images/image_plan.h"

#include <gtest/gtest.h>

#include "images/generic_image_plan.h"

namespace qv {
namespace {

// The plan's search terms may come as a text, a list, an object or something unusable. Whatever
// the shape, the reader trims the texts and yields a query and a fallback; null, numbers and truth
// values give two empty texts, not an error.
TEST(ImagePlan, EveryShapeAModelGivesReadsIntoOnePlan) {
    struct Row {
        const char* name;
        Json value;
        std::string query, fallback;
    };
    // Blanks are treated differently by shape. In a bare list the position counts, so {"", "b"}
    // gives an empty query and the fallback "b". In the queries member blanks are passed over, so
    // "first" and "second" are taken. Once pixabay_query is present, queries is not consulted even
    // for the fallback.
    const std::vector<Row> rows = {
        {"text", Json("  coffee beans \n"), "coffee beans", ""},
        {"list", Json{"a", "b", "c"}, "a", "b"},
        {"list with empty first", Json{"", "b"}, "", "b"},
        {"queries with blanks", Json{{"queries", {"", "first", "  ", "second"}}}, "first",
         "second"},
        {"pixabay_query hides queries", Json{{"pixabay_query", "main"}, {"queries", {"x", "y"}}},
         "main", ""},
        {"query as one text", Json{{"query", "one"}}, "one", ""},
        {"pixabay_query list skips a number",
         Json{{"pixabay_query", {3, " word "}}, {"pixabay_fallback_query", "fb"}}, "word", "fb"},
        {"null", Json(), "", ""},
        {"number", Json(4), "", ""},
        {"truth", Json(true), "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ImagePlan plan = read_image_plan(row.value);
        EXPECT_EQ(plan.query, row.query);
        EXPECT_EQ(plan.fallback_query, row.fallback);
    }
}

TEST(ImagePlan, BodyPromptsKeepTheirPositionsAndOtherMembersFallBack) {
    // Each item keeps its index, since captions are matched by position. The object without a
    // prompt lends its caption as one, and the 7 becomes an empty text so that "p4" stays at index
    // 3. A single text for body_captions is read as a list of one, and the member prompt supplies
    // the featured prompt.
    const ImagePlan plan = read_image_plan(
        Json{{"body_prompts",
              {Json{{"prompt", " p1 "}}, Json{{"caption", "only caption"}}, Json(7), Json("p4")}},
             {"body_captions", "one caption"},
             {"category", "food"},
             {"prompt", "featured"}});
    EXPECT_EQ(plan.body_prompts, (std::vector<std::string>{"p1", "only caption", "", "p4"}));
    EXPECT_EQ(plan.body_captions, (std::vector<std::string>{"one caption"}));
    EXPECT_EQ(plan.category, "food");
    EXPECT_EQ(plan.featured_prompt, "featured");
}

TEST(ImageHtml, FigureMarkupEscapesItsTexts) {
    // Address and alt text stand inside double quotes, so & and " must be escaped in both; an
    // unescaped quote would end the attribute early. An empty caption leaves out the figcaption
    // element altogether.
    EXPECT_EQ(figure_html("https://x.test/a.jpg?a=1&b=2", "Tom & \"Jerry\"", ""),
              "\n<figure class=\"article-image\"><img src=\"https://x.test/a.jpg?a=1&amp;b=2\" "
              "alt=\"Tom &amp; &quot;Jerry&quot;\" loading=\"lazy\" /></figure>\n");
    EXPECT_EQ(figure_html("s", "a", "<it's>"),
              "\n<figure class=\"article-image\"><img src=\"s\" alt=\"a\" loading=\"lazy\" />"
              "<figcaption>&lt;it&#039;s&gt;</figcaption></figure>\n");
}

TEST(ImageHtml, CountsPictureTagsAndFindsEligibleSections) {
    // The tag name is matched in either case and must end after img: a blank, a line break, a
    // slash or > may follow, but <imgx> and <img2> are other tags.
    EXPECT_EQ(count_img_tags("<IMG src=a><img/><img\nsrc=b><imgx><img2>"), 3u);
    const std::string html = "<h2>Intro</h2><h2 class=x>Veelgestelde vragen</h2><h2>FAQ</h2>"
                             "<h2>Conclusions</h2><h2>Conclusión</h2>";
    // With false the call returns the offset of every h2, attributes or not.
    const std::vector<size_t> all = h2_sections(html, false);
    ASSERT_EQ(all.size(), 5u);
    // With true the FAQ and conclusion headings are left out, in Dutch as well as English.
    // "Conclusión" stays in, because its accented letter keeps it from matching the English word.
    EXPECT_EQ(h2_sections(html, true), (std::vector<size_t>{all[0], all[4]}));
}

// Pictures are spread over the sections, and at least one section lies between two of them. With 9
// sections for 3 pictures the distance is 3, giving indexes 2, 5 and 8. With 5 for 3 it is 2,
// giving 1 and 3, and the third picture has no place. One section takes no picture at all.
TEST(ImageHtml, PickSectionsSpreadsPicturesAndDropsThoseWithoutAPlace) {
    auto sections = [](int n) {
        std::string html;
        for (int i = 0; i < n; ++i) html += "<h2>S" + std::to_string(i) + "</h2><p>t</p>";
        return html;
    };
    struct Row {
        int sections, pictures;
        std::vector<size_t> at; // section indexes of the pictures 0, 1, ...
    };
    const Row rows[] = {{5, 3, {1, 3}}, {3, 3, {1}}, {9, 3, {2, 5, 8}}, {1, 2, {}}, {4, 0, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.sections) + " sections, " + std::to_string(row.pictures));
        const std::string html = sections(row.sections);
        const std::vector<size_t> offsets = h2_sections(html, false);
        const auto picked = pick_sections(html, static_cast<size_t>(row.pictures));
        // The loop below reads row.at by the index of picked, so the sizes must agree first.
        ASSERT_EQ(picked.size(), row.at.size());
        for (size_t i = 0; i < picked.size(); ++i) {
            EXPECT_EQ(picked[i].first, offsets[row.at[i]]);
            // Pictures are handed out in order, so those without a place are the last ones.
            EXPECT_EQ(picked[i].second, i);
        }
    }
}

TEST(ImageHtml, InsertAfterParagraphFallsBackToTheParagraphAndThenTheEnd) {
    const std::string f = figure_html("s", "a", "");
    // Index 7 lies past everything in this text, so the figure goes to the very end, behind the
    // second heading and not behind the last paragraph.
    EXPECT_EQ(insert_after_paragraph("<h2>A</h2><p>x</p><h2>B</h2>", 7, "s", "a", ""),
              "<h2>A</h2><p>x</p><h2>B</h2>" + f);
    // Indexes start at 0, and the closing tag is found in capitals too.
    EXPECT_EQ(insert_after_paragraph("<p>x</P><p>y</p>", 0, "s", "a", ""),
              "<p>x</P>" + f + "<p>y</p>");
    EXPECT_EQ(insert_after_paragraph("plain", 0, "s", "a", ""), "plain" + f);
}

TEST(ImageHtml, StockHelpers) {
    // A blank becomes %20, not a plus sign. Encoding works on bytes, so é, two bytes in UTF-8,
    // gives %C3%A9, while ~ stays as it is.
    EXPECT_EQ(url_encode_query("a b&é~"), "a%20b%26%C3%A9~");
    // An empty large address counts as missing and the web format is used; a number with nothing
    // to fall back on gives no address.
    EXPECT_EQ(pixabay_hit_url(Json{{"largeImageURL", ""}, {"webformatURL", "w"}}), "w");
    EXPECT_EQ(pixabay_hit_url(Json{{"largeImageURL", 5}}), std::nullopt);
    // The prefix includes its colon: "data:x" is kept as a data URI, the bare word "data" as an
    // ordinary address.
    EXPECT_TRUE(image_record("data:x", "a", "").data_uri);
    EXPECT_TRUE(image_record("data", "a", "").url);
}

TEST(GenericImagePlan, SubjectAndCaptionLanguage) {
    // With a blank keyword the title becomes the subject of prompts and captions.
    const Json en = generic_image_plan("Title", "", "en");
    EXPECT_EQ(en["body_captions"][0], "A close-up view of Title");
    EXPECT_EQ(en["body_prompts"][1].get<std::string>().rfind(
                  "Wide-angle lifestyle photograph showing Title in", 0),
              0u);
    // The language code is compared exactly: "EN" gets the Dutch captions, just like a language
    // with no wording of its own. The subject "50%s" must come out unchanged, which shows that it
    // is inserted as text and not read as a format.
    for (const char* code : {"EN", "sv", "nl"}) {
        const Json other = generic_image_plan("Title", "50%s", code);
        EXPECT_EQ(other["body_captions"],
                  (Json{"Een close-up beeld van 50%s", "Een overzicht van 50%s in de praktijk",
                        "Een gedetailleerd beeld van 50%s"}))
            << code;
    }
}

} // namespace
} // namespace qv
