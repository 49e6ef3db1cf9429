// The journal after a crash: a torn tail goes without a word, any other damage (a cut before what
// was synced among it) keeps the folder closed and the journal kept, and so does a file named in
// the journal that cannot be opened, or a full disk that keeps the journal from being replayed.

#include "BtrDiskFaults.h"
#include "BtrJournal.h"
#include "BtrSqliteBackend.h"
#include "BtrTestKit.h"
#include "TestSupport.h"

#include "RtlFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace BtrTest;

namespace {

const char* const kJournalFiles[] = {"A.dat", "B.dat"};
constexpr uint32_t kCommits = 5;
// The records that name the two files at their open, before the commits' records.
constexpr int kNamed = 2;

std::string Spec() { return CreateBuffer(8, BTR_FILE_VARIABLE, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}}); }

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A folder as a crash leaves it: commit n puts record n into both files, and no group of commits
// reached the files, so they lack everything the journal holds; with flushedAfter, the files took
// the commits up to that one.
void MakeCrashImage(const std::string& dir, uint32_t flushedAfter = 0) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Btr::TBtrSqliteBackend backend;
        backend.SyncInterval = std::chrono::hours(1);
        std::vector<std::unique_ptr<Btr::TBtrStore>> stores(2);
        for (int i = 0; i < 2; ++i)
            if (backend.Create(dir + kJournalFiles[i], Spec()) != 0 ||
                backend.Open(dir + kJournalFiles[i], Btr::TBtrOpenMode::Shared, stores[i]) != 0)
                ::_exit(2);
        for (uint32_t n = 1; n <= kCommits; ++n) {
            std::vector<Btr::TBtrFileChange> changes(2);
            for (int i = 0; i < 2; ++i) {
                changes[i].Store = stores[i].get();
                changes[i].Puts.push_back(
                    Btr::TBtrPut{n, U32(n) + U32(n) + std::string(40, char('a' + n)), {}, false, std::nullopt});
                changes[i].Meta.NextPos = n + 1;
            }
            if (backend.Commit(changes) != 0) ::_exit(3);
            // The sync thread's sync after each commit: the journal's header proves all but the last.
            if (auto sync = backend.StartJournalSync()) {
                sync->Wait();
                backend.FinishJournalSync(*sync);
            }
            if (n == flushedAfter && backend.Flush() != 0) ::_exit(4);
        }
        ::_exit(0);  // no close: what the files and the journal hold now is what a crash leaves
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer ended with " << status;
}

// Where the record of commit `commit` (from 1) starts.
size_t RecordOffset(const std::string& journal, int commit) {
    size_t at = 32;
    for (int i = 1; i < kNamed + commit; ++i) at += 16 + Btr::GetU32(journal.data() + at);
    return at;
}

class JournalDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = TestSupport::MakeTempDir("journal");
        ASSERT_NO_FATAL_FAILURE(MakeCrashImage(Dir));
        Journal = Dir + Btr::TBtrJournal::kFileName;
        ASSERT_TRUE(Rtl::FileExists(Journal));
        Bytes = Rtl::ReadFileText(Journal);
    }
    void TearDown() override { Btr::SimulateDiskFull(false); }

    // Opens both files in a new engine: the status of the first open that fails, else 0 and the
    // record numbers each file shows.
    int Open(std::vector<uint32_t> shown[2]) {
        Btr::TBtrEngine engine(std::make_shared<Btr::TBtrSqliteBackend>());
        TClient client(CallOf(engine), 1);
        EXPECT_EQ(0, client.SetDirectory(Dir));
        for (int i = 0; i < 2; ++i) {
            TPos pos;
            if (int status = client.Open(pos, kJournalFiles[i])) return status;
            for (TGot g = client.Get(pos, BTR_OP_GET_FIRST, 0); g.Status == 0; g = client.Get(pos, BTR_OP_GET_NEXT, 0))
                shown[i].push_back(ReadU32(g.Data, 0));
        }
        return 0;
    }

    // Puts the files back as the crash left them, and the journal as given.
    void Restore(const std::string& image, const std::string& journal) {
        for (const char* name : kJournalFiles) WriteAll(Dir + name, Rtl::ReadFileText(image + name));
        WriteAll(Journal, journal);
    }
    std::string CopyImage() {
        const std::string image = TestSupport::MakeTempDir("image");
        for (const char* name : kJournalFiles) WriteAll(image + name, Rtl::ReadFileText(Dir + name));
        return image;
    }

    std::string Dir, Journal, Bytes;
};

// The journal's header: the number of the last record known to be on the disk.
std::string WithProof(std::string journal, uint64_t proof) {
    Btr::PutU64(journal.data() + 24, proof);
    return journal;
}

std::vector<uint32_t> UpTo(uint32_t n) {
    std::vector<uint32_t> out;
    for (uint32_t i = 1; i <= n; ++i) out.push_back(i);
    return out;
}

TEST_F(JournalDamageTest, AnIntactJournalBringsEveryCommitBack) {
    std::vector<uint32_t> shown[2];
    ASSERT_EQ(0, Open(shown));
    for (auto& s : shown) EXPECT_EQ(UpTo(kCommits), s);
    EXPECT_FALSE(Rtl::FileExists(Journal));
}

TEST_F(JournalDamageTest, ATornTailDropsOnlyTheLastCommit) {
    const size_t last = RecordOffset(Bytes, kCommits);
    struct TCase {
        const char* Name;
        std::string Journal;
    } cases[] = {
        {"cut short", Bytes.substr(0, Bytes.size() - 3)},
        {"head cut short", Bytes.substr(0, last + 9)},
        {"never written", Bytes.substr(0, last) + std::string(Bytes.size() - last, '\0')},
    };
    const std::string image = CopyImage();
    for (const TCase& c : cases) {
        Restore(image, c.Journal);
        std::vector<uint32_t> shown[2];
        ASSERT_EQ(0, Open(shown)) << c.Name;
        for (auto& s : shown) EXPECT_EQ(UpTo(kCommits - 1), s) << c.Name;
        EXPECT_FALSE(Rtl::FileExists(Journal + ".damaged")) << c.Name;
    }
}

// A journal that ends before a record its header proves synced was cut, not torn: the folder is
// refused and the journal kept, never opened without the commits.
TEST_F(JournalDamageTest, ACutBeforeTheSyncedRecordsIsRefused) {
    const std::string image = CopyImage();
    const std::pair<const char*, std::string> cases[] = {
        {"to its header", Bytes.substr(0, 32)},
        {"to half", Bytes.substr(0, Bytes.size() / 2)},
        {"at a record's end", Bytes.substr(0, RecordOffset(Bytes, 3))},
        {"into a synced record", Bytes.substr(0, RecordOffset(Bytes, kCommits) - 5)},
    };
    for (const auto& [name, journal] : cases) {
        Restore(image, journal);
        std::vector<uint32_t> shown[2];
        EXPECT_EQ(BTR_ST_PRE_IMAGE_IO_ERROR, Open(shown)) << name;
        EXPECT_EQ(journal, Rtl::ReadFileText(Journal + ".damaged")) << name;
        ::unlink((Journal + ".damaged").c_str());
    }
}

// After the last proven record a power cut may leave holes among the unsynced ones: the tail goes
// from the first bad record on, sound records after it and all.
TEST_F(JournalDamageTest, HolesAfterTheSyncedRecordsAreATornTail) {
    std::string journal = WithProof(Bytes, kNamed + 2);
    const size_t at = RecordOffset(journal, 3) + 16 + 6;
    journal[at] = char(journal[at] ^ 0x01);
    WriteAll(Journal, journal);
    std::vector<uint32_t> shown[2];
    ASSERT_EQ(0, Open(shown));
    for (auto& s : shown) EXPECT_EQ(UpTo(2), s);
    EXPECT_FALSE(Rtl::FileExists(Journal + ".damaged"));
}

// Files that took commits prove the journal held them, whatever its header says.
TEST(JournalProofTest, AJournalCutBeforeWhatTheFilesTookIsRefused) {
    const std::string dir = TestSupport::MakeTempDir("journalfiles");
    ASSERT_NO_FATAL_FAILURE(MakeCrashImage(dir, 3));
    const std::string journal = dir + Btr::TBtrJournal::kFileName;
    const std::string bytes = Rtl::ReadFileText(journal);
    const std::string cut = WithProof(bytes.substr(0, RecordOffset(bytes, 3)), 0);
    WriteAll(journal, cut);
    Btr::TBtrEngine engine(std::make_shared<Btr::TBtrSqliteBackend>());
    TClient client(CallOf(engine), 1);
    ASSERT_EQ(0, client.SetDirectory(dir));
    TPos pos;
    EXPECT_EQ(BTR_ST_PRE_IMAGE_IO_ERROR, client.Open(pos, kJournalFiles[0]));
    EXPECT_EQ(cut, Rtl::ReadFileText(journal + ".damaged"));
}

// A file the journal names that is there but cannot be opened now (here another connection holds
// it) is not a deleted one: the folder stays closed, the journal whole, and the next open has all.
TEST_F(JournalDamageTest, AFileThatCannotBeOpenedKeepsTheFolderClosedAndTheJournalWhole) {
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2((Dir + "B.dat").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; SELECT count(*) FROM rec;", nullptr,
                                      nullptr, nullptr));
    std::vector<uint32_t> shown[2];
    EXPECT_EQ(BTR_ST_FILE_LOCKED, Open(shown));
    EXPECT_EQ(Bytes, Rtl::ReadFileText(Journal));
    EXPECT_FALSE(Rtl::FileExists(Journal + ".damaged"));
    sqlite3_close(other);
    std::vector<uint32_t> again[2];
    ASSERT_EQ(0, Open(again));
    for (auto& s : again) EXPECT_EQ(UpTo(kCommits), s);
    EXPECT_FALSE(Rtl::FileExists(Journal));
}

struct TDamage {
    const char* Name;
    std::function<void(std::string& journal)> Make;  // leaves the journal empty to delete it
};

class JournalDamageKindTest : public JournalDamageTest, public ::testing::WithParamInterface<TDamage> {};

TEST_P(JournalDamageKindTest, RefusesTheFolderKeepsTheJournalAndOpensOnlyWhenTheRebuildAccepts) {
    std::string damaged = Bytes;
    GetParam().Make(damaged);
    if (damaged.empty()) {
        ASSERT_EQ(0, ::unlink(Journal.c_str()));
    } else {
        WriteAll(Journal, damaged);
    }
    std::vector<uint32_t> shown[2];
    EXPECT_EQ(BTR_ST_PRE_IMAGE_IO_ERROR, Open(shown));
    if (!damaged.empty()) {
        EXPECT_EQ(damaged, Rtl::ReadFileText(Journal + ".damaged"));
    }
    // Refused again on every later open, with the kept journal left as it is.
    EXPECT_EQ(BTR_ST_PRE_IMAGE_IO_ERROR, Open(shown));
    if (!damaged.empty()) {
        EXPECT_EQ(damaged, Rtl::ReadFileText(Journal + ".damaged"));
    }
    EXPECT_FALSE(Rtl::FileExists(Journal + ".damaged.2"));

    WriteAll(Dir + Btr::TBtrSqliteBackend::kAcceptName, "");
    ASSERT_EQ(0, Open(shown));
    EXPECT_FALSE(Rtl::FileExists(Dir + Btr::TBtrSqliteBackend::kAcceptName));
    std::vector<uint32_t> again[2];
    ASSERT_EQ(0, Open(again));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(shown[i], again[i]);
    if (!damaged.empty()) {
        EXPECT_EQ(damaged, Rtl::ReadFileText(Journal + ".damaged"));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, JournalDamageKindTest,
                         ::testing::Values(TDamage{"Zeroed", [](std::string& j) { j.assign(j.size(), '\0'); }},
                                           TDamage{"Deleted", [](std::string& j) { j.clear(); }},
                                           TDamage{"ShorterThanItsHeader", [](std::string& j) { j.resize(20); }},
                                           TDamage{"Header", [](std::string& j) { j[3] = char(j[3] ^ 0x20); }},
                                           TDamage{"RecordInTheMiddle",
                                                   [](std::string& j) {
                                                       const size_t at = RecordOffset(j, 2) + 16 + 6;
                                                       j[at] = char(j[at] ^ 0x01);
                                                   }},
                                           TDamage{"LengthInTheMiddle",
                                                   [](std::string& j) {
                                                       const size_t at = RecordOffset(j, 3);
                                                       j[at + 2] = char(0x7f);
                                                   }}),
                         [](const auto& info) { return std::string(info.param.Name); });

class DiskFullTest : public ::testing::Test {
protected:
    void SetUp() override { Dir = TestSupport::MakeTempDir("full"); }
    void TearDown() override { Btr::SimulateDiskFull(false); }
    void Start() {
        Client.reset();
        Engine.reset();
        Backend = std::make_shared<Btr::TBtrSqliteBackend>();
        Backend->SyncInterval = std::chrono::hours(1);
        Engine = std::make_unique<Btr::TBtrEngine>(Backend);
        Client = std::make_unique<TClient>(CallOf(*Engine), 1);
        ASSERT_EQ(0, Client->SetDirectory(Dir));
    }
    void Stop() {
        Client.reset();
        Engine.reset();
        Backend.reset();
    }
    int Insert(uint32_t n) {
        std::string r = U32(n) + U32(n) + std::string(100, 'x');
        return Client->Insert(P, r);
    }
    std::vector<uint32_t> Shown() {
        std::vector<uint32_t> out;
        for (TGot g = Client->Get(P, BTR_OP_GET_FIRST, 0); g.Status == 0; g = Client->Get(P, BTR_OP_GET_NEXT, 0))
            out.push_back(ReadU32(g.Data, 0));
        return out;
    }
    std::string Dir;
    std::shared_ptr<Btr::TBtrSqliteBackend> Backend;
    std::unique_ptr<Btr::TBtrEngine> Engine;
    std::unique_ptr<TClient> Client;
    TPos P;
};

TEST_F(DiskFullTest, AFolderWhoseJournalCannotBeReplayedWaitsForRoom) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(0, Client->Create("A.dat", Spec()));
    ASSERT_EQ(0, Client->Open(P, "A.dat"));
    for (uint32_t n = 1; n <= 3; ++n) ASSERT_EQ(0, Insert(n));
    ASSERT_EQ(0, Backend->Flush());
    ASSERT_EQ(0, Insert(4));  // in the journal; the files take it at the next sync
    // The disk fills in the middle of the work, and the program ends.
    Btr::SimulateDiskFull(true);
    EXPECT_EQ(BTR_ST_DISK_FULL, Insert(5));
    ASSERT_EQ(0, Client->Begin());
    ASSERT_EQ(0, Insert(6));
    EXPECT_EQ(BTR_ST_DISK_FULL, Client->End());
    ASSERT_EQ(0, Client->Close(P));
    Stop();
    const std::string journal = Rtl::ReadFileText(Dir + Btr::TBtrJournal::kFileName);
    for (int round = 0; round < 2; ++round) {
        // The files as they are lack the commit only the journal holds: not shown without it.
        ASSERT_NO_FATAL_FAILURE(Start());
        EXPECT_EQ(BTR_ST_DISK_FULL, Client->Open(P, "A.dat")) << "round " << round;
        EXPECT_EQ(journal, Rtl::ReadFileText(Dir + Btr::TBtrJournal::kFileName)) << "round " << round;
        Stop();
    }
    // With room again the journal's commit comes back and the folder takes commits as before.
    Btr::SimulateDiskFull(false);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(0, Client->Open(P, "A.dat"));
    EXPECT_EQ(UpTo(4), Shown());
    ASSERT_EQ(0, Insert(8));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 8}), Shown());
}

}  // namespace

TEST(JournalChecksumTest, IsTheStandardCrc32AndChainsAcrossPieces) {
    const std::string check = "123456789";
    EXPECT_EQ(0xCBF43926u, Btr::Crc32(check.data(), check.size()));
    EXPECT_EQ(0u, Btr::Crc32(nullptr, 0));
    // Every length around the eight-byte steps, whole and cut at every point, as the journal's
    // records are summed: a header piece chained into its payload.
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes.push_back(char(i * 37 + 11));
    for (size_t length = 0; length <= bytes.size(); ++length) {
        uint32_t slow = ~0u;
        for (size_t i = 0; i < length; ++i) {
            slow ^= uint8_t(bytes[i]);
            for (int k = 0; k < 8; ++k) slow = (slow & 1) ? 0xEDB88320u ^ (slow >> 1) : slow >> 1;
        }
        slow = ~slow;
        ASSERT_EQ(slow, Btr::Crc32(bytes.data(), length)) << length;
        for (size_t cut = 0; cut <= length; ++cut)
            ASSERT_EQ(slow, Btr::Crc32(bytes.data() + cut, length - cut, Btr::Crc32(bytes.data(), cut)))
                << length << " cut at " << cut;
    }
}
