#include "platform/pdf_text.h"

#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include "platform/text.h"

namespace qv {
namespace {

constexpr size_t k_min_words = 20;

// poppler reports its problems through one process-wide callback; reads are serialised so each
// read collects only its own messages.
std::mutex g_poppler_mutex;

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

// The whole document's text in one pass; fails as a whole when a page cannot be read.
Result<std::string> all_pages_text(const poppler::document& doc, ReaderMessages& messages) {
    std::string out;
    for (int i = 0; i < doc.pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc.create_page(i));
        if (!page) {
            return Error(messages.last.empty() ? "page " + std::to_string(i + 1) + " cannot be read"
                                               : messages.last);
        }
        if (i > 0) out += '\f';
        out += page_text(*page);
    }
    return out;
}

// The second route: the text boxes of each page, one word each, joined by blanks and lines.
std::optional<std::string> text_box_route(const poppler::document& doc) {
    try {
        std::string out;
        for (int i = 0; i < doc.pages(); ++i) {
            std::unique_ptr<poppler::page> page(doc.create_page(i));
            if (!page) continue;
            for (const poppler::text_box& box : page->text_list()) {
                const poppler::byte_array bytes = box.text().to_utf8();
                out.append(bytes.begin(), bytes.end());
                out += box.has_space_after() ? " " : "\n";
            }
            out += '\n';
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

bool blank(std::string_view text) {
    return trim(text).empty();
}

} // namespace

Result<std::string> read_pdf_text(std::string_view bytes) {
    std::lock_guard<std::mutex> serial(g_poppler_mutex);
    ReaderMessages messages;
    poppler::set_debug_error_function(collect_message, &messages);
    struct Restore {
        ~Restore() { poppler::set_debug_error_function(nullptr, nullptr); }
    } restore;

    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return Error("The PDF is too large to read");
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc) {
        return Error(messages.last.empty() ? std::string("The file is not a readable PDF")
                                           : "The file is not a readable PDF: " + messages.last);
    }
    if (doc->is_locked()) return Error("The PDF is protected with a password");

    std::string text;
    auto whole = all_pages_text(*doc, messages);
    if (whole.ok()) {
        text = std::move(*whole);
    } else {
        const std::string whole_error = whole.error();
        std::string joined;
        for (int i = 0; i < doc->pages(); ++i) {
            std::unique_ptr<poppler::page> page(doc->create_page(i));
            if (!page) continue;
            if (!joined.empty()) joined += '\n';
            joined += page_text(*page);
        }
        if (!blank(joined)) {
            text = std::move(joined);
        } else if (auto other = text_box_route(*doc); other && !blank(*other)) {
            text = std::move(*other);
        } else {
            return Error("This PDF uses a font the app cannot read (" + whole_error +
                         "). Export it again as text or Markdown, or paste the text.");
        }
    }
    if (word_count(text) < k_min_words) return Error("No extractable text in this PDF (scanned?)");
    return text;
}

} // namespace qv
