#include "platform/pdf_text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include "platform/text.h"

namespace qv {
namespace {

constexpr size_t k_min_words = 20;
constexpr std::string_view k_export_again =
    "Export it again as text or Markdown, or paste the text.";

// --- What the file unpacks to, counted before the PDF library sees it ---

bool is_pdf_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// Whether the dictionary in front of the `stream` keyword at `keyword` declares a picture.
bool is_picture_stream(std::string_view bytes, size_t keyword) {
    const size_t from = keyword > 4096 ? keyword - 4096 : 0;
    std::string_view before = bytes.substr(from, keyword - from);
    if (const size_t object = before.rfind("obj"); object != std::string_view::npos)
        before.remove_prefix(object);
    std::string compact;
    for (char c : before)
        if (!is_pdf_space(c)) compact += c;
    return compact.find("/Subtype/Image") != std::string::npos;
}

// What the zlib stream at `at` unpacks to, counted no further than just past `budget`;
// `consumed` is set to the compressed bytes read. Bytes that are no zlib stream count 0.
size_t unpacked_size(std::string_view bytes, size_t at, size_t budget, std::vector<Bytef>& out,
                     size_t& consumed) {
    z_stream z{};
    consumed = 0;
    if (inflateInit(&z) != Z_OK) return 0;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    z.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size() - at, UINT_MAX));
    size_t total = 0;
    for (;;) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int code = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
        if (code != Z_OK || total > budget) break;
    }
    consumed = z.total_in;
    inflateEnd(&z);
    return total;
}

// Every compressed stream that text reading may unpack (all but pictures) is inflated here to
// count its size; this is plain zlib work, quick even at the limit.
Result<void> check_unpacked_size(std::string_view bytes, size_t limit) {
    std::vector<Bytef> out(64 * 1024);
    size_t total = 0;
    size_t at = 0;
    while ((at = bytes.find("stream", at)) != std::string_view::npos) {
        const size_t keyword = at;
        at += 6;
        if (keyword >= 3 && bytes.substr(keyword - 3, 3) == "end") continue;
        size_t body = at;
        if (body < bytes.size() && bytes[body] == '\r') ++body;
        if (body < bytes.size() && bytes[body] == '\n') ++body;
        if (body >= bytes.size() || is_picture_stream(bytes, keyword)) continue;
        size_t consumed = 0;
        total += unpacked_size(bytes, body, limit - total, out, consumed);
        if (total > limit)
            return Error("This PDF unpacks to more than " + std::to_string(limit / (1024 * 1024)) +
                         " MB of page content, more than the app reads. " +
                         std::string(k_export_again));
        at = body + consumed;
    }
    return Ok();
}

// --- Reading, in the child process ---
// Only the PDF library and plain byte work run here: a lock that another thread of the parent
// held at the fork stays locked in the child, so nothing that may take one (ICU, the store) is
// called.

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
                 std::string(k_export_again));
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The child's answer on the pipe: 'T' (text) or 'E' (error), the payload's length as 8 bytes,
// the payload. Anything shorter means the child did not finish.
[[noreturn]] void answer_from_child(int fd, std::string_view bytes, int max_pages) {
    Result<std::string> read = extract_text(bytes, max_pages);
    const std::string& payload = read.ok() ? *read : read.error();
    char head[9];
    head[0] = read.ok() ? 'T' : 'E';
    uint64_t length = payload.size();
    std::memcpy(head + 1, &length, sizeof length);
    const bool written =
        write_all(fd, std::string_view(head, sizeof head)) && write_all(fd, payload);
    ::_exit(written ? 0 : 1);
}

std::string seconds_text(std::chrono::milliseconds span) {
    const auto seconds = std::max<int64_t>(1, (span.count() + 999) / 1000);
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

Result<std::string> read_in_child(std::string_view bytes, const PdfReadLimits& limits) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return Error(std::string("The PDF cannot be read: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int saved = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return Error(std::string("The PDF cannot be read: ") + std::strerror(saved));
    }
    if (pid == 0) {
        ::close(pipe_fds[0]);
        answer_from_child(pipe_fds[1], bytes, limits.max_pages);
    }
    ::close(pipe_fds[1]);

    const auto deadline = std::chrono::steady_clock::now() + limits.max_time;
    std::string answer;
    bool timed_out = false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd ready{pipe_fds[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) break;
        if (polled == 0) {
            timed_out = true;
            break;
        }
        const ssize_t got = ::read(pipe_fds[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        answer.append(buffer.data(), static_cast<size_t>(got));
    }
    ::close(pipe_fds[0]);
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out)
        return Error("Reading this PDF took longer than " + seconds_text(limits.max_time) +
                     ", so it was stopped. " + std::string(k_export_again));

    uint64_t length = 0;
    if (answer.size() >= 9) std::memcpy(&length, answer.data() + 1, sizeof length);
    if (answer.size() < 9 || answer.size() - 9 != length || (answer[0] != 'T' && answer[0] != 'E'))
        return Error("The PDF reader failed on this file. " + std::string(k_export_again));
    std::string payload = answer.substr(9);
    if (answer[0] == 'E') return Error(std::move(payload));
    return payload;
}

} // namespace

Result<std::string> read_pdf_text(std::string_view bytes, const PdfReadLimits& limits) {
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return Error("The PDF is too large to read");
    QV_TRY(check_unpacked_size(bytes, limits.max_unpacked_bytes));
    QV_ASSIGN_OR_RETURN(std::string text, read_in_child(bytes, limits));
    if (word_count(text) < k_min_words) return Error("No extractable text in this PDF (scanned?)");
    return text;
}

} // namespace qv
