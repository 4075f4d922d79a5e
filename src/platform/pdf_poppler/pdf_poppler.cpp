// The PDF text reader on poppler-cpp, built as the module quorvane_pdf.so (see
// platform/pdf_module.h). It runs in the reading child process that platform/pdf_text.cpp forks,
// so it calls only poppler and plain byte work: a lock that another thread of the program held
// at the fork stays locked in the child, so nothing that may take one (ICU, the store) is called.

#include "platform/pdf_module.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/build_id.h"
#include "platform/result.h"

namespace {

using qv::Error;
using qv::Result;

struct ReaderMessages {
    std::string last;
};

void collect_message(const std::string& message, void* closure) {
    auto* messages = static_cast<ReaderMessages*>(closure);
    if (!message.empty()) messages->last = message;
}

std::string page_text(const poppler::page& page) {
    const poppler::byte_array bytes = page.text().to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

// Whether the text holds a character that stands for no text: the library gives a glyph that
// its font does not map (a font without a map of its own) as its raw code, which lands on
// control characters, or as U+FFFD.
bool holds_unmapped_characters(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') ||
            c == 0x7F)
            return true;
        if (c == 0xEF && text.substr(i, 3) == "\xEF\xBF\xBD") return true;
    }
    return false;
}

// The code point of the UTF-8 sequence at `i` (advanced past it); U+FFFD for a broken one.
char32_t next_code_point(std::string_view text, size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0) return 0xFFFD;
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    return cp;
}

// Blank: nothing but characters with the Unicode White_Space property.
bool blank(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const char32_t cp = next_code_point(text, i);
        const bool space = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
                           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
                           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
        if (!space) return false;
    }
    return true;
}

std::string unmapped_page_error(int index) {
    return "page " + std::to_string(index + 1) +
           " holds characters that its font does not map to text";
}

// The whole document's text in one pass; fails as a whole when a page cannot be read.
Result<std::string> all_pages_text(const poppler::document& doc, ReaderMessages& messages) {
    std::string out;
    for (int i = 0; i < doc.pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc.create_page(i));
        if (!page) {
            return Error(messages.last.empty() ? "page " + std::to_string(i + 1) + " cannot be read"
                                               : messages.last);
        }
        std::string text = page_text(*page);
        if (holds_unmapped_characters(text)) return Error(unmapped_page_error(i));
        if (i > 0) out += '\f';
        out += text;
    }
    return out;
}

// The second route: the text boxes of each page, one word each, joined by blanks and lines;
// a word with characters that stand for no text is left out.
std::optional<std::string> text_box_route(const poppler::document& doc) {
    try {
        std::string out;
        for (int i = 0; i < doc.pages(); ++i) {
            std::unique_ptr<poppler::page> page(doc.create_page(i));
            if (!page) continue;
            for (const poppler::text_box& box : page->text_list()) {
                const poppler::byte_array bytes = box.text().to_utf8();
                const std::string word(bytes.begin(), bytes.end());
                if (holds_unmapped_characters(word)) continue;
                out += word;
                out += box.has_space_after() ? " " : "\n";
            }
            out += '\n';
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

// Every route of the reader, without the word count.
Result<std::string> extract_text(std::string_view bytes, int max_pages) {
    ReaderMessages messages;
    poppler::set_debug_error_function(collect_message, &messages);
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc) {
        return Error(messages.last.empty() ? std::string("The file is not a readable PDF")
                                           : "The file is not a readable PDF: " + messages.last);
    }
    if (doc->is_locked()) return Error("The PDF is protected with a password");
    if (doc->pages() > max_pages)
        return Error("This PDF has more than " + std::to_string(max_pages) +
                     " pages, more than the app reads. Split it, or export it again as text or "
                     "Markdown, or paste the text.");

    auto whole = all_pages_text(*doc, messages);
    if (whole.ok()) return whole;
    const std::string whole_error = whole.error();
    std::string joined;
    bool first = true;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) continue;
        std::string text = page_text(*page);
        if (holds_unmapped_characters(text)) continue;
        if (!first) joined += '\n';
        joined += text;
        first = false;
    }
    if (!blank(joined)) return joined;
    if (auto other = text_box_route(*doc); other && !blank(*other)) return std::move(*other);
    return Error("This PDF uses a font the app cannot read (" + whole_error + "). " +
                 std::string(qv::k_pdf_export_again));
}

// noexcept: an exception of the library ends the child, which the program reports as a reader
// that failed on the file.
void extract_text_answer(const char* bytes, size_t size, int max_pages, QvPdfAnswer answer,
                         void* closure) noexcept {
    Result<std::string> read = extract_text(std::string_view(bytes, size), max_pages);
    const std::string& payload = read.ok() ? *read : read.error();
    answer(closure, read.ok(), payload.data(), payload.size());
}

constexpr QvPdfApi k_api{qv::k_pdf_api_version, extract_text_answer};

} // namespace

// The build id, which the program compares with its own before it loads the module.
QV_MODULE_BUILD_ID;

extern "C" __attribute__((visibility("default"))) const QvPdfApi* qv_pdf_api() {
    return &k_api;
}
