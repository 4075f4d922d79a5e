#pragma once
// The pure pieces of a keyword research: the features of a search-results page, the objects
// the two model prompts list, the proxy and opportunity scores, and the readers of what the
// model answers about keyword ids and cluster types.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace qv {

// The counts and flags of one search-results answer: serp_result_count, paa_count, ad_count
// (lengths of organic, peopleAlsoAsk and ads) and has_shopping, has_featured_snippet,
// has_knowledge_panel. An answer that is no object gives zeros and false.
Json serp_features(const Json& answer);

// One analysed keyword as the SERP assessment keeps it.
struct SerpAnalysisEntry {
    std::string keyword;
    Json answer;
    int64_t id = 0;
    Json features; // serp_features of the answer
};

// The metric objects of the assessment prompt, one per entry in order: id, keyword, the first
// five organic results, and four of the features copied as they are.
std::vector<Json> build_serp_metrics(std::span<const SerpAnalysisEntry> entries);

// The objects of the clustering prompt, one per scored row in order: id, keyword and
// opportunity_score copied, intent_type the row's text or "informational".
std::vector<Json> build_keyword_rows(std::span<const Json> rows);

// A keyword id as the model writes it: a JSON integer, or a text that, trimmed, is an optional
// sign and decimal digits within the signed 64-bit range.
std::optional<int64_t> read_keyword_id(const Json& value);

// "pillar", "supporting", "comparison" or "money" when the trimmed, lower-cased text is one of
// them; "supporting" otherwise.
std::string normalize_cluster_type(std::string_view type);

// Halves away from zero, to two decimals.
double round_two(double value);

// The stored inputs of one keyword's scores.
struct ScoreInputs {
    int64_t depth = 0;
    int64_t paa_count = 0;
    int64_t ad_count = 0;
    bool shopping = false;
    double weakness = 50; // the model's SERP weakness, 50 when it gave none
    double intent = 50;   // the model's intent score, 50 when it gave none
};

struct KeywordScores {
    double volume = 0;      // unrounded
    double cpc = 0;         // unrounded
    double opportunity = 0; // 0 to 100, two decimals
};

// Depth and questions stand in for search volume, ads and shopping results for the price per
// click; the opportunity weighs weakness 0.35, intent 0.25 and each proxy 0.2.
KeywordScores score_keyword(const ScoreInputs& in);

// The fixed system texts of the two model calls of a research.
extern const std::string_view k_serp_analysis_prompt;
extern const std::string_view k_keyword_clustering_prompt;

} // namespace qv
