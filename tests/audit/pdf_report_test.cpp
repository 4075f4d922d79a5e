/*
 * Checks the report writer in widening steps. Small readers pull objects and text rows straight
 * out of the PDF bytes, which works because the content streams are stored uncompressed, and the
 * layout tests compare those rows with exact coordinates. Then outside PDF tools open a full
 * report. The last tests save to disk: write_report_pdf on a disk that can be filled up, and
 * save_roast_pdf from a scan row in a temporary store to a Downloads folder.
 */
#include "audit/pdf_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "audit/report_text.h"
#include "fakes/small_disk.h"
#include "fakes/temp_folder.h"
#include "store/startup.h"
#include "store/store.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The status is what pclose returns, a wait status and not the bare exit code: on Linux an exit
// code of 1 reads as 256. Zero still means a normal exit with success, and -1 stays when the pipe
// could not be opened.
struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs a command line and gives back its standard output and exit status.
ToolRun run_tool(const std::string& command) {
    ToolRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    run.status = ::pclose(pipe);
    return run;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The "n 0 obj" headers of the document, in file order.
std::vector<int> object_numbers(const std::string& pdf) {
    std::vector<int> out;
    std::regex header(R"((?:^|\n)(\d+) 0 obj\n)");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), header);
         it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

// The body of object n, between "n 0 obj" and "endobj".
std::string object_body(const std::string& pdf, int n) {
    // The leading newline keeps object 1 from being found inside "11 0 obj". A number that is not
    // there gives an empty body.
    std::string head = "\n" + std::to_string(n) + " 0 obj\n";
    size_t at = pdf.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    return pdf.substr(at, pdf.find("\nendobj", at) - at);
}

// The text objects of every content stream, one per row, in document order.
std::vector<std::string> text_rows(const std::string& pdf) {
    std::vector<std::string> rows;
    size_t at = 0;
    while ((at = pdf.find("BT /", at)) != std::string::npos) {
        size_t end = pdf.find(") Tj ET\n", at);
        // A row runs from its font selection to ") Tj ET", whose seven characters are kept and
        // whose newline is not. A parenthesis inside the text does not end the row early, because
        // the closing mark includes the operators.
        rows.push_back(pdf.substr(at, end + 7 - at));
        at = end;
    }
    return rows;
}

std::vector<ReportLine> many_lines(size_t n, const std::string& tag = "p") {
    std::vector<ReportLine> lines;
    for (size_t i = 0; i < n; ++i) lines.push_back({tag, "Row " + std::to_string(i)});
    return lines;
}

TEST(PdfReport, OnePageHoldsObjectsOneToSevenInTheirRoles) {
    std::string pdf = render_report_pdf({{"h1", "Website audit: shop.example"}});
    EXPECT_TRUE(pdf.starts_with("%PDF-1.5\n"));
    // Objects 1 to 4 are the page tree, the two fonts and the shared resources. Each page then
    // adds a content stream and a page object, and the catalog comes last, so one page makes 4 + 2
    // + 1 = 7.
    EXPECT_EQ(object_numbers(pdf), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(object_body(pdf, 1), "<< /Type /Pages /Kids [6 0 R] /Count 1 >>");
    EXPECT_EQ(object_body(pdf, 2),
              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    EXPECT_EQ(object_body(pdf, 3), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold "
                                   "/Encoding /WinAnsiEncoding >>");
    EXPECT_EQ(object_body(pdf, 4), "<< /Font << /F1 2 0 R /F2 3 0 R >> >>");
    // The first baseline is 792 less the 8 points an h1 keeps above itself, so 784. The Length
    // covers the newline that ends the content but not the one before endstream.
    std::string content = "BT /F2 20 Tf 50 784 Td (Website audit: shop.example) Tj ET\n";
    EXPECT_EQ(object_body(pdf, 5), "<< /Length " + std::to_string(content.size()) +
                                       " >>\nstream\n" + content + "\nendstream");
    EXPECT_EQ(object_body(pdf, 6), "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 595.0 842.0] "
                                   "/Contents 5 0 R /Resources 4 0 R >>");
    EXPECT_EQ(object_body(pdf, 7), "<< /Type /Catalog /Pages 1 0 R >>");
    EXPECT_NE(pdf.find("/Root 7 0 R"), std::string::npos);
}

TEST(PdfReport, PagesNumberTheirStreamAndPageObjectsInTurn) {
    // 57 "p" rows fit below 792 (each 13.5 high plus 3 before); the rest goes to page two.
    std::string pdf = render_report_pdf(many_lines(60));
    // Row n of the first page has its baseline at 789 - 16.5 * (n - 1). The 44th lands on 79.5;
    // the 45th would land on 63, under the limit of 63.5, and opens page two. Two pages make 4 + 2
    // * 2 + 1 = 9 objects.
    EXPECT_EQ(object_numbers(pdf), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(object_body(pdf, 1), "<< /Type /Pages /Kids [6 0 R 8 0 R] /Count 2 >>");
    EXPECT_NE(object_body(pdf, 8).find("/Contents 7 0 R"), std::string::npos);
    EXPECT_EQ(object_body(pdf, 9), "<< /Type /Catalog /Pages 1 0 R >>");
    // A page begun by a break sets its first row at 792: the space before is not repeated.
    EXPECT_NE(object_body(pdf, 7).find("BT /F1 10 Tf 50 792 Td ("), std::string::npos);
}

TEST(PdfReport, RowsSitWhereTheirStylesPutThem) {
    // A baseline is the y left by the row before, less the row's own space above. The title takes
    // 8 above and 26 for its row: 792 - 8 = 784, then 784 - 26 = 758. The small row takes 0 and
    // 11, the paragraph 3 and 13.5, the heading 10 and 18, so 758 - 11 - 3 = 744, 744 - 13.5 - 10
    // = 720.5 and 720.5 - 18 - 3 = 699.5. An unknown tag is set like "p".
    std::vector<std::string> rows = text_rows(render_report_pdf(
        {{"h1", "Title"}, {"small", "Totals"}, {"p", "Para"}, {"h2", "Head"}, {"weird", "As p"}}));
    EXPECT_EQ(rows, (std::vector<std::string>{"BT /F2 20 Tf 50 784 Td (Title) Tj ET",
                                              "BT /F1 8.5 Tf 50 758 Td (Totals) Tj ET",
                                              "BT /F1 10 Tf 50 744 Td (Para) Tj ET",
                                              "BT /F2 13 Tf 50 720.5 Td (Head) Tj ET",
                                              "BT /F1 10 Tf 50 699.5 Td (As p) Tj ET"}));
}

// Empty "p" lines set nothing but lower y by 3 each; "small" rows lower it by 11.
std::vector<ReportLine> spacers(size_t text_rows, size_t empty_p, size_t small_rows) {
    // A "p" row with words lowers y by 3 + 13.5 = 16.5, so spacers(1, 229, 2) leaves 792 - 16.5 -
    // 687 - 22 = 66.5. The parameter text_rows hides the function of that name in here.
    std::vector<ReportLine> lines;
    for (size_t i = 0; i < text_rows; ++i) lines.push_back({"p", "x"});
    for (size_t i = 0; i < empty_p; ++i) lines.push_back({"p", ""});
    for (size_t i = 0; i < small_rows; ++i) lines.push_back({"small", "s"});
    lines.push_back({"small", ""}); // no words: sets nothing, moves nothing
    return lines;
}

TEST(PdfReport, PageBreaksOnlyBelowTheBottomMarginPlusARow) {
    struct Case {
        std::vector<ReportLine> before;
        ReportLine line;
        std::string expected_last_row;
        size_t pages;
    };
    // A row breaks when y, less its space before, is smaller than 50 plus its own height. The
    // first two cases differ by half a point and so pin down the comparison: 63.5 stays, 63 moves
    // to a new page. The heading needs 50 + 18 = 68 and has only 66 - 10 = 56.
    std::vector<Case> cases = {
        // y 66.5, less the 3 before: exactly 50 + 13.5 stays on the page.
        {spacers(1, 229, 2), {"p", "edge"}, "BT /F1 10 Tf 50 63.5 Td (edge) Tj ET", 1},
        // y 66, less 3: 63 breaks, and the new page starts at 792.
        {spacers(0, 242, 0), {"p", "edge"}, "BT /F1 10 Tf 50 792 Td (edge) Tj ET", 2},
        // A heading after a break is set at 792, not 782.
        {spacers(0, 242, 0), {"h2", "Head"}, "BT /F2 13 Tf 50 792 Td (Head) Tj ET", 2},
    };
    for (const Case& c : cases) {
        std::vector<ReportLine> lines = c.before;
        lines.push_back(c.line);
        std::string pdf = render_report_pdf(lines);
        std::vector<std::string> rows = text_rows(pdf);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back(), c.expected_last_row);
        EXPECT_EQ(object_numbers(pdf).size(), 5 + 2 * c.pages) << c.expected_last_row;
    }
}

TEST(PdfReport, WrapsByCharacterCountAndCutsLongWords) {
    // A "p" row holds 95 characters. The word does not fit beside "open", so it begins a row of
    // its own, and being longer than a row it is cut: 95 + 35 = 130.
    std::string long_word(130, 'w');
    std::vector<std::string> rows = text_rows(render_report_pdf({{"p", "open " + long_word}}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0].find("(open)"), std::string::npos);
    EXPECT_NE(rows[1].find("(" + std::string(95, 'w') + ")"), std::string::npos);
    EXPECT_NE(rows[2].find("(" + std::string(35, 'w') + ")"), std::string::npos);

    // A list item: "- " counts against 92 characters; only the first row is at x 62.
    std::string words;
    // With "- " in front, 18 words make 2 + 89 = 91 characters and a 19th would make 96, over the
    // 92 allowed. The next row also takes 18, which leaves four words and "end" for the third.
    for (int i = 0; i < 40; ++i) words += "word ";
    rows = text_rows(render_report_pdf({{"li", words + "\n\t end"}}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].starts_with("BT /F1 10 Tf 62 792 Td (- word word"));
    EXPECT_TRUE(rows[1].starts_with("BT /F1 10 Tf 70 778.5 Td (word"));
    EXPECT_TRUE(rows[2].starts_with("BT /F1 10 Tf 70 765 Td (word"));
    EXPECT_TRUE(rows[2].ends_with(" end) Tj ET"));
}

TEST(PdfReport, TextBytesAreWinAnsiWithEscapedParentheses) {
    // The literals are split after \xAC and \x80 because a hex escape takes in all the hex digits
    // that follow, and the next character is a 5. The Cyrillic and the Chinese letter have no
    // WinAnsi byte and come out as '?'.
    std::vector<std::string> rows = text_rows(
        render_report_pdf({{"p", "Cost (\xE2\x82\xAC"
                                 "5) \\ caf\xC3\xA9 \xD0\x96 \xE4\xB8\xAD wait\xE2\x80\xA6"}}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "BT /F1 10 Tf 50 789 Td (Cost \\(\x80"
                       "5\\) \\\\ caf\xE9 ? ? wait.) Tj ET");
    struct Case {
        char32_t character;
        uint8_t byte;
    };
    // U+00FF keeps its own value, while U+0100 and the emoji become '?'. Dashes, curly quotes,
    // arrows and check marks are swapped for a similar ASCII character. The result is one byte per
    // character, so a row's character count is also its byte count before escaping.
    for (Case c : std::vector<Case>{{U'\u2013', 0x2D},
                                    {U'\u2014', 0x2D},
                                    {U'\u2018', 0x27},
                                    {U'\u2019', 0x27},
                                    {U'\u201C', 0x22},
                                    {U'\u201D', 0x22},
                                    {U'\u2022', 0x95},
                                    {U'\u2026', 0x2E},
                                    {U'\u20AC', 0x80},
                                    {U'\u2192', 0x3E},
                                    {U'\u2194', 0x3D},
                                    {U'\u2248', 0x7E},
                                    {U'\u2713', 0x2B},
                                    {U'\u2717', 0x78},
                                    {U'\u00FF', 0xFF},
                                    {U'A', 0x41},
                                    {U'\u0100', 0x3F},
                                    {U'\U0001F600', 0x3F}})
        EXPECT_EQ(win_ansi_byte(c.character), c.byte) << uint32_t(c.character);
}

TEST(PdfReport, ToolsAcceptAndReadTheDocument) {
    testing::TempFolder dir;
    Json result = {{"host", "shop.example"},
                   {"pages_crawled", 25},
                   {"duration_s", 12.5},
                   {"overall", 78},
                   {"scores", {{"technical", 81}, {"links", 70}}},
                   {"headline", "Good bones (mostly)"},
                   {"roast", "The shop works.\nThe titles do not."},
                   {"top_fixes",
                    {{{"title", "Price pages in \xE2\x82\xAC (euro)"},
                      {"impact", "high"},
                      {"effort", "low"}}}},
                   {"ai_notes", Json::array()},
                   {"cost", {{"estimated_usd", 0.012}}}};
    std::vector<ReportLine> lines = build_report_lines(result);
    // 80 rows of 16.5 take 1320 points, more than the 742 between 792 and the bottom margin, so
    // the report is sure to need a second page.
    for (int i = 0; i < 80; ++i)
        lines.push_back({"p", "Filler paragraph number " + std::to_string(i)});
    fs::path file = dir.path() / "report.pdf";
    write_file(file, render_report_pdf(lines));

    ToolRun check = run_tool("qpdf --check '" + file.string() + "'");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos)
        << check.output;

    ToolRun fonts = run_tool("pdffonts '" + file.string() + "'");
    ASSERT_EQ(fonts.status, 0) << fonts.output;
    // The "no" is the column for embedding: both fonts are named in the file but not embedded. The
    // \s after Helvetica keeps the bold row from matching here.
    EXPECT_TRUE(
        std::regex_search(fonts.output, std::regex(R"(\nHelvetica\s+Type 1\s+WinAnsi\s+no)")))
        << fonts.output;
    EXPECT_TRUE(
        std::regex_search(fonts.output, std::regex(R"(\nHelvetica-Bold\s+Type 1\s+WinAnsi\s+no)")))
        << fonts.output;

    ToolRun text = run_tool("pdftotext -enc UTF-8 '" + file.string() + "' -");
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("Good bones (mostly)"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("1. Price pages in \xE2\x82\xAC (euro) (impact high, effort low)"),
              std::string::npos)
        << text.output;
    EXPECT_NE(text.output.find("Technical: 81"), std::string::npos);
    EXPECT_NE(text.output.find("\f"), std::string::npos) << "expected two pages";

    ToolRun pages = run_tool("pdftoppm -r 40 -png '" + file.string() + "' '" +
                             (dir.path() / "page").string() + "'");
    ASSERT_EQ(pages.status, 0) << pages.output;
    EXPECT_TRUE(fs::exists(dir.path() / "page-1.png"));
    EXPECT_TRUE(fs::exists(dir.path() / "page-2.png"));
    if (const char* keep = std::getenv("QV_KEEP_PDF")) {
        fs::copy_file(file, keep, fs::copy_options::overwrite_existing);
    }
}

TEST(PdfReport, WriteReplacesTheTargetThroughAPartFile) {
    testing::SmallDisk disk(1);
    if (!disk.mounted()) GTEST_SKIP() << "a small disk of its own needs root";
    fs::path target = disk.path() / "Website-audit.pdf";
    ASSERT_TRUE(write_report_pdf(target, "first").ok());
    ASSERT_TRUE(write_report_pdf(target, "second").ok());
    EXPECT_EQ(read_file(target), "second");
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(disk.path()))
            out.push_back(entry.path().filename().string());
        return out;
    };
    EXPECT_EQ(names(), std::vector<std::string>{"Website-audit.pdf"});

    // A save that cannot be written (the disk is full) leaves the earlier report as it was, and
    // no part file.
    disk.fill();
    // The new bytes go to a part file and take the target's place only when complete, so a full
    // disk costs the part file and not the earlier report.
    Result<void> failed = write_report_pdf(target, std::string(64 * 1024, 'x'));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "No space left on device");
    disk.free_space();
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(names(), std::vector<std::string>{"Website-audit.pdf"});

    Result<void> missing = write_report_pdf(disk.path() / "no-folder" / "x.pdf", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return date;
}

class RoastPdf : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_store(folder.path());
        ASSERT_TRUE(opened.ok()) << opened.error();
        db = *opened;
        fs::create_directory(downloads);
    }
    int64_t scan(const std::optional<std::string>& result, const std::string& status = "done") {
        // The lock is held across both statements because last_insert_rowid() reports the latest
        // insert on the connection, which another writer could otherwise change in between.
        auto held = db->lock();
        EXPECT_TRUE(execute(held,
                            "INSERT INTO roast_scans (url, status, result) VALUES "
                            "('https://shop.example', ?1, ?2)",
                            {status, result})
                        .ok());
        return *query_int(held, "SELECT last_insert_rowid()").value();
    }
    testing::TempFolder folder;
    fs::path downloads = folder.path() / "Downloads";
    std::shared_ptr<Db> db;
};

TEST_F(RoastPdf, SavesTheReportNamedAfterHostAndDate) {
    struct Case {
        std::string result;
        std::string file;
    };
    // Dots, colons and slashes in the host become hyphens, so a slash cannot add a folder to the
    // path: localhost:8080/a.b gives localhost-8080-a-b. A host that is missing or not a string is
    // replaced by "site".
    std::vector<Case> cases = {
        {R"({"host":"shop.example","overall":70})",
         "Website-audit-shop-example-" + today() + ".pdf"},
        {R"({"host":"localhost:8080/a.b"})",
         "Website-audit-localhost-8080-a-b-" + today() + ".pdf"},
        {R"({"host":7})", "Website-audit-site-" + today() + ".pdf"},
        {R"({})", "Website-audit-site-" + today() + ".pdf"},
    };
    for (const Case& c : cases) {
        Result<std::string> saved = save_roast_pdf(*db, scan(c.result), downloads);
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_EQ(*saved, (downloads / c.file).string());
        EXPECT_TRUE(read_file(*saved).starts_with("%PDF-1.5\n"));
    }
    // Saving again the same day replaces the file under the same name.
    int64_t again = scan(R"({"host":"shop.example","overall":99})");
    Result<std::string> saved = save_roast_pdf(*db, again, downloads);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, (downloads / cases[0].file).string());
    EXPECT_NE(read_file(*saved).find("Overall score 99/100."), std::string::npos);
    EXPECT_FALSE(fs::exists(*saved + ".part"));
}

// A hard link planted at the report's former fixed part name ("<report>.part") stays as it was:
// the part file's name is the writer's own. A missing Downloads folder is made; a file in its
// place is named to the owner.
TEST_F(RoastPdf, NeitherAHardLinkAtThePartNameNorAMissingOrFileShapedDownloadsIsWrittenThrough) {
    const std::string report = "Website-audit-shop-example-" + today() + ".pdf";
    const fs::path victim = folder.path() / "notes.txt";
    std::ofstream(victim, std::ios::binary) << "the owner's own file";
    // Both names lead to the same data, so opening the part name for writing would overwrite
    // notes.txt as well.
    fs::create_hard_link(victim, downloads / (report + ".part"));
    Result<std::string> saved = save_roast_pdf(*db, scan(R"({"host":"shop.example"})"), downloads);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_file(victim), "the owner's own file");
    EXPECT_TRUE(read_file(*saved).starts_with("%PDF-1.5\n"));

    // Two levels are missing here, home and Downloads, and both must be made.
    const fs::path missing = folder.path() / "home" / "Downloads";
    saved = save_roast_pdf(*db, scan(R"({"host":"shop.example"})"), missing);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, (missing / report).string());

    saved = save_roast_pdf(*db, scan(R"({"host":"shop.example"})"), victim);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "The Downloads folder " + victim.string() +
                                 " is a file, not a folder. Move the file away, then try again.");
    EXPECT_EQ(read_file(victim), "the owner's own file");
}

TEST_F(RoastPdf, RefusesScansWithoutAReport) {
    struct Case {
        std::optional<int64_t> id;
        std::string error;
    };
    // The scans are inserted while this list is built, so their rows exist before the loop. The
    // last one is marked done but its result does not parse, and it gets the same message as a
    // scan still running.
    std::vector<Case> cases = {
        {std::nullopt, "Scan not found"},
        {scan(std::nullopt, "running"), "This scan has no report yet"},
        {scan(std::nullopt, "failed"), "This scan has no report yet"},
        {scan("{not json"), "This scan has no report yet"},
    };
    for (const Case& c : cases) {
        Result<std::string> saved = save_roast_pdf(*db, c.id.value_or(9999), downloads);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), c.error);
    }
    // "{}" is enough to make a report, as the naming test shows, so the error here comes from the
    // empty path and not from the scan.
    Result<std::string> nowhere = save_roast_pdf(*db, scan("{}"), fs::path());
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error(), "unknown path");
    EXPECT_TRUE(fs::is_empty(downloads));
}

} // namespace
} // namespace qv
