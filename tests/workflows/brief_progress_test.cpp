// The progress read-out of a brief's run, rebuilt from its log lines.

#include <functional>

#include "store/store_fixture.h"
#include "workflows/brief_progress.h"

namespace qv::testing {
namespace {

const std::string k_start = "\xE2\x96\xB6 ";
const std::string k_done = "\xE2\x9C\x93 ";
const std::string k_failed = "\xE2\x9C\x97 ";

class BriefProgressTest : public StoreTest {
protected:
    BriefProgressTest() {
        site = add_site();
        brief = add_brief(site, "writing");
        for (int i = 1; i <= 11; ++i)
            fakes.pipelines->steps.push_back({"s" + std::to_string(i), "type" + std::to_string(i),
                                              "Step " + std::to_string(i), true});
    }
    void log(const std::string& line, std::optional<BriefId> for_brief = std::nullopt) {
        auto held = db->lock();
        write_log(held, for_brief.value_or(brief), line);
    }
    Json progress() {
        auto r = brief_progress(*db, *services, brief);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    }
    std::vector<std::string> states(const Json& p) {
        std::vector<std::string> out;
        for (const auto& s : p["steps"]) out.push_back(s["state"]);
        return out;
    }
    SiteId site;
    BriefId brief;
};

TEST_F(BriefProgressTest, NoPlanLine_AnswersStatusAndErrorWithoutLive) {
    log("status -> writing");
    Json p = progress();
    EXPECT_EQ(p, (Json{{"status", "writing"}, {"error", nullptr}, {"steps", Json::array()}}));
    EXPECT_TRUE(fakes.pipelines->loads.empty());
}

// The answer shows the stored status word and error as they are, also a word that names no
// status; such a brief is not being written.
TEST_F(BriefProgressTest, TheStoredStatusWordAndErrorAreAnsweredAsTheyAre) {
    sql("UPDATE briefs SET status='halted', error='stopped by hand' WHERE id=?1", {brief});
    EXPECT_EQ(progress(),
              (Json{{"status", "halted"}, {"error", "stopped by hand"}, {"steps", Json::array()}}));
    log("pipeline: article (site, 11 steps)");
    log(k_start + "Step 1");
    Json p = progress();
    EXPECT_EQ(p["status"], "halted");
    EXPECT_EQ(p["error"], "stopped by hand");
    EXPECT_EQ(p["live"], false);
    EXPECT_EQ(p["steps"][0]["state"], "failed");
    // The pipeline is the one of the brief's site.
    ASSERT_EQ(fakes.pipelines->loads.size(), 1u);
    EXPECT_EQ(fakes.pipelines->loads[0].first, "article");
    EXPECT_EQ(fakes.pipelines->loads[0].second, site);
}

TEST_F(BriefProgressTest, ThreeDoneOneRunning_OfElevenSteps) {
    log("pipeline: article (site, 11 steps)");
    for (int i = 1; i <= 3; ++i) {
        log(k_start + "Step " + std::to_string(i));
        log(k_done + "Step " + std::to_string(i) + " (1." + std::to_string(i) + "s)");
    }
    log(k_start + "Step 4");
    Json p = progress();
    EXPECT_EQ(p["live"], true);
    EXPECT_EQ(p["status"], "writing");
    std::vector<std::string> expected = {"done", "done", "done", "running"};
    expected.resize(11, "waiting");
    EXPECT_EQ(states(p), expected);
    EXPECT_EQ(p["steps"][0]["note"], "(1.1s)");
    EXPECT_EQ(p["steps"][3]["note"], "");
    EXPECT_TRUE(p["steps"][3]["started_at"].get<std::string>().starts_with("2026-03-05 "));
    EXPECT_EQ(p["steps"][4]["started_at"], "");
    EXPECT_EQ(p["steps"][0]["type"], "type1");
    ASSERT_EQ(fakes.pipelines->loads.size(), 1u);
    EXPECT_EQ(fakes.pipelines->loads[0].first, "article");
    EXPECT_EQ(fakes.pipelines->loads[0].second, site);

    sql("UPDATE briefs SET status='failed', error='model down' WHERE id=?1", {brief});
    p = progress();
    EXPECT_EQ(p["live"], false);
    EXPECT_EQ(p["error"], "model down");
    EXPECT_EQ(p["steps"][3]["state"], "failed"); // ended without a word
}

TEST_F(BriefProgressTest, NotesAndNameMatching) {
    fakes.pipelines->steps = {{"a", "research", "Research", true},
                              {"b", "write", "", true}, // shown under its type
                              {"c", "proofread", "Proof", true},
                              {"d", "images", "Images", false}};
    log("pipeline: article (default, 3 steps)");
    log(k_done + "Research (12.3s) \xE2\x80\x94 5 sources [internal links 2 \xE2\x86\x92 4]");
    log(k_failed + "write (3.0s): rate limited");
    log(k_start + "Proof "); // trailing blank: no match
    log(k_start + "proof");  // other case: no match
    log(k_done + "Images (1.0s)");
    Json p = progress();
    ASSERT_EQ(p["steps"].size(), 3u); // the disabled step is left out
    EXPECT_EQ(p["steps"][0]["state"], "done");
    EXPECT_EQ(p["steps"][0]["note"],
              "(12.3s) \xE2\x80\x94 5 sources [internal links 2 \xE2\x86\x92 4]");
    EXPECT_EQ(p["steps"][1]["label"], "write");
    EXPECT_EQ(p["steps"][1]["state"], "failed");
    EXPECT_EQ(p["steps"][1]["note"], "(3.0s): rate limited");
    EXPECT_EQ(p["steps"][2]["state"], "waiting");
}

// A step's newest line decides its state, whichever of its three kinds it is, its newest end
// its note; a name that holds " (" is told from the shorter name its lines begin with.
TEST_F(BriefProgressTest, TheNewestLineOfEachStepDecidesAlsoForNamesWithABracket) {
    fakes.pipelines->steps = {{"a", "write", "Write", true},
                              {"b", "write", "Write (long)", true},
                              {"c", "polish", "Polish", true}};
    log("pipeline: article (default, 3 steps)");
    struct Case {
        std::string line;
        std::vector<std::string> states;
        std::vector<std::string> notes;
    };
    // The note stays the newest end's, also while the step runs again.
    const std::vector<Case> cases = {
        {k_start + "Write (long)", {"waiting", "running", "waiting"}, {"", "", ""}},
        // The shorter name's lines begin the same way: they count for both.
        {k_done + "Write (long) (2.0s)",
         {"done", "done", "waiting"},
         {"(long) (2.0s)", "(2.0s)", ""}},
        {k_start + "Write", {"running", "done", "waiting"}, {"(long) (2.0s)", "(2.0s)", ""}},
        {k_start + "Polish", {"running", "done", "running"}, {"(long) (2.0s)", "(2.0s)", ""}},
        {k_done + "Polish (1.0s)",
         {"running", "done", "done"},
         {"(long) (2.0s)", "(2.0s)", "(1.0s)"}},
        {k_start + "Polish", {"running", "done", "running"}, {"(long) (2.0s)", "(2.0s)", "(1.0s)"}},
        {k_failed + "Polish (4.0s): refused",
         {"running", "done", "failed"},
         {"(long) (2.0s)", "(2.0s)", "(4.0s): refused"}},
    };
    for (const Case& c : cases) {
        log(c.line);
        Json p = progress();
        EXPECT_EQ(states(p), c.states) << c.line;
        std::vector<std::string> notes;
        for (const auto& step : p["steps"]) notes.push_back(step["note"]);
        EXPECT_EQ(notes, c.notes) << c.line;
    }
}

// A run that begins while the steps of the one before are loaded is read with its own steps.
TEST_F(BriefProgressTest, ARunBegunWhileThePipelineLoadsIsReadWithItsOwnPipeline) {
    struct NewRunOnFirstLoad : StoredPipelines {
        std::function<void()> first_load;
        std::vector<std::string> kinds;
        Result<std::vector<PipelineStep>> load_pipeline(Db&, const std::string& kind,
                                                        std::optional<SiteId>) override {
            kinds.push_back(kind);
            if (kinds.size() == 1) first_load();
            return std::vector<PipelineStep>{{"a", "write", kind + " step", true}};
        }
    };
    auto pipelines = std::make_shared<NewRunOnFirstLoad>();
    pipelines->first_load = [&] {
        log("pipeline: rewrite (default, 1 steps)");
        log(k_start + "rewrite step");
    };
    services->pipelines = pipelines;
    log("pipeline: article (default, 1 steps)");
    log(k_done + "article step (1.0s)");
    Json p = progress();
    EXPECT_EQ(pipelines->kinds, (std::vector<std::string>{"article", "rewrite"}));
    ASSERT_EQ(p["steps"].size(), 1u);
    EXPECT_EQ(p["steps"][0]["label"], "rewrite step");
    EXPECT_EQ(p["steps"][0]["state"], "running");
}

TEST_F(BriefProgressTest, OnlyTheNewestRunCounts) {
    fakes.pipelines->steps.resize(2);
    log("pipeline: article (default, 2 steps)");
    log(k_done + "Step 1 (1.0s)");
    log(k_done + "Step 2 (1.0s)");
    log("pipeline:rewrite (global, 2 steps)");
    log(k_start + "Step 1");
    log(k_done + "Step 1 (9.9s)", BriefId(brief.value + 100)); // another brief's line
    Json p = progress();
    EXPECT_EQ(states(p), (std::vector<std::string>{"running", "waiting"}));
    EXPECT_EQ(fakes.pipelines->loads.back().first, "rewrite");
}

TEST_F(BriefProgressTest, SameLabelTwiceShowsTheSameState) {
    fakes.pipelines->steps = {{"a", "seo_review", "Review", true},
                              {"b", "eeat_review", "Review", true}};
    sql("UPDATE briefs SET status='rewriting' WHERE id=?1", {brief});
    log("pipeline: rewrite (default, 2 steps)");
    log(k_start + "Review");
    Json p = progress();
    EXPECT_EQ(p["live"], true);
    EXPECT_EQ(states(p), (std::vector<std::string>{"running", "running"}));
}

TEST_F(BriefProgressTest, QualityCheckIsNotLive) {
    sql("UPDATE briefs SET status='quality_check' WHERE id=?1", {brief});
    log("pipeline: article (default, 11 steps)");
    log(k_start + "Step 1");
    Json p = progress();
    EXPECT_EQ(p["live"], false);
    EXPECT_EQ(p["steps"][0]["state"], "failed");
}

TEST_F(BriefProgressTest, UnknownBriefAndAFailingPipelineLoad) {
    auto missing = brief_progress(*db, *services, BriefId(999));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Brief not found");

    log("pipeline: article (default, 11 steps)");
    struct FailingPipelines : StoredPipelines {
        Result<std::vector<PipelineStep>> load_pipeline(Db&, const std::string&,
                                                        std::optional<SiteId>) override {
            return Error("database is locked");
        }
    };
    services->pipelines = std::make_shared<FailingPipelines>();
    auto r = brief_progress(*db, *services, brief);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "database is locked");
}

} // namespace
} // namespace qv::testing
