#include "DbVRec.h"
#include "QoExceptions.h"

#include "RtlText.h"

#include <gtest/gtest.h>

namespace {

using Slots = std::vector<std::string_view>;

TEST(VRecTest, LayoutIsCountBitmapAndLengthPrefixedFields) {
    std::string packed = TDbVRec::Pack({"ab", "", "xyz"});
    EXPECT_EQ(packed, std::string("\x03\x05\x02\x00"
                                  "ab"
                                  "\x03\x00"
                                  "xyz",
                                  11));
    // All fields empty: the count and the bitmap only.
    EXPECT_EQ(TDbVRec::Pack({"", "", "", "", "", "", "", "", ""}), std::string("\x09\x00\x00", 3));
    EXPECT_EQ(TDbVRec::Pack({}), std::string("\x00", 1));
}

TEST(VRecTest, RoundTripsUpTo255SlotsAndLongFields) {
    std::vector<std::string> fields(255);
    for (size_t i = 0; i < fields.size(); ++i)
        if (i % 3 != 1) fields[i] = std::string(i + 1, static_cast<char>('a' + i % 26));
    fields[254] = std::string(65535, 'z');
    // A wide field stored as UTF-16LE bytes, odd lengths included.
    fields[10] = std::string("\x41\x00\xe9\x00", 4);
    std::vector<std::string_view> views(fields.begin(), fields.end());
    std::string packed = TDbVRec::Pack(views);
    Slots out;
    ASSERT_TRUE(TDbVRec::Unpack(packed, 255, out));
    for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(out[i], fields[i]) << i;
    // Fewer slots than stored: the rest is ignored; more: the extra ones stay empty.
    ASSERT_TRUE(TDbVRec::Unpack(packed, 3, out));
    EXPECT_EQ(out.size(), 3u);
    std::string one = TDbVRec::Pack({"a"});
    ASSERT_TRUE(TDbVRec::Unpack(one, 4, out));
    EXPECT_EQ(out, (Slots{"a", "", "", ""}));
}

TEST(VRecTest, RefusesWhatItCannotStore) {
    std::vector<std::string_view> tooMany(256, "x");
    EXPECT_THROW(TDbVRec::Pack(tooMany), EQoException);
    std::string tooLong(65536, 'x');
    EXPECT_THROW(TDbVRec::Pack({tooLong}), EQoException);
}

std::string Repeated(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(VRecTest, ATextTooLongForAFieldIsCutToOneThatPacksAtACharacterBoundary) {
    const size_t max = TDbVRec::MaxFieldLength;
    const std::string e = "\xc3\xa9";  // two bytes
    struct TCase {
        std::string Text;
        size_t Kept;
    } cases[] = {
        {std::string(max, 'a'), max},
        {std::string(max + 1, 'a'), max},
        {"a" + Repeated(e, 40000), max},
        // The character that would straddle the end goes whole.
        {Repeated(e, 40000), max - 1},
        {std::string(max - 2, 'a') + "\xf0\x9f\x98\x80", max - 2},
    };
    for (TCase& c : cases) {
        const std::string whole = c.Text;
        EXPECT_EQ(TDbVRec::CutToField(c.Text), whole.size() > max);
        EXPECT_EQ(c.Text.size(), c.Kept);
        EXPECT_EQ(whole.substr(0, c.Kept), c.Text);
        EXPECT_TRUE(Rtl::IsValidUtf8(c.Text));
        EXPECT_NO_THROW(TDbVRec::Pack({c.Text}));
    }
    struct TWideCase {
        std::u16string Text;
        size_t Kept;
    } wide[] = {
        {std::u16string(max / 2, u'a'), max / 2},
        {std::u16string(max, u'a'), max / 2},
        // A surrogate pair across the end is kept whole or not at all.
        {std::u16string(max / 2 - 1, u'a') + u"\U0001F600", max / 2 - 1},
    };
    for (TWideCase& c : wide) {
        const std::u16string whole = c.Text;
        EXPECT_EQ(TDbVRec::CutToField(c.Text), whole.size() > max / 2);
        EXPECT_EQ(c.Text, whole.substr(0, c.Kept));
    }
    // UTF-8 text kept in both forms: whichever is longer decides.
    const std::string smile = "\xf0\x9f\x98\x80";  // four bytes, two units
    struct TBothCase {
        std::string Text;
        size_t Kept;
    } both[] = {
        {std::string(max / 2, 'a'), max / 2},
        {std::string(max / 2 + 1, 'a'), max / 2},
        {Repeated(e, max / 2 + 1), max - 1},
        {Repeated(smile, max / 4 + 1), max / 4 * 4},
        {Repeated("\xe2\x82\xac", max / 3 + 1), max / 3 * 3},  // the three-byte euro sign
        // A malformed byte counts as one character.
        {"\xff" + std::string(max / 2, 'a'), max / 2},
    };
    for (TBothCase& c : both) {
        const std::string whole = c.Text;
        EXPECT_EQ(TDbVRec::CutToWideField(c.Text), c.Kept < whole.size());
        EXPECT_EQ(c.Text, whole.substr(0, c.Kept));
        EXPECT_LE(Rtl::Utf8ToUtf16(c.Text).size(), max / 2);
    }
}

TEST(VRecTest, CorruptLengthsAreRejectedWithoutReadingPastTheEnd) {
    std::string good = TDbVRec::Pack({"hello", "world"});
    const std::string cases[] = {
        std::string(),                    // nothing at all
        std::string("\x10", 1),           // bitmap missing
        good.substr(0, good.size() - 1),  // last field cut short
        good.substr(0, 4),                // length cut in half
        std::string("\x01\x01\xff\xff"
                    "ab",
                    6),  // length far past the end
    };
    for (const auto& bad : cases) {
        // Copied into an exact-size heap buffer so that the sanitizer sees any overread.
        std::unique_ptr<char[]> exact(new char[bad.size() + 1]);
        std::copy(bad.begin(), bad.end(), exact.get());
        Slots out{"stale"};
        EXPECT_FALSE(TDbVRec::Unpack(std::string_view(exact.get(), bad.size()), 2, out));
        EXPECT_EQ(out, (Slots{"", ""}));
    }
}

}  // namespace
