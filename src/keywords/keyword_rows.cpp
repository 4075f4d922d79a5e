/*
 * Shapes search-results answers and stored keyword rows into the JSON objects the two model
 * prompts list, and turns counts and model scores into the numbers a keyword is ranked by. What
 * serp_features draws from an answer travels in the SerpAnalysisEntry, where build_serp_metrics
 * picks it up again beside the answer itself. On the way back, read_keyword_id and
 * normalize_cluster_type bring the model's loosely written values into a strict form. The
 * functions keep no state and touch no database, so their results depend on their arguments alone.
 */
#include "keywords/keyword_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/text.h"
#include "records/prompt_lines.h"

namespace qv {

namespace {

// A member that is missing or of another type counts as an empty list, so a changed answer lowers
// a count instead of failing the run.
int64_t list_length(const Json& answer, std::string_view member) {
    const Json& list = json_member(answer, member);
    return list.is_array() ? int64_t(list.size()) : 0;
}

// The object check comes first because at() throws on other values. Only null counts as absent: an
// empty text or empty object is still present.
bool present(const Json& answer, std::string_view member) {
    return answer.is_object() && answer.contains(member) && !answer.at(member).is_null();
}

// Returns by value, so the objects built from it own their data and may outlive the row or entry
// they were read from.
Json copy_member(const Json& object, std::string_view member) {
    return json_member(object, member);
}

} // namespace

// An answer with nine organic results, four questions and no ads member gives 9, 4 and 0. Either
// of two members is enough for the featured snippet.
Json serp_features(const Json& answer) {
    return Json{{"serp_result_count", list_length(answer, "organic")},
                {"paa_count", list_length(answer, "peopleAlsoAsk")},
                {"ad_count", list_length(answer, "ads")},
                {"has_shopping", json_value_is_set(json_member(answer, "shopping"))},
                {"has_featured_snippet",
                 present(answer, "answerBox") || present(answer, "featuredSnippet")},
                {"has_knowledge_panel", present(answer, "knowledgeGraph")}};
}

// Counts and flags are taken from entry.features, not worked out again, so the entry must have
// been filled by serp_features first; only top_results is shaped from the raw answer.
std::vector<Json> build_serp_metrics(std::span<const SerpAnalysisEntry> entries) {
    std::vector<Json> out;
    out.reserve(entries.size());
    for (const SerpAnalysisEntry& entry : entries) {
        out.push_back(
            Json{{"id", entry.id},
                 {"keyword", entry.keyword},
                 {"top_results", shape_serp_results(json_member(entry.answer, "organic"))},
                 {"ad_count", copy_member(entry.features, "ad_count")},
                 {"has_shopping", copy_member(entry.features, "has_shopping")},
                 {"has_featured_snippet", copy_member(entry.features, "has_featured_snippet")},
                 {"paa_count", copy_member(entry.features, "paa_count")}});
    }
    return out;
}

std::vector<Json> build_keyword_rows(std::span<const Json> rows) {
    std::vector<Json> out;
    out.reserve(rows.size());
    for (const Json& row : rows) {
        // A keyword the model never assessed may have no intent stored; the check on the type
        // gives the clustering prompt a usable word in place of null.
        const Json& intent = json_member(row, "intent_type");
        out.push_back(Json{{"id", copy_member(row, "id")},
                           {"keyword", copy_member(row, "keyword")},
                           {"intent_type", intent.is_string() ? intent : Json("informational")},
                           {"opportunity_score", copy_member(row, "opportunity_score")}});
    }
    return out;
}

// Integers are taken as they are; text goes through a strict check. " +42 " gives 42, while "12a",
// "-" and blank text give nothing.
std::optional<int64_t> read_keyword_id(const Json& value) {
    if (auto id = json_int64(value)) return id;
    if (!value.is_string()) return std::nullopt;
    // The view below points into this string, so it has to stay alive until the digits have been
    // copied.
    std::string text = trim(value.get_ref<const std::string&>());
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Runs after one sign was removed, so a second sign is refused here. Without it "+-5" would
    // reach from_chars as "-5" and be read as a valid id.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars accepts a minus but no plus, so only the minus is put back. Parsing with the sign
    // attached also lets the lowest 64-bit value through, whose digits alone would overflow.
    const std::string signed_text = (negative ? "-" : "") + std::string(digits);
    int64_t id = 0;
    auto [end, error] =
        std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), id);
    // Digits beyond the 64-bit range arrive here as an error and give no id instead of a wrapped
    // number.
    if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return id;
}

std::string normalize_cluster_type(std::string_view type) {
    std::string lowered = to_lower(trim(type));
    // Compares whole words: " Money " becomes "money", while "money page" falls through to the
    // default below.
    for (std::string_view known : {"pillar", "supporting", "comparison", "money"})
        if (lowered == known) return lowered;
    return "supporting";
}

// 0.125 becomes 12.5, then 13, then 0.13; -0.125 gives -0.13.
double round_two(double value) {
    return std::round(value * 100) / 100;
}

// Depth 1, four questions, two ads, shopping, weakness 60 and intent 80 give volume 35 + 40 = 75,
// cpc 40 + 40 = 80 and opportunity 21 + 20 + 15 + 16 = 72.
KeywordScores score_keyword(const ScoreInputs& in) {
    KeywordScores out;
    const double depth = double(in.depth);
    // The depth part falls 50, 35, 20, 5 and stays at 0 from depth 4 on; the questions reach their
    // cap of 50 at five.
    out.volume =
        std::min(100.0, std::max(0.0, 50 - 15 * depth) + std::min(10 * double(in.paa_count), 50.0));
    // Three ads reach the cap of 60, and shopping adds the remaining 40.
    out.cpc = std::min(100.0, std::min(20 * double(in.ad_count), 60.0) + (in.shopping ? 40 : 0));
    // The four weights add up to 1, so inputs from 0 to 100 keep the sum on the same scale.
    const double opportunity =
        ((0.35 * in.weakness + 0.25 * in.intent) + 0.2 * out.volume) + 0.2 * out.cpc;
    // Weakness and intent are not bounded in this function, so the clamp is what holds the result
    // to 0 to 100 for other inputs.
    out.opportunity = round_two(std::min(100.0, std::max(0.0, opportunity)));
    return out;
}

// The member names asked for here are the ones assess_keywords reads, so both must change
// together. "reasoning" is not read by itself but kept with the whole element in ai_analysis.
const std::string_view k_serp_analysis_prompt =
    "You are an SEO analyst. For each keyword provided, analyze the top SERP results and return a "
    "JSON object with scores.\n"
    "\n"
    "For each keyword, evaluate:\n"
    "\n"
    "1. **serp_weakness_score** (0-100): How weak/beatable are the current top results?\n"
    "   - High score (70-100): Thin content, forums, outdated pages, low DR sites in top 5\n"
    "   - Medium score (40-69): Mix of strong and weak results\n"
    "   - Low score (0-39): Dominated by high-authority sites (Wikipedia, Amazon, government "
    "sites)\n"
    "\n"
    "2. **intent_type**: Classify as one of: informational, commercial, transactional, "
    "navigational\n"
    "\n"
    "3. **intent_score** (0-100): How valuable is this intent for content marketing?\n"
    "   - High score (70-100): Commercial or transactional intent, buyer keywords\n"
    "   - Medium score (40-69): Commercial investigation, comparison queries\n"
    "   - Low score (0-39): Pure informational or navigational\n"
    "\n"
    "Return JSON in this exact format:\n"
    "{\n"
    "  \"keywords\": [\n"
    "    {\n"
    "      \"id\": <keyword_id>,\n"
    "      \"keyword\": \"<keyword>\",\n"
    "      \"serp_weakness_score\": <0-100>,\n"
    "      \"intent_type\": \"<type>\",\n"
    "      \"intent_score\": <0-100>,\n"
    "      \"reasoning\": \"<brief explanation>\"\n"
    "    }\n"
    "  ]\n"
    "}";

// store_clusters reads these member names, and the four types must match the list in
// normalize_cluster_type, or a new type would be stored as "supporting".
const std::string_view k_keyword_clustering_prompt =
    "You are an SEO content strategist. Given a list of keywords with their intent types and "
    "opportunity scores, group them into 3-10 topical clusters.\n"
    "\n"
    "Each cluster should have:\n"
    "- **name**: A descriptive cluster name (e.g., \"Best Robot Vacuums\", \"How to Clean Hardwood "
    "Floors\")\n"
    "- **type**: One of: pillar, supporting, comparison, money\n"
    "  - pillar: Broad topic that can serve as a comprehensive guide\n"
    "  - supporting: Informational subtopics that support the pillar\n"
    "  - comparison: Comparison or \"vs\" queries\n"
    "  - money: Transactional/commercial keywords with buying intent\n"
    "- **description**: Brief description of the cluster's content angle\n"
    "- **pillar_keyword**: The best keyword to use as the main topic/pillar for this cluster\n"
    "- **keyword_ids**: Array of keyword IDs that belong to this cluster\n"
    "\n"
    "Guidelines:\n"
    "- Group semantically related keywords together\n"
    "- Every keyword should be assigned to exactly one cluster\n"
    "- Prefer 4-8 clusters for most keyword sets\n"
    "- Each cluster should have at least 2 keywords\n"
    "- The pillar_keyword should be the most representative/highest-opportunity keyword\n"
    "\n"
    "Return JSON in this exact format:\n"
    "{\n"
    "  \"clusters\": [\n"
    "    {\n"
    "      \"name\": \"<cluster name>\",\n"
    "      \"type\": \"<pillar|supporting|comparison|money>\",\n"
    "      \"description\": \"<brief description>\",\n"
    "      \"pillar_keyword\": \"<best keyword for this cluster>\",\n"
    "      \"keyword_ids\": [1, 2, 3]\n"
    "    }\n"
    "  ]\n"
    "}";

} // namespace qv
