#pragma once
// Day-number dates (days since 1899-12-30 as a double), SYSTEMTIME and FILETIME, and the one
// process-wide clock that tests can set.

#include <cstdint>
#include <string>
#include <string_view>

namespace Rtl {

using TDateTime = double;

struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;  // 0 = Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// 100-nanosecond intervals since 1601-01-01 UTC, in two 32-bit halves.
struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

constexpr double kMSecsPerDay = 86400000.0;
constexpr int kSecsPerDay = 86400;
// Day number of 1970-01-01.
constexpr double kUnixDateDelta = 25569.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
// EConvertError on an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
TDateTime DateOf(TDateTime value);

TDateTime SystemTimeToDateTime(const SYSTEMTIME& st);
SYSTEMTIME DateTimeToSystemTime(TDateTime value);
uint64_t FileTimeToUInt64(const FILETIME& ft);
FILETIME UInt64ToFileTime(uint64_t value);
// Both sides in the same zone (no local conversion).
TDateTime FileTimeToDateTime(const FILETIME& ft);
FILETIME DateTimeToFileTime(TDateTime value);
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime value);

// Local time through the C library and TZ.
TDateTime UtcToLocal(TDateTime utc);
TDateTime LocalToUtc(TDateTime local);
// Minutes east of UTC at the given UTC time.
int LocalOffsetMinutes(TDateTime utc);

// The process clock.
TDateTime NowUtc();
TDateTime Now();
TDateTime Date();
// Milliseconds of a monotonic clock.
uint64_t GetTickCount64();
// Sleeps on the process clock: a manual clock advances instead of waiting.
void Sleep(uint32_t milliseconds);

// Tests: a manual clock starting at the given UTC time; Sleep and AdvanceClock move it.
void SetManualClock(TDateTime utc);
void AdvanceClock(uint64_t milliseconds);
void UseSystemClock();

}  // namespace Rtl
