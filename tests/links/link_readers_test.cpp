// Which cluster articles the internal links pass may still offer, and the model's suggestions.

#include "links/link_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

std::vector<std::string> keywords(const std::vector<LinkCandidate>& targets) {
    std::vector<std::string> out;
    for (const LinkCandidate& target : targets) out.push_back(target.focus_keyword);
    return out;
}

TEST(LinkReaders, TargetsAlreadyMarkedOrLinkedAreNotOfferedAgain) {
    const std::vector<LinkCandidate> targets = {
        {"A", "Dog Food", "informational", {}, "", "burr"},
        {"B", "grinder", "informational", {}, "", "burr"},
        {"C", "scale", "informational", {}, "", ""},
        {"D", "kettle", "informational", {}, "", "kettle"},
    };
    const std::string html = "<a href=\"/burr\">x</a> /kettle /";
    const std::vector<std::string> excluded = {"dog food"};
    EXPECT_EQ(keywords(filter_link_candidates(targets, excluded, 0, html)),
              (std::vector<std::string>{"grinder", "scale", "kettle"}));
    EXPECT_EQ(keywords(filter_link_candidates(targets, excluded, 1, html)),
              (std::vector<std::string>{"scale"}));
}

TEST(LinkReaders, OnlyWholeNonNegativeNumbersMakeASuggestion) {
    struct Case {
        Json element;
        bool kept;
    };
    const std::vector<Case> cases = {
        {{{"paragraph", 2}, {"phrase", ""}, {"target", 0}}, true},
        {{{"paragraph", 2.0}, {"phrase", "a"}, {"target", 0}}, false},
        {{{"paragraph", -1}, {"phrase", "a"}, {"target", 0}}, false},
        {{{"paragraph", 1}, {"phrase", "a"}, {"target", "3"}}, false},
        {{{"paragraph", 1}, {"phrase", 5}, {"target", 3}}, false},
        {{{"paragraph", 1}, {"phrase", "a"}}, false},
        {Json::array(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_link_suggestion(c.element).has_value(), c.kept) << c.element.dump();
    const auto kept = read_link_suggestion({{"paragraph", 4}, {"phrase", " x "}, {"target", 1}});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->paragraph, 4u);
    EXPECT_EQ(kept->phrase, " x ");
    EXPECT_EQ(kept->target, 1u);
}

} // namespace
} // namespace qv
