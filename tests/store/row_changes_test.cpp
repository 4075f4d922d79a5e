// The connection's log of changed rows, which the kept copies of the overlap control and the
// library's vector index rely on to see every write: made here, by triggers and cascades, and
// undone by a rollback or made by another connection.

#include "store/row_changes.h"

#include <sqlite3.h>

#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// Each test takes a mark of a watched table, makes changes, then asks the log which row ids
// changed since that mark. The answer has three forms: the ids in the order of the changes, an
// empty list when nothing changed, and `nullopt` when the log cannot tell, so that a kept copy
// must be read afresh. Both helpers take the lock for one call and let it go, because the lock is
// not re-entrant and the writes between the calls need it too.
class RowChangesTest : public StoreTest {
protected:
    RowChanges::Mark mark(WatchedTable table) {
        auto held = db->lock();
        return held.row_changes().mark(table);
    }
    std::optional<std::vector<int64_t>> since(WatchedTable table, RowChanges::Mark from) {
        auto held = db->lock();
        return held.row_changes().changed_since(table, from);
    }
};

using Rows = std::vector<int64_t>;

TEST_F(RowChangesTest, EveryInsertUpdateAndDeleteOfAWatchedTableIsListed) {
    SiteId site = add_site();
    // Taken after `add_site` and before the first brief, so the list compared below starts with
    // the insert of `a`.
    const auto start = mark(WatchedTable::Briefs);
    const auto articles_start = mark(WatchedTable::Articles);
    BriefId a = add_brief(site, "pending", "One", "one");
    BriefId b = add_brief(site, "pending", "Two", "two");
    sql("UPDATE briefs SET title='Uno' WHERE id=?1", {a});
    sql("UPDATE briefs SET notes='x' WHERE id=?1", {b}); // any column counts
    sql("UPDATE briefs SET title='none' WHERE id=-1");   // no row: nothing
    sql("DELETE FROM briefs WHERE id=?1", {a});
    // Ids are not merged: `a` stands three times, for its insert, its update and its delete, and
    // `b` twice. The update that matched no row adds nothing.
    EXPECT_EQ(since(WatchedTable::Briefs, start),
              (Rows{a.value, b.value, a.value, b.value, a.value}));
    // Other tables stay as they were, and a reader up to date gets nothing.
    EXPECT_EQ(since(WatchedTable::Articles, articles_start), Rows{});
    EXPECT_EQ(since(WatchedTable::Briefs, mark(WatchedTable::Briefs)), Rows{});

    // Emptying the table without a WHERE still lists each row (the table has triggers).
    const auto before_emptying = mark(WatchedTable::Briefs);
    sql("DELETE FROM briefs");
    // `b` alone is listed, since `a` was deleted before this mark was taken.
    EXPECT_EQ(since(WatchedTable::Briefs, before_emptying), Rows{b.value});
}

TEST_F(RowChangesTest, RowsDeletedByACascadeAreListed) {
    SiteId site = add_site();
    BriefId brief = add_brief(site);
    sql("INSERT INTO articles (site_id, title, focus_keyword) VALUES (?1,'A','a')", {site});
    const int64_t article = last_id();
    sql("INSERT INTO style_documents (site_id, name, kind) VALUES (?1,'Doc','knowledge')", {site});
    const int64_t document = last_id();
    sql("INSERT INTO document_chunks (document_id, site_id, chunk_index, content, embedding) "
        "VALUES (?1,?2,0,'text',x'00000000')",
        {document, site});
    const int64_t chunk = last_id();

    // The four marks come after the inserts, so whatever is listed later can come from the delete
    // alone.
    const auto briefs = mark(WatchedTable::Briefs);
    const auto articles = mark(WatchedTable::Articles);
    const auto documents = mark(WatchedTable::StyleDocuments);
    const auto chunks = mark(WatchedTable::DocumentChunks);
    // The statement names only `sites`; the rows of the four watched tables go through foreign
    // keys, and each must still reach the log.
    sql("DELETE FROM sites WHERE id=?1", {site});
    EXPECT_EQ(since(WatchedTable::Briefs, briefs), Rows{brief.value});
    EXPECT_EQ(since(WatchedTable::Articles, articles), Rows{article});
    EXPECT_EQ(since(WatchedTable::StyleDocuments, documents), Rows{document});
    EXPECT_EQ(since(WatchedTable::DocumentChunks, chunks), Rows{chunk});
}

TEST_F(RowChangesTest, ARollbackOrAnotherConnectionsCommitMeansReadAfresh) {
    SiteId site = add_site();
    const auto before = mark(WatchedTable::Briefs);
    {
        // The lock is held through the whole transaction, so the log is asked through `tx` inside
        // it; the helper `since` would take the lock a second time and abort.
        auto held = db->lock();
        auto undone = in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
            QV_TRY(execute(tx,
                           "INSERT INTO briefs (site_id, title, focus_keyword) VALUES (?1,'T','k')",
                           {site}));
            // Seen while the transaction runs...
            auto seen = tx.row_changes().changed_since(WatchedTable::Briefs, before);
            EXPECT_TRUE(seen && seen->size() == 1);
            // Returning an error makes `in_transaction` roll back, which takes away the insert
            // just seen in the log.
            return Error("undo");
        });
        EXPECT_FALSE(undone.ok());
    }
    // ...but gone again: whoever read it must read afresh.
    EXPECT_EQ(since(WatchedTable::Briefs, before), std::nullopt);

    // The old mark stays useless after the rollback, but a new one works at once: nothing has
    // changed since, so the answer is an empty list and not `nullopt`.
    const auto now = mark(WatchedTable::Briefs);
    EXPECT_EQ(since(WatchedTable::Briefs, now), Rows{});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "quorvane.db").c_str(), &other), SQLITE_OK);
    // The write goes past `Db` and touches `sites`, yet the answer for briefs becomes unknown as
    // well. The assertion also guards the path: a wrong file name would open an empty database,
    // where this update fails.
    ASSERT_EQ(sqlite3_exec(other, "UPDATE sites SET name='Renamed'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(since(WatchedTable::Briefs, now), std::nullopt);
    EXPECT_EQ(since(WatchedTable::Briefs, mark(WatchedTable::Briefs)), Rows{});
}

TEST_F(RowChangesTest, TooManyChangesOrAMarkOfAnotherConnectionAreNotKnown) {
    SiteId site = add_site();
    const auto before = mark(WatchedTable::Briefs);
    // Fills the log to its limit exactly: `k_kept` changes are still answered in full, and the one
    // brief added after that makes the old mark unanswerable.
    for (size_t i = 0; i < RowChanges::k_kept; ++i) add_brief(site);
    auto all = since(WatchedTable::Briefs, before);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), RowChanges::k_kept);
    add_brief(site);
    EXPECT_EQ(since(WatchedTable::Briefs, before), std::nullopt);

    // Declared before the store opened in it, so it is destroyed after that store.
    TempFolder elsewhere;
    auto second = open_store(elsewhere.path(), clock);
    ASSERT_TRUE(second.ok()) << second.error();
    RowChanges::Mark theirs;
    {
        auto held = (*second)->lock();
        theirs = held.row_changes().mark(WatchedTable::Briefs);
    }
    // Both marks are for briefs, but this one was made by the other store's connection, and its
    // position means nothing in this log.
    EXPECT_EQ(since(WatchedTable::Briefs, theirs), std::nullopt);
}

} // namespace
} // namespace qv::testing
