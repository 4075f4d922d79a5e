/*
 * Plays both model providers on a local server and keeps what they were sent, so a test can steer
 * the model's text and then read the prompts. SetUp opens the store, routes both endpoints to one
 * handler and writes the server's address into the settings. For each request the handler fills a
 * ModelCall, asks `reply` for the text and wraps it in that provider's answer shape. Assign
 * `reply` before the first model call, because assigning it takes no lock.
 */
#pragma once
// What the tests of the audit's AI stages share: a store in a temporary folder whose provider
// settings point at one fake server answering both Anthropic and OpenAI, with every prompt it
// received, and small page records.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ai/costs.h"
#include "audit/ai_review.h"
#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_folder.h"
#include "store/startup.h"
#include "store/store.h"

namespace qv::testing {

// One model call as the fake saw it.
struct ModelCall {
    std::string provider; // "anthropic" or "openai"
    std::string model;
    std::string system;
    std::string user;
    // A recorded -1 means the request carried no temperature, which keeps that case apart from a
    // real 0.
    double temperature = 0;
};

// The number goes into the address and the texts, so a prompt can be traced back to its page.
// `words` sets only the count: page 7 reports 500 words by default, while its excerpt is just
// `Text of page 7`.
inline RoastPage audit_page(size_t n, uint64_t words = 500) {
    RoastPage p;
    p.url = "https://a.example/page-" + std::to_string(n);
    p.status = 200;
    p.title = "Page " + std::to_string(n);
    p.meta_description = "About page " + std::to_string(n);
    p.h1 = {"Heading " + std::to_string(n)};
    p.word_count = words;
    p.text_excerpt = "Text of page " + std::to_string(n);
    p.internal_links = {"a", "b", "c"};
    p.inlinks = 3;
    return p;
}

class AuditAiTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_store(folder.path());
        // A failed assertion leaves SetUp here and gtest skips the test body, so `set` does not
        // run on a null `db`.
        ASSERT_TRUE(opened.ok()) << opened.error();
        db = *opened;
        auto handler = [this](const RecordedRequest& request) {
            Json body = Json::parse(request.body);
            ModelCall call;
            call.model = body.value("model", "");
            call.temperature = body.value("temperature", -1.0);
            std::string answer;
            if (request.path == "/v1/messages") {
                call.provider = "anthropic";
                call.system = body.value("system", "");
                call.user = body["messages"][0].value("content", "");
            } else {
                call.provider = "openai";
                // Here the system prompt is message 0 and the user's text message 1; in the other
                // branch the system prompt is a field of its own, so the user's text is message 0.
                call.system = body["messages"][0].value("content", "");
                call.user = body["messages"][1].value("content", "");
            }
            int status = 200;
            {
                // The lock covers `reply` too, so replies run one at a time, in the order of
                // `calls`, and may keep a counter unguarded. A reply must not call model_calls():
                // it would lock the same non-recursive mutex again.
                std::lock_guard lock(mutex);
                calls.push_back(call);
                answer = reply ? reply(call) : R"({"pages":[]})";
                if (answer == "HTTP 500") status = 500;
            }
            if (call.provider == "anthropic")
                return status == 200
                           ? FakeAnswer{200,
                                        {},
                                        Json{{"content", {{{"type", "text"}, {"text", answer}}}}}
                                            .dump(),
                                        {}}
                           : FakeAnswer{
                                 500, {}, R"({"error":{"type":"api_error","message":"down"}})", {}};
            return status == 200
                       ? FakeAnswer{200,
                                    {},
                                    Json{{"choices",
                                          {{{"index", 0},
                                            {"message",
                                             {{"role", "assistant"}, {"content", answer}}}}}}}
                                        .dump(),
                                    {}}
                       : FakeAnswer{
                             500, {}, R"({"error":{"message":"down","type":"server_error"}})", {}};
        };
        fake.on("POST", "/v1/messages", handler);
        fake.on("POST", "/v1/chat/completions", handler);
        set("anthropic_base_url", fake.base_url());
        set("openai_base_url", fake.base_url());
    }
    void set(const std::string& key, const std::string& value) {
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, key, value).ok());
    }
    std::vector<ModelCall> model_calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    RoastOptions options(std::set<std::string> checks = {"content", "onpage"}) {
        RoastOptions o;
        o.url = "https://a.example";
        o.checks = std::move(checks);
        o.budget_usd = 1;
        o.tone = "neutral";
        o.lang = "en";
        return o;
    }

    // Members are built in this order and destroyed in reverse. `fake` must precede the two
    // ScopedEnv members, whose initialisers ask for its address, and `folder` precedes `db` so
    // that the fixture drops its hold on the store first.
    TempFolder folder;
    FakeServer fake;
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", fake.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", fake.base_url()};
    std::shared_ptr<Db> db;
    std::mutex mutex;
    std::vector<ModelCall> calls;
    // The model's text for one call; "HTTP 500" makes the provider fail.
    std::function<std::string(const ModelCall&)> reply;
    std::vector<std::string> notes;
};

} // namespace qv::testing
