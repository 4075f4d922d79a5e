#include "platform/pdf_text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/pdf_module.h"
#include "platform/text.h"

namespace qv {
namespace {

constexpr size_t k_min_words = 20;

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

// One step of a stream's filter chain, fed its input piece by piece. Each step hands what it
// unpacks to the next one, the last to the count. `put` answers false once the step takes no
// more: its data ended or is broken, or the count passed its budget.
class Unpacker {
public:
    virtual ~Unpacker() = default;
    virtual bool put(const uint8_t* data, size_t size) = 0;
};

class UnpackedCount final : public Unpacker {
public:
    explicit UnpackedCount(size_t budget) : budget_(budget) {}
    bool put(const uint8_t*, size_t size) override {
        total_ += size;
        return total_ <= budget_;
    }
    size_t total() const { return total_; }

private:
    size_t budget_;
    size_t total_ = 0;
};

// A step that unpacks byte by byte into a buffer of its own.
class ByteStep : public Unpacker {
public:
    explicit ByteStep(Unpacker& next) : next_(next) {}

protected:
    // False once the next step takes no more.
    bool emit(uint8_t byte) {
        buffer_[used_++] = byte;
        return used_ < sizeof buffer_ || flush();
    }
    bool flush() {
        const bool more = used_ == 0 || next_.put(buffer_, used_);
        used_ = 0;
        return more;
    }
    // Ends the step: what is buffered goes on, and nothing more is taken.
    bool end() {
        flush();
        ended_ = true;
        return false;
    }
    bool ended_ = false;

private:
    Unpacker& next_;
    uint8_t buffer_[16 * 1024];
    size_t used_ = 0;
};

class FlateStep final : public Unpacker {
public:
    explicit FlateStep(Unpacker& next) : next_(next) { ready_ = inflateInit(&z_) == Z_OK; }
    ~FlateStep() override {
        if (ready_) inflateEnd(&z_);
    }
    bool put(const uint8_t* data, size_t size) override {
        if (!ready_ || ended_) return false;
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        for (;;) {
            z_.next_out = out_;
            z_.avail_out = sizeof out_;
            const int code = inflate(&z_, Z_NO_FLUSH);
            const size_t got = sizeof out_ - z_.avail_out;
            if (got > 0 && !next_.put(out_, got)) return stop();
            if (code == Z_BUF_ERROR) return true; // wants more input
            if (code != Z_OK) return stop();      // the end, or broken data
            if (z_.avail_in == 0 && z_.avail_out > 0) return true;
        }
    }

private:
    bool stop() {
        ended_ = true;
        return false;
    }
    Unpacker& next_;
    z_stream z_{};
    bool ready_ = false;
    bool ended_ = false;
    Bytef out_[64 * 1024];
};

int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// As the PDF library reads it: blanks are skipped, any other character that is no hex digit
// counts as 0, '>' ends the data.
class AsciiHexStep final : public ByteStep {
public:
    using ByteStep::ByteStep;
    bool put(const uint8_t* data, size_t size) override {
        if (ended_) return false;
        for (size_t i = 0; i < size; ++i) {
            const uint8_t c = data[i];
            if (c == '>') {
                if (half_ && !emit(static_cast<uint8_t>(high_ << 4))) return end();
                return end();
            }
            if (is_pdf_space(static_cast<char>(c))) continue;
            const int digit = std::max(0, hex_digit(c));
            if (half_ && !emit(static_cast<uint8_t>((high_ << 4) | digit))) return end();
            if (!half_) high_ = digit;
            half_ = !half_;
        }
        return flush() || end();
    }

private:
    bool half_ = false;
    int high_ = 0;
};

// Groups of five characters give four bytes, "z" four zeros, '~' ends the data; a last short
// group of n characters gives n - 1 bytes.
class Ascii85Step final : public ByteStep {
public:
    using ByteStep::ByteStep;
    bool put(const uint8_t* data, size_t size) override {
        if (ended_) return false;
        for (size_t i = 0; i < size; ++i) {
            const uint8_t c = data[i];
            if (is_pdf_space(static_cast<char>(c))) continue;
            if (c == '~') {
                last_group();
                return end();
            }
            if (c == 'z' && count_ == 0) {
                for (int k = 0; k < 4; ++k)
                    if (!emit(0)) return end();
                continue;
            }
            group_[count_++] = c;
            if (count_ == 5 && !emit_group(4)) return end();
        }
        return flush() || end();
    }

private:
    bool last_group() {
        if (count_ < 2) return true;
        const int n = count_ - 1;
        for (int k = count_; k < 5; ++k) group_[k] = 0x21 + 84;
        return emit_group(n);
    }
    bool emit_group(int n) {
        uint32_t value = 0;
        for (uint8_t c : group_) value = value * 85 + static_cast<uint32_t>(c - 0x21);
        count_ = 0;
        for (int k = 0; k < n; ++k)
            if (!emit(static_cast<uint8_t>(value >> (24 - 8 * k)))) return false;
        return true;
    }
    uint8_t group_[5] = {};
    int count_ = 0;
};

// A length byte: below 128, that many plus one bytes follow as they are; above, the next byte
// is repeated 257 minus it times; 128 ends the data.
class RunLengthStep final : public ByteStep {
public:
    using ByteStep::ByteStep;
    bool put(const uint8_t* data, size_t size) override {
        if (ended_) return false;
        for (size_t i = 0; i < size; ++i) {
            const uint8_t c = data[i];
            if (copy_ > 0) {
                --copy_;
                if (!emit(c)) return end();
            } else if (repeat_ > 0) {
                for (; repeat_ > 0; --repeat_)
                    if (!emit(c)) return end();
            } else if (c == 128) {
                return end();
            } else if (c < 128) {
                copy_ = c + 1;
            } else {
                repeat_ = 257 - c;
            }
        }
        return flush() || end();
    }

private:
    int copy_ = 0;
    int repeat_ = 0;
};

// Codes of 9 to 12 bits; 256 clears the table, 257 ends the data. The width grows one code
// early unless the stream asks otherwise (/EarlyChange 0), which only shifts where it grows.
class LzwStep final : public ByteStep {
public:
    LzwStep(Unpacker& next, bool early) : ByteStep(next), early_(early ? 1 : 0) { clear(); }
    bool put(const uint8_t* data, size_t size) override {
        if (ended_) return false;
        for (size_t i = 0; i < size; ++i) {
            bits_ = (bits_ << 8) | data[i];
            held_ += 8;
            while (held_ >= width_) {
                const int code =
                    static_cast<int>((bits_ >> (held_ - width_)) & ((1u << width_) - 1));
                held_ -= width_;
                if (!take(code)) return end();
            }
        }
        return flush() || end();
    }

private:
    struct Entry {
        int length = 0;
        int head = 0;
        uint8_t tail = 0;
    };
    void clear() {
        next_code_ = 258;
        width_ = 9;
        first_ = true;
        length_ = 0;
    }
    bool take(int code) {
        if (code == 257) return false;
        if (code == 256) {
            clear();
            return true;
        }
        if (next_code_ >= 4097) clear();
        const int next_length = length_ + 1;
        if (code < 256) {
            sequence_[0] = static_cast<uint8_t>(code);
            length_ = 1;
        } else if (code < next_code_) {
            length_ = table_[code].length;
            int j = code;
            for (int i = length_ - 1; i > 0; --i) {
                sequence_[i] = table_[j].tail;
                j = table_[j].head;
            }
            sequence_[0] = static_cast<uint8_t>(j);
        } else if (code == next_code_ && !first_ && length_ < 4096) {
            sequence_[length_++] = new_char_;
        } else {
            return false;
        }
        new_char_ = sequence_[0];
        if (first_) {
            first_ = false;
        } else if (next_code_ < 4097) {
            table_[next_code_] = {next_length, previous_, new_char_};
            ++next_code_;
            if (next_code_ + early_ == 512)
                width_ = 10;
            else if (next_code_ + early_ == 1024)
                width_ = 11;
            else if (next_code_ + early_ == 2048)
                width_ = 12;
        }
        previous_ = code;
        for (int i = 0; i < length_; ++i)
            if (!emit(sequence_[i])) return false;
        return true;
    }
    const int early_;
    uint64_t bits_ = 0;
    int held_ = 0;
    int width_ = 9;
    int next_code_ = 258;
    bool first_ = true;
    int previous_ = 0;
    uint8_t new_char_ = 0;
    int length_ = 0;
    uint8_t sequence_[4097] = {};
    Entry table_[4097];
};

// --- A stream's filter chain, as its dictionary names it ---

enum class Filter { Flate, Lzw, AsciiHex, Ascii85, RunLength, Identity, Picture, Unknown };

Filter filter_named(std::string_view name) {
    if (name == "FlateDecode" || name == "Fl") return Filter::Flate;
    if (name == "LZWDecode" || name == "LZW") return Filter::Lzw;
    if (name == "ASCIIHexDecode" || name == "AHx") return Filter::AsciiHex;
    if (name == "ASCII85Decode" || name == "A85") return Filter::Ascii85;
    if (name == "RunLengthDecode" || name == "RL") return Filter::RunLength;
    if (name == "Crypt") return Filter::Identity;
    // Their output is picture samples, which text reading does not unpack.
    if (name == "DCTDecode" || name == "DCT" || name == "JPXDecode" || name == "JBIG2Decode" ||
        name == "CCITTFaxDecode" || name == "CCF")
        return Filter::Picture;
    return Filter::Unknown;
}

bool is_pdf_delimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// Blanks and comments from `at` on.
void skip_pdf_blanks(std::string_view text, size_t& at) {
    while (at < text.size()) {
        if (is_pdf_space(text[at])) {
            ++at;
        } else if (text[at] == '%') {
            while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
        } else {
            break;
        }
    }
}

// The name at `at` (just past its '/'), #xx escapes undone.
std::string pdf_name(std::string_view text, size_t& at) {
    std::string name;
    while (at < text.size() && !is_pdf_space(text[at]) && !is_pdf_delimiter(text[at])) {
        if (text[at] == '#' && at + 2 < text.size() && hex_digit(text[at + 1]) >= 0 &&
            hex_digit(text[at + 2]) >= 0) {
            name += static_cast<char>(hex_digit(text[at + 1]) * 16 + hex_digit(text[at + 2]));
            at += 3;
        } else {
            name += text[at++];
        }
    }
    return name;
}

using FilterChain = std::vector<Filter>;

// The chain a filter value gives: a name, or an array of names. None for anything else (an
// indirect value is looked up by the caller).
std::optional<FilterChain> filter_value(std::string_view text, size_t at) {
    skip_pdf_blanks(text, at);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '/') {
        ++at;
        return FilterChain{filter_named(pdf_name(text, at))};
    }
    if (text[at] != '[') return std::nullopt;
    ++at;
    FilterChain chain;
    for (;;) {
        skip_pdf_blanks(text, at);
        if (at >= text.size() || text[at] != '/') break;
        ++at;
        chain.push_back(filter_named(pdf_name(text, at)));
    }
    return chain;
}

// The object number and generation of an indirect value "N G R" at `at`.
std::optional<std::string> indirect_target(std::string_view text, size_t at) {
    skip_pdf_blanks(text, at);
    auto number = [&]() -> std::string {
        std::string digits;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits.size() < 10)
            digits += text[at++];
        return digits;
    };
    const std::string object = number();
    if (object.empty()) return std::nullopt;
    skip_pdf_blanks(text, at);
    const std::string generation = number();
    if (generation.empty()) return std::nullopt;
    skip_pdf_blanks(text, at);
    if (at >= text.size() || text[at] != 'R') return std::nullopt;
    return object + " " + generation + " obj";
}

// The chain of an indirect filter value: the object's body where the file holds it as text.
std::optional<FilterChain> indirect_filter(std::string_view bytes, const std::string& target) {
    for (size_t at = bytes.find(target); at != std::string_view::npos;
         at = bytes.find(target, at + 1)) {
        if (at > 0 && bytes[at - 1] >= '0' && bytes[at - 1] <= '9') continue;
        return filter_value(bytes, at + target.size());
    }
    return std::nullopt;
}

// Every distinct chain that the "/Filter" keys at `keys` name (positions in `bytes`, each
// just past its key). What stands in front of a stream cannot be told apart from its
// dictionary without parsing the whole file, so every key in reach counts: a wrong chain fails
// on the first bytes. False when a chain cannot be known (an indirect value the file does not
// hold as text).
bool chains_named(std::string_view bytes, std::span<const size_t> keys,
                  std::vector<FilterChain>& chains) {
    for (const size_t value : keys) {
        std::optional<FilterChain> chain = filter_value(bytes, value);
        if (!chain) {
            const auto target = indirect_target(bytes, value);
            if (!target) continue; // no filter the library would take either
            chain = indirect_filter(bytes, *target);
            if (!chain) return false;
        }
        // Counting ends where a picture's samples begin.
        auto picture = std::find(chain->begin(), chain->end(), Filter::Picture);
        chain->erase(picture, chain->end());
        std::erase(*chain, Filter::Identity);
        if (!chain->empty() && std::find(chains.begin(), chains.end(), *chain) == chains.end())
            chains.push_back(std::move(*chain));
    }
    return true;
}

// Where each "/Filter" key's value begins, in file order.
std::vector<size_t> filter_keys(std::string_view bytes) {
    constexpr std::string_view key = "/Filter";
    std::vector<size_t> keys;
    for (size_t at = bytes.find(key); at != std::string_view::npos; at = bytes.find(key, at + 1)) {
        const size_t value = at + key.size();
        // Another key that starts alike.
        if (value < bytes.size() && !is_pdf_space(bytes[value]) && !is_pdf_delimiter(bytes[value]))
            continue;
        keys.push_back(value);
    }
    return keys;
}

// What the stream at `body` unpacks to through `chain`, counted no further than just past
// `budget`. A step the library does not know ends the count there: the library cannot unpack
// past it either.
size_t unpacked_size(std::string_view bytes, size_t body, const FilterChain& chain, size_t budget) {
    UnpackedCount count(budget);
    std::vector<std::unique_ptr<Unpacker>> steps;
    Unpacker* next = &count;
    const auto known = std::find(chain.begin(), chain.end(), Filter::Unknown);
    for (auto it = std::make_reverse_iterator(known); it != chain.rend(); ++it) {
        switch (*it) {
        case Filter::Flate:
            steps.push_back(std::make_unique<FlateStep>(*next));
            break;
        case Filter::Lzw:
            steps.push_back(std::make_unique<LzwStep>(*next, true));
            break;
        case Filter::AsciiHex:
            steps.push_back(std::make_unique<AsciiHexStep>(*next));
            break;
        case Filter::Ascii85:
            steps.push_back(std::make_unique<Ascii85Step>(*next));
            break;
        case Filter::RunLength:
            steps.push_back(std::make_unique<RunLengthStep>(*next));
            break;
        default:
            continue;
        }
        next = steps.back().get();
    }
    if (next == &count) return 0;
    constexpr size_t k_piece = 64 * 1024;
    for (size_t at = body; at < bytes.size(); at += k_piece) {
        const size_t size = std::min(k_piece, bytes.size() - at);
        if (!next->put(reinterpret_cast<const uint8_t*>(bytes.data() + at), size)) break;
    }
    return count.total();
}

// Every stream that text reading may unpack (all but pictures) is unpacked here through its
// filter chain to count what it gives; this is plain byte work, quick even at the limit.
Result<void> check_unpacked_size(std::string_view bytes, size_t limit) {
    // How far in front of a stream its dictionary's filter key is looked for.
    constexpr size_t k_dictionary_reach = 16 * 1024;
    const std::string too_large =
        "This PDF unpacks to more than " + std::to_string(limit / (1024 * 1024)) +
        " MB of page content, more than the app reads. " + std::string(k_pdf_export_again);
    const std::vector<size_t> keys = filter_keys(bytes);
    size_t total = 0;
    size_t at = 0;
    std::vector<FilterChain> chains;
    while ((at = bytes.find("stream", at)) != std::string_view::npos) {
        const size_t keyword = at;
        at += 6;
        if (keyword >= 3 && bytes.substr(keyword - 3, 3) == "end") continue;
        size_t body = at;
        if (body < bytes.size() && bytes[body] == '\r') ++body;
        if (body < bytes.size() && bytes[body] == '\n') ++body;
        if (body >= bytes.size() || is_picture_stream(bytes, keyword)) continue;
        const size_t from = keyword > k_dictionary_reach ? keyword - k_dictionary_reach : 0;
        const auto first = std::lower_bound(keys.begin(), keys.end(), from);
        const auto last = std::lower_bound(first, keys.end(), keyword);
        chains.clear();
        if (!chains_named(bytes, std::span<const size_t>(first, last), chains))
            return Error("This PDF names the packing of its content in a way the app cannot "
                         "check. " +
                         std::string(k_pdf_export_again));
        // A dictionary longer than the reach: counted as the common packing.
        if (chains.empty() && bytes.substr(from, keyword - from).find("obj") == std::string::npos)
            chains.push_back({Filter::Flate});
        for (const FilterChain& chain : chains) {
            total += unpacked_size(bytes, body, chain, limit - total);
            if (total > limit) return Error(too_large);
        }
    }
    return Ok();
}

// --- The reader module ---

// The files tried as the module, in order; none: the usual places. Set by tests only.
std::vector<std::filesystem::path>& module_files_for_tests() {
    static auto* files = new std::vector<std::filesystem::path>;
    return *files;
}

std::vector<std::filesystem::path> module_files() {
    if (!module_files_for_tests().empty()) return module_files_for_tests();
    return program_module_files(k_pdf_module_name);
}

// Loaded once, by the first read, in this process and never in a reader: dlopen takes the
// loader's lock, which another thread may hold at the fork, and runs the libraries'
// initialisers, which may take locks of their own.
Result<const QvPdfApi*> reader_module() {
    static std::once_flag once;
    static const QvPdfApi* api = nullptr;
    std::call_once(once, [] {
        api = load_module<QvPdfApi>(module_files(), "qv_pdf_api", k_pdf_api_version,
                                    "PDF reader module");
    });
    if (!api && modules_refused()) return Error(*modules_refused(), ErrorKind::Unavailable);
    if (!api)
        return Error("This PDF cannot be read: the app's PDF reader (" +
                         std::string(k_pdf_module_name) +
                         " beside the program) is missing or does not load. " +
                         std::string(k_pdf_export_again),
                     ErrorKind::Unavailable);
    return api;
}

// --- Reading, in the child process ---
// Only the reader module, already loaded, and plain byte work run here: a lock that another
// thread of the parent held at the fork stays locked in the child, so nothing that may take one
// (ICU, the store, the loader) is called.

// The child's answer on the pipe: 'T' (text) or 'E' (error), the payload's length as 8 bytes,
// the payload. Anything shorter means the child did not finish.
struct ChildAnswer {
    int fd = -1;
    bool written = false;
};

void write_answer(void* closure, bool ok, const char* text, size_t size) {
    auto* answer = static_cast<ChildAnswer*>(closure);
    char head[9];
    head[0] = ok ? 'T' : 'E';
    uint64_t length = size;
    std::memcpy(head + 1, &length, sizeof length);
    answer->written = write_fully(answer->fd, std::string_view(head, sizeof head)) == 0 &&
                      write_fully(answer->fd, std::string_view(text, size)) == 0;
}

[[noreturn]] void answer_from_child(const QvPdfApi& reader, int fd, std::string_view bytes,
                                    int max_pages) {
    ChildAnswer answer{fd};
    reader.extract_text(bytes.data(), bytes.size(), max_pages, write_answer, &answer);
    ::_exit(answer.written ? 0 : 1);
}

std::string seconds_text(std::chrono::milliseconds span) {
    const auto seconds = std::max<int64_t>(1, (span.count() + 999) / 1000);
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// The readers running now, so that a quit can end them at once; once `quitting` is set, a new
// reader is ended as soon as it is started.
struct RunningReaders {
    std::mutex mutex;
    std::set<pid_t> pids;
    bool quitting = false;
};

RunningReaders& running_readers() {
    static RunningReaders* readers = new RunningReaders; // outlives every thread that reads
    return *readers;
}

// The reader's first steps, all plain system calls (the child of a threaded process may call
// nothing else safely before the PDF library takes over). It keeps only its pipe: the data
// folder's lock, the database and the listening socket stay with the program, so that a new
// start can take them while a reader is still ending. It dies with the thread that started it,
// which waits for it (also when the program is killed), and stops itself after its time.
void become_reader(int& answer_fd, pid_t parent, std::chrono::milliseconds max_time) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1); // the program ended before the line above
    if (answer_fd != 3) {
        if (::dup2(answer_fd, 3) < 0) ::_exit(1);
        answer_fd = 3;
    }
    ::close_range(4, ~0u, 0);
    const int nothing = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        if (nothing >= 0) ::dup2(nothing, fd);
    if (nothing > 2) ::close(nothing);

    // A second after the program's own limit, in CPU time and in time on the clock.
    const auto seconds = static_cast<rlim_t>((max_time.count() + 999) / 1000 + 1);
    const rlimit cpu{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int signal_number : {SIGALRM, SIGTERM, SIGINT, SIGXCPU, SIGPIPE})
        ::sigaction(signal_number, &plain, nullptr);
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
    ::alarm(static_cast<unsigned>(seconds));
}

Result<std::string> read_in_child(std::string_view bytes, const PdfReadLimits& limits) {
    RunningReaders& readers = running_readers();
    {
        std::lock_guard lock(readers.mutex);
        if (readers.quitting) return Error("Quorvane is quitting, so the PDF was not read.");
    }
    QV_ASSIGN_OR_RETURN(const QvPdfApi* reader, reader_module());
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return Error(std::string("The PDF cannot be read: ") + std::strerror(errno));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int saved = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return Error(std::string("The PDF cannot be read: ") + std::strerror(saved));
    }
    if (pid == 0) {
        int answer_fd = pipe_fds[1];
        become_reader(answer_fd, parent, limits.max_time);
        answer_from_child(*reader, answer_fd, bytes, limits.max_pages);
    }
    {
        std::lock_guard lock(readers.mutex);
        readers.pids.insert(pid);
        if (readers.quitting) ::kill(pid, SIGKILL);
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
    {
        // Out of the list before it is reaped: a quit never signals a number used again.
        std::lock_guard lock(readers.mutex);
        readers.pids.erase(pid);
        if (timed_out) ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out)
        return Error("Reading this PDF took longer than " + seconds_text(limits.max_time) +
                     ", so it was stopped. " + std::string(k_pdf_export_again));

    uint64_t length = 0;
    if (answer.size() >= 9) std::memcpy(&length, answer.data() + 1, sizeof length);
    if (answer.size() < 9 || answer.size() - 9 != length || (answer[0] != 'T' && answer[0] != 'E'))
        return Error("The PDF reader failed on this file. " + std::string(k_pdf_export_again));
    std::string payload = answer.substr(9);
    if (answer[0] == 'E') return Error(std::move(payload));
    return payload;
}

} // namespace

void use_pdf_module_files_for_tests(std::vector<std::filesystem::path> files) {
    module_files_for_tests() = std::move(files);
}

void end_pdf_readers() {
    RunningReaders& readers = running_readers();
    std::lock_guard lock(readers.mutex);
    readers.quitting = true;
    for (pid_t pid : readers.pids) ::kill(pid, SIGKILL);
}

Result<std::string> read_pdf_text(std::string_view bytes, const PdfReadLimits& limits) {
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return Error("The PDF is too large to read");
    QV_TRY(check_unpacked_size(bytes, limits.max_unpacked_bytes));
    QV_ASSIGN_OR_RETURN(std::string text, read_in_child(bytes, limits));
    if (word_count(text) < k_min_words) return Error("No extractable text in this PDF (scanned?)");
    return text;
}

} // namespace qv
