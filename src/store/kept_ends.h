#pragma once
// The ends of runs that could not be written: a brief's run or an audit that ended while the disk
// was full (or the file could not be written for another reason). Such an end is kept in memory,
// readers are shown it in place of the stored row ("failed", "done" with its result), and it is
// written, with its log line, by the first unit of SQL that can write: every lock of the `Db`
// tries first, and a helper thread tries once a second while an end is kept, so the brief or the
// audit is free again as soon as there is room.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/json.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

struct KeptEnd {
    std::string table; // the row's table ("briefs", "roast_scans")
    int64_t id = 0;    // the row's id
    Json shown;        // the columns readers are shown until it is written
    std::string sql;   // the write, with its parameters
    std::vector<SqlValue> params;
    std::optional<BriefId> log_brief;
    std::string log_line; // written with it; empty for none
};

class KeptEnds {
public:
    explicit KeptEnds(Db& db) : db_(db) {}
    ~KeptEnds();
    KeptEnds(const KeptEnds&) = delete;
    KeptEnds& operator=(const KeptEnds&) = delete;

    // Keeps `end` in place of an earlier one of the same row, and starts the helper thread.
    void keep(KeptEnd end);
    // Whether any end waits to be written (one atomic read: every lock asks).
    bool any() const { return waiting_.load(std::memory_order_relaxed) > 0; }
    // The same, ordered after whatever the calling thread did before (a read's snapshot).
    bool any_now() const { return waiting_.load(std::memory_order_seq_cst) > 0; }
    // Whether an end of `table` waits.
    bool holds(std::string_view table) const;
    // `row` (a row of `table` with its "id") with the columns of its kept end over it.
    void show(std::string_view table, Json& row) const;
    // The kept ends of `table` over the rows of a JSON array text (only when one waits).
    std::string show_in_text(std::string_view table, std::string text) const;

    // Writes the kept ends oldest first; the first that fails stops (and keeps the rest). The
    // caller holds the lock. How many were written.
    size_t write(Db::Locked& db);
    // Called (with the lock held) after a write that wrote at least one end: the views must load
    // again. It must not take the lock.
    void on_written(std::function<void()> hook);

private:
    void retry_until_stopped();

    Db& db_;
    mutable std::mutex mutex_;
    std::vector<KeptEnd> ends_;
    std::atomic<size_t> waiting_{0};
    std::function<void()> written_hook_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread helper_;
};

} // namespace qv
