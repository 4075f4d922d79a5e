// The overlap sweep: the walk against a naive reference that compares every candidate with
// every kept item, and the sweep over a store: what it cancels, logs, reports and counts, what
// it leaves alone, and that a cancel whose row did not change is not reported.

#include "links/overlap_sweep.h"

#include <gtest/gtest.h>

#include "links/overlap.h"
#include "links/overlap_fixtures.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// The walk as written: each candidate compared with every kept item, in keep order. Each item
// is tokenised once; the overlap tests show that this compares as the texts do.
std::vector<std::optional<size_t>> naive_duplicates(const std::vector<OverlapCandidate>& ordered) {
    // Prepared up front by index, so subjects[k] belongs to ordered[k] throughout the walk.
    std::vector<OverlapSubject> subjects;
    for (const OverlapCandidate& c : ordered)
        subjects.push_back(overlap_subject(c.focus_keyword, c.title));
    std::vector<std::optional<size_t>> out(ordered.size());
    // Holds indexes into ordered, in the order the items were kept. Only these can be named as the
    // original of a later item.
    std::vector<size_t> kept;
    for (size_t at = 0; at < ordered.size(); ++at) {
        for (size_t k : kept)
            if (compare_overlap(subjects[at], subjects[k].keyword, subjects[k].title).level ==
                OverlapLevel::Duplicate) {
                // The first kept match wins, even if a later kept item is more alike. Stopping
                // here is what fixes which title a cancelled brief is reported against.
                out[at] = k;
                break;
            }
        // A duplicate is not kept, so likeness does not pass on through it: an item that resembles
        // only a duplicate starts a group of its own.
        if (!out[at]) kept.push_back(at);
    }
    return out;
}

// Makes a candidate from just the fields the walk and the ordering look at. The title is empty by
// default, so most cases turn on the keyword alone.
OverlapCandidate item(std::string kind, int64_t id, std::string status, std::string keyword,
                      std::string title = "") {
    OverlapCandidate c;
    c.kind = std::move(kind);
    c.id = id;
    c.status = std::move(status);
    c.focus_keyword = std::move(keyword);
    c.title = std::move(title);
    return c;
}

TEST(OverlapSweepWalk, FindsTheSameDuplicatesAsComparingWithEveryKeptItem) {
    for (uint32_t seed : {1u, 7u, 2026u}) {
        SCOPED_TRACE(seed);
        // The walk keeps whichever item comes first, so the list is put in sweep order before
        // either version sees it.
        const auto ordered = sweep_order(random_candidates(3000, seed));
        const auto fast = sweep_duplicates(ordered);
        const auto naive = naive_duplicates(ordered);
        ASSERT_EQ(fast.size(), naive.size());
        size_t duplicates = 0;
        for (size_t i = 0; i < fast.size(); ++i) {
            // Compares optionals: both must agree on whether the item is a duplicate and also on
            // which kept item it duplicates.
            ASSERT_EQ(fast[i], naive[i]) << "candidate " << i << ": " << ordered[i].focus_keyword;
            duplicates += fast[i].has_value();
        }
        // The fixture is worth its name only when it has duplicates of every kind.
        EXPECT_GT(duplicates, 300u);
    }
}

TEST(OverlapSweepWalk, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<OverlapCandidate> ordered;
        // One entry per candidate: empty for a kept item, else the index of the kept item it
        // duplicates.
        std::vector<std::optional<size_t>> expected;
    };
    // Worked numbers: four words against the same four and one more give 4/5 = 0.8, a duplicate,
    // while three against four give 3/4 = 0.75, which is only close. Keywords without tokens have
    // index 0, and equal titles alone reach close at most, so neither "de guide" item is dropped.
    const std::vector<Case> cases = {
        {"no candidates", {}, {}},
        {"keywords without tokens are never duplicates, however alike",
         {item("planned", 1, "pending", "de guide", "Same"),
          item("planned", 2, "pending", "de guide", "Same")},
         {std::nullopt, std::nullopt}},
        {"equal sets in another order and case",
         {item("planned", 12, "pending", "beste koffiebonen"),
          item("planned", 15, "pending", "Koffiebonen BESTE")},
         {std::nullopt, 0}},
        {"index 0.8 exactly is a duplicate, 0.75 is not",
         {item("planned", 1, "pending", "aaa bbb ccc ddd"),
          item("planned", 2, "pending", "aaa bbb ccc ddd eee"),
          item("planned", 3, "pending", "fff ggg hhh"),
          item("planned", 4, "pending", "fff ggg hhh iii")},
         {std::nullopt, 0, std::nullopt, std::nullopt}},
        {"of several kept items the first kept is named",
         {item("planned", 1, "pending", "aaa bbb ccc ddd"),
          item("planned", 2, "pending", "aaa bbb ccc eee"),
          item("planned", 3, "pending", "aaa bbb ccc ddd eee")},
         {std::nullopt, std::nullopt, 0}},
        {"an item that duplicates is not kept: a third like only it is kept",
         {item("planned", 1, "pending", "aaa bbb ccc ddd"),
          item("planned", 2, "writing", "aaa bbb ccc ddd eee"),
          item("planned", 3, "pending", "bbb ccc ddd eee")},
         {std::nullopt, 0, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sweep_duplicates(c.ordered), c.expected);
        // The reference is held to the same expected lists, so that both versions cannot be wrong
        // in the same way unnoticed.
        EXPECT_EQ(naive_duplicates(c.ordered), c.expected);
    }
}

TEST(OverlapSweepWalk, OrdersPublishedThenOtherArticlesThenBriefsByIdWithin) {
    // The input is mixed on purpose. Article 4 comes before article 9 although one is "wp_draft"
    // and the other "draft": apart from published, an article's status does not affect its place.
    const auto ordered =
        sweep_order({item("planned", 3, "pending", "x"), item("article", 9, "draft", "x"),
                     item("article", 8, "published", "x"), item("planned", 1, "pending", "x"),
                     item("article", 2, "published", "x"), item("article", 4, "wp_draft", "x")});
    // Kind and id together name an item, because an article and a brief can have the same id.
    std::vector<std::pair<std::string, int64_t>> got;
    for (const auto& c : ordered) got.emplace_back(c.kind, c.id);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"article", 2},
                                                                 {"article", 8},
                                                                 {"article", 4},
                                                                 {"article", 9},
                                                                 {"planned", 1},
                                                                 {"planned", 3}}));
}

class OverlapSweepStore : public StoreTest {
protected:
    SiteId site(const std::string& settings = "{}") { return add_site("S", settings); }
    // The id is given by the test, since the lower id is kept among briefs and the expected
    // results depend on it. Without a topic the column is null.
    BriefId brief(SiteId s, int64_t id, const std::string& title, const std::string& keyword,
                  const std::string& status = "pending", std::optional<int64_t> topic = {}) {
        sql("INSERT INTO briefs (id, site_id, title, focus_keyword, status, topic_id) VALUES "
            "(?1, ?2, ?3, ?4, ?5, ?6)",
            {id, s, title, keyword, status, topic});
        return BriefId(id);
    }
    // An article written from a brief of its own (an article without a brief is no candidate).
    int64_t article(SiteId s, int64_t id, const std::string& title, const std::string& keyword,
                    const std::string& status, const std::string& brief_status = "published") {
        // The article's brief gets the id 1000 + id, clear of the small ids the tests give to
        // their own briefs. So article 2 belongs to brief 1002.
        brief(s, 1000 + id, title, keyword, brief_status);
        sql("INSERT INTO articles (id, site_id, brief_id, title, focus_keyword, status) VALUES "
            "(?1, ?2, ?3, ?4, ?5, ?6)",
            {id, s, 1000 + id, title, keyword, status});
        // The brief goes in first because the article refers to it; the link back can be set only
        // once the article's row exists.
        sql("UPDATE briefs SET article_id=?1 WHERE id=?2", {id, 1000 + id});
        return id;
    }
    int64_t topic(SiteId s) {
        sql("INSERT INTO topics (site_id, name) VALUES (?1, 'Koffie')", {s});
        return last_id();
    }
    Json brief_row(int64_t id) { return one("SELECT status, error FROM briefs WHERE id=?1", {id}); }
    // Messages in the order they were written, so that a test can check both the text and that
    // nothing was logged twice.
    std::vector<std::string> logs_of(int64_t brief_id) {
        std::vector<std::string> out;
        for (const Json& r :
             rows("SELECT message FROM logs WHERE brief_id=?1 ORDER BY id", {brief_id}))
            out.push_back(r["message"].get<std::string>());
        return out;
    }
    // Without a filter the sweep covers the sites in the store; with one it is limited to that
    // site.
    OverlapSweep sweep(std::optional<SiteId> filter = std::nullopt) {
        return overlap_sweep(*db, filter);
    }
    // Turns the counts into plain pairs that compare and print easily, and keeps their order,
    // which one test checks.
    static std::vector<std::pair<int64_t, int64_t>> counts(const OverlapSweep& s) {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const auto& t : s.rejected_topic_counts) out.emplace_back(t.topic_id, t.count);
        return out;
    }
};

TEST_F(OverlapSweepStore, ALaterPendingBriefWithTheSameWordsIsRejectedLoggedListedAndCounted) {
    const SiteId s = site();
    const int64_t t = topic(s);
    // Both keywords reduce to the same two tokens, so the index is 1.0. Brief 12 has the lower id
    // and is kept, which makes 15 the duplicate.
    brief(s, 12, "Beste koffiebonen", "beste koffiebonen", "pending", t);
    brief(s, 15, "Koffiebonen: de beste", "koffiebonen beste", "pending", t);

    const OverlapSweep done = sweep();

    // The reason stored with the brief names the kept item by its title, and the log line further
    // down repeats it behind a prefix.
    EXPECT_EQ(brief_row(15), (Json{{"status", "rejected"},
                                   {"error", "Skipped: duplicate of \"Beste koffiebonen\""}}));
    EXPECT_EQ(brief_status(BriefId(12)), "pending");
    EXPECT_EQ(logs_of(15), (std::vector<std::string>{
                               "overlap clean-up: Skipped: duplicate of \"Beste koffiebonen\""}));
    // The list names the cancelled title first and the kept title after the arrow. "live" is
    // present even when it is empty.
    EXPECT_EQ(done.report, (Json{{"cancelled", {"Koffiebonen: de beste → Beste koffiebonen"}},
                                 {"live", Json::array()}}));
    EXPECT_EQ(counts(done), (std::vector<std::pair<int64_t, int64_t>>{{t, 1}}));
    // The site is listed because a brief of it really changed; the tests below show the list empty
    // when no row did.
    EXPECT_EQ(done.changed_sites, (std::vector<SiteId>{s}));

    // The second sweep finds nothing: the rejected brief is no candidate any more.
    const OverlapSweep again = sweep();
    EXPECT_EQ(again.report["cancelled"], Json::array());
    EXPECT_TRUE(again.rejected_topic_counts.empty());
    EXPECT_TRUE(again.changed_sites.empty());
}

TEST_F(OverlapSweepStore, PublishedArticlesAreOnlyReportedAndPlannedDuplicatesOfThemCancelled) {
    const SiteId s = site(R"({"overlap_mode":"normal"})");
    // Both articles have the same keyword words. Article 3 has the lower id and is kept, so
    // article 5 is the duplicate, but as a published one it is reported and not cancelled.
    article(s, 3, "Koffie malen thuis", "koffie malen", "published");
    article(s, 5, "Malen van koffie", "malen koffie", "published");
    brief(s, 20, "Koffie malen: zo doe je dat", "Koffie Malen"); // no topic: not counted
    // Its words make it a duplicate as well, so only the status "writing" keeps it from being
    // rejected.
    brief(s, 21, "Koffie malen met de hand", "koffie malen", "writing");
    // Shares no keyword word with the others and keeps its status. The status "failed" alone does
    // not protect a brief: another test has a failed one rejected.
    brief(s, 22, "Iets anders", "thee zetten", "failed");

    const OverlapSweep done = sweep();

    // The live entry gives id and title of both articles, the kept one first. The cancelled list
    // below holds plain text.
    EXPECT_EQ(done.report["live"],
              (Json::array({{{"keep", {{"id", 3}, {"title", "Koffie malen thuis"}}},
                             {"duplicate", {{"id", 5}, {"title", "Malen van koffie"}}}}})));
    EXPECT_EQ(done.report["cancelled"],
              (Json::array({"Koffie malen: zo doe je dat → Koffie malen thuis"})));
    EXPECT_EQ(brief_status(BriefId(20)), "rejected");
    EXPECT_EQ(brief_status(BriefId(21)), "writing") << "a brief being written is left alone";
    EXPECT_EQ(brief_status(BriefId(22)), "failed");
    // The sweep leaves the row of a published article as it was.
    EXPECT_EQ(one("SELECT status FROM articles WHERE id=5")["status"], "published");
    EXPECT_TRUE(done.rejected_topic_counts.empty());
}

TEST_F(OverlapSweepStore, AnUnpublishedDuplicateRejectsItsBriefOnceAndOnlyFromReviewStatuses) {
    const SiteId s = site();
    // The published article comes first in sweep order, so both drafts below are compared with it
    // and count as duplicates. Their briefs differ in status, and that decides what happens to
    // each.
    article(s, 1, "Espresso zetten", "espresso zetten", "published");
    article(s, 2, "Zetten van espresso", "zetten espresso", "draft", "pending_approval");
    article(s, 4, "Espresso zetten thuis", "espresso zetten", "draft", "writing");

    const OverlapSweep first = sweep();
    EXPECT_EQ(first.report["cancelled"], (Json::array({"Zetten van espresso → Espresso zetten"})));
    // For an unpublished article the cancel falls on the brief it was written from, here 1000 + 2.
    EXPECT_EQ(brief_row(1002)["status"], "rejected");
    EXPECT_EQ(brief_row(1004)["status"], "writing");
    EXPECT_TRUE(logs_of(1004).empty()) << "nothing was cancelled, so nothing is logged";
    EXPECT_TRUE(first.rejected_topic_counts.empty()) << "an article's brief counts for no topic";

    // The draft stays a candidate; its brief is rejected already, so the next day's sweep does
    // not report it again.
    EXPECT_EQ(first.changed_sites, (std::vector<SiteId>{s}));
    const OverlapSweep second = sweep();
    EXPECT_EQ(second.report["cancelled"], Json::array());
    // Still the one line from the first sweep: a brief that is already rejected is not logged
    // again.
    EXPECT_EQ(logs_of(1002).size(), 1u);
    EXPECT_TRUE(second.changed_sites.empty());
}

TEST_F(OverlapSweepStore, ACancelWhoseUpdateFailsIsNeitherLoggedNorListedNorCounted) {
    const SiteId s = site();
    const int64_t t = topic(s);
    brief(s, 1, "Melk opschuimen", "melk opschuimen", "pending", t);
    brief(s, 2, "Opschuimen van melk", "opschuimen melk", "pending", t);
    // From here on, any update that sets a brief's status fails in SQLite and leaves the row as it
    // was. The briefs are already stored, and plain inserts would not fire this trigger anyway.
    sql("CREATE TRIGGER no_reject BEFORE UPDATE OF status ON briefs BEGIN "
        "SELECT RAISE(ABORT, 'read-only'); END");

    // The failed update must not escape as an error: the sweep still returns a result, and that
    // result has to say that nothing happened.
    const OverlapSweep done = sweep();

    EXPECT_EQ(brief_status(BriefId(2)), "pending");
    EXPECT_EQ(done.report["cancelled"], Json::array());
    EXPECT_TRUE(done.rejected_topic_counts.empty()) << "no replacement for a brief still planned";
    EXPECT_TRUE(logs_of(2).empty());
    // Brief 2 was found as a duplicate, but finding is not enough. The list of changed sites
    // follows the rows that were really updated.
    EXPECT_TRUE(done.changed_sites.empty());
}

TEST_F(OverlapSweepStore, SitesOffOrFilteredOutAreLeftAlone) {
    const SiteId off = site(R"({"overlap_mode":"off"})");
    const SiteId on = site();
    for (SiteId s : {off, on}) {
        // Ten ids per site keep the briefs of the two sites apart, because brief ids are shared by
        // the whole table.
        brief(s, s.value * 10, "Latte maken", "latte maken");
        brief(s, s.value * 10 + 1, "Maken van latte", "maken latte");
    }
    // A filter that matches neither site gives both lists empty. It runs first, so a filter that
    // was ignored would already cancel the brief that the last sweep must still find.
    EXPECT_EQ(sweep(SiteId(99)).report,
              (Json{{"cancelled", Json::array()}, {"live", Json::array()}}));
    // Naming a site in the filter does not override its mode "off".
    EXPECT_EQ(sweep(off).report["cancelled"], Json::array());
    EXPECT_EQ(sweep(on).report["cancelled"].size(), 1u);
    EXPECT_EQ(brief_status(BriefId(off.value * 10 + 1)), "pending");
    EXPECT_EQ(brief_status(BriefId(on.value * 10 + 1)), "rejected");
}

TEST_F(OverlapSweepStore, TopicsAreCountedOncePerTopicInTheOrderTheyFirstLostABrief) {
    const SiteId s = site();
    const int64_t a = topic(s), b = topic(s);
    // Brief 1 is kept and the other three are rejected in id order, from topics b, a and b. So b
    // comes first with 2 and a follows with 1, although a has the lower id.
    brief(s, 1, "Cold brew", "cold brew", "pending", a);
    brief(s, 2, "Brew cold", "brew cold", "pending", b);
    // Briefs waiting for approval and failed ones are rejected just as pending ones are.
    brief(s, 3, "Cold brew maken", "cold brew", "pending_approval", a);
    brief(s, 4, "Cold brew tips", "cold brew", "failed", b);
    EXPECT_EQ(counts(sweep()), (std::vector<std::pair<int64_t, int64_t>>{{b, 2}, {a, 1}}));
}

} // namespace
} // namespace qv::testing
