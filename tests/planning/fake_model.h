#pragma once
// A fake text model for the topic jobs: a local server that answers like Anthropic's messages
// endpoint, the settings that point the program at it, and readers of the prompts it received.
// Both public model addresses lead to it too, so no test reaches the internet.

#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "planning/topic_fixture.h"
#include "platform/json.h"

namespace qv::testing {

inline constexpr const char* k_model_path = "/v1/messages";

// One Anthropic answer whose text is `text`.
inline FakeAnswer model_says(const std::string& text) {
    return FakeAnswer{200, {}, Json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump(), {}};
}

// One Anthropic failure as the service sends it.
inline FakeAnswer model_fails(int status) {
    return FakeAnswer{status, {}, R"({"error":{"type":"api_error","message":"down"}})", {}};
}

// The messages the model received: the system prompt and the user prompt of each request.
struct ModelCall {
    std::string system;
    std::string user;
};
inline std::vector<ModelCall> model_calls(const FakeServer& fake) {
    std::vector<ModelCall> out;
    for (const RecordedRequest& request : fake.requests()) {
        if (request.path != k_model_path) continue;
        const Json body = Json::parse(request.body);
        out.push_back({body.at("system").get<std::string>(),
                       body.at("messages").at(0).at("content").get<std::string>()});
    }
    return out;
}

// The topic test store with the fake model as the owner's text provider.
class TopicModelTest : public TopicTest {
protected:
    TopicModelTest() {
        set("anthropic_api_key", "sk-ant-test");
        set("anthropic_base_url", model.base_url());
    }
    // The model answers every request with this JSON object.
    void model_answers(const Json& object) {
        model.on("POST", k_model_path, model_says(object.dump()));
    }

    FakeServer model;
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", model.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", model.base_url()};
};

} // namespace qv::testing
