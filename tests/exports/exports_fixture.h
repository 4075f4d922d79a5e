#pragma once
// What the translation and export tests share: the program's own set-up on a temporary data
// folder with a manual clock, the export commands' rows, an application handle whose Desktop is
// a temporary folder and whose spawned tasks wait until a test runs them, and a fake Anthropic
// endpoint that the settings point at.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "commands/export_commands.h"
#include "fakes/command_calls.h"
#include "fakes/db_rows.h"
#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_folder.h"
#include "platform/app.h"
#include "platform/time.h"
#include "shell/app.h"
#include "store/store.h"

namespace qv::testing {

class ExportsApp final : public App {
public:
    void emit(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        if (event == "data-changed" && payload.is_null()) ++data_changed_;
    }
    void spawn(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    const Folders& folders() const override { return dirs; }

    // Runs the spawned tasks on this thread; how many ran.
    int run_tasks() {
        int ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return ran;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++ran;
        }
    }
    int data_changed() {
        std::lock_guard lock(mutex_);
        return data_changed_;
    }

    Folders dirs;

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    int data_changed_ = 0;
};

// One Anthropic answer whose text is the JSON of `answer`.
inline FakeAnswer anthropic_says(const Json& answer) {
    return FakeAnswer{
        200, {}, Json{{"content", {{{"type", "text"}, {"text", answer.dump()}}}}}.dump(), {}};
}

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.dirs.data = dir.path() / "data";
        app.dirs.desktop = dir.path() / "Desktop";
        std::filesystem::create_directories(app.dirs.data);
        register_export_commands(table);
        SetupOptions options = program_setup();
        options.clock = &clock;
        options.start_loop = false;
        ASSERT_TRUE(setup_app(app, states, options).ok());
        db = states.find<Db>();
        ASSERT_TRUE(db);
        set("anthropic_api_key", "sk-ant-test");
        set("anthropic_base_url", model.base_url());
    }

    RowReply call(const std::string& command, const Json& args) {
        return call_row(table, command, args, app, states);
    }
    void set(const std::string& key, const std::string& value) {
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, key, value).ok());
    }
    int64_t sql(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return insert_row(*db, text, params);
    }
    std::vector<Json> rows(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return query_rows(*db, text, params);
    }

    TempFolder dir;
    ManualClock clock{TimePoint(std::chrono::seconds(1773742500))}; // 2026-03-17T10:15:00Z
    ExportsApp app;
    CommandTable table;
    StateRegistry states;
    std::shared_ptr<Db> db;
    FakeServer model;
    // Code that reaches a provider by its public address comes here as well.
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", model.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", model.base_url()};
};

} // namespace qv::testing
