#include "RtlText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "aé€😀": characters of one, two, three and four bytes (10 bytes in all).
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(RtlTextTest, Utf8LengthCountsCharactersAndEachBadByteOnce) {
    struct Case {
        std::string text;
        size_t length;
    } cases[] = {
        {"", 0},
        {"plain", 5},
        {kMixed, 4},
        {"\x80\x80", 2},   // stray continuation bytes
        {"a\xE2\x82", 3},  // a three-byte character cut short at the end
        {"\xC3\xA9\xFF"
         "b",
         3},  // a byte that starts nothing
    };
    for (const Case& c : cases) EXPECT_EQ(Rtl::Utf8Length(c.text), c.length) << c.text;
}

TEST(RtlTextTest, Utf8TruncateBytesCutsOnlyBetweenCharacters) {
    struct Case {
        size_t bytes;
        std::string kept;
    } cases[] = {
        {0, ""},
        {1, "a"},
        {2, "a"},  // inside the two-byte character
        {3, "a\xC3\xA9"},
        {5, "a\xC3\xA9"},  // inside the three-byte character
        {6, "a\xC3\xA9\xE2\x82\xAC"},
        {9, "a\xC3\xA9\xE2\x82\xAC"},  // inside the four-byte character
        {10, kMixed},
        {50, kMixed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rtl::Utf8TruncateBytes(kMixed, c.bytes), c.kept) << c.bytes;
        EXPECT_EQ(Rtl::Utf8Left(kMixed, Rtl::Utf8Length(c.kept)), c.kept) << c.bytes;
    }
}

// Simple case mapping of every character whatever its length; ASCII takes its own road, so the
// cases mix it with the rest.
TEST(RtlTextTest, CaseMappingMapsEachCharacterAlone) {
    struct Case {
        std::u16string upper, lower;
    } cases[] = {
        {u"", u""},
        {u"Hello, World 42!", u"hello, world 42!"},
        {u"\u00C9T\u00C9 \u00C0 Z\u00DCRICH", u"\u00E9t\u00E9 \u00E0 z\u00FCrich"},
        // No context: a final capital sigma is a plain small sigma; the dotted capital I is i alone.
        {u"\u039F\u0394\u039F\u03A3 \u0130", u"\u03BF\u03B4\u03BF\u03C3 i"},
        {u"\U00010400x\U00010401", u"\U00010428x\U00010429"},  // beyond the first plane
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rtl::WideLowerCase(c.upper), c.lower) << Rtl::Utf16ToUtf8(c.upper);
        EXPECT_EQ(Rtl::LowerCase(Rtl::Utf16ToUtf8(c.upper)), Rtl::Utf16ToUtf8(c.lower)) << Rtl::Utf16ToUtf8(c.upper);
    }
    EXPECT_EQ(Rtl::WideUpperCase(u"stra\u00DFe \u00E9t\u00E9"), u"STRA\u00DFE \u00C9T\u00C9");
    EXPECT_EQ(Rtl::UpperCase("stra\xC3\x9F"
                             "e"),
              "STRA\xC3\x9F"
              "E");
    // A lone surrogate and bytes that start no character read as the replacement character.
    EXPECT_EQ(Rtl::WideLowerCase(std::u16string(u"A") + char16_t(0xD800) + u"B" + char16_t(0xDC00)), u"a\uFFFDb\uFFFD");
    EXPECT_EQ(Rtl::LowerCase("A\xFF"
                             "B\xC3"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

// Case-blind order by folded characters: ASCII compares byte by byte, the rest through the full
// folding, and the two meet in one text.
TEST(RtlTextTest, CompareTextOrdersFoldedCharacters) {
    struct Case {
        std::string a, b;
        int sign;
    } cases[] = {
        {"", "", 0},
        {"Style", "sTYLE", 0},
        {"/style", "style", -1},
        {"ab", "abc", -1},
        {"abd", "ABC", 1},
        {"[", "A", -1},  // A folds to a, which sorts after [
        {"Z", "a", 1},
        {"x\u00C9t\u00C9", "X\u00E9T\u00E9", 0},
        {"\u00E9", "f", 1},
        {"\u03A3", "\u03C2", 0},  // capital and final sigma fold alike
        {"a\xFF", "A\xFF", 0},    // a byte that starts nothing, in both
    };
    for (const Case& c : cases) {
        const int got = Rtl::CompareText(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(Rtl::SameText(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
    }
}

TEST(RtlTextTest, TrimmingDropsControlCharactersAndBlanksAtBothEnds) {
    const struct {
        std::string text, trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"a", "a"},
        {"\x01 a b\x1F", "a b"},
        {"  a  ", "a"},
        {"\xC2\xA0"
         "a",
         "\xC2\xA0"
         "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rtl::TrimView(c.text), c.trimmed) << c.text;
        EXPECT_EQ(Rtl::Trim(c.text), c.trimmed) << c.text;
    }
}

TEST(RtlTextTest, SplitTextKeepsEmptyPieces) {
    struct Case {
        std::string text, separators;
        Rtl::TStringList pieces;
    } cases[] = {
        {"", ",", {""}},
        {"a", ",", {"a"}},
        {"a,b", ",", {"a", "b"}},
        {",a,,b,", ",", {"", "a", "", "b", ""}},
        {"1, 2 ,3", " ,", {"1", "", "2", "", "3"}},
        {"a\x01"
         "b\x03"
         "c",
         "\x01",
         {"a",
          "b\x03"
          "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Rtl::SplitText(c.text, c.separators), c.pieces) << c.text;
}

}  // namespace
