// The candidates of a site as loaded from its articles and briefs, and the writing prompt's block
// of the closest ones.

#include "links/overlap_candidates.h"

#include <sqlite3.h>

#include "platform/text.h"
#include "records/text_filters.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// Checks how the articles and open briefs of a site become overlap candidates, and what is done
// with them afterwards. The store tests write rows with SQL, read them back through
// `overlap_candidates`, and then hold two faster ways to find the closest candidate, a row-by-row
// read and a kept index, against a slower reference answer. The later tests need no database: they
// feed JSON or hand-made candidates to the reader, the scorer and the prompt block. Header and
// marker are spelled out here in full, so a change of wording in the prompt fails a test.
const std::string k_header =
    "OTHER ARTICLES ON THIS WEBSITE (published or planned). This article must have its own "
    "search goal and angle and must not repeat theirs. When one of their subjects comes up, give "
    "it two to four sentences and refer on (internal link), never a full section:\n";
const std::string k_marker = "  <- TOO CLOSE: leave its main angle entirely to that article";

// kind:id:brief_id(or -):status:title:keyword, one text per candidate, for whole-list checks.
std::vector<std::string> described(const std::vector<OverlapCandidate>& candidates) {
    // Secondary keywords are left out of the text, so tests that care about them compare them
    // separately.
    std::vector<std::string> out;
    for (const auto& c : candidates)
        out.push_back(c.kind + ":" + std::to_string(c.id) + ":" +
                      (c.brief_id ? std::to_string(c.brief_id->value) : "-") + ":" + c.status +
                      ":" + c.title + ":" + c.focus_keyword);
    return out;
}

// Adds article rows and a locked load to the store fixture; sites and briefs come from the base
// class.
class OverlapCandidatesTest : public StoreTest {
protected:
    // The defaults give a draft with an empty JSON list of secondary keywords, so a test names
    // only what it is about. A brief of `std::nullopt` makes an article that belongs to no brief,
    // shown as "-" by `described`.
    int64_t article(SiteId site, std::optional<int64_t> brief, std::string title,
                    std::string keyword, std::string status = "draft",
                    std::string secondary = "[]") {
        sql("INSERT INTO articles (site_id, brief_id, title, focus_keyword, status, "
            "secondary_keywords) VALUES (?1,?2,?3,?4,?5,?6)",
            {site, SqlValue(brief), title, keyword, status, secondary});
        return last_id();
    }
    // Takes the lock for this one read and gives it back on return, so it is meant for places
    // where the test does not hold the lock itself.
    std::vector<OverlapCandidate> load(SiteId site, std::optional<BriefId> exclude) {
        auto held = db->lock();
        return overlap_candidates(held, site, exclude);
    }
};

// Each row that must stay out has its own reason: a rejected status, an empty keyword, another
// site, or the excluded brief. Its title says which, so a failing list comparison explains itself.
TEST_F(OverlapCandidatesTest, ArticlesThenOpenBriefs_ExcludedBriefAndItsArticleLeftOut) {
    SiteId site = add_site();
    SiteId other = add_site("Other");
    BriefId open = add_brief(site, "pending", "Open brief", "open");
    BriefId writing = add_brief(site, "writing", "Being written", "writing kw");
    BriefId excluded = add_brief(site, "failed", "Excluded brief", "excluded");
    BriefId written = add_brief(site, "approved", "Written brief", "written");
    add_brief(site, "rejected", "Rejected brief", "rejected");
    add_brief(site, "pending", "No keyword brief", "");
    add_brief(other, "pending", "Other site's brief", "elsewhere");
    int64_t of_excluded = article(site, excluded.value, "From the excluded brief", "x");
    int64_t without_brief = article(site, std::nullopt, "Imported article", "imported");
    int64_t of_written = article(site, written.value, "From the written brief", "w", "published");
    article(site, std::nullopt, "No keyword article", "");
    article(other, std::nullopt, "Other site's article", "elsewhere");
    // Links the approved brief to its article. From then on the article alone speaks for the pair;
    // a "planned" entry for the same subject would count it twice.
    sql("UPDATE briefs SET article_id=?1 WHERE id=?2", {of_written, written});

    auto id = [](auto v) { return std::to_string(v); };
    // Articles come in the order of their ids, whatever their status: the draft was inserted
    // before the published one.
    const std::vector<std::string> articles_without_excluded = {
        "article:" + id(without_brief) + ":-:draft:Imported article:imported",
        "article:" + id(of_written) + ":" + id(written.value) +
            ":published:From the written brief:w",
    };
    const std::vector<std::string> open_briefs = {
        "planned:" + id(open.value) + ":" + id(open.value) + ":pending:Open brief:open",
        "planned:" + id(writing.value) + ":" + id(writing.value) +
            ":writing:Being written:writing kw",
    };

    // The whole list is compared, so a wrong order or an extra row fails as surely as a missing
    // one.
    std::vector<std::string> expected = articles_without_excluded;
    expected.insert(expected.end(), open_briefs.begin(), open_briefs.end());
    EXPECT_EQ(described(load(site, excluded)), expected);

    // Without an excluded brief every article with a keyword takes part, the one without a
    // brief included, and so does every open brief.
    expected = {"article:" + id(of_excluded) + ":" + id(excluded.value) +
                ":draft:From the excluded brief:x"};
    expected.insert(expected.end(), articles_without_excluded.begin(),
                    articles_without_excluded.end());
    expected.insert(expected.end(), open_briefs.begin(), open_briefs.end());
    // At this point the list holds three articles and two briefs, so `begin() + 5` is its end. The
    // failed brief belongs there because it was added after the pending and the writing one; its
    // status shows that a failed brief still counts as open.
    expected.insert(expected.begin() + 5, "planned:" + id(excluded.value) + ":" +
                                              id(excluded.value) +
                                              ":failed:Excluded brief:excluded");
    EXPECT_EQ(described(load(site, std::nullopt)), expected);

    // A site id without rows gives an empty list, not a failure.
    EXPECT_TRUE(load(SiteId(999), std::nullopt).empty());
}

// Guards a trap of SQL: comparing a NULL `brief_id` with `<>` gives NULL, not true, so a plain
// condition would drop articles without a brief as soon as some brief is excluded. Here the
// article must remain (1 candidate), and without the exclusion the brief joins it (2).
TEST_F(OverlapCandidatesTest, ArticleWithoutBriefStaysWhateverBriefIsExcluded) {
    SiteId site = add_site();
    article(site, std::nullopt, "Imported", "imported");
    BriefId brief = add_brief(site, "pending", "New", "new");
    EXPECT_EQ(described(load(site, brief)).size(), 1u);
    EXPECT_EQ(described(load(site, std::nullopt)).size(), 2u);
}

// The closest candidate read row by row (with remembered token sets) is the one that
// pick_closest_article finds in the whole list: strongest verdict first, higher score next, and
// of two equal ones the later, also across the articles-then-briefs boundary.
TEST_F(OverlapCandidatesTest, ClosestReadRowByRowIsTheClosestOfTheWholeList) {
    SiteId site = add_site();
    BriefId excluded = add_brief(site, "pending", "Best coffee beans", "best coffee beans");
    article(site, excluded.value, "Best coffee beans ranked", "coffee beans best");
    article(site, std::nullopt, "Grinding coffee at home", "coffee grinder");
    // Same title and same words as the row before, in another order, so the two score alike and
    // only their position can decide.
    article(site, std::nullopt, "Grinding coffee at home", "grinder coffee");
    add_brief(site, "writing", "Grinding coffee at home", "manual coffee grinder");
    add_brief(site, "pending", "Beste koffiebonen", "koffiebonen beste");
    // Matches the first subject word for word, but a rejected brief takes no part, so it must
    // never be the answer.
    add_brief(site, "rejected", "Best coffee beans", "best coffee beans");

    const std::vector<std::pair<std::string, std::string>> subjects = {
        {"best coffee beans", "The best coffee beans"}, // the excluded brief's article, or none
        {"coffee grinder", "Grinding coffee at home"},  // two duplicates, the later one wins
        {"hand grinder", "Grinding coffee at home"},    // close by title to three, a brief last
        {"beste koffiebonen", "Koffie"},                // a duplicate of a planned brief
        {"tea", "Green tea"},                           // nothing close
    };
    // One memo serves all subjects and both exclusions. Token sets remembered in an earlier round
    // are used again in later ones, and a set kept for the wrong row would show as a different
    // answer.
    OverlapTokenMemo memo;
    for (std::optional<BriefId> exclude : {std::optional<BriefId>(), std::optional(excluded)}) {
        const auto candidates = load(site, exclude);
        for (const auto& [keyword, title] : subjects) {
            SCOPED_TRACE(keyword + (exclude ? " (brief excluded)" : ""));
            // The reference answer: every loaded candidate is compared afresh, without the memo.
            auto expected = pick_closest_article(candidates, [&](const OverlapCandidate& c) {
                return compare_overlap(keyword, title, c);
            });
            // Declared outside the inner block so that it outlives the lock, which must be free
            // again before the next round calls `load`.
            std::optional<ClosestOverlap> got;
            {
                auto held = db->lock();
                got = closest_overlap_candidate(held, site, exclude,
                                                overlap_subject(keyword, title), memo);
            }
            // Must stop the test on a difference, because the lines below dereference both sides.
            ASSERT_EQ(got.has_value(), expected.has_value());
            if (!got) continue;
            EXPECT_EQ(described({got->candidate}), described({*expected->article}));
            EXPECT_EQ(got->verdict.level, expected->verdict.level);
            EXPECT_DOUBLE_EQ(got->verdict.score, expected->verdict.score);
        }
    }
    // The subjects above do reach every kind of answer.
    auto held = db->lock();
    // The title "x" matches nothing, which leaves the keywords to decide. Both articles have
    // exactly the words coffee and grinder, while the brief "manual coffee grinder" has one more,
    // so the tie is between the articles and the later one, "grinder coffee", wins.
    auto tie = closest_overlap_candidate(held, site, std::nullopt,
                                         overlap_subject("coffee grinder", "x"), memo);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->candidate.focus_keyword, "grinder coffee");
    auto planned = closest_overlap_candidate(held, site, std::nullopt,
                                             overlap_subject("beste koffiebonen", "Koffie"), memo);
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->candidate.kind, "planned");
    // Shows that the memo really took part; if it stayed empty, the comparisons above would say
    // nothing about remembered sets.
    EXPECT_GT(memo.size(), 0u);
}

// The kept index answers what reading every row answers, after each kind of change a writer can
// make: new rows, changed keywords, titles, statuses and sites, a brief that gets its article,
// deletions (also by a cascade), a rolled-back transaction, another connection's commit, and
// more changes at once than the log keeps.
TEST_F(OverlapCandidatesTest, KeptIndexFollowsEveryChangeOfTheRows) {
    SiteId site = add_site();
    SiteId other = add_site("Other");
    BriefId brief = add_brief(site, "pending", "Best coffee beans", "best coffee beans");
    const int64_t written = article(site, brief.value, "Best coffee beans ranked", "coffee beans");
    article(site, std::nullopt, "Grinding coffee at home", "coffee grinder");
    BriefId planned = add_brief(site, "pending", "Beste koffiebonen", "koffiebonen beste");
    add_brief(other, "pending", "Grinding coffee at home", "coffee grinder");

    const std::vector<std::pair<std::string, std::string>> subjects = {
        {"best coffee beans", "The best coffee beans"},
        {"coffee grinder", "Grinding coffee at home"},
        {"beste koffiebonen", "Koffie"},
        {"café crème", "Café crème thuis"},
        {"tea", "Green tea"},
    };
    // A single index lives through all the steps. Making a new one per step would only test the
    // first read, not how it catches up with changes.
    OverlapIndex index;
    // Counts the comparisons in which a candidate was found, so that the test cannot pass on two
    // readers that both find nothing.
    int answers = 0;
    // Asks both readers the same 20 questions per step: 2 sites, with and without the excluded
    // brief, 5 subjects. A failing ASSERT in here leaves only this lambda, so the later steps
    // still run and report under their own names.
    auto agree = [&](const std::string& step) {
        SCOPED_TRACE(step);
        for (SiteId s : {site, other})
            for (std::optional<BriefId> exclude : {std::optional<BriefId>(), std::optional(brief)})
                for (const auto& [keyword, title] : subjects) {
                    SCOPED_TRACE(keyword);
                    // Held over both reads, so that no write can come between the reference and
                    // the index's answer.
                    auto held = db->lock();
                    const OverlapSubject subject = overlap_subject(keyword, title);
                    // Fresh for each question, unlike in the test above: the reference must depend
                    // on nothing but the rows as they are now.
                    OverlapTokenMemo memo;
                    auto expected = closest_overlap_candidate(held, s, exclude, subject, memo);
                    auto got = index.closest(held, s, exclude, subject);
                    // The index can fail as well as find nothing, so the error is ruled out first
                    // and the optional inside is looked at next.
                    ASSERT_TRUE(got.ok()) << got.error();
                    ASSERT_EQ(got->has_value(), expected.has_value());
                    if (!expected) continue;
                    ++answers;
                    EXPECT_EQ(described({(*got)->candidate}), described({expected->candidate}));
                    // `described` does not show these, and an index that refreshed only titles and
                    // keywords would otherwise go unnoticed.
                    EXPECT_EQ((*got)->candidate.secondary_keywords,
                              expected->candidate.secondary_keywords);
                    EXPECT_EQ((*got)->verdict.level, expected->verdict.level);
                    // Exact equality, without the small tolerance of `EXPECT_DOUBLE_EQ`: the index
                    // must arrive at the very same number.
                    EXPECT_EQ((*got)->verdict.score, expected->verdict.score);
                }
    };
    agree("first read");
    // Both sites were asked about, so the index now keeps both, and each step below must reach the
    // right one.
    EXPECT_EQ(index.sites_kept(), 2u);

    add_brief(site, "pending", "Café crème thuis maken", "café crème");
    agree("a new brief");
    sql("UPDATE articles SET focus_keyword='grinder coffee', secondary_keywords='[\"burr\"]' "
        "WHERE id=?1",
        {written});
    agree("a changed keyword");
    // Title and status change together, and the next step restores only the status. The brief must
    // then return under its new title "Koffie", not with what the index knew of it before.
    sql("UPDATE briefs SET title='Koffie', status='rejected' WHERE id=?1", {planned});
    agree("a rejected brief");
    sql("UPDATE briefs SET status='pending' WHERE id=?1", {planned});
    agree("taken back");
    // One changed row touches two sites: it has to vanish from the first and turn up in the other.
    sql("UPDATE briefs SET site_id=?1 WHERE id=?2", {other, planned});
    agree("moved to the other site");
    sql("UPDATE briefs SET article_id=?1 WHERE id=?2", {written, planned});
    agree("the brief got its article");
    // The row still exists but is no candidate any more, so the index must drop it on an update,
    // not just on a deletion.
    sql("UPDATE articles SET focus_keyword='' WHERE id=?1", {written});
    agree("an article without a keyword");
    sql("DELETE FROM articles WHERE id=?1", {written});
    agree("a deleted article");
    {
        auto held = db->lock();
        // Returning an error makes `in_transaction` roll back. The index is asked in between, so
        // it has taken in a brief that is gone a moment later and must forget it again.
        auto undone = in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
            QV_TRY(execute(tx,
                           "INSERT INTO briefs (site_id, title, focus_keyword) VALUES "
                           "(?1,'Green tea','tea')",
                           {site}));
            // Reads through `tx`, the connection with the open transaction, which can see its own
            // uncommitted row.
            auto seen = index.closest(tx, site, std::nullopt, overlap_subject("tea", "Green tea"));
            EXPECT_TRUE(seen.ok() && seen->has_value()); // seen inside the transaction
            return Error("undo");
        });
        EXPECT_FALSE(undone.ok());
    }
    agree("a rolled-back brief");
    // A plain SQLite handle on the same database file. What it writes does not pass through `db`,
    // so the index has to notice the change in some other way than by seeing the statement.
    sqlite3* second = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "quorvane.db").c_str(), &second), SQLITE_OK);
    // Runs outside a transaction, so SQLite commits it at once. The site id is written out as 1,
    // which counts on the first site of a fresh store getting that id.
    ASSERT_EQ(sqlite3_exec(second,
                           "INSERT INTO briefs (site_id, title, focus_keyword) VALUES "
                           "(1, 'Green tea', 'tea')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(second);
    agree("a brief written by another connection");
    // The index is not asked during the loop, so all the changes pile up, ten more than `k_kept`.
    // The log alone can then no longer tell the index everything it missed.
    for (size_t i = 0; i < RowChanges::k_kept + 10; ++i)
        add_brief(site, "pending", "Grinding coffee " + std::to_string(i),
                  "grinder " + std::to_string(i));
    agree("more changes than the log keeps");
    sql("DELETE FROM sites WHERE id=?1", {other});
    agree("the other site deleted");
    // With 13 steps of 20 questions there are 260 comparisons; more than 40 of them must have
    // found a candidate.
    EXPECT_GT(answers, 40);
}

TEST_F(OverlapCandidatesTest, SecondaryKeywordsAreAListOfTextsOrEmpty) {
    // The rule behind the cases is all or nothing: the text must be one complete JSON array of
    // strings, or the result is empty. So `["burr",1]` does not give "burr", and neither a
    // trailing comma nor text after the list is forgiven. Blanks around the list are allowed, and
    // escapes are decoded, so `\\` becomes a single backslash.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"(["burr","hand grinder"])", {"burr", "hand grinder"}},
        {R"([ "\u00e9t\"e" ])", {"\u00e9t\"e"}},
        {"[]", {}},
        {"{oops", {}},
        {R"(["burr",1])", {}},
        {R"("burr")", {}},
        {R"({"a":"b"})", {}},
        {"", {}},
        {" \t[ \"caf\u00e9\" ,\n\"b\" ]\r\n", {"caf\u00e9", "b"}},
        {R"(["a\u00e9", "\\"])", {"a\u00e9", "\\"}},
        {R"(["a"] x)", {}},
        {R"(["a",])", {}},
        {R"(["a")", {}},
        {R"(["a" "b"])", {}},
        {"[\"a\tb\"]", {}},             // a raw control character
        {"[\"caf\xff\"]", {}},          // an ill-formed byte
        {"\xef\xbb\xbf[\"a\"]", {"a"}}, // a byte order mark before the list
    };
    SiteId site = add_site();
    for (const auto& [stored, keywords] : cases) {
        // Empties both tables so that each round loads exactly one article and one brief.
        sql("DELETE FROM articles");
        sql("DELETE FROM briefs");
        article(site, std::nullopt, "Article", "kw", "draft", stored);
        add_brief(site, "pending", "Brief", "kw");
        // The brief gets the same text as the article, so both kinds of row are held to the same
        // rule.
        sql("UPDATE briefs SET secondary_keywords=?1", {stored});
        auto loaded = load(site, std::nullopt);
        ASSERT_EQ(loaded.size(), 2u) << stored;
        // Articles are loaded before briefs, so index 0 is the article and index 1 the brief.
        EXPECT_EQ(loaded[0].secondary_keywords, keywords) << stored;
        EXPECT_EQ(loaded[1].secondary_keywords, keywords) << stored;
    }
}

TEST(ReadOverlapCandidate, MissingAndMistypedMembers) {
    // A planned candidate is itself a brief, so its `brief_id` is taken from its own id; an
    // article, tested next, gets one only from a `brief_id` member.
    OverlapCandidate planned = read_overlap_candidate(Json{{"id", 7}, {"title", "A"}}, "planned");
    EXPECT_EQ(planned.kind, "planned");
    EXPECT_EQ(planned.id, 7);
    EXPECT_EQ(planned.brief_id, BriefId(7));
    EXPECT_EQ(planned.title, "A");
    EXPECT_EQ(planned.focus_keyword, "");
    EXPECT_EQ(planned.status, "");
    EXPECT_TRUE(planned.secondary_keywords.empty());

    OverlapCandidate article = read_overlap_candidate(Json{{"id", 7}, {"title", "A"}}, "article");
    EXPECT_FALSE(article.brief_id.has_value());

    // Members of the wrong type count as missing and are not converted: the floating-point 5.0
    // gives id 0 rather than 5, and the text "3" gives no brief.
    OverlapCandidate odd = read_overlap_candidate(Json{{"id", 5.0},
                                                       {"brief_id", "3"},
                                                       {"status", 1},
                                                       {"title", nullptr},
                                                       {"focus_keyword", Json::array()},
                                                       {"secondary_keywords", Json::array()}},
                                                  "article");
    EXPECT_EQ(odd.id, 0);
    EXPECT_FALSE(odd.brief_id.has_value());
    EXPECT_EQ(odd.status, "");
    EXPECT_EQ(odd.title, "");
    EXPECT_EQ(odd.focus_keyword, "");
    EXPECT_TRUE(odd.secondary_keywords.empty());

    EXPECT_EQ(read_overlap_candidate(Json{{"id", 9}, {"brief_id", 4}}, "article").brief_id,
              BriefId(4));
    // An unreadable id becomes 0, and the brief id of a planned candidate follows it, so it is
    // `BriefId(0)` and not empty.
    EXPECT_EQ(read_overlap_candidate(Json{{"id", "9"}}, "planned").brief_id, BriefId(0));
}

// Id, status and secondary keywords keep their defaults; the lines of the prompt show only title
// and keyword.
OverlapCandidate candidate(std::string kind, std::string title, std::string keyword) {
    OverlapCandidate c;
    c.kind = std::move(kind);
    c.title = std::move(title);
    c.focus_keyword = std::move(keyword);
    return c;
}

// Scores are shared words divided by all different words. "alpha bravo" against "alpha bravo
// charlie delta" shares 2 of 4, which is 0.5, and against "alpha zulu" 1 of 3.
TEST(OverlapPromptBlock, ThirtyCandidates_TheTwentyFiveClosestUnderTheHeader) {
    // Against "alpha bravo": one planned brief with the same keyword (1), one article at
    // exactly 0.5, an article and a planned brief at 1/3, and 26 that share nothing.
    std::vector<OverlapCandidate> candidates = {
        candidate("article", "Half", "alpha bravo charlie delta"),
        candidate("article", "Third article", "alpha zulu"),
    };
    for (int i = 3; i <= 14; ++i)
        candidates.push_back(
            candidate("article", "A" + std::to_string(i), "filler" + std::to_string(i)));
    // The best match stands fifteenth in the input, behind all the articles, so it can lead the
    // block only if the list is sorted by score.
    candidates.push_back(candidate("planned", "Same", "bravo alpha"));
    candidates.push_back(candidate("planned", "Third planned", "alpha yankee"));
    for (int i = 3; i <= 16; ++i)
        candidates.push_back(
            candidate("planned", "P" + std::to_string(i), "filler" + std::to_string(100 + i)));
    ASSERT_EQ(candidates.size(), 30u);

    const std::string block = overlap_prompt_block(candidates, "alpha bravo", "Something else");
    ASSERT_TRUE(block.starts_with(k_header));
    EXPECT_EQ(code_point_count(k_header), 255u);
    EXPECT_EQ(code_point_count(k_marker), 61u);
    // Line breaks stand between the lines only, so whoever adds text after the block has to supply
    // its own.
    EXPECT_FALSE(block.ends_with("\n"));

    std::vector<std::string> expected = {
        "- Same (keyword: bravo alpha)" + k_marker,
        "- Half (keyword: alpha bravo charlie delta)" + k_marker,
        "- Third article (keyword: alpha zulu)",
        "- Third planned (keyword: alpha yankee)",
    };
    // Equal scores keep their input order, so the twelve unrelated articles come before the
    // unrelated briefs.
    for (int i = 3; i <= 14; ++i)
        expected.push_back("- A" + std::to_string(i) + " (keyword: filler" + std::to_string(i) +
                           ")");
    // Four matches and twelve articles leave room for nine briefs, P3 to P11; P12 to P16 fall off
    // the end.
    for (int i = 3; i <= 11; ++i)
        expected.push_back("- P" + std::to_string(i) + " (keyword: filler" +
                           std::to_string(100 + i) + ")");
    ASSERT_EQ(expected.size(), 25u);
    std::string joined;
    for (size_t i = 0; i < expected.size(); ++i) joined += (i ? "\n" : "") + expected[i];
    EXPECT_EQ(block, k_header + joined);
}

// An empty list gives an empty text, without a header that announces nothing. A score of zero is
// no reason to leave a candidate out, it merely goes unmarked.
TEST(OverlapPromptBlock, NoCandidatesGiveNoBlock_ZeroScoresAreStillListed) {
    EXPECT_EQ(overlap_prompt_block({}, "alpha", "Alpha"), "");
    EXPECT_EQ(overlap_prompt_block({candidate("planned", "Unrelated", "zulu")}, "alpha", "Alpha"),
              k_header + "- Unrelated (keyword: zulu)");
}

TEST(OverlapPromptBlock, LinesAreMarkedFromAScoreOfOneHalf) {
    const OverlapCandidate below = candidate("article", "Below", "b");
    const OverlapCandidate half = candidate("planned", "Half", "h");
    const OverlapCandidate high = candidate("article", "High", "x");
    const OverlapCandidate tie = candidate("planned", "Tie", "t");
    // The pairs point at the four constants above and do not own them. 0.4999 and 0.5 lie on
    // either side of the marking limit, and Half stands before Tie to show that equal scores keep
    // their order.
    const std::vector<ScoredCandidate> scored = {
        {0.4999, &below}, {0.5, &half}, {0.9, &high}, {0.5, &tie}};
    EXPECT_EQ(overlap_lines(scored, 25),
              (std::vector<std::string>{"- High (keyword: x)" + k_marker,
                                        "- Half (keyword: h)" + k_marker,
                                        "- Tie (keyword: t)" + k_marker, "- Below (keyword: b)"}));
    // The limit applies after sorting: High is third in the input and is still the one that
    // remains.
    EXPECT_EQ(overlap_lines(scored, 1), std::vector<std::string>{"- High (keyword: x)" + k_marker});
    EXPECT_TRUE(overlap_lines(scored, 0).empty());

    const std::vector<OverlapCandidate> list = {candidate("article", "T", "zulu"),
                                                candidate("planned", "U", "alpha")};
    // Scoring alone does not sort: the pairs follow the list, 0 before 1, and point into it, so
    // the list must outlive them.
    auto pairs = score_overlap_candidates(list, "alpha", "");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, 0.0);
    EXPECT_EQ(pairs[0].second, &list[0]);
    EXPECT_EQ(pairs[1].first, 1.0);
    EXPECT_EQ(pairs[1].second, &list[1]);
}

} // namespace
} // namespace qv::testing
