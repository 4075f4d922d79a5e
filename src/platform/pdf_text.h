#pragma once
// Plain text out of the bytes of a PDF file, for the knowledge library (poppler-cpp).

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

// The document's text as the reader lays it out (not trimmed, line breaks kept). Errors: the
// reader's own text for bytes that are no readable PDF; "No extractable text in this PDF
// (scanned?)" for fewer than 20 words; the font message when no route gives any text.
Result<std::string> read_pdf_text(std::string_view bytes);

} // namespace qv
