#pragma once
// The asynchronous runtime: a worker pool for background commands and tasks, timers, and the
// one command thread on which immediate commands run one at a time in arrival order.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// A FIFO of tasks run by at most `threads` workers. Tasks may block (network, model calls); a task
// that throws is caught and reported on stderr so the worker keeps going. A worker is started
// when a task finds none free, so a program that runs few tasks at once starts few threads.
class WorkerPool {
public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool(); // finishes queued tasks' current runs, drops the rest
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void spawn(std::function<void()> task);
    // Runs `task` on the pool once `delay` has passed.
    void run_after(std::chrono::milliseconds delay, std::function<void()> task);

    size_t thread_count() const { return limit_; }

private:
    void work();
    void time();
    void start_worker_if_needed(); // with mutex_ held

    const size_t limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable timer_changed_;
    std::deque<std::function<void()>> tasks_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
    bool stopping_ = false;
    size_t idle_ = 0; // workers waiting for a task
    std::vector<std::thread> workers_;
    std::thread timer_thread_;
};

// The command thread: a single worker, so immediate commands never overlap.
class CommandThread {
public:
    CommandThread();
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    void post(std::function<void()> task);

private:
    WorkerPool pool_{1};
};

} // namespace qv
