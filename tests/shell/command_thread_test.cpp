// The command thread's order: writes one at a time in arrival order, reads beside them, each read
// after every write that arrived before it, and no read waiting behind another read.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/runtime.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

// A gate a task waits at until the test opens it (opened when it goes, so no task waits on).
class TaskGate {
public:
    ~TaskGate() { open(); }
    void open() {
        {
            std::lock_guard held(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock held(mutex_);
        opened_.wait(held, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// What the tasks did, in the order they did it.
class TaskEvents {
public:
    void add(std::string event) {
        std::lock_guard held(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> seen() {
        std::lock_guard held(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

TEST(CommandThread, AReadWaitsForTheWritesBeforeItAndNotForOtherReads) {
    TaskEvents events;
    TaskGate write_gate, long_read_gate;
    std::promise<void> long_read_started, quick_read_done, read_after_write_done;
    {
        CommandThread thread;
        // A long read (an export) that stays until the test lets it go.
        thread.post_read([&] {
            long_read_started.set_value();
            long_read_gate.wait();
            events.add("long read");
        });
        long_read_started.get_future().wait();
        // Another read runs beside it at once.
        thread.post_read([&] {
            events.add("quick read");
            quick_read_done.set_value();
        });
        EXPECT_EQ(quick_read_done.get_future().wait_for(10s), std::future_status::ready)
            << "a read waited behind another read";
        // A write runs while the long read goes on; a read that arrives after it waits for it.
        thread.post([&] {
            write_gate.wait();
            events.add("write");
        });
        thread.post_read([&] {
            events.add("read after write");
            read_after_write_done.set_value();
        });
        auto after_write = read_after_write_done.get_future();
        EXPECT_EQ(after_write.wait_for(100ms), std::future_status::timeout)
            << "a read ran before the write that arrived before it";
        write_gate.open();
        EXPECT_EQ(after_write.wait_for(10s), std::future_status::ready);
        long_read_gate.open();
    }
    EXPECT_EQ(events.seen(),
              (std::vector<std::string>{"quick read", "write", "read after write", "long read"}));
}

TEST(CommandThread, WritesRunOneAtATimeInArrivalOrderEvenWhenOneThrows) {
    TaskEvents events;
    std::promise<void> last_read;
    {
        CommandThread thread;
        for (int i = 0; i < 5; ++i)
            thread.post([&, i] {
                events.add("write " + std::to_string(i));
                if (i == 2) throw std::runtime_error("a failing command");
            });
        thread.post_read([&] {
            events.add("read");
            last_read.set_value();
        });
        // The throwing write still counts as done, so the read is not held for ever.
        EXPECT_EQ(last_read.get_future().wait_for(10s), std::future_status::ready);
    }
    EXPECT_EQ(events.seen(), (std::vector<std::string>{"write 0", "write 1", "write 2", "write 3",
                                                       "write 4", "read"}));
}

} // namespace
} // namespace qv::testing
