/*
 * Exercises the registry store as a tree of keys with typed values whose names compare ignoring
 * case. The parameterized tests write through FStore and read through Reopened(), so in file mode
 * each of them checks data that went through a save and a fresh load. The RegistryFileTest cases
 * need a real file: they cover changes seen between two open objects, refusal of damaged text, and
 * concurrent writers in threads and processes. The last test works on process-wide state, the root
 * stores and PEL_REGISTRY_DIR, and clears both when it ends.
 */
#include "WinRegistry.h"

#include "RtlFiles.h"
#include "WinFolders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>

using namespace Win;

namespace {

// The file name is appended without a separator, so MakeTempDir has to return a path that ends in
// one. Only the name is made here; the file does not exist until a store or a test writes it.
std::string NewRegistryFile() { return TestSupport::MakeTempDir("reg") + "HKEY_CURRENT_USER.reg"; }

// Every behaviour runs on the store in memory and on the file store.
class RegistryTest : public testing::TestWithParam<bool> {
protected:
    // An empty FFileName marks the store in memory. Open and Reopened test the name, not the
    // parameter, so it must be set before Open runs.
    void SetUp() override {
        FFileName = GetParam() ? NewRegistryFile() : std::string();
        FStore = Open();
    }
    std::unique_ptr<TWinRegistry> Open() {
        return FFileName.empty() ? std::make_unique<TWinRegistry>() : std::make_unique<TWinRegistry>(FFileName);
    }
    // The store as a later reader sees it: a new object on the same file (the same one in memory).
    TWinRegistry& Reopened() {
        // FStore stays open beside the new object, so a write must have reached the file when the
        // call returns, not when the writer is destroyed. In file mode each call replaces
        // FReopened, and a reference from an earlier call dangles.
        if (!FFileName.empty()) FReopened = Open();
        return FReopened ? *FReopened : *FStore;
    }

    std::string FFileName;
    std::unique_ptr<TWinRegistry> FStore;
    std::unique_ptr<TWinRegistry> FReopened;
};

INSTANTIATE_TEST_SUITE_P(Stores, RegistryTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST_P(RegistryTest, NamesCompareIgnoringCaseAndEnumerateSortedInTheirFirstCase) {
    TWinRegistry& r = *FStore;
    r.WriteString("Software\\Maker\\Key", "Beta", "b");
    // All three spellings lead to the same key. The first one created it, which is why "Software"
    // and "Key" are the names enumerated below.
    r.WriteString("SOFTWARE\\maker\\KEY", "alpha", "a");
    r.WriteInteger("software\\Maker\\key", "Gamma", 3);
    r.WriteString("Software\\Maker\\Key", "ALPHA", "a2");  // the same value, first name kept
    r.CreateKey("Software\\Maker\\Zeta");
    r.CreateKey("Software\\Maker\\ärger");
    r.CreateKey("Software\\MAKER\\Äpfel");
    r.CreateKey("Software\\Maker\\alpha");

    TWinRegistry& later = Reopened();
    EXPECT_EQ(later.ReadString("sOfTwArE\\MAKER\\kEy", "Alpha", ""), "a2");
    EXPECT_EQ(later.GetValueNames("Software\\Maker\\Key"), (Rtl::TStringList{"alpha", "Beta", "Gamma"}));
    // The umlaut names come after "Zeta", not beside "alpha" as in a dictionary.
    EXPECT_EQ(later.GetSubKeyNames("Software\\Maker"), (Rtl::TStringList{"alpha", "Key", "Zeta", "Äpfel", "ärger"}));
    EXPECT_EQ(later.GetSubKeyNames(""), (Rtl::TStringList{"Software"}));
    // Leading, doubled and trailing backslashes add no empty key names to the path.
    EXPECT_TRUE(later.KeyExists("\\Software\\\\Maker\\ZETA\\"));
    // "Eta" is the tail of the existing "Zeta"; a search for the bare text would wrongly find it.
    EXPECT_FALSE(later.KeyExists("Software\\Maker\\Eta"));
}

TEST_P(RegistryTest, HostileNamesAndValuesRoundTrip) {
    // Quotes, brackets, line breaks, "=" and ";" could be taken for syntax in a text file, and
    // "%41" must come back as three characters, not as "A". The explicit length 5 keeps the "x"
    // behind the NUL, where a plain C string would end after "nul".
    const std::vector<std::string> names = {
        "plain",
        "with blank",
        "\"quoted\"",
        "back\\slash-value-only",
        "percent %41 %",
        "[bracket]",
        "line\nbreak",
        "cr\rtab\t",
        "=equals",
        ";semicolon",
        "Größe",
        std::string("bad\xff\xfe utf8"),
        std::string("nul\0x", 5),
        "",
    };
    TWinRegistry& r = *FStore;
    int n = 0;
    // The value name is used unchanged, even when it is empty or has a backslash. For the key,
    // those two cases fall back to the index: "k3" for the backslash name and "k13" for the empty
    // one. The reading loop restarts n at 0 to arrive at the same keys.
    for (const std::string& name : names) {
        // A key name cannot hold a backslash: it separates key names.
        std::string keyName = name.find('\\') == std::string::npos && !name.empty() ? name : "k" + std::to_string(n);
        std::string key = "Root\\" + keyName + "\\Leaf";
        r.WriteString(key, name, "value of " + name);
        r.WriteValue(key, name + "#bin", TRegValue::Binary({0, 1, 0xfe, 0xff}));
        r.WriteValue(key, name + "#int", TRegValue::Integer(0x80000008u));
        ++n;
    }
    TWinRegistry& later = Reopened();
    n = 0;
    for (const std::string& name : names) {
        std::string keyName = name.find('\\') == std::string::npos && !name.empty() ? name : "k" + std::to_string(n);
        std::string key = "Root\\" + keyName + "\\Leaf";
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_EQ(later.ReadString(key, name, "missing"), "value of " + name);
        TRegValue bin;
        ASSERT_TRUE(later.ReadValue(key, name + "#bin", bin));
        EXPECT_EQ(bin, TRegValue::Binary({0, 1, 0xfe, 0xff}));
        // 0x80000008 is above the largest int32_t, so it reads back as -2147483640. All 32 bits
        // have to survive the file.
        EXPECT_EQ(later.ReadInteger(key, name + "#int", 0), static_cast<int32_t>(0x80000008u));
        // The plain name, "#bin" and "#int" make three; a name split or merged on loading would
        // change the count.
        EXPECT_EQ(later.GetValueNames(key).size(), 3u);
        ++n;
    }
    // Names that differ only in bytes that are not UTF-8 stay apart.
    r.WriteString("Bytes", std::string("\xff"), "1");
    r.WriteString("Bytes", std::string("\xfe"), "2");
    // Replacing invalid bytes by one common character would merge the two names and leave a count
    // of 1.
    EXPECT_EQ(Reopened().GetValueNames("Bytes").size(), 2u);
}

TEST_P(RegistryTest, TypesAreKeptAndAWrongTypeRaises) {
    TWinRegistry& r = *FStore;
    r.WriteBoolean("K", "Flag", true);
    r.WriteInteger("K", "Count", -5);
    r.WriteString("K", "Text", "12");
    TWinRegistry& later = Reopened();
    EXPECT_TRUE(later.ReadBoolean("K", "Flag", false));
    // A boolean can be read as an integer, true being 1. The type errors below are between strings
    // and numbers.
    EXPECT_EQ(later.ReadInteger("K", "Flag", 0), 1);
    EXPECT_EQ(later.ReadInteger("K", "Count", 0), -5);
    EXPECT_EQ(later.ReadInteger("K", "Missing", 42), 42);
    EXPECT_EQ(later.ReadString("Missing", "Text", "dflt"), "dflt");
    // The default covers a missing key or value only. A value of another type raises, and the text
    // "12" is not converted.
    EXPECT_THROW(later.ReadInteger("K", "Text", 0), EWinRegistryError);
    EXPECT_THROW(later.ReadString("K", "Count", ""), EWinRegistryError);
    EXPECT_THROW(later.ReadBoolean("K", "Text", false), EWinRegistryError);
}

TEST_P(RegistryTest, DeletingAKeyDeletesItsSubtreeOnly) {
    TWinRegistry& r = *FStore;
    r.WriteString("A\\B\\C\\D", "v", "1");
    r.WriteString("A\\B", "v", "2");
    r.WriteString("A\\Other", "v", "3");
    EXPECT_TRUE(r.DeleteKey("a\\b"));
    // The first call already removed the key under its other spelling, so nothing is left to
    // delete. The empty path names the root, which cannot be deleted.
    EXPECT_FALSE(r.DeleteKey("A\\B"));
    EXPECT_FALSE(r.DeleteKey(""));
    EXPECT_TRUE(r.DeleteValue("A\\Other", "V"));
    EXPECT_FALSE(r.DeleteValue("A\\Other", "v"));
    TWinRegistry& later = Reopened();
    EXPECT_FALSE(later.KeyExists("A\\B\\C"));
    EXPECT_FALSE(later.KeyExists("A\\B"));
    // The key remains although its last value was deleted above.
    EXPECT_TRUE(later.KeyExists("A\\Other"));
    EXPECT_EQ(later.GetSubKeyNames("A"), (Rtl::TStringList{"Other"}));
}

TEST(RegistryFileTest, AChangeByAnotherWriterIsSeenByAnEarlierReader) {
    std::string file = NewRegistryFile();
    // Both objects exist before the file has any content, so the reader has to look at the file
    // again on later reads. "one" and "two" have the same length, so the file size alone would not
    // reveal the second change.
    TWinRegistry reader(file), writer(file);
    EXPECT_EQ(reader.ReadString("K", "V", "none"), "none");
    writer.WriteString("K", "V", "one");
    EXPECT_EQ(reader.ReadString("K", "V", "none"), "one");
    writer.WriteString("K", "V", "two");
    EXPECT_EQ(reader.ReadString("K", "V", "none"), "two");
    writer.DeleteKey("K");
    EXPECT_FALSE(reader.KeyExists("K"));
}

TEST(RegistryFileTest, ADamagedFileIsReportedAndNeverOverwritten) {
    std::string file = NewRegistryFile();
    const std::string damaged = "[Key]\n\"Name\"=dword:12\n";
    Rtl::WriteFileAtomic(file, damaged);
    TWinRegistry r(file);
    EXPECT_THROW(r.ReadInteger("Key", "Name", 0), EWinRegistryError);
    // Writing a different value fails too, because the whole file must parse before it is saved
    // again. The text compared below is therefore unchanged.
    EXPECT_THROW(r.WriteString("Key", "Other", "x"), EWinRegistryError);
    EXPECT_EQ(Rtl::ReadFileText(file), damaged);
    // One broken rule per text: a value outside any key, an unclosed name, an unknown escape, "%"
    // without hex digits, one-digit hex bytes, and a line that is neither key nor value.
    for (const char* text : {"\"Value before key\"=\"x\"\n", "[Key]\n\"open=\"x\"\n", "[Key]\n\"V\"=\"x\\q\"\n",
                             "[Bad%zzName]\n", "[Key]\n\"V\"=hex:1,2\n", "[Key]\nplain line\n"}) {
        SCOPED_TRACE(text);
        Rtl::WriteFileAtomic(file, text);
        EXPECT_THROW(TWinRegistry(file).GetValueNames("Key"), EWinRegistryError);
    }
}

// Writers that each add their own values to one file, at the same time.
void WriteMany(const std::string& file, const std::string& prefix, int count) {
    // Every writer has its own object, so the writers share nothing but the file. A save from an
    // outdated copy would drop values that another writer added in between.
    TWinRegistry r(file);
    for (int i = 0; i < count; ++i) r.WriteInteger("Shared\\Key", prefix + std::to_string(i), i);
}

TEST(RegistryFileTest, ConcurrentWritersInTwoProcessesAndTwoThreadsLoseNoValue) {
    std::string file = NewRegistryFile();
    constexpr int kCount = 150;
    std::vector<pid_t> children;
    for (const char* prefix : {"p1-", "p2-"}) {
        // The forks come before the threads start: a child gets only the calling thread, and a
        // lock held by another thread at that moment would stay locked in it.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child reports an exception through its exit status and leaves by _exit, so it
            // never runs the rest of the test or the exit handlers it inherited.
            int status = 0;
            try {
                WriteMany(file, prefix, kCount);
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    std::thread t1(WriteMany, file, "t1-", kCount);
    std::thread t2(WriteMany, file, "t2-", kCount);
    t1.join();
    t2.join();
    for (pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TWinRegistry r(file);
    // The prefixes keep the names of the four writers distinct, so 4 * 150 = 600 values must be
    // there.
    EXPECT_EQ(r.GetValueNames("Shared\\Key").size(), 4u * kCount);
    EXPECT_EQ(r.ReadInteger("Shared\\Key", "p2-149", -1), 149);
}

TEST(RegistryRootsTest, EachRootIsOneFileOfTheRegistryFolderAndCanBeReplaced) {
    ::unsetenv("PEL_REGISTRY_DIR");
    EXPECT_EQ(RegistryFolder(), ConfigHome() + "Tavrin Organizer/Registry/");
    std::string folder = TestSupport::MakeTempDir("roots");
    ::setenv("PEL_REGISTRY_DIR", folder.c_str(), 1);
    // A null store drops the current one, and the next Registry call opens a file in the folder
    // set at that time. Without it, a store opened earlier could still point to another folder.
    SetRegistry(HKEY_LOCAL_MACHINE, nullptr);
    Registry(HKEY_LOCAL_MACHINE).WriteString("Software", "V", "machine");
    EXPECT_EQ(Registry(HKEY_LOCAL_MACHINE).FileName(), folder + "HKEY_LOCAL_MACHINE.reg");
    EXPECT_EQ(TWinRegistry(folder + "HKEY_LOCAL_MACHINE.reg").ReadString("Software", "V", ""), "machine");
    EXPECT_FALSE(Registry(HKEY_CURRENT_USER).KeyExists("Software"));

    // The replacement starts empty and hides the file written above until the root is reset again.
    SetRegistry(HKEY_LOCAL_MACHINE, std::make_unique<TWinRegistry>());
    EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE).KeyExists("Software"));
    SetRegistry(HKEY_LOCAL_MACHINE, nullptr);
    SetRegistry(HKEY_CURRENT_USER, nullptr);
    ::unsetenv("PEL_REGISTRY_DIR");
}

}  // namespace
