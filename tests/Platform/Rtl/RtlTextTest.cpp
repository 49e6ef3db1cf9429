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
