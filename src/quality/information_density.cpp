// The information_density category: filler phrases, vague paragraphs, sections whose opening
// repeats their heading, and paragraphs that repeat one another.

#include "quality/categories.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <memory>

#include "platform/text.h"
#include "platform/utf8.h"
#include "quality/article_text.h"
#include "quality/filler_phrases.h"
#include "quality/markup.h"
#include "quality/text_analysis.h"

namespace qv {

namespace {

constexpr std::array<std::string_view, 13> k_opening_phrases = {"wat is ",
                                                                "wat zijn ",
                                                                "wat betekent ",
                                                                "wat houdt ",
                                                                "wat wordt bedoeld met",
                                                                "laten we beginnen met",
                                                                "om te beginnen",
                                                                "allereerst",
                                                                "what is ",
                                                                "what are ",
                                                                "what does ",
                                                                "let's start with",
                                                                "first of all"};

// The unit of most measurements: the inner HTML of each substantial <p> element, or, for markup
// without any <p> element, the substantial blocks between blank lines of the plain text; and
// the plain text of each. All of them are valid UTF-8, so their code points are counted by the
// bytes that start one.
struct Paragraphs {
    std::vector<std::string_view> entries;
    std::vector<std::string> texts; // strip_html_for_checks of each entry
};

Paragraphs paragraph_list(const ArticleText& article) {
    static const Regex blank_line = compile_check_pattern("\\n\\s*\\n");
    Paragraphs out;
    const std::string_view text = article.text();
    const std::vector<std::string_view>& candidates = article.paragraph_elements();
    if (!candidates.empty()) {
        for (std::string_view inner : candidates) {
            std::string stripped = strip_html_for_checks(inner);
            if (code_point_starts(stripped) <= 20) continue;
            out.entries.push_back(inner);
            out.texts.push_back(std::move(stripped));
        }
        return out;
    }
    // The pieces between blank lines, as the pattern splits the text.
    size_t start = 0;
    auto keep = [&](size_t end) {
        const std::string_view trimmed = trim_text(text.substr(start, end - start));
        if (code_point_starts(trimmed) <= 20) return;
        out.entries.push_back(trimmed);
        out.texts.push_back(strip_html_for_checks(trimmed));
    };
    for (const Match& m : blank_line.find_all(text)) {
        keep(m.begin());
        start = m.end();
    }
    keep(text.size());
    return out;
}

Json fluff_patterns(const ArticleText& article, int& deduction) {
    const std::span<const size_t> counts = article.phrase_counts(BodyPhrases::FillerPhrases);
    Json found = Json::array();
    size_t count = 0;
    for (size_t i = 0; i < k_filler_phrases.size(); ++i) {
        const std::string_view phrase = k_filler_phrases[i];
        const size_t n = counts[i];
        if (n == 1) found.push_back(phrase);
        if (n >= 2) found.push_back(std::string(phrase) + " (" + std::to_string(n) + "x)");
        count += n;
    }
    deduction = static_cast<int>(std::min<size_t>(4 * count, 30));
    return Json{{"found", found}, {"count", count}, {"deduction", deduction}};
}

constexpr std::array<std::string_view, 4> k_specificity_patterns = {
    "(?i)(bijvoorbeeld|denk aan|zoals|neem|stel dat|for example|for instance|such as|zum "
    "beispiel|por ejemplo|par exemple)",
    "(?i)(zorg ervoor|let op|vermijd|kies|gebruik|begin met|controleer|vergelijk|meet|bereken|"
    "maak|pas aan|stel in|start with|make sure|avoid|choose|use|check|compare|measure|set up)",
    "(?i)(meer dan|minder dan|vergeleken met|in tegenstelling tot|het verschil|beter dan|sneller|"
    "goedkoper|duurder|more than|less than|compared to|unlike|faster|cheaper|better)",
    "(?i)(doordat|waardoor|hierdoor|omdat|want|namelijk|dat komt door|de reden|because|since|"
    "due to|this means|as a result|therefore)",
};

bool is_vague(std::string_view entry, const std::string& text, std::string_view lower) {
    static const Regex capitalised = compile_check_pattern("\\s[A-Z][a-z]{2,}");
    static const Regex list_tag = compile_check_pattern("(?i)<(ul|ol|li)");
    // Examples, instructions, comparisons and reasons, tried in one pass.
    static const Regex specific = compile_any_of(k_specificity_patterns);
    if (count_words(text, 10) < 10) return false;
    // "[0-9]+" matches where any ASCII digit stands.
    if (text.find_first_of("0123456789") != std::string::npos) return false;
    if (specific.is_match(lower)) return false;
    if (capitalised.is_match(text)) return false;
    return !list_tag.is_match(entry);
}

Json empty_paragraphs(const std::vector<std::string_view>& entries,
                      const std::vector<std::string>& texts,
                      const std::vector<std::string_view>& lowered, int& deduction) {
    size_t vague = 0;
    Json examples = Json::array();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!is_vague(entries[i], texts[i], lowered[i])) continue;
        ++vague;
        if (examples.size() < 3) {
            std::string preview = cut_code_points(texts[i], 120);
            if (code_point_count(texts[i]) > 120) preview += "...";
            examples.push_back(std::move(preview));
        }
    }
    const double ratio = static_cast<double>(vague) / static_cast<double>(entries.size());
    deduction = ratio > 0.4 ? 30 : ratio > 0.25 ? 20 : ratio > 0.15 ? 10 : 0;
    return Json{{"total_paragraphs", entries.size()},
                {"empty_count", vague},
                {"empty_ratio", round_to(ratio, 2)},
                {"examples", examples},
                {"deduction", deduction}};
}

Json heading_echo(const ArticleText& article, int& deduction) {
    size_t count = 0;
    Json examples = Json::array();
    for (const HeadingSection& section : article.heading_sections()) {
        const std::string heading = lower_case(strip_html_for_checks(section.heading));
        std::vector<std::string_view> words;
        std::string_view rest = heading;
        while (true) {
            size_t space = rest.find(' ');
            std::string_view piece = rest.substr(0, space);
            if (code_point_starts(piece) > 3) words.push_back(piece);
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
        if (!section.paragraph || words.empty()) continue;

        const std::string paragraph = lower_case(strip_html_for_checks(*section.paragraph));
        // Only the first non-empty piece counts, even when it trims to nothing.
        const std::string_view sentence = trim_text(first_non_empty_sentence_mark_piece(paragraph));
        if (sentence.empty() || sentence == "0") continue;

        size_t hits = 0;
        for (std::string_view w : words) hits += contains(sentence, w) ? 1 : 0;
        const double overlap = static_cast<double>(hits) / static_cast<double>(words.size());
        const bool opener =
            std::any_of(k_opening_phrases.begin(), k_opening_phrases.end(),
                        [&](std::string_view phrase) { return contains(sentence, phrase); });
        if (overlap >= 0.5 && (overlap >= 0.75 || opener)) {
            ++count;
            if (examples.size() < 3)
                examples.push_back("H: \"" + heading + "\" \u2192 P: \"" +
                                   cut_code_points(sentence, 80) + "...\"");
        }
    }
    deduction = static_cast<int>(std::min<size_t>(7 * count, 20));
    return Json{{"count", count}, {"examples", examples}, {"deduction", deduction}};
}

// Word ids by word in one open-addressed table: an article holds few distinct long words, and a
// node per word with a division per lookup cost more than splitting the text.
class WordIds {
public:
    // The id of `word` (which must outlive the table), the next free one when it is new.
    uint32_t id(std::string_view word) {
        if (2 * (size_ + 1) > slots_.size()) grow();
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(word) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.id == k_free) {
                slot = {word, size_};
                return size_++;
            }
            if (slot.word == word) return slot.id;
        }
    }
    uint32_t size() const { return size_; }

private:
    static constexpr uint32_t k_free = UINT32_MAX;
    struct Slot {
        std::string_view word;
        uint32_t id = k_free;
    };
    static size_t hash(std::string_view word) {
        uint64_t h = 0xcbf29ce484222325ull; // FNV-1a
        for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<size_t>(64, 2 * old.size()), Slot{});
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.id == k_free) continue;
            size_t i = hash(slot.word) & mask;
            while (slots_[i].id != k_free) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    uint32_t size_ = 0;
};

// Each entry's distinct words of 6 or more characters, numbered in the order the words first
// occur, from the lower-cased entries: set p is ids[begin[p]] up to ids[begin[p + 1]], ascending.
struct WordSets {
    std::vector<uint32_t> ids;
    std::vector<uint32_t> begin;
    uint32_t words = 0; // the distinct words of all sets
};

// Calls `word` with each piece of valid UTF-8 `text` between runs of white space (as
// for_each_whitespace_piece_of_valid splits) that has 6 or more code points. Only a piece with
// a byte outside ASCII needs its characters read one by one.
template <typename F> void for_each_long_word(std::string_view text, F&& word) {
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;      // of the current piece
    size_t code_points = 0; // in it so far
    auto piece_ends = [&](int32_t at) {
        if (code_points >= 6)
            word(text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
        code_points = 0;
    };
    for (int32_t i = 0; i < length;) {
        const auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        if (byte < 0x80) {
            if (byte == ' ' || (byte >= '\t' && byte <= '\r')) {
                piece_ends(i);
                start = ++i;
            } else {
                ++i;
                ++code_points;
            }
            continue;
        }
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (is_white_space(static_cast<char32_t>(c))) {
            piece_ends(at);
            start = i;
        } else {
            ++code_points;
        }
    }
    piece_ends(length);
}

WordSets word_sets(const std::vector<std::string_view>& lowered) {
    WordIds table;
    WordSets out;
    out.begin.reserve(lowered.size() + 1);
    for (std::string_view text : lowered) {
        const size_t start = out.ids.size();
        out.begin.push_back(static_cast<uint32_t>(start));
        for_each_long_word(text, [&](std::string_view word) { out.ids.push_back(table.id(word)); });
        const auto first = out.ids.begin() + static_cast<std::ptrdiff_t>(start);
        std::sort(first, out.ids.end());
        out.ids.erase(std::unique(first, out.ids.end()), out.ids.end());
    }
    out.begin.push_back(static_cast<uint32_t>(out.ids.size()));
    out.words = table.size();
    return out;
}

// The 256 most frequent words of an article as bits.
using Bits = std::array<uint64_t, 4>;

// What a comparison reads of a kept set, side by side. Its words lie in one array of places
// (see repeated_count), up to `end`; those from `frequent` on are also in `bits`.
struct SetFacts {
    Bits bits{};
    uint32_t frequent = 0;
    uint32_t end = 0;
    uint32_t seen = UINT32_MAX; // the last paragraph compared with it
};

// A kept set filed under one of its words.
struct Filed {
    uint32_t paragraph;
    uint32_t size; // of its set
    uint32_t rest; // its words from this one on
};

// Shared more than 0.6 of the smaller size, in whole words: 5 * shared > 3 * size.
constexpr size_t needed(size_t size) {
    return size * 3 / 5 + 1;
}

// The number of bits two sets of 256 have in common, the four counts independent of each other.
inline size_t common_bits(const Bits& x, const Bits& y) {
    return static_cast<size_t>(
        __builtin_popcountll(x[0] & y[0]) + __builtin_popcountll(x[1] & y[1]) +
        __builtin_popcountll(x[2] & y[2]) + __builtin_popcountll(x[3] & y[3]));
}

// The kept sets' columns are made for vocabularies of at most this many places (a column per
// place in each block of k_block kept sets), once this many sets are kept: below that a sweep
// costs less than making them. A count of shared words or a need is then below 2^11.
constexpr size_t k_column_places = 1024;
constexpr size_t k_column_kept = 64;
constexpr size_t k_count_planes = 11;
static_assert(std::bit_width(k_column_places) <= k_count_planes);

// One bit for each of a block of 128 kept sets, in a vector of two words that the processor
// takes in one instruction.
using Lanes = uint64_t __attribute__((vector_size(16)));
constexpr size_t k_block = 128;

inline bool any(Lanes x) {
    return (x[0] | x[1]) != 0;
}

// 128 numbers below 2^11 side by side: bit p of each in vector p.
using Counts = std::array<Lanes, k_count_planes>;

// Adds the bits of `carry` to the numbers at bit `plane`.
inline void add_carry(Counts& count, size_t plane, Lanes carry) {
    for (; any(carry); ++plane) {
        const Lanes next = count[plane] & carry;
        count[plane] ^= carry;
        carry = next;
    }
}

// Adds `a` and `b` to `low` as a carry-save adder: the sum's low bits stay in `low`, and its
// carries are returned.
inline Lanes carry_save(Lanes& low, Lanes a, Lanes b) {
    const Lanes u = low ^ a;
    const Lanes high = (low & a) | (u & b);
    low = u ^ b;
    return high;
}

// Adds the columns of the 2^L places `at` to bits 0 to L - 1 of the numbers, as a tree of
// carry-save adders, and returns the carries into bit L: 2^L - 1 adders instead of a carry
// rippling up from bit 0 for every column.
template <size_t L> inline Lanes column_sum(Counts& count, const Lanes* block, const uint32_t* at) {
    if constexpr (L == 1) {
        return carry_save(count[0], block[at[0]], block[at[1]]);
    } else {
        const Lanes a = column_sum<L - 1>(count, block, at);
        const Lanes b = column_sum<L - 1>(count, block, at + (size_t{1} << (L - 1)));
        return carry_save(count[L - 1], a, b);
    }
}

// Paragraph b repeats when an earlier paragraph that does not repeat itself shares more than
// 60 % of the smaller word set with it; flagging b in turn makes it no source. Each paragraph is
// therefore checked, in order, against the earlier ones that do not repeat, and only those
// that can reach the threshold are compared.
//
// Every set is read in one order of the words, rarest first: `order` holds each set's places in
// that order, ascending, set p from begin[p] up to begin[p + 1], and `list_begin` where each
// place's lists start (a place occurs in as many sets as its word, which bounds its lists). For
// sets X and Y with |X| <= |Y| that share t or more words (t the least number that is more than
// 0.6 |X|), the first word they share lies among the first |X| - t + 1 words of X, the prefix of
// X, and it leaves at most |Y| - j shared words, j its place in Y. So each kept set is filed
// under its prefix (for new sets at least as large) and under all its words with the number of
// its words from there on (for new sets smaller than it). A new set looks itself up, word by
// word in that order, under all its words in the first index and under its own prefix in the
// second, and compares only the sets that are met first at a word that leaves enough words on
// both sides; a set met again later leaves fewer. Comparing every pair instead made 5,000 short
// paragraphs cost 12.5 million comparisons, and filing without the places made long articles,
// whose paragraphs share many words, compare most pairs all the same.
//
// The measure divides by the smaller set, so a short set inside a long one repeats whatever the
// sizes: no ratio of sizes rules a pair out, and what is left to cut is the comparison itself.
// The frequent words, which most pairs share, are counted from their bits in a few
// instructions; the rarer words are read from the word where the kept set was met first, the
// first word the two share, and only until the threshold is reached. Reading each candidate to
// its end word by word made the comparisons of generated text with few long words grow with the
// square of the paragraph count at full cost.
//
// A sweep still compares a new set with every kept set. Generated text with a vocabulary of a
// few hundred long words keeps a growing share of its paragraphs, and the sweeps grew with the
// square of the paragraph count at some thirty instructions per pair. Such paragraphs are each
// near the threshold with a few kept sets only, yet their rarest words are common, and even the
// sets that hold a pair of a new set's rarer words were a fifth of the kept sets. Where the
// vocabulary is that small and many sets are kept, the kept sets are therefore also held as
// columns: for each block of 128 kept sets, a vector of bits per place, the sets that hold it,
// and the bits of each set's need. A new set counts the words it shares with the 128 kept sets
// of a block at once and exactly, by adding the columns of its places in bit-sliced counters,
// and compares the 128 counts with both needs by a bit-sliced subtraction: the work still grows
// with the kept sets, but at a few instructions per place for 128 of them.
//
// Most x86-64 processors count the bits of a word in one instruction, which the baseline the
// program is built for lacks; the loader picks the version that uses it where the processor has
// it, once for the whole search rather than once for each comparison.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("popcnt", "default")))
#endif
size_t
repeated_count(const std::vector<uint32_t>& order, const std::vector<uint32_t>& begin,
               const std::vector<uint32_t>& list_begin, std::vector<SetFacts>& facts) {
    const size_t places = list_begin.size() - 1;
    // The number of entries under each place, and the lists themselves, with room for every
    // set's entries. The lists are written only when a lookup first needs them: where every
    // set is swept, they never are.
    std::vector<uint32_t> prefix_filed(places, 0);
    std::vector<uint32_t> word_filed(places, 0);
    std::unique_ptr<Filed[]> by_prefix;
    std::unique_ptr<Filed[]> by_word;
    std::vector<uint32_t> prefix_written(places, 0);
    std::vector<uint32_t> word_written(places, 0);
    size_t kept_written = 0; // the kept sets whose entries are in the lists
    std::vector<char> in_current(places, 0);
    // The kept sets in order, their frequent words and the facts a plain comparison reads, each
    // in one array, so that reading all of them is one sweep.
    struct KeptSet {
        uint32_t paragraph;
        uint32_t size;
        uint32_t need;     // needed(size)
        uint32_t begin;    // of its words in `order`
        uint32_t frequent; // where its frequent words start there
    };
    std::vector<Bits> kept_bits;
    std::vector<KeptSet> kept;
    // The columns of the kept sets (see above), written when a sweep first needs them.
    const bool columns_fit = places <= k_column_places;
    std::vector<Lanes> columns; // of place u in block k at k * places + u
    std::vector<Counts> block_needs;
    size_t kept_in_columns = 0;
    uint32_t largest_need = 0; // of the sets in the columns
    auto write_columns = [&] {
        for (; kept_in_columns < kept.size(); ++kept_in_columns) {
            const size_t k = kept_in_columns;
            if (k % k_block == 0) {
                columns.resize(columns.size() + places, Lanes{});
                block_needs.emplace_back();
            }
            const KeptSet& a = kept[k];
            const size_t word = k % k_block / 64;
            const uint64_t lane = uint64_t{1} << (k % 64);
            Lanes* const block = columns.data() + (k / k_block) * places;
            for (uint32_t i = a.begin; i < a.begin + a.size; ++i) block[order[i]][word] |= lane;
            for (size_t p = 0; p < k_count_planes; ++p)
                if ((a.need >> p) & 1) block_needs.back()[p][word] |= lane;
            largest_need = std::max(largest_need, a.need);
        }
    };
    auto write_lists = [&] {
        if (!by_prefix) {
            by_prefix = std::make_unique_for_overwrite<Filed[]>(order.size());
            by_word = std::make_unique_for_overwrite<Filed[]>(order.size());
        }
        for (; kept_written < kept.size(); ++kept_written) {
            const KeptSet& a = kept[kept_written];
            const uint32_t* set = order.data() + a.begin;
            const uint32_t n = a.size;
            const size_t prefix = n - a.need + 1;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t place = set[i];
                const Filed entry{a.paragraph, n, n - i};
                if (i < prefix) by_prefix[list_begin[place] + prefix_written[place]++] = entry;
                by_word[list_begin[place] + word_written[place]++] = entry;
            }
        }
    };
    size_t count = 0;
    for (uint32_t b = 0; b + 1 < begin.size(); ++b) {
        const uint32_t* set = order.data() + begin[b];
        const size_t size = begin[b + 1] - begin[b];
        if (size == 0) continue;
        const size_t prefix = size - needed(size) + 1;
        const Bits own_bits = facts[b].bits;

        const uint32_t* const own_frequent = order.data() + facts[b].frequent;
        for (const uint32_t* w = set; w != own_frequent; ++w) in_current[*w] = 1;
        // Whether kept set f.paragraph, met first at its word f.size - f.rest, shares enough:
        // the frequent words it shares by their bits, the others from that word on.
        auto repeats = [&](const Filed& f) __attribute__((always_inline)) {
            SetFacts& kept = facts[f.paragraph];
            if (kept.seen == b) return false;
            kept.seen = b;
            const size_t need = needed(std::min<size_t>(f.size, size));
            size_t shared = common_bits(kept.bits, own_bits);
            const uint32_t* word = order.data() + kept.end - f.rest;
            const uint32_t* const end = order.data() + kept.frequent;
            for (; word < end && shared < need; ++word)
                shared += static_cast<size_t>(in_current[*word]);
            return shared >= need;
        };
        bool flagged = false;
        // Where the words are few and frequent, most kept sets are filed under the words of this
        // one, and the lookups read several entries for each: each kept set is then compared
        // once instead, in one sweep over their bits, the rarer words read only where both sets
        // have enough of them to reach the threshold. An entry read costs about three times a
        // set swept. Without the sweep, the lookups of articles whose paragraphs draw on a few
        // hundred long words grew with the square of the paragraph count at several entries per
        // pair.
        size_t entries = 0;
        for (size_t j = 0; j < size; ++j) entries += prefix_filed[set[j]];
        for (size_t j = 0; j < prefix; ++j) entries += word_filed[set[j]];
        const bool swept = kept.size() < 3 * entries;
        const bool by_columns = swept && columns_fit && kept.size() >= k_column_kept;
        const bool sweep = swept && !by_columns;
        const size_t own_rare = static_cast<size_t>(own_frequent - set);
        const size_t own_need = needed(size);
        for (size_t k = 0; sweep && k < kept.size(); ++k) {
            const KeptSet& a = kept[k];
            // needed() grows with the size, so the smaller set's need is the smaller need.
            const size_t need = std::min<size_t>(a.need, own_need);
            size_t shared = common_bits(kept_bits[k], own_bits);
            if (shared >= need) {
                flagged = true;
                break;
            }
            if (shared + std::min<size_t>(a.frequent - a.begin, own_rare) < need) continue;
            for (uint32_t w = a.begin; w < a.frequent && shared < need; ++w)
                shared += static_cast<size_t>(in_current[order[w]]);
            if (shared >= need) {
                flagged = true;
                break;
            }
        }
        if (by_columns) {
            write_columns();
            const auto planes =
                static_cast<size_t>(std::bit_width(std::max<size_t>(size, largest_need)));
            for (size_t k = 0; k_block * k < kept.size(); ++k) {
                const Lanes* const block = columns.data() + k * places;
                // Plane p holds bit p of each kept set's count of shared words. Every place of
                // the set adds at most one to a count, so the counts stay below 2^planes.
                Counts count{};
                size_t j = 0;
                for (; j + 16 <= size; j += 16)
                    add_carry(count, 4, column_sum<4>(count, block, set + j));
                if (j + 8 <= size) {
                    add_carry(count, 3, column_sum<3>(count, block, set + j));
                    j += 8;
                }
                if (j + 4 <= size) {
                    add_carry(count, 2, column_sum<2>(count, block, set + j));
                    j += 4;
                }
                if (j + 2 <= size) {
                    add_carry(count, 1, column_sum<1>(count, block, set + j));
                    j += 2;
                }
                if (j < size) add_carry(count, 0, block[set[j]]);
                // A borrow out of count - need where the count falls short.
                const Counts& kept_need = block_needs[k];
                Lanes short_of_kept{};
                Lanes short_of_own{};
                for (size_t p = 0; p < planes; ++p) {
                    const Lanes c = count[p];
                    const Lanes n = kept_need[p];
                    const Lanes o = (own_need >> p) & 1 ? ~Lanes{} : Lanes{};
                    short_of_kept = (~c & n) | (~(c ^ n) & short_of_kept);
                    short_of_own = (~c & o) | (~(c ^ o) & short_of_own);
                }
                Lanes lanes{};
                for (size_t w = 0; w < 2; ++w) {
                    const size_t first = k_block * k + 64 * w;
                    const size_t in_word =
                        first < kept.size() ? std::min<size_t>(64, kept.size() - first) : 0;
                    lanes[w] = in_word == 64 ? ~uint64_t{0} : (uint64_t{1} << in_word) - 1;
                }
                // The smaller set's need is the smaller need: enough for either is enough.
                if (any(~(short_of_kept & short_of_own) & lanes)) {
                    flagged = true;
                    break;
                }
            }
        }
        if (!swept) write_lists();
        // Kept sets no larger than this one, met at word j of this set: at most size - j words
        // shared.
        for (size_t j = 0; !swept && !flagged && j < size; ++j) {
            const Filed* f = by_prefix.get() + list_begin[set[j]];
            const Filed* const last = f + prefix_filed[set[j]];
            for (; f != last; ++f)
                if (f->size <= size && needed(f->size) <= size - j && repeats(*f)) {
                    flagged = true;
                    break;
                }
        }
        // Larger kept sets, met within this set's prefix, with enough of their own words left.
        for (size_t j = 0; !swept && !flagged && j < prefix; ++j) {
            const Filed* f = by_word.get() + list_begin[set[j]];
            const Filed* const last = f + word_filed[set[j]];
            for (; f != last; ++f)
                if (f->size > size && f->rest >= needed(size) && repeats(*f)) {
                    flagged = true;
                    break;
                }
        }
        for (const uint32_t* w = set; w != own_frequent; ++w) in_current[*w] = 0;

        if (flagged) {
            ++count;
            continue;
        }
        kept_bits.push_back(own_bits);
        kept.push_back({b, static_cast<uint32_t>(size), static_cast<uint32_t>(own_need), begin[b],
                        facts[b].frequent});
        for (size_t i = 0; i < size; ++i) {
            if (i < prefix) ++prefix_filed[set[i]];
            ++word_filed[set[i]];
        }
    }
    return count;
}

Json repetitive_paragraphs(const std::vector<std::string_view>& lowered, int& deduction) {
    const WordSets sets = word_sets(lowered);
    const uint32_t words = sets.words;
    std::vector<uint32_t> frequency(words, 0);
    for (uint32_t w : sets.ids) ++frequency[w];
    // Each word's place in the order of all words, rarest first, and where each place's lists
    // start.
    std::vector<uint32_t> rank(words);
    std::vector<uint32_t> list_begin(words + 1, 0);
    {
        std::vector<uint32_t> by_rarity(words);
        for (uint32_t w = 0; w < words; ++w) by_rarity[w] = w;
        std::sort(by_rarity.begin(), by_rarity.end(), [&](uint32_t x, uint32_t y) {
            return frequency[x] != frequency[y] ? frequency[x] < frequency[y] : x < y;
        });
        for (uint32_t r = 0; r < words; ++r) {
            rank[by_rarity[r]] = r;
            list_begin[r + 1] = list_begin[r] + frequency[by_rarity[r]];
        }
    }
    // The most frequent words, the last places, are also kept as bits, so that the words two
    // sets share among them take a few instructions to count.
    constexpr uint32_t k_bit_words = 256;
    static_assert(k_bit_words == 4 * 64);
    const uint32_t first_bit = words > k_bit_words ? words - k_bit_words : 0;
    const size_t count_of_sets = sets.begin.size() - 1;
    std::vector<uint32_t> order(sets.ids.size());
    std::vector<SetFacts> facts(count_of_sets);
    for (size_t p = 0; p < count_of_sets; ++p) {
        const auto first = order.begin() + sets.begin[p];
        const auto last = order.begin() + sets.begin[p + 1];
        for (uint32_t i = sets.begin[p]; i < sets.begin[p + 1]; ++i) order[i] = rank[sets.ids[i]];
        std::sort(first, last);
        auto f = first;
        while (f != last && *f < first_bit) ++f;
        SetFacts& set = facts[p];
        set.frequent = static_cast<uint32_t>(f - order.begin());
        set.end = sets.begin[p + 1];
        for (; f != last; ++f) {
            const uint32_t bit = *f - first_bit;
            set.bits[bit / 64] |= uint64_t{1} << (bit % 64);
        }
    }
    const size_t count = repeated_count(order, sets.begin, list_begin, facts);
    deduction = static_cast<int>(std::min<size_t>(5 * count, 20));
    return Json{{"count", count}, {"deduction", deduction}};
}

} // namespace

QualityCategory information_density_check(std::string_view content) {
    return information_density_check(ArticleText(content));
}

QualityCategory information_density_check(const ArticleText& article) {
    const Paragraphs paragraphs = paragraph_list(article);
    const std::vector<std::string_view>& entries = paragraphs.entries;
    if (entries.size() < 3)
        return {"information_density", 70, true, Json{{"error", "Too few paragraphs to analyze"}}};

    const std::vector<std::string>& entry_texts = paragraphs.texts;
    // Lower-cased once for the vague paragraphs and the repeated ones. A paragraph's text is
    // mostly the very bytes of a stretch of the article's text, whose lower case the article
    // already holds: the stretch is looked for a little way past the previous paragraph's, and
    // only a paragraph not found there is lower-cased on its own. Valid UTF-8 found byte for byte
    // starts and ends at character boundaries, as lower_piece needs.
    const std::string_view text = article.text();
    std::vector<std::string> own_lower(entries.size());
    std::vector<std::string_view> entry_lower;
    entry_lower.reserve(entries.size());
    size_t cursor = 0;
    for (size_t i = 0; i < entry_texts.size(); ++i) {
        const std::string& entry = entry_texts[i];
        const std::string_view ahead =
            text.substr(cursor, std::min(text.size() - cursor, 2 * entry.size() + 4096));
        const size_t at = entry.empty() ? std::string_view::npos : ahead.find(entry);
        if (at == std::string_view::npos) {
            own_lower[i] = lower_case(entry);
            entry_lower.push_back(own_lower[i]);
            continue;
        }
        entry_lower.push_back(
            article.lower_piece(text.substr(cursor + at, entry.size()), own_lower[i]));
        cursor += at + entry.size();
    }

    int d_fluff = 0;
    int d_empty = 0;
    int d_echo = 0;
    int d_repeat = 0;
    Json details = Json::object();
    details["fluff_patterns"] = fluff_patterns(article, d_fluff);
    details["empty_paragraphs"] = empty_paragraphs(entries, entry_texts, entry_lower, d_empty);
    details["heading_echo"] = heading_echo(article, d_echo);
    details["repetitive_paragraphs"] = repetitive_paragraphs(entry_lower, d_repeat);

    const int score = std::clamp(100 - d_empty - d_fluff - d_echo - d_repeat, 70, 100);
    return {"information_density", static_cast<double>(score), true, std::move(details)};
}

} // namespace qv
