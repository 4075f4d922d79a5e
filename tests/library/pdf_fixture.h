#pragma once
// Minimal PDF files written in the test: Helvetica text lines, a page that only paints a
// rectangle (what a scanned page looks like to a text reader), pages in a font that has no map
// from its characters to text, and pages whose content is a compressed stream.

#include <string>
#include <vector>

namespace qv::testing {

// A PDF of the given objects, numbered from 1 (the first is the catalog), with its xref table.
inline std::string pdf_file(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

inline std::string stream_object(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

inline std::string text_content(const std::vector<std::string>& lines) {
    std::string content = "BT /F1 12 Tf 50 760 Td 14 TL\n";
    for (const std::string& line : lines) content += "(" + line + ") Tj T*\n";
    return content + "ET\n";
}

inline std::string tiny_pdf(const std::vector<std::string>& lines) {
    const std::string content =
        lines.empty() ? std::string("0 0 1 rg 50 50 200 200 re f\n") : text_content(lines);
    return pdf_file({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R "
        ">> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream_object("", content),
    });
}

// One page: Helvetica lines, then `unmapped_lines` lines in a two-byte font with no map to text
// (the reader can only hand out its raw character codes).
struct PdfPage {
    std::vector<std::string> lines;
    size_t unmapped_lines = 0;
};

inline std::string pages_pdf(const std::vector<PdfPage>& pages) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "", // the page tree, once the page numbers are known
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Unmapped /Encoding /Identity-H "
        "/DescendantFonts [5 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Unmapped /CIDSystemInfo << "
        "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R "
        "/CIDToGIDMap /Identity >>",
        "<< /Type /FontDescriptor /FontName /ABCDEF+Unmapped /Flags 4 /FontBBox [0 0 1000 1000] "
        "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>",
    };
    std::string kids;
    for (const PdfPage& page : pages) {
        std::string content = text_content(page.lines);
        content += "BT /F2 12 Tf 50 300 Td 14 TL\n";
        for (size_t i = 0; i < page.unmapped_lines; ++i)
            content += "<00030004000500060011001200130014> Tj T*\n";
        content += "ET\n";
        const size_t page_number = objects.size() + 1;
        kids += std::to_string(page_number) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
                          "/Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " +
                          std::to_string(page_number + 1) + " 0 R >>");
        objects.push_back(stream_object("", content));
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    return pdf_file(objects);
}

// One page whose content is the zlib stream `content` and which paints, when given, a grey
// picture of `picture_side` x `picture_side` pixels from the zlib stream `picture`.
inline std::string flate_pdf(const std::string& content, const std::string& picture = "",
                             size_t picture_side = 0) {
    std::string resources = "/Font << /F1 4 0 R >>";
    if (!picture.empty()) resources += " /XObject << /Im1 6 0 R >>";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + resources +
            " >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream_object("/Filter /FlateDecode", content),
    };
    if (!picture.empty()) {
        const std::string side = std::to_string(picture_side);
        objects.push_back(stream_object("/Type /XObject /Subtype /Image /Width " + side +
                                            " /Height " + side +
                                            " /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                            "/Filter /FlateDecode",
                                        picture));
    }
    return pdf_file(objects);
}

// `n` words over lines of five.
inline std::vector<std::string> word_lines(size_t n, const std::string& word = "coffee") {
    std::vector<std::string> lines;
    for (size_t i = 0; i < n; ++i) {
        if (i % 5 == 0) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word + std::to_string(i);
    }
    return lines;
}

} // namespace qv::testing
