#pragma once
// Regular expressions in RE2 syntax with Unicode meaning, over two engines.
//
// Meaning of a pattern, whichever engine runs it:
// - \s is White_Space, \d is \p{Nd}, \w is a Unicode word character (Alphabetic, marks, decimal
//   digits, connector punctuation, the two join controls); \S \D \W are their complements,
//   inside brackets too. \b and \B are boundaries between word and non-word characters, the
//   text's ends counting as non-word. POSIX classes such as [[:alpha:]] stay ASCII, as in RE2.
// - (?i) folds Unicode case; the inline flag u (as in "(?iu)") is accepted and ignored.
// - Matches are leftmost-first (Perl order of alternatives and lazy operators), non-overlapping.
// - $ matches at the very end of the text only, not before a final "\n" (unless (?m)).
//
// Engines: RE2 runs in time linear in the text and runs every pattern without \b or \B. A
// pattern with \b or \B runs on PCRE2, which backtracks, under match limits: a search that hits a
// limit is logged to stderr and counts as no match. Callers that match fetched pages with such a
// pattern and can live with ASCII word boundaries ask for Engine::Linear.
//
// Subjects: text that is not valid UTF-8 is cleaned first (each ill-formed subpart becomes
// U+FFFD), so it is never silently unmatched. Byte offsets refer to the text as matched: the
// input itself when it is valid UTF-8, else the cleaned copy. Match texts are copies, valid
// either way.
//
// A Regex is cheap to copy (copies share the compiled pattern) and safe to use from many threads.

#include "platform/result.h"
#include "platform/utf8.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// One captured group: its text and its byte offsets in the text as matched.
struct Capture {
    std::string text;
    size_t begin = 0;
    size_t end = 0;
};

// One match. Group 0 is the whole match; a group that took no part in it is nullopt.
class Match {
public:
    // The whole match, and its byte offsets.
    const std::string& text() const { return groups_.front()->text; }
    size_t begin() const { return groups_.front()->begin; }
    size_t end() const { return groups_.front()->end; }

    // The number of groups, group 0 included.
    size_t group_count() const { return groups_.size(); }
    // Group `index`; nullopt when it did not take part or does not exist.
    const std::optional<Capture>& group(size_t index) const;
    // The group named `name` by (?P<name>...) or (?<name>...); nullopt likewise.
    const std::optional<Capture>& group(std::string_view name) const;

private:
    friend class Regex;
    std::vector<std::optional<Capture>> groups_;
    std::shared_ptr<const std::vector<std::string>> names_;
};

class Regex {
public:
    enum class Engine {
        Auto,        // RE2, or PCRE2 when the pattern needs a Unicode \b or \B
        Linear,      // always RE2; \b and \B are then ASCII word boundaries
        Backtracking // always PCRE2
    };

    // A pattern written in the program. One that does not compile is a programming error: the
    // program stops with "bad regex <pattern>: <engine's error>".
    static Regex built_in(std::string_view pattern, Engine engine = Engine::Auto);

    // A pattern from input; fails with the engine's error text.
    static Result<Regex> compile(std::string_view pattern, Engine engine = Engine::Auto);

    // The pattern as written.
    const std::string& pattern() const;
    // True when RE2 runs the pattern (time linear in the text).
    bool is_linear() const;

    // True when the pattern matches somewhere in `text`.
    bool is_match(std::string_view text) const;
    bool is_match(ValidUtf8 text) const;

    // The leftmost match that begins at or after byte `start` (moved forward to the next code
    // point boundary when inside a character); the text before `start` still counts for ^, \b.
    std::optional<Match> find(std::string_view text, size_t start = 0) const;
    std::optional<Match> find(ValidUtf8 text, size_t start = 0) const;

    // All non-overlapping matches from left to right. After an empty match the search goes on
    // one code point further, and an empty match right where the previous match ended is skipped.
    std::vector<Match> find_all(std::string_view text) const;

    // `text` with every match of find_all() replaced by `replacement`, in which $1 or ${1} is
    // group 1, $name or ${name} a named group (a group that took no part, or does not exist,
    // gives the empty text), $$ a "$". A name after $ is the longest run of [0-9A-Za-z_], so
    // "$1a" names group "1a": write "${1}a". A "$" not followed by a name stays as it is.
    std::string replace_all(std::string_view text, std::string_view replacement) const;
    std::string replace_all(ValidUtf8 text, std::string_view replacement) const;

    // The pieces of `text` between the matches of find_all() (n matches give n + 1 pieces).
    std::vector<std::string> split(std::string_view text) const;

    struct Impl; // public only so that the implementation's helpers can name it

private:
    explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    // The match whose groups span the given byte ranges of `text` (npos for an unset group).
    static Match make_match(const Impl& impl, std::string_view text,
                            const std::vector<std::pair<size_t, size_t>>& spans);
    std::shared_ptr<const Impl> impl_;
};

} // namespace qv
