/*
 * Checks a memory, keyed by model name, of what a model has refused. learn_thinking_from_error and
 * remember_no_temperature write to it, thinking_for_model and model_rejects_temperature read it,
 * and retry_thinking_error compares an error with what is stored. The functions share this state
 * across the tests, so each test works on a name from fresh_model.
 */
#include "ai/quirks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_fixture.h"

namespace qv::testing {
namespace {

TEST(QuirkMemory, AModelNeverSeenHasNoThinkingAndAcceptsATemperature) {
    std::string model = fresh_model("quirk-unseen");
    EXPECT_EQ(json_dump(thinking_for_model(model)), R"({"type":"disabled"})");
    EXPECT_FALSE(model_rejects_temperature(model));
}

// One row: an error text shown for a fresh model, and what the two thinking routines answer on
// its first and second showing, and the type stored afterwards.
struct ThinkingCase {
    const char* name;
    uint16_t status;
    std::string error;
    // True when the showing changed the stored type, so the same error shown again gives false.
    bool learned_first;
    bool learned_second;
    // True when the error names the type stored by then; the default "disabled" of a model without
    // an entry does not count.
    bool retry_after;
    const char* stored;
};

TEST(QuirkMemory, LearnsTheThinkingTypeThatARefusalNames) {
    // The words are matched in any letter case, but the type is stored as written: THINKING : {
    // TYPE : Enabled_2 } stores "Enabled_2".
    const std::vector<ThinkingCase> cases = {
        {"escaped quotes", 400,
         R"(Claude 400 Bad Request: invalid: {\"thinking\": {\"type\": \"enabled\"}} required)",
         true, false, true, "enabled"},
        {"plain quotes", 400,
         R"(messages: "thinking": {"type": "adaptive"} is required for this model)", true, false,
         true, "adaptive"},
        {"bare form, any letter case", 400, "THINKING : { TYPE : Enabled_2 }", true, false, true,
         "Enabled_2"},
        {"only the first object counts", 400,
         R"(thinking: {type: first} or thinking: {type: second})", true, false, true, "first"},
        {"a 429 never teaches", 429, R"("thinking": {"type": "enabled"})", false, false, false,
         "disabled"},
        {"a 500 never teaches", 500, R"("thinking": {"type": "enabled"})", false, false, false,
         "disabled"},
        {"naming disabled for a model without an entry", 400, R"("thinking": {"type": "disabled"})",
         false, false, false, "disabled"},
        {"mentions Thinking without an object", 400, "Thinking is not available for this model",
         false, false, false, "disabled"},
        {"an object without the word thinking", 400, R"({"type": "enabled"})", false, false, false,
         "disabled"},
    };
    for (const auto& c : cases) {
        std::string model = fresh_model("quirk-thinking");
        // The order matters: retry_thinking_error gives true only once the type has been learned,
        // so it comes after both showings.
        EXPECT_EQ(learn_thinking_from_error(model, c.status, c.error), c.learned_first) << c.name;
        EXPECT_EQ(learn_thinking_from_error(model, c.status, c.error), c.learned_second) << c.name;
        EXPECT_EQ(retry_thinking_error(model, c.status, c.error), c.retry_after) << c.name;
        EXPECT_EQ(thinking_for_model(model)["type"], c.stored) << c.name;
    }
}

TEST(QuirkMemory, ALaterRefusalReplacesTheStoredType) {
    std::string model = fresh_model("quirk-replace");
    EXPECT_TRUE(learn_thinking_from_error(model, 400, R"(thinking: {"type": "enabled"})"));
    // This call compares and stores nothing: "enabled" is still stored, so "adaptive" is no match
    // and the next line can learn it.
    EXPECT_FALSE(retry_thinking_error(model, 400, R"(thinking: {"type": "adaptive"})"));
    EXPECT_TRUE(learn_thinking_from_error(model, 400, R"(thinking: {"type": "adaptive"})"));
    EXPECT_EQ(thinking_for_model(model)["type"], "adaptive");
    // Going back to "disabled" is learned too, once an entry exists.
    EXPECT_TRUE(learn_thinking_from_error(model, 400, R"(thinking: {"type": "disabled"})"));
    EXPECT_EQ(thinking_for_model(model)["type"], "disabled");
    // A stored "disabled" differs from the default: in the table above, an error naming "disabled"
    // gives false for a model without an entry.
    EXPECT_TRUE(retry_thinking_error(model, 400, R"(thinking: {"type": "disabled"})"));
}

TEST(QuirkMemory, KeysAreTheExactModelText) {
    std::string model = fresh_model("Quirk-Case");
    remember_no_temperature(model);
    remember_no_temperature(model);
    EXPECT_TRUE(model_rejects_temperature(model));
    // Differs from model in the first letter only, so a lookup that ignored letter case would find
    // the entry.
    std::string lower = model;
    lower[0] = 'q';
    EXPECT_FALSE(model_rejects_temperature(lower));
    EXPECT_TRUE(learn_thinking_from_error(model, 400, R"(thinking: {"type": "enabled"})"));
    EXPECT_EQ(thinking_for_model(lower)["type"], "disabled");
}

} // namespace
} // namespace qv::testing
