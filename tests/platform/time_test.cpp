#include "platform/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono;

TimePoint at(int64_t epoch_seconds, int64_t nanos = 0) {
    return TimePoint(
        duration_cast<TimePoint::duration>(seconds(epoch_seconds) + nanoseconds(nanos)));
}

constexpr int64_t k_dec15 = 1797312414; // 2026-12-15T05:26:54Z

TEST(Time, Rfc3339ShowsAFractionOnlyWhenThereIsOne) {
    const std::pair<TimePoint, std::string> cases[] = {
        {at(k_dec15), "2026-12-15T05:26:54+00:00"},
        {at(k_dec15, 250'000'000), "2026-12-15T05:26:54.250+00:00"},
        {at(k_dec15, 1'000'000), "2026-12-15T05:26:54.001+00:00"},
        {at(k_dec15, 123'456'000), "2026-12-15T05:26:54.123456+00:00"},
        {at(k_dec15, 100'000), "2026-12-15T05:26:54.000100+00:00"},
        {at(k_dec15, 1), "2026-12-15T05:26:54.000000001+00:00"},
        {at(-1, 500'000'000), "1969-12-31T23:59:59.500+00:00"},
        {at(1709164800), "2024-02-29T00:00:00+00:00"},
    };
    for (const auto& [when, text] : cases) {
        EXPECT_EQ(rfc3339_utc(when), text);
        EXPECT_EQ(parse_rfc3339(text), when) << text; // the two are inverse
    }
}

TEST(Time, SqliteAndLocalDates) {
    EXPECT_EQ(sqlite_datetime(at(k_dec15, 999'999'999)), "2026-12-15 05:26:54");
    EXPECT_EQ(sqlite_datetime(at(-1, 500'000'000)), "1969-12-31 23:59:59");
    EXPECT_EQ(parse_sqlite_datetime("2026-12-15 05:26:54"), at(k_dec15));

    const int64_t late = 1797377400, early = 1797294600; // 23:30Z and 00:30Z on 2026-12-15
    EXPECT_EQ(local_date(at(late), 0), "2026-12-15");
    EXPECT_EQ(local_date(at(late), 3600), "2026-12-16");
    EXPECT_EQ(local_date(at(early), -3600), "2026-12-14");
    EXPECT_EQ(local_date(at(early), 19800), "2026-12-15");
}

TEST(Time, ParseRfc3339AcceptsOffsetsAndFractions) {
    const std::pair<std::string, TimePoint> cases[] = {
        {"2026-12-15T05:26:54Z", at(k_dec15)},
        {"2026-12-15t05:26:54z", at(k_dec15)},
        {"2026-12-15T07:26:54+02:00", at(k_dec15)},
        {"2026-12-14T23:56:54-05:30", at(k_dec15)},
        {"2026-12-15T05:26:54-00:00", at(k_dec15)},
        {"2026-12-15T05:26:54.5Z", at(k_dec15, 500'000'000)},
        {"2026-12-15T05:26:54.123456789123Z", at(k_dec15, 123'456'789)}, // past ns: dropped
        {"2024-02-29T00:00:00Z", at(1709164800)},
    };
    for (const auto& [text, when] : cases) EXPECT_EQ(parse_rfc3339(text), when) << text;
}

TEST(Time, ParseRfc3339RejectsEverythingElse) {
    for (const char* text : {
             "2026-12-15 05:26:54Z",      // space for T
             "2026-12-15T05:26:54",       // no offset
             "2026-12-15",                // date only
             "2026-13-01T00:00:00Z",      // month 13
             "2026-00-10T00:00:00Z",      // month 0
             "2026-12-00T00:00:00Z",      // day 0
             "2026-02-30T00:00:00Z",      // February 30
             "2025-02-29T00:00:00Z",      // not a leap year
             "2026-12-15T24:00:00Z",      // hour 24
             "2026-12-15T23:60:00Z",      // minute 60
             "2026-12-15T23:59:60Z",      // leap second
             "2026-12-15T05:26:54+0200",  // offset without colon
             "2026-12-15T05:26:54+24:00", // offset hour out of range
             "2026-12-15T05:26:54+02:60", // offset minute out of range
             "2026-12-15T05:26:54.Z",     // empty fraction
             "2026-12-15T05:26:54,5Z",    // comma fraction
             "2026-12-15T05:26:54Z ",     // trailing text
             " 2026-12-15T05:26:54Z",     // leading text
             "26-12-15T05:26:54Z",        // short year
             "2026-1-15T05:26:54Z",       // short month
             "+2026-12-15T05:26:54Z",     // signed year
             "0001-01-01T00:00:00Z",      // before what TimePoint holds
             "9999-12-31T23:59:59Z",      // after it
             "",
         })
        EXPECT_EQ(parse_rfc3339(text), std::nullopt) << text;
}

TEST(Time, ParseSqliteDatetimeIsStrict) {
    for (const char* text :
         {"2026-12-15T05:26:54", "2026-12-15 05:26:54.5", "2026-12-15 05:26", "2026-02-30 00:00:00",
          "2026-12-15 05:26:54Z", "2026-12-15  05:26:54", ""})
        EXPECT_EQ(parse_sqlite_datetime(text), std::nullopt) << text;
}

TEST(Time, ManualClockMovesOnlyWhenToldAndSleepsWithoutWaiting) {
    ManualClock clock(at(k_dec15), 3600);
    const auto steady_start = clock.monotonic();
    EXPECT_EQ(clock.utc_now(), at(k_dec15));
    EXPECT_EQ(clock.local_offset(at(0)), 3600);

    clock.sleep(hours(24 * 365)); // a year, and the test does not wait for it
    EXPECT_EQ(clock.utc_now(), at(k_dec15 + 86400 * 365));
    EXPECT_EQ(clock.monotonic() - steady_start, hours(24 * 365));
    EXPECT_EQ(clock.slept(), hours(24 * 365));

    clock.advance(seconds(5));
    EXPECT_EQ(clock.utc_now(), at(k_dec15 + 86400 * 365 + 5));
    EXPECT_EQ(clock.slept(), hours(24 * 365)); // advancing is not sleeping

    clock.set_utc(at(0)); // a wall-clock jump leaves the steady clock alone
    EXPECT_EQ(clock.utc_now(), at(0));
    EXPECT_EQ(clock.monotonic() - steady_start, hours(24 * 365) + seconds(5));

    clock.set_local_offset(-18000);
    EXPECT_EQ(clock.local_offset(at(0)), -18000);
}

TEST(Time, ManualClockSleepsFromManyThreadsAddUp) {
    ManualClock clock(at(0));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) clock.sleep(milliseconds(1));
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(clock.utc_now(), at(8));
    EXPECT_EQ(clock.slept(), seconds(8));
}

// The real clock's offset follows the C library's time zone, daylight saving time included.
TEST(Time, SystemClockLocalOffsetFollowsTheTimeZone) {
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Case {
        const char* tz;
        int64_t when;
        int offset;
    };
    const Case cases[] = {
        {"UTC0", 1768478400, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1768478400, 3600}, // 2026-01-15: winter time
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1784116800, 7200}, // 2026-07-15: summer time
        {"<+0530>-5:30", 1768478400, 19800},
        {"<-03>3", 1768478400, -10800},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(system_clock().local_offset(at(c.when)), c.offset) << c.tz;
    }
    if (previous)
        setenv("TZ", previous->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
} // namespace qv
