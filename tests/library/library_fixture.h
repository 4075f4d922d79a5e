#pragma once
// The library commands as the front end reaches them, through the program's own command table
// and services, on a store in a temporary folder, with a fake OpenAI embeddings endpoint whose
// vectors count a few topic words (so similarity follows the words a text shares with the
// query).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <vector>

#include "fakes/command_calls.h"
#include "fakes/fake_server.h"
#include "fakes/program_fixture.h"
#include "fakes/temp_folder.h"
#include "shell/app.h"
#include "store/store.h"
#include "store/store_fixture.h"

namespace qv::testing {

inline const std::vector<std::string>& topic_words() {
    static const std::vector<std::string> words = {"coffee", "grinder", "tea",   "kettle",
                                                   "water",  "burr",    "price", "garden"};
    return words;
}

// The fake's vector for a text: one count per topic word, and a small constant last element.
inline std::vector<float> word_vector(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<float> v;
    for (const std::string& w : topic_words()) {
        float n = 0;
        for (size_t at = text.find(w); at != std::string::npos; at = text.find(w, at + 1)) ++n;
        v.push_back(n);
    }
    v.push_back(0.05f);
    return v;
}

// n words "w0 w1 ..." (each at least 3 characters), so passages can be checked word by word.
inline std::string numbered_words(size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i <= to; ++i) out += (out.empty() ? "" : " ") + ("w" + std::to_string(i));
    return out;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.on("POST", "/v1/embeddings", [this](const RecordedRequest& request) {
            if (status != 200)
                return FakeAnswer{status, {}, R"({"error":{"message":"Incorrect API key"}})", {}};
            Json body = Json::parse(request.body);
            Json data = Json::array();
            size_t i = 0;
            for (const Json& input : body["input"]) {
                if (vector_cap >= 0 && static_cast<int>(i) >= vector_cap) break;
                data.push_back(
                    {{"index", i++}, {"embedding", word_vector(input.get<std::string>())}});
            }
            return FakeAnswer{200, {}, Json{{"data", data}}.dump(), {}};
        });
        db = set_up_program(app, states, table, clock);
        ASSERT_TRUE(db);
        set("openai_api_key", "sk-test");
        set("openai_base_url", fake.base_url());
        site = add_site("Site A", "a.example");
        other_site = add_site("Site B", "b.example");
    }
    void TearDown() override { app.drop_tasks(); }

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
    int64_t add_site(const std::string& name, const std::string& domain) {
        return sql("INSERT INTO sites (name, domain) VALUES (?1, ?2)", {name, domain});
    }
    size_t embedding_requests() {
        size_t n = 0;
        for (const auto& r : fake.requests()) n += r.path == "/v1/embeddings";
        return n;
    }
    // Stores a document through the command; the number of passages.
    int64_t add_document(std::optional<int64_t> site_id, const std::string& name,
                         const std::string& text, const std::string& kind = "knowledge") {
        Json args = {{"name", name}, {"text", text}, {"kind", kind}};
        args["siteId"] = site_id ? Json(*site_id) : Json(nullptr);
        Json answer = value("add_style_document", args);
        return answer.is_number() ? answer.get<int64_t>() : -1;
    }

    FakeServer fake;
    int status = 200;
    int vector_cap = -1; // answer at most this many vectors; -1: one per input
    TempFolder dir;
    ManualClock clock{test_start()};
    TestApp app{dir.path()};
    CommandTable table;
    StateRegistry states;
    std::shared_ptr<Db> db;
    int64_t site = 0;
    int64_t other_site = 0;
};

} // namespace qv::testing
