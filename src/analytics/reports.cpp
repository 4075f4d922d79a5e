/*
 * Builds the JSON reports on stored metrics: a site's connection status, its overview against the
 * window before, and the detail of one article. The figures come from the database alone; no
 * request goes to Google. Each report calls db.read() once and runs its queries on that one
 * handle, after working out its date window where it has one. Rows then pass through rounding,
 * ranking and cutting before they are moved into the answer. A failing query ends the report with
 * its error, except for the row count of the status.
 */
#include "analytics/reports.h"

#include <unordered_map>

#include "analytics/analytics_rows.h"
#include "analytics/google_access.h"
#include "analytics/roi.h"
#include "analytics/site_settings.h"
#include "records/orderings.h"
#include "records/pickers.h"
#include "store/store.h"

namespace qv {

namespace {

// Shared by the site and article totals. COALESCE turns the null of an empty window into 0. NULLIF
// makes position 0 count as no ranking, and AVG skips nulls: positions 4, 0 and 8 average 6, not
// 4. The bounce rate is a plain mean over rows, not weighted by sessions. round_summary finds the
// two averages by the names given here.
constexpr std::string_view k_summary_columns =
    "COALESCE(SUM(pageviews),0) AS total_pageviews, COALESCE(SUM(sessions),0) AS "
    "total_sessions, COALESCE(SUM(users),0) AS total_users, COALESCE(AVG(bounce_rate),0) AS "
    "avg_bounce_rate, COALESCE(SUM(clicks),0) AS total_clicks, COALESCE(SUM(impressions),0) AS "
    "total_impressions, COALESCE(AVG(NULLIF(avg_position,0)),0) AS avg_position, "
    "COALESCE(SUM(conversions),0) AS total_conversions";

constexpr size_t k_position_changes = 20;
constexpr size_t k_top_queries = 50;

// Takes the rows by value so that the first can be moved out. No row gives an empty object, so the
// report still holds an object in that place.
Json first_row(std::vector<Json> rows) {
    return rows.empty() ? Json::object() : std::move(rows.front());
}

// Touches the two averages only. The type test leaves a missing or non-numeric value alone, where
// get<double>() would throw on a text or null.
void round_summary(Json& summary) {
    for (const char* key : {"avg_bounce_rate", "avg_position"}) {
        auto it = summary.find(key);
        if (it != summary.end() && it->is_number()) *it = rounded_json(it->get<double>(), 2);
    }
}

Json as_array(std::vector<Json> rows) {
    // Started as an array so that an empty list appears as [] in the report and not as null.
    Json out = Json::array();
    for (Json& row : rows) out.push_back(std::move(row));
    return out;
}

} // namespace

// "connected" says that a key and a property id are stored, not that Google accepts them. It can
// be true while the e-mail is null, when the stored key does not parse.
Result<Json> analytics_status(Db& db, SiteId site_id) {
    auto held = db.read();
    QV_ASSIGN_OR_RETURN(Json settings, read_analytics_settings(held, site_id));
    const Json& ga4 = json_member(settings, "ga4");
    const Json& credentials = json_member(ga4, "credentials");
    const Json& property = json_member(ga4, "property_id");
    // The string tests come first because get_ref throws on a value of another type; && stops
    // before it is reached.
    const bool connected = credentials.is_string() &&
                           !credentials.get_ref<const std::string&>().empty() &&
                           property.is_string() && !property.get_ref<const std::string&>().empty();
    Json email = nullptr;
    // A key that cannot be parsed leaves the e-mail null and the status goes on, so the page can
    // still show the last error.
    if (auto key = parse_service_account(read_ga4_credentials(ga4)); key.ok())
        email = key->client_email;
    auto rows =
        query_int(held, "SELECT COUNT(*) FROM analytics_metrics WHERE site_id=?1", {site_id});
    // A failed count is reported as 0 rows, which also makes has_data false, rather than failing
    // the whole status.
    const int64_t metric_rows = rows.ok() ? rows->value_or(0) : 0;
    Json status = {{"connected", connected},
                   {"service_account_email", std::move(email)},
                   {"has_data", metric_rows >= 1},
                   {"metric_rows", metric_rows},
                   {"roi_config", roi_config_json(read_roi_config(settings))}};
    // These members are copied from the stored connection unchanged, and the keys are set even for
    // a site that has no connection.
    for (const char* key : {"property_id", "search_console_url", "connected_at", "last_synced_at",
                            "sync_status", "last_sync", "last_error"})
        status[key] = json_member(ga4, key);
    return status;
}

Result<Json> analytics_overview(Db& db, SiteId site_id, std::optional<int64_t> days_arg) {
    const int64_t days = normalise_days(days_arg, 30);
    const std::string start = date_days_ago(db.clock(), days);
    // The earlier window ends where the current one starts. With 30 days it runs from 60 days ago
    // up to, but not including, the day 30 days ago; the "date<?3" below keeps that day from being
    // counted twice.
    const std::string previous_start = date_days_ago(db.clock(), 2 * days);
    auto held = db.read();
    const std::string columns(k_summary_columns);

    // Only the fixed column list is joined into the SQL text; the site id and dates are bound as
    // parameters. Dates compare as text, which follows the calendar because YYYY-MM-DD sorts that
    // way.
    QV_ASSIGN_OR_RETURN(auto current, query_json_rows(held,
                                                      "SELECT " + columns +
                                                          " FROM analytics_metrics WHERE "
                                                          "site_id=?1 AND date>=?2",
                                                      {site_id, start}));
    Json summary = first_row(std::move(current));
    round_summary(summary);
    QV_ASSIGN_OR_RETURN(auto previous,
                        query_json_rows(held,
                                        "SELECT " + columns +
                                            " FROM analytics_metrics WHERE site_id=?1 AND "
                                            "date>=?2 AND date<?3",
                                        {site_id, previous_start, start}));
    // Days without stored rows are absent from the trend; no zero entries are filled in.
    QV_ASSIGN_OR_RETURN(
        auto daily_trend,
        query_json_rows(held,
                        "SELECT date, SUM(pageviews) AS pageviews, SUM(sessions) AS sessions, "
                        "SUM(users) AS users, SUM(clicks) AS clicks, SUM(impressions) AS "
                        "impressions FROM analytics_metrics WHERE site_id=?1 AND date>=?2 GROUP "
                        "BY date ORDER BY date",
                        {site_id, start}));
    // The join leaves out metric rows that belong to no article. Each group holds one article, so
    // its title, score and slug are unambiguous without being grouped. An article that never
    // ranked keeps a null avg_position, as there is no COALESCE here.
    QV_ASSIGN_OR_RETURN(
        auto top_articles,
        query_json_rows(held,
                        "SELECT m.article_id, a.title, a.quality_score, a.slug, SUM(m.pageviews) "
                        "AS total_pageviews, SUM(m.sessions) AS total_sessions, SUM(m.clicks) AS "
                        "total_clicks, SUM(m.impressions) AS total_impressions, "
                        "AVG(NULLIF(m.avg_position,0)) AS avg_position\n        FROM "
                        "analytics_metrics m JOIN articles a ON a.id=m.article_id WHERE "
                        "m.site_id=?1 AND m.date>=?2 GROUP BY m.article_id ORDER BY "
                        "SUM(m.pageviews) DESC LIMIT 20",
                        {site_id, start}));
    round_metric_fields(top_articles);
    // Grouped by path without a join, so pages that match no article appear here although they are
    // missing from the article list above.
    QV_ASSIGN_OR_RETURN(
        auto top_pages,
        query_json_rows(held,
                        "SELECT page_path, SUM(pageviews) AS total_pageviews, SUM(sessions) AS "
                        "total_sessions, SUM(clicks) AS total_clicks, SUM(impressions) AS "
                        "total_impressions, AVG(NULLIF(avg_position,0)) AS avg_position\n        "
                        "FROM analytics_metrics WHERE site_id=?1 AND date>=?2 GROUP BY page_path "
                        "ORDER BY SUM(pageviews) DESC LIMIT 20",
                        {site_id, start}));
    round_metric_fields(top_pages);
    // Good articles with few views: a score of at least 60 and fewer than 50 page views in the
    // window. The view limit sits in HAVING because it applies to the sum, not to single days. A
    // score of 80 with 49 views is listed, with 50 it is not. An article without any metric row in
    // the window does not appear, since the query starts from the metrics.
    QV_ASSIGN_OR_RETURN(
        auto underperforming,
        query_json_rows(held,
                        "SELECT m.article_id, a.title, a.quality_score, a.slug, SUM(m.pageviews) "
                        "AS total_pageviews, SUM(m.clicks) AS total_clicks, "
                        "AVG(NULLIF(m.avg_position,0)) AS avg_position\n        FROM "
                        "analytics_metrics m JOIN articles a ON a.id=m.article_id WHERE "
                        "m.site_id=?1 AND m.date>=?2 AND a.quality_score>=60 GROUP BY "
                        "m.article_id HAVING SUM(m.pageviews)<50 ORDER BY a.quality_score DESC "
                        "LIMIT 10",
                        {site_id, start}));
    round_metric_fields(underperforming);
    // Unranked days are filtered out before averaging. A position of 0 would pull the mean below
    // 1, better than the top rank: 0 and 10 would read as 5.
    QV_ASSIGN_OR_RETURN(
        auto current_positions,
        query_json_rows(held,
                        "SELECT m.article_id, a.title, a.slug, AVG(m.avg_position) AS "
                        "current_position FROM analytics_metrics m JOIN articles a ON "
                        "a.id=m.article_id\n        WHERE m.site_id=?1 AND m.date>=?2 AND "
                        "m.avg_position IS NOT NULL AND m.avg_position>0 GROUP BY m.article_id",
                        {site_id, start}));
    // The same filter for the earlier window, so the two averages are comparable. Rows without an
    // article are excluded because the article id is the key that pairs the windows; title and
    // slug come from the current window's query.
    QV_ASSIGN_OR_RETURN(
        auto previous_positions,
        query_json_rows(held,
                        "SELECT article_id, AVG(avg_position) AS prev_position FROM "
                        "analytics_metrics WHERE site_id=?1 AND date>=?2 AND date<?3 AND "
                        "article_id IS NOT NULL AND avg_position IS NOT NULL AND avg_position>0 "
                        "GROUP BY article_id",
                        {site_id, previous_start, start}));
    std::unordered_map<int64_t, double> previous_map;
    map_previous_positions(previous_positions, previous_map);
    std::vector<Json> changes = build_position_changes(current_positions, previous_map);
    // The sort must come before the cut, or the 20 kept would be whichever rows the query returned
    // first.
    sort_by_change(changes);
    if (changes.size() > k_position_changes) changes.resize(k_position_changes);

    return Json{{"days", days},
                {"summary", std::move(summary)},
                {"prev_summary", first_row(std::move(previous))},
                {"daily_trend", as_array(std::move(daily_trend))},
                {"top_articles", as_array(std::move(top_articles))},
                {"top_pages", as_array(std::move(top_pages))},
                {"underperforming", as_array(std::move(underperforming))},
                {"position_changes", as_array(std::move(changes))}};
}

// Reports one article over its window: its record, totals, daily rows and the search queries
// merged across days.
Result<Json> analytics_article(Db& db, ArticleId article_id, std::optional<int64_t> days_arg) {
    const int64_t days = normalise_days(days_arg, 90);
    const std::string start = date_days_ago(db.clock(), days);
    auto held = db.read();
    QV_ASSIGN_OR_RETURN(
        auto articles,
        query_json_rows(held,
                        "SELECT a.id, a.site_id, a.title, a.slug, a.wordpress_url, "
                        "a.quality_score, a.article_type, a.content_intent, a.cluster_id, cl.name "
                        "AS cluster_name FROM articles a LEFT JOIN clusters cl ON "
                        "cl.id=a.cluster_id WHERE a.id=?1",
                        {article_id}));
    // Must be tested explicitly: the totals query below returns a row of zeros even for an unknown
    // id, which would look like an article without traffic.
    if (articles.empty()) return Error("article not found");
    QV_ASSIGN_OR_RETURN(auto totals, query_json_rows(held,
                                                     "SELECT " + std::string(k_summary_columns) +
                                                         " FROM analytics_metrics WHERE "
                                                         "article_id=?1 AND date>=?2",
                                                     {article_id, start}));
    Json summary = first_row(std::move(totals));
    round_summary(summary);
    // Newest day first. The same order carries over to the query lists, so a query's first
    // appearance is on its latest day.
    QV_ASSIGN_OR_RETURN(auto daily,
                        query_json_rows(held,
                                        "SELECT * FROM analytics_metrics WHERE article_id=?1 AND "
                                        "date>=?2 ORDER BY date DESC",
                                        {article_id, start}));
    // The queries have to be read before the next line removes the column they come from. It is
    // removed because the report gives them merged under "queries" and the daily rows need not
    // repeat them.
    const std::vector<Json> lists = read_search_queries(daily);
    for (Json& row : daily) row.erase("search_queries");

    // An unordered map has no dependable order, so the order of first appearance is kept beside it
    // for build_query_rows.
    std::vector<std::string> first_seen;
    std::unordered_map<std::string, QueryTotals> totals_by_query;
    for (const Json& list : lists) {
        if (!list.is_array()) continue;
        for (const Json& element : list) {
            const Json& query = json_member(element, "query");
            // Elements without a query text are skipped; query_object in metric_rows.cpp writes a
            // null query when a row has too few keys.
            if (!query.is_string()) continue;
            const std::string& text = query.get_ref<const std::string&>();
            // try_emplace creates the totals on first sight and returns the existing entry
            // afterwards. A query with 3 clicks at position 4 on one day and 5 clicks at position
            // 6 on another ends as one entry with 8 clicks and positions 4 and 6.
            auto [entry, added] = totals_by_query.try_emplace(text);
            if (added) first_seen.push_back(text);
            entry->second.clicks += truncated_int(json_member(element, "clicks"));
            entry->second.impressions += truncated_int(json_member(element, "impressions"));
            // Positions and click rates cannot be added up like clicks, so the single values are
            // collected, one in each list per element, for build_query_rows.
            entry->second.positions.push_back(number_or_zero(json_member(element, "position")));
            entry->second.ctrs.push_back(number_or_zero(json_member(element, "ctr")));
        }
    }
    auto ranked = build_query_rows(first_seen, totals_by_query);
    // Ranked in full before the cut to 50 below, so that a query is judged by its total over all
    // days.
    sort_by_count_desc(ranked);

    // front() is valid because an empty result already returned above. The lists are moved, so
    // nothing may read them after this point.
    return Json{{"article", std::move(articles.front())},
                {"days", days},
                {"summary", std::move(summary)},
                {"daily", as_array(std::move(daily))},
                {"queries", take_top_ranked(std::move(ranked), k_top_queries)}};
}

} // namespace qv
