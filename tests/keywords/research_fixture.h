#pragma once
// What the keyword research tests share: a store in a temporary folder with the program's
// command table, an application handle that notes the session's status at every "data-changed"
// and runs spawned tasks on demand, a fake model (Anthropic's messages endpoint) and fake
// suggestion and search-results services that answer per query.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/command_calls.h"
#include "fakes/db_rows.h"
#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_folder.h"
#include "keywords/keyword_rows.h"
#include "planning/keyword_fakes.h"
#include "shell/app.h"
#include "store/store.h"
#include "store/store_fixture.h"

namespace qv::testing {

// A TestApp that, on every "data-changed", reads the watched session's status and notes it when
// it differs from the last one noted.
class StatusApp : public App {
public:
    explicit StatusApp(std::filesystem::path data) : inner_(std::move(data)) {}
    void emit(std::string_view event, const nlohmann::json& payload) override {
        inner_.emit(event, payload);
        if (event != "data-changed" || !db_ || watched_ == 0) return;
        auto rows = query_rows(*db_, "SELECT status FROM kr_sessions WHERE id=?1", {watched_});
        if (rows.empty()) return;
        const std::string status = rows.front()["status"].get<std::string>();
        std::lock_guard lock(mutex_);
        if (statuses_.empty() || statuses_.back() != status) statuses_.push_back(status);
    }
    void spawn(std::function<void()> task) override { inner_.spawn(std::move(task)); }
    const Folders& folders() const override { return inner_.folders(); }

    void watch(std::shared_ptr<Db> db, int64_t session) {
        db_ = std::move(db);
        watched_ = session;
    }
    std::vector<std::string> statuses() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    void forget_statuses() {
        std::lock_guard lock(mutex_);
        statuses_.clear();
    }
    TestApp& inner() { return inner_; }

private:
    TestApp inner_;
    std::shared_ptr<Db> db_;
    int64_t watched_ = 0;
    std::mutex mutex_;
    std::vector<std::string> statuses_;
};

inline FakeAnswer anthropic_says(const Json& answer) {
    return FakeAnswer{
        200, {}, Json{{"content", {{{"type", "text"}, {"text", answer.dump()}}}}}.dump(), {}};
}

// The store, the commands and the fakes. The run pauses on the store's clock: the manual clock
// makes the pauses free, the system clock makes them real.
class ResearchBase : public ::testing::Test {
public:
    explicit ResearchBase(bool real_pauses)
        : app(dir.path()), clock_(real_pauses ? system_clock() : manual) {
        auto opened = open_store(dir.path(), clock_);
        if (!opened.ok()) {
            ADD_FAILURE() << opened.error();
            std::abort();
        }
        db = *opened;
        register_program_commands(table, [](const std::string&) { return Ok(); });
        states.manage<Db>(db);
        states.manage<CoreServices>(fakes.services());
        // Every request of the search-results service comes here; the body's q picks the answer.
        search.on("POST", "/search", [this](const RecordedRequest& request) {
            const Json body = Json::parse(request.body);
            std::lock_guard lock(mutex);
            const std::string q = body.value("q", "");
            if (search_status != 200) return FakeAnswer{search_status, {}, R"({"message":"no"})"};
            auto found = search_answers.find(q);
            return FakeAnswer{
                200,
                {{"Content-Type", "application/json"}},
                (found == search_answers.end() ? Json::object() : found->second).dump()};
        });
        model.on("POST", "/v1/messages", [this](const RecordedRequest& request) {
            const Json body = Json::parse(request.body);
            const std::string system = body["system"].get<std::string>();
            const Json user = Json::parse(body["messages"][0]["content"].get<std::string>());
            std::function<FakeAnswer(const Json&)> answer;
            {
                std::lock_guard lock(mutex);
                answer = system.starts_with(k_serp_analysis_prompt) ? assess : cluster;
            }
            if (!answer) return FakeAnswer{500, {}, R"({"error":{"message":"unscripted"}})"};
            return answer(user);
        });
    }
    ~ResearchBase() override { app.inner().drop_tasks(); }

    void set(const std::string& key, const std::string& value) {
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, key, value).ok());
    }
    void with_model() {
        set("anthropic_api_key", "sk-ant-test");
        set("anthropic_base_url", model.base_url());
    }
    int64_t add_site(const std::string& serper_key = "", const std::string& language = "nl") {
        return insert_row(*db,
                          "INSERT INTO sites (name, domain, language, country, serper_api_key) "
                          "VALUES ('Koffiesite', 'koffie.test', ?1, 'nl', ?2)",
                          {language, serper_key});
    }
    RowReply call(const std::string& name, const Json& args) {
        return call_row(table, name, args, app, states);
    }
    Json value(const std::string& name, const Json& args) {
        RowReply r = call(name, args);
        EXPECT_TRUE(r.ok) << name << ": " << r.text;
        return r.ok ? Json::parse(r.text) : Json();
    }
    std::string error(const std::string& name, const Json& args) {
        RowReply r = call(name, args);
        EXPECT_FALSE(r.ok) << name << " answered " << r.text;
        return r.text;
    }
    std::vector<Json> rows(std::string_view sql, const std::vector<SqlValue>& params = {}) {
        return query_rows(*db, sql, params);
    }
    Json session_row(int64_t id) {
        auto r = rows("SELECT * FROM kr_sessions WHERE id=?1", {id});
        return r.empty() ? Json() : r.front();
    }
    // The requests to the suggestion service, in order, by query.
    std::vector<std::string> suggest_queries() const {
        std::vector<std::string> out;
        for (const RecordedRequest& r : services.requests())
            if (r.path == "/complete/search") out.push_back(query_param(r.query, "q"));
        return out;
    }
    std::vector<std::string> search_queries() const {
        std::vector<std::string> out;
        for (const RecordedRequest& r : search.requests())
            if (r.path == "/search") out.push_back(Json::parse(r.body).value("q", ""));
        return out;
    }

    TempFolder dir;
    StatusApp app;
    ManualClock manual{test_start()};
    Clock& clock_;
    std::shared_ptr<Db> db;
    Fakes fakes;
    CommandTable table;
    StateRegistry states;

    std::mutex mutex;
    FakeServer services; // the suggestion service
    SuggestFake suggest{services};
    FakeServer search; // the search-results service
    std::map<std::string, Json> search_answers;
    int search_status = 200;
    FakeServer model;
    std::function<FakeAnswer(const Json&)> assess;
    std::function<FakeAnswer(const Json&)> cluster;
    ScopedEnv suggest_base{"QUORVANE_SUGGEST_BASE", services.base_url()};
    ScopedEnv serper_base{"QUORVANE_SERPER_BASE", search.base_url()};
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", model.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", model.base_url()};
};

// Pauses cost nothing.
class ResearchTest : public ResearchBase {
protected:
    ResearchTest() : ResearchBase(false) {}
};

// Pauses are real waits.
class PacedResearchTest : public ResearchBase {
protected:
    PacedResearchTest() : ResearchBase(true) {}
};

} // namespace qv::testing
