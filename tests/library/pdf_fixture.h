#pragma once
// Minimal PDF files written in the test: Helvetica text lines, a page that only paints a
// rectangle (what a scanned page looks like to a text reader), pages in a font that has no map
// from its characters to text, and pages whose content is a compressed stream.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

// One page whose content is `data`, packed as the dictionary entries `filter` say ("/Filter
// [/ASCII85Decode /FlateDecode]"); `more` are objects after the page's own (numbered from 6).
inline std::string filtered_pdf(const std::string& filter, const std::string& data,
                                const std::vector<std::string>& more = {}) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R "
        ">> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream_object(filter, data),
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return pdf_file(objects);
}

// The PDF filters' packings, as a writer of PDF files makes them.
inline std::string ascii85(std::string_view data) {
    std::string out;
    for (size_t i = 0; i < data.size(); i += 4) {
        const size_t n = std::min<size_t>(4, data.size() - i);
        uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k)
            value = value << 8 | (k < n ? static_cast<uint8_t>(data[i + k]) : 0);
        if (n == 4 && value == 0) {
            out += 'z';
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k, value /= 85) group[k] = static_cast<char>('!' + value % 85);
        out.append(group, n + 1);
    }
    return out + "~>";
}

inline std::string ascii_hex(std::string_view data) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

inline std::string run_length(std::string_view data) {
    std::string out;
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
        if (run >= 2) {
            out += static_cast<char>(257 - run);
            out += data[i];
        } else {
            size_t n = 1;
            while (i + n < data.size() && n < 128 &&
                   (i + n + 1 >= data.size() || data[i + n] != data[i + n + 1]))
                ++n;
            out += static_cast<char>(n - 1);
            out.append(data.substr(i, n));
            run = n;
        }
        i += run;
    }
    return out + static_cast<char>(128);
}

// Codes of 9 to 12 bits, first bit first, widened one code early (the default).
inline std::string lzw(std::string_view data) {
    std::string out;
    uint64_t bits = 0;
    int held = 0;
    int width = 9;
    auto put = [&](int code) {
        bits = bits << width | static_cast<uint64_t>(code);
        held += width;
        while (held >= 8) {
            out += static_cast<char>(bits >> (held - 8));
            held -= 8;
        }
    };
    std::unordered_map<uint32_t, int> table;
    int next = 258;
    auto added = [&] {
        ++next;
        if (next == 512)
            width = 10;
        else if (next == 1024)
            width = 11;
        else if (next == 2048)
            width = 12;
    };
    put(256);
    int word = -1;
    for (unsigned char c : data) {
        if (word < 0) {
            word = c;
            continue;
        }
        const uint32_t key = static_cast<uint32_t>(word) << 8 | c;
        if (auto found = table.find(key); found != table.end()) {
            word = found->second;
            continue;
        }
        put(word);
        table[key] = next;
        added();
        if (next >= 4094) {
            put(256);
            table.clear();
            next = 258;
            width = 9;
        }
        word = c;
    }
    if (word >= 0) {
        put(word);
        added();
    }
    put(257);
    if (held > 0) out += static_cast<char>(bits << (8 - held));
    return out;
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
