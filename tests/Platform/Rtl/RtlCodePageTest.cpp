/*
 * Converts short texts between code page bytes, UTF-16 and UTF-8 and compares the results exactly.
 * A table with one row per code page drives the parameterized test through both directions. The
 * plain tests cover what has no round trip or needs more than a few bytes: refused code pages,
 * bytes and characters without a counterpart, and a text of 60000 bytes. No test leaves state
 * behind for another.
 */
#include "RtlCodePage.h"
#include "RtlText.h"

#include <gtest/gtest.h>

namespace {

using namespace Rtl;

// Each family of code pages, with a text and its bytes as that code page writes them.
struct RoundTripCase {
    int32_t codePage;
    const char* bytes;
    const char16_t* text;
};

class CodePageRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CodePageRoundTripTest, DecodesAndEncodesTheSameBytes) {
    const RoundTripCase& c = GetParam();
    // A refused code page ends the test here, before the conversions below throw.
    ASSERT_TRUE(IsValidCodePage(c.codePage));
    EXPECT_EQ(CodePageToWide(c.bytes, c.codePage), c.text);
    EXPECT_EQ(CodePageToUtf8(c.bytes, c.codePage), Rtl::Utf16ToUtf8(c.text));
    // The way back must give identical bytes, so a row can only hold bytes in the one form the
    // encoder writes. For 50220 that includes the closing escape sequence back to ASCII.
    EXPECT_EQ(WideToCodePage(c.text, c.codePage), c.bytes);
}

// Literals are split where a hex escape would swallow the next letter: \xF3d would read as one
// escape of three digits. In the row for 65000, +Jjo- is the shifted form of U+263A and the
// hyphens around it are plain text.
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

TEST(RtlCodePageTest, UnconvertibleCodePagesRaiseAnErrorToFallBackFrom) {
    for (int32_t codePage : {0, -1, 20105, 50000, 50932, 12345}) {
        EXPECT_FALSE(IsValidCodePage(codePage)) << codePage;
        EXPECT_THROW(CodePageToWide("abc", codePage), ECodePageError) << codePage;
        // A type derived from EConvertError passes here too, as the exception is caught by its
        // base.
        EXPECT_THROW(WideToCodePage(u"abc", codePage), Rtl::EConvertError) << codePage;
    }
    try {
        CodePageToUtf8("x", 20108);
        FAIL();
    } catch (const ECodePageError& e) {
        EXPECT_EQ(e.CodePage(), 20108);
        EXPECT_EQ(e.Message(), "Code page 20108 cannot be converted.");
    }
}

TEST(RtlCodePageTest, BytesACodePageDoesNotDefineBecomeReplacementCharacters) {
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

TEST(RtlCodePageTest, LongTextsConvertWhole) {
    std::string bytes;
    std::u16string text;
    for (int i = 0; i < 20000; ++i) {
        // Three bytes become two UTF-16 units. A converter working in blocks of 4096 bytes would
        // find its first edge between D6 and D0.
        bytes += "\xD6\xD0z";
        text += u"\u4E2Dz";
    }
    EXPECT_EQ(CodePageToWide(bytes, 936), text);
    EXPECT_EQ(WideToCodePage(text, 936), bytes);
}

}  // namespace
