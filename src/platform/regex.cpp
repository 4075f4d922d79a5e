#include "platform/regex.h"

#include "platform/utf8.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qv {

namespace {

// The class contents that give \s and \w their Unicode meaning, written so that RE2, PCRE2 and
// ICU all read them. \s is exactly White_Space. \w is Unicode's word property: Alphabetic
// (letters, letter numbers, and the Other_Alphabetic code points outside the marks: the circled
// and squared Latin letters listed at the end), marks, decimal digits, connector punctuation and
// the join controls U+200C and U+200D.
constexpr std::string_view k_space = "\\x{9}-\\x{D}\\x{85}\\p{Z}";
constexpr std::string_view k_word =
    "\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}"
    "\\x{24B6}-\\x{24E9}\\x{1F130}-\\x{1F149}\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}";

std::string bracketed(std::string_view body, bool negated) {
    return (negated ? "[^" : "[") + std::string(body) + "]";
}

// PCRE2's own \b follows its \w, which differs from ours (it leaves out marks, for one), so a
// boundary is spelled out with look-arounds on our word class.
std::string boundary(bool at_boundary) {
    std::string w = bracketed(k_word, false);
    if (at_boundary) return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
    return "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
}

// Class items for every code point outside all of the named sets, as \x{..}-\x{..} ranges.
// Neither engine can nest a negated class inside a class, so [^\S\n] and [\s\S] are written
// with the complement spelled out. Surrogates are left out: UTF-8 text never holds them. ICU's
// Unicode tables may be a version newer than the engines' own, so for code points assigned in
// that newest version alone, [\W] and \W can disagree.
std::string complement_items(bool not_space, bool not_word) {
    auto build = [](bool space, bool word) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeSet inside(0, 0x10FFFF);
        auto intersect = [&](std::string_view body) {
            icu::UnicodeSet set(icu::UnicodeString::fromUTF8(bracketed(body, false)), status);
            inside.retainAll(set);
        };
        if (space) intersect(k_space);
        if (word) intersect(k_word);
        if (U_FAILURE(status)) {
            std::fprintf(stderr, "bad regex class: %s\n", u_errorName(status));
            std::abort();
        }
        inside.complement();
        inside.remove(0xD800, 0xDFFF);
        std::string items;
        char range[40];
        for (int32_t i = 0; i < inside.getRangeCount(); ++i) {
            std::snprintf(range, sizeof range, "\\x{%X}-\\x{%X}",
                          static_cast<unsigned>(inside.getRangeStart(i)),
                          static_cast<unsigned>(inside.getRangeEnd(i)));
            items += range;
        }
        return items;
    };
    static const std::string space_only = build(true, false);
    static const std::string word_only = build(false, true);
    static const std::string both = build(true, true);
    if (not_space && not_word) return both;
    return not_space ? space_only : word_only;
}

enum class Dialect { Re2, Pcre2 };

struct Rewritten {
    std::string pattern;
    bool word_boundary = false; // the pattern uses \b or \B outside brackets
};

// Rewrites the bracket expression that starts at p[i] == '['; returns the index after it.
size_t rewrite_class(std::string_view p, size_t i, std::string& out) {
    size_t j = i + 1;
    out += '[';
    if (j < p.size() && p[j] == '^') {
        out += '^';
        ++j;
    }
    bool first = true, not_space = false, not_word = false;
    while (j < p.size()) {
        char c = p[j];
        if (c == ']' && !first) break; // a "]" right after "[" or "[^" is a literal
        first = false;
        if (c == '[' && j + 1 < p.size() && p[j + 1] == ':') {
            size_t close = p.find(":]", j + 2);
            if (close != std::string_view::npos) {
                out.append(p, j, close + 2 - j);
                j = close + 2;
                continue;
            }
        }
        if (c == '\\' && j + 1 < p.size()) {
            char d = p[j + 1];
            j += 2;
            switch (d) {
            case 's':
                out += k_space;
                break;
            case 'w':
                out += k_word;
                break;
            case 'd':
                out += "\\p{Nd}";
                break;
            case 'D':
                out += "\\P{Nd}";
                break;
            case 'S':
                not_space = true;
                break;
            case 'W':
                not_word = true;
                break;
            default:
                out += '\\', out += d;
            }
            continue;
        }
        out += c;
        ++j;
    }
    if (not_space || not_word) out += complement_items(not_space, not_word);
    if (j < p.size()) {
        out += ']';
        ++j;
    } // else the class is unterminated and the engine says so
    return j;
}

// Rewrites the group opening "(?" at p[i]; returns the index after what it consumed.
size_t rewrite_group_start(std::string_view p, size_t i, std::string& out) {
    size_t j = i + 2;
    // (?<name>...) is older RE2's (?P<name>...); both engines read the latter.
    if (j + 1 < p.size() && p[j] == '<' && p[j + 1] != '=' && p[j + 1] != '!') {
        out += "(?P<";
        return j + 1;
    }
    size_t k = j;
    while (k < p.size() &&
           ((p[k] >= 'a' && p[k] <= 'z') || (p[k] >= 'A' && p[k] <= 'Z') || p[k] == '-'))
        ++k;
    if (k > j && k < p.size() && (p[k] == ')' || p[k] == ':')) {
        // Inline flags: drop u, which both engines reject and whose meaning is always on here.
        std::string flags;
        for (size_t m = j; m < k; ++m)
            if (p[m] != 'u') flags += p[m];
        if (!flags.empty() && flags.back() == '-') flags.pop_back();
        if (!flags.empty())
            out += "(?" + flags + p[k];
        else if (p[k] == ':')
            out += "(?:";
        return k + 1;
    }
    out += "(?";
    return j;
}

Rewritten rewrite(std::string_view p, Dialect dialect) {
    Rewritten r;
    std::string& out = r.pattern;
    size_t i = 0;
    while (i < p.size()) {
        char c = p[i];
        if (c == '\\' && i + 1 < p.size()) {
            char d = p[i + 1];
            i += 2;
            switch (d) {
            case 's':
                out += bracketed(k_space, false);
                break;
            case 'S':
                out += bracketed(k_space, true);
                break;
            case 'w':
                out += bracketed(k_word, false);
                break;
            case 'W':
                out += bracketed(k_word, true);
                break;
            case 'd':
                out += "\\p{Nd}";
                break;
            case 'D':
                out += "\\P{Nd}";
                break;
            case 'b':
            case 'B':
                r.word_boundary = true;
                if (dialect == Dialect::Pcre2)
                    out += boundary(d == 'b');
                else
                    out += '\\', out += d;
                break;
            case 'Q': { // literal text up to \E
                size_t close = p.find("\\E", i);
                size_t stop = close == std::string_view::npos ? p.size() : close + 2;
                out += "\\Q";
                out.append(p, i, stop - i);
                i = stop;
                break;
            }
            default:
                out += '\\', out += d;
            }
        } else if (c == '[') {
            i = rewrite_class(p, i, out);
        } else if (c == '(' && i + 1 < p.size() && p[i + 1] == '?') {
            i = rewrite_group_start(p, i, out);
        } else {
            out += c;
            ++i;
        }
    }
    return r;
}

// Limits that stop a runaway backtracking search on a large page. The match limit is PCRE2's
// default, high enough for a pattern tried at every position of a few megabytes of text.
constexpr uint32_t k_match_limit = 10'000'000;
constexpr uint32_t k_depth_limit = 100'000;

// Each thread gets its own JIT stack, larger than PCRE2's 32 KiB default, for patterns with
// repeated groups over long texts.
pcre2_jit_stack* thread_jit_stack(void*) {
    struct Holder {
        pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
        ~Holder() {
            if (stack) pcre2_jit_stack_free(stack);
        }
    };
    thread_local Holder holder;
    return holder.stack; // null falls back to the default stack
}

std::string pcre2_message(int code) {
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (n < 0) return "PCRE2 error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

// The subject as matched: the text itself when valid UTF-8, else its cleaned copy.
class Subject {
public:
    explicit Subject(std::string_view text) : valid_(is_valid_utf8(text)), original_(text) {
        if (!valid_) cleaned_ = valid_utf8(text);
    }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    std::string_view view() const {
        // RE2 marks an unmatched group by a null pointer, so the text must never have one.
        if (valid_) return original_.data() ? original_ : std::string_view("");
        return cleaned_;
    }

private:
    bool valid_;
    std::string_view original_;
    std::string cleaned_;
};

constexpr size_t k_unset = std::string_view::npos;

// Byte offsets of one match, per group; k_unset for a group that took no part.
using Spans = std::vector<std::pair<size_t, size_t>>;

size_t after_code_point(std::string_view s, size_t i) {
    if (i >= s.size()) return s.size() + 1;
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}

} // namespace

struct Regex::Impl {
    std::string pattern;
    std::unique_ptr<re2::RE2> re2;
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    size_t groups = 1; // group 0 included
    std::shared_ptr<const std::vector<std::string>> names;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

namespace {

Result<void> compile_re2(Regex::Impl& impl, const std::string& rewritten) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    auto re = std::make_unique<re2::RE2>(rewritten, options);
    if (!re->ok()) return Error(re->error());
    impl.groups = static_cast<size_t>(re->NumberOfCapturingGroups()) + 1;
    auto names = std::make_shared<std::vector<std::string>>(impl.groups);
    for (const auto& [name, index] : re->NamedCapturingGroups())
        (*names)[static_cast<size_t>(index)] = name;
    impl.names = std::move(names);
    impl.re2 = std::move(re);
    return Ok();
}

Result<void> compile_pcre2(Regex::Impl& impl, const std::string& rewritten) {
    pcre2_compile_context* compile_context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(compile_context, PCRE2_NEWLINE_LF); // "." and (?m) see only "\n", as RE2
    int error = 0;
    PCRE2_SIZE offset = 0;
    // No PCRE2_UCP: the rewrite already gives \w \d \s \b their Unicode meaning, and UCP would
    // only make POSIX classes Unicode on this engine and ASCII on the other. Case folding is
    // Unicode under PCRE2_UTF alone.
    impl.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rewritten.data()), rewritten.size(),
                              PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX, &error,
                              &offset, compile_context);
    pcre2_compile_context_free(compile_context);
    if (impl.code == nullptr) return Error(pcre2_message(error));
    pcre2_jit_compile(impl.code, PCRE2_JIT_COMPLETE); // without JIT, the interpreter runs it

    impl.context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(impl.context, k_match_limit);
    pcre2_set_depth_limit(impl.context, k_depth_limit);
    pcre2_jit_stack_assign(impl.context, thread_jit_stack, nullptr);

    uint32_t captures = 0, name_count = 0, entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(impl.code, PCRE2_INFO_CAPTURECOUNT, &captures);
    pcre2_pattern_info(impl.code, PCRE2_INFO_NAMECOUNT, &name_count);
    pcre2_pattern_info(impl.code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(impl.code, PCRE2_INFO_NAMETABLE, &table);
    impl.groups = captures + 1;
    auto names = std::make_shared<std::vector<std::string>>(impl.groups);
    for (uint32_t n = 0; n < name_count; ++n) {
        PCRE2_SPTR entry = table + n * entry_size; // group number (2 bytes, big-endian), name
        size_t index = (static_cast<size_t>(entry[0]) << 8) | entry[1];
        if (index < names->size()) (*names)[index] = reinterpret_cast<const char*>(entry + 2);
    }
    impl.names = std::move(names);
    return Ok();
}

// Scratch space of one call, so that concurrent calls share nothing writable.
class Searcher {
public:
    Searcher(const Regex::Impl& impl, size_t wanted)
        : impl_(impl), wanted_(std::min(wanted, impl.groups)) {
        if (impl.code)
            data_ = pcre2_match_data_create_from_pattern(impl.code, nullptr);
        else
            pieces_.resize(wanted_);
    }
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;
    ~Searcher() { pcre2_match_data_free(data_); }

    // The leftmost match at or after `start` (a code point boundary of `s`), into `spans`.
    bool search(std::string_view s, size_t start, Spans& spans) {
        spans.assign(wanted_, {k_unset, k_unset});
        if (impl_.re2) {
            if (!impl_.re2->Match(re2::StringPiece(s.data(), s.size()), start, s.size(),
                                  re2::RE2::UNANCHORED, pieces_.data(), static_cast<int>(wanted_)))
                return false;
            for (size_t g = 0; g < wanted_; ++g) {
                if (pieces_[g].data() == nullptr) continue;
                size_t begin = static_cast<size_t>(pieces_[g].data() - s.data());
                spans[g] = {begin, begin + pieces_[g].size()};
            }
            return true;
        }
        if (data_ == nullptr) return false;
        int rc = pcre2_match(impl_.code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), start,
                             PCRE2_NO_UTF_CHECK, data_, impl_.context);
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc < 0) {
            std::fprintf(stderr, "regex gave up (%s), counted as no match: %s\n",
                         pcre2_message(rc).c_str(), impl_.pattern.c_str());
            return false;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
        for (size_t g = 0; g < wanted_; ++g) {
            if (ovector[2 * g] == PCRE2_UNSET) continue;
            spans[g] = {ovector[2 * g], ovector[2 * g + 1]};
        }
        return true;
    }

private:
    const Regex::Impl& impl_;
    size_t wanted_;
    pcre2_match_data* data_ = nullptr;
    std::vector<re2::StringPiece> pieces_;
};

// Calls `on_match(spans)` for each match of find_all() semantics.
template <typename F>
void for_each_match(const Regex::Impl& impl, std::string_view s, size_t wanted, F&& on_match) {
    Searcher searcher(impl, wanted);
    Spans spans;
    size_t pos = 0;
    std::optional<size_t> last_end;
    while (pos <= s.size() && searcher.search(s, pos, spans)) {
        auto [begin, end] = spans[0];
        if (begin == end) {
            pos = after_code_point(s, end);
            if (last_end == end) continue;
        } else {
            pos = end;
        }
        last_end = end;
        on_match(spans);
    }
}

// Appends `replacement` with its group references filled in from `spans` over `s`.
void expand(const Regex::Impl& impl, std::string_view s, const Spans& spans,
            std::string_view replacement, std::string& out) {
    auto group_text = [&](std::string_view name) -> std::string_view {
        size_t index = k_unset;
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
            index = 0;
            for (char c : name) {
                if (index > 100000) return {}; // no pattern has that many groups
                index = index * 10 + static_cast<size_t>(c - '0');
            }
        } else {
            for (size_t g = 0; g < impl.names->size(); ++g)
                if ((*impl.names)[g] == name) index = g;
        }
        if (index >= spans.size() || spans[index].first == k_unset) return {};
        return s.substr(spans[index].first, spans[index].second - spans[index].first);
    };
    auto is_name_char = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_';
    };
    size_t i = 0;
    while (i < replacement.size()) {
        size_t dollar = replacement.find('$', i);
        if (dollar == std::string_view::npos) {
            out.append(replacement, i);
            return;
        }
        out.append(replacement, i, dollar - i);
        i = dollar + 1;
        if (i < replacement.size() && replacement[i] == '$') {
            out += '$';
            ++i;
        } else if (i < replacement.size() && replacement[i] == '{') {
            size_t close = replacement.find('}', i + 1);
            if (close == std::string_view::npos || close == i + 1) {
                out += '$';
                continue;
            }
            out += group_text(replacement.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            size_t stop = i;
            while (stop < replacement.size() && is_name_char(replacement[stop])) ++stop;
            if (stop == i) {
                out += '$';
                continue;
            }
            out += group_text(replacement.substr(i, stop - i));
            i = stop;
        }
    }
}

} // namespace

Match Regex::make_match(const Impl& impl, std::string_view s,
                        const std::vector<std::pair<size_t, size_t>>& spans) {
    Match m;
    m.groups_.reserve(spans.size());
    for (auto [begin, end] : spans) {
        if (begin == k_unset)
            m.groups_.emplace_back();
        else
            m.groups_.push_back(Capture{std::string(s.substr(begin, end - begin)), begin, end});
    }
    m.names_ = impl.names;
    return m;
}

const std::optional<Capture>& Match::group(size_t index) const {
    static const std::optional<Capture> none;
    return index < groups_.size() ? groups_[index] : none;
}

const std::optional<Capture>& Match::group(std::string_view name) const {
    static const std::optional<Capture> none;
    if (names_ && !name.empty()) {
        for (size_t g = 0; g < names_->size() && g < groups_.size(); ++g)
            if ((*names_)[g] == name) return groups_[g];
    }
    return none;
}

Result<Regex> Regex::compile(std::string_view pattern, Engine engine) {
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::string(pattern);
    Rewritten rewritten = rewrite(pattern, Dialect::Re2);
    bool backtracking =
        engine == Engine::Backtracking || (engine == Engine::Auto && rewritten.word_boundary);
    if (backtracking) {
        QV_TRY(compile_pcre2(*impl, rewrite(pattern, Dialect::Pcre2).pattern));
    } else {
        QV_TRY(compile_re2(*impl, rewritten.pattern));
    }
    return Regex(std::move(impl));
}

Regex Regex::built_in(std::string_view pattern, Engine engine) {
    auto compiled = compile(pattern, engine);
    if (!compiled) {
        std::fprintf(stderr, "bad regex %.*s: %s\n", static_cast<int>(pattern.size()),
                     pattern.data(), compiled.error().c_str());
        std::abort();
    }
    return std::move(compiled).value();
}

const std::string& Regex::pattern() const {
    return impl_->pattern;
}

bool Regex::is_linear() const {
    return impl_->re2 != nullptr;
}

bool Regex::is_match(std::string_view text) const {
    Subject subject(text);
    return is_match(ValidUtf8{subject.view()});
}

bool Regex::is_match(ValidUtf8 text) const {
    // RE2 marks an unmatched group by a null pointer, so the text must never have one.
    std::string_view s = text.text.data() ? text.text : std::string_view("");
    if (impl_->re2)
        return impl_->re2->Match(re2::StringPiece(s.data(), s.size()), 0, s.size(),
                                 re2::RE2::UNANCHORED, nullptr, 0);
    Searcher searcher(*impl_, 1);
    Spans spans;
    return searcher.search(s, 0, spans);
}

std::optional<Match> Regex::find(std::string_view text, size_t start) const {
    Subject subject(text);
    return find(ValidUtf8{subject.view()}, start);
}

std::optional<Match> Regex::find(ValidUtf8 text, size_t start) const {
    // RE2 marks an unmatched group by a null pointer, so the text must never have one.
    std::string_view s = text.text.data() ? text.text : std::string_view("");
    while (start < s.size() && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) ++start;
    if (start > s.size()) return std::nullopt;
    Searcher searcher(*impl_, impl_->groups);
    Spans spans;
    if (!searcher.search(s, start, spans)) return std::nullopt;
    return make_match(*impl_, s, spans);
}

std::vector<Match> Regex::find_all(std::string_view text) const {
    Subject subject(text);
    std::string_view s = subject.view();
    std::vector<Match> matches;
    for_each_match(*impl_, s, impl_->groups,
                   [&](const Spans& spans) { matches.push_back(make_match(*impl_, s, spans)); });
    return matches;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
    Subject subject(text);
    return replace_all(ValidUtf8{subject.view()}, replacement);
}

std::string Regex::replace_all(ValidUtf8 text, std::string_view replacement) const {
    // RE2 marks an unmatched group by a null pointer, so the text must never have one.
    std::string_view s = text.text.data() ? text.text : std::string_view("");
    std::string out;
    size_t last = 0;
    // Only the groups that the replacement can name need to be captured.
    size_t wanted = replacement.find('$') == std::string_view::npos ? 1 : impl_->groups;
    for_each_match(*impl_, s, wanted, [&](const Spans& spans) {
        out.append(s, last, spans[0].first - last);
        expand(*impl_, s, spans, replacement, out);
        last = spans[0].second;
    });
    out.append(s, last);
    return out;
}

std::vector<std::string> Regex::split(std::string_view text) const {
    Subject subject(text);
    std::string_view s = subject.view();
    std::vector<std::string> pieces;
    size_t last = 0;
    for_each_match(*impl_, s, 1, [&](const Spans& spans) {
        pieces.emplace_back(s.substr(last, spans[0].first - last));
        last = spans[0].second;
    });
    pieces.emplace_back(s.substr(last));
    return pieces;
}

} // namespace qv
