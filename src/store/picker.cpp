/*
 * Chooses the pending brief to write next, without changing any row. `pick_next_brief` takes the
 * lock, reads the clock once and branches on the `schedule_mode` setting: "daily" applies a
 * writing window, quotas and gaps per site, and any other value takes whatever falls due within
 * the lead time. Both ways put pillar articles first, then undated briefs, then the earliest date,
 * with the lowest id breaking ties.
 */
#include "store/picker.h"

#include <algorithm>
#include <cstdint>

#include "platform/time.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

using std::chrono::duration_cast;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr int64_t k_day_seconds = 86400;

// Rounds towards the past on both sides of 1970, so half a second before the epoch gives -1, not
// 0.
int64_t unix_seconds(TimePoint at) {
    return std::chrono::floor<seconds>(at).time_since_epoch().count();
}

// Now plus `lead_days` days as RFC 3339 text. Beyond what a time point can hold the cut-off is
// pinned to the first or last instant any stored date can have, so the pick still answers.
std::string ahead_cutoff(TimePoint now, int64_t lead_days) {
    int64_t shift = 0;
    // The day held back leaves room for the fraction of a second that `now_s` drops below.
    int64_t limit = duration_cast<seconds>(TimePoint::duration::max()).count() - k_day_seconds;
    if (__builtin_mul_overflow(lead_days, k_day_seconds, &shift) || shift > limit || shift < -limit)
        return lead_days > 0 ? "9999-12-31T23:59:59+00:00" : "0000-01-01T00:00:00+00:00";
    auto now_s = duration_cast<seconds>(now.time_since_epoch()).count();
    // A shift can fit by itself and still leave the range once added to now, so the sum is tested
    // before the time point is formed.
    if (now_s + shift > limit || now_s + shift < -limit)
        return lead_days > 0 ? "9999-12-31T23:59:59+00:00" : "0000-01-01T00:00:00+00:00";
    return rfc3339_utc(now + seconds(shift));
}

// The id a pick query found; none when it found no row.
std::optional<BriefId> picked_brief(const Result<std::optional<int64_t>>& id) {
    // A failed query and an empty result look the same to the caller: nothing to write.
    if (!id.ok() || !*id) return std::nullopt;
    return BriefId(**id);
}

// '0' sorts before any date text that starts with a year, which puts undated briefs ahead of dated
// ones. A due pillar article dated the 20th still goes before an ordinary one dated the 10th. The
// query must name the briefs table `b`.
constexpr std::string_view k_priority_order =
    " ORDER BY CASE b.article_type WHEN 'pillar' THEN 0 ELSE 1 END, "
    "COALESCE(b.scheduled_at,'0') ASC, b.id ASC LIMIT 1";

// A negative `lead_days` moves the cut-off into the past, yet undated briefs still qualify.
std::optional<BriefId> pick_ahead(Db::Locked& db, TimePoint now, int64_t lead_days) {
    return picked_brief(
        query_int(db,
                  std::string("SELECT b.id FROM briefs b JOIN sites s ON s.id=b.site_id WHERE "
                              "b.status=?2 AND s.is_active=1 AND (b.scheduled_at IS NULL OR "
                              "b.scheduled_at <= ?1)") +
                      std::string(k_priority_order),
                  {ahead_cutoff(now, lead_days), BriefStatus::Pending}));
}

std::optional<BriefId> pick_daily(Db::Locked& db, TimePoint now, int local_offset) {
    int64_t now_s = unix_seconds(now);
    // The second modulo keeps the result in 0 to 86399 for negative sums as well. At 06:30 UTC
    // with an offset of 3600, 23400 + 3600 = 27000, which is 07:30 local and inside the window.
    int64_t since_midnight =
        ((now_s + local_offset) % k_day_seconds + k_day_seconds) % k_day_seconds;
    // The writing window is 07:00:00 to 20:59:59 local time.
    if (since_midnight < 25200 || since_midnight > 75599) return std::nullopt;
    std::string cutoff = local_date(now, 0) + "T23:59:59+00:00";

    auto sites = list_active_sites(db);
    if (!sites.ok()) return std::nullopt;
    // The first site that passes its checks and has a due brief wins; later sites are not looked
    // at.
    for (const ActiveSite& site : *sites) {
        const SiteId site_id = site.id;
        // Keeps the division below away from zero: a stored 0 counts as 1, and 9 as 5.
        int64_t quota = std::clamp<int64_t>(site.max_posts_per_day, 1, 5);

        auto started_today =
            query_int(db,
                      "SELECT COUNT(*) FROM briefs WHERE site_id=?1 AND "
                      "date(started_at,'localtime')=date('now','localtime') AND status NOT IN (?2)",
                      {site_id, BriefStatus::Pending});
        if (started_today.ok() && started_today->value_or(0) >= quota) continue;

        // Starts on one site are spread over the 840-minute window, with a few minutes of
        // jitter so they do not fall on the same minute every day.
        int64_t gap_minutes = 840 / quota;
        // The latest start may be from an earlier day, so the gap also holds across midnight. A
        // site with no start yet has no gap to wait for.
        auto last = query_json_rows(
            db, "SELECT MAX(started_at) AS last FROM briefs WHERE site_id=?1", {site_id});
        const std::optional<std::string> last_started =
            last.ok() && !last->empty() ? json_optional_str(last->front(), "last") : std::nullopt;
        if (last_started) {
            if (auto last_start = parse_sqlite_datetime(*last_started)) {
                int64_t jitter = now_s % 5;
                if (jitter < 0) jitter += 5;
                // With a quota of 3 the gap is 280 minutes; jitter of 0 to 4, less two minutes,
                // opens the site 278 to 282 minutes after its last start. The jitter follows the
                // second of the current call, so it can differ between calls.
                TimePoint earliest = *last_start + minutes(gap_minutes + jitter) - seconds(120);
                if (now < earliest) continue;
            }
        }

        auto brief = picked_brief(query_int(db,
                                            "SELECT id FROM briefs WHERE site_id=?1 AND status=?3 "
                                            "AND (scheduled_at IS NULL OR scheduled_at <= ?2) "
                                            "ORDER BY "
                                            "CASE article_type WHEN 'pillar' THEN 0 ELSE 1 END, "
                                            "COALESCE(scheduled_at,'0') ASC, id ASC LIMIT 1",
                                            {site_id, cutoff, BriefStatus::Pending}));
        if (brief) return brief;
    }
    return std::nullopt;
}

} // namespace

// Accepts one optional sign followed by digits alone: "+3" gives 3 and "-2" gives -2, while "-",
// "3x" and " 3" fall back to 7, as does a number too large for 64 bits.
int64_t parse_lead_days(const std::optional<std::string>& text) {
    constexpr int64_t k_default = 7;
    if (!text || text->empty()) return k_default;
    std::string_view s = *text;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return k_default;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return k_default;
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_sub_overflow(value, c - '0', &value))
            return k_default;
    }
    if (negative) return value;
    // This magnitude is valid only with a minus sign, since negating it would overflow.
    if (value == INT64_MIN) return k_default;
    return -value;
}

// Locks by itself and lets go on return, so the result is no claim: a second call can name the
// same brief until its row changes.
std::optional<BriefId> pick_next_brief(Db& db, int64_t lead_days) {
    auto held = db.lock();
    Clock& clock = db.clock();
    TimePoint now = clock.utc_now();
    if (get_setting(held, "schedule_mode") == "daily")
        return pick_daily(held, now, clock.local_offset(now));
    return pick_ahead(held, now, lead_days);
}

} // namespace qv
