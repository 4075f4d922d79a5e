/*
 * Works out what a cluster of articles cost against what its conversions earned, and stores the
 * rates this rests on. Both reports follow one path: settings object to RoiConfig, then
 * cluster_roi_figures for the sums, with money computed here and not in SQL. Stored metrics are
 * never changed by a rate change, so new rates apply to past days at the next read. The only
 * writer is the settings command, which takes the write lock, while the reports use a read
 * transaction.
 */
#include "analytics/roi.h"

#include <cmath>

#include "analytics/analytics_rows.h"
#include "analytics/site_settings.h"
#include "platform/text.h"
#include "records/orderings.h"
#include "store/store.h"

namespace qv {

namespace {

// Accepts a JSON number or a text that is a number from first to last character. "12.5" gives
// 12.5; "12.5 EUR", "", true and null give none, so the caller falls back to its default.
std::optional<double> config_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    // strtod skips leading blanks by itself, so " 5" would pass the end check below; blanks are
    // refused here at both ends. The empty test must come first, because front() and back() need a
    // character.
    if (text.empty() || is_white_space(static_cast<unsigned char>(text.front())) ||
        is_white_space(static_cast<unsigned char>(text.back())))
        return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // The end pointer must reach the full length, which also refuses a text with an embedded NUL.
    // The finite test refuses "inf" and "nan", which strtod reads as numbers.
    if (end != text.c_str() + text.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Meant for an aggregate query without GROUP BY, which gives one row even when nothing matches;
// the empty object only guards the front() call.
Json only_row(std::vector<Json> rows) {
    return rows.empty() ? Json::object() : std::move(rows.front());
}

} // namespace

// Each field falls back on its own, so one unreadable rate leaves the others as stored. A stored 0
// is a real value and stays 0; the default replaces only what can't be read.
RoiConfig read_roi_config(const Json& settings) {
    RoiConfig config;
    const Json& roi = json_member(settings, "roi_config");
    if (!roi.is_object()) return config;
    config.conversion_value =
        config_number(json_member(roi, "conversion_value")).value_or(config.conversion_value);
    config.cost_per_article =
        config_number(json_member(roi, "cost_per_article")).value_or(config.cost_per_article);
    config.cost_per_pillar =
        config_number(json_member(roi, "cost_per_pillar")).value_or(config.cost_per_pillar);
    if (auto currency = json_str_member(roi, "currency"); !currency.empty())
        config.currency = currency;
    return config;
}

Json roi_config_json(const RoiConfig& config) {
    return Json{{"conversion_value", config.conversion_value},
                {"cost_per_article", config.cost_per_article},
                {"cost_per_pillar", config.cost_per_pillar},
                {"currency", config.currency}};
}

// A window of 14 days becomes the fallback, not the nearest allowed value. The fallback itself
// isn't checked.
int64_t normalise_days(std::optional<int64_t> days, int64_t fallback) {
    if (days && (*days == 7 || *days == 30 || *days == 90)) return *days;
    return fallback;
}

// Changes the rows in place. A null position, meaning no ranking was recorded, stays null and
// doesn't turn into 0.
void round_metric_fields(std::vector<Json>& rows) {
    for (Json& row : rows) {
        auto it = row.find("avg_position");
        if (it != row.end() && it->is_number()) *it = rounded_json(it->get<double>(), 1);
    }
}

// Runs two queries: the cluster's articles for the cost, then the metric sums for the revenue. The
// window limits only the metrics; the cost counts every article of the cluster, whatever its age.
// A failed query ends the whole report.
Result<Json> cluster_roi_figures(Db::Locked& db, int64_t cluster_id, int64_t days,
                                 const RoiConfig& config) {
    // The start day is included by the >= below: with 7 days on the 10th, rows from the 3rd
    // onwards count.
    const std::string start = date_days_ago(db.clock(), days);
    QV_ASSIGN_OR_RETURN(auto articles, query_json_rows(db,
                                                       "SELECT article_type FROM articles WHERE "
                                                       "cluster_id=?1",
                                                       {cluster_id}));
    int64_t pillars = 0;
    for (const Json& row : articles)
        if (json_member(row, "article_type") == "pillar") ++pillars;
    const auto article_count = static_cast<int64_t>(articles.size());
    QV_ASSIGN_OR_RETURN(
        auto totals,
        query_json_rows(db,
                        "SELECT COALESCE(SUM(m.pageviews),0) AS pv, COALESCE(SUM(m.sessions),0) "
                        "AS se, COALESCE(SUM(m.clicks),0) AS cl, COALESCE(SUM(m.impressions),0) "
                        "AS im, COALESCE(SUM(m.conversions),0) AS co\n        FROM "
                        "analytics_metrics m WHERE m.article_id IN (SELECT id FROM articles WHERE "
                        "cluster_id=?1) AND m.date>=?2",
                        {cluster_id, start}));
    // COALESCE in the query turns the NULL that SUM gives over no rows into 0, so a cluster
    // without metrics yields zeros.
    const Json sums = only_row(std::move(totals));
    auto sum = [&](const char* key) { return truncated_int(json_member(sums, key)); };
    const int64_t pageviews = sum("pv");
    const int64_t conversions = sum("co");
    // Pillars are charged at their own rate instead of the article rate, not on top of it. With
    // the default rates, 4 articles of which 1 is a pillar cost 3 * 0.05 + 1 * 0.2 = 0.35.
    const double cost = config.cost_per_article * static_cast<double>(article_count - pillars) +
                        config.cost_per_pillar * static_cast<double>(pillars);
    const double revenue = static_cast<double>(conversions) * config.conversion_value;
    Json roi = 0.0;
    // A cost of 0, from an empty cluster or zero rates, would divide by zero, so the percentage
    // stays 0. With cost 0.35 and 2 conversions at 25, (50 - 0.35) / 0.35 * 100 gives 14185.7.
    // Rounding comes last, so the unrounded cost is used.
    if (cost > 0) roi = rounded_json((revenue - cost) / cost * 100, 1);
    return Json{{"pageviews", pageviews},
                {"sessions", sum("se")},
                {"clicks", sum("cl")},
                {"impressions", sum("im")},
                {"conversions", conversions},
                {"cost", rounded_json(cost, 2)},
                {"revenue", rounded_json(revenue, 2)},
                {"roi_percentage", roi},
                {"currency", config.currency},
                {"article_count", article_count},
                {"has_data", pageviews > 0}};
}

// The settings are read once and shared by all clusters, so their revenues are in one currency and
// can be compared. Clusters without articles are listed too, with zero figures.
Result<Json> analytics_cluster_roi(Db& db, SiteId site_id, std::optional<int64_t> days_arg) {
    const int64_t days = normalise_days(days_arg, 30);
    auto held = db.read();
    QV_ASSIGN_OR_RETURN(Json settings, read_analytics_settings(held, site_id));
    const RoiConfig config = read_roi_config(settings);
    QV_ASSIGN_OR_RETURN(auto clusters,
                        query_json_rows(held,
                                        "SELECT id, name FROM clusters WHERE site_id=?1 ORDER BY "
                                        "name",
                                        {site_id}));
    std::vector<Json> rows;
    for (const Json& cluster : clusters) {
        const int64_t id = json_int64(json_member(cluster, "id")).value_or(0);
        QV_ASSIGN_OR_RETURN(Json figures, cluster_roi_figures(held, id, days, config));
        figures["cluster_id"] = id;
        figures["name"] = json_member(cluster, "name");
        rows.push_back(std::move(figures));
    }
    // The query's name order can't serve here, since revenue is known only after the figures are
    // computed.
    sort_by_revenue(rows);
    return Json{{"days", days}, {"currency", config.currency}, {"clusters", rows}};
}

Result<Json> analytics_cluster_detail(Db& db, int64_t cluster_id, std::optional<int64_t> days_arg) {
    const int64_t days = normalise_days(days_arg, 30);
    const std::string start = date_days_ago(db.clock(), days);
    auto held = db.read();
    QV_ASSIGN_OR_RETURN(
        auto clusters,
        query_json_rows(held, "SELECT id, site_id, name FROM clusters WHERE id=?1", {cluster_id}));
    if (clusters.empty()) return Error("cluster not found");
    Json cluster = clusters.front();
    // The caller passes only a cluster id, so the site whose rates apply comes from the cluster
    // row.
    const SiteId site_id(json_int64(json_member(cluster, "site_id")).value_or(0));
    QV_ASSIGN_OR_RETURN(Json settings, read_analytics_settings(held, site_id));
    const RoiConfig config = read_roi_config(settings);
    QV_ASSIGN_OR_RETURN(Json roi, cluster_roi_figures(held, cluster_id, days, config));

    // The inner join starts from metrics, so an intent whose articles have no rows in the window
    // is absent. DISTINCT counts an article once, however many days it has.
    QV_ASSIGN_OR_RETURN(
        auto intents,
        query_json_rows(held,
                        "SELECT a.content_intent AS intent, COUNT(DISTINCT m.article_id) AS "
                        "post_count, COALESCE(SUM(m.pageviews),0) AS pageviews, "
                        "COALESCE(SUM(m.clicks),0) AS clicks,\n        "
                        "COALESCE(SUM(m.impressions),0) AS impressions, "
                        "COALESCE(SUM(m.conversions),0) AS conversions FROM analytics_metrics m "
                        "JOIN articles a ON a.id=m.article_id\n        WHERE a.cluster_id=?1 AND "
                        "m.date>=?2 GROUP BY a.content_intent",
                        {cluster_id, start}));
    for (Json& row : intents) {
        const double conversions = number_or_zero(json_member(row, "conversions"));
        row["revenue"] = rounded_json(conversions * config.conversion_value, 2);
        row["currency"] = config.currency;
        // GROUP BY gathers all articles with a NULL intent in one group, which gets a printable
        // label here.
        if (json_member(row, "intent").is_null()) row["intent"] = "unknown";
    }
    // NULLIF keeps days with position 0 out of the average: 4, 0 and 8 average to 6, not 4.
    // Articles without metrics in the window are absent, as in the intents.
    QV_ASSIGN_OR_RETURN(
        auto posts,
        query_json_rows(held,
                        "SELECT m.article_id, a.title, a.content_intent, a.article_type, "
                        "COALESCE(SUM(m.pageviews),0) AS total_pageviews, "
                        "COALESCE(SUM(m.clicks),0) AS total_clicks,\n        "
                        "COALESCE(SUM(m.conversions),0) AS total_conversions, "
                        "AVG(NULLIF(m.avg_position,0)) AS avg_position FROM analytics_metrics m "
                        "JOIN articles a ON a.id=m.article_id\n        WHERE a.cluster_id=?1 AND "
                        "m.date>=?2 GROUP BY m.article_id ORDER BY SUM(m.pageviews) DESC",
                        {cluster_id, start}));
    round_metric_fields(posts);
    return Json{{"cluster", std::move(cluster)},
                {"days", days},
                {"roi", std::move(roi)},
                {"intents", std::move(intents)},
                {"posts", std::move(posts)}};
}

Result<void> analytics_set_roi_config(App& app, Db& db, SiteId site_id, double conversion_value,
                                      double cost_per_article, double cost_per_pillar,
                                      const std::string& currency) {
    // NaN needs its own test because it compares false with 0 and would pass as not negative.
    auto not_negative = [](double v) { return std::isnan(v) || v < 0 ? 0.0 : v; };
    {
        // Reading and writing back happen under one lock, because the settings object is written
        // whole: a change made by others in between would be lost. Only roi_config is replaced,
        // and the other members go back as read.
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(Json settings, read_analytics_settings(held, site_id));
        std::string code = to_upper(trim(currency));
        if (code.empty()) code = "EUR";
        settings["roi_config"] = Json{{"conversion_value", not_negative(conversion_value)},
                                      {"cost_per_article", not_negative(cost_per_article)},
                                      {"cost_per_pillar", not_negative(cost_per_pillar)},
                                      {"currency", code}};
        QV_TRY(write_analytics_settings(held, site_id, settings));
    }
    // Sent after the block has released the lock, and only when the write succeeded.
    emit_data_changed(app);
    return Ok();
}

} // namespace qv
