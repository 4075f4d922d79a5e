// The program's overlap service as add_briefs meets it: the command table and the services that
// the program starts with, on a store in a temporary folder.

#include "fakes/program_fixture.h"
#include "links/overlap_control.h"

#include <gtest/gtest.h>

#include "fakes/command_calls.h"
#include "fakes/db_rows.h"
#include "fakes/temp_folder.h"
#include "generation/article_run.h"
#include "shell/app.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// Runs the `add_briefs` command against a program set up as at its start, to see that the overlap
// check is wired in and obeys the `overlap_mode` of each site. A test makes a site with its
// settings, stores an item directly with SQL, sends lines through the command, and then reads both
// the reply and the rows. Settings without a mode behave strictly: close titles are refused there,
// while "normal" refuses only duplicates and "off" refuses neither.
class ProgramOverlap : public ::testing::Test {
protected:
    // Fills the app, the states and the command table, then fetches the services that were
    // registered. A failed ASSERT here keeps the test body from running with null pointers.
    void SetUp() override {
        db = set_up_program(app, states, table, clock);
        services = states.find<CoreServices>();
        ASSERT_TRUE(db && services);
    }
    // Runs before the members are destroyed, so tasks still waiting are dropped while the store
    // and the services exist.
    void TearDown() override { app.drop_tasks(); }

    SiteId site(const std::string& settings) {
        return SiteId(
            insert_row(*db, "INSERT INTO sites (name, settings) VALUES ('S', ?1)", {settings}));
    }
    // Each line reads "keyword | title". On success the reply's text is the number of briefs
    // added.
    RowReply add(SiteId site_id, const std::string& lines) {
        return call_row(table, "add_briefs",
                        {{"siteId", site_id.value},
                         {"lines", lines},
                         {"articleType", "general"},
                         {"contentIntent", "informational"},
                         {"schedule", false},
                         {"templateId", nullptr}},
                        app, states);
    }
    int64_t briefs(SiteId site_id) {
        return query_number(*db, "SELECT COUNT(*) FROM briefs WHERE site_id=?1", {site_id});
    }

    // Declared before the app, which takes its path; members are destroyed in reverse order, so
    // the folder outlasts the app and the database.
    TempFolder dir;
    ManualClock clock{test_start()};
    TestApp app{dir.path()};
    CommandTable table;
    StateRegistry states;
    std::shared_ptr<Db> db;
    std::shared_ptr<CoreServices> services;
};

TEST_F(ProgramOverlap, TheProgramInstallsTheRealService) {
    // Looks at the concrete types, since a fake behind the same interface would make the other
    // tests here meaningless.
    EXPECT_NE(dynamic_cast<OverlapControl*>(services->overlap.get()), nullptr);
    EXPECT_NE(dynamic_cast<PipelineGeneration*>(services->generation.get()), nullptr);
}

TEST_F(ProgramOverlap, AddBriefs_RefusesTheSameWordsInAnotherOrder) {
    for (const std::string settings : {"{}", R"({"overlap_mode":"normal"})"}) {
        SCOPED_TRACE(settings);
        SiteId s = site(settings);
        insert_row(*db,
                   "INSERT INTO briefs (site_id, title, focus_keyword) VALUES (?1, 'Beste "
                   "koffiebonen', 'beste koffiebonen')",
                   {s});
        RowReply reply = add(s, "koffiebonen beste | Koffiebonen beste");
        EXPECT_FALSE(reply.ok);
        // The message pairs the keyword of the refused line with the title of the stored brief.
        EXPECT_EQ(reply.text, "Not added: too close to articles that already exist on this "
                              "website (koffiebonen beste ≈ Beste koffiebonen).");
        EXPECT_EQ(briefs(s), 1);
    }
    SiteId off = site(R"({"overlap_mode":"off"})");
    insert_row(*db,
               "INSERT INTO briefs (site_id, title, focus_keyword) VALUES (?1, 'Beste "
               "koffiebonen', 'beste koffiebonen')",
               {off});
    RowReply reply = add(off, "koffiebonen beste | Koffiebonen beste");
    EXPECT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, "1");
}

TEST_F(ProgramOverlap, AddBriefs_CloseTitlesAreRefusedOnlyInStrictMode) {
    // Same title, different keywords: close, not a duplicate. The stored item is an article
    // without a brief, which takes part like any other.
    for (const auto& [settings, added] : std::vector<std::pair<std::string, bool>>{
             {"{}", false}, {R"({"overlap_mode":"normal"})", true}}) {
        SCOPED_TRACE(settings);
        // A new site for each mode keeps the first round's rows out of the second.
        SiteId s = site(settings);
        insert_row(*db,
                   "INSERT INTO articles (site_id, title, focus_keyword) VALUES (?1, 'Hand "
                   "grinders for espresso', 'hand grinder')",
                   {s});
        // The second line resembles nothing stored and is added in both modes, so the reply is a
        // success even when the first line is refused.
        RowReply reply = add(s, "espresso mill | Hand grinders for espresso\nfrench press | "
                                "French press basics");
        EXPECT_TRUE(reply.ok) << reply.text;
        EXPECT_EQ(reply.text, added ? "2" : "1");
        // Tells which line was left out, which the number in the reply cannot.
        EXPECT_EQ(query_number(*db,
                               "SELECT COUNT(*) FROM briefs WHERE site_id=?1 AND "
                               "focus_keyword='espresso mill'",
                               {s}),
                  added ? 1 : 0);
    }
}

TEST_F(ProgramOverlap, AddBriefs_LaterLinesAreComparedWithEarlierOnes) {
    SiteId s = site("{}");
    // The site is empty, so only the first line can stand in the way of the second. Its title
    // differs, and its keyword has the same two words once case, punctuation and order are
    // ignored.
    RowReply reply = add(s, "beste koffiebonen | Beste koffiebonen\nKoffiebonen, beste! | Other");
    EXPECT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, "1");
    EXPECT_EQ(briefs(s), 1);
}

} // namespace
} // namespace qv::testing
