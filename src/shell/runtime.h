#pragma once
// The asynchronous runtime: a worker pool for background commands and tasks, timers, and the
// one command thread on which immediate commands that write run one at a time in arrival order,
// with the readers beside it for those that only read.

#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// The command thread: a single worker, so immediate commands that write never overlap and run
// in arrival order. Those that only read run beside it on readers of their own, each once every
// command posted before it has finished, so a read sees every write that arrived before it, and
// neither a read nor a write waits behind a read.
class CommandThread {
public:
    CommandThread();
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    void post(std::function<void()> task);
    void post_read(std::function<void()> task);

    // Reads that run at once; one beyond them waits for a reader to be free.
    static constexpr size_t k_readers = 6;

private:
    void written(); // one posted write has finished

    std::mutex mutex_;
    uint64_t writes_posted_ = 0;
    uint64_t writes_done_ = 0;
    // Reads waiting for the writes posted before them, oldest first, with the count they need.
    std::deque<std::pair<uint64_t, std::function<void()>>> waiting_reads_;
    // Declared last: their workers stop first, while what they use is still there.
    WorkerPool readers_{k_readers};
    WorkerPool pool_{1};
};

} // namespace qv
