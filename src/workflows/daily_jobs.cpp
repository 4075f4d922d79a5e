#include "workflows/daily_jobs.h"

#include <chrono>

#include "planning/sweep_replacement.h"
#include "platform/time.h"
#include "store/site_row.h"
#include "store/sites.h"
#include "store/store.h"

namespace qv {

namespace {

// Connected sites are synced again once their last sync is more than 20 hours old.
constexpr std::chrono::seconds k_analytics_interval{72000};

bool analytics_sync_due(Db& db, CoreServices& services, SiteId site_id) {
    auto held = db.lock();
    if (!services.analytics->load_ga4_config(held, site_id).ok()) return false;
    auto settings = read_site_settings(held, site_id);
    if (!settings.ok()) return true;
    auto ga4 = settings->find("ga4");
    if (ga4 == settings->end() || !ga4->is_object()) return true;
    auto last = ga4->find("last_synced_at");
    if (last == ga4->end() || !last->is_string()) return true;
    auto at = parse_rfc3339(last->get<std::string>());
    if (!at) return true;
    return db.clock().utc_now() - *at > k_analytics_interval;
}

} // namespace

void run_daily_jobs(App& app, Db& db, CoreServices& services, const std::string& today,
                    std::optional<std::string>& ran_on) {
    {
        auto held = db.lock();
        if (get_setting(held, "daily_jobs_date") == today || ran_on == today) return;
    }
    // Recorded before any job runs: a day whose jobs started counts as done, even when a job
    // fails or the program closes halfway. The memory copy holds when the write fails.
    ran_on = today;
    {
        auto held = db.lock();
        (void)set_setting(held, "daily_jobs_date", today);
    }

    if (auto sweep = services.overlap->overlap_sweep(db, std::nullopt); sweep.ok())
        (void)replan_and_replace(db, *sweep);

    (void)services.prices->run_price_check(db, false);

    std::vector<SiteId> sites;
    {
        auto held = db.lock();
        auto active = list_active_sites(held);
        if (active.ok())
            for (const ActiveSite& site : *active) sites.push_back(site.id);
    }
    for (SiteId site_id : sites) {
        if (!analytics_sync_due(db, services, site_id)) continue;
        auto synced = services.analytics->sync_analytics_metrics(db, site_id);
        if (!synced.ok()) services.analytics->save_ga4_sync_error(db, site_id, synced.error());
    }

    emit_data_changed(app);
}

} // namespace qv
