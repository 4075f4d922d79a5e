#pragma once
// The background loop: every 30 s it checks the database's write-ahead log, mirrors the hosted
// queue, repairs stuck writes, runs the daily jobs once per local day, publishes due scheduled
// articles and, with automatic writing on, writes at most one brief. Its own work is strictly one
// thing after another.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.h"
#include "records/ids.h"
#include "store/db.h"
#include "store/picker.h"
#include "workflows/core_services.h"

namespace qv {

class BackgroundLoop {
public:
    static constexpr std::chrono::seconds k_cycle_pause{30};
    static constexpr std::chrono::seconds k_queue_sync_interval{300};

    BackgroundLoop(App& app, std::shared_ptr<Db> db, std::shared_ptr<CoreServices> services);

    // One cycle's work after its pause. A step that throws is reported and the cycle goes on.
    void run_cycle();

    // Pauses 30 s (on the database's clock) and runs a cycle, for as long as `keep_going` says.
    void run(const std::function<bool()>& keep_going);
    [[noreturn]] void run_forever();

private:
    void sync_hosted_queue();
    struct CycleSettings {
        bool auto_generate = false;
        int64_t lead_days = 7;
        bool auto_retry = true;
    };
    CycleSettings repair_stuck_writes_and_read_settings();
    void publish_due_articles();
    void write_next_brief(const CycleSettings& settings);

    App& app_;
    std::shared_ptr<Db> db_;
    std::shared_ptr<CoreServices> services_;
    std::optional<std::chrono::steady_clock::time_point> last_queue_sync_attempt_;
    std::optional<std::string> daily_jobs_ran_on_;
};

// Starts the background loop as a task of `app`; it runs until the process ends.
void start_background_loop(App& app, std::shared_ptr<Db> db,
                           std::shared_ptr<CoreServices> services);

} // namespace qv
