/*
 * Converts the JSON answers of GA4 and Search Console into typed rows and ties page paths to
 * articles. GA4 figures are read by position, so the request must ask for its dimensions and
 * metrics in the order used here. The Search Console fetch obtains one token, tries the candidate
 * site ids in turn and passes both answers of the first working one to the row readers. A missing
 * or unreadable GA4 figure becomes 0, while a GA4 row without a real date is dropped. The article
 * lookups work apart from this, on a database the caller has locked, and treat a failed query as
 * no match.
 */
#include "analytics/metric_rows.h"

#include <cmath>

#include "store/store.h"

namespace qv {

namespace {

// YYYYMMDD of a real calendar day as YYYY-MM-DD.
std::optional<std::string> calendar_date(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != 8) return std::nullopt;
    // With the length fixed at 8 and digits only, the cuts below stay in range and std::stoi
    // cannot throw.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(4, 2));
    const int day = std::stoi(text.substr(6, 2));
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    static constexpr int k_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years divisible by 100 are leap years only when 400 divides them too: 2000 is one, 1900 is
    // not. So "20240229" becomes "2024-02-29" and "20230229" gives none.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = month == 2 && leap ? 29 : k_days[month - 1];
    if (day > last) return std::nullopt;
    return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
}

// The metric text as a number; none when it does not read as one.
std::optional<double> metric_number(const Json& metrics, size_t index) {
    if (!metrics.is_array() || index >= metrics.size()) return std::nullopt;
    const Json& value = json_member(metrics[index], "value");
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    // strtod consumes nothing from an empty text, so the end test below would hold and the text
    // would count as 0.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "12abc" stops after "12" and gives none instead of 12.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return d;
}

// Goes through double, so a count written with a decimal point is still read; no readable figure
// at this position gives 0.
int64_t metric_int(const Json& metrics, size_t index) {
    auto d = metric_number(metrics, index);
    return d ? truncated_int(Json(*d)) : 0;
}

// strtod accepts the text "nan", so a value that was read can still be NaN. It is turned into 0
// here, before the callers round it.
double metric_float(const Json& metrics, size_t index) {
    const double d = metric_number(metrics, index).value_or(0.0);
    return std::isnan(d) ? 0.0 : d;
}

// The keys follow the requested dimensions, page then query. A row with fewer than two keys keeps
// a null query, so readers must check the type. The click rate arrives as a fraction and is stored
// as percent: 0.0345 becomes 3.45.
Json query_object(const Json& row) {
    const Json& keys = json_member(row, "keys");
    Json query = keys.is_array() && keys.size() >= 2 ? keys[1] : Json(nullptr);
    return Json{{"query", std::move(query)},
                {"clicks", truncated_int(json_member(row, "clicks"))},
                {"impressions", truncated_int(json_member(row, "impressions"))},
                {"position", rounded_json(number_or_zero(json_member(row, "position")), 2)},
                {"ctr", rounded_json(number_or_zero(json_member(row, "ctr")) * 100, 2)}};
}

// A row without a text page key is not dropped; it is grouped under the path that an empty URL
// gives.
std::string page_of(const Json& row) {
    const Json& keys = json_member(row, "keys");
    if (keys.is_array() && !keys.empty() && keys[0].is_string())
        return page_path_of_url(keys[0].get<std::string>());
    return page_path_of_url("");
}

} // namespace

std::optional<Ga4Row> read_ga4_row(const Json& row) {
    const Json& dimensions = json_member(row, "dimensionValues");
    if (!dimensions.is_array() || dimensions.empty()) return std::nullopt;
    auto date = calendar_date(json_member(dimensions[0], "value"));
    if (!date) return std::nullopt;
    Ga4Row out;
    out.date = *date;
    // A report without the second dimension leaves the path empty and still yields a row.
    if (dimensions.size() >= 2) out.page_path = json_str_member(dimensions[1], "value");
    const Json& metrics = json_member(row, "metricValues");
    out.pageviews = metric_int(metrics, 0);
    out.sessions = metric_int(metrics, 1);
    out.users = metric_int(metrics, 2);
    out.avg_session_duration = round_decimals(metric_float(metrics, 3), 2);
    // Scaled to percent before rounding, so two decimals of the percentage survive: 0.45678 gives
    // 45.68, whereas rounding first would give 46.
    out.bounce_rate = round_decimals(metric_float(metrics, 4) * 100, 2);
    out.conversions = metric_int(metrics, 5);
    return out;
}

std::vector<Ga4Row> read_ga4_rows(const Json& answer) {
    std::vector<Ga4Row> out;
    // An answer without a rows array counts as an empty report, not as an error.
    const Json& rows = json_member(answer, "rows");
    if (!rows.is_array()) return out;
    for (const Json& row : rows)
        if (auto r = read_ga4_row(row)) out.push_back(std::move(*r));
    return out;
}

std::vector<SearchConsoleRow> read_sc_page_date_rows(const Json& answer) {
    const Json& rows = json_member(answer, "rows");
    if (!rows.is_array()) return {};
    std::vector<Json> list(rows.begin(), rows.end());
    return read_search_console_rows(list);
}

PageQueries group_search_console_rows(const Json& answer) {
    PageQueries out;
    const Json& rows = json_member(answer, "rows");
    if (!rows.is_array()) return out;
    for (const Json& row : rows) {
        // Indexing the map creates a null value for a page seen for the first time; it is made an
        // array so that each value in the map is a list.
        Json& list = out[page_of(row)];
        if (!list.is_array()) list = Json::array();
        list.push_back(query_object(row));
    }
    return out;
}

Result<SearchConsoleData> fetch_search_console_rows(const GoogleClient& client,
                                                    std::string_view credentials,
                                                    std::string_view site,
                                                    const std::string& first_day,
                                                    const std::string& last_day) {
    // One token serves all the candidates, so a failed exchange ends the fetch before any of them
    // is tried.
    QV_ASSIGN_OR_RETURN(std::string token, fetch_google_access_token(client, credentials));
    std::string last_error = "no Search Console URL variants";
    for (const std::string& candidate : search_console_url_variants(site)) {
        const Json by_date = {{"startDate", first_day},
                              {"endDate", last_day},
                              {"dimensions", Json::array({"page", "date"})},
                              {"rowLimit", 10000}};
        auto pages = search_console_query(client, token, candidate, by_date);
        // Any failure moves on to the next candidate, and a later failure overwrites the earlier
        // text. The caller therefore sees the error of the last candidate tried.
        if (!pages.ok()) {
            last_error = pages.error();
            continue;
        }
        const Json by_query = {{"startDate", first_day},
                               {"endDate", last_day},
                               {"dimensions", Json::array({"page", "query"})},
                               {"rowLimit", 5000}};
        auto queries = search_console_query(client, token, candidate, by_query);
        // Both queries must succeed for the same site id. If the second fails, the page figures
        // already fetched are discarded, so that rows and queries never come from different
        // properties.
        if (!queries.ok()) {
            last_error = queries.error();
            continue;
        }
        return SearchConsoleData{candidate, read_sc_page_date_rows(*pages),
                                 group_search_console_rows(*queries)};
    }
    return Error(last_error);
}

// When several articles share a slug, the lowest id wins, which keeps the match the same from one
// run to the next.
std::optional<int64_t> find_article_by_slug(Db::Locked& db, SiteId site_id,
                                            const std::string& slug) {
    auto id =
        query_int(db, "SELECT id FROM articles WHERE site_id=?1 AND slug=?2 ORDER BY id LIMIT 1",
                  {site_id, slug});
    if (!id.ok()) return std::nullopt;
    return *id;
}

std::optional<int64_t> match_page_to_article(Db::Locked& db, SiteId site_id,
                                             const std::string& page_path) {
    size_t begin = page_path.find_first_not_of('/');
    // An empty path or one made of slashes alone has no slug to look up. Stopping here also keeps
    // the link search from running with an empty pattern, which would match any non-empty link.
    if (begin == std::string::npos) return std::nullopt;
    size_t end = page_path.find_last_not_of('/');
    // "/blog/my-post/" becomes "blog/my-post", and its last segment, tried next, is "my-post".
    const std::string trimmed = page_path.substr(begin, end - begin + 1);
    // The most exact match goes first; the looser lookups below run only when it finds nothing.
    if (auto id = find_article_by_slug(db, site_id, trimmed)) return id;
    const size_t slash = trimmed.rfind('/');
    const std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (auto id = find_article_by_slug(db, site_id, last)) return id;
    // The path keeps any "%" or "_" as wildcards: page paths come from the owner's own property.
    auto linked = query_int(db,
                            "SELECT id FROM articles WHERE site_id=?1 AND wordpress_url<>'' AND "
                            "wordpress_url LIKE ?2 ORDER BY id LIMIT 1",
                            {site_id, "%" + trimmed + "%"});
    if (!linked.ok()) return std::nullopt;
    return *linked;
}

} // namespace qv
