// Category scores and the overall score of an audit.

#include "audit/scores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::testing {
namespace {

AuditCheck check_of(const std::string& category, uint8_t severity, size_t entries) {
    AuditCheck check{"kind", category, severity, "Label", "Advice", {}};
    for (size_t i = 0; i < entries; ++i)
        check.urls.push_back("https://example.com/" + std::to_string(i));
    return check;
}

std::vector<RoastPage> answering_pages(size_t ok, size_t failed = 0) {
    std::vector<RoastPage> pages;
    for (size_t i = 0; i < ok + failed; ++i) {
        RoastPage page;
        page.url = "https://example.com/page-" + std::to_string(i) + "/";
        page.status = i < ok ? 200 : 404;
        pages.push_back(page);
    }
    return pages;
}

TEST(CategoryScore, CostGrowsWithTheRootOfTheShare) {
    struct Case {
        std::string name;
        std::vector<AuditCheck> checks;
        uint64_t pages_ok;
        int64_t score;
    };
    const std::vector<Case> cases = {
        {"high on every page", {check_of("technical", 3, 100)}, 100, 78},
        {"low on one page", {check_of("technical", 1, 1)}, 100, 98},
        {"high on one page", {check_of("technical", 3, 1)}, 100, 91},
        {"medium on a quarter", {check_of("technical", 2, 25)}, 100, 93},
        {"five high at full share", std::vector<AuditCheck>(5, check_of("technical", 3, 10)), 10,
         0},
        {"no answering page: full share", {check_of("technical", 2, 1)}, 0, 89},
        {"more entries than pages: capped", {check_of("technical", 3, 300)}, 100, 78},
        {"an unknown severity weighs as low", {check_of("technical", 7, 100)}, 100, 95},
        {"other categories do not count",
         {check_of("onpage", 3, 100), check_of("Technical", 3, 100)},
         100,
         100},
        {"nothing fired", {}, 100, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(category_score("technical", c.checks, c.pages_ok), c.score) << c.name;
}

struct Inputs {
    std::set<std::string> enabled;
    std::vector<RoastPage> pages = answering_pages(100);
    std::vector<AuditCheck> checks;
    Json speed = Json::array();
    uint64_t cannibalising = 0;
    uint64_t with_searches = 0;

    AuditScores score() const {
        return score_categories({enabled, pages, checks, speed, cannibalising, with_searches});
    }
};

TEST(ScoreCategories, SpeedBlendsInThePageSpeedScores) {
    Inputs in;
    in.enabled = {"speed"};
    in.checks = {check_of("speed", 3, 100)}; // check score 78
    in.speed = Json::parse(R"([{"url":"a","score":50},{"url":"b","error":"refused"},
                              {"url":"c","score":62.0},{"url":"d","score":null}])");
    EXPECT_EQ(json_dump(in.score().scores), "{\"speed\":65}");

    in.speed = Json::parse(R"([{"url":"a","error":"refused"},{"url":"b","score":"90"}])");
    EXPECT_EQ(in.score().scores["speed"], 78);
    in.speed = Json::array();
    EXPECT_EQ(in.score().scores["speed"], 78);
}

TEST(ScoreCategories, Cannibalisation) {
    struct Case {
        std::string name;
        size_t content_ok;
        uint64_t competing, with_searches;
        int64_t score;
    };
    const std::vector<Case> cases = {
        {"12 of 40 pages, two groups with searches", 40, 12, 2, 44},
        {"no groups", 40, 0, 0, 100},
        {"a judged-away group with searches still costs", 40, 0, 1, 96},
        {"no content page answered: the divisor is 1", 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        Inputs in;
        in.enabled = {"cannibalization"};
        in.pages = answering_pages(c.content_ok, 3);
        RoastPage tag;
        tag.url = "https://example.com/tag/x/";
        tag.status = 200;
        in.pages.push_back(tag); // answers, but is no content page
        in.cannibalising = c.competing;
        in.with_searches = c.with_searches;
        EXPECT_EQ(in.score().scores["cannibalization"], c.score) << c.name;
    }
}

TEST(ScoreCategories, OverallIsTheRoundedMeanOfTheEnabledOnes) {
    Inputs in;
    in.enabled = {"technical", "links", "speed", "unknown"};
    in.checks = {check_of("technical", 3, 100), check_of("speed", 3, 100),
                 check_of("onpage", 3, 100)};
    in.speed = Json::parse(R"([{"score":50},{"score":62}])");
    const AuditScores scores = in.score();
    EXPECT_EQ(json_dump(scores.scores), "{\"links\":100,\"speed\":65,\"technical\":78}");
    EXPECT_EQ(scores.overall, 81);

    in.enabled = {"technical", "onpage"};
    in.checks = {check_of("technical", 2, 74), check_of("onpage", 2, 49)}; // 90 and 91
    EXPECT_EQ(json_dump(in.score().scores), "{\"onpage\":91,\"technical\":90}");
    EXPECT_EQ(in.score().overall, 91);

    in.enabled = {};
    EXPECT_EQ(json_dump(in.score().scores), "{}");
    EXPECT_EQ(in.score().overall, 0);
}

TEST(ScoreCategories, PagesOkCountsOnlyStatus200) {
    // 3 of 4 pages answered 200 (the fourth is a 404): one entry of three is a third.
    Inputs in;
    in.enabled = {"technical"};
    in.pages = answering_pages(3, 1);
    in.checks = {check_of("technical", 3, 1)};
    // 100 - 22 * (0.35 + 0.65 * sqrt(1/3)) = 84.04
    EXPECT_EQ(in.score().scores["technical"], 84);
}

} // namespace
} // namespace qv::testing
