#pragma once
// The affiliate commands as the dispatcher runs them, on the program's own start-up over a
// temporary data folder, with every network host pointed at one local fake.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/command_calls.h"
#include "fakes/fake_networks.h"
#include "fakes/program_fixture.h"
#include "fakes/scoped_env.h"
#include "shell/app.h"
#include "store/store.h"
#include "store/store_fixture.h"

namespace qv::testing {

class AffiliateTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = set_up_program(app, states, table, clock);
        ASSERT_TRUE(db);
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
    // The answer's JSON text as the dispatcher wrote it (typed records keep their field order).
    std::string text(const std::string& command, const Json& args) {
        RowReply r = call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.text;
        return r.text;
    }
    // Answers `method path` with `answer` from now on, whatever was scripted before.
    void replace(const std::string& method, const std::string& path, FakeAnswer answer) {
        fake.server().on(method, path, [answer](const RecordedRequest&) { return answer; });
    }
    std::string error(const std::string& command, const Json& args) {
        RowReply r = call(command, args);
        EXPECT_FALSE(r.ok) << command << " answered " << r.text;
        return r.text;
    }

    int64_t add_site(const std::string& name = "Keukenhulp", const std::string& language = "nl") {
        return insert_row(*db, "INSERT INTO sites (name, language) VALUES (?1, ?2)",
                          {name, language});
    }
    // Stores the fake's credentials of each network for the site, through the command.
    void connect(int64_t site, std::initializer_list<const char*> networks) {
        for (const char* n : networks)
            value("affiliate_save_credentials",
                  {{"siteId", site},
                   {"provider", n},
                   {"creds", Json::parse(FakeNetworks::credentials_json(n))}});
    }
    std::vector<Json> rows(std::string_view sql, const std::vector<SqlValue>& params = {}) {
        return query_rows(*db, sql, params);
    }

    TempFolder dir;
    ManualClock clock{test_start()};
    TestApp app{dir.path()};
    CommandTable table;
    StateRegistry states;
    std::shared_ptr<Db> db;
    FakeNetworks fake;
    ScopedEnv base{"QUORVANE_AFFILIATE_BASE", fake.base_url()};
};

} // namespace qv::testing
