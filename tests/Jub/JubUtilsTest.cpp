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
    for (const auto& c : cases) EXPECT_EQ(CharsetToCodePage(c.name), c.codePage) << '"' << c.name << '"';
}

TEST(JubUtilsTest, TablesKeepTheirOrderAndSize) {
    EXPECT_EQ(CharsetTable().size(), 132u);
    EXPECT_EQ(CodePageTable().size(), 46u);
    EXPECT_STREQ(CharsetTable().front().CharsetName, "");
    EXPECT_STREQ(CharsetTable().back().CharsetName, "x-user-defined");
    // Every code page of the charset table but the shadowed 50225 pair is reachable by a name.
    std::set<int32_t> reachable;
    for (const TrJubCharset& c : CharsetTable()) reachable.insert(CharsetToCodePage(c.CharsetName));
    std::set<int32_t> listed;
    for (const TrJubCharset& c : CharsetTable()) listed.insert(c.CodePage);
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
    EXPECT_EQ(HexDump(bytes, 4), "00010203  ");
    EXPECT_EQ(HexDump(bytes, 9), "00010203  FFAB107F  80");
    EXPECT_EQ(HexDump(bytes, 0), "");
}

TEST(JubUtilsTest, DoubleCharDoublesEveryOccurrence) {
    EXPECT_EQ(DoubleChar("Save & Close &&", U'&'), "Save && Close &&&&");
    EXPECT_EQ(DoubleChar("none", U'&'), "none");
    EXPECT_EQ(DoubleChar("", U'&'), "");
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
    EXPECT_EQ(lower.size(), upper.size());
    // Simple mappings only: the dotted capital I becomes a plain i, a final sigma stays a sigma.
    EXPECT_EQ(lower, u"\u00E4rger istanbul \u03C3\U00010428");
}

// Each family of code pages, with a text and its bytes as that code page writes them.
struct RoundTripCase {
    int32_t codePage;
    const char* bytes;
    const char16_t* text;
};

class CodePageRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CodePageRoundTripTest, DecodesAndEncodesTheSameBytes) {
    const RoundTripCase& c = GetParam();
    ASSERT_TRUE(IsValidCodePage(c.codePage));
    EXPECT_EQ(CodePageToWide(c.bytes, c.codePage), c.text);
    EXPECT_EQ(CodePageToUtf8(c.bytes, c.codePage), Rtl::Utf16ToUtf8(c.text));
    EXPECT_EQ(WideToCodePage(c.text, c.codePage), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Families, CodePageRoundTripTest,
    testing::Values(RoundTripCase{1252, "Caf\xE9 \x80 \x93quoted\x94", u"Caf\u00E9 \u20AC \u201Cquoted\u201D"},
                    RoundTripCase{28592,
                                  "\xA3\xF3"
                                  "d\xBF",
                                  u"\u0141\u00F3d\u017C"},
                    RoundTripCase{1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
                    RoundTripCase{20866, "\xF0\xD2\xC9\xD7\xC5\xD4", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
                    RoundTripCase{932,
                                  "\x93\xFA\x96\x7B"
                                  "abc\xB1",
                                  u"\u65E5\u672Cabc\uFF71"},
                    RoundTripCase{936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
                    RoundTripCase{950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
                    RoundTripCase{949, "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},
                    RoundTripCase{51949, "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},
                    RoundTripCase{50220, "\x1B$B$3$s\x1B(B", u"\u3053\u3093"},
                    RoundTripCase{65000, "Hi Mom -+Jjo--!", u"Hi Mom -\u263A-!"},
                    RoundTripCase{65001, "\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u20AC\U0001F600"}));

TEST(JubUtilsTest, UnconvertibleCodePagesRaiseAnErrorToFallBackFrom) {
    for (int32_t codePage : {0, -1, 20105, 50000, 50932, 12345}) {
        EXPECT_FALSE(IsValidCodePage(codePage)) << codePage;
        EXPECT_THROW(CodePageToWide("abc", codePage), EJubCodePageError) << codePage;
        EXPECT_THROW(WideToCodePage(u"abc", codePage), Rtl::EConvertError) << codePage;
    }
    try {
        CodePageToUtf8("x", 20108);
        FAIL();
    } catch (const EJubCodePageError& e) {
        EXPECT_EQ(e.CodePage(), 20108);
        EXPECT_EQ(e.Message(), "Code page 20108 cannot be converted.");
    }
}

TEST(JubUtilsTest, BytesACodePageDoesNotDefineBecomeReplacementCharacters) {
    // A lead byte without its trail byte, and bytes outside UTF-8.
    EXPECT_EQ(CodePageToWide("a\x93", 932), u"a\uFFFD");
    EXPECT_EQ(CodePageToWide("a\xFF"
                             "b",
                             65001),
              u"a\uFFFDb");
    // Characters a single-byte code page cannot hold become question marks.
    EXPECT_EQ(WideToCodePage(u"a\u4E2Db", 1252), "a?b");
    EXPECT_EQ(CodePageToWide("", 936), u"");
}

TEST(JubUtilsTest, LongTextsConvertWhole) {
    std::string bytes;
    std::u16string text;
    for (int i = 0; i < 20000; ++i) {
        bytes += "\xD6\xD0z";
        text += u"\u4E2Dz";
    }
    EXPECT_EQ(CodePageToWide(bytes, 936), text);
    EXPECT_EQ(WideToCodePage(text, 936), bytes);
}

}  // namespace
