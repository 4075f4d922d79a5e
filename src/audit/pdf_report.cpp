/*
 * Writes the audit report as a complete PDF, built in memory as a string. PageSetter takes the
 * tagged lines in order, wraps them into rows, and turns each filled page into a stream object and
 * a page object inside PdfDocument. The page tree's number is reserved first, since pages must
 * name their parent before the list of pages is known; its body is set once the last page is
 * finished. PdfDocument then joins the objects and records their byte offsets, so nothing may
 * alter the text after serialise.
 */
#include "audit/pdf_report.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace qv {

namespace {

// In points, with y growing upwards from the bottom edge: 792 leaves 50 of the 842-point page
// height above the first baseline.
constexpr float k_top_y = 792;
constexpr float k_bottom_margin = 50;

// How one kind of line is set, in points. chars_per_row is a count of characters, not a measured
// width, so it has to suit the font and size beside it. further_x is the left edge of the rows
// after the first.
struct LineStyle {
    const char* font;
    float size;
    float row_height;
    float space_before;
    size_t chars_per_row;
    float first_x;
    float further_x;
};

// A tag not named here gets the body style, which is how "p" is served. For "li" the later rows
// start at 70 instead of 62, so they hang under the text after the dash.
LineStyle style_of(const std::string& tag) {
    if (tag == "h1") return {"F2", 20, 26, 8, 48, 50, 50};
    if (tag == "h2") return {"F2", 13, 18, 10, 78, 50, 50};
    if (tag == "li") return {"F1", 10, 13.5f, 0, 92, 62, 70};
    if (tag == "small") return {"F1", 8.5f, 11, 0, 118, 50, 50};
    return {"F1", 10, 13.5f, 3, 95, 50, 50};
}

// The code points of a UTF-8 text; an ill-formed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text) {
    std::string valid = valid_utf8(text);
    std::u32string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size();) {
        auto b = static_cast<unsigned char>(valid[i]);
        char32_t c = 0;
        size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b >> 5) == 0x6) {
            c = b & 0x1F;
            n = 2;
        } else if ((b >> 4) == 0xE) {
            c = b & 0x0F;
            n = 3;
        } else {
            c = b & 0x07;
            n = 4;
        }
        // Each following byte adds six bits. E2 82 AC starts as 0x2, grows to 0x82 and ends as
        // 0x20AC, the euro sign.
        for (size_t k = 1; k < n && i + k < valid.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

// Words split at runs of Unicode white space, laid into rows of at most `limit` characters; a
// longer word is cut into pieces of `limit`.
std::vector<std::u32string> wrap_rows(const std::u32string& text, size_t limit) {
    std::vector<std::u32string> words;
    std::u32string word;
    for (char32_t c : text) {
        if (is_white_space(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no promised content, so it is emptied before it is filled
            // again.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));

    std::vector<std::u32string> rows;
    std::u32string open;
    for (std::u32string w : words) {
        // The limit must be above zero, or this loop would never end. With limit 5, "ab cd
        // efghijk" gives "ab cd", "efghi" and "jk": the open row is closed first to keep the
        // order, and the rest of the long word opens the next row.
        while (w.size() > limit) {
            if (!open.empty()) {
                rows.push_back(std::move(open));
                open.clear();
            }
            rows.push_back(w.substr(0, limit));
            w.erase(0, limit);
        }
        if (open.empty()) {
            open = std::move(w);
        } else if (open.size() + 1 + w.size() <= limit) {
            open += U' ';
            open += w;
        } else {
            rows.push_back(std::move(open));
            open = std::move(w);
        }
    }
    if (!open.empty()) rows.push_back(std::move(open));
    return rows;
}

// The shortest decimal form that reads back as the same value, without a fraction for whole
// values and never with an exponent (every layout value is a multiple of 0.5).
std::string number_text(float value) {
    char buffer[64];
    // to_chars ignores the locale, so the decimal separator is a point, as PDF requires: 13.5
    // gives "13.5" and 792 gives "792".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

// One document object by object: numbers are handed out in the order objects are reserved.
class PdfDocument {
public:
    // Object numbers start at 1, so the new size of the list is the number of the object just
    // added. The body stays empty until set is called with that number.
    size_t reserve() {
        objects_.emplace_back();
        return objects_.size();
    }
    size_t add(std::string body) {
        objects_.push_back(std::move(body));
        return objects_.size();
    }
    void set(size_t number, std::string body) { objects_[number - 1] = std::move(body); }
    void set_root(size_t number) { root_ = number; }

    std::string serialise() const {
        // The comment's bytes above 0x7F tell readers that the file holds binary data.
        std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects_.size(); ++i) {
            // Taken before the object is appended, because the table must point at the first byte
            // of "N 0 obj". The header above is 15 bytes long, so object 1 starts at offset 15.
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        size_t xref = out.size();
        out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t offset : offsets) {
            // A table entry must be exactly 20 bytes, which the space before the line feed
            // completes; readers find entry N by multiplication. The count written above is one
            // higher than the number of objects because of the free entry 0.
            char entry[24];
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            out += entry;
        }
        out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " +
               std::to_string(root_) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<std::string> objects_;
    size_t root_ = 0;
};

std::string reference(size_t number) {
    return std::to_string(number) + " 0 R";
}

// Keeps the state of the page being filled: y_ is the baseline of the next row and content_ the
// drawing operators so far. finish_page turns content_ into objects and must be called once more
// after the last line. The document is held by reference and has to outlive the setter.
class PageSetter {
public:
    PageSetter(PdfDocument& document, size_t pages_tree, size_t resources)
        : document_(document), pages_tree_(pages_tree), resources_(resources) {}

    void set_line(const ReportLine& line) {
        LineStyle style = style_of(line.tag);
        std::string text = line.tag == "li" ? "- " + line.text : line.text;
        y_ -= style.space_before;
        std::vector<std::u32string> rows = wrap_rows(decode_utf8(text), style.chars_per_row);
        for (size_t i = 0; i < rows.size(); ++i) {
            // Checked for each row, so a long line can continue on the next page. Body rows of
            // 13.5 break once y_ is below 63.5. The space before a line is not repeated after the
            // break.
            if (y_ < k_bottom_margin + style.row_height) {
                finish_page();
                y_ = k_top_y;
            }
            float x = i > 0 ? style.further_x : style.first_x;
            content_ += std::string("BT /") + style.font + " " + number_text(style.size) + " Tf " +
                        number_text(x) + " " + number_text(y_) + " Td (";
            for (char32_t c : rows[i]) {
                auto byte = static_cast<char>(win_ansi_byte(c));
                // Brackets and backslashes have a meaning inside a PDF string, so "(a)" is written
                // as "\(a\)". The added backslashes do not count towards the row's length.
                if (byte == '(' || byte == ')' || byte == '\\') content_ += '\\';
                content_ += byte;
            }
            content_ += ") Tj ET\n";
            y_ -= style.row_height;
        }
    }

    void finish_page() {
        // Length covers content_ alone; the line feed before "endstream" is not part of the data.
        // The stream is added before the page, because the page refers to it by number.
        size_t stream = document_.add("<< /Length " + std::to_string(content_.size()) +
                                      " >>\nstream\n" + content_ + "\nendstream");
        content_.clear();
        size_t page = document_.add("<< /Type /Page /Parent " + reference(pages_tree_) +
                                    " /MediaBox [0 0 595.0 842.0] /Contents " + reference(stream) +
                                    " /Resources " + reference(resources_) + " >>");
        pages_.push_back(page);
    }

    const std::vector<size_t>& pages() const { return pages_; }

private:
    PdfDocument& document_;
    size_t pages_tree_;
    size_t resources_;
    float y_ = k_top_y;
    std::string content_;
    std::vector<size_t> pages_;
};

} // namespace

// Gives exactly one byte per character, so a wrapped row keeps its length. Dashes, quotes, arrows
// and marks are reduced to similar ASCII characters, while the bullet and the euro sign get their
// WinAnsi codes. Other code points below 0x100 keep their value and the rest become a question
// mark.
uint8_t win_ansi_byte(char32_t c) {
    switch (c) {
    case 0x2013:
    case 0x2014:
        return 0x2D;
    case 0x2018:
    case 0x2019:
        return 0x27;
    case 0x201C:
    case 0x201D:
        return 0x22;
    case 0x2022:
        return 0x95;
    case 0x2026:
        return 0x2E;
    case 0x20AC:
        return 0x80;
    case 0x2192:
        return 0x3E;
    case 0x2194:
        return 0x3D;
    case 0x2248:
        return 0x7E;
    case 0x2713:
        return 0x2B;
    case 0x2717:
        return 0x78;
    default:
        return c < 0x100 ? static_cast<uint8_t>(c) : 0x3F;
    }
}

std::string render_report_pdf(const std::vector<ReportLine>& lines) {
    PdfDocument document;
    // Becomes object 1; the fonts and the shared resources follow as 2, 3 and 4, and the first
    // page's stream and page object as 5 and 6.
    size_t pages_tree = document.reserve();
    size_t regular = document.add(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    size_t bold = document.add(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    size_t resources = document.add("<< /Font << /F1 " + reference(regular) + " /F2 " +
                                    reference(bold) + " >> >>");
    PageSetter setter(document, pages_tree, resources);
    for (const ReportLine& line : lines) setter.set_line(line);
    // Closes the page still open. With no lines at all this yields one blank page, so the page
    // tree is never empty.
    setter.finish_page();

    std::string kids;
    for (size_t page : setter.pages()) kids += (kids.empty() ? "" : " ") + reference(page);
    document.set(pages_tree, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                 std::to_string(setter.pages().size()) + " >>");
    size_t catalogue = document.add("<< /Type /Catalog /Pages " + reference(pages_tree) + " >>");
    document.set_root(catalogue);
    return document.serialise();
}

Result<void> write_report_pdf(const std::filesystem::path& target, const std::string& bytes) {
    return write_file_replacing(target, bytes);
}

} // namespace qv
