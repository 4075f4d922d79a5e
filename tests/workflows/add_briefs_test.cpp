// Adding briefs from "keyword | title" lines.

#include "store/store_fixture.h"
#include "workflows/add_briefs.h"

namespace qv::testing {
namespace {

// Calls add_briefs with a fixed article type and intent, so that a test names just the site, the
// lines and what it varies, and reads the outcome back from the tables. A test about those two
// kinds calls add_briefs itself.
class AddBriefsTest : public StoreTest {
protected:
    // Gives the number of briefs added, or the error text. Planning is off unless a test asks for
    // it, so most tests see the briefs as they were inserted.
    Result<uint64_t> add(SiteId site, const std::string& lines, bool schedule = false,
                         std::optional<int64_t> template_id = std::nullopt) {
        return add_briefs(app, *db, *services, site, lines, "general", "informational", schedule,
                          template_id);
    }
    // In insertion order, so the list can be compared directly with the order of the lines.
    std::vector<std::pair<std::string, std::string>> briefs() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& row : rows("SELECT focus_keyword, title FROM briefs ORDER BY id"))
            out.emplace_back(row["focus_keyword"], row["title"]);
        return out;
    }
    // The site's pending briefs without a publication date.
    int64_t undated(SiteId site) {
        // Planning gives pending briefs a date, so 0 after a call means the site was planned, and
        // a number above 0 means some still wait.
        return count("SELECT COUNT(*) FROM briefs WHERE site_id=?1 AND status='pending' AND "
                     "scheduled_at IS NULL",
                     {site});
    }
};

TEST_F(AddBriefsTest, LinesAreSplitTrimmedAndSplitAtTheFirstBar) {
    // Overlap checks are off because keywords such as "one" come up in several cases, and here
    // only the splitting should decide what is added.
    SiteId site = add_site("S", "{\"overlap_mode\":\"off\"}");
    struct Case {
        std::string lines;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // A line without a bar serves as both keyword and title. With a bar, an empty side stays empty
    // and is not filled from the other. "a | b | c" gives "a" and "b | c", as later bars belong to
    // the title. No-break and ideographic spaces are trimmed too, so a line of nothing else counts
    // as blank.
    const std::vector<Case> cases = {
        {"  running shoes  |  Best Running Shoes  ", {{"running shoes", "Best Running Shoes"}}},
        {"Trail Running Tips", {{"Trail Running Tips", "Trail Running Tips"}}},
        {"a | b | c", {{"a", "b | c"}}},
        {"| title only", {{"", "title only"}}},
        {"keyword only |", {{"keyword only", ""}}},
        {"one | 1\r\ntwo | 2\r\n", {{"one", "1"}, {"two", "2"}}},
        {"one | 1\n\n   \n\u00a0\u3000\ntwo | 2", {{"one", "1"}, {"two", "2"}}},
        {"\u00a0spaced\u2003|\u3000out\u00a0", {{"spaced", "out"}}},
        {"last line without feed", {{"last line without feed", "last line without feed"}}},
    };
    for (const auto& c : cases) {
        // The comparison takes in the whole table, so the rows of the case before have to go
        // first.
        sql("DELETE FROM briefs");
        auto added = add(site, c.lines);
        ASSERT_TRUE(added.ok()) << added.error();
        EXPECT_EQ(*added, c.expected.size()) << c.lines;
        EXPECT_EQ(briefs(), c.expected) << c.lines;
    }
}

TEST_F(AddBriefsTest, BriefsArePendingWithTheCallsKindsAndOneFocusRegistryRow) {
    SiteId site = add_site("S", "{\"overlap_mode\":\"off\"}");
    // Called directly to pass kinds that differ from the fixture's and a template id, so that a
    // value fixed inside add_briefs would show.
    auto added = add_briefs(app, *db, *services, site, "Ünïcode KEYWORD | Title", "pillar",
                            "commercial", false, 12);
    ASSERT_TRUE(added.ok());
    Json brief = one("SELECT * FROM briefs");
    EXPECT_EQ(brief["status"], "pending");
    EXPECT_EQ(brief["article_type"], "pillar");
    EXPECT_EQ(brief["content_intent"], "commercial");
    EXPECT_EQ(brief["template_id"], 12);
    EXPECT_EQ(brief["brief_content"], "{}");
    EXPECT_EQ(brief["focus_keyword"], "Ünïcode KEYWORD");
    EXPECT_TRUE(brief["scheduled_at"].is_null());
    Json registry = one("SELECT * FROM keyword_registry");
    // The brief keeps the keyword as typed, while the registry holds it in lower case, beyond
    // ASCII as well: "Ü" becomes "ü". A byte-wise lowering would leave that letter as it was.
    EXPECT_EQ(registry["keyword"], "ünïcode keyword");
    EXPECT_EQ(registry["type"], "focus");
    EXPECT_EQ(registry["brief_id"], brief["id"]);

    ASSERT_TRUE(add(site, "plain").ok());
    EXPECT_TRUE(
        one("SELECT template_id FROM briefs WHERE focus_keyword='plain'")["template_id"].is_null());
}

TEST_F(AddBriefsTest, OverlapOff_IdenticalLinesAreBothAddedAndTheRegistryKeepsTheFirst) {
    SiteId site = add_site("S", "{\"overlap_mode\":\"off\"}");
    auto added = add(site, "trail shoes | Trail shoes\ntrail shoes | Trail shoes");
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(*added, 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_registry"), 1);
    // The one registry row points to the brief with the lowest id. The second line does not take
    // the keyword over, though its brief is still added.
    EXPECT_EQ(count("SELECT brief_id FROM keyword_registry"), count("SELECT MIN(id) FROM briefs"));
}

TEST_F(AddBriefsTest, OverlapModes_DecideWhatIsRefused) {
    // The fake calls a same keyword a duplicate and a same title close.
    struct Case {
        std::string settings;
        std::string lines;
        uint64_t added;
    };
    // Lines are also checked against those added earlier in the same call: "shoes | B" is refused
    // because of "shoes | A". Normal mode refuses duplicates alone, strict mode refuses close ones
    // too. A missing or unknown mode, "Normal" with a capital included, falls back to the stricter
    // rule.
    const std::vector<Case> cases = {
        {"{\"overlap_mode\":\"normal\"}", "shoes | A\nshoes | B", 1}, // duplicate of line one
        {"{\"overlap_mode\":\"strict\"}", "shoes | A\nshoes | B", 1},
        {"{\"overlap_mode\":\"normal\"}", "shoes | Same\nboots | Same", 2}, // close: added
        {"{\"overlap_mode\":\"strict\"}", "shoes | Same\nboots | Same", 1}, // close: refused
        {"{}", "shoes | Same\nboots | Same", 1},                            // absent: strict
        {"{\"overlap_mode\":\"Normal\"}", "shoes | Same\nboots | Same", 1}, // unknown: strict
    };
    for (const auto& c : cases) {
        // A new site for each case. The briefs of earlier cases stay in the table but belong to
        // other sites, so they do not count as overlaps.
        SiteId site = add_site("S", c.settings);
        auto added = add(site, c.lines);
        ASSERT_TRUE(added.ok()) << c.settings << " " << added.error();
        EXPECT_EQ(*added, c.added) << c.settings << " / " << c.lines;
    }
}

TEST_F(AddBriefsTest, EveryLineRefused_AnswersTheNotAddedTextInLineOrder) {
    SiteId site = add_site();
    add_brief(site, "pending", "Existing shoes guide", "shoes");
    add_brief(site, "pending", "Boots article", "boots");
    // Both keywords are taken, so nothing is added and the answer is an error. It pairs each
    // refused keyword with the title it collides with, and the blank line between them leaves no
    // trace.
    auto added = add(site, "shoes | X\n\nboots | Y\n");
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(),
              "Not added: too close to articles that already exist on this website (shoes ≈ "
              "Existing shoes guide; boots ≈ Boots article).");
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 2);
    // Nothing changed, so nothing is announced.
    EXPECT_EQ(app.data_changed(), 0);
}

TEST_F(AddBriefsTest, SomeLinesRefused_AnswersTheCountOnly) {
    SiteId site = add_site();
    add_brief(site, "pending", "Existing", "shoes");
    // "shoes" is refused and "socks" is added. One added line is enough for success, and the
    // caller learns of the refusal only by comparing the count with the lines it sent.
    auto added = add(site, "shoes | X\nsocks | Y", true);
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(*added, 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE site_id=?1", {site}), 2);
    // The earlier brief is counted as well as the new one, so planning covers the whole site and
    // not just what this call added.
    EXPECT_EQ(undated(site), 0) << "the site was planned";
    EXPECT_EQ(app.data_changed(), 1);
}

TEST_F(AddBriefsTest, TheClosestCandidateNamesTheRefusal) {
    // Both earlier briefs match the new line: one by title (close), one by keyword
    // (duplicate). The duplicate is the closer one.
    SiteId site = add_site();
    // The weaker match is stored first, so a check that stopped at the first match would name
    // "Walking" in the error and fail this test.
    add_brief(site, "pending", "Walking", "walking shoes");
    add_brief(site, "pending", "Other title", "hiking");
    auto added = add(site, "hiking | Walking");
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), "Not added: too close to articles that already exist on this "
                             "website (hiking ≈ Other title).");
}

TEST_F(AddBriefsTest, BlankTextAddsNothingButStillPlansAndAnnounces) {
    SiteId site = add_site();
    add_brief(site, "pending", "Waiting for a date", "waiting");
    // No usable line is a success with a count of 0, unlike a text whose lines are all refused.
    // Planning still runs and dates the brief that was already waiting.
    auto added = add(site, " \n\r\n\t", true);
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(*added, 0u);
    EXPECT_EQ(undated(site), 0) << "the site was planned";
    EXPECT_EQ(app.data_changed(), 1);
}

TEST_F(AddBriefsTest, UnknownSite_AddsNothing) {
    // The site is checked before any line is stored, so an unknown id leaves no briefs without a
    // site.
    auto added = add(SiteId(999), "shoes | X");
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), "site not found");
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 0);
}

TEST_F(AddBriefsTest, AFailingInsertKeepsEarlierLinesAndSkipsPlanning) {
    SiteId site = add_site("S", "{\"overlap_mode\":\"off\"}");
    // The trigger makes one chosen line fail inside the database, with a message that can be
    // recognised in the result. ABORT undoes just the failing statement, so rows inserted before
    // it are not touched by the trigger.
    sql("CREATE TRIGGER no_bad BEFORE INSERT ON briefs WHEN NEW.focus_keyword='bad' BEGIN "
        "SELECT RAISE(ABORT, 'insert refused'); END");
    auto added = add(site, "good | 1\nbad | 2\nlater | 3", true);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), "insert refused");
    // "good" stays, "bad" fails and "later" is not tried: the lines are not one transaction, and
    // the first database error ends the call. Sending the same text again would therefore meet
    // "good" as an existing brief.
    EXPECT_EQ(briefs(), (std::vector<std::pair<std::string, std::string>>{{"good", "1"}}));
    // The error returns before planning, although planning was asked for, so the brief that was
    // kept still has no date.
    EXPECT_EQ(undated(site), 1) << "the site was not planned";
    EXPECT_EQ(app.data_changed(), 0);
}

} // namespace
} // namespace qv::testing
