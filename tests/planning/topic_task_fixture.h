#pragma once
// What the tests of the topic jobs share: the topic fixture with a fake Anthropic endpoint that
// the settings and the environment point at, fake keyword services for the top-up, article
// objects as the model writes them, and readers of what the fake was asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "planning/topic_fixture.h"

namespace qv::testing {

// One planned article as the model answers it, with six secondary keywords (a length the
// keyword top-up leaves alone without asking any service).
inline Json planned_article(const std::string& title, const std::string& keyword,
                            const std::string& intent = "informational") {
    Json secondary = Json::array();
    for (int i = 1; i <= 6; ++i) secondary.push_back(keyword + " tip " + std::to_string(i));
    return {{"title", title},
            {"focus_keyword", keyword},
            {"secondary_keywords", secondary},
            {"content_intent", intent},
            {"target_audience", "home baristas"},
            {"angle_type", "guide"},
            {"outline", {"Intro", "Steps"}},
            {"instructions", "Keep it practical."},
            {"description", "About " + keyword},
            {"image_search_terms",
             {{"provider", "hybrid"},
              {"pixabay_query", keyword},
              {"pixabay_category", "food"},
              {"featured_prompt", keyword}}}};
}

// `n` cluster articles with distinct words, numbered from `first`; the words are spelled out
// so that no two titles look alike to the overlap check.
inline std::vector<Json> cluster_articles(int n, int first = 1) {
    static const char* const k_words[] = {"alpha",   "bravo", "charlie", "delta", "echo",
                                          "foxtrot", "golf",  "hotel",   "india", "juliet"};
    std::vector<Json> out;
    for (int i = first; i < first + n; ++i) {
        const std::string word = std::string(k_words[i % 10]) + " " + k_words[(i / 10) % 10];
        out.push_back(planned_article("Bonen " + word + " uitgelegd", "bonen " + word));
    }
    return out;
}

// The body of one Anthropic answer whose text is `text`.
inline FakeAnswer model_answer_json(const Json& answer) {
    return FakeAnswer{
        200, {}, Json{{"content", {{{"type", "text"}, {"text", answer.dump()}}}}}.dump(), {}};
}

inline FakeAnswer model_fails() {
    return FakeAnswer{500, {}, R"({"error":{"type":"api_error","message":"overloaded"}})", {}};
}

// How many cluster articles a plan or expansion prompt asks for: "exactly N", else the upper
// bound of "MIN-MAX cluster articles"; 0 when it names neither.
inline int asked_count(const std::string& system) {
    std::smatch m;
    if (std::regex_search(
            system, m, std::regex(R"(exactly (\d+) (additional|new) cluster)", std::regex::icase)))
        return std::stoi(m[1]);
    if (std::regex_search(system, m, std::regex(R"((\d+)-(\d+) cluster articles)")))
        return std::stoi(m[2]);
    return 0;
}

class TopicTaskTest : public TopicTest {
protected:
    TopicTaskTest() {
        set("anthropic_api_key", "sk-ant-test");
        set("anthropic_base_url", model.base_url());
    }

    // The model answers every request through `answer` (system prompt, user prompt).
    void model_answers(std::function<FakeAnswer(const std::string&, const std::string&)> answer) {
        model.on("POST", "/v1/messages", [answer](const RecordedRequest& request) {
            const Json body = Json::parse(request.body);
            return answer(body["system"].get<std::string>(),
                          body["messages"][0]["content"].get<std::string>());
        });
    }
    // The model answers in this order; the last answer repeats.
    void model_queue(std::vector<FakeAnswer> answers) {
        auto next = std::make_shared<std::pair<std::mutex, size_t>>();
        model.on("POST", "/v1/messages", [answers, next](const RecordedRequest&) {
            std::lock_guard lock(next->first);
            return answers[std::min(next->second++, answers.size() - 1)];
        });
    }
    // A model that answers as many new articles as asked for, numbered on from the last answer.
    void obedient_model() {
        auto next = std::make_shared<std::pair<std::mutex, int>>();
        next->second = 100;
        model_answers([next](const std::string& system, const std::string&) {
            std::lock_guard lock(next->first);
            const int n = asked_count(system);
            Json answer{{"cluster_articles", cluster_articles(n, next->second)}};
            next->second += n;
            return model_answer_json(answer);
        });
    }
    // The system and user prompts the model was sent, in order.
    std::vector<std::pair<std::string, std::string>> prompts() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const RecordedRequest& request : model.requests()) {
            const Json body = Json::parse(request.body);
            out.emplace_back(body["system"].get<std::string>(),
                             body["messages"][0]["content"].get<std::string>());
        }
        return out;
    }
    Json topic_row(int64_t id) { return one("SELECT * FROM topics WHERE id=?1", {id}); }
    // Every table a topic job writes, for comparing before and after.
    std::string planning_snapshot() {
        return Json::array({rows("SELECT * FROM topics ORDER BY id"),
                            rows("SELECT * FROM clusters ORDER BY id"),
                            rows("SELECT * FROM briefs ORDER BY id"),
                            rows("SELECT * FROM keyword_registry ORDER BY id")})
            .dump();
    }

    FakeServer model;
    // Code that reaches a provider by its public address comes here as well.
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", model.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", model.base_url()};
    // The keyword top-up's suggestion and search-results services; unscripted they answer 404,
    // which the top-up takes for no ideas.
    FakeServer keyword_services;
    ScopedEnv suggest_base{"QUORVANE_SUGGEST_BASE", keyword_services.base_url()};
    ScopedEnv serper_base{"QUORVANE_SERPER_BASE", keyword_services.base_url()};
};

} // namespace qv::testing
