// Text out of PDF files, and PDF uploads stored as library documents.

#include <gtest/gtest.h>

#include "library_fixture.h"
#include "pdf_fixture.h"
#include "platform/crypto.h"
#include "platform/pdf_text.h"
#include "platform/text.h"

namespace qv {
namespace {

using testing::tiny_pdf;
using testing::word_lines;

TEST(ReadPdfText, TwentyWordsOrNothing) {
    const auto nineteen = read_pdf_text(tiny_pdf(word_lines(19)));
    ASSERT_FALSE(nineteen.ok());
    EXPECT_EQ(nineteen.error(), "No extractable text in this PDF (scanned?)");

    const auto twenty = read_pdf_text(tiny_pdf(word_lines(20)));
    ASSERT_TRUE(twenty.ok()) << twenty.error();
    EXPECT_EQ(word_count(*twenty), 20u);
    EXPECT_NE(twenty->find("coffee0"), std::string::npos);
    EXPECT_NE(twenty->find("coffee19"), std::string::npos);

    const auto image_only = read_pdf_text(tiny_pdf({}));
    ASSERT_FALSE(image_only.ok());
    EXPECT_EQ(image_only.error(), "No extractable text in this PDF (scanned?)");
}

TEST(ReadPdfText, NotAPdfGivesTheReadersError) {
    for (const std::string& bytes : {std::string("hello, this is plain text"), std::string()}) {
        const auto read = read_pdf_text(bytes);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(read.error().starts_with("The file is not a readable PDF")) << read.error();
        EXPECT_NE(read.error(), "No extractable text in this PDF (scanned?)");
    }
}

using LibraryPdf = testing::LibraryTest;

TEST_F(LibraryPdf, ReadDocumentTextConvertsAPdfUpload) {
    const Json text =
        value("read_document_text",
              {{"name", "Notes.PDF"}, {"dataBase64", base64_encode(tiny_pdf(word_lines(25)))}});
    ASSERT_TRUE(text.is_string());
    EXPECT_EQ(word_count(text.get<std::string>()), 25u);
    EXPECT_EQ(error("read_document_text",
                    {{"name", "scan.pdf"}, {"dataBase64", base64_encode(tiny_pdf({}))}}),
              "No extractable text in this PDF (scanned?)");
}

// A style PDF replaces the site's earlier style PDFs, but only a plain upload, and only
// together with its own insert once the embeddings succeeded.
TEST_F(LibraryPdf, StylePdfReplacesEarlierStylePdfsOnlyOnSuccess) {
    auto add = [&](std::optional<int64_t> on, const std::string& name, const std::string& kind) {
        Json args{{"name", name}, {"text", testing::numbered_words(1, 80)}, {"kind", kind}};
        args["siteId"] = on ? Json(*on) : Json(nullptr);
        value("add_style_document", args);
    };
    add(site, "Guide.PDF", "style");
    add(site, "tone.pdf", "style");
    add(site, "notes.txt", "style");
    add(std::nullopt, "shared.pdf", "style");
    add(site, "facts.pdf", "knowledge");
    auto names = [&] {
        std::vector<std::string> out;
        for (const Json& r : rows("SELECT name FROM style_documents ORDER BY id"))
            out.push_back(r["name"]);
        return out;
    };
    const auto before = names();
    const std::string pdf = base64_encode(tiny_pdf(word_lines(30)));

    status = 500; // the embeddings fail: the earlier PDFs stay
    EXPECT_FALSE(
        call("add_style_pdf", {{"siteId", site}, {"name", "new.pdf"}, {"dataBase64", pdf}}).ok);
    EXPECT_EQ(names(), before);
    status = 200;

    // A building block given through the same command removes nothing.
    EXPECT_EQ(
        value(
            "add_style_pdf",
            {{"siteId", site}, {"name", "block.pdf"}, {"dataBase64", pdf}, {"blockType", "fact"}}),
        1);
    EXPECT_EQ(names().size(), before.size() + 1);

    EXPECT_EQ(value("add_style_pdf", {{"siteId", site}, {"name", "new.pdf"}, {"dataBase64", pdf}}),
              1);
    EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt", "shared.pdf", "facts.pdf",
                                                 "block.pdf", "new.pdf"}));
    // Without a site nothing is replaced.
    EXPECT_EQ(value("add_style_pdf", {{"name", "other.pdf"}, {"dataBase64", pdf}}), 1);
    EXPECT_EQ(names().size(), 6u);

    set("openai_api_key", "");
    EXPECT_EQ(error("add_style_pdf", {{"siteId", site}, {"name", "x.pdf"}, {"dataBase64", pdf}}),
              "Add your OpenAI API key in Settings first (used for embeddings)");
}

} // namespace
} // namespace qv
