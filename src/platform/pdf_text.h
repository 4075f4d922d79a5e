#pragma once
// Plain text out of the bytes of a PDF file, for the knowledge library. The reading itself is
// poppler-cpp in the module quorvane_pdf.so (platform/pdf_module.h), loaded by the first read.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qv {

// How much of a file the reader takes on. A file past one of them is refused with a sentence
// that says which, rather than keeping a worker busy for minutes or filling the memory.
struct PdfReadLimits {
    int max_pages = 2000;
    // What the file's compressed streams unpack to, pictures not counted (text reading never
    // unpacks a picture): a small file can unpack to gigabytes of page content.
    size_t max_unpacked_bytes = 100u * 1024 * 1024;
    std::chrono::milliseconds max_time = std::chrono::seconds(60);
};

// The document's text as the reader lays it out (not trimmed, line breaks kept). Errors: the
// reader's own text for bytes that are no readable PDF; "No extractable text in this PDF
// (scanned?)" for fewer than 20 words; the font message when no route gives any text (a page
// whose characters have no mapping to text counts as failed); a limit's sentence.
//
// The reading runs in a child process, so a file that would take longer than the time limit,
// or that makes the PDF library fault, costs that child and never this process. The child holds
// none of this process's descriptors but its answer pipe, and ends with this process however
// it ends.
//
// The reader module is looked for beside the executable, then where this build made it. When
// neither holds one that loads and belongs to this build, every read fails (ErrorKind::
// Unavailable) with a sentence that names the missing reader; nothing else stops working.
Result<std::string> read_pdf_text(std::string_view bytes, const PdfReadLimits& limits = {});

// For tests: the files tried as the reader module, in order, in place of the usual places.
// Takes effect only when called before the first read of the process.
void use_pdf_module_files_for_tests(std::vector<std::filesystem::path> files);

// For the quit: ends every reader that runs now at once (their reads fail) and every one
// started later.
void end_pdf_readers();

} // namespace qv
