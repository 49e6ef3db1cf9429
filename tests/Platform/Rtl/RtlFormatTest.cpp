/*
 * Runs format strings through Format and FormatDateTime and compares the output with tables of
 * expected text. Both read settings that SetFormatSettings installs for later calls, so the
 * fixture installs the same US settings before each test. A test of this fixture may therefore
 * install others without putting the old ones back.
 */
#include "RtlException.h"
#include "RtlFormat.h"

#include <gtest/gtest.h>

using namespace Rtl;

namespace {

// Separators and names are left at the defaults of TFormatSettings, and the cases rely on them:
// 1234567 must print as 1,234,567.
TFormatSettings UsSettings() {
    TFormatSettings fs;
    fs.ShortDateFormat = "m/d/yyyy";
    fs.LongTimeFormat = "h:nn:ss AMPM";
    fs.ShortTimeFormat = "h:nn AMPM";
    return fs;
}

class FormatTest : public testing::Test {
protected:
    void SetUp() override { SetFormatSettings(UsSettings()); }
};

struct FormatCase {
    const char* format;
    TFormatArgs args;
    const char* expected;
};

TEST_F(FormatTest, FormatsTheArgumentKindsTheProgramUses) {
    // An explicit index also moves the position for what follows: "%1:s %s" over a, b, c writes b,
    // then c. A star takes the width from the arguments, so 4 and 7 give three blanks and a 7.
    // Precision on text counts characters, so .2 keeps three bytes of the accented word.
    const FormatCase cases[] = {
        {"%0:s", {"text"}, "text"},
        {"%1:s then %0:s", {"a", "b"}, "b then a"},
        {"%0:s\r\n%1:s in %2:s at %3:.8x.",
         {"Boom.", "EAccessViolation", "pelmara", 0x1234},
         "Boom.\r\nEAccessViolation in pelmara at 00001234."},
        {"%0:d items", {42}, "42 items"},
        {"%d|%5d|%-5d|%.3d", {-7, 12, 12, 5}, "-7|   12|12   |005"},
        {"%x %X %.8x", {255, 255, -1}, "FF FF FFFFFFFF"},
        {"%.0n", {1234567}, "1,234,567"},
        {"%n", {1234.5}, "1,234.50"},
        {"%.2f|%f", {3.14159, -0.001}, "3.14|0.00"},
        {"%.3s|%5s", {"abcdef", "ab"}, "abc|   ab"},
        {"100%%", {}, "100%"},
        {"%s and %s", {"one", "two"}, "one and two"},
        {"%1:s %s", {"a", "b", "c"}, "b c"},
        {"%*d", {4, 7}, "   7"},
        {"%.2s", {"\xC3\xA9t\xC3\xA9"}, "\xC3\xA9t"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST_F(FormatTest, RejectsBadFormatsAndArguments) {
    // In turn: text for a number, a number for text, too few arguments, an unknown letter, and a
    // percent sign with nothing after it.
    const FormatCase cases[] = {
        {"%d", {"text"}, ""}, {"%s", {12}, ""}, {"%s %s", {"one"}, ""}, {"%q", {1}, ""}, {"tail %", {}, ""},
    };
    for (const auto& c : cases) EXPECT_THROW(Format(c.format, c.args), EConvertError) << c.format;
}

TEST_F(FormatTest, FormatDateTimeTokens) {
    TDateTime value = EncodeDate(2026, 3, 7) + EncodeTime(14, 5, 9, 42);
    struct Case {
        const char* format;
        const char* expected;
    };
    // After an hour, m means minutes, elsewhere months: "h:mm" gives 14:05, "yyyy-mm-dd" gives 03.
    // An am/pm mark changes the hour written before it, so the format must be searched ahead: 14
    // becomes 02.
    const Case cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2026-03-07 14:05:09.042"},
        {"d/m/yy", "7/3/26"},
        {"dddd, mmmm d", "Saturday, March 7"},
        {"ddd mmm", "Sat Mar"},
        {"yyyy mmmm", "2026 March"},
        {"h:mm", "14:05"},
        {"hh:nn am/pm", "02:05 pm"},
        {"h a/p", "2 p"},
        {"t", "2:05 PM"},
        {"tt", "2:05:09 PM"},
        {"ddddd", "3/7/2026"},
        {"c", "3/7/2026 2:05:09 PM"},
        {"\"Week\" d", "Week 7"},
        {"'yyyy' yyyy", "yyyy 2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, value), c.expected) << c.format;
    // "c" leaves out a midnight time.
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2026, 3, 7)), "3/7/2026");
}

TEST_F(FormatTest, SettingsChangeSeparatorsAndNames) {
    TFormatSettings fs = UsSettings();
    fs.DateSeparator = ".";
    fs.ThousandSeparator = ".";
    fs.DecimalSeparator = ",";
    fs.ShortDateFormat = "dd/mm/yyyy";
    SetFormatSettings(fs);
    // The slash in a date format stands for DateSeparator and is not copied as it is.
    EXPECT_EQ(FormatDateTime("ddddd", EncodeDate(2026, 12, 15)), "15.12.2026");
    EXPECT_EQ(Format("%.2n", {1234567.891}), "1.234.567,89");
}

}  // namespace
