#pragma once
// The PDF reader lives in a module of its own (quorvane_pdf.so beside the executable), loaded the
// first time a PDF is read: poppler and the two dozen libraries it brings (NSS, fontconfig,
// FreeType, the picture codecs) then cost nothing to a start, nor to a program that reads none.
// The module offers one table of plain functions.

#include <cstddef>
#include <string_view>

extern "C" {

// The reader's outcome: `size` bytes of UTF-8 at `text`, the document's text when `ok`, else
// the reader's error sentence. Valid during the call only.
typedef void (*QvPdfAnswer)(void* closure, bool ok, const char* text, size_t size);

struct QvPdfApi {
    int version; // k_pdf_api_version of the module's build
    // Reads the text of the PDF file in `bytes` (refused past `max_pages` pages) and hands the
    // outcome to `answer`, once, before it returns. Runs in the reading child process.
    void (*extract_text)(const char* bytes, size_t size, int max_pages, QvPdfAnswer answer,
                         void* closure);
};

// The one symbol the module exports.
const QvPdfApi* qv_pdf_api();
}

namespace qv {
inline constexpr int k_pdf_api_version = 1;
inline constexpr const char* k_pdf_module_name = "quorvane_pdf.so";
// What every refusal of a file ends with, in the module and in the program alike.
inline constexpr std::string_view k_pdf_export_again =
    "Export it again as text or Markdown, or paste the text.";
} // namespace qv
