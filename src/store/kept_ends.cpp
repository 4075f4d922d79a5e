/*
 * Holds the run-end writes that failed in a list in memory, lays their columns over rows on the
 * way to readers, and runs their SQL once the database accepts it. `keep` fills the list and
 * starts the helper thread; `write`, called under the database lock, empties it from the front.
 * `mutex_` guards the list and is released before SQL or the hook runs, while `waiting_` mirrors
 * the list's size so readers skip the mutex when nothing waits.
 */
#include "store/kept_ends.h"

#include <chrono>
#include <cstdio>

#include "store/store.h"

namespace qv {

KeptEnds::~KeptEnds() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined outside the mutex, which the helper needs to see `stopping_` and leave.
    if (helper_.joinable()) helper_.join();
}

void KeptEnds::keep(KeptEnd end) {
    std::lock_guard lock(mutex_);
    // A replaced end loses its place: the newer one joins the back of the queue.
    std::erase_if(
        ends_, [&](const KeptEnd& kept) { return kept.table == end.table && kept.id == end.id; });
    ends_.push_back(std::move(end));
    waiting_.store(ends_.size());
    if (!helper_.joinable() && !stopping_) helper_ = std::thread([this] { retry_until_stopped(); });
    wake_.notify_all();
}

bool KeptEnds::holds(std::string_view table) const {
    if (!any()) return false;
    std::lock_guard lock(mutex_);
    for (const KeptEnd& end : ends_)
        if (end.table == table) return true;
    return false;
}

void KeptEnds::show(std::string_view table, Json& row) const {
    // A row without an integer id cannot be matched and stays as it is.
    if (!any() || !row.is_object()) return;
    const auto id = json_int64(json_member(row, "id"));
    if (!id) return;
    std::lock_guard lock(mutex_);
    for (const KeptEnd& end : ends_) {
        if (end.table != table || end.id != *id) continue;
        for (const auto& [column, value] : end.shown.items()) row[column] = value;
    }
}

std::string KeptEnds::show_in_text(std::string_view table, std::string text) const {
    if (!holds(table)) return text;
    auto rows = parse_json(text);
    if (!rows.ok() || !rows->is_array()) return text;
    for (Json& row : *rows) show(table, row);
    return json_dump(*rows);
}

size_t KeptEnds::write(Db::Locked& db) {
    size_t written = 0;
    for (;;) {
        KeptEnd end;
        {
            std::lock_guard lock(mutex_);
            if (ends_.empty()) break;
            end = ends_.front();
        }
        // Runs on a copy with the mutex free; a failure leaves the end at the front for the next
        // try.
        if (!execute(db, end.sql, end.params).ok()) break;
        if (!end.log_line.empty()) write_log(db, end.log_brief, end.log_line);
        std::lock_guard lock(mutex_);
        // Kept again meanwhile (by this thread only, since the lock is held): the newer end stays.
        if (!ends_.empty() && ends_.front().table == end.table && ends_.front().id == end.id &&
            ends_.front().sql == end.sql)
            ends_.erase(ends_.begin());
        waiting_.store(ends_.size());
        ++written;
    }
    if (written > 0) {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = written_hook_;
        }
        if (hook) hook();
    }
    return written;
}

void KeptEnds::on_written(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    written_hook_ = std::move(hook);
}

void KeptEnds::retry_until_stopped() {
    using namespace std::chrono_literals;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (ends_.empty()) {
            wake_.wait(lock, [&] { return stopping_ || !ends_.empty(); });
            continue;
        }
        // The predicate ignores new ends, so the wake-up from `keep` does not cut the one-second
        // pause short.
        wake_.wait_for(lock, 1s, [&] { return stopping_; });
        if (stopping_) break;
        lock.unlock();
        // Never waits for the database: a unit of SQL in progress writes the ends itself when
        // it starts, and this thread tries again a second later.
        db_.write_kept_ends_if_free();
        lock.lock();
    }
}

} // namespace qv
