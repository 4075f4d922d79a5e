#pragma once
// Wall-clock time, local offsets and sleeping behind an injectable clock, and the two text forms
// the program stores: RFC 3339 in UTC and SQLite's "YYYY-MM-DD HH:MM:SS".

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

using TimePoint = std::chrono::system_clock::time_point;

// Everything that asks what time it is, or waits, goes through a Clock so tests never wait.
class Clock {
public:
    virtual ~Clock() = default;
    // The current UTC time.
    virtual TimePoint utc_now() const = 0;
    // Seconds east of UTC of the local time zone at `at` (daylight saving time included).
    virtual int local_offset(TimePoint at) const = 0;
    // A steady time for measuring intervals; unaffected by changes of the wall clock.
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;
    // Waits for `duration`.
    virtual void sleep(std::chrono::nanoseconds duration) = 0;
};

// The real clock: the system's wall clock, the C library's local time zone, real sleeping.
Clock& system_clock();

// A clock for tests. It stands still until set or advanced; sleep() advances it at once instead
// of waiting. Safe to use from several threads.
class ManualClock final : public Clock {
public:
    // Starts at 2026-01-01T00:00:00Z, at UTC+0, unless told otherwise.
    explicit ManualClock(TimePoint start = TimePoint(std::chrono::seconds(1767225600)),
                         int offset_seconds = 0);

    TimePoint utc_now() const override;
    int local_offset(TimePoint at) const override;
    std::chrono::steady_clock::time_point monotonic() const override;
    // Advances both the wall clock and the steady clock by `duration`.
    void sleep(std::chrono::nanoseconds duration) override;

    // Moves the wall clock only (the steady clock does not jump).
    void set_utc(TimePoint now);
    // Advances both clocks as sleep() does, without counting towards slept().
    void advance(std::chrono::nanoseconds duration);
    void set_local_offset(int offset_seconds);
    // The total time that sleep() was asked to wait.
    std::chrono::nanoseconds slept() const;

private:
    mutable std::mutex mutex_;
    TimePoint now_;
    std::chrono::steady_clock::time_point steady_;
    int offset_;
    std::chrono::nanoseconds slept_{0};
};

// "2026-12-15T05:26:54+00:00"; a fraction of a second only when non-zero, with 3, 6 or 9 digits,
// the fewest that show it exactly ("2026-03-05T10:15:30.250+00:00").
std::string rfc3339_utc(TimePoint at);

// SQLite's datetime('now') form, "YYYY-MM-DD HH:MM:SS" in UTC (fractions dropped).
std::string sqlite_datetime(TimePoint at);

// The calendar date "YYYY-MM-DD" at `at` shifted by `offset_seconds` east of UTC.
std::string local_date(TimePoint at, int offset_seconds);

// Exactly "YYYY-MM-DD HH:MM:SS", read as UTC; nullopt for any other form or an impossible date.
std::optional<TimePoint> parse_sqlite_datetime(std::string_view text);

// An RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS", an optional fraction (digits past the ninth are
// ignored), then "Z" or "+HH:MM"/"-HH:MM"; "t" and "z" are accepted in lower case. Anything else
// (a space for "T", a missing offset, month 13, February 30, second 60, a year outside the
// 1678-2261 that TimePoint's nanoseconds can hold) gives nullopt.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

} // namespace qv
