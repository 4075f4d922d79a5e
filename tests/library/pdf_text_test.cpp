// Text out of PDF files, and PDF uploads stored as library documents.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "fakes/gzip.h"
#include "library_fixture.h"
#include "pdf_fixture.h"
#include "platform/crypto.h"
#include "platform/pdf_text.h"
#include "platform/text.h"

namespace qv {
namespace {

using testing::flate_pdf;
using testing::pages_pdf;
using testing::PdfPage;
using testing::tiny_pdf;
using testing::word_lines;
using testing::zlib_deflate;
using testing::zlib_repeated;

const std::string k_font_message =
    "This PDF uses a font the app cannot read (page 1 holds characters that its font does not "
    "map to text). Export it again as text or Markdown, or paste the text.";

// True when this process has no child left, running or unreaped.
bool no_children_left() {
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

bool holds_control_characters(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 && c != '\n' && c != '\t' && c != '\f' && c != '\r' && c != '\v') return true;
    return false;
}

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

// A font without a map from its characters to text makes the reader hand out raw codes;
// such a page counts as unreadable, never as text.
TEST(ReadPdfText, APageInAFontWithoutTextMapIsNeverTakenAsText) {
    struct Case {
        const char* what;
        std::vector<PdfPage> pages;
        std::optional<size_t> words; // none: the font message
    };
    const Case cases[] = {
        {"every page unmapped", {{{}, 6}, {{}, 4}}, std::nullopt},
        {"the unmapped page left out, the others joined",
         {{{}, 6}, {word_lines(12), 0}, {word_lines(13, "tea"), 0}},
         25},
        {"a page of both fonts: its readable words", {{word_lines(22), 5}}, 22},
        {"too few readable words: scanned", {{word_lines(6), 0}, {{}, 6}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = read_pdf_text(pages_pdf(c.pages));
        if (!c.words) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), k_font_message);
        } else if (*c.words == 0) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), "No extractable text in this PDF (scanned?)");
        } else {
            ASSERT_TRUE(read.ok()) << read.error();
            EXPECT_EQ(word_count(*read), *c.words) << *read;
            EXPECT_FALSE(holds_control_characters(*read)) << *read;
        }
    }
    // Readable pages in a file without that font still come through whole.
    const auto plain = read_pdf_text(pages_pdf({{word_lines(10), 0}, {word_lines(10, "tea"), 0}}));
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_NE(plain->find("coffee9"), std::string::npos);
    EXPECT_NE(plain->find("tea9"), std::string::npos);
}

// The limits a file must stay within; each refusal says which limit it passed.
TEST(ReadPdfText, FilesPastALimitAreRefusedWithTheLimitsSentence) {
    const std::string words = testing::text_content(word_lines(25));
    // 3 MB of page content: painting a small rectangle again and again.
    const std::string big_content = zlib_repeated("0 0 1 rg 50 50 2 2 re f\n", 120'000);
    // A 1800 x 1800 grey picture (3.2 MB unpacked) painted beside the words.
    const std::string picture = zlib_repeated(std::string(1800, '\x80'), 1800);
    const std::string with_picture =
        flate_pdf(zlib_deflate(words + "q 100 0 0 100 50 50 cm /Im1 Do Q\n"), picture, 1800);
    const std::vector<PdfPage> three_pages = {
        {word_lines(10), 0}, {word_lines(10), 0}, {word_lines(10), 0}};

    PdfReadLimits small;
    small.max_unpacked_bytes = 2u * 1024 * 1024;
    small.max_pages = 2;
    struct Case {
        const char* what;
        std::string pdf;
        std::optional<std::string> error; // none: read
    };
    const Case cases[] = {
        {"content past the unpacked limit", flate_pdf(big_content),
         "This PDF unpacks to more than 2 MB of page content, more than the app reads. Export "
         "it again as text or Markdown, or paste the text."},
        {"a picture past it: pictures are not unpacked to read text", with_picture, std::nullopt},
        {"more pages than the limit", pages_pdf(three_pages),
         "This PDF has more than 2 pages, more than the app reads. Split it, or export it again "
         "as text or Markdown, or paste the text."},
        {"compressed words within the limits", flate_pdf(zlib_deflate(words)), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = read_pdf_text(c.pdf, small);
        if (c.error) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), *c.error);
        } else {
            EXPECT_TRUE(read.ok()) << read.error();
        }
    }
    PdfReadLimits enough = small;
    enough.max_pages = 3;
    EXPECT_TRUE(read_pdf_text(pages_pdf(three_pages), enough).ok());
    EXPECT_TRUE(no_children_left());
}

// What a stream unpacks to is counted through its whole filter chain, however it is named: a
// text packing wrapped around the compressed content no longer hides it from the count, and
// the same packings of a few words still read.
TEST(ReadPdfText, EveryFilterChainIsCountedToWhatItUnpacksTo) {
    using testing::ascii85;
    using testing::ascii_hex;
    using testing::filtered_pdf;
    using testing::lzw;
    using testing::run_length;
    std::string big_text; // 2.9 MB of page content
    for (int i = 0; i < 120'000; ++i) big_text += "0 0 1 rg 50 50 2 2 re f\n";
    const std::string words = testing::text_content(word_lines(25));
    const std::string chain_object = "[/ASCII85Decode /FlateDecode]";
    struct Case {
        const char* filter;
        std::function<std::string(const std::string&)> pack; // the plain content packed
        std::vector<std::string> more;
    };
    const Case cases[] = {
        {"/Filter [/ASCII85Decode /FlateDecode]",
         [](const std::string& x) { return ascii85(zlib_deflate(x)); },
         {}},
        {"/Filter[/AHx/Fl]", [](const std::string& x) { return ascii_hex(zlib_deflate(x)); }, {}},
        {"/Filter [/FlateDecode /FlateDecode]",
         [](const std::string& x) { return zlib_deflate(zlib_deflate(x)); },
         {}},
        {"/Filter /LZWDecode", [](const std::string& x) { return lzw(x); }, {}},
        {"/Filter [/A85 /LZW]", [](const std::string& x) { return ascii85(lzw(x)); }, {}},
        {"/Filter /RunLengthDecode", [](const std::string& x) { return run_length(x); }, {}},
        {"/Filter /Fl#61teDecode", [](const std::string& x) { return zlib_deflate(x); }, {}},
        {"/Filter % a comment\n [ /ASCIIHexDecode\n/FlateDecode ]",
         [](const std::string& x) { return ascii_hex(zlib_deflate(x)); },
         {}},
        {"/Filter 6 0 R",
         [](const std::string& x) { return ascii85(zlib_deflate(x)); },
         {chain_object}},
    };
    PdfReadLimits small;
    small.max_unpacked_bytes = 2u * 1024 * 1024;
    const std::string refused =
        "This PDF unpacks to more than 2 MB of page content, more than the app reads. Export "
        "it again as text or Markdown, or paste the text.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const auto read = read_pdf_text(filtered_pdf(c.filter, c.pack(words), c.more), small);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(word_count(*read), 25u) << *read;
        const auto bomb = read_pdf_text(filtered_pdf(c.filter, c.pack(big_text), c.more), small);
        ASSERT_FALSE(bomb.ok());
        EXPECT_EQ(bomb.error(), refused);
    }

    // The file of the report: 400 MB of page content as [/ASCII85Decode /FlateDecode], under
    // the usual limits.
    const std::string chained =
        filtered_pdf("/Filter [/ASCII85Decode /FlateDecode]",
                     ascii85(zlib_repeated("0 0 1 rg 1 1 1 1 re f\n", 400u * 1024 * 1024 / 22)));
    const auto report = read_pdf_text(chained);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(),
              "This PDF unpacks to more than 100 MB of page content, more than the app reads. "
              "Export it again as text or Markdown, or paste the text.");

    // A chain the file does not hold where it points cannot be counted, so it is refused.
    const auto unknown =
        read_pdf_text(filtered_pdf("/Filter 9 0 R", ascii85(zlib_deflate(words))), small);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "This PDF names the packing of its content in a way the app cannot "
                               "check. Export it again as text or Markdown, or paste the text.");
    EXPECT_TRUE(no_children_left());
}

// A file that takes the reader longer than the time limit is stopped there: its reader is a
// child process that is killed and reaped, and this process goes on.
TEST(ReadPdfText, AFileThatTakesTooLongIsStoppedAtTheTimeLimit) {
    // 114 MB of text operations: many seconds of reading.
    const std::string pdf =
        flate_pdf(zlib_repeated("BT /F1 1 Tf 9 9 Td (coffee tea) Tj ET\n", 3'000'000));
    PdfReadLimits limits;
    limits.max_unpacked_bytes = 1024u * 1024 * 1024;
    limits.max_time = std::chrono::seconds(1);
    const auto started = std::chrono::steady_clock::now();
    const auto read = read_pdf_text(pdf, limits);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "Reading this PDF took longer than 1 second, so it was stopped. "
                            "Export it again as text or Markdown, or paste the text.");
    EXPECT_LT(took, std::chrono::seconds(20)) << "the reader was not stopped";
    EXPECT_TRUE(no_children_left());
}

// The reader is a module loaded by the first read: without one that loads, a read fails with a
// sentence and the process goes on; each file named is tried in turn. A process looks for the
// module once, so every case runs in a new process of this test program.
TEST(ReadPdfTextDeathTest, WithoutItsModuleAReadFailsWithASentence) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path missing = QV_SOURCE_DIR "/no-such-folder/quorvane_pdf.so";
    const std::filesystem::path not_a_library = QV_SOURCE_DIR "/tests/library/pdf_fixture.h";
    Dl_info zlib{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::inflate), &zlib), 0);
    const std::filesystem::path other_library = zlib.dli_fname; // no reader entry in it
    ASSERT_TRUE(std::filesystem::is_regular_file(not_a_library));
    ASSERT_TRUE(std::filesystem::is_regular_file(other_library));
    const std::string unavailable =
        "This PDF cannot be read: the app's PDF reader (quorvane_pdf.so beside the program) is "
        "missing or does not load. Export it again as text or Markdown, or paste the text.";
    struct Case {
        const char* what;
        std::vector<std::filesystem::path> files;
        std::string outcome;
    };
    const Case cases[] = {
        {"no file there", {missing}, unavailable},
        {"a file that is no library", {not_a_library}, unavailable},
        {"a library without the reader's entry", {other_library}, unavailable},
        {"the module after files that hold none",
         {missing, not_a_library, other_library, QV_PDF_MODULE_FILE},
         "25 words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                use_pdf_module_files_for_tests(c.files);
                const auto read = read_pdf_text(tiny_pdf(word_lines(25)));
                std::string outcome =
                    read.ok() ? std::to_string(word_count(*read)) + " words" : read.error();
                if (!read.ok() && read.error_kind() != ErrorKind::Unavailable)
                    outcome = "not Unavailable: " + outcome;
                std::fprintf(stderr, "outcome: %s\n", outcome.c_str());
                std::exit(outcome == c.outcome ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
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
