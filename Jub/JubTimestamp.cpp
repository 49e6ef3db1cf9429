/*
 * Converts a calendar timestamp between its fields, day numbers, system times, file times, record
 * bytes and a sortable key. The conversions meet in one count of whole seconds since 1899-12-30:
 * UtcSeconds makes it from the fields with the zone taken out, and SetUtcSeconds splits it back
 * into fields. The loaders fill a temporary, check it and only then assign it, so an exception
 * leaves the old value in place. The UTC year must lie between 1 and kJubTimestampMaxYear, because
 * the key has a single byte for it.
 */
#include "JubTimestamp.h"

#include "JubResourceString.h"
#include "RtlException.h"
#include "RtlFormat.h"
#include "RtlMailDate.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

const std::array<const char*, 13> MonthAbbreviations{"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Mail whose time lies past the keys' last year takes its Received time instead.
static_assert(Rtl::kMailLastYear == kJubTimestampMaxYear);

namespace {

// Times are added and compared as whole seconds since 1899-12-30: day numbers before that day
// carry their time of day as a positive fraction below the whole day, so they are not linear.
constexpr int64_t kSecsPerDay = Rtl::kSecsPerDay;
// 1601-01-01, where file times begin.
constexpr int64_t kFirstFileTimeDay = -109205;
constexpr int64_t kFileTicksPerSecond = 10000000;

[[noreturn]] void RaiseInvalid(const std::string& detail) {
    throw Rtl::EConvertError(Rtl::Format(JubResourceString::SInvalidTimestamp, {detail}));
}

[[noreturn]] void RaiseRange() { throw std::out_of_range("Range check error"); }

// The sign is split off so that the zero padding counts digits only: -500 gives "-0500".
std::string ZoneText(int zone) { return Rtl::Format("%s%.4d", {zone < 0 ? "-" : "+", std::abs(zone)}); }

// Rounds down where C++ division truncates toward zero: -1 / 86400 is 0, less 1 for the remainder
// with unlike signs, so the second before the epoch belongs to day -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

Rtl::TDateTime SecondsToDateTime(int64_t seconds) {
    // Example: -21600 seconds give day -1 and a time of 0.75, which is subtracted because the day
    // is negative. The result -1.75 means 18:00 on 1899-12-29.
    int64_t days = FloorDiv(seconds, kSecsPerDay);
    double time = static_cast<double>(seconds - days * kSecsPerDay) / kSecsPerDay;
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

// Whole seconds of a day number; milliseconds are dropped.
int64_t DateTimeToSeconds(Rtl::TDateTime value) {
    int hour, minute, second, msec;
    Rtl::DecodeTime(value, hour, minute, second, msec);
    // The inverse of SecondsToDateTime: -1.75 becomes -86400 + 64800 = -21600.
    return static_cast<int64_t>(Rtl::DateOf(value)) * kSecsPerDay + hour * 3600 + minute * 60 + second;
}

// The system refuses times before 1601.
Rtl::FILETIME SecondsToFileTime(int64_t seconds) {
    int64_t since1601 = seconds - kFirstFileTimeDay * kSecsPerDay;
    if (since1601 < 0) throw Rtl::EConvertError("Invalid argument to date encode");
    return Rtl::UInt64ToFileTime(static_cast<uint64_t>(since1601) * kFileTicksPerSecond);
}

// The local clock's seconds at a UTC time in seconds.
int64_t UtcToLocalSeconds(int64_t utc) {
    // Called only for its exception: a UTC time before 1601 is refused here, and the second call
    // refuses a local time that the offset has moved before 1601.
    SecondsToFileTime(utc);
    // The offset routine reads its argument as a linear day count.
    int64_t local = utc + Rtl::LocalOffsetMinutes(static_cast<double>(utc) / kSecsPerDay) * 60;
    SecondsToFileTime(local);
    return local;
}

}  // namespace

int64_t TJubTimestamp::UtcSeconds() const {
    int64_t t = 0;
    // Without a date the count stays 0 and the time fields are ignored, but a zone is still
    // applied below.
    if (Month != 0 && Day != 0) {
        // The encoders raise their conversion errors for impossible fields.
        t = static_cast<int64_t>(Rtl::EncodeDate(Year, Month, Day)) * kSecsPerDay;
        // The result is dropped; the call is there to reject an impossible time before the fields
        // are multiplied out.
        Rtl::EncodeTime(Hour, Minute, Second, 0);
        t += Hour * 3600 + Minute * 60 + Second;
    }
    if (Zone == 0) return t;
    int zone = std::abs(static_cast<int>(Zone));
    Rtl::EncodeTime(zone / 100, zone % 100, 0, 0);
    // Zone is decimal hhmm, not minutes: -500 gives 5 * 3600 + 0 * 60 = 18000 seconds, so 14:02:09
    // -0500 becomes 19:02:09 UTC.
    int64_t offset = zone / 100 * 3600 + zone % 100 * 60;
    // A zone east of UTC is ahead of it.
    return Zone < 0 ? t + offset : t - offset;
}

Rtl::TDateTime TJubTimestamp::AsDateTime() const {
    if (Month == 0 || Day == 0) return 0;
    // UtcSeconds would shift by the zone, so it runs on a copy whose Zone is 0.
    TJubTimestamp utc = *this;
    utc.Zone = 0;
    return SecondsToDateTime(utc.UtcSeconds());
}

Rtl::TDateTime TJubTimestamp::AsUtcDateTime() const { return SecondsToDateTime(UtcSeconds()); }

Rtl::TDateTime TJubTimestamp::AsLocalDateTime() const { return SecondsToDateTime(UtcToLocalSeconds(UtcSeconds())); }

Rtl::SYSTEMTIME TJubTimestamp::GetUtcSystemTime() const { return Rtl::DateTimeToSystemTime(AsUtcDateTime()); }

Rtl::SYSTEMTIME TJubTimestamp::GetLocalSystemTime() const { return Rtl::DateTimeToSystemTime(AsLocalDateTime()); }

Rtl::FILETIME TJubTimestamp::GetUtcFileTime() const { return SecondsToFileTime(UtcSeconds()); }

Rtl::FILETIME TJubTimestamp::GetLocalFileTime() const { return SecondsToFileTime(UtcToLocalSeconds(UtcSeconds())); }

void TJubTimestamp::GetPackedKey(std::span<uint8_t, kJubTimestampKeySize> Key) const {
    Rtl::SYSTEMTIME st = GetUtcSystemTime();
    // Must come before the narrowing cast: 2156 - 1900 = 256 would wrap to 0 and sort before every
    // other year.
    if (st.wYear > kJubTimestampMaxYear) RaiseRange();
    // The byte runs from 1 to 255: 1999 gives 99, 2155 gives 255, and years up to 1900 are raised
    // to 1.
    Key[0] = static_cast<uint8_t>(st.wYear <= 1900 ? 1 : st.wYear - 1900);
    Key[1] = static_cast<uint8_t>(st.wMonth);
    Key[2] = static_cast<uint8_t>(st.wDay);
    Key[3] = static_cast<uint8_t>(st.wHour);
    Key[4] = static_cast<uint8_t>(st.wMinute);
    // Seconds are doubled and the low bit is always set.
    Key[5] = static_cast<uint8_t>(st.wSecond * 2 + 1);
}

void TJubTimestamp::SaveToRecord(std::span<uint8_t, kJubTimestampRecordSize> Record) const {
    // The cast keeps the sign in the bit pattern: -500 becomes 0xFE0C and is stored low byte first
    // as 0C FE. LoadFromRecord casts back through int16_t.
    uint16_t zone = static_cast<uint16_t>(Zone);
    Record[0] = static_cast<uint8_t>(zone & 0xFF);
    Record[1] = static_cast<uint8_t>(zone >> 8);
    Record[2] = static_cast<uint8_t>(Year & 0xFF);
    Record[3] = static_cast<uint8_t>(Year >> 8);
    Record[4] = Month;
    Record[5] = Day;
    Record[6] = Hour;
    Record[7] = Minute;
    Record[8] = Second;
    Record[9] = HasZone ? 1 : 0;
}

std::string TJubTimestamp::GetDisplayText() const {
    if (HasZone) return GetRfc822Text();
    return Rtl::FormatDateTime("dd mmm yyyy hh:mm:ss", AsLocalDateTime());
}

std::string TJubTimestamp::GetRfc822Text() const {
    if (Month >= MonthAbbreviations.size()) RaiseRange();
    return Rtl::Format("%d %s %.4d %.2d:%.2d:%.2d %s",
                       {Day, MonthAbbreviations[Month], Year, Hour, Minute, Second, ZoneText(Zone)});
}

void TJubTimestamp::Validate() const {
    // Checked separately because the date test below is skipped when Day is 0, which would let
    // month 13 through.
    if (Month > 12) RaiseInvalid(Rtl::Format("month %d", {Month}));
    int zone = std::abs(static_cast<int>(Zone));
    if (zone % 100 >= 60 || zone / 100 > 23) RaiseInvalid("zone " + ZoneText(Zone));
    if (Month != 0 && Day != 0) {
        Rtl::TDateTime t;
        if (!Rtl::TryEncodeDate(Year, Month, Day, t))
            RaiseInvalid(Rtl::Format("date %.4d-%.2d-%.2d", {Year, Month, Day}));
        if (!Rtl::TryEncodeTime(Hour, Minute, Second, 0, t))
            RaiseInvalid(Rtl::Format("time %.2d:%.2d:%.2d", {Hour, Minute, Second}));
    }
    // The year is tested after the shift to UTC, since the zone can move it: 2155-12-31 23:00
    // -0500 is 2156-01-01 04:00 UTC and is refused. The zone, date and time have passed their own
    // tests by now.
    int year, month, day;
    Rtl::DecodeDate(static_cast<double>(FloorDiv(UtcSeconds(), kSecsPerDay)), year, month, day);
    if (year < 1 || year > kJubTimestampMaxYear) RaiseInvalid(Rtl::Format("UTC year %d", {year}));
}

void TJubTimestamp::LoadFromRecord(std::span<const uint8_t, kJubTimestampRecordSize> Record) {
    TJubTimestamp t;
    t.Zone = static_cast<int16_t>(static_cast<uint16_t>(Record[0] | (Record[1] << 8)));
    t.Year = static_cast<uint16_t>(Record[2] | (Record[3] << 8));
    t.Month = Record[4];
    t.Day = Record[5];
    t.Hour = Record[6];
    t.Minute = Record[7];
    t.Second = Record[8];
    t.HasZone = Record[9] != 0;
    t.Validate();
    *this = t;
}

void TJubTimestamp::SetDateTime(Rtl::TDateTime Value) {
    // Far outside the years of the calendar (or not a number): no conversion at all.
    if (!(std::fabs(Value) < 3e6)) RaiseInvalid(Rtl::Format("day number %g", {Value}));
    SetUtcSeconds(DateTimeToSeconds(Value));
}

void TJubTimestamp::SetFileTime(const Rtl::FILETIME& Value) {
    // Drops the part below a second. Dividing first also brings the unsigned 64-bit count down to
    // about 1.8e12 at most, so the signed cast below cannot overflow.
    uint64_t seconds = Rtl::FileTimeToUInt64(Value) / kFileTicksPerSecond;
    SetUtcSeconds(static_cast<int64_t>(seconds) + kFirstFileTimeDay * kSecsPerDay);
}

void TJubTimestamp::SetUtcSeconds(int64_t Seconds) {
    int64_t days = FloorDiv(Seconds, kSecsPerDay);
    int64_t time = Seconds - days * kSecsPerDay;
    int year, month, day;
    Rtl::DecodeDate(static_cast<double>(days), year, month, day);
    if (year < 1 || year > kJubTimestampMaxYear) RaiseInvalid(Rtl::Format("year %d", {year}));
    // A fresh object has Zone 0 and HasZone false, so a zone held before does not survive.
    TJubTimestamp t;
    t.Year = static_cast<uint16_t>(year);
    t.Month = static_cast<uint8_t>(month);
    t.Day = static_cast<uint8_t>(day);
    // Example: 50529 seconds give 14 hours, 842 % 60 = 2 minutes and 9 seconds.
    t.Hour = static_cast<uint8_t>(time / 3600);
    t.Minute = static_cast<uint8_t>(time / 60 % 60);
    t.Second = static_cast<uint8_t>(time % 60);
    *this = t;
}

void TJubTimestamp::SetSystemTime(const Rtl::SYSTEMTIME& Value) {
    // These limits must be tested before the casts to bytes, where month 257 would turn into 1. A
    // zero month or day passes and means no date.
    if (Value.wMonth > 12 || Value.wDay > 31 || Value.wHour > 23 || Value.wMinute > 59 || Value.wSecond > 59)
        RaiseInvalid(Rtl::Format("system time %d-%d-%d %d:%d:%d",
                                 {Value.wYear, Value.wMonth, Value.wDay, Value.wHour, Value.wMinute, Value.wSecond}));
    TJubTimestamp t;
    t.Year = Value.wYear;
    t.Month = static_cast<uint8_t>(Value.wMonth);
    t.Day = static_cast<uint8_t>(Value.wDay);
    t.Hour = static_cast<uint8_t>(Value.wHour);
    t.Minute = static_cast<uint8_t>(Value.wMinute);
    t.Second = static_cast<uint8_t>(Value.wSecond);
    t.Validate();
    *this = t;
}
