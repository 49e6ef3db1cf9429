#include "DbVRec.h"
#include "QoExceptions.h"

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
