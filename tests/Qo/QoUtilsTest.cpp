/*
 * Pins the exact results of the identifier, packed date, week, text and name formatting routines,
 * mostly by running tables of inputs against expected values. Many of these routines depend on
 * process-wide state: the time zone, the clock, the format settings and the configured settings.
 * The fixture sets that state to known values before a test and puts it back afterwards. A test
 * that needs another zone, week start or separator sets it first and then calls the routine.
 */
#include "QoUtils.h"

#include "QoExceptions.h"
#include "RtlDateTime.h"
#include "RtlException.h"
#include "RtlFormat.h"
#include "RtlGuid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Rtl::EncodeDate;
using Rtl::EncodeTime;
using Rtl::TDateTime;
using ::testing::HasSubstr;

// Checks use the first GUID as the expected catalog and the second as a foreign one, apart from
// one list check that swaps them.
const Rtl::TGUID kCatalog = Rtl::StringToGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
const Rtl::TGUID kOther = Rtl::StringToGuid("{FEDCBA98-7654-3210-FEDC-BA9876543210}");

// Gives the memory image of an identifier, so that fields and padding can be compared byte by
// byte. The copy length is the size of the structure, so the array must be at least as large as
// TrQoEid.
std::array<uint8_t, 32> Bytes(const TrQoEid& eid) {
    std::array<uint8_t, 32> out;
    std::memcpy(out.data(), &eid, sizeof eid);
    return out;
}

TrQoEid Eid(uint8_t kind, int32_t key1, int32_t key2 = 0, int32_t key3 = 0, const Rtl::TGUID& catalog = kCatalog,
            int16_t version = 0) {
    TrQoEid eid;
    MakeEid(kind, version, catalog, eid, {key1, key2, key3});
    return eid;
}

// Only EQoError is caught; another exception type leaves the function and fails the test. The
// fallback text differs from the expected messages, so a call that does not throw shows up as a
// mismatch.
std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EQoError& e) {
        return e.Message();
    }
    return "(no error)";
}

// Local zone, clock, format settings and configuration values, restored after each test.
class QoUtils : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // An unset TZ and an empty one are different states, so its presence is remembered apart
        // from its value.
        FHadTz = tz != nullptr;
        // Copied at once, because the setenv call in SetZone may invalidate the pointer that
        // getenv returned.
        if (tz) FOldTz = tz;
        SetZone("UTC0");
        Rtl::SetFormatSettings(Rtl::TFormatSettings{});
        SetQoUtilsSettings(TQoUtilsSettings{});
    }
    void TearDown() override {
        Rtl::UseSystemClock();
        if (FHadTz) setenv("TZ", FOldTz.c_str(), 1);
        else unsetenv("TZ");
        // The C library keeps the zone it has read, so it has to be told to read the changed
        // variable again.
        tzset();
        Rtl::SetFormatSettings(Rtl::LocaleFormatSettings());
        SetQoUtilsSettings(TQoUtilsSettings{});
    }
    static void SetZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    static void SetStartOfWeek(int start) {
        // Reads the current settings and changes one field, so a name separator set earlier
        // survives.
        TQoUtilsSettings settings = GetQoUtilsSettings();
        settings.StartOfWeek = start;
        SetQoUtilsSettings(settings);
    }
    // The clock at a local time of the current zone.
    static void SetLocalNow(TDateTime local) { Rtl::SetManualClock(Rtl::LocalToUtc(local)); }

private:
    bool FHadTz = false;
    std::string FOldTz;
};

// ---- Identifiers

TEST_F(QoUtils, EidByteForm) {
    const std::array<uint8_t, 16> guid = kCatalog.ToBytes();
    struct Case {
        TrQoEid Eid;
        // The first half of the image: kind, a zero byte, the version in two bytes, then three
        // keys of four bytes, with the low byte first. The catalog GUID fills the other half.
        std::array<uint8_t, 16> Head;
    };
    TrQoEid folder, folderByte, oneKey, twoKeys;
    // Folder identifiers get version -1, which appears as FF FF, and the key 1000 is stored as E8
    // 03 00 00.
    MakeFolderEid(1000, kCatalog, folder);
    MakeFolderEidByte(200, kCatalog, folderByte);
    MakeEid(eidAddress, 0, kCatalog, oneKey, {7});
    MakeEid(eidShortcut, 5, kCatalog, twoKeys, {1, 2});
    const std::vector<Case> cases = {
        {folder, {2, 0, 0xFF, 0xFF, 0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {folderByte, {2, 0, 0xFF, 0xFF, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {oneKey, {3, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {twoKeys, {5, 0, 5, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
        {Eid(eidSummary, 1, -2, 0x01020304, kCatalog, 0x1234),
         {6, 0, 0x34, 0x12, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}},
        {Eid(eidSource, -1, 0, 0, kCatalog, -32768), {8, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 32> expected{};
        std::memcpy(expected.data(), c.Head.data(), 16);
        std::memcpy(expected.data() + 16, guid.data(), 16);
        EXPECT_EQ(Bytes(c.Eid), expected) << int(c.Eid.Kind);
    }
    // Keys not given are cleared, whatever the identifier held before.
    TrQoEid reused = Eid(eidSummary, 9, 9, 9, kOther, 9);
    MakeEid(eidAddress, 0, kCatalog, reused, {7});
    EXPECT_EQ(Bytes(reused), Bytes(oneKey));

    TrQoEid eid;
    // One to three keys are accepted; an empty list and a list of four both fail the assertion.
    EXPECT_THROW(MakeEid(eidFolder, 0, kCatalog, eid, {}), Rtl::EAssertionFailed);
    EXPECT_THROW(MakeEid(eidFolder, 0, kCatalog, eid, {1, 2, 3, 4}), Rtl::EAssertionFailed);
}

TEST_F(QoUtils, SameEidIgnoresVersionOnly) {
    const TrQoEid base = Eid(eidSummary, 1, 2, 3, kCatalog, 4);
    EXPECT_TRUE(SameEid(base, Eid(eidSummary, 1, 2, 3, kCatalog, -1)));
    EXPECT_TRUE(SameEid(base, base));
    // Apart from the ignored version, each of these differs from the base in one respect: kind,
    // first, second or third key, or catalog.
    for (const TrQoEid& other : {Eid(eidShortcut, 1, 2, 3), Eid(eidSummary, 9, 2, 3), Eid(eidSummary, 1, 9, 3),
                                 Eid(eidSummary, 1, 2, 9), Eid(eidSummary, 1, 2, 3, kOther)})
        EXPECT_FALSE(SameEid(base, other));
}

TEST_F(QoUtils, SameShortcutSummary) {
    // A shortcut carries its summary's number in Key2; its other keys name the folder and itself.
    const TrQoEid shortcut = Eid(eidShortcut, 1000, 77, 5);
    EXPECT_TRUE(SameShortcutSummary(shortcut, Eid(eidSummary, 0, 77)));
    EXPECT_FALSE(SameShortcutSummary(shortcut, Eid(eidSummary, 0, 78)));
    EXPECT_FALSE(SameShortcutSummary(shortcut, Eid(eidSummary, 0, 77, 0, kOther)));
    try {
        // The order of arguments matters: shortcut first, summary second. The exception is caught
        // by hand here because its text, which has to name the unit, is checked too.
        SameShortcutSummary(Eid(eidSummary, 0, 77), shortcut);
        ADD_FAILURE() << "no assertion";
    } catch (const Rtl::EAssertionFailed& e) {
        EXPECT_THAT(e.Message(), HasSubstr("(QoUtils, line "));
    }
    EXPECT_THROW(SameShortcutSummary(shortcut, Eid(eidFolder, 0, 77)), Rtl::EAssertionFailed);
}

TEST_F(QoUtils, CheckEidKindsAndCatalog) {
    for (uint8_t kind : {eidFolder, eidAddress, eidShortcut, eidSummary, eidSource}) {
        // The allowed kinds are a bit mask indexed by the kind's number, so kind 6 needs bit 6,
        // the value 64.
        const uint16_t bit = static_cast<uint16_t>(1u << kind);
        EXPECT_NO_THROW(CheckEid(Eid(kind, 1), kCatalog, bit)) << int(kind);
        EXPECT_NO_THROW(CheckEid(Eid(kind, 1), kCatalog, 0xFFFF)) << int(kind);
        EXPECT_EQ(MessageOf([&] { CheckEid(Eid(kind, 1), kCatalog, static_cast<uint16_t>(0xFFFF & ~bit)); }),
                  "EID type \"" + std::to_string(kind) + "\" is invalid for the current transaction context.");
    }
    // The mask has 16 bits, for kinds 0 to 15, so kinds 16 and 255 are refused even when every bit
    // is set.
    EXPECT_THAT(MessageOf([&] { CheckEid(Eid(16, 1), kCatalog, 0xFFFF); }), HasSubstr("\"16\""));
    EXPECT_THAT(MessageOf([&] { CheckEid(Eid(255, 1), kCatalog, 0xFFFF); }), HasSubstr("\"255\""));
    EXPECT_EQ(MessageOf([&] { CheckEid(Eid(eidFolder, 1, 0, 0, kOther), kCatalog, 1u << eidFolder); }),
              "Transaction has been routed to the incorrect Catalog.\r\n\r\n"
              "Transaction catalog {FEDCBA98-7654-3210-FEDC-BA9876543210}\r\n"
              "Actual catalog {01234567-89AB-CDEF-0123-456789ABCDEF}");
    // The kind is checked first.
    EXPECT_THAT(MessageOf([&] { CheckEid(Eid(eidFolder, 1, 0, 0, kOther), kCatalog, 1u << eidSummary); }),
                HasSubstr("EID type \"2\""));
}

TEST_F(QoUtils, EidListChecksInOrderAndFrees) {
    TQoEidList list;
    // An empty list passes even with no kind allowed, since there is no item to check.
    EXPECT_NO_THROW(CheckEidList(list, kCatalog, 0));
    for (const TrQoEid& eid : {Eid(eidShortcut, 1000, 1), Eid(eidShortcut, 1000, 2, 0, kOther), Eid(eidFolder, 5)})
        list.Add(std::make_unique<TrQoEid>(eid));
    // The second item fails on its catalog before the third, a folder that the mask does not
    // allow, is reached. With the other catalog expected, the first item fails already, so the
    // message names the catalog beginning 0123.
    EXPECT_THAT(MessageOf([&] { CheckEidList(list, kCatalog, 1u << eidShortcut); }), HasSubstr("incorrect Catalog"));
    EXPECT_THAT(MessageOf([&] { CheckEidList(list, kOther, 1u << eidShortcut); }),
                HasSubstr("Transaction catalog {0123"));
    // The third item has first key 5 instead of 1000, and the error carries the caller's own text.
    EXPECT_EQ(MessageOf([&] { list.CheckFirstKey(1000, "Not one folder."); }), "Not one folder.");
    EXPECT_EQ(list.Items(1)->Key2, 2);

    // Freeing releases the items but keeps their slots: the count stays at 3 and a slot then reads
    // as null. The static form also accepts a null list.
    list.FreeItems();
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Items(0), nullptr);
    TQoEidList::FreeItems(nullptr);
}

TEST_F(QoUtils, EntryIdTailKeyAndChangeCount) {
    using namespace std::string_literals;
    struct KeyCase {
        // The literals below need their s suffix, because a plain C string would end at the first
        // zero byte.
        std::string EntryId;
        int32_t Key;
    };
    // If the first four bytes are not all zero, the key is the last four bytes, low byte first. If
    // they are all zero, two more bytes follow the key: the twelve-byte entry is read at offset 6
    // and CC DD is skipped. In the six-byte entry the key's place is the four leading zeros, which
    // gives 0.
    const std::vector<KeyCase> keys = {
        {"\x01\0\0\0\xAA\xBB\x78\x56\x34\x12"s, 0x12345678},
        {"\0\0\0\0\xAA\xBB\x78\x56\x34\x12\xCC\xDD"s, 0x12345678},
        {"\0\0\0\0\xFF\xFF\xFF\xFF\x01\x02"s, -1},
        {"\0\0\x01\0\x05\x00\x00\x80"s, static_cast<int32_t>(0x80000005)},
        {"\0\0\0\0\x07\x00\x00\x00\xEE\xEE"s, 7},
        {"\0\0\0\0\xEE\xEE"s, 0},
    };
    for (const KeyCase& c : keys) EXPECT_EQ(EntryIdTailKey(c.EntryId), c.Key) << c.EntryId.size();

    // The counter skips 0, so -1 is followed by 1. At the upper end it wraps from 32767 to -32768
    // and carries on from there.
    const std::vector<std::pair<int16_t, int16_t>> counts = {{-1, 1},         {0, 1},           {1, 2},  {32766, 32767},
                                                             {32767, -32768}, {-32768, -32767}, {-2, -1}};
    for (auto [before, after] : counts) {
        int16_t counter = before;
        IncChangeCount(counter);
        EXPECT_EQ(counter, after) << before;
    }
}

// ---- Packed dates

TEST_F(QoUtils, PackedDateValuesAndRange) {
    struct Case {
        TDateTime Value;
        TQoPackedDate Packed;
        TDateTime Back;  // what PackedToDateTime gives
    };
    // A packed date holds the days since this date in its upper 15 bits and the second of the day
    // in its lower 17. The largest day number, 32767, is 2069-09-17, which sets the end of the
    // range.
    const TDateTime first = EncodeDate(1980, 1, 1);
    const TDateTime lastDay = EncodeDate(2069, 9, 17);
    const TDateTime lastSecond = lastDay + EncodeTime(23, 59, 59, 0);
    // Zero means no date, and the very first midnight packs to 0 as well, so it reads back as 0.
    // That is why earlier dates are clamped to 1, one second later. For 2000-01-01 12:34:56.789
    // the day is 7305 and the second 45296, which gives 0x3912B0F0; the milliseconds are dropped.
    const std::vector<Case> cases = {
        {0, 0, 0},
        {first, 0, 0},
        {first + EncodeTime(0, 0, 1, 0), 1, first + EncodeTime(0, 0, 1, 0)},
        {first + 1, 1u << 17, first + 1},
        {EncodeDate(2000, 1, 1) + EncodeTime(12, 34, 56, 789), 0x3912B0F0,
         EncodeDate(2000, 1, 1) + EncodeTime(12, 34, 56, 0)},
        {EncodeDate(2024, 2, 29) + 0.5, 0x7E04A8C0, EncodeDate(2024, 2, 29) + 0.5},
        {lastSecond, 0xFFFF517F, lastSecond},
        // Out of range: clamped to the first real or the last packed date, never wrapped.
        {first - EncodeTime(0, 0, 1, 0), 1, first + EncodeTime(0, 0, 1, 0)},
        {EncodeDate(1900, 1, 1), 1, first + EncodeTime(0, 0, 1, 0)},
        {-700.25, 1, first + EncodeTime(0, 0, 1, 0)},
        {lastDay + 1, 0xFFFF517F, lastSecond},
        {EncodeDate(2100, 1, 1), 0xFFFF517F, lastSecond},
        {1e300, 0xFFFF517F, lastSecond},
    };
    EXPECT_EQ(kPackedDateLast, 0xFFFF517Fu);
    for (const Case& c : cases) {
        EXPECT_EQ(DateTimeToPacked(c.Value), c.Packed) << Rtl::DateTimeToStr(c.Value);
        // The tolerance is in days, so 1e-9 is less than a tenth of a millisecond.
        EXPECT_NEAR(PackedToDateTime(c.Packed), c.Back, 1e-9) << c.Packed;
    }
}

TEST_F(QoUtils, PackedDateKeepsEverySecondOfTheDay) {
    // Times such as 12:00:00 are a hair below their second as day fractions.
    const TDateTime day = EncodeDate(2011, 6, 30);
    // Truncating a fraction that lies slightly low would give the second before, and only at some
    // times of day, hence the run over the whole day.
    for (int s = 0; s < 86400; ++s) {
        TDateTime value = day + EncodeTime(s / 3600, s / 60 % 60, s % 60, 0);
        TQoPackedDate packed = DateTimeToPacked(value);
        ASSERT_EQ(packed & 0x1FFFF, static_cast<TQoPackedDate>(s));
        // Day 29221 is 1980-01-01, the day that packs as 0.
        ASSERT_EQ(packed >> 17, static_cast<TQoPackedDate>(day - 29221));
        ASSERT_NEAR(PackedToDateTime(packed), value, 1e-9);
    }
}

TEST_F(QoUtils, PackedDateOfLocalTimesAcrossDaylightSaving) {
    SetZone("EST5EDT,M3.2.0,M11.1.0");
    const TDateTime spring = EncodeDate(2021, 3, 14);
    const TDateTime autumn = EncodeDate(2021, 11, 7);
    struct Case {
        TDateTime Utc;
        TQoPackedDate Seconds;  // of the local day
    };
    // The wall clock jumps from 01:59:59 to 03:00:00, and later from 01:59:59 back to 01:00:00.
    const std::vector<Case> cases = {
        {spring + EncodeTime(6, 59, 59, 0), 7199},
        {spring + EncodeTime(7, 0, 0, 0), 10800},
        {autumn + EncodeTime(5, 59, 59, 0), 7199},
        {autumn + EncodeTime(6, 0, 0, 0), 3600},
    };
    for (const Case& c : cases) {
        // The packed value keeps the wall clock time without its offset, so the conversion to
        // local time has to come first.
        TDateTime local = Rtl::UtcToLocal(c.Utc);
        TQoPackedDate packed = DateTimeToPacked(local);
        EXPECT_EQ(packed & 0x1FFFF, c.Seconds);
        // The UTC date can stand in for the local one because these four moments fall on the same
        // date in both.
        EXPECT_EQ(packed >> 17, static_cast<TQoPackedDate>(Rtl::DateOf(c.Utc) - 29221));
        // 01:00 of the autumn day happens twice; reading it back may give the first one.
        EXPECT_NEAR(Rtl::LocalToUtc(PackedToDateTime(packed)), c.Utc, c.Seconds == 3600 ? 1.0 / 24 + 1e-9 : 1e-9);
    }
}

// ---- Weeks and relative dates

TEST_F(QoUtils, WeekStartsOnTheConfiguredDay) {
    // 2024-06-02 is a Sunday.
    const TDateTime sunday = EncodeDate(2024, 6, 2);
    // 1 starts the week on Sunday and 2 on Monday; 7 gives the same weeks as 2.
    for (int start : {1, 2, 7}) {
        SetStartOfWeek(start);
        for (int d = 0; d < 7; ++d) {
            SetLocalNow(sunday + d + EncodeTime(12, 0, 0, 0));
            // With a Monday start, Sunday 2 June still belongs to the week that began six days
            // earlier, on 27 May.
            TDateTime expected = start == 1 ? sunday : d == 0 ? sunday - 6 : sunday + 1;
            EXPECT_EQ(ThisWeekStart(), expected) << "start " << start << " day " << d;
        }
    }
    struct NextCase {
        int Start;
        TDateTime Value;
        TDateTime Next;
    };
    // The result lies strictly after the value's own day. With a Monday start, Sunday gives the
    // next day, while Monday itself gives the Monday a week later. The time of day has no
    // influence.
    const std::vector<NextCase> next = {
        {1, sunday, sunday + 7},       {1, sunday + 6 + EncodeTime(23, 59, 59, 0), sunday + 7},
        {1, sunday + 3.5, sunday + 7}, {2, sunday, sunday + 1},
        {2, sunday + 1, sunday + 8},   {2, sunday + 6.9, sunday + 8},
        {7, sunday - 0.5, sunday + 1},
    };
    for (const NextCase& c : next) {
        SetStartOfWeek(c.Start);
        EXPECT_EQ(NextWeekStart(c.Value), c.Next) << c.Start << " " << Rtl::DateTimeToStr(c.Value);
    }
}

TEST_F(QoUtils, TodayIsTheLocalDateAcrossDaylightSaving) {
    SetZone("EST5EDT,M3.2.0,M11.1.0");
    // 2021-03-15 03:30Z is Sunday 2021-03-14 23:30 EDT, the first day of summer time.
    Rtl::SetManualClock(EncodeDate(2021, 3, 15) + EncodeTime(3, 30, 0, 0));
    const TDateTime sunday = EncodeDate(2021, 3, 14);
    // The default settings begin the week on Monday, so this Sunday belongs to the week of 8
    // March. Taking the UTC date instead would give Monday the 15th.
    EXPECT_EQ(ThisWeekStart(), sunday - 6);
    SetStartOfWeek(1);
    EXPECT_EQ(ThisWeekStart(), sunday);
    EXPECT_EQ(DateCategory(sunday + EncodeTime(0, 30, 0, 0)), dcToday | dcThisWeek);
    // One hour before Sunday's midnight is Saturday 23:00, which is yesterday and, with weeks
    // starting on Sunday, also last week.
    EXPECT_EQ(DateCategory(sunday - EncodeTime(1, 0, 0, 0)), dcYesterday | dcLastWeek);
}

TEST_F(QoUtils, DateCategoryAndRelativeText) {
    // Wednesday 2024-06-05 15:00 local; Monday weeks begin 2024-06-03.
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const TDateTime today = EncodeDate(2024, 6, 5);
    SetLocalNow(today + EncodeTime(15, 0, 0, 0));
    struct Case {
        TDateTime Value;
        unsigned Category;
        const char* Text;
    };
    // Categories are bits, so a day can be both yesterday and in this week. Future dates count as
    // today, even 20 June. Weekday names reach back seven days: 29 May at midnight is "Last Wed",
    // while one second earlier gets a plain date though it is still in last week.
    const std::vector<Case> cases = {
        {today + EncodeTime(17, 30, 0, 0), dcToday | dcThisWeek, "Today 5:30 PM"},
        {today, dcToday | dcThisWeek, "Today 12:00 AM"},
        {EncodeDate(2024, 6, 20) + EncodeTime(10, 0, 0, 0), dcToday | dcThisWeek, "Today 10:00 AM"},
        {today - 1 + EncodeTime(9, 5, 0, 0), dcYesterday | dcThisWeek, "Yesterday 9:05 AM"},
        {today - 2 + EncodeTime(8, 0, 0, 0), dcThisWeek, "Mon 8:00 AM"},
        {today - 2 - EncodeTime(0, 0, 1, 0), dcLastWeek, "Last Sun 11:59 PM"},
        {today - 7, dcLastWeek, "Last Wed 12:00 AM"},
        {today - 7 - EncodeTime(0, 0, 1, 0), dcLastWeek, "5/28/2024"},
        {today - 9, dcLastWeek, "5/27/2024"},
        {today - 9 - EncodeTime(0, 0, 1, 0), 0, "5/26/2024"},
        {EncodeDate(2023, 12, 25), 0, "12/25/2023"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateCategory(c.Value), c.Category) << c.Text;
        EXPECT_EQ(FormatRelativeDate(false, c.Value), c.Text);
    }
    // Passing true leaves out the word Today but keeps Yesterday.
    EXPECT_EQ(FormatRelativeDate(true, today + EncodeTime(17, 30, 0, 0)), "5:30 PM");
    EXPECT_EQ(FormatRelativeDate(true, today - 1 + EncodeTime(9, 5, 0, 0)), "Yesterday 9:05 AM");
}

// ---- Texts

TEST_F(QoUtils, SizesAndNumbersUseTheLocaleSeparators) {
    struct Case {
        int32_t Bytes;
        const char* Text;
    };
    // Sizes are whole KB up to 999 * 1024 bytes, and one byte more switches to MB with one
    // decimal. The largest 32-bit value rounds up to 2,048.0 MB.
    const std::vector<Case> cases = {
        {0, "0 KB"},
        {1023, "1 KB"},
        {999 * 1024, "999 KB"},
        {999 * 1024 + 1, "1.0 MB"},
        {1234 * 1048576, "1,234.0 MB"},
        {2147483647, "2,048.0 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatSize(c.Bytes), c.Text) << c.Bytes;
    EXPECT_EQ(FormatNumber("%.0n", 1234567), "1,234,567");
    EXPECT_EQ(FormatNumber("%.2n items", -1234), "-1,234.00 items");

    Rtl::TFormatSettings german;
    german.ThousandSeparator = ".";
    german.DecimalSeparator = ",";
    // Replaces the format settings for the whole process until the fixture restores them. With
    // these, 1536000 bytes, about 1.46 MB, must come out as 1,5.
    Rtl::SetFormatSettings(german);
    EXPECT_EQ(FormatSize(1234 * 1048576 + 104858), "1.234,1 MB");
    EXPECT_EQ(FormatSize(1536000), "1,5 MB");
}

struct NameCase {
    const char* Format;
    const char16_t* First;
    const char16_t* Middle;
    const char16_t* Last;
    const char16_t* Title;
    const char16_t* Suffix;
    const char16_t* Other;
    int16_t Number;
    const char16_t* Result;
};

TEST_F(QoUtils, FormatName) {
    // Digits select fields: 0 first, 1 middle, 2 last, 3 other, 4 number. Text before a digit is
    // written only if the field has content and something was written before it. For John Smith
    // with number 2, the dash before the empty other name is dropped, which gives "Smith, John 2".
    // A number of 0 counts as empty.
    const char* folders = "+2, 0 1 - 3 4";
    const char* summaries = "-2, 0 1 - 3 4";
    const std::vector<NameCase> cases = {
        {folders, u"John", u"", u"Smith", u"", u"", u"", 0, u"Smith, John"},
        {folders, u"John", u"", u"Smith", u"", u"", u"Sales Dept", 0, u"Smith, John - Sales Dept"},
        {folders, u"", u"", u"", u"", u"", u"Sales Dept", 0, u"Sales Dept"},
        {folders, u"John", u"", u"Smith", u"", u"", u"", 2, u"Smith, John 2"},
        {folders, u"John", u"Q", u"Smith", u"", u"", u"", -3, u"Smith, John Q -3"},
        {folders, u"", u"", u"Smith", u"", u"", u"", 0, u"Smith"},
        {folders, u"John", u"", u"", u"", u"", u"", 0, u"John"},
        // Summary names drop the other name beside a full person name only.
        {summaries, u"John", u"", u"Smith", u"", u"", u"Sales Dept", 0, u"Smith, John"},
        {summaries, u"", u"", u"Smith", u"", u"", u"Sales Dept", 0, u"Smith - Sales Dept"},
        {summaries, u"John", u"", u"", u"", u"", u"Sales Dept", 0, u"John - Sales Dept"},
        // Full name: title, first, middle, last, suffix.
        {"F", u"John", u"Q", u"Public", u"Dr.", u"Jr.", u"ignored", 4, u"Dr. John Q Public Jr."},
        {"F2 1", u"\u00C9lodie", u"", u"Fran\u00E7ois", u"", u"", u"", 0, u"\u00C9lodie Fran\u00E7ois"},
        {"*N", u"John", u"", u"Smith", u"", u"", u"", 0, u""},
        {"+3 \u2013 2", u"", u"", u"M\u00FCller", u"", u"", u"Caf\u00E9", 0, u"Caf\u00E9 \u2013 M\u00FCller"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(FormatName(c.Format, c.First, c.Middle, c.Last, c.Title, c.Suffix, c.Other, c.Number), c.Result)
            << c.Format;
    // The first character selects the mode, so an empty string, an unknown character or a digit in
    // that place raises an error that quotes the format.
    for (const char* bad : {"", "?2, 0", "2, 0"})
        EXPECT_EQ(MessageOf([&] { FormatName(bad, u"a", u"", u"b", u"", u"", u"", 0); }),
                  std::string("Invalid name format string \"") + bad + "\".");
}

TEST_F(QoUtils, ExpandNameFormat) {
    struct Case {
        const char* Code;
        std::vector<std::u16string> Fields;
        const char16_t* Result;
    };
    // A field number beyond the list counts as an empty field. Text after the last digit depends
    // on that field, so the full stop goes when the second field is empty. Text before the first
    // written field is dropped, as with the opening bracket.
    const std::vector<Case> cases = {
        {"+", {u"a"}, u""},
        {"+0", {u"a"}, u"a"},
        {"+<0>", {u"a"}, u"a>"},
        {"+0, 1.", {u"a", u"b"}, u"a, b."},
        {"+0, 1.", {u"a", u""}, u"a"},
        {"+0, 1.", {u"", u"b"}, u"b."},
        {"+0 7 1", {u"a", u"b"}, u"a b"},
        {"+7", {u"a"}, u""},
        {"+00", {u"a"}, u"aa"},
        {"+0-1-2", {u"a", u"", u"c"}, u"a-c"},
    };
    for (const Case& c : cases) {
        // Starts with old text to show that the result is replaced, even when nothing is produced.
        std::u16string result = u"stale";
        ExpandNameFormat(c.Code, c.Fields, result);
        EXPECT_EQ(result, c.Result) << c.Code;
    }
}

TEST_F(QoUtils, NameFormatTakesTheConfiguredSeparator) {
    EXPECT_EQ(MakeNameFormat("-2, 0 1 - 3 4").Separator, u';');
    TQoUtilsSettings settings;
    settings.NameSeparator = u',';
    // The separator is read when MakeNameFormat runs, so this has to come before the call below.
    SetQoUtilsSettings(settings);
    TrQoNameFormat format = MakeNameFormat("*N");
    EXPECT_EQ(format.Format, "*N");
    EXPECT_EQ(format.Separator, u',');
}

TEST_F(QoUtils, StrLCopyLimitedFillsAFixedField) {
    struct Case {
        std::string Source;
        size_t N;
        std::string Field;
    };
    const std::vector<Case> cases = {
        {"abc", 8, "abc#####"},        {"abcdefghij", 4, "abcd####"},       {"abcdefghij", 8, "abcdefgh"},
        {"a\xC3\xA9z", 2, "a#######"}, {"a\xC3\xA9z", 3, "a\xC3\xA9#####"}, {"", 8, "########"},
    };
    for (const Case& c : cases) {
        // The filler makes untouched bytes visible: the copy writes neither a terminator nor
        // padding. The limit counts bytes but does not split a character, so a limit of 2 copies
        // only the "a" when a two-byte letter follows.
        std::string field(8, '#');
        StrLCopyLimited(field.data(), c.Source, c.N);
        EXPECT_EQ(field, c.Field) << c.Source << " " << c.N;
    }
}

TEST_F(QoUtils, IntegerKeys) {
    EXPECT_EQ(CompareIntegers(-5, 3), -1);
    EXPECT_EQ(CompareIntegers(3, 3), 0);
    // The difference of these two does not fit into 32 bits, so a comparison by subtraction would
    // give the wrong sign.
    EXPECT_EQ(CompareIntegers(2147483647, -2147483647 - 1), 1);
    EXPECT_EQ(IntegerHash(1000, 97), 1000u % 97);
    EXPECT_EQ(IntegerHash(96, 97), 96u);
}

TEST_F(QoUtils, NamesOfStoredCodes) {
    // These arrays are indexed by code, so an entry inserted in the middle would shift the names
    // of later codes.
    EXPECT_STREQ(DirectionNames[2], "Receive");
    EXPECT_STREQ(ReportKindNames[2], "Non-delivery report");
    EXPECT_STREQ(AddressTypeNames[4], "X400");
    EXPECT_STREQ(FlagStatusNames[2], "Cleared");
    int named = 0;
    for (int code = 0; code < kFolderTypeCount; ++code) {
        // A code without a name must have rank 0. The reverse does not hold: "Current Search
        // Results" has a name and rank 0.
        if (*FolderTypeNames[code]) ++named;
        else EXPECT_EQ(FolderTypeRank[code], 0) << code;
    }
    // Giving a name to an unnamed code, or taking one away, changes this count.
    EXPECT_EQ(named, 54);
    struct Case {
        int Code;
        const char* Name;
        int Rank;
    };
    for (const Case& c : std::vector<Case>{{0, "None", 0},
                                           {7, "Current Search Results", 0},
                                           {8, "", 0},
                                           {21, "To Do Root", 10},
                                           {29, "Correspondent Folder", 37},
                                           {40, "Month Folder", 26},
                                           {49, "Saved Search Results", 51},
                                           {55, "Sync Recycle Root Folder", 31},
                                           {84, "EMail Address", 0}}) {
        EXPECT_STREQ(FolderTypeNames[c.Code], c.Name) << c.Code;
        EXPECT_EQ(FolderTypeRank[c.Code], c.Rank) << c.Code;
    }
}

}  // namespace
