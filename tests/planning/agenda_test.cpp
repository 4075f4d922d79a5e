// The publication date planner on its own, and the agenda commands through the bridge: dates
// for pending briefs within a site's capacity and outside its excluded weekdays, the agenda
// list, and add_briefs asking the real planner to schedule.

#include "planning/schedule_dates.h"

#include "planning_commands_fixture.h"

namespace qv::testing {
namespace {

using std::chrono::days;
using namespace std::chrono_literals;

Date date(int y, unsigned m, unsigned d) {
    return Date(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
}

// Keeps order and duplicates, so a day that is given two posts shows up twice and the comparison
// also checks how many land on each day.
std::vector<std::string> keys(const std::vector<Date>& dates) {
    std::vector<std::string> out;
    for (Date d : dates) out.push_back(day_key(d));
    return out;
}

// Each row is one direct call to the planner, with no database or clock involved. The result is
// compared as an ordered list of day keys, one entry per planned post.
TEST(PlanScheduleDates, SpreadsOverDaysWithinCapacityAndOutsideExcludedWeekdays) {
    struct Case {
        const char* name;
        // Weekday numbers count from Sunday as 0 to Saturday as 6. The first row shows it:
        // 2026-03-07 is a Saturday, and with 6 and 0 excluded the first date is Monday 2026-03-09.
        // The type is signed so that a value such as -1 can be passed in.
        std::vector<int64_t> excluded;
        uint64_t per_day;
        // Posts already placed per day, keyed like the output of day_key. A count may be higher
        // than per_day, and a day that is not in the map has no posts yet.
        std::map<std::string, uint64_t> existing;
        Date start;
        size_t wanted;
        std::vector<std::string> expected;
    };
    // The overfull row traced with two a day: the 5th holds 3 and is skipped, the 6th holds 1 and
    // takes one more, the empty 7th takes two, the 8th is full with 2, and so the fourth post goes
    // to the 9th.
    const std::vector<Case> cases = {
        {"weekend excluded from a Saturday, two a day",
         {6, 0},
         2,
         {},
         date(2026, 3, 7),
         5,
         {"2026-03-09", "2026-03-09", "2026-03-10", "2026-03-10", "2026-03-11"}},
        {"posts per day 0 counts as 1",
         {},
         0,
         {},
         date(2026, 3, 5),
         3,
         {"2026-03-05", "2026-03-06", "2026-03-07"}},
        {"an overfull day is skipped, a day with room gets one more",
         {},
         2,
         {{"2026-03-05", 3}, {"2026-03-06", 1}, {"2026-03-08", 2}},
         date(2026, 3, 5),
         4,
         {"2026-03-06", "2026-03-07", "2026-03-07", "2026-03-09"}},
        {"every weekday excluded gives nothing",
         {0, 1, 2, 3, 4, 5, 6},
         1,
         {},
         date(2026, 3, 5),
         3,
         {}},
        {"values outside 0-6 exclude nothing",
         {7, -1, 13},
         1,
         {},
         date(2026, 3, 7),
         2,
         {"2026-03-07", "2026-03-08"}},
        {"over a leap day into the next month",
         {},
         1,
         {},
         date(2028, 2, 28),
         3,
         {"2028-02-28", "2028-02-29", "2028-03-01"}},
        {"into the next year", {}, 1, {}, date(2026, 12, 31), 2, {"2026-12-31", "2027-01-01"}},
        {"nothing wanted", {}, 1, {}, date(2026, 3, 5), 0, {}},
    };
    for (const Case& c : cases) {
        // Snapshot taken before the call, because the planner has to count the dates it hands out
        // itself and must not do that in the caller's map.
        const auto existing = c.existing;
        EXPECT_EQ(keys(plan_schedule_dates(c.excluded, c.per_day, c.existing, c.start, c.wanted)),
                  c.expected)
            << c.name;
        EXPECT_EQ(c.existing, existing) << c.name << ": the caller's counts stay as they were";
    }
}

// The horizon includes both ends: the start date plus 365 further days gives 366 usable days.
// Asking for 400 at one a day therefore returns a shorter list, not an error.
TEST(PlanScheduleDates, StopsAfterTheStartDatePlus365Days) {
    const Date start = date(2026, 3, 5);
    const auto dates = plan_schedule_dates({}, 1, {}, start, 400);
    // A fatal check, because front and back on an empty vector are undefined.
    ASSERT_EQ(dates.size(), 366u);
    EXPECT_EQ(dates.front(), start);
    EXPECT_EQ(dates.back(), start + days(365));
    // No 29 February lies between the two dates, so 365 days later is the same calendar day one
    // year on.
    EXPECT_EQ(day_key(dates.back()), "2027-03-05");
    // Every day up to the horizon full but one: that one is used, the day after the horizon
    // never is.
    std::map<std::string, uint64_t> full;
    // The loop also fills day 365, the last one inside the horizon, and leaves a gap at day 364,
    // which is 2027-03-04. Three dates are wanted but one slot is left, so one date comes back.
    for (int i = 0; i <= 365; ++i)
        if (i != 364) full[day_key(start + days(i))] = 1;
    EXPECT_EQ(keys(plan_schedule_dates({}, 1, full, start, 3)),
              (std::vector<std::string>{"2027-03-04"}));
}

// Adds shortcuts to the planning fixture for putting briefs straight into the table and reading
// their dates back, so that the tests below go through the bridge just for the command they check.
class Agenda : public PlanningCommands {
protected:
    int64_t brief(int64_t site, const std::string& title, const std::string& status = "pending",
                  const std::string& type = "cluster") {
        // The title doubles as the focus keyword through ?2. scheduled_at is left out, which is
        // what makes the brief undated and, while pending, a candidate for replanning.
        return sql("INSERT INTO briefs (site_id, title, focus_keyword, status, article_type) "
                   "VALUES (?1, ?2, ?2, ?3, ?4)",
                   {site, title, status, type});
    }
    // The planned moments of the site's briefs by id, null for an undated brief.
    std::vector<Json> moments(int64_t site) {
        // Ordering by id gives insertion order, so expected lists follow the order in which a test
        // created its briefs, not the order of the dates.
        std::vector<Json> out;
        for (const Json& row :
             rows("SELECT scheduled_at FROM briefs WHERE site_id=?1 ORDER BY id", {site}))
            out.push_back(row["scheduled_at"]);
        return out;
    }
    // The command answers null and announces exactly one data change, even when no brief gets a
    // new date or the site does not exist.
    void replan(int64_t site) {
        // The count is compared with its value before the call because a test may replan more than
        // once.
        const int before = app.data_changed();
        EXPECT_EQ(value("replan_schedule", {{"siteId", site}}), Json());
        EXPECT_EQ(app.data_changed(), before + 1);
    }
};

// Planned moments are stored as 09:00 UTC text with an explicit offset, and the tests compare that
// text exactly.
Json at_nine(const std::string& day) {
    return day + "T09:00:00+00:00";
}

// With two slots a day the pillar takes the first slot on the 5th and Cluster 1 the second.
// Clusters 2 and 3 share the 6th, and Cluster 4 gets the 7th. The list is read in id order, so the
// pillar's early date comes last.
TEST_F(Agenda, TwoADayGiveTodayTodayTomorrowTomorrowAndTheDayAfterPillarFirst) {
    const int64_t site = add_site("Blog");
    run_sql(*db, "UPDATE sites SET min_posts_per_day=2 WHERE id=?1", {site});
    for (int i = 1; i <= 4; ++i) brief(site, "Cluster " + std::to_string(i));
    brief(site, "Pillar", "pending", "pillar"); // the highest id, still planned first

    replan(site);

    EXPECT_EQ(moments(site), (std::vector<Json>{at_nine("2026-03-05"), at_nine("2026-03-06"),
                                                at_nine("2026-03-06"), at_nine("2026-03-07"),
                                                at_nine("2026-03-05")}));
    // Replanning again moves nothing: every pending brief has its date.
    replan(site);
    EXPECT_EQ(moments(site)[4], at_nine("2026-03-05"));
}

// Settings are written straight into the sites table, so the rows can hold values such as a
// negative post count or text that is not JSON. Each row gets its own site, which keeps the dates
// of earlier rows from using up its capacity.
TEST_F(Agenda, ReplanFollowsTheSiteSettingsAndTheDatesAlreadyTaken) {
    struct Dated {
        std::string status;
        std::string scheduled_at;
    };
    struct Case {
        const char* name;
        SqlValue min_posts;
        // Stored as the text of a JSON array, with the same weekday numbers as the planner takes.
        std::string excluded_days;
        std::vector<Dated> dated;
        int pending;
        std::vector<Json> expected; // for the pending briefs, in id order
    };
    // A null Json value, which is how the scheduled_at of an undated brief reads back.
    const Json none;
    // Two rows traced at one post a day. With [6, "0", -1, 1.5, 4.0], Saturday the 7th is skipped,
    // yet Thursday the 5th and Sunday the 8th are used, because 4.0 is not an integer and "0" is a
    // string. In the published and written row, the 5th and 7th are taken while the failed and
    // rejected briefs leave the 6th free, giving the 6th, 8th and 9th.
    const std::vector<Case> cases = {
        {"weekends excluded, two a day",
         2,
         "[0,6]",
         {},
         5,
         {at_nine("2026-03-05"), at_nine("2026-03-05"), at_nine("2026-03-06"),
          at_nine("2026-03-06"), at_nine("2026-03-09")}},
        {"weekends excluded, one a day",
         1,
         "[0, 6]",
         {},
         4,
         {at_nine("2026-03-05"), at_nine("2026-03-06"), at_nine("2026-03-09"),
          at_nine("2026-03-10")}},
        {"zero posts a day plans one a day",
         0,
         "[]",
         {},
         2,
         {at_nine("2026-03-05"), at_nine("2026-03-06")}},
        {"negative posts a day plans one a day",
         -3,
         "[]",
         {},
         2,
         {at_nine("2026-03-05"), at_nine("2026-03-06")}},
        {"every weekday excluded dates nothing", 1, "[0,1,2,3,4,5,6]", {}, 2, {none, none}},
        {"unreadable excluded days exclude nothing",
         1,
         "weekends",
         {},
         3,
         {at_nine("2026-03-05"), at_nine("2026-03-06"), at_nine("2026-03-07")}},
        {"only non-negative integers exclude",
         1,
         R"([6, "0", -1, 1.5, 4.0])",
         {},
         3,
         {at_nine("2026-03-05"), at_nine("2026-03-06"), at_nine("2026-03-08")}},
        {"published and written briefs take their place, failed and rejected ones give it up",
         1,
         "[]",
         {{"published", "2026-03-05T09:00:00+00:00"},
          {"approved", "2026-03-07T09:00:00+00:00"},
          {"failed", "2026-03-06T09:00:00+00:00"},
          {"rejected", "2026-03-06T09:00:00+00:00"}},
         3,
         {at_nine("2026-03-06"), at_nine("2026-03-08"), at_nine("2026-03-09")}},
        {"a pending brief with a date keeps it and fills its day",
         2,
         "[]",
         {{"pending", "2026-03-05T14:00:00+00:00"}, {"pending", "2026-03-05T09:00:00+00:00"}},
         1,
         {at_nine("2026-03-06")}},
    };
    for (const Case& c : cases) {
        const int64_t site = add_site(c.name);
        run_sql(*db, "UPDATE sites SET min_posts_per_day=?1, excluded_days=?2 WHERE id=?3",
                {c.min_posts, c.excluded_days, site});
        // These go in before the replan so that their days count as taken. A brief dated 14:00
        // fills its day just like one at 09:00: capacity is counted per day, not per time.
        for (const Dated& d : c.dated)
            run_sql(*db,
                    "INSERT INTO briefs (site_id, title, focus_keyword, status, scheduled_at) "
                    "VALUES (?1, 'dated', 'dated', ?2, ?3)",
                    {site, d.status, d.scheduled_at});
        // The ids are kept because a row may also hold pending briefs that already have a date,
        // and those do not belong in the expected list.
        std::vector<int64_t> pending;
        for (int i = 0; i < c.pending; ++i) pending.push_back(brief(site, "Pending"));
        // Undated briefs that are not pending are never planned.
        const int64_t written = brief(site, "Written", "approved");

        replan(site);

        std::vector<Json> got;
        for (int64_t id : pending)
            got.push_back(
                rows("SELECT scheduled_at FROM briefs WHERE id=?1", {id})[0]["scheduled_at"]);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_TRUE(
            rows("SELECT scheduled_at FROM briefs WHERE id=?1", {written})[0]["scheduled_at"]
                .is_null())
            << c.name;
    }
}

// Both sites want 2026-03-05 at one post a day. If the other site's dated brief counted, Mine
// would move to the 6th.
TEST_F(Agenda, BriefsOfOtherSitesNeitherMoveNorTakeCapacity) {
    const int64_t site = add_site("Blog");
    const int64_t other = add_site("Other");
    run_sql(*db,
            "INSERT INTO briefs (site_id, title, focus_keyword, scheduled_at) VALUES (?1, 'o', "
            "'o', '2026-03-05T09:00:00+00:00')",
            {other});
    // Pending and undated, so it would be given a date if the replan were not limited to the
    // requested site.
    const int64_t undated_other = brief(other, "Other pending");
    brief(site, "Mine");
    replan(site);
    EXPECT_EQ(moments(site), (std::vector<Json>{at_nine("2026-03-05")}));
    EXPECT_TRUE(
        rows("SELECT scheduled_at FROM briefs WHERE id=?1", {undated_other})[0]["scheduled_at"]
            .is_null());
}

TEST_F(Agenda, TheFirstDateIsTodayInUtcWhateverTheLocalDate) {
    // 23:30 UTC is already the next day two hours east of UTC.
    clock.set_utc(TimePoint(std::chrono::sys_days(date(2026, 3, 5)) + 23h + 30min));
    // The offset is in seconds, so the local time is now 01:30 on 6 March. The expected date is
    // still the 5th, although 09:00 UTC that day has already passed: today counts as a usable day
    // however late it is.
    clock.set_local_offset(7200);
    const int64_t site = add_site("Blog");
    brief(site, "Late");
    replan(site);
    EXPECT_EQ(moments(site), (std::vector<Json>{at_nine("2026-03-05")}));
}

TEST_F(Agenda, ReplanningAnUnknownSiteAnswersNullAndChangesNothing) {
    const int64_t site = add_site("Blog");
    brief(site, "Waiting");
    // No site has this id, as the test adds just one. The helper still expects a null answer and
    // one data change notice, so an unknown site is not an error, while a missing siteId is.
    replan(site + 100);
    EXPECT_TRUE(moments(site)[0].is_null());
    EXPECT_EQ(error("replan_schedule", Json::object()),
              "command replan_schedule missing required key siteId");
}

// A brief is listed when its planned date is yesterday or later, or when it was created recently
// enough. Rows sort by planned date, with the creation time standing in for an undated brief, so
// the undated one from the 5th falls between the 4th and the 6th.
TEST_F(Agenda, ListsPlannedAndRecentBriefsOldestFirstWithTheirQueueState) {
    const int64_t site = add_site("Blog");
    const int64_t other = add_site("Other");
    const int64_t cluster = sql(
        "INSERT INTO clusters (site_id, name, slug) VALUES (?1, 'Grinders', 'grinders')", {site});
    // Writes created_at explicitly, since both the selection and the order of the list depend on
    // it. An empty cluster_id is stored as null.
    auto add = [&](int64_t site_id, const std::string& title, const std::string& status,
                   SqlValue scheduled, const std::string& created,
                   std::optional<int64_t> cluster_id) {
        return sql("INSERT INTO briefs (site_id, title, focus_keyword, status, scheduled_at, "
                   "created_at, cluster_id, article_type, content_intent) VALUES (?1, ?2, ?2, ?3, "
                   "?4, ?5, ?6, 'cluster', 'commercial')",
                   {site_id, title, status, scheduled, created, cluster_id});
    };
    // Far enough back that creation alone does not get a brief listed, so for the rows using it
    // the planned date decides.
    const std::string old = "2025-12-01 08:00:00";
    // The id is not kept: the exact id lists below fail if this brief appears. It is planned for
    // the 3rd, one day before the earliest planned date that is enough by itself.
    add(site, "Too old", "published", "2026-03-03T09:00:00+00:00", old, std::nullopt);
    const int64_t yesterday =
        add(site, "Yesterday", "published", "2026-03-04T09:00:00+00:00", old, cluster);
    const int64_t undated =
        add(site, "Undated today", "pending", nullptr, "2026-03-05 08:00:00", std::nullopt);
    // Planned for the 1st, which alone would be too early, but created 13 days before today, which
    // gets it in. It still sorts by its planned date and so comes first.
    const int64_t recent = add(site, "Planned earlier, created recently", "pending",
                               "2026-03-01T09:00:00+00:00", "2026-02-20 08:00:00", cluster);
    const int64_t tomorrow =
        add(site, "Tomorrow", "approved", "2026-03-06T09:00:00+00:00", old, cluster);
    const int64_t elsewhere =
        add(other, "Other site", "pending", "2026-03-07T09:00:00+00:00", old, std::nullopt);
    // Brief and article refer to each other, so the article is inserted with the brief's id first
    // and the brief is updated with the article's id afterwards. The queue item is tied to the
    // article, and through it its state reaches the brief's row.
    const int64_t article = sql("INSERT INTO articles (site_id, brief_id, title) VALUES (?1, ?2, "
                                "'Tomorrow')",
                                {site, tomorrow});
    run_sql(*db, "UPDATE briefs SET article_id=?1 WHERE id=?2", {article, tomorrow});
    run_sql(*db,
            "INSERT INTO queue_items (article_id, site_id, article_ref, status, last_error) "
            "VALUES (?1, ?2, 'ref', 'failed', 'site answered 500')",
            {article, site});

    auto ids = [](const Json& list) {
        std::vector<int64_t> out;
        for (const Json& row : list) out.push_back(row["id"].get<int64_t>());
        return out;
    };
    // Without keys there is no filter, so briefs of both sites come back.
    const Json all = value("list_agenda", Json::object());
    EXPECT_EQ(ids(all), (std::vector<int64_t>{recent, yesterday, undated, tomorrow, elsewhere}));
    // A null filter means the same as a missing one, so each of these two calls narrows the list
    // by one key.
    EXPECT_EQ(ids(value("list_agenda", {{"siteId", site}, {"clusterId", nullptr}})),
              (std::vector<int64_t>{recent, yesterday, undated, tomorrow}));
    EXPECT_EQ(ids(value("list_agenda", {{"siteId", nullptr}, {"clusterId", cluster}})),
              (std::vector<int64_t>{recent, yesterday, tomorrow}));

    // Index 2 follows from the order checked above.
    const Json pending = all[2];
    // Comparing the whole object pins the exact set of keys, so adding or removing a column in the
    // answer breaks this test. is_estimate is 1 for this undated brief and 0 for the dated one
    // below.
    EXPECT_EQ(pending, (Json{{"id", undated},
                             {"title", "Undated today"},
                             {"status", "pending"},
                             {"scheduled_at", nullptr},
                             {"created_at", "2026-03-05 08:00:00"},
                             {"published_at", nullptr},
                             {"article_type", "cluster"},
                             {"content_intent", "commercial"},
                             {"site_name", "Blog"},
                             {"cluster_name", nullptr},
                             {"is_estimate", 1},
                             {"queue_status", nullptr},
                             {"queue_error", nullptr}}));
    const Json queued = all[3];
    EXPECT_EQ(queued["is_estimate"], 0);
    EXPECT_EQ(queued["cluster_name"], "Grinders");
    EXPECT_EQ(queued["queue_status"], "failed");
    EXPECT_EQ(queued["queue_error"], "site answered 500");
    // Listing is a pure read and must not announce a change. The count can be compared with zero
    // because the rows above were inserted by SQL, not through commands.
    EXPECT_EQ(app.data_changed(), 0);
}

TEST_F(Agenda, AtMost200RowsAreListed) {
    const int64_t site = add_site("Blog");
    // Five more than the limit, so the cap has to cut the list. Which five drop out is not
    // checked.
    for (int i = 0; i < 205; ++i) brief(site, "Brief " + std::to_string(i));
    EXPECT_EQ(value("list_agenda", {{"siteId", site}}).size(), 200u);
}

// Each of the two lines becomes one brief and the command answers how many it added. The site
// keeps its default settings, which plan one a day, so the dates are the 5th and the 6th.
TEST_F(Agenda, AddBriefsWithSchedulingDatesTheNewBriefsWithTheRealPlanner) {
    const int64_t site = add_site("Blog");
    const Json added = value("add_briefs", {{"siteId", site},
                                            {"lines", "espresso machines\ngarden hoses | Hoses"},
                                            {"articleType", "informational"},
                                            {"contentIntent", "informational"},
                                            {"schedule", true},
                                            {"templateId", nullptr}});
    EXPECT_EQ(added, 2);
    EXPECT_EQ(moments(site), (std::vector<Json>{at_nine("2026-03-05"), at_nine("2026-03-06")}));

    const Json unscheduled = value("add_briefs", {{"siteId", site},
                                                  {"lines", "kitchen scales"},
                                                  {"articleType", "informational"},
                                                  {"contentIntent", "informational"},
                                                  {"schedule", false},
                                                  {"templateId", nullptr}});
    EXPECT_EQ(unscheduled, 1);
    // The third brief by id is the one added with schedule off; it stays undated until a replan.
    EXPECT_TRUE(moments(site)[2].is_null());
}

} // namespace
} // namespace qv::testing
