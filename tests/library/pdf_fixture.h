#pragma once
// A minimal one-page PDF written in the test: Helvetica text lines, or a page that only paints a
// rectangle (what a scanned page looks like to a text reader).

#include <string>
#include <vector>

namespace qv::testing {

inline std::string tiny_pdf(const std::vector<std::string>& lines) {
    std::string content;
    if (lines.empty()) {
        content = "0 0 1 rg 50 50 200 200 re f\n";
    } else {
        content = "BT /F1 12 Tf 50 760 Td 14 TL\n";
        for (const std::string& line : lines) content += "(" + line + ") Tj T*\n";
        content += "ET\n";
    }
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R "
        ">> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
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
