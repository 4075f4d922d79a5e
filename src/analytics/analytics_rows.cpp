/*
 * Converts loosely typed JSON from Google answers and database rows into typed records and report
 * rows. The small number readers at the top replace missing or mistyped members with defaults, and
 * the row builders rely on them, so one bad member does not lose a whole row. Averages and
 * differences are computed from unrounded values and rounded last, on their way into the JSON.
 */
#include "analytics/analytics_rows.h"

#include <cmath>
#include <limits>

#include "platform/url.h"

namespace qv {

double round_decimals(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // With one decimal, -0.25 becomes -2.5, rounds to -3 and comes back as -0.3.
    return std::round(value * scale) / scale;
}

Json rounded_json(double value, int decimals) {
    const double rounded = round_decimals(value, decimals);
    // JSON has no NaN or infinity. A finite but huge value can end here too, when multiplying by
    // the scale overflows.
    if (!std::isfinite(rounded)) return nullptr;
    return rounded;
}

int64_t truncated_int(const Json& value) {
    // Whole numbers are taken directly, since a detour through double would lose digits above
    // 2^53.
    if (is_json_int64(value)) return value.get<int64_t>();
    if (!value.is_number()) return 0;
    const double d = value.get<double>();
    // NaN has to go first: it fails both range tests below, and casting it to an integer is
    // undefined.
    if (std::isnan(d)) return 0;
    // As a double this constant is 2^63, the first value that no longer fits, hence >= rather than
    // >.
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::trunc(d));
}

double number_or_zero(const Json& value) {
    return value.is_number() ? value.get<double>() : 0.0;
}

std::string page_path_of_url(std::string_view text) {
    if (auto url = parse_url(text)) {
        std::string path = url->pathname();
        return path.empty() ? "/" : path;
    }
    // "/blog?x=1" gives "/blog"; without "?" or "#" the search returns npos and substr keeps the
    // whole text.
    if (text.starts_with('/')) return std::string(text.substr(0, text.find_first_of("?#")));
    return "/";
}

std::vector<SearchConsoleRow> read_search_console_rows(std::span<const Json> rows) {
    std::vector<SearchConsoleRow> out;
    out.reserve(rows.size());
    for (const Json& row : rows) {
        const Json& keys = json_member(row, "keys");
        SearchConsoleRow r;
        std::string page;
        // A row whose page is missing or no text is kept and counted under "/".
        if (keys.is_array() && !keys.empty() && keys[0].is_string())
            page = keys[0].get<std::string>();
        r.page_path = page_path_of_url(page);
        if (keys.is_array() && keys.size() >= 2 && keys[1].is_string())
            r.date = keys[1].get<std::string>();
        r.clicks = truncated_int(json_member(row, "clicks"));
        r.impressions = truncated_int(json_member(row, "impressions"));
        r.position = round_decimals(number_or_zero(json_member(row, "position")), 2);
        // The answer gives a fraction: 0.03456 becomes 345.6, rounds to 346 and ends as 3.46
        // percent.
        r.ctr = std::round(number_or_zero(json_member(row, "ctr")) * 100 * 100) / 100;
        out.push_back(std::move(r));
    }
    return out;
}

Json build_name_objects(std::span<const std::string_view> names) {
    Json out = Json::array();
    for (std::string_view name : names) out.push_back(Json{{"name", name}});
    return out;
}

Json build_search_console_sites(const Json& entries) {
    Json out = Json::array();
    if (!entries.is_array()) return out;
    for (const Json& entry : entries)
        out.push_back(Json{{"url", json_member(entry, "siteUrl")},
                           {"permission", json_member(entry, "permissionLevel")}});
    return out;
}

namespace {

double mean(const std::vector<double>& values) {
    // Without this an empty list would give 0/0, a NaN that rounded_json turns into null instead
    // of 0.
    if (values.empty()) return 0;
    double sum = 0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

} // namespace

std::vector<std::pair<int64_t, Json>>
build_query_rows(const std::vector<std::string>& queries,
                 const std::unordered_map<std::string, QueryTotals>& totals) {
    std::vector<std::pair<int64_t, Json>> out;
    out.reserve(queries.size());
    for (const std::string& query : queries) {
        // Each listed query needs an entry in totals, because at() throws std::out_of_range for a
        // missing one.
        const QueryTotals& t = totals.at(query);
        // The clicks stand beside the row as well as in it, so the pairs can be ranked without
        // reading the JSON back.
        out.emplace_back(t.clicks, Json{{"query", query},
                                        {"clicks", t.clicks},
                                        {"impressions", t.impressions},
                                        {"position", rounded_json(mean(t.positions), 1)},
                                        {"ctr", rounded_json(mean(t.ctrs), 2)}});
    }
    return out;
}

// Does no sorting itself: the pairs must arrive ranked. It owns its copy of the list, so the rows
// can be moved out, and a list shorter than n is returned whole.
std::vector<Json> take_top_ranked(std::vector<std::pair<int64_t, Json>> ranked, size_t n) {
    std::vector<Json> out;
    for (size_t i = 0; i < ranked.size() && i < n; ++i) out.push_back(std::move(ranked[i].second));
    return out;
}

void map_previous_positions(std::span<const Json> rows,
                            std::unordered_map<int64_t, double>& previous) {
    for (const Json& row : rows) {
        auto id = json_int64(json_member(row, "article_id"));
        const Json& position = json_member(row, "prev_position");
        if (!id || !position.is_number()) continue;
        previous[*id] = position.get<double>();
    }
}

std::vector<Json> build_position_changes(std::span<const Json> rows,
                                         const std::unordered_map<int64_t, double>& previous) {
    std::vector<Json> out;
    out.reserve(rows.size());
    for (const Json& row : rows) {
        // A row without a usable id stays in the report under id 0, unlike in
        // map_previous_positions, which skips it.
        const int64_t id = json_int64(json_member(row, "article_id")).value_or(0);
        const double current = number_or_zero(json_member(row, "current_position"));
        Json change = Json{{"article_id", id},
                           {"title", json_member(row, "title")},
                           {"slug", json_member(row, "slug")},
                           {"current_position", rounded_json(current, 1)},
                           {"previous_position", nullptr},
                           {"change", nullptr}};
        // Going from 8.24 to 5.16 gives a change of 3.1, although the rounded positions 8.2 and
        // 5.2 differ by 3.0. A positive change means the article moved up, as position 1 is the
        // top. Articles without an earlier position keep the two nulls set above.
        if (auto found = previous.find(id); found != previous.end()) {
            change["previous_position"] = rounded_json(found->second, 1);
            change["change"] = rounded_json(found->second - current, 1);
        }
        out.push_back(std::move(change));
    }
    return out;
}

} // namespace qv
