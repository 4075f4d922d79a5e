#pragma once
// The audit commands as the dispatcher runs them, on the program's own start-up over a temporary
// data folder. Every progress write of a scan is logged by a trigger, so a test sees each stage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/command_calls.h"
#include "fakes/program_fixture.h"
#include "fakes/scoped_env.h"
#include "shell/app.h"
#include "store/store.h"
#include "store/store_fixture.h"

namespace qv::testing {

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = set_up_program(app, states, table, clock);
        ASSERT_TRUE(db);
        auto guard = db->lock();
        ASSERT_TRUE(
            execute(guard, "CREATE TABLE progress_log (scan INTEGER, stage TEXT, pct INTEGER)")
                .ok());
        ASSERT_TRUE(execute(guard, "CREATE TRIGGER log_progress AFTER UPDATE OF stage, pct ON "
                                   "roast_scans BEGIN INSERT INTO progress_log VALUES (new.id, "
                                   "new.stage, new.pct); END")
                        .ok());
    }
    void TearDown() override { app.drop_tasks(); }

    RowReply call(const std::string& command, const Json& args) {
        return call_row(table, command, args, app, states);
    }
    Json value(const std::string& command, const Json& args) {
        RowReply r = call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.text;
        auto parsed = parse_json(r.text);
        return parsed.ok() ? *parsed : Json(r.text);
    }
    std::string error(const std::string& command, const Json& args) {
        RowReply r = call(command, args);
        EXPECT_FALSE(r.ok) << command << " answered " << r.text;
        return r.text;
    }
    std::vector<Json> rows(std::string_view sql, const std::vector<SqlValue>& params = {}) {
        return query_rows(*db, sql, params);
    }
    // "stage pct" of every progress write of the scan, in order.
    std::vector<std::string> progress(int64_t scan) {
        std::vector<std::string> out;
        for (const auto& r :
             rows("SELECT stage, pct FROM progress_log WHERE scan=?1 ORDER BY rowid", {scan}))
            out.push_back(r["stage"].get<std::string>() + " " +
                          std::to_string(r["pct"].get<int>()));
        return out;
    }

    TempFolder dir;
    ManualClock clock{test_start()};
    TestApp app{dir.path()};
    CommandTable table;
    StateRegistry states;
    std::shared_ptr<Db> db;
};

} // namespace qv::testing
