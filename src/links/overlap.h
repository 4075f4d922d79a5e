#pragma once
// Whether two planned or written articles are about the same subject: a focus keyword and a
// title become sets of normalised words, two items are compared by the Jaccard index of those
// sets, and the verdict is none, close or duplicate. Also the site's overlap protection level.
// Everything here is pure: no database, no state, no failure.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/json.h"
#include "records/record_types.h"

namespace qv {

// A set of distinct normalised words. Kept as a sorted vector: the sets are a handful of words,
// and two sorted vectors meet in one pass without hashing.
class OverlapTokens {
public:
    OverlapTokens() = default;
    // Sorts the words and drops repeats.
    explicit OverlapTokens(std::vector<std::string> words);

    const std::vector<std::string>& words() const { return words_; }
    size_t size() const { return words_.size(); }
    bool empty() const { return words_.empty(); }
    bool contains(std::string_view word) const;
    bool operator==(const OverlapTokens&) const = default;

private:
    std::vector<std::string> words_;
};

// The 68 Dutch, English and Spanish words that never count, in their fixed order.
std::span<const std::string_view> overlap_stopwords();

// The text split at every character that is neither a Unicode letter nor a Unicode number,
// each piece lower-cased (full mapping); pieces of one character, pieces of two without an
// ASCII digit and stopwords are dropped, the rest stemmed.
OverlapTokens overlap_tokens(std::string_view text);

// One lower-cased word with one ending removed: words of fewer than 6 characters stay, else a
// final "en" goes, else a final "e" or "s".
std::string stem_token(std::string_view word);

// Shared words over all words; 0 when both sets are empty.
double jaccard_similarity(const OverlapTokens& a, const OverlapTokens& b);

// Duplicate when the keywords' index k is at least 0.8; else close when the titles' index t is
// at least 0.7 or k is above 0.5; else none. The score, with every verdict, is max(k, 0.9 t).
OverlapVerdict compare_overlap(std::string_view keyword, std::string_view title,
                               std::string_view other_keyword, std::string_view other_title);
// The same with the candidate's focus keyword and title as the other side.
OverlapVerdict compare_overlap(std::string_view keyword, std::string_view title,
                               const OverlapCandidate& other);

// One item's keyword and title, tokenised once, for comparing it with many others.
struct OverlapSubject {
    OverlapTokens keyword;
    OverlapTokens title;
};
OverlapSubject overlap_subject(std::string_view keyword, std::string_view title);
// compare_overlap with the first side already tokenised: the same verdict and score.
OverlapVerdict compare_overlap(const OverlapSubject& subject, std::string_view other_keyword,
                               std::string_view other_title);

// compare_overlap with both sides tokenised.
OverlapVerdict compare_overlap(const OverlapSubject& subject, const OverlapTokens& other_keyword,
                               const OverlapTokens& other_title);

// The verdict from the counts the two Jaccard indexes are made of: the words the keywords share
// and the distinct words of both keywords together, the same for the titles.
OverlapVerdict overlap_verdict(size_t keyword_shared, size_t keyword_all, size_t title_shared,
                               size_t title_all);

// The distinct tokens of texts, one text at a time, without making a set of strings for each:
// what overlap_tokens gives, as sorted views that stay valid until the next call.
class OverlapTokenViews {
public:
    OverlapTokenViews();
    ~OverlapTokenViews();
    OverlapTokenViews(const OverlapTokenViews&) = delete;
    OverlapTokenViews& operator=(const OverlapTokenViews&) = delete;
    std::span<const std::string_view> distinct(std::string_view text);

private:
    struct Scratch;
    std::unique_ptr<Scratch> scratch_;
};

// The token sets of texts met before. A set depends on nothing but its text, so a remembered
// one never goes stale; comparing one new item with every stored keyword and title of a site
// then tokenises each of those once per process instead of once per comparison. Holds at most
// k_limit texts and starts afresh past that. Not safe for concurrent use.
class OverlapTokenMemo {
public:
    static constexpr size_t k_limit = 200'000;
    const OverlapTokens& tokens(std::string_view text);
    size_t size() const { return sets_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, OverlapTokens, Hash, std::equal_to<>> sets_;
};

} // namespace qv
