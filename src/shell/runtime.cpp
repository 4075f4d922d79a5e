#include "shell/runtime.h"

#include <cstdio>
#include <exception>

namespace qv {

namespace {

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

WorkerPool::WorkerPool(size_t threads) {
    if (threads == 0) threads = 1;
    workers_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    timer_thread_ = std::thread([this] { time(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
        timers_.clear();
    }
    ready_.notify_all();
    timer_changed_.notify_all();
    for (auto& w : workers_) w.join();
    timer_thread_.join();
}

void WorkerPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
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
            ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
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
        auto due = timers_.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            timer_changed_.wait_until(lock, due);
            continue;
        }
        auto task = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        tasks_.push_back(std::move(task));
        ready_.notify_one();
    }
}

CommandThread::CommandThread() = default;
CommandThread::~CommandThread() = default;

void CommandThread::post(std::function<void()> task) { pool_.spawn(std::move(task)); }

} // namespace qv
