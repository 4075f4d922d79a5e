#pragma once
// The learning commands as the front end reaches them, through the program's own command table
// and services, on a store in a temporary folder, with a fake Anthropic model and a fake OpenAI
// embeddings endpoint (whose vectors the test chooses per text).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakes/command_calls.h"
#include "fakes/fake_server.h"
#include "fakes/program_fixture.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_folder.h"
#include "shell/app.h"
#include "store/store.h"
#include "store/store_fixture.h"

namespace qv::testing {

inline constexpr const char* k_messages = "/v1/messages";

class LearningTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.on("POST", "/v1/embeddings", [this](const RecordedRequest& request) {
            Json body = Json::parse(request.body);
            Json data = Json::array();
            size_t i = 0;
            for (const Json& input : body["input"]) {
                auto it = vectors.find(input.get<std::string>());
                std::vector<float> v =
                    it == vectors.end() ? std::vector<float>{0, 0, 1, 0} : it->second;
                data.push_back({{"index", i++}, {"embedding", v}});
            }
            return FakeAnswer{200, {}, Json{{"data", data}}.dump(), {}};
        });
        db = set_up_program(app, states, table, clock, &services);
        ASSERT_TRUE(db);
        set("anthropic_api_key", "sk-ant-test");
        set("anthropic_base_url", fake.base_url());
        site = sql("INSERT INTO sites (name, domain, language) VALUES ('Site A', 'a.example', "
                   "'en')");
        other_site = sql("INSERT INTO sites (name, domain) VALUES ('Site B', 'b.example')");
    }
    void TearDown() override { app.drop_tasks(); }

    // Embeddings on: the fake answers `vectors[text]`, else a fixed vector.
    void use_embeddings() {
        set("openai_api_key", "sk-test");
        set("openai_base_url", fake.base_url());
    }
    // The model answers every request with this JSON object.
    void model_answers(const Json& object) {
        fake.on("POST", k_messages,
                FakeAnswer{200,
                           {},
                           Json{{"content", {{{"type", "text"}, {"text", object.dump()}}}}}.dump(),
                           {}});
    }
    struct ModelCall {
        std::string system;
        std::string user;
    };
    // A prompt as text, also when it is sent as a list of text blocks.
    static std::string text_of(const Json& value) {
        if (value.is_string()) return value.get<std::string>();
        std::string out;
        if (value.is_array())
            for (const Json& block : value) out += block.value("text", "");
        return out;
    }
    std::vector<ModelCall> model_calls() {
        std::vector<ModelCall> out;
        for (const RecordedRequest& r : fake.requests()) {
            if (r.path != k_messages) continue;
            const Json body = Json::parse(r.body);
            out.push_back(
                {text_of(body.at("system")), text_of(body.at("messages").at(0).at("content"))});
        }
        return out;
    }

    void set(const std::string& key, const std::string& value) {
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, key, value).ok());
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
    int64_t sql(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return insert_row(*db, text, params);
    }
    std::vector<Json> rows(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return query_rows(*db, text, params);
    }
    int64_t number(std::string_view text, const std::vector<SqlValue>& params = {}) {
        return query_number(*db, text, params);
    }
    // An active rule of the scope with its usage figures.
    int64_t add_rule(std::optional<int64_t> site_id, const std::string& rule, int64_t used_n = 0,
                     double score_sum = 0, const std::string& status = "active") {
        return sql("INSERT INTO lessons (site_id, language, rule, source, status, used_n, "
                   "score_sum) VALUES (?1, '', ?2, 'manual', ?3, ?4, ?5)",
                   {site_id, rule, status, used_n, score_sum});
    }
    int64_t add_article(int64_t site_id, std::optional<double> score,
                        const std::string& created_at = "2026-12-01 10:00:00") {
        SqlValue quality = score ? SqlValue(*score) : SqlValue(nullptr);
        return sql("INSERT INTO articles (site_id, title, slug, content, quality_score, "
                   "created_at) VALUES (?1, 'T', ?2, '<p>x</p>', ?3, ?4)",
                   {site_id, "s" + std::to_string(++article_seq), quality, created_at});
    }
    int data_changed() { return app.data_changed(); }

    FakeServer fake;
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", fake.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", fake.base_url()};
    std::map<std::string, std::vector<float>> vectors;
    TempFolder dir;
    ManualClock clock{test_start()};
    TestApp app{dir.path()};
    CommandTable table;
    StateRegistry states;
    std::shared_ptr<CoreServices> services;
    std::shared_ptr<Db> db;
    int64_t site = 0;
    int64_t other_site = 0;
    int article_seq = 0;
};

} // namespace qv::testing
