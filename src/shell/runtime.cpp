/*
 * Runs tasks on background threads. A WorkerPool starts workers as its queue outgrows the idle
 * ones, and a timer thread moves due tasks into that same queue; one mutex guards the queue, the
 * timers and the idle count. CommandThread sends writes to one pool and reads to another, and uses
 * two write counters to hold a read back until the writes posted before it are counted done.
 */
#include "shell/runtime.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace qv {

namespace {

// An exception that leaves a thread's function ends the whole process, so it stops here and the
// worker goes on to its next task.
void run_guarded(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "background task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "background task failed\n");
    }
}

} // namespace

// A limit of 0 is raised to 1, since otherwise no task would ever run.
WorkerPool::WorkerPool(size_t threads) : limit_(std::max<size_t>(threads, 1)) {
    workers_.reserve(limit_);
    timer_thread_ = std::thread([this] { time(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Waiting tasks and timers are dropped without running. A task already running is finished
        // first, because the joins below wait for it.
        tasks_.clear();
        timers_.clear();
    }
    ready_.notify_all();
    timer_changed_.notify_all();
    timer_thread_.join();
    // No worker starts once stopping_ is set, so the list no longer changes.
    for (auto& w : workers_) w.join();
}

void WorkerPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
        start_worker_if_needed();
    }
    ready_.notify_one();
}

// Call with mutex_ held. With 2 idle workers and 3 waiting tasks one worker is added; at the limit
// the task waits for a worker to come free.
void WorkerPool::start_worker_if_needed() {
    // Each idle worker takes one of the waiting tasks; a task beyond those starts a worker.
    if (tasks_.size() > idle_ && workers_.size() < limit_)
        workers_.emplace_back([this] { work(); });
}

void WorkerPool::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        timers_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    timer_changed_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            --idle_;
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs outside the lock, so a task may itself call spawn or run_after.
        run_guarded(task);
    }
}

void WorkerPool::time() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timers_.empty()) {
            timer_changed_.wait(lock);
            continue;
        }
        // Copied, because the wait below releases the lock and the destructor may clear the timers
        // meanwhile.
        auto due = timers_.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            // An earlier timer added by run_after wakes this wait, and the loop then looks at the
            // new first entry.
            timer_changed_.wait_until(lock, due);
            continue;
        }
        auto task = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        tasks_.push_back(std::move(task));
        start_worker_if_needed();
        ready_.notify_one();
    }
}

CommandThread::CommandThread() = default;
CommandThread::~CommandThread() = default;

void CommandThread::post(std::function<void()> task) {
    {
        std::lock_guard held(mutex_);
        // Counted before the task is queued, so a read posted after this call sees the write and
        // cannot overtake it.
        ++writes_posted_;
    }
    pool_.spawn([this, task = std::move(task)] {
        // Counted done also when the task throws (the pool reports it), so no read waits for ever.
        struct Done {
            CommandThread* thread;
            ~Done() { thread->written(); }
        } done{this};
        task();
    });
}

void CommandThread::post_read(std::function<void()> task) {
    std::lock_guard held(mutex_);
    // With reads already waiting, a new one joins them, which keeps reads in the order they were
    // posted.
    if (waiting_reads_.empty() && writes_done_ == writes_posted_) {
        readers_.spawn(std::move(task));
        return;
    }
    // With 5 writes posted and 3 done, the read is stored with 5 and leaves when the fifth is
    // counted done.
    waiting_reads_.emplace_back(writes_posted_, std::move(task));
}

void CommandThread::written() {
    std::lock_guard held(mutex_);
    ++writes_done_;
    // The stored counts never fall from front to back, so the first read that must still wait ends
    // the search.
    while (!waiting_reads_.empty() && waiting_reads_.front().first <= writes_done_) {
        readers_.spawn(std::move(waiting_reads_.front().second));
        waiting_reads_.pop_front();
    }
}

} // namespace qv
