#pragma once
// What the AI client's tests share: a store in a temporary folder whose settings the code under
// test reads, a fake provider, and small readers of the requests the fake recorded.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_folder.h"
#include "platform/json.h"
#include "store/startup.h"
#include "store/store.h"

namespace qv::testing {

// A model id no other test has used: the quirk memory is shared by the whole process.
inline std::string fresh_model(std::string_view stem) {
    static std::atomic<int> next{0};
    return std::string(stem) + "-" + std::to_string(++next);
}

class AiTest : public ::testing::Test {
protected:
    AiTest() {
        auto opened = open_store(folder.path());
        if (!opened.ok()) {
            ADD_FAILURE() << opened.error();
            std::abort();
        }
        db = *opened;
    }

    void set(std::string_view key, std::string_view value) {
        auto held = db->lock();
        auto stored = set_setting(held, key, value);
        ASSERT_TRUE(stored.ok()) << stored.error();
    }

    TempFolder folder;
    std::shared_ptr<Db> db;
    FakeServer fake;
};

// The request body as JSON (null when it is not JSON).
inline Json body_of(const RecordedRequest& request) {
    auto parsed = parse_json(request.body);
    return parsed.ok() ? *parsed : Json();
}

inline std::string header_or_none(const RecordedRequest& request, std::string_view name) {
    return request.header(name).value_or("<none>");
}

} // namespace qv::testing
