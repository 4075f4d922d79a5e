/*
 * Fetches a site's page traffic and search figures from Google and merges them into one stored row
 * per page and day. A start command marks the site as running and spawns a task; the task fetches
 * without the database lock, then stores rows and outcome under it. Search figures are optional:
 * their failure is noted in the summary, while a failed token or traffic report ends the sync. The
 * sync state in the site's settings goes from "running" to "ok" or "failed".
 */
#include "analytics/sync.h"

#include <unordered_map>

#include "analytics/metric_rows.h"
#include "analytics/site_settings.h"
#include "platform/time.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_ga4_metrics[] = {"screenPageViews", "sessions",
                                              "totalUsers",      "averageSessionDuration",
                                              "bounceRate",      "conversions"};

// Writes traffic and search figures together. Successive syncs cover overlapping days, so a row
// that exists is replaced with the newer figures, not added to. The conflict target needs a unique
// index on site_id, page_path and date.
constexpr std::string_view k_statement_a =
    "INSERT INTO analytics_metrics (site_id, page_path, date, article_id, pageviews, sessions, "
    "users, avg_session_duration, bounce_rate, conversions, clicks, impressions, avg_position, "
    "ctr, search_queries) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15) "
    "ON CONFLICT(site_id, page_path, date) DO UPDATE SET article_id=excluded.article_id, "
    "pageviews=excluded.pageviews, sessions=excluded.sessions, users=excluded.users, "
    "avg_session_duration=excluded.avg_session_duration, bounce_rate=excluded.bounce_rate, "
    "conversions=excluded.conversions, clicks=excluded.clicks, impressions=excluded.impressions, "
    "avg_position=excluded.avg_position, ctr=excluded.ctr, "
    "search_queries=excluded.search_queries, updated_at=datetime('now')";

// For pages that have search figures only. The traffic columns are left out, so an existing row
// keeps its traffic and a new one takes the table's defaults.
constexpr std::string_view k_statement_b =
    "INSERT INTO analytics_metrics (site_id, page_path, date, article_id, clicks, impressions, "
    "avg_position, ctr, search_queries) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9) "
    "ON CONFLICT(site_id, page_path, date) DO UPDATE SET article_id=excluded.article_id, "
    "clicks=excluded.clicks, impressions=excluded.impressions, "
    "avg_position=excluded.avg_position, ctr=excluded.ctr, "
    "search_queries=excluded.search_queries, updated_at=datetime('now')";

std::string page_key(const std::string& path, const std::string& date) {
    return path + "|" + date;
}

// Queries are grouped by page and not by day, so every day's row of a page gets the same text. A
// page without queries stores NULL.
SqlValue queries_of(const PageQueries& queries, const std::string& path) {
    auto found = queries.find(path);
    if (found == queries.end()) return nullptr;
    return json_dump(found->second);
}

} // namespace

// Returns the summary that is also saved as the site's last sync. On an early error nothing has
// been written, and recording the failure is left to the caller.
Result<Json> sync_analytics_metrics(Db& db, const GoogleClient& client, SiteId site_id) {
    Ga4Config config;
    {
        // The connection is copied out so that the lock is free during the network calls below;
        // otherwise other users of the database would wait for Google.
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(auto loaded, load_ga4_config(held, site_id));
        if (!loaded) return Error(std::string(k_not_connected));
        config = std::move(*loaded);
    }
    // The window is the 7 full days before today; on the 10th it runs from the 3rd to the 9th.
    // Today is left out because its figures are still growing.
    const std::string first_day = date_days_ago(db.clock(), 7);
    const std::string last_day = date_days_ago(db.clock(), 1);

    QV_ASSIGN_OR_RETURN(std::string token, fetch_google_access_token(client, config.credentials));
    const Json report = {
        {"dateRanges", Json::array({Json{{"startDate", first_day}, {"endDate", last_day}}})},
        {"dimensions", Json::array({Json{{"name", "date"}}, Json{{"name", "pagePath"}}})},
        {"metrics", build_name_objects(k_ga4_metrics)},
        {"limit", "10000"}};
    QV_ASSIGN_OR_RETURN(Json answer, ga4_run_report(client, token, config.property_id, report));
    const std::vector<Ga4Row> ga4_rows = read_ga4_rows(answer);

    // A configured property wins; otherwise one is derived from the domain. If neither exists, the
    // search fetch is skipped and the status stays "not_configured".
    std::optional<std::string> sc_site = config.search_console_url;
    if (!sc_site) sc_site = domain_property_id(config.domain);
    Json summary = {{"ga4_rows", ga4_rows.size()},
                    {"sc_rows", 0},
                    {"matched", 0},
                    {"upserted", 0},
                    {"sc_status", "not_configured"},
                    {"sc_url_configured", nullptr},
                    {"sc_url_used", nullptr},
                    {"sc_error", nullptr}};
    // Records where the property came from: the configured text, or "auto:" with the domain, or
    // "auto:none" when the domain is empty. The property that really answered goes to sc_url_used.
    if (config.search_console_url)
        summary["sc_url_configured"] = *config.search_console_url;
    else
        summary["sc_url_configured"] =
            "auto:" + (config.domain.empty() ? std::string("none") : config.domain);

    SearchConsoleData sc;
    if (sc_site) {
        auto fetched =
            fetch_search_console_rows(client, config.credentials, *sc_site, first_day, last_day);
        if (fetched.ok()) {
            sc = std::move(fetched).value();
            summary["sc_status"] = sc.rows.empty() ? "empty" : "ok";
            summary["sc_url_used"] = sc.site_used;
        } else {
            // The sync goes on with no search rows, so the traffic figures are still stored.
            summary["sc_status"] = "failed";
            summary["sc_error"] = fetched.error();
        }
    }

    auto held = db.lock();
    // Maps page and day to the index of a search row not yet stored. Traffic rows take their
    // partner out, and what remains is stored by the second loop. With traffic for A and B and
    // search rows for B and C, A is stored alone, B merged and C by the second loop: 3 rows.
    std::unordered_map<std::string, size_t> unclaimed;
    unclaimed.reserve(sc.rows.size());
    for (size_t i = 0; i < sc.rows.size(); ++i)
        unclaimed[page_key(sc.rows[i].page_path, sc.rows[i].date)] = i;

    int64_t matched = 0;
    int64_t upserted = 0;
    (void)execute(held, "BEGIN");
    for (const Ga4Row& row : ga4_rows) {
        const SearchConsoleRow* paired = nullptr;
        if (auto found = unclaimed.find(page_key(row.page_path, row.date));
            found != unclaimed.end()) {
            // Points into sc.rows, which must not change while the loops run.
            paired = &sc.rows[found->second];
            unclaimed.erase(found);
        }
        const auto article = match_page_to_article(held, site_id, row.page_path);
        if (article) ++matched;
        // Without a partner, clicks and impressions are 0 but position and ctr are NULL, since a
        // position of 0 would read as a ranking.
        auto done = execute(held, k_statement_a,
                            {site_id, row.page_path, row.date, article, row.pageviews, row.sessions,
                             row.users, row.avg_session_duration, row.bounce_rate, row.conversions,
                             paired ? paired->clicks : int64_t{0},
                             paired ? paired->impressions : int64_t{0},
                             paired ? SqlValue(paired->position) : SqlValue(nullptr),
                             paired ? SqlValue(paired->ctr) : SqlValue(nullptr),
                             queries_of(sc.page_queries, row.page_path)});
        // A row that fails is not counted and doesn't stop the others, so upserted can be lower
        // than matched, which counts pages tied to an article before the write.
        if (done.ok()) ++upserted;
    }
    // Walks the rows and not the map, which keeps the order in which they were fetched.
    for (const SearchConsoleRow& row : sc.rows) {
        if (!unclaimed.contains(page_key(row.page_path, row.date))) continue;
        const auto article = match_page_to_article(held, site_id, row.page_path);
        if (article) ++matched;
        auto done = execute(held, k_statement_b,
                            {site_id, row.page_path, row.date, article, row.clicks, row.impressions,
                             row.position, row.ctr, queries_of(sc.page_queries, row.page_path)});
        if (done.ok()) ++upserted;
    }
    (void)execute(held, "COMMIT");

    summary["sc_rows"] = sc.rows.size();
    summary["matched"] = matched;
    summary["upserted"] = upserted;
    (void)save_ga4_sync_state(held, site_id, summary);
    write_log(held, std::nullopt,
              "Analytics sync (site " + std::to_string(site_id.value) + "): " + json_dump(summary));
    return summary;
}

// Checks the connection before starting, so an unconnected site gets its error at once. Ok means
// only that the task was started; its outcome shows later in the sync state.
Result<void> analytics_sync(App& app, std::shared_ptr<Db> db, SiteId site_id) {
    {
        auto held = db->lock();
        QV_ASSIGN_OR_RETURN(auto config, load_ga4_config(held, site_id));
        if (!config) return Error(std::string(k_not_connected));
        QV_ASSIGN_OR_RETURN(Json settings, read_analytics_settings(held, site_id));
        Json& ga4 = settings["ga4"];
        if (!ga4.is_object()) ga4 = Json::object();
        ga4["sync_status"] = "running";
        QV_TRY(write_analytics_settings(held, site_id, settings));
    }
    emit_data_changed(app);
    // The task shares ownership of the database, which keeps it alive until the task ends. The app
    // is held by a plain pointer and must outlive the task.
    App* app_ptr = &app;
    app.spawn([app_ptr, db, site_id] { analytics_sync_task(*app_ptr, *db, site_id); });
    return Ok();
}

// Success is recorded inside the sync and failure here; the event follows in both cases so that a
// shown "running" is replaced.
void analytics_sync_task(App& app, Db& db, SiteId site_id) {
    const GoogleClient client =
        new_google_client(default_data_api_base(), default_webmasters_base(), db.clock());
    auto synced = sync_analytics_metrics(db, client, site_id);
    if (!synced.ok()) save_ga4_sync_error(db, site_id, synced.error());
    emit_data_changed(app);
}

// Reads the settings afresh, because they may have changed while the lock was free during the
// fetch. Only the four sync members are set; the connection beside them is kept.
Result<void> save_ga4_sync_state(Db::Locked& db, SiteId site_id, const Json& summary) {
    QV_ASSIGN_OR_RETURN(Json settings, read_analytics_settings(db, site_id));
    Json& ga4 = settings["ga4"];
    if (!ga4.is_object()) ga4 = Json::object();
    ga4["last_synced_at"] = rfc3339_utc(db.clock().utc_now());
    ga4["sync_status"] = "ok";
    ga4["last_sync"] = summary;
    ga4["last_error"] = nullptr;
    return write_analytics_settings(db, site_id, settings);
}

// Updates an existing ga4 object but never creates one. last_synced_at and last_sync keep the
// values of the last good run, and the log line is written even if the settings can't be read.
void save_ga4_sync_error(Db& db, SiteId site_id, const std::string& error) {
    auto held = db.lock();
    if (auto settings = read_analytics_settings(held, site_id); settings.ok()) {
        if (auto ga4 = settings->find("ga4"); ga4 != settings->end() && ga4->is_object()) {
            (*ga4)["sync_status"] = "failed";
            (*ga4)["last_error"] = error;
            (void)write_analytics_settings(held, site_id, *settings);
        }
    }
    write_log(held, std::nullopt,
              "Analytics sync failed (site " + std::to_string(site_id.value) + "): " + error);
}

Result<void> GoogleAnalytics::load_ga4_config(Db::Locked& db, SiteId site_id) {
    // The qv:: prefix is needed here and in the methods below: inside the class the plain name
    // finds the method itself, not the free function.
    QV_ASSIGN_OR_RETURN(auto config, qv::load_ga4_config(db, site_id));
    if (!config) return Error(std::string(k_not_connected));
    return Ok();
}

Result<Json> GoogleAnalytics::sync_analytics_metrics(Db& db, SiteId site_id) {
    const GoogleClient client =
        new_google_client(default_data_api_base(), default_webmasters_base(), db.clock());
    return qv::sync_analytics_metrics(db, client, site_id);
}

void GoogleAnalytics::save_ga4_sync_error(Db& db, SiteId site_id, const std::string& error) {
    qv::save_ga4_sync_error(db, site_id, error);
}

} // namespace qv
