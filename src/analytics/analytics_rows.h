#pragma once
// The records of the analytics reports and their builders: figures rounded to fixed decimals,
// page paths of Search Console addresses, Search Console rows, the query and position-change
// rows of the reports. None of them fails; missing members get the defaults named here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace qv {

// `value` rounded to `decimals` decimals, halves away from zero.
double round_decimals(double value, int decimals);
// The same as a JSON value: a real, or null when the result is not finite.
Json rounded_json(double value, int decimals);

// A number member as a 64-bit integer truncated toward zero (NaN 0, out of range saturated);
// 0 when it is no number.
int64_t truncated_int(const Json& value);
// A number member as a float; 0 when it is no number.
double number_or_zero(const Json& value);

// The path of a page address: the serialised path of an absolute URL ("/" when empty), the
// text before "?" or "#" of a text that starts with "/", else "/".
std::string page_path_of_url(std::string_view text);

// One page-and-day row of a Search Console answer whose dimensions are page, then date.
struct SearchConsoleRow {
    std::string page_path;
    std::string date; // element 1 of "keys" as it is, empty when it is no text
    int64_t clicks = 0;
    int64_t impressions = 0;
    double position = 0; // two decimals
    double ctr = 0;      // percent, two decimals
};

// One row per element of an answer's "rows" list, in order.
std::vector<SearchConsoleRow> read_search_console_rows(std::span<const Json> rows);

// {"name": text} per text, in order.
Json build_name_objects(std::span<const std::string_view> names);

// {"permission": "permissionLevel", "url": "siteUrl"} per site-list entry, copied as they are.
Json build_search_console_sites(const Json& entries);

// The totals of one search query over the days it appeared on.
struct QueryTotals {
    int64_t clicks = 0;
    int64_t impressions = 0;
    std::vector<double> positions;
    std::vector<double> ctrs;
};

// (clicks, {clicks, ctr, impressions, position, query}) per query text, in the given order;
// position is the mean rounded to 1 decimal, ctr to 2 (0 for an empty list).
std::vector<std::pair<int64_t, Json>>
build_query_rows(const std::vector<std::string>& queries,
                 const std::unordered_map<std::string, QueryTotals>& totals);

// The rows of the first `n` pairs, in order.
std::vector<Json> take_top_ranked(std::vector<std::pair<int64_t, Json>> ranked, size_t n);

// article id -> previous position from rows {"article_id", "prev_position"}; rows lacking a
// whole-number id or a number position are skipped, a later row replaces an earlier one.
void map_previous_positions(std::span<const Json> rows,
                            std::unordered_map<int64_t, double>& previous);

// {article_id, change, current_position, previous_position, slug, title} per current-position
// row; change = previous − current (from unrounded values), null without a previous position.
std::vector<Json> build_position_changes(std::span<const Json> rows,
                                         const std::unordered_map<int64_t, double>& previous);

} // namespace qv
