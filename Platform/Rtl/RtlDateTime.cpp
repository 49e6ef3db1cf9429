/*
 * Turns day numbers into calendar fields, SYSTEMTIME, FILETIME and Unix time and back, and
 * supplies the process clock. DecodeDate, DecodeTime, DayOfWeek and DateOf all go through
 * SplitDateTime, so they agree on the day when a time rounds up to midnight. Local time is derived
 * from UTC through the C library's zone offset. NowUtc, GetTickCount64 and Sleep first check one
 * shared flag that selects the manual or the system clock.
 */
#include "RtlDateTime.h"

#include "RtlException.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <thread>

namespace Rtl {

namespace {

// Days from 0001-01-01 to 1899-12-30.
constexpr int kDateDelta = 693594;

// While this is false, the two manual counters below are ignored.
std::atomic<bool> gManual{false};
std::atomic<int64_t> gManualUtcMs{0};  // manual clock, ms since 1970
std::atomic<uint64_t> gManualTickMs{0};

int64_t DateTimeToUnixMs(TDateTime value) {
    return static_cast<int64_t>(std::llround((value - kUnixDateDelta) * kMSecsPerDay));
}

TDateTime UnixMsToDateTime(int64_t ms) { return kUnixDateDelta + static_cast<double>(ms) / kMSecsPerDay; }

// Splits a day number into whole day and milliseconds, rounding to the millisecond like the VCL.
void SplitDateTime(TDateTime value, int64_t& days, int64_t& msOfDay) {
    // A value of 1.25 gives 108000000 ms, which splits below into day 1 and 21600000 ms, or 06:00.
    int64_t total = static_cast<int64_t>(std::llround(value * kMSecsPerDay));
    if (value < 0) {
        // Negative day numbers keep the time part positive: -1.25 is 1899-12-29 06:00.
        double whole = std::trunc(value);
        // For -1.25, whole is -1 and frac is 0.25, so the day is -1 and the time 21600000 ms.
        double frac = std::fabs(value - whole);
        days = static_cast<int64_t>(whole);
        msOfDay = static_cast<int64_t>(std::llround(frac * kMSecsPerDay));
    } else {
        days = total / static_cast<int64_t>(kMSecsPerDay);
        msOfDay = total % static_cast<int64_t>(kMSecsPerDay);
    }
    if (msOfDay >= static_cast<int64_t>(kMSecsPerDay)) {
        msOfDay -= static_cast<int64_t>(kMSecsPerDay);
        days += value < 0 ? -1 : 1;
    }
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Counts days with 0001-01-01 as day 1, then shifts to the 1899-12-30 base. That base date gives
// 693230 days for the 1898 full years plus 364, which is 693594, so the result is 0. On false,
// result is left untouched.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    int days = day;
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
    int y = year - 1;
    // Adds the full years before this one, with a leap day for each fourth year, except centuries
    // not divisible by 400.
    days += y * 365 + y / 4 - y / 100 + y / 400;
    result = static_cast<double>(days - kDateDelta);
    return true;
}

// The result is a fraction of a day below 1, so 06:00 gives 0.25. Hour 24 and second 60 are
// refused.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    result = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, minute, second, msec, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int64_t days, ms;
    SplitDateTime(value, days, ms);
    // Days before 0001-01-01 have no date here and give zeros, which EncodeDate would reject.
    if (days + kDateDelta <= 0) {
        year = month = day = 0;
        return;
    }
    // Civil-from-days over the proleptic Gregorian calendar, counted from 0000-03-01.
    int64_t z = days - static_cast<int64_t>(kUnixDateDelta) + 719468;
    // An era is 400 years or 146097 days, after which the calendar repeats. For 1970-01-01, z is
    // 719468, which gives era 4 and doe 135080.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Taking out the leap days first lets a plain division by 365 find the year of the era; the
    // example gives 369, so y is 1969.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    // The day of a year that starts on March 1, which puts the leap day last. The example gives
    // 306.
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Five months from March on have 153 days, so this maps the day to a month counted from March
    // as 0. The example gives 10, then day 1 and month 1.
    int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year:
    // 1969 becomes 1970.
    year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    int64_t days, ms;
    SplitDateTime(value, days, ms);
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime value) {
    int64_t days, ms;
    SplitDateTime(value, days, ms);
    // 1899-12-30 was a Saturday (7).
    int64_t d = (days + 6) % 7;
    // The remainder of a negative number is negative or zero in C++. Day -7 gives -1, which
    // becomes 6 and so Saturday.
    if (d < 0) d += 7;
    return static_cast<int>(d) + 1;
}

TDateTime DateOf(TDateTime value) {
    int64_t days, ms;
    SplitDateTime(value, days, ms);
    return static_cast<double>(days);
}

// Before 1899-12-30 the time of day counts away from zero: -1.25 is 1899-12-29 06:00.
static TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

// wDayOfWeek is ignored. Impossible fields, such as those of a default SYSTEMTIME, raise
// EConvertError.
TDateTime SystemTimeToDateTime(const SYSTEMTIME& st) {
    return ComposeDateTime(EncodeDate(st.wYear, st.wMonth, st.wDay),
                           EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds));
}

SYSTEMTIME DateTimeToSystemTime(TDateTime value) {
    int y, m, d, h, n, s, ms;
    DecodeDate(value, y, m, d);
    DecodeTime(value, h, n, s, ms);
    SYSTEMTIME st;
    st.wYear = static_cast<uint16_t>(y);
    st.wMonth = static_cast<uint16_t>(m);
    st.wDay = static_cast<uint16_t>(d);
    // DayOfWeek counts from 1, this field from 0.
    st.wDayOfWeek = static_cast<uint16_t>(DayOfWeek(value) - 1);
    st.wHour = static_cast<uint16_t>(h);
    st.wMinute = static_cast<uint16_t>(n);
    st.wSecond = static_cast<uint16_t>(s);
    st.wMilliseconds = static_cast<uint16_t>(ms);
    return st;
}

uint64_t FileTimeToUInt64(const FILETIME& ft) {
    // The high half must be widened before the shift, or its bits would be lost.
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME UInt64ToFileTime(uint64_t value) {
    return FILETIME{static_cast<uint32_t>(value & 0xFFFFFFFFu), static_cast<uint32_t>(value >> 32)};
}

// 1601-01-01 is day -109205.
TDateTime FileTimeToDateTime(const FILETIME& ft) {
    // 10000 units of 100 ns make a millisecond; any remainder is dropped.
    uint64_t ms = FileTimeToUInt64(ft) / 10000;
    int64_t days = static_cast<int64_t>(ms / 86400000) - 109205;
    return ComposeDateTime(static_cast<double>(days), static_cast<double>(ms % 86400000) / kMSecsPerDay);
}

FILETIME DateTimeToFileTime(TDateTime value) {
    int64_t days, msOfDay;
    SplitDateTime(value, days, msOfDay);
    int64_t ms = (days + 109205) * 86400000 + msOfDay;
    // Times before 1601 cannot be held in the unsigned result and become 0.
    if (ms < 0) ms = 0;
    return UInt64ToFileTime(static_cast<uint64_t>(ms) * 10000);
}

TDateTime UnixToDateTime(int64_t seconds) { return kUnixDateDelta + static_cast<double>(seconds) / kSecsPerDay; }

int64_t DateTimeToUnix(TDateTime value) {
    // Rounds down, also before 1970: -1500 ms gives -1 - 1 = -2 seconds, while -1000 ms gives -1.
    return DateTimeToUnixMs(value) / 1000 - (DateTimeToUnixMs(value) % 1000 < 0);
}

int LocalOffsetMinutes(TDateTime utc) {
    int64_t ms = DateTimeToUnixMs(utc);
    // Division truncates toward zero, so negative times are shifted first to round down: -1 ms
    // belongs to second -1.
    time_t t = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    struct tm local {};
    localtime_r(&t, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

TDateTime UtcToLocal(TDateTime utc) { return utc + LocalOffsetMinutes(utc) / 1440.0; }

TDateTime LocalToUtc(TDateTime local) {
    // The offset at the local time read as UTC, corrected once for a zone change in between.
    TDateTime guess = local - LocalOffsetMinutes(local) / 1440.0;
    // If a zone goes from +60 to +120 minutes at 01:00 UTC, local 01:30 is first read with +120
    // and guessed as 23:30 the day before. The offset there is +60, which gives the right 00:30.
    return local - LocalOffsetMinutes(guess) / 1440.0;
}

TDateTime NowUtc() {
    if (gManual.load()) return UnixMsToDateTime(gManualUtcMs.load());
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return UnixMsToDateTime(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

TDateTime Now() { return UtcToLocal(NowUtc()); }

TDateTime Date() { return DateOf(Now()); }

uint64_t GetTickCount64() {
    if (gManual.load()) return gManualTickMs.load();
    // The steady clock does not jump when the system time is set, so differences between ticks
    // stay usable.
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void Sleep(uint32_t milliseconds) {
    if (gManual.load()) {
        AdvanceClock(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetManualClock(TDateTime utc) {
    // Both counters are stored before the flag, so a thread that sees the manual clock switched on
    // also sees its start values.
    gManualUtcMs = DateTimeToUnixMs(utc);
    gManualTickMs = 1000000;
    gManual = true;
}

void AdvanceClock(uint64_t milliseconds) {
    // Wall time and ticks move by the same amount, so durations measured on either one agree.
    gManualUtcMs += static_cast<int64_t>(milliseconds);
    gManualTickMs += milliseconds;
}

void UseSystemClock() { gManual = false; }

}  // namespace Rtl
