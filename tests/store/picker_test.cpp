// The next-brief picker in both modes, on a manual clock.

#include <cstdlib>
#include <ctime>

#include "store/picker.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

TimePoint at(const char* rfc3339) {
    return *parse_rfc3339(rfc3339);
}

// The constructor adds one active site, and brief() uses it unless told otherwise. pick() only
// asks for the next brief; the tests change statuses and start times themselves through SQL.
class PickerTest : public StoreTest {
protected:
    PickerTest() {
        // SQLite's 'localtime' follows the C library; the clock's offset is 0 to match.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        site = add_site("S");
    }
    // Status and start time are left to the table's defaults, so a new brief is ready to be picked
    // and does not count as started. Passing nullopt for the date makes it undated.
    BriefId brief(std::optional<std::string> scheduled, std::string type = "general",
                  std::optional<SiteId> on_site = std::nullopt) {
        sql("INSERT INTO briefs (site_id, title, focus_keyword, article_type, scheduled_at) "
            "VALUES (?1,'t','k',?2,?3)",
            {on_site.value_or(site), type, SqlValue(scheduled)});
        return BriefId(last_id());
    }
    // A plain insert, so call it at most once in a test: the key is unique and a second row would
    // conflict.
    void daily() { sql("INSERT INTO settings (key, value) VALUES ('schedule_mode', 'daily')"); }
    std::optional<BriefId> pick(int64_t lead_days = 7) { return pick_next_brief(*db, lead_days); }
    SiteId site;
};

// Text that is not entirely a sign and digits falls back to 7: blanks are not trimmed and "5 days"
// is not cut down to 5. A number outside 64 bits also gives 7 and is not clamped to the nearest
// limit.
TEST(ParseLeadDays, OnlyASignAndDigitsWithin64Bits) {
    const std::vector<std::pair<std::optional<std::string>, int64_t>> cases = {
        {"14", 14},
        {"+3", 3},
        {"-2", -2},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 7},
        {"1234567890123456789012345", 7},
        {" 5", 7},
        {"5 days", 7},
        {"", 7},
        {"+", 7},
        {"-", 7},
        {"1.5", 7},
        {std::nullopt, 7},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_lead_days(text), expected) << text.value_or("<none>");
}

TEST_F(PickerTest, Ahead_PillarFirstThenUndatedThenByDateThenId) {
    clock.set_utc(at("2026-03-05T10:00:00Z"));
    BriefId dated_yesterday = brief("2026-03-04T09:00:00+00:00");
    BriefId pillar_next_week = brief("2026-03-11T09:00:00+00:00", "pillar");
    // The cut-off is seven days ahead, 12 March 10:00, so the pillar of 11 March is within reach
    // and goes before the older general brief. The status is then changed by hand, as that is what
    // takes a brief out of the choice.
    EXPECT_EQ(pick(), pillar_next_week);
    sql("UPDATE briefs SET status='writing' WHERE id=?1", {pillar_next_week});
    BriefId undated = brief(std::nullopt);
    EXPECT_EQ(pick(), undated);
    sql("UPDATE briefs SET status='failed' WHERE id=?1", {undated});
    EXPECT_EQ(pick(), dated_yesterday);
    brief("2026-03-04T09:00:00+00:00"); // same date, higher id
    EXPECT_EQ(pick(), dated_yesterday);
}

TEST_F(PickerTest, Ahead_LeadDaysMoveTheCutOff) {
    clock.set_utc(at("2026-03-05T10:00:00.250Z"));
    BriefId now_exactly = brief("2026-03-05T10:00:00.250+00:00");
    // The cut-off is inclusive and exact to the millisecond: .250 is picked at a clock of .250,
    // and .251 is not.
    EXPECT_EQ(pick(0), now_exactly);
    sql("UPDATE briefs SET scheduled_at='2026-03-05T10:00:00.251+00:00'");
    EXPECT_EQ(pick(0), std::nullopt);
    sql("UPDATE briefs SET scheduled_at='2026-03-12T10:00:00+00:00'");
    // Seven days from the clock is 12 March 10:00:00.250, a quarter of a second past the planned
    // date; six days ends on the 11th.
    EXPECT_EQ(pick(7), now_exactly);
    EXPECT_EQ(pick(6), std::nullopt);
    sql("UPDATE briefs SET scheduled_at='2026-03-03T10:00:00+00:00'");
    // A negative lead moves the cut-off into the past: -2 gives 3 March 10:00:00.250, which still
    // covers the brief, and -3 gives 2 March.
    EXPECT_EQ(pick(-2), now_exactly);
    EXPECT_EQ(pick(-3), std::nullopt);
    // Day counts beyond any calendar still answer.
    EXPECT_EQ(pick(INT64_MAX), now_exactly);
    EXPECT_EQ(pick(INT64_MIN), std::nullopt);
    EXPECT_EQ(pick(1000000), now_exactly);
}

TEST_F(PickerTest, InactiveSitesAreNeverPicked) {
    clock.set_utc(at("2026-03-05T10:00:00Z"));
    SiteId inactive = add_site("Off", "{}", 0);
    // An undated pillar would be first in line on an active site, so only the site's state can
    // keep it back.
    brief(std::nullopt, "pillar", inactive);
    EXPECT_EQ(pick(), std::nullopt);
    // The clock stands at 10:00, inside the daily window, so the empty answer here does not come
    // from the hour.
    daily();
    EXPECT_EQ(pick(), std::nullopt);
}

TEST_F(PickerTest, OnlyTheExactWordDailySelectsDailyMode) {
    clock.set_utc(at("2026-03-05T03:00:00Z")); // outside the daily window
    BriefId due = brief(std::nullopt);
    for (const char* mode : {"", "ahead", "Daily", "daily "}) {
        // The setting stays from one round to the next, so later rounds must overwrite it. A pick
        // at 03:00 shows that the word did not switch on the daily mode.
        sql("INSERT INTO settings (key, value) VALUES ('schedule_mode', ?1) ON CONFLICT(key) DO "
            "UPDATE SET value=?1",
            {mode});
        EXPECT_EQ(pick(), due) << "'" << mode << "'";
    }
    sql("UPDATE settings SET value='daily' WHERE key='schedule_mode'");
    EXPECT_EQ(pick(), std::nullopt);
}

TEST_F(PickerTest, Daily_WindowEdges) {
    daily();
    BriefId due = brief(std::nullopt);
    // The window includes 07:00:00 and ends before 21:00:00.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"2026-03-05T06:59:59Z", false}, {"2026-03-05T07:00:00Z", true},
        {"2026-03-05T20:59:59Z", true},  {"2026-03-05T21:00:00Z", false},
        {"2026-03-05T00:00:00Z", false},
    };
    for (const auto& [now, picks] : cases) {
        clock.set_utc(at(now));
        EXPECT_EQ(pick(), picks ? std::optional<BriefId>(due) : std::nullopt) << now;
    }
    // Local time is the clock's UTC time plus its offset.
    clock.set_utc(at("2026-03-05T05:30:00Z"));
    // 05:30 UTC plus two hours is 07:30 local time, inside the window; by UTC alone the brief
    // would have to wait.
    clock.set_local_offset(2 * 3600);
    EXPECT_EQ(pick(), due);
}

TEST_F(PickerTest, Daily_IgnoresBriefsDatedTheNextUtcDay) {
    daily();
    clock.set_utc(at("2026-03-05T10:00:00Z"));
    brief("2026-03-06T00:00:00+00:00");
    // A lead of 30 days does not widen the daily mode: midnight of the next day is already too
    // late. The brief at 23:59:59 today is taken although the clock shows only 10:00.
    EXPECT_EQ(pick(30), std::nullopt);
    BriefId today = brief("2026-03-05T23:59:59+00:00");
    EXPECT_EQ(pick(30), today);
}

TEST_F(PickerTest, Daily_QuotaCountsBriefsStartedTodayThatAreNotPending) {
    daily();
    // At 20:00 the last start is more than 12 hours back, longer than the gap of about 420 minutes
    // for a quota of 2, so the final refusal comes from the quota and not from the gap.
    clock.set_utc(at("2026-03-05T20:00:00Z"));
    sql("UPDATE sites SET max_posts_per_day=2 WHERE id=?1", {site});
    BriefId due = brief(std::nullopt);
    sql("INSERT INTO briefs (site_id, title, focus_keyword, status, started_at) VALUES "
        "(?1,'t','k','failed','2026-03-05 07:00:00'), (?1,'t','k','pending','2026-03-05 07:05:00')",
        {site});
    EXPECT_EQ(pick(), due); // one counts; the pending one does not
    sql("INSERT INTO briefs (site_id, title, focus_keyword, status, started_at) VALUES "
        "(?1,'t','k','approved','2026-03-05 07:10:00')",
        {site});
    EXPECT_EQ(pick(), std::nullopt);
}

TEST_F(PickerTest, Daily_GapFollowsTheQuota) {
    daily();
    BriefId due = brief(std::nullopt);
    // max_posts_per_day, minutes since the last start, picked. The earliest next start lies
    // within [gap - 2 min, gap + 2 min] of the last one, whatever the jitter.
    struct Case {
        // An SqlValue, since the column is also given a fraction and a text.
        SqlValue max_posts;
        int minutes_since;
        bool picked;
    };
    // The minutes lie 3 to either side of the plain gap, just beyond the jitter. The window of 840
    // minutes is divided by the quota: 2 gives 420. 0 and 2.5 behave like 1 and wait 840, while 9
    // waits 168, the same as a quota of 5.
    const std::vector<Case> cases = {
        {0, 837, false},  {0, 843, true},        {-3, 837, false}, {2.5, 837, false},
        {2.5, 843, true}, {"three", 837, false}, {9, 165, false},  {9, 171, true},
        {2, 417, false},  {2, 423, true},
    };
    // Early in the window, so a start 837 minutes ago falls on the day before and does not use up
    // today's quota; only the gap can hold the brief back.
    const TimePoint now = at("2026-03-05T07:30:00Z");
    for (const auto& c : cases) {
        clock.set_utc(now);
        // Removes the start of the previous round, which would otherwise stay in play as a more
        // recent one.
        sql("DELETE FROM briefs WHERE id<>?1", {due});
        sql("UPDATE sites SET max_posts_per_day=?1 WHERE id=?2", {c.max_posts, site});
        sql("INSERT INTO briefs (site_id, title, focus_keyword, status, started_at) VALUES "
            "(?1,'t','k','approved',?2)",
            {site, sqlite_datetime(now - minutes(c.minutes_since))});
        EXPECT_EQ(pick(), c.picked ? std::optional<BriefId>(due) : std::nullopt)
            << "max " << json_dump(one("SELECT max_posts_per_day FROM sites")) << ", "
            << c.minutes_since << " min";
    }
}

TEST_F(PickerTest, Daily_JitterOfTheGap) {
    daily();
    sql("UPDATE sites SET max_posts_per_day=3 WHERE id=?1", {site}); // gap 280 minutes
    BriefId due = brief(std::nullopt);
    // 2026-03-05T12:00:00Z is 1772712000, which is 0 modulo 5.
    const TimePoint base = at("2026-03-05T12:00:00Z");
    // The last start is 279 minutes ago, one short of the plain gap. At base + 2 s the brief must
    // still wait; at base the jitter has shortened the gap enough to let it through.
    for (auto [offset, picked] : {std::pair{2, false}, std::pair{0, true}}) {
        TimePoint now = base + seconds(offset);
        clock.set_utc(now);
        sql("DELETE FROM briefs WHERE id<>?1", {due});
        sql("INSERT INTO briefs (site_id, title, focus_keyword, status, started_at) VALUES "
            "(?1,'t','k','approved',?2)",
            {site, sqlite_datetime(now - minutes(279))});
        EXPECT_EQ(pick(), picked ? std::optional<BriefId>(due) : std::nullopt)
            << "jitter " << offset;
    }
}

TEST_F(PickerTest, Daily_NeverStartedSiteHasNoGapAndTheLowestSiteWithRoomWins) {
    daily();
    clock.set_utc(at("2026-03-05T12:00:00Z"));
    SiteId second_site = add_site("T");
    BriefId on_second = brief(std::nullopt, "general", second_site);
    BriefId on_first = brief("2026-03-05T09:00:00+00:00");
    // The site order decides before the brief order: the undated brief of the second site would go
    // first in the other mode, yet the dated one on the lower site id wins.
    EXPECT_EQ(pick(), on_first);
    sql("INSERT INTO briefs (site_id, title, focus_keyword, status, started_at) VALUES "
        "(?1,'t','k','approved','2026-03-05 11:00:00')",
        {site});
    EXPECT_EQ(pick(), on_second); // the first site has used its quota of 1
}

} // namespace
} // namespace qv::testing
