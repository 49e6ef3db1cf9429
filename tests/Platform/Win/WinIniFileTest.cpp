/*
 * Changes real INI files in temporary folders and compares the whole file text, not only the
 * values read back. A TWinIniFile puts each change on disk at once, so the tests read the file
 * while the object still lives. Writers keep each other out through a lock file whose name
 * TWinSharedFile gives. The last tests use two threads, then locks held by the test itself, to
 * show that no value is lost and that a blocked writer gives up.
 */
#include "WinIniFile.h"

#include "RtlFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

using namespace Win;

namespace {

// Empty text leaves the file uncreated, and the path is returned either way, so a test can watch
// the first write.
std::string NewIniFile(const std::string& text) {
    std::string file = TestSupport::MakeTempDir("ini") + "Catalog.CFG";
    if (!text.empty()) Rtl::WriteFileAtomic(file, text);
    return file;
}

TEST(IniFileTest, ChangesKeepCommentsUnknownLinesAndLineEnds) {
    const std::string original =
        "; catalog settings\r\n"
        "[Catalog]\r\n"
        "Guid = {ABC}\r\n"
        "  ; a note inside the section\r\n"
        "Name=Old Name\r\n"
        "some line the format does not know\r\n"
        "\r\n"
        "[Index]\r\n"
        "BatchSize=1000\r\n";
    std::string file = NewIniFile(original);
    TWinIniFile ini(file);
    // Blanks around the equals sign are not part of the key or the value.
    EXPECT_EQ(ini.ReadString("CATALOG", "guid", ""), "{ABC}");
    ini.WriteString("catalog", "NAME", "New Name");
    // A new key goes below the last key of its section, so Type=1 lands above the unknown line and
    // not at the section's end.
    ini.WriteInteger("Catalog", "Type", 1);
    // A missing section is added at the end after a blank line, with the line ends the file
    // already has.
    ini.WriteBoolean("AddressMove", "Active", true);
    EXPECT_TRUE(ini.DeleteValue("index", "batchsize"));
    // The value is already gone, so the result is false; its section header stays in the file.
    EXPECT_FALSE(ini.DeleteValue("Index", "BatchSize"));
    EXPECT_EQ(Rtl::ReadFileText(file),
              "; catalog settings\r\n"
              "[Catalog]\r\n"
              "Guid = {ABC}\r\n"
              "  ; a note inside the section\r\n"
              "Name=New Name\r\n"
              "Type=1\r\n"
              "some line the format does not know\r\n"
              "\r\n"
              "[Index]\r\n"
              "\r\n"
              "[AddressMove]\r\n"
              "Active=1\r\n");
    // A second object starts from the file. Names come back in file order and spelling: the write
    // to "NAME" left "Name" as it was.
    TWinIniFile again(file);
    EXPECT_EQ(again.GetSubKeyNames(""), (Rtl::TStringList{"Catalog", "Index", "AddressMove"}));
    EXPECT_EQ(again.GetValueNames("catalog"), (Rtl::TStringList{"Guid", "Name", "Type"}));
    EXPECT_TRUE(again.DeleteKey("INDEX"));
    EXPECT_FALSE(again.KeyExists("Index"));
    // The default is false, so true can only come from the file.
    EXPECT_TRUE(again.ReadBoolean("AddressMove", "Active", false));
}

TEST(IniFileTest, ANewFileIsCreatedOnTheFirstWriteOnly) {
    std::string file = NewIniFile("");
    TWinIniFile ini(file);
    // Reading a missing file gives the default and must not create it.
    EXPECT_EQ(ini.ReadInteger("Index", "DelayTimer", 10), 10);
    EXPECT_FALSE(Rtl::FileExists(file));
    ini.WriteString("Index", "SubjectPrefixes", "re fw fwd");
    ini.WriteInteger("Index", "DelayTimer", 12);
    EXPECT_EQ(Rtl::ReadFileText(file), "[Index]\nSubjectPrefixes=re fw fwd\nDelayTimer=12\n");
}

TEST(IniFileTest, NumbersAndBooleansReadAsTheFileHoldsThem) {
    std::string file = NewIniFile("[S]\nN=42\nNeg=-7\nHex=$1F\nText=abc\nBig=99999999999\nT=true\nF=FALSE\nZ=0\nE=\n");
    TWinIniFile ini(file);
    // A dollar sign marks hexadecimal, so $1F is 31. Text, an empty value and 99999999999, which
    // does not fit 32 bits, give the default -1. The boolean default is true, so the rows F and Z
    // are the ones that prove a value was read.
    struct Case {
        const char* Key;
        int32_t Integer;
        bool Boolean;
    } cases[] = {{"N", 42, true}, {"Neg", -7, true}, {"Hex", 31, true}, {"Text", -1, true}, {"Big", -1, true},
                 {"T", -1, true}, {"F", -1, false},  {"Z", 0, false},   {"E", -1, true},    {"Missing", -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(ini.ReadInteger("S", c.Key, -1), c.Integer);
        EXPECT_EQ(ini.ReadBoolean("S", c.Key, true), c.Boolean);
    }
}

TEST(IniFileTest, TextThatWouldChangeTheFileFormIsRefused) {
    std::string file = NewIniFile("[Catalog]\nName=x\n");
    TWinIniFile ini(file);
    // Written as it is, this value would add a second section header and a Guid line to the file.
    EXPECT_THROW(ini.WriteString("Catalog", "Name", "two\n[Catalog]\nGuid={X}"), EWinIniFileError);
    // The line would split at the first equals sign and read back as key A.
    EXPECT_THROW(ini.WriteString("Catalog", "A=B", "v"), EWinIniFileError);
    // The bracket would end the section header early.
    EXPECT_THROW(ini.WriteString("Cat]alog", "Name", "v"), EWinIniFileError);
    EXPECT_THROW(ini.WriteString("", "Name", "v"), EWinIniFileError);
    // A leading semicolon would turn the line into a comment.
    EXPECT_THROW(ini.WriteString("Catalog", ";Name", "v"), EWinIniFileError);
    EXPECT_EQ(Rtl::ReadFileText(file), "[Catalog]\nName=x\n");
}

TEST(IniFileTest, WritersOfTwoObjectsOnOneFileLoseNoValue) {
    std::string file = NewIniFile("; kept\n");
    // Each thread has an object of its own. If one wrote back text it had read before the other's
    // last change, that change would vanish, so the keys a0 to a99 and b0 to b99 must all be
    // there.
    auto write = [&](const std::string& prefix) {
        TWinIniFile ini(file);
        for (int i = 0; i < 100; ++i) ini.WriteInteger("S", prefix + std::to_string(i), i);
    };
    std::thread a(write, "a"), b(write, "b");
    a.join();
    b.join();
    TWinIniFile ini(file);
    EXPECT_EQ(ini.GetValueNames("S").size(), 200u);
    // Searching backwards from position 0 matches only at the start of the text, so the comment
    // must still be the first line.
    EXPECT_EQ(Rtl::ReadFileText(file).rfind("; kept\n", 0), 0u);
}

// An exclusive flock held on a path through a separate open, released with the object.
class THeldLock {
public:
    // LOCK_NB makes a lock that is already taken fail at once instead of hanging the test. A flock
    // belongs to the open file description, so it also keeps out another open in the same process.
    explicit THeldLock(const std::string& path, int flags) : FFd(::open(path.c_str(), flags | O_CLOEXEC, 0666)) {
        EXPECT_GE(FFd, 0) << path;
        EXPECT_EQ(::flock(FFd, LOCK_EX | LOCK_NB), 0) << path;
    }
    // Closing the descriptor releases the lock.
    ~THeldLock() { ::close(FFd); }

private:
    int FFd;
};

TEST(IniFileTest, WritesGoOnWhileTheFolderIsHeldAndGiveUpOnAHeldLock) {
    std::string file = NewIniFile("[S]\nA=1\n");
    {
        // The record-manager engine holds a catalog folder this way while the catalog is open.
        THeldLock folder(Rtl::ExtractFilePath(file), O_RDONLY | O_DIRECTORY);
        TWinIniFile ini(file);
        // The write must succeed although the folder is locked, so it cannot depend on a lock of
        // the folder itself.
        ini.WriteInteger("S", "A", 2);
        EXPECT_EQ(ini.ReadInteger("S", "A", 0), 2);
    }
    TWinSharedFile shared(file);
    THeldLock writer(shared.LockFileName(), O_RDWR | O_CREAT);
    // Keeps the wait for the held lock short.
    shared.SetLockTimeout(std::chrono::milliseconds(20));
    // The function would replace the text with A=3, so A=2 below shows that nothing was written.
    EXPECT_THROW(shared.Update([](const std::string&) { return std::optional<std::string>("[S]\nA=3\n"); }),
                 Rtl::EInOutError);
    EXPECT_EQ(Rtl::ReadFileText(file), "[S]\nA=2\n");
}

}  // namespace
