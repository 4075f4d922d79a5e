#include "audit/scans.h"

#include <malloc.h>

#include <algorithm>
#include <set>

#include "audit/audit_lists.h"
#include "audit/url_rules.h"
#include "platform/ascii.h"
#include "platform/running_set.h"
#include "platform/text.h"
#include "store/kept_ends.h"
#include "store/store.h"

namespace qv {

namespace {

const std::set<std::string> k_categories = {"technical", "onpage",          "content",
                                            "speed",     "cannibalization", "links"};

// The scans whose run is going on in this process, per database. The stored status cannot tell
// a run that is still going from one that died with an earlier process.
using LiveScan = std::pair<const Db*, int64_t>;

RunningSet<LiveScan>& live_scans() {
    static RunningSet<LiveScan> scans;
    return scans;
}

std::string live_ids_json(const Db& db) {
    Json ids = Json::array();
    for (const LiveScan& scan : live_scans().keys())
        if (scan.first == &db) ids.push_back(scan.second);
    return json_dump(ids);
}

// Scans left "running" by a process that ended; a live run is never touched.
void close_stale_scans(Db& db) {
    const std::string live = live_ids_json(db);
    auto guard = db.lock();
    (void)execute(guard,
                  "UPDATE roast_scans SET status='failed', error='The scan was interrupted (the "
                  "app was closed).' WHERE status='running' AND created_at < "
                  "datetime('now','-40 minutes') AND id NOT IN (SELECT value FROM json_each(?1))",
                  {live});
}

std::vector<std::string> text_members(const Json& list) {
    std::vector<std::string> out;
    if (!list.is_array()) return out;
    for (const auto& item : list) {
        if (!item.is_string()) continue;
        std::string t = trim(item.get<std::string>());
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

} // namespace

void set_scan_progress(Db::Locked& db, int64_t scan_id, const std::string& stage, int64_t pct) {
    constexpr std::string_view k_sql =
        "UPDATE roast_scans SET stage=?1, pct=?2 WHERE id=?3 AND status='running'";
    const int64_t shown_pct = std::clamp<int64_t>(pct, 0, 99);
    auto written = execute(db, k_sql, {stage, shown_pct, scan_id});
    if (written.ok()) return;
    // The view follows the run from memory meanwhile; the progress is saved with the first write
    // that succeeds, unless the scan's end comes first.
    KeptEnd progress;
    progress.table = "roast_scans";
    progress.id = scan_id;
    progress.shown = Json{{"stage", stage}, {"pct", shown_pct}};
    progress.sql = std::string(k_sql);
    progress.params = {stage, shown_pct, scan_id};
    keep_unsaved_end(db, std::move(progress), written.error());
}

void set_scan_progress(Db& db, int64_t scan_id, const std::string& stage, int64_t pct) {
    auto guard = db.lock();
    set_scan_progress(guard, scan_id, stage, pct);
}

bool is_live_scan(const Db& db, int64_t scan_id) {
    return live_scans().contains({&db, scan_id});
}

RoastOptions read_roast_options(std::optional<int64_t> site_id, std::string_view url,
                                const Json& options) {
    RoastOptions o;
    o.site_id = site_id;
    collect_roast_options(text_members(json_member(options, "checks")), o.checks);
    if (o.checks.empty()) o.checks = k_categories;

    std::string address = trim(url);
    if (!address.starts_with("http://") && !address.starts_with("https://"))
        address = "https://" + address;
    address = without_trailing_slashes(address);
    o.url = std::move(address);

    o.include = text_members(json_member(options, "include"));
    o.exclude = text_members(json_member(options, "exclude"));

    const Json& max_pages = json_member(options, "max_pages");
    o.max_pages = 400;
    if (max_pages.is_number_unsigned() ||
        (max_pages.is_number_integer() && max_pages.get<int64_t>() >= 0))
        o.max_pages = std::clamp<uint64_t>(max_pages.get<uint64_t>(), 5, 800);

    const Json& budget = json_member(options, "budget_usd");
    o.budget_usd = budget.is_number() ? std::clamp(budget.get<double>(), 0.05, 5.0) : 1.0;

    const Json& extra = json_member(options, "extra_prompt");
    o.extra_prompt = extra.is_string() ? cut_code_points(extra.get<std::string>(), 2000) : "";
    const Json& tone = json_member(options, "tone");
    o.tone = tone.is_string() ? tone.get<std::string>() : "neutral";
    const Json& lang = json_member(options, "lang");
    o.lang = lang.is_string() && !lang.get<std::string>().empty() ? lang.get<std::string>() : "nl";
    const Json& key = json_member(options, "pagespeed_key");
    o.pagespeed_key = key.is_string() ? trim(key.get<std::string>()) : "";
    return o;
}

Result<int64_t> roast_start(App& app, std::shared_ptr<Db> db, std::optional<int64_t> site_id,
                            std::string_view url, const Json& options) {
    RoastOptions o = read_roast_options(site_id, url, options);
    if (url_host(o.url).empty() || o.url.find('.') == std::string::npos)
        return Error("Fill in a web address, for example https://example.com");

    Json stored = options.is_object() ? options : Json::object();
    stored.erase("pagespeed_key");
    int64_t id = 0;
    {
        auto guard = db->lock();
        // The key is kept sealed like the other API keys.
        if (!o.pagespeed_key.empty())
            (void)set_setting(guard, "pagespeed_api_key", o.pagespeed_key);
        else if (auto saved = get_setting(guard, "pagespeed_api_key"))
            o.pagespeed_key = *saved;
        QV_ASSIGN_OR_RETURN(int64_t changed,
                            execute(guard,
                                    "INSERT INTO roast_scans (site_id, url, options, stage) "
                                    "VALUES (?1,?2,?3,'Starting')",
                                    {site_id, o.url, json_dump(stored)}));
        (void)changed;
        QV_ASSIGN_OR_RETURN(auto new_id, query_int(guard, "SELECT last_insert_rowid()"));
        id = new_id.value_or(0);
    }
    app.spawn([&app, db, id, o = std::move(o)]() mutable {
        run_roast_scan_task(app, db, id, std::move(o));
    });
    return id;
}

Result<Json> roast_get(Db& db, int64_t scan_id) {
    close_stale_scans(db);
    auto guard = db.lock();
    QV_ASSIGN_OR_RETURN(auto rows,
                        query_json_rows(guard, "SELECT * FROM roast_scans WHERE id=?1", {scan_id}));
    if (rows.empty()) return Error("Scan not found");
    Json row = std::move(rows.front());
    db.kept_ends().show("roast_scans", row);
    Json result = nullptr;
    if (row["result"].is_string()) {
        auto parsed = parse_json(row["result"].get<std::string>());
        if (parsed.ok()) result = std::move(parsed).value();
    }
    row["result"] = std::move(result);
    return row;
}

Result<std::vector<Json>> roast_list(Db& db) {
    close_stale_scans(db);
    auto guard = db.lock();
    // A result text that is not JSON (a damaged row) reads as no result instead of failing the
    // whole list.
    QV_ASSIGN_OR_RETURN(
        auto rows,
        query_json_rows(
            guard,
            "SELECT id, site_id, url, status, stage, pct, error, created_at, finished_at, "
            "CASE WHEN json_valid(result) THEN json_extract(result,'$.overall') END AS overall, "
            "CASE WHEN json_valid(result) THEN json_extract(result,'$.pages_crawled') END AS "
            "pages FROM roast_scans ORDER BY id DESC LIMIT 50"));
    // A scan whose end is not saved yet reads as it ended.
    for (Json& row : rows) {
        db.kept_ends().show("roast_scans", row);
        if (auto result = row.find("result"); result != row.end()) {
            auto parsed =
                result->is_string() ? parse_json(result->get<std::string>()) : Result<Json>(Json());
            if (parsed.ok() && parsed->is_object()) {
                row["overall"] = json_member(*parsed, "overall");
                row["pages"] = json_member(*parsed, "pages_crawled");
            }
            row.erase(result);
        }
    }
    return rows;
}

Result<void> roast_delete(App& app, Db& db, int64_t scan_id) {
    {
        auto guard = db.lock();
        QV_ASSIGN_OR_RETURN(int64_t changed,
                            execute(guard, "DELETE FROM roast_scans WHERE id=?1", {scan_id}));
        (void)changed;
    }
    emit_data_changed(app);
    return Ok();
}

namespace {

// Stores the scan's result or error. One that cannot be written (a full disk) is kept and shown
// as the scan's row until a write succeeds, so the audit ends visibly and its result is saved.
void store_outcome(Db& db, int64_t scan_id, const Result<Json>& outcome) {
    KeptEnd end;
    end.table = "roast_scans";
    end.id = scan_id;
    std::string result;
    if (outcome.ok()) {
        result = json_dump(*outcome);
        end.sql = "UPDATE roast_scans SET status='done', pct=100, stage='Done', result=?1, "
                  "finished_at=datetime('now') WHERE id=?2";
        end.params = {result, scan_id};
    } else {
        end.sql = "UPDATE roast_scans SET status='failed', error=?1, finished_at=datetime('now') "
                  "WHERE id=?2";
        end.params = {outcome.error(), scan_id};
    }
    auto guard = db.lock();
    auto written = execute(guard, end.sql, end.params);
    if (written.ok()) return;
    // What the row shows until the end is saved, made only when it is needed.
    end.shown = outcome.ok() ? Json{{"status", "done"},
                                    {"pct", 100},
                                    {"stage", "Done"},
                                    {"result", std::move(result)}}
                             : Json{{"status", "failed"}, {"error", outcome.error()}};
    end.log_line = "audit " + std::to_string(scan_id) +
                   ": its end was saved late: at first it could not be saved: " + written.error();
    keep_unsaved_end(guard, std::move(end), written.error());
}

// True when the run ended (with a result or an error), false when it stopped abnormally; the
// row then stays "running" until the stale rule closes it.
bool run_and_store(Db& db, int64_t scan_id, const RoastOptions& options) {
    const auto claim = live_scans().join({&db, scan_id});
    try {
        Result<Json> outcome = run_site_audit(db, scan_id, options);
        store_outcome(db, scan_id, outcome);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The run's pages, checks and answers are gone once it is stored. The allocator keeps what they
// freed in its arenas (the crawl's threads have arenas of their own); this hands it back to the
// system, after the outcome is stored and announced, so the owner does not wait for it.
void give_back_memory() {
    ::malloc_trim(0);
}

} // namespace

void run_roast_scan_task(std::shared_ptr<Db> db, int64_t scan_id, RoastOptions options) {
    (void)run_and_store(*db, scan_id, options);
    give_back_memory();
}

void run_roast_scan_task(App& app, std::shared_ptr<Db> db, int64_t scan_id, RoastOptions options) {
    (void)run_and_store(*db, scan_id, options);
    try {
        emit_data_changed(app);
    } catch (const std::exception&) {
    }
    give_back_memory();
}

} // namespace qv
