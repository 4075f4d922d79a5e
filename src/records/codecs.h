#pragma once
// Readers and writers of the typed records other than the pipeline step: the cluster-article
// suggestion, the affiliate category (read from JSON text) and the quality category result.
// Readers fail with the same message forms as the step reader.

#include "platform/json.h"
#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

// A suggested cluster article; every member optional (texts "", word count 0).
struct Suggestion {
    std::string id;
    std::string title;
    std::string focus_keyword;
    std::string search_intent;
    std::string content_intent;
    std::string description;
    uint32_t estimated_word_count = 0;
    std::string article_type;
    std::string status;
};

// One category of an affiliate network's tree; `product_count` absent when missing or null.
struct Category {
    std::string id;
    std::string name;
    bool has_children = false;
    std::optional<Json> product_count;
};

// One category result of the quality report. `details` is an object whose members are written
// in ascending key order.
struct QualityCategory {
    std::string check_type;
    double score = 0;
    bool passed = false;
    Json details = Json::object();
};

// Reads a suggestion from an object (by name) or an array of at most 9 elements (by position).
Result<Suggestion> read_suggestion(Json value);

// Reads one category from the JSON text at byte `pos` and moves `pos` just past it. Errors end
// with " at line L column C".
Result<Category> read_category(std::string_view text, size_t& pos);

// {check_type, details, passed, score}.
Json quality_category_to_json(const QualityCategory& category);
// A JSON array of quality_category_to_json, in list order.
Json quality_category_to_json(std::span<const QualityCategory> categories);

} // namespace qv
