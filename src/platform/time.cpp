/*
 * Reads clocks and converts instants to and from fixed text forms. The real clock holds no state
 * and asks the system at each call; the manual one keeps its times, offset and slept total under
 * one mutex. The writers split an instant into calendar fields and print them at fixed widths. The
 * parsers move a shared cursor, `pos`, through small readers, require it to end exactly at the end
 * of the text, and leave the final range check to one function.
 */
#include "platform/time.h"

#include "platform/ascii.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <thread>

namespace qv {

namespace {

using namespace std::chrono;

class SystemClock final : public Clock {
public:
    TimePoint utc_now() const override { return system_clock::now(); }

    int local_offset(TimePoint at) const override {
        std::time_t t = system_clock::to_time_t(at);
        std::tm local{};
        // An instant that cannot be broken down counts as UTC.
        if (localtime_r(&t, &local) == nullptr) return 0;
        // The offset includes daylight saving in force at `at`, so a value obtained for one
        // instant may not hold for another.
        return static_cast<int>(local.tm_gmtoff);
    }

    steady_clock::time_point monotonic() const override { return steady_clock::now(); }

    void sleep(nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

struct Fields {
    int year, month, day, hour, minute, second;
};

Fields fields_of(TimePoint at) {
    // Rounds down, not towards zero, so instants before 1970 get the right day: one second before
    // the epoch is day -1 with 86,399 seconds left, 1969-12-31 23:59:59.
    auto day = floor<days>(at);
    year_month_day date{day};
    hh_mm_ss<seconds> time{floor<seconds>(at - day)};
    return {static_cast<int>(date.year()),
            static_cast<int>(unsigned(date.month())),
            static_cast<int>(unsigned(date.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count())};
}

// Reads exactly `width` ASCII digits at `pos`, advancing it; -1 when they are not all digits.
int read_digits(std::string_view text, size_t& pos, size_t width) {
    if (pos + width > text.size()) return -1;
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
        char c = text[pos + i];
        // Signs and spaces are refused too, so a value read is never negative and -1 can only mean
        // failure. `pos` has not moved in that case.
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

bool read_char(std::string_view text, size_t& pos, char expected) {
    // A mismatch leaves `pos` where it was, which lets callers try another character or treat this
    // one as optional.
    if (pos >= text.size() || text[pos] != expected) return false;
    ++pos;
    return true;
}

bool read_either(std::string_view text, size_t& pos, char upper, char lower) {
    return read_char(text, pos, upper) || read_char(text, pos, lower);
}

// "YYYY-MM-DD?HH:MM:SS" at `pos` with `separator` (in either case) between date and time, as the
// seconds since the epoch; nullopt for a malformed text or an impossible date or time.
std::optional<int64_t> read_date_time(std::string_view text, size_t& pos, char separator) {
    int year = read_digits(text, pos, 4);
    if (year < 0 || !read_char(text, pos, '-')) return std::nullopt;
    int month = read_digits(text, pos, 2);
    if (month < 0 || !read_char(text, pos, '-')) return std::nullopt;
    int day = read_digits(text, pos, 2);
    if (day < 0) return std::nullopt;
    const char lower = ascii_lower(separator);
    if (!read_either(text, pos, separator, lower)) return std::nullopt;
    int hour = read_digits(text, pos, 2);
    if (hour < 0 || !read_char(text, pos, ':')) return std::nullopt;
    int minute = read_digits(text, pos, 2);
    if (minute < 0 || !read_char(text, pos, ':')) return std::nullopt;
    int second = read_digits(text, pos, 2);
    if (second < 0) return std::nullopt;

    year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
    // The date must be checked before the conversion below, whose result for a month such as 13 is
    // unspecified.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // Days before 1970 are negative and the time of day is still added: 1969-12-31 23:59:59 is
    // -86,400 + 86,399 = -1.
    return int64_t{sys_days(date).time_since_epoch().count()} * 86400 + hour * 3600 + minute * 60 +
           second;
}

// The instant `seconds` + `nanos` after the epoch, when TimePoint can hold it.
std::optional<TimePoint> make_time_point(int64_t seconds, int64_t nanos) {
    // One second is held back so that adding a fraction of up to 999,999,999 nanoseconds cannot
    // overflow. Checking whole seconds first also keeps the conversion to finer ticks in range.
    constexpr int64_t limit =
        duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count() - 1;
    if (seconds > limit || seconds < -limit) return std::nullopt;
    return TimePoint(
        duration_cast<TimePoint::duration>(std::chrono::seconds(seconds) + nanoseconds(nanos)));
}

} // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

// The steady clock starts one hour in, whatever `start` is, so only differences between its
// readings mean something.
ManualClock::ManualClock(TimePoint start, int offset_seconds)
    : now_(start), steady_(steady_clock::time_point(hours(1))), offset_(offset_seconds) {}

TimePoint ManualClock::utc_now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

// The instant is ignored: one offset holds for all times until it is set anew, so daylight saving
// changes have to be made by hand.
int ManualClock::local_offset(TimePoint) const {
    std::lock_guard lock(mutex_);
    return offset_;
}

steady_clock::time_point ManualClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return steady_;
}

// Both clocks and the total change under one lock. The casts are needed where a clock's tick is
// coarser than a nanosecond, while `slept_` keeps the exact duration.
void ManualClock::sleep(nanoseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration_cast<TimePoint::duration>(duration);
    steady_ += duration_cast<steady_clock::duration>(duration);
    slept_ += duration;
}

void ManualClock::set_utc(TimePoint now) {
    std::lock_guard lock(mutex_);
    now_ = now;
}

void ManualClock::advance(nanoseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration_cast<TimePoint::duration>(duration);
    steady_ += duration_cast<steady_clock::duration>(duration);
}

void ManualClock::set_local_offset(int offset_seconds) {
    std::lock_guard lock(mutex_);
    offset_ = offset_seconds;
}

nanoseconds ManualClock::slept() const {
    std::lock_guard lock(mutex_);
    return slept_;
}

std::string rfc3339_utc(TimePoint at) {
    Fields f = fields_of(at);
    auto nanos = duration_cast<nanoseconds>(at - floor<seconds>(at)).count();
    char fraction[24] = "";
    if (nanos != 0) {
        // Drops groups of three zeros but keeps at least three digits. 5,000,000 becomes 5,000
        // with six digits, then 5 with three, and the zero padding below writes ".005".
        int digits = 9;
        while (digits > 3 && nanos % 1000 == 0) nanos /= 1000, digits -= 3;
        std::snprintf(fraction, sizeof fraction, ".%0*lld", digits, static_cast<long long>(nanos));
    }
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d%s+00:00", f.year, f.month, f.day,
                  f.hour, f.minute, f.second, fraction);
    return out;
}

std::string sqlite_datetime(TimePoint at) {
    // The split rounds down to the second, so 12:00:59.999 is written as 12:00:59.
    Fields f = fields_of(at);
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                  f.minute, f.second);
    return out;
}

std::string local_date(TimePoint at, int offset_seconds) {
    // Shifting first lets the UTC split yield the local date: 23:30 UTC on January 1 with offset
    // 3600 falls on January 2.
    Fields f = fields_of(at + seconds(offset_seconds));
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", f.year, f.month, f.day);
    return out;
}

std::optional<TimePoint> parse_sqlite_datetime(std::string_view text) {
    size_t pos = 0;
    auto since_epoch = read_date_time(text, pos, ' ');
    // Text left over, such as a fraction or a "Z", makes the whole input invalid.
    if (!since_epoch || pos != text.size()) return std::nullopt;
    return make_time_point(*since_epoch, 0);
}

std::optional<TimePoint> parse_rfc3339(std::string_view text) {
    size_t pos = 0;
    auto since_epoch = read_date_time(text, pos, 'T');
    if (!since_epoch) return std::nullopt;

    int64_t nanos = 0;
    if (read_char(text, pos, '.')) {
        size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Later digits are counted but not added, which keeps `nanos` below one second.
            if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0) return std::nullopt;
        // Scales short fractions to nanoseconds: ".25" reads as 25 with two digits, and seven
        // multiplications give 250,000,000.
        for (size_t i = digits; i < 9; ++i) nanos *= 10;
    }

    int64_t offset = 0;
    if (!read_either(text, pos, 'Z', 'z')) {
        if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
        int sign = text[pos++] == '-' ? -1 : 1;
        int offset_hours = read_digits(text, pos, 2);
        if (offset_hours < 0 || offset_hours > 23 || !read_char(text, pos, ':'))
            return std::nullopt;
        int offset_minutes = read_digits(text, pos, 2);
        if (offset_minutes < 0 || offset_minutes > 59) return std::nullopt;
        // The sign applies to hours and minutes alike: "-01:30" is -5,400.
        offset = sign * (offset_hours * 3600 + offset_minutes * 60);
    }
    if (pos != text.size()) return std::nullopt;
    // The text holds local time, so the offset is subtracted to reach UTC: 12:00:00+02:00 is
    // 10:00:00. The range check sees the shifted value.
    return make_time_point(*since_epoch - offset, nanos);
}

} // namespace qv
