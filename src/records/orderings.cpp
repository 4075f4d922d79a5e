/*
 * Puts rows, candidates and chunks into fixed orders, nearly all by handing stable_order a
 * comparison that says whether one element must precede another. Each comparison must be a strict
 * weak ordering, as std::stable_sort requires, so the helpers for missing values and NaN give
 * those a definite place and treat two of them as equal. Elements that compare equal keep their
 * input order.
 */
#include "records/orderings.h"

#include "platform/text.h"
#include "records/statuses.h"

#include <cmath>
#include <limits>
#include <optional>

namespace qv {

namespace {

// The member as a double when it holds a JSON number; a number spelled as text is missing.
std::optional<double> number_of(const Json& row, std::string_view key) {
    if (!row.is_object()) return std::nullopt;
    auto member = row.find(key);
    if (member == row.end() || !member->is_number()) return std::nullopt;
    return member->get<double>();
}

// -1, 0 or 1 for a highest-first order in which a missing value comes after every present one.
template <class T> int compare_present_desc(const std::optional<T>& a, const std::optional<T>& b) {
    // With both values present the larger gives -1, so 10 against 4 is -1; a present value also
    // beats a missing one, whatever its size.
    if (a && b) return *a > *b ? -1 : (*a < *b ? 1 : 0);
    if (a) return -1;
    if (b) return 1;
    return 0;
}

// Highest first for float keys; a NaN key (which the callers cannot produce) sorts last.
bool greater_float(float a, float b) {
    // With a plain ">" a NaN would seem equal to each number while the numbers differ among
    // themselves, which breaks the ordering the sort relies on.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

} // namespace

void sort_by_change(std::vector<Json>& rows) {
    constexpr double minus_infinity = -std::numeric_limits<double>::infinity();
    // A missing change counts as minus infinity, so it falls below each finite number, negative
    // ones included.
    stable_order(rows, [&](const Json& a, const Json& b) {
        return number_of(a, "change").value_or(minus_infinity) >
               number_of(b, "change").value_or(minus_infinity);
    });
}

void sort_by_revenue(std::vector<Json>& rows) {
    stable_order(rows, [](const Json& a, const Json& b) {
        int revenue = compare_present_desc(number_of(a, "revenue"), number_of(b, "revenue"));
        // Page views are consulted only when the revenues are equal or both missing.
        if (revenue != 0) return revenue < 0;
        return compare_present_desc(json_int64_member(a, "pageviews"),
                                    json_int64_member(b, "pageviews")) < 0;
    });
}

void sort_by_score(std::vector<Json>& rows) {
    stable_order(rows, [](const Json& a, const Json& b) {
        auto sa = number_of(a, "score");
        auto sb = number_of(b, "score");
        // True only when `a` alone lacks a score; two rows without one are equal, so neither
        // precedes the other.
        if (!sa || !sb) return !sa && sb;
        return *sa < *sb;
    });
}

void compare_keyword_length(std::vector<std::string>& keywords) {
    // Counting code points, not bytes, keeps accented letters from making a keyword seem longer.
    stable_order_by_key_desc(keywords, [](const std::string& k) { return code_point_count(k); });
}

void sort_strings(std::vector<std::string>& texts) {
    // std::string compares through char_traits<char>, which orders bytes as unsigned.
    stable_order(texts, [](const std::string& a, const std::string& b) { return a < b; });
}

int funnel_intent_rank(std::string_view content_intent) {
    if (content_intent == "comparison") return 0;
    if (content_intent == "commercial") return 1;
    return 2;
}

int overlap_group(const OverlapCandidate& candidate) {
    if (candidate.kind != "article") return 1;
    return article_status_from_text(candidate.status) == ArticleStatus::Published ? 3 : 2;
}

void sort_overlap_candidates(std::vector<OverlapCandidate>& candidates) {
    stable_order(candidates, [](const OverlapCandidate& a, const OverlapCandidate& b) {
        int ga = overlap_group(a);
        int gb = overlap_group(b);
        // The group outweighs the id: a published article with id 9 precedes an unpublished one
        // with id 2.
        if (ga != gb) return ga > gb;
        return a.id < b.id;
    });
}

void sort_link_suggestions_by_paragraph(std::vector<LinkSuggestion>& suggestions) {
    stable_order(suggestions, [](const LinkSuggestion& a, const LinkSuggestion& b) {
        return a.paragraph > b.paragraph;
    });
}

float block_weight(const ScoredChunk& chunk) {
    // The cap limits the penalty to 0.15: similarity 0.80 with 8 uses gives 0.80 - 0.03 × 5 =
    // 0.65, or 1.65 when topic-tied.
    const float capped_uses = static_cast<float>(std::min<int64_t>(chunk.uses, 5));
    const float penalty = 0.03f * capped_uses;
    float weight = chunk.similarity - penalty;
    if (chunk.topic_tied) weight += 1.0f;
    return weight;
}

void sort_blocks_by_weight(std::vector<ScoredChunk>& chunks) {
    stable_order(chunks, [](const ScoredChunk& a, const ScoredChunk& b) {
        return greater_float(block_weight(a), block_weight(b));
    });
}

void sort_prompt_items(std::vector<ScoredChunk>& chunks) {
    stable_order(chunks, [](const ScoredChunk& a, const ScoredChunk& b) {
        // The flags differ here, so `a` goes first exactly when it is the tied one.
        if (a.topic_tied != b.topic_tied) return a.topic_tied;
        return a.uses < b.uses;
    });
}

void sort_chunks_by_score(std::vector<ScoredChunk>& chunks) {
    stable_order(chunks, [](const ScoredChunk& a, const ScoredChunk& b) {
        // Sorts by bare similarity; unlike block_weight, uses and topic ties play no part.
        return greater_float(a.similarity, b.similarity);
    });
}

void sort_by_float_desc(std::vector<RuleText>& lessons) {
    stable_order(lessons, [](const RuleText& a, const RuleText& b) {
        return greater_float(a.similarity, b.similarity);
    });
}

} // namespace qv
