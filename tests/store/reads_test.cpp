// Reads on connections of their own (`Db::read`): one stored state each, every write committed
// before it began and none after, without the lock; writes refused; the kept counts equal to
// their rows while writers and readers run at once; the lock in their place while an end waits.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "store/store_fixture.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

int64_t read_number(Db::Locked& held, std::string_view sql,
                    const std::vector<SqlValue>& params = {}) {
    auto value = query_int(held, sql, params);
    EXPECT_TRUE(value.ok()) << sql << ": " << value.error();
    return value.ok() ? value->value_or(-1) : -1;
}

sqlite3* writer_handle(Db& db) {
    return db.lock().handle();
}

TEST_F(StoreTest, AReadSeesTheWritesCommittedBeforeItNoneAfterAndHoldsNoLock) {
    const SiteId site = add_site();
    add_brief(site, "pending", "Before");
    sqlite3* writer = writer_handle(*db);

    auto reading = db->read();
    EXPECT_NE(reading.handle(), writer) << "the read did not get a connection of its own";
    EXPECT_EQ(read_number(reading, "SELECT count(*) FROM briefs"), 1);

    // The lock is free while the read goes on: a write from another thread is committed.
    auto written = std::async(std::launch::async, [&] {
        auto held = db->lock();
        return execute(held,
                       "INSERT INTO briefs (site_id, title, focus_keyword, status) VALUES "
                       "(?1, 'During', 'k', 'pending')",
                       {site})
            .ok();
    });
    ASSERT_EQ(written.wait_for(10s), std::future_status::ready) << "the write waited for the read";
    EXPECT_TRUE(written.get());

    // The read still shows the state it began with, in every statement it runs.
    EXPECT_EQ(read_number(reading, "SELECT count(*) FROM briefs"), 1);
    EXPECT_EQ(read_number(reading, "SELECT n FROM status_counts WHERE kind='brief' AND "
                                   "status='pending'"),
              1);
}

TEST_F(StoreTest, ANewReadAfterAnAcknowledgedWriteSeesIt) {
    const SiteId site = add_site();
    { auto warm = db->read(); } // a read connection is open and idle
    for (int i = 1; i <= 3; ++i) {
        add_brief(site, "pending", "Brief " + std::to_string(i));
        auto reading = db->read();
        EXPECT_EQ(read_number(reading, "SELECT count(*) FROM briefs"), i);
    }
}

TEST_F(StoreTest, AReadConnectionRefusesEveryWrite) {
    const SiteId site = add_site();
    {
        auto reading = db->read();
        auto refused = execute(reading, "UPDATE sites SET name='Changed' WHERE id=?1", {site});
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().find("readonly"), std::string::npos) << refused.error();
    }
    EXPECT_EQ(one("SELECT name FROM sites WHERE id=?1", {site})["name"], "Site");
}

// An end kept in memory would be written and dropped while a read shows the stored row without
// it; so while one waits, a read holds the lock, which writes it first.
TEST_F(StoreTest, WhileAnEndWaitsAReadHoldsTheLockAndSeesItWritten) {
    const SiteId site = add_site();
    const BriefId brief = add_brief(site, "writing");
    sqlite3* writer = writer_handle(*db);
    KeptEnd end;
    end.table = "briefs";
    end.id = brief.value;
    end.shown = {{"status", "failed"}};
    end.sql = "UPDATE briefs SET status='failed' WHERE id=?1";
    end.params = {brief};
    db->kept_ends().keep(std::move(end));
    {
        auto reading = db->read();
        EXPECT_EQ(reading.handle(), writer);
        auto rows = query_json_rows(reading, "SELECT status FROM briefs WHERE id=?1", {brief});
        ASSERT_TRUE(rows.ok() && rows->size() == 1);
        EXPECT_EQ(rows->front()["status"], "failed");
    }
    EXPECT_FALSE(db->kept_ends().any());
    auto reading = db->read();
    EXPECT_NE(reading.handle(), writer) << "reads stay on the lock after the end was written";
}

using DbReadDeathTest = StoreTest;

TEST_F(DbReadDeathTest, ReadingWhileHoldingTheLockOrReadingTwiceAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::function<void()>> nested = {
        [&] {
            auto held = db->lock();
            auto reading = db->read();
        },
        [&] {
            auto reading = db->read();
            auto again = db->read();
        },
        [&] {
            auto reading = db->read();
            auto held = db->lock();
        },
    };
    for (size_t i = 0; i < nested.size(); ++i)
        EXPECT_DEATH(nested[i](), "not re-entrant") << "case " << i;
}

// Briefs and articles move between statuses, come and go on two writer threads while more
// readers than there are read connections compare the kept counts with the rows in one read.
TEST_F(StoreTest, KeptCountsEqualTheirRowsUnderConcurrentWritesAndReads) {
    const SiteId first = add_site("First");
    const SiteId second = add_site("Second");
    for (int i = 0; i < 40; ++i) {
        add_brief(i % 2 ? first : second, i % 3 ? "pending" : "approved");
        add_article(i % 2 ? first : second, i % 3 ? "draft" : "published");
    }
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    const auto writer = [&](int seed) {
        const char* brief_states[] = {"pending", "approved", "writing", "failed"};
        const char* article_states[] = {"draft", "published", "scheduled"};
        for (int round = 0; round < 300; ++round) {
            auto held = db->lock();
            const int64_t pick = 1 + (seed * 7 + round * 13) % 40;
            auto done = in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
                QV_TRY(execute(tx, "UPDATE briefs SET status=?1 WHERE id=?2",
                               {brief_states[(round + seed) % 4], pick}));
                QV_TRY(execute(tx, "UPDATE articles SET status=?1, quality_score=?2 WHERE id=?3",
                               {article_states[round % 3], static_cast<double>(round % 90), pick}));
                QV_TRY(execute(tx,
                               "INSERT INTO briefs (site_id, title, focus_keyword, status) VALUES "
                               "(?1, 'Extra', 'k', 'pending')",
                               {round % 2 ? first : second}));
                QV_TRY(execute(tx,
                               "DELETE FROM briefs WHERE id=(SELECT max(id) FROM briefs WHERE "
                               "title='Extra' AND id % 2 = ?1)",
                               {round % 2}));
                return Ok();
            });
            EXPECT_TRUE(done.ok()) << done.error();
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(writer, 1);
    threads.emplace_back(writer, 2);
    for (int r = 0; r < 8; ++r) {
        threads.emplace_back([&] {
            while (writing) {
                auto reading = db->read();
                for (const char* kind : {"brief", "article"}) {
                    const std::string table = std::string(kind) + "s";
                    auto kept = query_json_rows(reading,
                                                "SELECT site_id, status, n FROM status_counts "
                                                "WHERE kind=?1 AND n>0 ORDER BY site_id, status",
                                                {kind});
                    auto counted = query_json_rows(
                        reading, "SELECT site_id, status, count(*) AS n FROM " + table +
                                     " GROUP BY site_id, status ORDER BY site_id, status");
                    ASSERT_TRUE(kept.ok() && counted.ok());
                    EXPECT_EQ(*kept, *counted) << kind;
                }
                ++reads;
            }
        });
    }
    threads[0].join();
    threads[1].join();
    writing = false;
    for (size_t i = 2; i < threads.size(); ++i) threads[i].join();
    EXPECT_GT(reads.load(), 8);
}

} // namespace
} // namespace qv::testing
