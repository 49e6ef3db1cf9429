/*
 * Exercises a log file writer that cuts long lines, adds prefixes, moves an oversized log to a
 * backup name on closing and can share a file between processes. The fixture gives each test a
 * fresh folder with its own log and backup names. Logs are opened in inner scopes because closing,
 * explicit or by the destructor, is the step that triggers the rotation. The last test runs two
 * processes against one file and checks that each entry stays in one piece.
 */
#include "JubExceptions.h"
#include "JubLog.h"

#include "RtlFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <thread>

namespace {

class LogTest : public testing::Test {
protected:
    void SetUp() override {
        std::string dir = TestSupport::MakeTempDir("log");
        // The folder is joined without a separator, so it has to end in one.
        FileName = dir + "Test.log";
        BackupName = dir + "Test.OLD";
    }
    std::string Contents() const { return Rtl::FileExists(FileName) ? Rtl::ReadFileText(FileName) : ""; }

    std::string FileName;
    std::string BackupName;
};

TEST_F(LogTest, LinesAreCutAt250Characters) {
    {
        TJubLog log(FileName, BackupName, 0, "");
        log.WriteLine(std::string(250, 'a'));
        log.WriteLine(std::string(251, 'b'));
        // Characters, not bytes: 251 two-byte characters are cut after 250 of them.
        std::string wide;
        for (int i = 0; i < 251; ++i) wide += "\xC3\xA9";
        log.WriteLine(wide);
    }
    std::string accents;
    for (int i = 0; i < 250; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(Contents(), std::string(250, 'a') + "\r\n" + std::string(250, 'b') + "...\r\n" + accents + "...\r\n");
}

TEST_F(LogTest, WriteTextDropsEmptyLinesAndPrefixes) {
    {
        TJubLog log(FileName, BackupName, 0, "");
        // Both kinds of line end split the text. The first prefix goes to the first line, the
        // second to the later ones.
        log.WriteText("first\r\n\r\nsecond\nthird", "> ", "  ");
        // Unlike WriteText, a list keeps its empty string, which becomes a line holding just the
        // prefix.
        log.WriteStrings({"a", "", "b"}, "1 ", "2 ");
        // An empty list writes nothing, not even the first prefix.
        log.WriteStrings({}, "x", "y");
    }
    EXPECT_EQ(Contents(), "> first\r\n  second\r\n  third\r\n1 a\r\n2 \r\n2 b\r\n");
}

TEST_F(LogTest, RotatesOnlyPastTheMaximum) {
    struct Case {
        int64_t maxSize;
        size_t bytes;
        bool rotated;
    };
    // A log of exactly the maximum stays; one byte more rotates it. Zero and negative maximums
    // turn rotation off.
    const Case cases[] = {{10000, 10001, true}, {10000, 10000, false}, {0, 20000, false}, {-1, 20000, false}};
    for (const auto& c : cases) {
        // Each case must start from an empty log, since its size is counted from zero, and from a
        // known backup left untouched unless rotation happens.
        Rtl::DeleteFile(FileName);
        Rtl::WriteFileAtomic(BackupName, "old backup");
        {
            TJubLog log(FileName, BackupName, c.maxSize, "");
            // Lines of 100 bytes with their line ends, the last one making up the size.
            size_t full = c.bytes / 100 - 1;
            for (size_t i = 0; i < full; ++i) log.WriteLine(std::string(98, 'x'));
            // For 10001 bytes, 99 full lines make 9900 and the last line has 99 characters plus 2
            // for its end. All lines stay below the cut at 250.
            log.WriteLine(std::string(c.bytes - full * 100 - 2, 'y'));
        }
        EXPECT_EQ(Rtl::FileExists(FileName), !c.rotated) << c.maxSize << " " << c.bytes;
        // 10 is the length of "old backup", which a rotation must replace with the whole log.
        EXPECT_EQ(Rtl::FileSize(BackupName), c.rotated ? static_cast<int64_t>(c.bytes) : 10) << c.bytes;
    }
}

TEST_F(LogTest, FailedRotationRaisesFromCloseButNotFromTheDestructor) {
    // A backup name in a folder that does not exist cannot be renamed to.
    std::string badBackup = FileName + ".missing/Test.OLD";
    {
        TJubLog log(FileName, badBackup, 5, "");
        log.WriteLine("more than five bytes");
        EXPECT_THROW(log.Close(), EJubError);
    }
    { TJubLog log(FileName, badBackup, 5, ""); }  // the destructor swallows it
    // A failed rename must leave the log where it was, so no lines are lost.
    EXPECT_TRUE(Rtl::FileExists(FileName));
}

TEST_F(LogTest, SecondWriterWithoutMutexIsRefused) {
    TJubLog first(FileName, BackupName, 0, "");
    // The first log is still open here, which is what makes the second one fail.
    EXPECT_THROW(TJubLog(FileName, BackupName, 0, ""), Rtl::EFOpenError);
    EXPECT_THROW(TJubLog("/nonexistent-folder/x.log", BackupName, 0, ""), Rtl::EFCreateError);
}

TEST_F(LogTest, LoadLinesReadsBackupThenLog) {
    Rtl::TStringList list{"kept"};
    TJubLog::LoadLines(FileName, BackupName, list);
    // With neither file present the list is left as it was.
    EXPECT_EQ(list, Rtl::TStringList{"kept"});
    Rtl::WriteFileAtomic(FileName, "new 1\r\nnew 2\r\n");
    TJubLog::LoadLines(FileName, BackupName, list);
    EXPECT_EQ(list, (Rtl::TStringList{"kept", "new 1", "new 2"}));
    Rtl::WriteFileAtomic(BackupName, "old\r\n");
    TJubLog::LoadLines(FileName, BackupName, list);
    // Loading a backup replaces the list, so "kept" is gone; the log's lines are then appended.
    // Without a backup they were added to the existing content.
    EXPECT_EQ(list, (Rtl::TStringList{"old", "new 1", "new 2"}));
}

// Two processes of two threads each write multi-line entries; under the named mutex no entry is
// split by another.
TEST_F(LogTest, NamedMutexKeepsEntriesWhole) {
    const std::string mutexName = "JubLogTest-Mutex";
    constexpr int kEntries = 40;
    auto writeEntries = [&](const std::string& writer) {
        for (int i = 0; i < kEntries; ++i) {
            // A new log for every entry: the mutex is held from construction to destruction, so it
            // covers all three lines.
            TJubLog log(FileName, BackupName, 0, mutexName);
            std::string id = writer + "-" + std::to_string(i);
            log.WriteLine(id + " begin");
            // Offers the other writers a chance to run in the middle of an entry.
            std::this_thread::yield();
            log.WriteLine(id + " middle");
            log.WriteLine(id + " end");
        }
    };
    auto runProcess = [&](const std::string& name) {
        std::thread a(writeEntries, name + "a");
        std::thread b(writeEntries, name + "b");
        a.join();
        b.join();
    };
    // Forks before either process starts its threads, so the child does not inherit a lock held by
    // a thread it lacks.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave here without returning into the test runner, or the remaining tests
    // would run twice.
    if (child == 0) {
        runProcess("child");
        ::_exit(0);
    }
    runProcess("parent");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Rtl::TStringList lines = Rtl::ReadFileLines(FileName);
    // Two processes of two threads write 40 entries of 3 lines each, 480 lines in all.
    ASSERT_EQ(lines.size(), 4u * kEntries * 3);
    std::map<std::string, int> seen;
    for (size_t i = 0; i < lines.size(); i += 3) {
        std::string id = lines[i].substr(0, lines[i].find(' '));
        EXPECT_EQ(lines[i], id + " begin");
        EXPECT_EQ(lines[i + 1], id + " middle");
        EXPECT_EQ(lines[i + 2], id + " end");
        ++seen[id];
    }
    // 160 different ids among 160 entries mean that none was lost or written twice.
    EXPECT_EQ(seen.size(), 4u * kEntries);
}

}  // namespace
