/*
 * Checks a growing memory stream whose position may lie beyond its end: writing there fills the
 * gap, reading there gives 0 bytes.
 */
#include "MemoryStream.h"

#include "RtlException.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryStreamTest, WritesOverwriteGrowAndFillGaps) {
    TMemoryStream s;
    s.Write(std::string_view("hello world"));
    EXPECT_EQ(s.Position(), 11);
    s.SetPosition(6);
    s.Write(std::string_view("there, all"));  // part overwritten, part appended
    EXPECT_EQ(s.ToString(), "hello there, all");
    s.Seek(2, TSeekOrigin::soEnd);
    s.Write(std::string_view("!"));  // the gap reads as zeros
    // The length is needed because of the embedded zeros: 16 characters, 2 zeros and the mark make
    // 19.
    EXPECT_EQ(s.ToString(), std::string("hello there, all\0\0!", 19));
    s.SetSize(5);
    EXPECT_EQ(s.ToString(), "hello");
    // Shrinking leaves the position alone, here 14 bytes past the new end.
    EXPECT_EQ(s.Position(), 19);
    EXPECT_THROW(s.SetPosition(-1), Rtl::EInOutError);
}

TEST(MemoryStreamTest, ReadsStopAtTheEnd) {
    TMemoryStream s;
    s.Write(std::string_view("abcdef"));
    s.Seek(-4, TSeekOrigin::soCurrent);
    // Zeroed so that the four bytes read form a terminated string.
    char buffer[8] = {};
    EXPECT_EQ(s.Read(buffer, 8), 4);
    EXPECT_EQ(std::string(buffer), "cdef");
    EXPECT_EQ(s.Read(buffer, 8), 0);
    s.SetPosition(100);
    EXPECT_EQ(s.Read(buffer, 1), 0);
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Write(nullptr, 0), 0);
}

}  // namespace
