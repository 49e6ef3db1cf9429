/*
 * Converts day numbers to calendar parts, system times, file times, Unix seconds and local time
 * and mostly back again, then checks the clock and the text and byte forms of GUIDs. A TDateTime
 * counts days from 30 December 1899, with the time of day as a fraction. The time zone and the
 * clock are shared state: one test sets the zone through a scoped object, another installs a
 * manual clock and has to return to the system clock at its end.
 */
#include "RtlDateTime.h"
#include "RtlException.h"
#include "RtlGuid.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace Rtl;

namespace {

TEST(DateTimeTest, DayNumbersMatchTheCalendar) {
    struct Case {
        int y, m, d;
        double day;
    };
    const Case cases[] = {{1899, 12, 30, 0},    {1900, 1, 1, 2},       {1970, 1, 1, 25569},   {1980, 1, 1, 29221},
                          {2000, 2, 29, 36585}, {2026, 12, 15, 46371}, {1601, 1, 1, -109205}, {9999, 12, 31, 2958465}};
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        // A negative day number carries its time as a negative fraction.
        DecodeDate(c.day + (c.day >= 0 ? 0.75 : -0.75), y, m, d);
        // Packing the parts into one number compares them at once, 2026-12-15 as 20261215. For
        // 1601-01-01 the input is -109205.75, which must give day -109205 and not the day before.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
    EXPECT_THROW(EncodeDate(2026, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    // Sunday counts as 1 here but as 0 in wDayOfWeek, so this Tuesday is 3 and the same day in the
    // next test is 2.
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 15)), 3);  // Tuesday
}

TEST(DateTimeTest, TimePartsRoundTripToTheMillisecond) {
    TDateTime value = EncodeDate(2026, 12, 15) + EncodeTime(23, 59, 59, 999);
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 235959999);
    SYSTEMTIME st = DateTimeToSystemTime(value);
    EXPECT_EQ(st.wDayOfWeek, 2);
    EXPECT_DOUBLE_EQ(SystemTimeToDateTime(st), value);
}

TEST(DateTimeTest, TimesBefore1900CountAwayFromZero) {
    SYSTEMTIME st{};
    st.wYear = 1899;
    st.wMonth = 12;
    st.wDay = 29;
    st.wHour = 6;
    TDateTime value = SystemTimeToDateTime(st);
    // 29 December is day -1 and 06:00 is a quarter of a day, taken away from zero. Plain addition
    // would give -0.75, which reads as 18:00 on 30 December.
    EXPECT_DOUBLE_EQ(value, -1.25);
    SYSTEMTIME back = DateTimeToSystemTime(value);
    EXPECT_EQ(back.wDay, 29);
    EXPECT_EQ(back.wHour, 6);
    EXPECT_DOUBLE_EQ(FileTimeToDateTime(DateTimeToFileTime(value)), value);
}

TEST(DateTimeTest, FileTimesCountFrom1601) {
    FILETIME epoch = DateTimeToFileTime(EncodeDate(1970, 1, 1));
    // A file time counts units of 100 nanoseconds: 134774 days from 1601 to 1970 times
    // 864000000000 units a day.
    EXPECT_EQ(FileTimeToUInt64(epoch), 116444736000000000ull);
    EXPECT_DOUBLE_EQ(FileTimeToDateTime(UInt64ToFileTime(116444736000000000ull)), 25569.0);
    // Exact equality means that the way back must absorb any rounding error of the floating-point
    // day.
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1765000000)), 1765000000);
}

TEST(DateTimeTest, LocalTimeFollowsTzAcrossDaylightSaving) {
    TestSupport::TScopedTimeZone zone("Europe/Berlin");
    TDateTime winter = EncodeDate(2026, 1, 10) + EncodeTime(12, 0, 0, 0);
    TDateTime summer = EncodeDate(2026, 7, 10) + EncodeTime(12, 0, 0, 0);
    EXPECT_EQ(LocalOffsetMinutes(winter), 60);
    EXPECT_EQ(LocalOffsetMinutes(summer), 120);
    EXPECT_NEAR(LocalToUtc(UtcToLocal(summer)), summer, 1e-9);
    EXPECT_NEAR(UtcToLocal(winter) - winter, 1.0 / 24, 1e-9);
}

TEST(DateTimeTest, ManualClockMovesOnlyWhenTold) {
    SetManualClock(EncodeDate(2026, 12, 15));
    uint64_t tick = GetTickCount64();
    Sleep(60000);
    EXPECT_EQ(GetTickCount64() - tick, 60000u);
    EXPECT_NEAR(NowUtc(), EncodeDate(2026, 12, 15) + EncodeTime(0, 1, 0, 0), 1e-9);
    // Without this, later tests in the same process would still read the manual clock.
    UseSystemClock();
    EXPECT_GT(NowUtc(), EncodeDate(2020, 1, 1));
}

TEST(GuidTest, TextFormAndByteLayout) {
    TGUID g = StringToGuid("{00112233-4455-6677-8899-aabbccddeeff}");
    EXPECT_EQ(GuidToString(g), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    auto bytes = g.ToBytes();
    // The first three fields are stored low byte first, so 00112233 starts with 33; the last eight
    // bytes keep the order of the text.
    const uint8_t expected[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected));
    EXPECT_EQ(TGUID::FromBytes(expected), g);
    TGUID parsed;
    // In turn: nothing, no braces, one digit short, a letter that is no hex digit, and a wrong
    // separator.
    for (const char* bad : {"", "00112233-4455-6677-8899-AABBCCDDEEFF", "{00112233-4455-6677-8899-AABBCCDDEEF}",
                            "{0011223G-4455-6677-8899-AABBCCDDEEFF}", "{00112233+4455-6677-8899-AABBCCDDEEFF}"})
        EXPECT_FALSE(TryStringToGuid(bad, parsed)) << bad;
    TGUID a = CreateGuid(), b = CreateGuid();
    EXPECT_NE(a, b);
    // The top four bits of Data3 hold the GUID version, and 4 marks a random one.
    EXPECT_EQ(a.Data3 >> 12, 4);
}

}  // namespace
