#include "pipeline/step_catalog.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "pipeline/pipelines.h"
#include "pipeline_fixture.h"

namespace qv::testing {
namespace {

using Catalog = PipelineBridgeTest;

std::vector<std::string> keys_of(const Json& entry) {
    std::vector<std::string> keys;
    for (const Json& field : entry["fields"]) keys.push_back(field["key"].get<std::string>());
    return keys;
}

TEST_F(Catalog, AnswersSixteenTypesInOrderWithTheirSettings) {
    Reply reply = call("pipeline_catalog");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json catalog = reply.json();

    struct Row {
        std::string type, label, group;
        unsigned llm_calls;
        std::vector<std::string> fields;
    };
    const std::vector<std::string> on_error = {"on_error"};
    const std::vector<std::string> review = {"extra_instructions", "on_error"};
    const std::vector<Row> expected = {
        {"research", "Research facts and sources", "Research", 1, on_error},
        {"competitors", "Competitor analysis", "Research", 1, on_error},
        {"product_research", "Research the products", "Research", 1, on_error},
        {"write",
         "Write the article",
         "Writing",
         1,
         {"temperature", "system_override", "extra_instructions", "use_style_library",
          "use_learned_rules", "use_knowledge_library", "use_internal_links", "provider", "model"}},
        {"rewrite",
         "Rewrite with feedback",
         "Writing",
         1,
         {"extra_instructions", "provider", "model"}},
        {"seo_review", "SEO review", "Review", 1, review},
        {"eeat_review", "E-E-A-T review", "Review", 1, review},
        {"tailored_rewrite", "Rewrite based on the reviews", "Review", 1, review},
        {"resolve_sources", "Resolve source references", "Review", 0, review},
        {"final_polish", "Final polish", "Review", 1, review},
        {"ensure_product_blocks", "Product blocks check", "Cleanup", 0, {}},
        {"clean_html", "Clean the HTML", "Cleanup", 0, {}},
        {"validate_links", "Check external links", "Cleanup", 0, {}},
        {"images", "Create images", "Media", 0, on_error},
        {"custom_llm",
         "Your own AI step",
         "Custom",
         1,
         {"system", "user", "output", "var_name", "temperature", "provider", "model", "on_error"}},
        {"http_request",
         "Call a web address (webhook / API)",
         "Custom",
         0,
         {"method", "url", "headers", "body", "var_name", "merge_json", "on_error"}},
    };
    ASSERT_EQ(catalog.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Json& entry = catalog[i];
        SCOPED_TRACE(expected[i].type);
        EXPECT_EQ(entry["type"], expected[i].type);
        EXPECT_EQ(entry["label"], expected[i].label);
        EXPECT_EQ(entry["group"], expected[i].group);
        EXPECT_EQ(entry["llm_calls"], expected[i].llm_calls);
        EXPECT_TRUE(entry["help"].is_string() && !entry["help"].get<std::string>().empty());
        ASSERT_TRUE(entry["fields"].is_array());
        EXPECT_EQ(keys_of(entry), expected[i].fields);
    }
    EXPECT_EQ(catalog[12]["help"],
              "Keeps working links (rel=\"nofollow noopener\") and removes broken ones.");
    EXPECT_EQ(catalog[14]["help"],
              "Write your own prompt. Use {{content}}, {{title}}, {{focus_keyword}}, "
              "{{research}}, {{language}} and results of earlier steps as {{your_variable}}.");
}

TEST_F(Catalog, FieldMembersArePresentOnlyWhereTheyApply) {
    const Json catalog = call("pipeline_catalog").json();
    int defaults = 0;
    std::map<std::string, Json> shared;
    for (const Json& entry : catalog) {
        for (const Json& field : entry["fields"]) {
            SCOPED_TRACE(entry["type"].get<std::string>() + "." + field["key"].get<std::string>());
            EXPECT_EQ(field.contains("options"), field["type"] == "select");
            if (field.contains("help")) {
                EXPECT_FALSE(field["help"].get<std::string>().empty());
            }
            if (field.contains("default")) ++defaults;
            const std::string key = field["key"].get<std::string>();
            if (key == "extra_instructions" || key == "provider" || key == "model" ||
                key == "on_error") {
                // The four shared settings read the same wherever they appear.
                auto [it, first] = shared.emplace(key, field);
                if (!first) {
                    EXPECT_EQ(field, it->second);
                }
            }
        }
    }
    EXPECT_EQ(defaults, 6);
    EXPECT_EQ(shared["provider"]["options"], Json::array({"", "anthropic", "openai"}));
    EXPECT_FALSE(shared["provider"].contains("help"));
    EXPECT_FALSE(shared["model"].contains("help"));
    EXPECT_EQ(shared["on_error"]["options"], Json::array({"continue", "stop"}));

    const Json& write = catalog[3]["fields"];
    EXPECT_EQ(write[0]["default"], 0.7);
    EXPECT_TRUE(write[0]["default"].is_number_float());
    EXPECT_EQ(write[3]["default"], true);
    const Json& custom = catalog[14]["fields"];
    EXPECT_EQ(custom[4]["default"], 0.5);
    EXPECT_EQ(custom[3]["label"], "Variable name (for 'variable')");
    const Json& http = catalog[15]["fields"];
    EXPECT_EQ(http[4]["label"], "Store the response in variable");
    EXPECT_FALSE(http[5].contains("default")); // merge_json shows unchecked
    EXPECT_EQ(http[0]["options"], Json::array({"POST", "GET", "PUT"}));
}

TEST_F(Catalog, ModelCallsOfTheBuiltInPipelinesAddUp) {
    const Json catalog = call("pipeline_catalog").json();
    std::map<std::string, unsigned> calls;
    std::set<std::string> types;
    for (const Json& entry : catalog) {
        calls[entry["type"]] = entry["llm_calls"].get<unsigned>();
        types.insert(entry["type"].get<std::string>());
    }
    EXPECT_EQ(types.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(known_step_types()).size(), 16u);
    const std::map<std::string, unsigned> expected = {
        {"article", 7}, {"product", 3}, {"rewrite", 1}};
    for (const auto& [kind, total] : expected) {
        unsigned sum = 0;
        for (const Json& step : default_pipeline(kind)) sum += calls.at(step["type"]);
        EXPECT_EQ(sum, total) << kind;
    }
}

} // namespace
} // namespace qv::testing
