/*
 * Pins down the text helpers: lookups between charset names and code pages, a hex dump, the
 * doubling of a character, and the widening and lower-casing of text. The lookups run over ordered
 * tables with repeated entries, so the first match decides and reordering a table can change a
 * result. A name that is not found gives 0, and a code page that is not found gives an empty
 * string.
 */
#include "JubUtils.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(JubUtilsTest, CharsetNamesFindTheFirstEntryIgnoringCase) {
    const struct {
        const char* name;
        int32_t codePage;
    } cases[] = {
        {"UTF-8", 65001},
        {"utf-8", 65001},
        {"", 1252},
        {"US-ASCII", 1252},
        {"iso-8859-1", 1252},
        {"ISO-2022-KR", 949},
        {"iso-2022-kr", 949},
        {"csISO2022KR", 949},    // shadowed by the 949 entries
        {"csISOLatin5", 28595},  // shadowed by the 28595 entry
        {"latin5", 28599},
        {"KOI8-R", 20866},
        {"Shift_JIS", 932},
        {"iso-2022-jp", 932},
        {"GB2312", 936},
        {"Big5", 950},
        {"hz-gb-2312", 52936},
        {"utf-7", 65000},
        {"x-user-defined", 50000},
        {"windows-1251", 1251},
        {"iso-8859-2", 28592},
        {"unicodeFEFF", 1201},
        {"utf8", 0},
        {"iso-8859-15", 0},
        {" utf-8", 0},
        {"\xC3\xA9", 0},
        {"\xE2\x84\xAAOI8-R", 20866},  // a Kelvin sign folds to k
    };
    // The quotes make an empty name or one with a leading blank visible when a case fails.
    for (const auto& c : cases) EXPECT_EQ(CharsetToCodePage(c.name), c.codePage) << '"' << c.name << '"';
}

TEST(JubUtilsTest, TablesKeepTheirOrderAndSize) {
    EXPECT_EQ(CharsetTable().size(), 132u);
    EXPECT_EQ(CodePageTable().size(), 46u);
    EXPECT_STREQ(CharsetTable().front().CharsetName, "");
    EXPECT_STREQ(CharsetTable().back().CharsetName, "x-user-defined");
    // Every code page of the charset table but the shadowed 50225 pair is reachable by a name.
    std::set<int32_t> reachable;
    // A listed name that the lookup missed would put 0 into this set and break the comparison
    // below.
    for (const TrJubCharset& c : CharsetTable()) reachable.insert(CharsetToCodePage(c.CharsetName));
    std::set<int32_t> listed;
    for (const TrJubCharset& c : CharsetTable()) listed.insert(c.CodePage);
    // Its names also stand at 949, which comes first, so no lookup by name returns it.
    listed.erase(50225);
    EXPECT_EQ(reachable, listed);
}

TEST(JubUtilsTest, CodePagesGiveTheirFirstCharsetName) {
    EXPECT_EQ(CodePageToCharset(28591), "iso-8859-1");
    EXPECT_EQ(CodePageToCharset(50221), "iso-2022-jp");
    EXPECT_EQ(CodePageToCharset(1252), "windows-1252");
    EXPECT_EQ(CodePageToCharset(65001), "utf-8");
    EXPECT_EQ(CodePageToCharset(437), "");
    EXPECT_EQ(CodePageToCharset(0), "");
}

TEST(JubUtilsTest, HexDumpSeparatesGroupsOfFourBytes) {
    const uint8_t bytes[] = {0, 1, 2, 3, 255, 0xAB, 0x10, 0x7F, 0x80};
    EXPECT_EQ(HexDump(bytes, 5), "00010203  FF");
    // The two blanks follow a full group of four even when no byte comes after it.
    EXPECT_EQ(HexDump(bytes, 4), "00010203  ");
    EXPECT_EQ(HexDump(bytes, 9), "00010203  FFAB107F  80");
    EXPECT_EQ(HexDump(bytes, 0), "");
}

TEST(JubUtilsTest, DoubleCharDoublesEveryOccurrence) {
    EXPECT_EQ(DoubleChar("Save & Close &&", U'&'), "Save && Close &&&&");
    EXPECT_EQ(DoubleChar("none", U'&'), "none");
    EXPECT_EQ(DoubleChar("", U'&'), "");
    // The literal is split because a hex escape takes all hex digits that follow it, so the b
    // would join \xA9. The two bytes of the character are doubled as a unit, not one by one.
    EXPECT_EQ(DoubleChar("a\xC3\xA9"
                         "b\xC3\xA9",
                         U'\u00E9'),
              "a\xC3\xA9\xC3\xA9"
              "b\xC3\xA9\xC3\xA9");
}

TEST(JubUtilsTest, AnsiIsUtf8AndLowerCasingKeepsTheLength) {
    EXPECT_EQ(AnsiToWide("Gr\xC3\xBC\xC3\x9F"
                         "e"),
              u"Gr\u00FC\u00DFe");
    std::u16string upper = u"\u00C4RGER \u0130STANBUL \u03A3\U00010400";
    std::u16string lower = WideLowerCase(upper);
    // U+10400 takes two UTF-16 units before and after the mapping, so the sizes can be compared
    // directly.
    EXPECT_EQ(lower.size(), upper.size());
    // Simple mappings only: the dotted capital I becomes a plain i, a final sigma stays a sigma.
    EXPECT_EQ(lower, u"\u00E4rger istanbul \u03C3\U00010428");
}

}  // namespace
