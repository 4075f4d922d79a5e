#pragma once
// Pickers, collectors and line makers over lists of JSON rows. A member lookup gives null for a
// missing member or a non-object element, so missing and null behave alike. Results are new
// lists in input order; only filter_templates_by_intent changes its input.

#include "platform/json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// The string values of one member, in order; elements where it is no string are skipped.
std::vector<std::string> pluck_texts(std::span<const Json> rows, std::string_view key);
std::vector<std::string> pluck_titles(std::span<const Json> rows);         // "title"
std::vector<std::string> pluck_focus_keywords(std::span<const Json> rows); // "focus_keyword"
std::vector<std::string> pluck_names(std::span<const Json> rows);          // "name"
std::vector<std::string> pluck_types(std::span<const Json> rows);          // "type"
std::vector<std::string> pluck_keywords(std::span<const Json> rows);       // "keyword"
std::vector<std::string> pluck_keys(std::span<const Json> rows);           // "key"

// Rows whose "passed" is the integer 0 (false, 0.0 and a missing member are not picked).
std::vector<const Json*> pick_failed_checks(std::span<const Json> rows);
// Rows whose "score" is a number below 95.
std::vector<const Json*> pick_low_score_checks(std::span<const Json> rows);

// The integer "id" of each row that has one.
std::vector<int64_t> collect_row_ids(std::span<const Json> rows);
// The same over picked rows.
std::vector<int64_t> collect_ids(std::span<const Json* const> rows);
// (id, site_id) of each row that has both as integers.
std::vector<std::pair<int64_t, int64_t>> collect_id_site_pairs(std::span<const Json> rows);
// The integer "id" of each row, only those equal to `wanted` when it is given.
std::vector<int64_t> collect_ids_matching(std::span<const Json> rows,
                                          std::optional<int64_t> wanted);
// "opportunity_score" of each row whose id (-1 when not an integer) is in `ids`.
std::vector<double> pluck_scores_of_ids(std::span<const Json> rows, std::span<const int64_t> ids);

// Keeps the templates whose "match_intents" text parses as a JSON array holding `intent`.
void filter_templates_by_intent(std::vector<Json>& templates, std::string_view intent);
// The parsed "search_queries" text of each row where it is a text that parses.
std::vector<Json> read_search_queries(std::span<const Json> rows);

// "{network}: {currency} {price}" for each offer with a truthy "price", in key order.
std::vector<std::string> offer_price_lines(const Json& offers, std::string_view currency);
// "  {criterion}: {score}/100" for each member of the scores object, in key order.
std::vector<std::string> score_lines(const Json& scores);

} // namespace qv
