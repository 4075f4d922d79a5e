#pragma once
// What the generation tests share: a store in a temporary folder with one English site and one
// brief, a fake model provider the settings point at, and readers of the rows and log lines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_folder.h"
#include "generation/article_run.h"
#include "generation/pipeline_run.h"
#include "platform/json.h"
#include "platform/time.h"
#include "store/startup.h"
#include "store/store.h"

namespace qv::testing {

// An HTML article of `words` words with one heading.
inline std::string article_html(int words) {
    std::string html = "<h2>Grinders</h2><p>";
    for (int i = 0; i < words - 1; ++i) html += (i ? " " : "") + std::string("word");
    return html + "</p>";
}

// The body of one Anthropic answer whose text is `text`.
inline FakeAnswer anthropic_says(const std::string& text, int status = 200) {
    if (status != 200)
        return FakeAnswer{status, {}, R"({"error":{"type":"api_error","message":"down"}})", {}};
    return FakeAnswer{200, {}, Json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump(), {}};
}

// The body of one OpenAI chat completion whose message is `text`.
inline FakeAnswer openai_says(const std::string& text, int status = 200) {
    if (status != 200)
        return FakeAnswer{
            status, {}, R"({"error":{"message":"overloaded","type":"server_error"}})", {}};
    return FakeAnswer{
        200,
        {},
        Json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}}}}
            .dump(),
        {}};
}

inline std::string written_article(int words = 150) {
    return Json{{"title", "Best Coffee Grinders"},
                {"content", article_html(words)},
                {"meta_title", "Grinders"},
                {"meta_description", "All about grinders"},
                {"faq_items", {{{"question", "Why?"}, {"answer", "Because."}}}}}
        .dump();
}

// A write-step answer for the fixture's brief that passes every quality check: the focus keyword
// in the title, the first paragraph, a heading and the meta fields, at a density the scorer
// likes, with the secondary keyword and two FAQ items.
inline std::string passing_article() {
    std::string body = "<p>Finding the best coffee grinder starts with the burr.</p>";
    for (int i = 0; i < 6; ++i)
        body += "<p>A steel burr gives even grounds, so the cup tastes sweet and clean every "
                "morning. Hand mills are quiet and cheap, while electric ones save time.</p>";
    body += "<h2>Which best coffee grinder suits you</h2><p>Pick by budget and by brew.</p>";
    return Json{{"title", "Best Coffee Grinder for Every Kitchen"},
                {"content", body},
                {"excerpt", "How to choose a grinder."},
                {"meta_title", "Best Coffee Grinder: the buyer's guide for home baristas"},
                {"meta_description",
                 "The best coffee grinder for your kitchen: burr or blade, hand or electric, and "
                 "what to pay. A clear guide for home baristas who want better coffee."},
                {"faq_items",
                 {{{"question", "Burr or blade?"}, {"answer", "Burr."}},
                  {{"question", "Hand or electric?"}, {"answer", "Either."}}}}}
        .dump();
}

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_store(data_folder(), *store_clock, OpenHooks{});
        ASSERT_TRUE(opened.ok()) << opened.error();
        db = *opened;
        set("anthropic_api_key", "sk-ant-test");
        set("anthropic_base_url", fake.base_url());
        set("quality_threshold", "0");
        // A failed report would ask the model for rules as well; the learning tests cover that,
        // these count the run's own calls.
        set("auto_learn", "0");
        site = SiteId(
            sql("INSERT INTO sites (name, domain, language) VALUES ('Site', 'example.com', 'en')"));
        brief =
            BriefId(sql("INSERT INTO briefs (site_id, title, focus_keyword, secondary_keywords) "
                        "VALUES (?1, 'Coffee grinders', 'best coffee grinder', '[\"burr\"]')",
                        {site}));
    }
    void set(const std::string& key, const std::string& value) {
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, key, value).ok());
    }
    int64_t sql(std::string_view text, const std::vector<SqlValue>& params = {}) {
        auto held = db->lock();
        auto r = execute(held, text, params);
        EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
        auto id = query_int(held, "SELECT last_insert_rowid()");
        return id.ok() ? id->value_or(-1) : -1;
    }
    std::vector<Json> rows(std::string_view text, const std::vector<SqlValue>& params = {}) {
        auto held = db->lock();
        auto r = query_json_rows(held, text, params);
        EXPECT_TRUE(r.ok()) << text;
        return r.ok() ? *r : std::vector<Json>{};
    }
    // The run context a pipeline run of the fixture's brief would get, for calling steps alone.
    RunContext context() {
        auto input = load_brief_run_input(*db, brief, std::nullopt);
        EXPECT_TRUE(input.ok()) << (input.ok() ? "" : input.error());
        return input.ok() ? make_run_context(*input) : RunContext{};
    }
    Json brief_row() { return rows("SELECT * FROM briefs WHERE id=?1", {brief}).at(0); }
    std::vector<std::string> log_lines() {
        std::vector<std::string> out;
        for (const Json& r :
             rows("SELECT message FROM logs WHERE brief_id=?1 ORDER BY id", {brief}))
            out.push_back(r["message"].get<std::string>());
        return out;
    }
    bool logged(const std::string& line) {
        for (const auto& l : log_lines())
            if (l == line) return true;
        return false;
    }
    // The one log line that begins with `start` and ends with `end`; fails the test otherwise.
    void expect_line(const std::string& start, const std::string& end) {
        int found = 0;
        for (const auto& l : log_lines())
            if (l.rfind(start, 0) == 0 && l.size() >= start.size() + end.size() &&
                l.compare(l.size() - end.size(), end.size(), end) == 0)
                ++found;
        EXPECT_EQ(found, 1) << "no single line " << start << "..." << end;
    }

    // Where the store is opened; a fixture may put it elsewhere (on a small disk).
    virtual std::filesystem::path data_folder() const { return folder.path(); }

    // The store's clock; a fixture that drives the background loop sets a manual one first.
    Clock* store_clock = &system_clock();
    TempFolder folder;
    FakeServer fake;
    // The polish pass calls the public model endpoints, not the configured address: both lead
    // to the fake as well, so no test reaches the internet.
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", fake.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", fake.base_url()};
    // The competitors' pages and the article's link targets are fakes on 127.0.0.1, where
    // outside addresses may not lead unless this is set.
    ScopedEnv loopback_fetch{"QUORVANE_ALLOW_LOOPBACK_FETCH", "1"};
    std::shared_ptr<Db> db;
    SiteId site;
    BriefId brief;
};

} // namespace qv::testing
