#pragma once
// What the pipeline tests share: a store opened in a fresh folder through the real start-up
// (with the template seeding hook), the pipeline and template commands behind a real bridge,
// and helpers to call them over HTTP and read rows back.

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/core_commands.h"
#include "commands/pipeline_commands.h"
#include "fakes/db_rows.h"
#include "fakes/temp_folder.h"
#include "pipeline/templates.h"
#include "platform/embedded.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/runtime.h"
#include "store/store.h"

namespace qv::testing {

// Counts the events it is asked to send; spawned work is not run.
class RecordingApp final : public App {
public:
    explicit RecordingApp(std::filesystem::path data) { folders_.data = std::move(data); }
    void emit(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        if (event == "data-changed" && payload.is_null()) ++data_changed_;
    }
    void spawn(std::function<void()>) override {}
    const Folders& folders() const override { return folders_; }
    int data_changed() {
        std::lock_guard lock(mutex_);
        return data_changed_;
    }

private:
    std::mutex mutex_;
    Folders folders_;
    int data_changed_ = 0;
};

// One answer of the bridge: the HTTP status and the JSON body.
struct Reply {
    int status = 0;
    std::string body;
    Json json() const { return Json::parse(body); }
};

class PipelineBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        start();
        register_pipeline_commands(table);
        bridge =
            std::make_unique<Bridge>(table, states, app, pool, hub, std::span<const EmbeddedFile>{},
                                     BridgeOptions{.port = 0, .test_hooks = false});
        ASSERT_TRUE(bridge->start().ok());
        // One answered call proves the listener runs: a stop that comes before the listener
        // thread is accepting would leave that thread waiting for ever.
        ASSERT_EQ(call("pipeline_catalog").status, 200);
    }
    void TearDown() override { bridge->stop(); }

    // Opens the data folder as the program's start-up does; the `Db` it registers replaces an
    // earlier one, as a restart would.
    void start() {
        SetupOptions options;
        options.hooks.seed_builtin_templates = seed_builtin_templates;
        options.start_loop = false;
        auto ready = setup_app(app, states, options);
        ASSERT_TRUE(ready.ok()) << ready.error();
        db = states.find<Db>();
    }

    Reply call(const std::string& command, const std::string& body = "{}") {
        httplib::Client client("127.0.0.1", bridge->port());
        client.set_read_timeout(30, 0);
        httplib::Headers headers = {{"Authorization", "Bearer " + bridge->token()}};
        auto res =
            client.Post(("/api/invoke/" + command).c_str(), headers, body, "application/json");
        if (!res) {
            ADD_FAILURE() << "no answer for " << command;
            return {};
        }
        return {res->status, res->body};
    }
    Reply call(const std::string& command, const Json& args) { return call(command, args.dump()); }
    Reply call(const std::string& command, const char* body) {
        return call(command, std::string(body));
    }

    int64_t sql(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return testing::run_sql(*db, text, params);
    }
    std::vector<Json> rows(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return testing::query_rows(*db, text, params);
    }
    int64_t last_id() {
        auto held = db->lock();
        return query_int(held, "SELECT last_insert_rowid()")->value_or(-1);
    }
    int64_t add_site(const std::string& name = "Site") {
        sql("INSERT INTO sites (name) VALUES (?1)", {name});
        return last_id();
    }
    int64_t add_topic(int64_t site, std::optional<int64_t> template_id = std::nullopt) {
        sql("INSERT INTO topics (site_id, name, template_id) VALUES (?1,'Topic',?2)",
            {site, template_id});
        return last_id();
    }
    struct BriefRow {
        std::string status = "pending";
        std::optional<int64_t> topic_id = std::nullopt;
        std::optional<int64_t> cluster_id = std::nullopt;
        std::optional<int64_t> template_id = std::nullopt;
        std::optional<std::string> content_intent = std::nullopt;
    };
    int64_t add_brief(int64_t site, const BriefRow& b) {
        sql("INSERT INTO briefs (site_id, title, focus_keyword, status, topic_id, cluster_id, "
            "template_id) VALUES (?1,'Title','keyword',?2,?3,?4,?5)",
            {site, b.status, b.topic_id, b.cluster_id, b.template_id});
        int64_t id = last_id();
        if (b.content_intent)
            sql("UPDATE briefs SET content_intent=?1 WHERE id=?2", {*b.content_intent, id});
        return id;
    }
    int64_t add_template(const std::string& name, std::optional<int64_t> site,
                         const std::string& intents) {
        sql("INSERT INTO article_templates (site_id, name, match_intents) VALUES (?1,?2,?3)",
            {site, name, intents});
        return last_id();
    }

    TempFolder dir;
    RecordingApp app{dir.path()};
    StateRegistry states;
    std::shared_ptr<Db> db;
    CommandTable table;
    EventHub hub;
    WorkerPool pool{4};
    std::unique_ptr<Bridge> bridge;
};

} // namespace qv::testing
