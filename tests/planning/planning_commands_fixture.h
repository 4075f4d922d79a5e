#pragma once
// The planning commands as the front end reaches them: the program's own command table and
// services (so the real schedule planner) behind the real bridge, on a store opened in a
// temporary folder with a manual clock at 2026-03-05T10:15:30Z, a Thursday.

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "fakes/db_rows.h"
#include "fakes/program_fixture.h"
#include "fakes/temp_folder.h"
#include "platform/embedded.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/runtime.h"
#include "store/store.h"
#include "store/store_fixture.h"

namespace qv::testing {

class PlanningCommands : public ::testing::Test {
protected:
    void SetUp() override {
        db = set_up_program(app, states, table, clock);
        ASSERT_TRUE(db);
        ASSERT_TRUE(bridge.start().ok());
    }
    void TearDown() override { app.drop_tasks(); }

    struct Reply {
        int status = 0;
        Json body;
    };
    Reply call(const std::string& command, const Json& args) {
        httplib::Client client("127.0.0.1", bridge.port());
        client.set_read_timeout(30, 0);
        httplib::Headers headers{{"Authorization", "Bearer " + bridge.token()}};
        auto res = client.Post("/api/invoke/" + command, headers, args.dump(), "application/json");
        if (!res) return {-1, Json(httplib::to_string(res.error()))};
        auto parsed = parse_json(res->body);
        return {res->status, parsed.ok() ? *parsed : Json(res->body)};
    }
    // The answer of a call that must succeed.
    Json value(const std::string& command, const Json& args) {
        Reply r = call(command, args);
        EXPECT_EQ(r.status, 200) << command << ": " << r.body;
        return r.body;
    }
    // The error text of a call that must fail.
    std::string error(const std::string& command, const Json& args) {
        Reply r = call(command, args);
        EXPECT_EQ(r.status, 400) << command << ": " << r.body;
        return r.body.is_string() ? r.body.get<std::string>() : r.body.dump();
    }

    int64_t sql(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return insert_row(*db, text, params);
    }
    std::vector<Json> rows(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return query_rows(*db, text, params);
    }
    int64_t number(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return query_number(*db, text, params);
    }
    int64_t add_site(const std::string& name, const std::string& domain = "") {
        return sql("INSERT INTO sites (name, domain) VALUES (?1, ?2)", {name, domain});
    }

    TempFolder dir;
    ManualClock clock{test_start()};
    EventHub hub;
    TestApp app{dir.path()};
    WorkerPool pool{2};
    CommandTable table;
    StateRegistry states;
    std::shared_ptr<Db> db;
    Bridge bridge{table, states, app, pool, hub, ui_files(), {.port = 0}};
};

} // namespace qv::testing
