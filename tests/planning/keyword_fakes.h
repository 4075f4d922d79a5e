#pragma once
// What the keyword tests share: a fake suggestion service that answers per query and records
// what it was asked, and small helpers for fake answers and recorded query strings.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_server.h"
#include "platform/json.h"

namespace qv::testing {

// Every later request of the route gets this answer (FakeServer::on with an answer would queue
// it behind the earlier ones).
inline void answer_always(FakeServer& server, const std::string& method, const std::string& path,
                          FakeAnswer answer) {
    server.on(method, path, [answer](const RecordedRequest&) { return answer; });
}

// The form-decoded value of `name` in a recorded query string ("" when it is missing).
inline std::string query_param(std::string_view query, std::string_view name) {
    size_t at = 0;
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(at, end - at);
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
            std::string out;
            const std::string_view value = pair.substr(eq + 1);
            for (size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '+') {
                    out += ' ';
                } else if (value[i] == '%' && i + 2 < value.size()) {
                    out += static_cast<char>(
                        std::stoi(std::string(value.substr(i + 1, 2)), nullptr, 16));
                    i += 2;
                } else {
                    out += value[i];
                }
            }
            return out;
        }
        at = end + 1;
    }
    return "";
}

// The suggestion service: answers ["<q>", answers[q]] (an empty list for an unknown query) on
// /complete/search, after calling `on_request` with the query when one is set.
class SuggestFake {
public:
    explicit SuggestFake(FakeServer& server) {
        server.on("GET", "/complete/search", [this](const RecordedRequest& request) {
            const std::string q = query_param(request.query, "q");
            std::function<void(const std::string&)> hook;
            Json list = Json::array();
            {
                std::lock_guard lock(mutex_);
                hook = on_request;
                if (auto found = answers.find(q); found != answers.end()) list = found->second;
            }
            if (hook) hook(q);
            return FakeAnswer{200,
                              {{"Content-Type", "text/javascript; charset=UTF-8"}},
                              Json::array({q, list}).dump()};
        });
    }

    // Set these only while no request is on its way.
    std::map<std::string, std::vector<std::string>> answers;
    std::function<void(const std::string&)> on_request;

private:
    std::mutex mutex_;
};

} // namespace qv::testing
