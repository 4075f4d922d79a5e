// The work on briefs: rejecting for a rewrite and "Write now", with the live-run registry.

#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "store/store_fixture.h"
#include "workflows/brief_tasks.h"

namespace qv::testing {
namespace {

// The lesson task of a rewrite is the real learning, against a fake model that answers one
// rule for any feedback.
class RejectBriefTest : public StoreTest {
protected:
    RejectBriefTest() {
        model.on("POST", "/v1/messages",
                 FakeAnswer{200,
                            {},
                            Json{{"content",
                                  {{{"type", "text"},
                                    {"text", Json{{"lessons", {{{"rule", k_rule}}}}}.dump()}}}}}
                                .dump(),
                            {}});
        sql("INSERT INTO settings (key, value) VALUES ('anthropic_api_key', 'sk-ant-test'), "
            "('anthropic_base_url', ?1)",
            {model.base_url()});
    }
    static constexpr const char* k_rule = "Open with the answer the reader came for.";
    // The user prompts the lesson task sent to the model.
    std::vector<std::string> lesson_prompts() {
        std::vector<std::string> out;
        for (const RecordedRequest& r : model.requests()) {
            const Json content = Json::parse(r.body).at("messages").at(0).at("content");
            std::string text;
            if (content.is_string()) text = content.get<std::string>();
            for (const Json& block : content.is_array() ? content : Json::array())
                text += block.value("text", "");
            out.push_back(text);
        }
        return out;
    }
    std::vector<std::string> stored_rules() {
        std::vector<std::string> out;
        for (const Json& row : rows("SELECT rule FROM lessons ORDER BY id"))
            out.push_back(row["rule"]);
        return out;
    }

    FakeServer model;
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", model.base_url()};
    BriefId waiting(int64_t retry_count = 0, bool with_article = true) {
        SiteId site = add_site();
        BriefId brief = add_brief(site, "pending_approval");
        sql("UPDATE briefs SET retry_count=?1 WHERE id=?2", {retry_count, brief});
        if (with_article) {
            ArticleId article = add_article(site);
            sql("UPDATE articles SET content='<p>old text</p>' WHERE id=?1", {article});
            sql("UPDATE briefs SET article_id=?1 WHERE id=?2", {article, brief});
        }
        return brief;
    }
};

TEST_F(RejectBriefTest, Discard_RejectsWithoutRunOrLesson) {
    BriefId brief = waiting();
    ASSERT_TRUE(reject_brief(app, db, services, brief, "discard", "").ok());
    EXPECT_EQ(brief_status(brief), "rejected");
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE brief_id=?1 AND message='rejected'", {brief}),
              1);
    EXPECT_EQ(app.pending_tasks(), 0u);
    EXPECT_EQ(app.data_changed(), 1);
}

TEST_F(RejectBriefTest, RewriteWithAttemptsLeft_StartsOneRunWithTheFeedbackAndFailedChecks) {
    BriefId brief = waiting(1);
    const int64_t article = one("SELECT article_id FROM briefs WHERE id=?1", {brief})["article_id"];
    // One failed check to hand over; a passed one and the own-experience row are left out.
    sql("INSERT INTO quality_checks (article_id, check_type, score, passed, details) VALUES "
        "(?1,'seo',40,0,'Too short'), (?1,'readability',90,1,'Fine'), "
        "(?1,'own_experience',10,0,'None used')",
        {article});
    ASSERT_TRUE(reject_brief(app, db, services, brief, "rewrite", "Shorter intro").ok());
    Json row = one("SELECT status, retry_count FROM briefs WHERE id=?1", {brief});
    EXPECT_EQ(row["status"], "rewriting");
    EXPECT_EQ(row["retry_count"], 2);
    EXPECT_TRUE(db->live_runs().is_live(brief));
    EXPECT_EQ(app.run_tasks(), 2); // the lesson task and the run
    ASSERT_EQ(fakes.generation->rewrites.size(), 1u);
    ASSERT_TRUE(fakes.generation->rewrites[0]);
    EXPECT_EQ(fakes.generation->rewrites[0]->instructions,
              "Shorter intro\n\nFailed quality checks:\n- seo (score 40.0): Too short");
    EXPECT_EQ(fakes.generation->rewrites[0]->previous_content, "<p>old text</p>");
    const auto prompts = lesson_prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("\"Shorter intro\""), std::string::npos) << prompts[0];
    EXPECT_EQ(stored_rules(), std::vector<std::string>{k_rule});
    EXPECT_FALSE(db->live_runs().is_live(brief)); // released when the run ended
}

TEST_F(RejectBriefTest, RewriteWithoutArticle_HandsOverTheBareFeedback) {
    BriefId brief = waiting(0, false);
    ASSERT_TRUE(reject_brief(app, db, services, brief, "rewrite", "Redo").ok());
    app.run_tasks();
    ASSERT_EQ(fakes.generation->rewrites.size(), 1u);
    EXPECT_EQ(fakes.generation->rewrites[0]->instructions, "Redo");
    EXPECT_EQ(fakes.generation->rewrites[0]->previous_content, "");
}

TEST_F(RejectBriefTest, RewriteWithNoAttemptsLeft_RejectsAndStartsNothing) {
    BriefId brief = waiting(3);
    ASSERT_TRUE(reject_brief(app, db, services, brief, "rewrite", "again").ok());
    EXPECT_EQ(brief_status(brief), "rejected");
    EXPECT_EQ(app.run_tasks(), 0);
    EXPECT_TRUE(model.requests().empty());
    EXPECT_TRUE(stored_rules().empty());
}

TEST_F(RejectBriefTest, OnlyBriefsWaitingForApprovalAndKnownIds) {
    SiteId site = add_site();
    BriefId pending = add_brief(site, "pending");
    auto r = reject_brief(app, db, services, pending, "discard", "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Only briefs pending approval can be rejected");
    EXPECT_EQ(brief_status(pending), "pending");
    auto missing = reject_brief(app, db, services, BriefId(999), "discard", "");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Brief not found");
}

TEST_F(RejectBriefTest, DoubleClick_StartsOneRewrite) {
    BriefId brief = waiting();
    ASSERT_TRUE(reject_brief(app, db, services, brief, "rewrite", "The first feedback").ok());
    auto second = reject_brief(app, db, services, brief, "rewrite", "The second feedback");
    EXPECT_FALSE(second.ok());
    EXPECT_EQ(one("SELECT retry_count FROM briefs WHERE id=?1", {brief})["retry_count"], 1);
    app.run_tasks();
    EXPECT_EQ(fakes.generation->generated.size(), 1u);
    const auto prompts = lesson_prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("The first feedback"), std::string::npos) << prompts[0];
}

TEST_F(RejectBriefTest, OverlappingClickLandsBetweenReadAndUpdate_OnlyOneRewriteStarts) {
    // The other click's update lands after this call's status check, right before its own
    // update: the trigger makes that update and skips this call's.
    BriefId brief = waiting();
    sql("CREATE TRIGGER other_click BEFORE UPDATE OF status ON briefs WHEN "
        "NEW.status='rewriting' AND OLD.status='pending_approval' BEGIN "
        "UPDATE briefs SET status='rewriting', retry_count=retry_count+1 WHERE id=OLD.id; "
        "SELECT RAISE(IGNORE); END");
    auto r = reject_brief(app, db, services, brief, "rewrite", "A late second opinion");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Only briefs pending approval can be rejected");
    EXPECT_EQ(one("SELECT retry_count FROM briefs WHERE id=?1", {brief})["retry_count"], 1);
    EXPECT_EQ(app.pending_tasks(), 0u);
    EXPECT_TRUE(model.requests().empty());
    EXPECT_FALSE(db->live_runs().is_live(brief));
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE brief_id=?1", {brief}), 0);
}

TEST_F(StoreTest, GenerateBrief_MarksWritingAndRunsInTheBackground) {
    SiteId site = add_site();
    BriefId brief = add_brief(site, "pending");
    sql("UPDATE briefs SET error='old' WHERE id=?1", {brief});
    fakes.generation->run = [](Db&, BriefId) -> Result<ArticleId> { return ArticleId(42); };
    fakes.generation->decision = true;
    ASSERT_TRUE(generate_brief(app, db, services, brief).ok());
    Json row = one("SELECT status, error FROM briefs WHERE id=?1", {brief});
    EXPECT_EQ(row["status"], "writing");
    EXPECT_TRUE(row["error"].is_null());
    EXPECT_EQ(app.data_changed(), 1);
    EXPECT_TRUE(fakes.generation->generated.empty()); // nothing waits for the run
    EXPECT_EQ(app.run_tasks(), 1);
    EXPECT_EQ(fakes.generation->generated, std::vector<BriefId>{brief});
    EXPECT_FALSE(fakes.generation->rewrites[0].has_value());
    EXPECT_EQ(fakes.publishing->published, std::vector<ArticleId>{ArticleId(42)});
    EXPECT_EQ(app.data_changed(), 2);
}

TEST_F(StoreTest, GenerateBrief_OnABriefBeingWritten_IsRefused) {
    SiteId site = add_site();
    BriefId brief = add_brief(site, "pending");
    ASSERT_TRUE(generate_brief(app, db, services, brief).ok());
    auto second = generate_brief(app, db, services, brief);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "This brief is already being written.");
    EXPECT_EQ(app.run_tasks(), 1);
    EXPECT_EQ(fakes.generation->generated.size(), 1u);
    EXPECT_TRUE(generate_brief(app, db, services, brief).ok()); // free again after the run
}

TEST_F(StoreTest, TheBundlesOwnGeneration_FailsABriefItCannotWriteInsteadOfLeavingItWriting) {
    SiteId site = add_site();
    BriefId brief = add_brief(site, "pending");
    auto own = std::make_shared<CoreServices>(); // the real run; no model key is set
    ASSERT_TRUE(generate_brief(app, db, own, brief).ok());
    app.run_tasks();
    Json row = one("SELECT status, error FROM briefs WHERE id=?1", {brief});
    EXPECT_EQ(row["status"], "failed");
    EXPECT_EQ(row["error"], "Anthropic API key missing (Settings)");
    EXPECT_FALSE(db->live_runs().is_live(brief));
    EXPECT_EQ(count("SELECT COUNT(*) FROM articles"), 0);
}

TEST_F(StoreTest, RunBriefTask_PublishesOnlyWhenTheDecisionAllows) {
    SiteId site = add_site();
    BriefId brief = add_brief(site);
    fakes.generation->run = [](Db&, BriefId) -> Result<ArticleId> { return ArticleId(7); };
    fakes.generation->decision = false;
    run_brief_task(app, *db, *services, brief, std::nullopt);
    EXPECT_TRUE(fakes.publishing->published.empty());
    fakes.generation->run = [](Db&, BriefId) -> Result<ArticleId> { return Error("model down"); };
    fakes.generation->decision = true;
    run_brief_task(app, *db, *services, brief, std::nullopt);
    EXPECT_TRUE(fakes.publishing->published.empty());
    EXPECT_EQ(fakes.generation->decisions.size(), 1u); // not asked after a failed run
    EXPECT_EQ(app.data_changed(), 2);
}

TEST_F(StoreTest, RunBriefTask_AThrowingRunStillAnnouncesTheChange) {
    SiteId site = add_site();
    BriefId brief = add_brief(site);
    fakes.generation->run = [](Db&, BriefId) -> Result<ArticleId> {
        throw std::runtime_error("bug");
    };
    run_brief_task(app, *db, *services, brief, std::nullopt);
    EXPECT_EQ(app.data_changed(), 1);
}

} // namespace
} // namespace qv::testing
