// Pages read ahead never stand in for what the file holds since: after each write or truncation
// under a window of pages read ahead, a read gives what the file holds. The steps drive the file
// system's methods directly, so that which read starts a window does not hang on SQLite's paths.

#include "BtrReadAhead.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <string>
#include <vector>

namespace ReadAheadTests {

constexpr int kPage = 4096;

class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Vfs = Btr::ReadAheadVfs();
        Path = TestSupport::MakeTempDir("readahead") + "Ahead.dat";
        Memory.assign(size_t(Vfs->szOsFile), 0);
        File = reinterpret_cast<sqlite3_file*>(Memory.data());
        int out = 0;
        ASSERT_EQ(SQLITE_OK, Vfs->xOpen(Vfs, Path.c_str(), File,
                                        SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &out));
    }
    void TearDown() override {
        if (File->pMethods) File->pMethods->xClose(File);
    }

    // Pages first..last hold the letter.
    void Write(int first, int last, char letter) {
        const std::string page(kPage, letter);
        for (int p = first; p <= last; ++p)
            ASSERT_EQ(SQLITE_OK, File->pMethods->xWrite(File, page.data(), kPage, sqlite3_int64(p) * kPage));
    }
    // The letter the page reads as; '?' when the read fails or the page is not of one letter.
    char Read(int page) {
        std::string got(kPage, '\0');
        if (File->pMethods->xRead(File, got.data(), kPage, sqlite3_int64(page) * kPage) != SQLITE_OK) return '?';
        return got.find_first_not_of(got[0]) == std::string::npos ? got[0] : '?';
    }

    sqlite3_vfs* Vfs = nullptr;
    std::string Path;
    std::vector<char> Memory;
    sqlite3_file* File = nullptr;
};

TEST_F(ReadAheadTest, AReadGivesWhatTheFileHoldsAfterEachChange) {
    Write(0, 63, 'a');
    // Two pages close together start a window over the pages after the second.
    EXPECT_EQ('a', Read(0));
    EXPECT_EQ('a', Read(1));
    EXPECT_EQ('a', Read(5));
    Write(5, 5, 'b');
    EXPECT_EQ('b', Read(5));
    EXPECT_EQ('a', Read(6));
    // A truncation, then pages written again where the window was.
    ASSERT_EQ(SQLITE_OK, File->pMethods->xTruncate(File, 3 * kPage));
    Write(3, 40, 'c');
    EXPECT_EQ('a', Read(2));
    EXPECT_EQ('c', Read(4));
    EXPECT_EQ('c', Read(6));
    // A window is never read past the end: the last pages still read whole.
    EXPECT_EQ('c', Read(30));
    EXPECT_EQ('c', Read(31));
    EXPECT_EQ('c', Read(40));
    EXPECT_EQ('?', Read(41));
}

}  // namespace ReadAheadTests
