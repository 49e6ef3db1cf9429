// A commit across two files that fails part way lands nowhere: not in either file, not in the
// engine's reads, not after a crash's recovery, and a retry lands once. A failure after every file
// took it (a checkpoint, a sync of the journal) leaves it whole and reported as kept.

#include "BtrDiskFaults.h"
#include "BtrSqliteBackend.h"
#include "BtrTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <thread>

using namespace BtrTest;

namespace {

// Record: id (key 0, unique), the number of the transaction that wrote it, a variable part.
std::string FaultSpec() { return CreateBuffer(8, BTR_FILE_VARIABLE, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}}); }

struct TFaultCase {
    const char* Name;
    const char* Second;  // the transaction's second file, after A.dat
    std::function<void(bool on)> Fault;
    int Status;                // what the failing transaction's end answers
    bool Big = false;          // the second file gets more than its page cache holds
    bool Checkpoint = false;   // the transaction's commit checkpoints the folder
    bool SyncGroup = false;    // the transaction's commit syncs the journal for its group
    bool EndsCommits = false;  // the fault ends the folder's commits until it opens again
    // The second file opens again just before, so that its first commit syncs the journal in its call.
    bool OpensSecond = false;
    // A.dat, which holds its part until the second file took its own, gets as much as a big one.
    bool BigFirst = false;
};

void PrintTo(const TFaultCase& c, std::ostream* os) { *os << c.Name; }

void FullFile(const char* name, bool on) { Btr::SimulateDiskFullFor(on ? name : ""); }

class CommitFaultFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = TestSupport::MakeTempDir("commitfault");
        Image = TestSupport::MakeTempDir("commitimage");
    }
    void TearDown() override {
        Btr::SimulateDiskFullFor("");
        Btr::SimulateJournalSyncFailure(false);
        Stop();
    }
    void Make() {
        Btr::TBtrEngine engine(std::make_shared<Btr::TBtrSqliteBackend>());
        TClient client(CallOf(engine), 1);
        ASSERT_EQ(0, client.SetDirectory(Dir));
        for (const char* name : kNames) ASSERT_EQ(0, client.Create(name, FaultSpec(), false));
    }
    void Start(const std::string& dir) {
        Stop();
        Backend = std::make_shared<Btr::TBtrSqliteBackend>();
        Backend->SyncInterval = std::chrono::hours(1);
        Backend->CacheBytes = 64 << 10;
        Engine = std::make_unique<Btr::TBtrEngine>(Backend);
        Client = std::make_unique<TClient>(CallOf(*Engine), 1);
        ASSERT_EQ(0, Client->SetDirectory(dir));
        for (int i = 0; i < 3; ++i) ASSERT_EQ(0, Client->Open(P[i], kNames[i]));
    }
    void Stop() {
        Client.reset();
        Engine.reset();
        Backend.reset();
    }
    TPos& Of(const char* name) {
        for (int i = 0; i < 3; ++i)
            if (std::string(kNames[i]) == name) return P[i];
        return P[0];
    }
    // Transaction n: one record into A.dat, and one (or with big, twenty of 30000 bytes) into the
    // second file; with bigFirst A.dat gets twenty as well.
    int Transaction(uint32_t n, const char* second, bool big, bool bigFirst = false) {
        EXPECT_EQ(0, Client->Begin());
        const auto insert = [&](TPos& file, bool many, size_t length, char fill) {
            for (uint32_t k = 0; k < (many ? 20u : 1u); ++k) {
                std::string record = U32(n * 100 + k) + U32(n) + std::string(many ? 30000 : length, fill);
                EXPECT_EQ(0, Client->Insert(file, record));
            }
        };
        insert(P[0], bigFirst, 1, 'a');
        insert(Of(second), big, 10, 'b');
        return Client->End();
    }
    // The transactions whose records each file shows, once each.
    std::vector<std::set<uint32_t>> Shown() {
        std::vector<std::set<uint32_t>> out(3);
        for (int i = 0; i < 3; ++i)
            for (TGot g = Client->Get(P[i], BTR_OP_GET_FIRST, 0, "", 40000); g.Status == 0;
                 g = Client->Get(P[i], BTR_OP_GET_NEXT, 0, "", 40000))
                out[i].insert(ReadU32(g.Data, 4));
        return out;
    }
    // Transaction 1 in A.dat and B.dat, and transaction 2 as well when it landed.
    static std::vector<std::set<uint32_t>> Expected(const std::string& second, bool landed) {
        std::vector<std::set<uint32_t>> out = {{1}, {1}, {}};
        if (landed) {
            out[0].insert(2);
            out[second == "B.dat" ? 1 : 2].insert(2);
        }
        return out;
    }
    // What a crash would leave: the files and the journal as they are on disk now.
    void CopyAsCrashed() {
        for (const auto& entry : std::filesystem::directory_iterator(Dir))
            std::filesystem::copy_file(entry.path(), Image + entry.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    static constexpr const char* kNames[3] = {"A.dat", "B.dat", "C.dat"};
    std::string Dir, Image;
    std::shared_ptr<Btr::TBtrSqliteBackend> Backend;
    std::unique_ptr<Btr::TBtrEngine> Engine;
    std::unique_ptr<TClient> Client;
    TPos P[3];
};

class CommitFaultTest : public CommitFaultFixture, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(CommitFaultTest, LandsWholeOrNowhere) {
    const TFaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Make());
    ASSERT_NO_FATAL_FAILURE(Start(Dir));
    // A.dat and B.dat hold the first transaction in their groups; C.dat has taken nothing.
    ASSERT_EQ(0, Transaction(1, "B.dat", false));
    if (c.Checkpoint) Backend->JournalLimit = 0;
    if (c.SyncGroup) Backend->SyncInterval = std::chrono::milliseconds(0);
    if (c.OpensSecond) {
        ASSERT_EQ(0, Client->Close(Of(c.Second)));
        ASSERT_EQ(0, Client->Open(Of(c.Second), c.Second));
    }
    c.Fault(true);
    const int status = Transaction(2, c.Second, c.Big, c.BigFirst);
    c.Fault(false);
    EXPECT_EQ(c.Status, status);
    const bool landed = status == 0;
    EXPECT_EQ(Expected(c.Second, landed), Shown()) << "in the same session";
    ASSERT_NO_FATAL_FAILURE(CopyAsCrashed());
    if (!landed) {
        if (c.EndsCommits) {
            EXPECT_EQ(c.Status, Transaction(2, c.Second, c.Big, c.BigFirst)) << "a retry in the session";
            ASSERT_NO_FATAL_FAILURE(Start(Dir));
            EXPECT_EQ(Expected(c.Second, false), Shown()) << "opened again";
        }
        EXPECT_EQ(0, Transaction(2, c.Second, c.Big, c.BigFirst)) << "the retry";
        EXPECT_EQ(Expected(c.Second, true), Shown()) << "after the retry";
    }
    ASSERT_NO_FATAL_FAILURE(Start(Dir));
    EXPECT_EQ(Expected(c.Second, true), Shown()) << "after a close";
    ASSERT_NO_FATAL_FAILURE(Start(Image));
    EXPECT_EQ(Expected(c.Second, landed), Shown()) << "after a crash";
}

const TFaultCase kFaultCases[] = {
    {.Name = "SecondFileApply",
     .Second = "B.dat",
     .Fault = [](bool on) { FullFile("B.dat-wal", on); },
     .Status = BTR_ST_DISK_FULL,
     .Big = true},
    {.Name = "HeldFileApply",
     .Second = "B.dat",
     .Fault = [](bool on) { FullFile("A.dat-wal", on); },
     .Status = BTR_ST_DISK_FULL,
     .BigFirst = true},
    {.Name = "SecondFileMark",
     .Second = "C.dat",
     .Fault = [](bool on) { FullFile("C.dat-wal", on); },
     .Status = BTR_ST_DISK_FULL},
    {.Name = "JournalSync",
     .Second = "C.dat",
     .Fault = [](bool on) { Btr::SimulateJournalSyncFailure(on); },
     .Status = BTR_ST_IO_ERROR,
     .EndsCommits = true,
     .OpensSecond = true},
    {.Name = "CheckpointEndsTheGroups",
     .Second = "B.dat",
     .Fault = [](bool on) { FullFile("B.dat-wal", on); },
     .Status = 0,
     .Checkpoint = true},
    {.Name = "CheckpointWritesTheFile",
     .Second = "B.dat",
     .Fault = [](bool on) { FullFile("B.dat", on); },
     .Status = 0,
     .Checkpoint = true},
    {.Name = "GroupSync",
     .Second = "B.dat",
     .Fault = [](bool on) { Btr::SimulateJournalSyncFailure(on); },
     .Status = 0,
     .SyncGroup = true},
};

INSTANTIATE_TEST_SUITE_P(Faults, CommitFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.Name); });

using GroupLostTest = CommitFaultFixture;

// The failed write ends B.dat's whole group, and taking its first commit again from the journal
// needs room as well: until then B.dat answers no read and does not open again, and the close or
// a crash still loses nothing that was reported as kept.
TEST_F(GroupLostTest, AFileThatCannotTakeItsGroupAgainAnswersNoReadsAndLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(Make());
    ASSERT_NO_FATAL_FAILURE(Start(Dir));
    ASSERT_EQ(0, Transaction(1, "B.dat", true));
    FullFile("B.dat-wal", true);
    EXPECT_EQ(BTR_ST_DISK_FULL, Transaction(2, "B.dat", true));
    const int read = Client->Get(P[1], BTR_OP_GET_FIRST, 0, "", 40000).Status;
    EXPECT_NE(0, read);
    EXPECT_NE(BTR_ST_END_OF_FILE, read);
    // Closed, it opens again in the same session only with the group.
    ASSERT_EQ(0, Client->Close(P[1]));
    EXPECT_EQ(BTR_ST_DISK_FULL, Client->Open(P[1], "B.dat"));
    EXPECT_EQ(0, Client->Get(P[0], BTR_OP_GET_EQUAL, 0, U32(100)).Status);
    ASSERT_NO_FATAL_FAILURE(CopyAsCrashed());
    FullFile("B.dat-wal", false);
    ASSERT_NO_FATAL_FAILURE(Start(Dir));
    EXPECT_EQ(Expected("B.dat", false), Shown()) << "after a close";
    EXPECT_EQ(0, Transaction(2, "B.dat", true)) << "the retry";
    EXPECT_EQ(Expected("B.dat", true), Shown()) << "after the retry";
    ASSERT_NO_FATAL_FAILURE(Start(Image));
    EXPECT_EQ(Expected("B.dat", false), Shown()) << "after a crash";
}

// B.dat closes without its group (the disk is full for it); with room again a checkpoint of the
// folder must give B.dat its commits before the journal starts over.
TEST_F(GroupLostTest, ACheckpointKeepsTheJournalForAClosedFileThatLacksItsGroup) {
    ASSERT_NO_FATAL_FAILURE(Make());
    ASSERT_NO_FATAL_FAILURE(Start(Dir));
    ASSERT_EQ(0, Transaction(1, "B.dat", true));
    FullFile("B.dat-wal", true);
    EXPECT_EQ(BTR_ST_DISK_FULL, Transaction(2, "B.dat", true));
    ASSERT_EQ(0, Client->Close(P[1]));
    FullFile("B.dat-wal", false);
    Backend->JournalLimit = 0;
    std::string a = U32(900) + U32(9) + "a";
    ASSERT_EQ(0, Client->Insert(P[0], a));  // checkpoints the folder
    ASSERT_EQ(0, Client->Open(P[1], "B.dat")) << "in the same session";
    std::vector<std::set<uint32_t>> expected = Expected("B.dat", false);
    expected[0].insert(9);
    EXPECT_EQ(expected, Shown());
    ASSERT_NO_FATAL_FAILURE(Start(Dir));
    EXPECT_EQ(expected, Shown()) << "at the next start";
}

// A sync of the journal that fails on the sync thread is not tried again: the system may have
// dropped the pages it could not write, and a retry would report them synced.
TEST_F(CommitFaultFixture, AFailedSyncOnTheSyncThreadEndsTheFolderCommits) {
    ASSERT_NO_FATAL_FAILURE(Make());
    ASSERT_NO_FATAL_FAILURE(Start(Dir));
    ASSERT_EQ(0, Transaction(1, "B.dat", false));
    Btr::SimulateJournalSyncFailure(true);
    std::this_thread::sleep_for(3 * Btr::TBtrEngine::FlushDelay);
    Btr::SimulateJournalSyncFailure(false);
    EXPECT_EQ(BTR_ST_IO_ERROR, Transaction(2, "B.dat", false));
    EXPECT_EQ(Expected("B.dat", false), Shown());
    ASSERT_NO_FATAL_FAILURE(Start(Dir));
    EXPECT_EQ(Expected("B.dat", false), Shown()) << "opened again";
    EXPECT_EQ(0, Transaction(2, "B.dat", false));
}

}  // namespace
