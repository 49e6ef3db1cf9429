/*
 * Checks a timestamp that keeps calendar fields plus an optional sender zone, and its conversions
 * to a stored record, a sortable key, UTC, local time and text. Zoned fields hold the sender's
 * clock and go through UTC before they are keyed or shown as local time; fields without a zone are
 * taken as UTC already. Loading and setting validate everything before changing the object, while
 * fields assigned directly are checked only when they are used. Local-time results depend on the
 * process's TZ variable, so tests that need them set a zone first.
 */
#include "JubTimestamp.h"

#include "RtlDateTime.h"
#include "RtlException.h"
#include "RtlFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace {

using Key = std::array<uint8_t, kJubTimestampKeySize>;
using Record = std::array<uint8_t, kJubTimestampRecordSize>;

// Assigns the fields directly, without any check, so tests can also build impossible dates. The
// zone is written as signed hhmm, not minutes: -500 is five hours behind UTC and 130 is one and a
// half hours ahead.
TJubTimestamp Make(int year, int month, int day, int hour, int minute, int second, int zone = 0, bool hasZone = false) {
    TJubTimestamp t;
    t.Year = static_cast<uint16_t>(year);
    t.Month = static_cast<uint8_t>(month);
    t.Day = static_cast<uint8_t>(day);
    t.Hour = static_cast<uint8_t>(hour);
    t.Minute = static_cast<uint8_t>(minute);
    t.Second = static_cast<uint8_t>(second);
    t.Zone = static_cast<int16_t>(zone);
    t.HasZone = hasZone;
    return t;
}

Key KeyOf(const TJubTimestamp& t) {
    Key key;
    t.GetPackedKey(key);
    return key;
}

// Comparing the stored records covers every field at once, including the zone and its flag.
void ExpectSameFields(const TJubTimestamp& a, const TJubTimestamp& b) {
    Record ra, rb;
    a.SaveToRecord(ra);
    b.SaveToRecord(rb);
    EXPECT_EQ(ra, rb);
}

// The time zone and the format settings belong to the whole process, so both are put back after
// each test.
class JubTimestamp : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // An unset TZ and an empty one mean different things, so whether it existed is remembered
        // apart from its text.
        FHadTz = tz != nullptr;
        if (tz) FOldTz = tz;
        // Default settings keep the texts independent of the machine's locale.
        Rtl::SetFormatSettings(Rtl::TFormatSettings{});
    }
    void TearDown() override {
        if (FHadTz) setenv("TZ", FOldTz.c_str(), 1);
        else unsetenv("TZ");
        // The C library picks up a changed TZ reliably only after this call.
        tzset();
        Rtl::SetFormatSettings(Rtl::LocaleFormatSettings());
    }
    static void SetZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    bool FHadTz = false;
    std::string FOldTz;
};

TEST_F(JubTimestamp, StoredFormIsExactAndReadsBack) {
    struct Case {
        TJubTimestamp Stamp;
        Record Bytes;
    };
    // Ten bytes: zone and year as 16-bit values with the low byte first, then month, day, hour,
    // minute, second and the zone flag. Zone -500 is 0xFE0C, stored as 0C FE, and 1999 is 0x07CF,
    // stored as CF 07.
    const std::vector<Case> cases = {
        {Make(1999, 3, 5, 14, 2, 9, -500, true), {0x0C, 0xFE, 0xCF, 0x07, 3, 5, 14, 2, 9, 1}},
        {Make(2024, 12, 31, 23, 59, 59, 130, true), {0x82, 0x00, 0xE8, 0x07, 12, 31, 23, 59, 59, 1}},
        {Make(2001, 1, 2, 3, 4, 5), {0, 0, 0xD1, 0x07, 1, 2, 3, 4, 5, 0}},
        {Make(1850, 7, 4, 0, 0, 0, -1200, true), {0x50, 0xFB, 0x3A, 0x07, 7, 4, 0, 0, 0, 1}},
        {TJubTimestamp{}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Record bytes;
        // The filler makes any byte that SaveToRecord fails to write show up in the comparison.
        bytes.fill(0xAA);
        c.Stamp.SaveToRecord(bytes);
        EXPECT_EQ(bytes, c.Bytes);
        // Starting from non-zero fields shows that loading overwrites each of them, even with
        // zeros.
        TJubTimestamp back = Make(1, 1, 1, 1, 1, 1, 1, true);
        back.LoadFromRecord(bytes);
        ExpectSameFields(back, c.Stamp);
        EXPECT_EQ(back.HasZone, c.Stamp.HasZone);
        EXPECT_EQ(back.Zone, c.Stamp.Zone);
    }
}

TEST_F(JubTimestamp, ZoneGivesUtcAndPackedKey) {
    struct Case {
        TJubTimestamp Stamp;
        Rtl::TDateTime Utc;
        Key Bytes;
    };
    // The key holds the UTC year minus 1900 but at least 1, then month, day, hour, minute, and
    // twice the second plus one. 14:02:09 at -0500 is 19:02:09 UTC, which gives 99, 3, 5, 19, 2,
    // 19. The last possible second, 23:59:59 in 2155, gives 255 and 119, so each part still fits a
    // byte.
    const std::vector<Case> cases = {
        {Make(1999, 3, 5, 14, 2, 9, -500, true),
         Rtl::EncodeDate(1999, 3, 5) + Rtl::EncodeTime(19, 2, 9, 0),
         {99, 3, 5, 19, 2, 19}},
        {Make(1999, 3, 5, 14, 2, 9, 130, true),
         Rtl::EncodeDate(1999, 3, 5) + Rtl::EncodeTime(12, 32, 9, 0),
         {99, 3, 5, 12, 32, 19}},
        // Across midnight and the year.
        {Make(1999, 12, 31, 23, 30, 0, -100, true),
         Rtl::EncodeDate(2000, 1, 1) + Rtl::EncodeTime(0, 30, 0, 0),
         {100, 1, 1, 0, 30, 1}},
        {Make(2000, 1, 1, 0, 15, 59, 1000, true),
         Rtl::EncodeDate(1999, 12, 31) + Rtl::EncodeTime(14, 15, 59, 0),
         {99, 12, 31, 14, 15, 119}},
        {Make(2155, 12, 31, 23, 59, 59),
         Rtl::EncodeDate(2155, 12, 31) + Rtl::EncodeTime(23, 59, 59, 0),
         {255, 12, 31, 23, 59, 119}},
        // Years up to 1900 share year byte 1.
        {Make(1850, 6, 1, 0, 0, 0), Rtl::EncodeDate(1850, 6, 1), {1, 6, 1, 0, 0, 1}},
        {Make(1901, 6, 1, 0, 0, 0), Rtl::EncodeDate(1901, 6, 1), {1, 6, 1, 0, 0, 1}},
        // Before 1899-12-30 the day number's fraction counts back from the day's end.
        {Make(1899, 12, 30, 0, 30, 0, 100, true), -1 - Rtl::EncodeTime(23, 30, 0, 0), {1, 12, 29, 23, 30, 1}},
        {Make(1600, 1, 1, 12, 0, 0, -1100, true),
         Rtl::EncodeDate(1600, 1, 1) - Rtl::EncodeTime(23, 0, 0, 0),
         {1, 1, 1, 23, 0, 1}},
        // No date: the key of 1899-12-30 00:00:00.
        {Make(2020, 0, 5, 10, 0, 0), 0, {1, 12, 30, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.Stamp.AsUtcDateTime(), c.Utc) << c.Stamp.GetRfc822Text();
        EXPECT_EQ(KeyOf(c.Stamp), c.Bytes) << c.Stamp.GetRfc822Text();
    }
    // Either a zero month or a zero day means no date, and then the time of day is dropped too.
    EXPECT_EQ(Make(2020, 0, 5, 10, 0, 0).AsDateTime(), 0);
    EXPECT_EQ(Make(2020, 5, 0, 10, 0, 0).AsDateTime(), 0);
}

TEST_F(JubTimestamp, KeysSortByUtcTimeAcrossZones) {
    // Chronological in UTC, although several sender clocks read later than the next one's.
    const std::vector<TJubTimestamp> ordered = {
        Make(1850, 1, 1, 0, 0, 0),
        Make(1980, 1, 1, 0, 0, 0),
        Make(1999, 3, 5, 20, 0, 0, 100, true),    // 19:00:00Z
        Make(1999, 3, 5, 19, 0, 1),               // 19:00:01Z
        Make(1999, 3, 5, 14, 2, 9, -500, true),   // 19:02:09Z
        Make(1999, 3, 6, 4, 2, 10, 900, true),    // 19:02:10Z
        Make(1999, 3, 5, 19, 2, 59),              // 19:02:59Z
        Make(1999, 3, 5, 23, 59, 59, 400, true),  // 19:59:59Z
        Make(2000, 1, 1, 0, 0, 0),
        Make(2155, 12, 31, 23, 59, 59),
    };
    for (size_t i = 1; i < ordered.size(); ++i) {
        EXPECT_LT(ordered[i - 1].AsUtcDateTime(), ordered[i].AsUtcDateTime()) << i;
        // Arrays compare byte by byte from the front, so the most significant part has to come
        // first in the key.
        EXPECT_LT(KeyOf(ordered[i - 1]), KeyOf(ordered[i])) << ordered[i].GetRfc822Text();
    }
}

TEST_F(JubTimestamp, OutsideFieldsFailWhenReadNotWhenKeyed) {
    const TJubTimestamp before = Make(2001, 2, 3, 4, 5, 6, -300, true);
    // Each record breaks one rule in stored form. The zone is judged by its hhmm parts, so 160
    // fails for having 60 minutes. The date is also judged after conversion to UTC: 2155-12-31
    // 23:30 at -0100 becomes 00:30 in 2156, which the key's year byte cannot hold.
    const std::vector<Record> bad = {
        {0, 0, 0xD1, 0x07, 13, 1, 0, 0, 0, 0},           // month 13
        {0xA0, 0x00, 0xD1, 0x07, 1, 1, 0, 0, 0, 1},      // zone +0160
        {0x60, 0xF6, 0xD1, 0x07, 1, 1, 0, 0, 0, 1},      // zone -2464 (hours and minutes too big)
        {0, 0, 0xD1, 0x07, 2, 30, 0, 0, 0, 0},           // 30 February
        {0, 0, 0xD1, 0x07, 1, 1, 24, 0, 0, 0},           // hour 24
        {0, 0, 0xD1, 0x07, 1, 1, 0, 60, 0, 0},           // minute 60
        {0, 0, 0x6C, 0x08, 1, 1, 0, 0, 0, 0},            // year 2156
        {0x9C, 0xFF, 0x6B, 0x08, 12, 31, 23, 30, 0, 1},  // 2155-12-31 23:30 -0100 is 2156 in UTC
        {0x9C, 0xFF, 0x00, 0x00, 1, 1, 0, 0, 0, 1},      // year 0
    };
    for (const Record& r : bad) {
        TJubTimestamp t = before;
        EXPECT_THROW(t.LoadFromRecord(r), Rtl::EConvertError) << int(r[4]) << "/" << int(r[5]);
        // A failed load must leave the old value complete, not half overwritten.
        ExpectSameFields(t, before);
    }
    // Month 0 is no date, whatever the other date fields hold.
    TJubTimestamp none;
    none.LoadFromRecord(Record{0, 0, 0xFF, 0xFF, 0, 40, 0, 0, 0, 0});
    EXPECT_EQ(none.AsDateTime(), 0);
    EXPECT_EQ(KeyOf(none), (Key{1, 12, 30, 0, 0, 1}));

    Rtl::SYSTEMTIME st;
    st.wYear = 2001;
    st.wMonth = 13;
    st.wDay = 1;
    TJubTimestamp t = before;
    EXPECT_THROW(t.SetSystemTime(st), Rtl::EConvertError);
    // The range has to be checked on the 16-bit value: 257 cut down to a byte is 1 and would pass
    // as January.
    st.wMonth = 256 + 1;  // would wrap to January in a byte
    EXPECT_THROW(t.SetSystemTime(st), Rtl::EConvertError);
    ExpectSameFields(t, before);
    // One value past the last year, one before year 1, one far too large for an integer day
    // number, and a NaN, which makes every ordered comparison false and so slips through a check
    // written only as "too small or too large".
    for (double value : {Rtl::EncodeDate(2156, 1, 1), -700000.0, 1e300, std::nan("")}) {
        try {
            t.SetDateTime(value);
            ADD_FAILURE() << value;
        } catch (const Rtl::EConvertError& e) {
            EXPECT_EQ(e.Message().rfind("Invalid timestamp: ", 0), 0u) << e.Message();
        }
    }
    // The "no date" time that mail stores use, 4501-01-01.
    EXPECT_THROW(t.SetFileTime(Rtl::DateTimeToFileTime(Rtl::EncodeDate(4501, 1, 1))), Rtl::EConvertError);
    ExpectSameFields(t, before);
}

TEST_F(JubTimestamp, FieldsSetDirectlyStillRangeChecked) {
    // The exception type depends on the path: building the key or the text raises
    // std::out_of_range, while date and zone conversions raise EConvertError.
    EXPECT_THROW(KeyOf(Make(2156, 1, 1, 0, 0, 0)), std::out_of_range);
    EXPECT_THROW(KeyOf(Make(2155, 12, 31, 23, 30, 0, -100, true)), std::out_of_range);
    EXPECT_THROW(Make(2001, 13, 1, 0, 0, 0, 0, true).GetRfc822Text(), std::out_of_range);
    EXPECT_THROW(Make(2001, 2, 30, 0, 0, 0).AsDateTime(), Rtl::EConvertError);
    EXPECT_THROW(Make(2001, 2, 3, 0, 0, 0, 160, true).AsUtcDateTime(), Rtl::EConvertError);
    // Before 1601 the file-time conversions refuse.
    EXPECT_THROW(Make(1600, 12, 31, 0, 0, 0).GetUtcFileTime(), Rtl::EConvertError);
    EXPECT_THROW(Make(1600, 12, 31, 0, 0, 0).AsLocalDateTime(), Rtl::EConvertError);
}

TEST_F(JubTimestamp, SettersTakeUtcAndDropMilliseconds) {
    TJubTimestamp t = Make(1999, 3, 5, 14, 2, 9, -500, true);
    // The 999 milliseconds are cut off, not rounded up to second 11, and the zone set before is
    // cleared because the input is taken as UTC.
    t.SetDateTime(Rtl::EncodeDate(2010, 6, 7) + Rtl::EncodeTime(8, 9, 10, 999));
    ExpectSameFields(t, Make(2010, 6, 7, 8, 9, 10));
    EXPECT_FALSE(t.HasZone);

    Rtl::FILETIME ft = Rtl::DateTimeToFileTime(Rtl::EncodeDate(2010, 6, 7) + Rtl::EncodeTime(23, 59, 59, 500));
    t.SetFileTime(ft);
    ExpectSameFields(t, Make(2010, 6, 7, 23, 59, 59));
    // File times count units of 100 nanoseconds, so the dropped 500 milliseconds are 500 * 10000
    // units.
    EXPECT_EQ(Rtl::FileTimeToUInt64(t.GetUtcFileTime()), Rtl::FileTimeToUInt64(ft) - 500 * 10000);

    Rtl::SYSTEMTIME st;
    st.wYear = 1700;
    st.wMonth = 2;
    st.wDay = 28;
    st.wHour = 1;
    st.wMinute = 2;
    st.wSecond = 3;
    st.wMilliseconds = 4;
    t.SetSystemTime(st);
    ExpectSameFields(t, Make(1700, 2, 28, 1, 2, 3));
    Rtl::SYSTEMTIME back = t.GetUtcSystemTime();
    EXPECT_EQ(back.wYear, 1700);
    EXPECT_EQ(back.wSecond, 3);
    EXPECT_EQ(back.wMilliseconds, 0);
    // File times before 1899 read back through the same day and second.
    Rtl::FILETIME old = t.GetUtcFileTime();
    TJubTimestamp fromFile;
    fromFile.SetFileTime(old);
    ExpectSameFields(fromFile, t);
    // From 1601-01-01 to 1700-02-28 are 36217 days; with 01:02:03 that is 3129152523 seconds,
    // times ten million units per second.
    EXPECT_EQ(Rtl::FileTimeToUInt64(old), 31291525230000000u);
}

TEST_F(JubTimestamp, LocalTimeFollowsDaylightSaving) {
    SetZone("EST5EDT,M3.2.0,M11.1.0");
    // 2021-03-14 07:00:00Z is the spring change: 01:59:59 EST, then 03:00:00 EDT.
    TJubTimestamp t;
    // One second before the change the offset is still five hours, so 06:59:59 UTC shows as
    // 01:59:59. At 07:00:00 it is four hours, which gives 03:00:00.
    t.SetDateTime(Rtl::EncodeDate(2021, 3, 14) + Rtl::EncodeTime(6, 59, 59, 0));
    EXPECT_EQ(t.GetDisplayText(), "14 Mar 2021 01:59:59");
    t.SetDateTime(Rtl::EncodeDate(2021, 3, 14) + Rtl::EncodeTime(7, 0, 0, 0));
    EXPECT_EQ(t.GetDisplayText(), "14 Mar 2021 03:00:00");
    Rtl::SYSTEMTIME local = t.GetLocalSystemTime();
    EXPECT_EQ(local.wHour, 3);
    EXPECT_DOUBLE_EQ(Rtl::FileTimeToDateTime(t.GetLocalFileTime()),
                     Rtl::EncodeDate(2021, 3, 14) + Rtl::EncodeTime(3, 0, 0, 0));
    // A sender's zoned time goes through UTC to this computer's clock.
    TJubTimestamp zoned = Make(2021, 7, 1, 12, 0, 0, 200, true);
    EXPECT_DOUBLE_EQ(zoned.AsLocalDateTime(), Rtl::EncodeDate(2021, 7, 1) + Rtl::EncodeTime(6, 0, 0, 0));
    EXPECT_DOUBLE_EQ(Make(2021, 1, 1, 12, 0, 0, 200, true).AsLocalDateTime(),
                     Rtl::EncodeDate(2021, 1, 1) + Rtl::EncodeTime(5, 0, 0, 0));
}

TEST_F(JubTimestamp, DisplayShowsSenderClockOrLocalTime) {
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        TJubTimestamp Stamp;
        const char* Text;
    };
    // A zoned stamp is shown exactly as the sender's clock read, with an unpadded day and the zone
    // appended. Without a zone the time is converted to local time, the day gets two digits and no
    // zone is shown; 23:30:05 UTC in January therefore moves to the next day.
    const std::vector<Case> cases = {
        {Make(1999, 3, 5, 14, 2, 9, -500, true), "5 Mar 1999 14:02:09 -0500"},
        {Make(2003, 11, 25, 8, 0, 0, 130, true), "25 Nov 2003 08:00:00 +0130"},
        {Make(2003, 11, 25, 8, 0, 0, 0, true), "25 Nov 2003 08:00:00 +0000"},
        {Make(987, 1, 2, 0, 0, 0, -1200, true), "2 Jan 0987 00:00:00 -1200"},
        {Make(2003, 0, 0, 0, 0, 0, 0, true), "0 ??? 2003 00:00:00 +0000"},
        // UTC fields shown in this computer's time, summer and winter.
        {Make(2021, 7, 1, 12, 0, 0), "01 Jul 2021 14:00:00"},
        {Make(2021, 1, 9, 23, 30, 5), "10 Jan 2021 00:30:05"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.Stamp.GetDisplayText(), c.Text);
    // The mail form does not convert to local time: it keeps the UTC fields and states the zone as
    // +0000.
    EXPECT_EQ(Make(2021, 7, 1, 12, 0, 0).GetRfc822Text(), "1 Jul 2021 12:00:00 +0000");
    // Entry 0 is the text for a missing month, so a month number can index the table directly.
    EXPECT_STREQ(MonthAbbreviations[0], "???");
    EXPECT_STREQ(MonthAbbreviations[12], "Dec");
}

}  // namespace
