// A checkpoint that a commit makes due runs on the engine's thread and waits for the disk without
// the engine's lock: other clients' reads are answered meanwhile, writes wait until the files'
// logs are in the files and go on while the files reach the disk, and the folder opens again with
// every commit that was reported kept, a crash at any step of the checkpoint notwithstanding.

#include "BtrDiskFaults.h"
#include "BtrSqliteBackend.h"
#include "BtrSyncLog.h"
#include "BtrTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace BtrTest;

// Named, as the test files of the folder compile together.
namespace CheckpointTests {

constexpr uint64_t kLimit = 64 << 10;

std::string Spec() { return CreateBuffer(8, BTR_FILE_VARIABLE, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}}); }

std::string Record(uint32_t id) { return U32(id) + U32(id) + std::string(3000, char('a' + id % 26)); }

// Where the engine's thread stands in a checkpoint's wait for the disk, shared with the test.
struct THold {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Held = false, Released = false;
};

class CheckpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = TestSupport::MakeTempDir("checkpoint");
        Start();
        ASSERT_EQ(0, Writer->Create("A.dat", Spec(), false));
        ASSERT_EQ(0, Writer->Open(W, "A.dat"));
        ASSERT_EQ(0, Reader->Open(R, "A.dat"));
    }
    void TearDown() override {
        Let();
        Btr::SetJournalSyncHook(nullptr);
        Btr::SetCheckpointStepHook(nullptr);
        Btr::FailOnce("", Btr::TBtrDiskOp::Open, 0);
    }
    void Start() {
        Writer.reset();
        Reader.reset();
        Engine.reset();
        Backend = std::make_shared<Btr::TBtrSqliteBackend>();
        Backend->JournalLimit = kLimit;
        Backend->SyncInterval = std::chrono::hours(1);
        Engine = std::make_unique<Btr::TBtrEngine>(Backend);
        Writer = std::make_unique<TClient>(CallOf(*Engine), 1);
        Reader = std::make_unique<TClient>(CallOf(*Engine), 2);
        ASSERT_EQ(0, Writer->SetDirectory(Dir));
        ASSERT_EQ(0, Reader->SetDirectory(Dir));
    }
    // The engine's thread stops in the checkpoint's wait, once its writes are held, until Let.
    void HoldTheCheckpoint() {
        Btr::SetJournalSyncHook([hold = Hold, backend = Backend.get()] {
            if (!backend->WritesHeld()) return;  // a sync of the journal alone
            std::unique_lock<std::mutex> guard(hold->Lock);
            hold->Held = true;
            hold->Changed.notify_all();
            hold->Changed.wait_for(guard, std::chrono::seconds(20), [&] { return hold->Released; });
        });
    }
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> guard(Hold->Lock);
        return Hold->Changed.wait_for(guard, std::chrono::seconds(20), [this] { return Hold->Held; });
    }
    void Let() {
        std::lock_guard<std::mutex> guard(Hold->Lock);
        Hold->Released = true;
        Hold->Changed.notify_all();
    }
    uint64_t JournalSize() const { return std::filesystem::file_size(Dir + Btr::TBtrJournal::kFileName); }
    // Inserts records from 1 on until the journal passes its limit; answers the last.
    uint32_t FillTheJournal() {
        uint32_t n = 0;
        while (JournalSize() <= kLimit && n < 200) {
            std::string r = Record(++n);
            EXPECT_EQ(0, Writer->Insert(W, r)) << n;
        }
        return n;
    }
    std::set<uint32_t> Shown() {
        std::set<uint32_t> ids;
        for (TGot g = Reader->Get(R, BTR_OP_GET_FIRST, 0, "", 4000); g.Status == 0;
             g = Reader->Get(R, BTR_OP_GET_NEXT, 0, "", 4000)) {
            EXPECT_EQ(Record(ReadU32(g.Data, 0)), g.Data);
            ids.insert(ReadU32(g.Data, 0));
        }
        return ids;
    }
    void Reopen() {
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_EQ(0, Reader->Open(R, "A.dat"));
    }
    static std::set<uint32_t> Ids(uint32_t last, std::set<uint32_t> more = {}) {
        for (uint32_t id = 1; id <= last; ++id) more.insert(id);
        return more;
    }

    std::string Dir;
    std::shared_ptr<THold> Hold = std::make_shared<THold>();
    std::shared_ptr<Btr::TBtrSqliteBackend> Backend;
    std::unique_ptr<Btr::TBtrEngine> Engine;
    std::unique_ptr<TClient> Writer, Reader;
    TPos W, R;
};

TEST_F(CheckpointTest, ReadsGoOnWhileItWaitsForTheDiskAndWritesLandAfterIt) {
    HoldTheCheckpoint();
    const uint32_t last = FillTheJournal();
    ASSERT_TRUE(WaitUntilHeld()) << "no checkpoint waited for the disk apart from the calls";
    // Answered while the engine's thread still waits.
    TGot first = Reader->Get(R, BTR_OP_GET_EQUAL, 0, U32(1), 4000);
    EXPECT_EQ(0, first.Status);
    EXPECT_EQ(Record(1), first.Data);
    EXPECT_EQ(Ids(last), Shown());
    {
        std::lock_guard<std::mutex> guard(Hold->Lock);
        EXPECT_FALSE(Hold->Released);
    }
    // The engine answers a write at once, having done nothing: its caller waits outside its own
    // locks, and here a write of another client made as the catalog makes it (CallOf) waits for
    // the checkpoint's end, then lands.
    TClient direct(
        [this](uint16_t op, void* pb, void* data, uint16_t* length, void* key, uint8_t keyLength, int8_t keyNumber,
               const uint8_t* id) { return Engine->Call(op, pb, data, length, key, keyLength, keyNumber, id); },
        2);
    std::string refused = Record(999);
    EXPECT_EQ(BTR_ST_WRITES_HELD, direct.Insert(R, refused));
    std::future<void> waited = std::async(std::launch::async, [this] { Engine->WaitForWrites(BTR_OP_INSERT); });
    EXPECT_EQ(std::future_status::timeout, waited.wait_for(std::chrono::milliseconds(100)));

    std::future<int> write = std::async(std::launch::async, [this] {
        std::string r = Record(1000);
        return Reader->Insert(R, r);
    });
    EXPECT_EQ(std::future_status::timeout, write.wait_for(std::chrono::milliseconds(100)));
    Let();
    EXPECT_EQ(std::future_status::ready, waited.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(0, write.get());
    EXPECT_LT(JournalSize(), kLimit) << "the journal did not start over";
    EXPECT_EQ(Ids(last, {1000}), Shown());
    ASSERT_NO_FATAL_FAILURE(Reopen());
    EXPECT_EQ(Ids(last, {1000}), Shown());
}

// The copy of the log into the file did not reach the disk: the log stays as the only copy, so
// the folder takes no more commits this session, and opens again with every kept commit.
TEST_F(CheckpointTest, AFileThatCannotBeSyncedEndsTheFolderCommitsAndLosesNothing) {
    Btr::FailOnce("A.dat", Btr::TBtrDiskOp::Sync, 1);
    const uint32_t last = FillTheJournal();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Btr::FailureHappened() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(Btr::FailureHappened()) << "the checkpoint never synced the file";
    // Waits for the end of the checkpoint, which failed.
    std::string r = Record(1000);
    EXPECT_EQ(BTR_ST_IO_ERROR, Writer->Insert(W, r));
    EXPECT_EQ(Ids(last), Shown());
    ASSERT_NO_FATAL_FAILURE(Reopen());
    EXPECT_EQ(Ids(last), Shown());
}

using TStep = Btr::TBtrCheckpointStep;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST_F(CheckpointTest, CommitsGoOnWhileTheFilesReachTheDisk) {
    Btr::SetCheckpointStepHook([hold = Hold](TStep step) {
        if (step != TStep::SyncFiles) return;
        std::unique_lock<std::mutex> guard(hold->Lock);
        hold->Held = true;
        hold->Changed.notify_all();
        hold->Changed.wait_for(guard, std::chrono::seconds(20), [&] { return hold->Released; });
    });
    const uint32_t last = FillTheJournal();
    ASSERT_TRUE(WaitUntilHeld()) << "no checkpoint synced the files apart from the calls";
    EXPECT_TRUE(Exists(Dir + Btr::TBtrJournal::kOlderName)) << "the older run went before the files' sync";
    // Commits and a close of another client land while the engine's thread still waits.
    std::future<int> writes = std::async(std::launch::async, [this] {
        for (uint32_t id = 1000; id < 1003; ++id) {
            std::string r = Record(id);
            if (int status = Reader->Insert(R, r)) return status;
        }
        return Writer->Close(W);
    });
    ASSERT_EQ(std::future_status::ready, writes.wait_for(std::chrono::seconds(10))) << "a commit waited";
    EXPECT_EQ(0, writes.get());
    EXPECT_EQ(Ids(last, {1000, 1001, 1002}), Shown());
    Let();
    Btr::SetCheckpointStepHook(nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Exists(Dir + Btr::TBtrJournal::kOlderName) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(Exists(Dir + Btr::TBtrJournal::kOlderName)) << "the older run stayed after the checkpoint";
    std::string r = Record(1003);
    EXPECT_EQ(0, Reader->Insert(R, r));
    EXPECT_EQ(Ids(last, {1000, 1001, 1002, 1003}), Shown());
    ASSERT_NO_FATAL_FAILURE(Reopen());
    EXPECT_EQ(Ids(last, {1000, 1001, 1002, 1003}), Shown());
}

// The process ends at each step of the checkpoint's wait for the disk, after a few commits where
// they go on: every reported commit is there when the folder opens again.
TEST_F(CheckpointTest, ACrashAtAnyStepOfTheCheckpointLosesNoReportedCommit) {
    Writer.reset();
    Reader.reset();
    Engine.reset();
    Backend.reset();
    for (TStep step : {TStep::SyncJournal, TStep::StartRun, TStep::RunStarted, TStep::SyncLogs, TStep::SyncFiles,
                       TStep::DropOlder, TStep::OlderDropped}) {
        SCOPED_TRACE(int(step));
        Dir = TestSupport::MakeTempDir("checkpointcrash");
        const bool goesOn = step >= TStep::SyncFiles;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Start();
            if (Writer->Create("A.dat", Spec(), false) != 0 || Writer->Open(W, "A.dat") != 0 ||
                Reader->Open(R, "A.dat") != 0)
                ::_exit(2);
            std::atomic<uint32_t> reported{0};
            std::atomic<bool> stop{false}, idle{false};
            Btr::SetCheckpointStepHook([&, step](TStep at) {
                if (at != step) return;
                // Where commits go on, the writer's last one lands before the count is taken.
                stop = true;
                for (int i = 0; goesOn && !idle && i < 2000; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                for (uint32_t id = 1000; goesOn && id < 1003; ++id) {
                    std::string r = Record(id);
                    if (Reader->Insert(R, r) != 0) ::_exit(4);
                }
                std::ofstream(Dir + "reported") << reported.load();
                ::_exit(0);
            });
            for (uint32_t n = 1; n < 400 && !stop; ++n) {
                std::string r = Record(n);
                if (Writer->Insert(W, r) != 0) ::_exit(3);
                reported = n;
            }
            idle = true;
            std::this_thread::sleep_for(std::chrono::seconds(20));
            ::_exit(5);  // no checkpoint came to the step
        }
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        uint32_t reported = 0;
        std::ifstream(Dir + "reported") >> reported;
        ASSERT_GT(reported, 0u);
        ASSERT_NO_FATAL_FAILURE(Reopen());
        std::set<uint32_t> expected = Ids(reported), shown = Shown();
        if (goesOn) expected.insert({1000, 1001, 1002});
        // Where the writes are held, the writer's last commit may have landed before its count.
        shown.erase(reported + 1);
        EXPECT_EQ(expected, shown);
        EXPECT_FALSE(Exists(Dir + Btr::TBtrJournal::kOlderName));
        Writer.reset();
        Reader.reset();
        Engine.reset();
        Backend.reset();
    }
}

// The journal's sync waits for the disk without the engine's lock while calls go on, and the files
// take in their open groups one file at a time: a call waits for one file's group at most.
class GroupStepsTest : public CheckpointTest {
protected:
    void TearDown() override {
        Btr::SetWriteHook(nullptr);
        CheckpointTest::TearDown();
    }
    // B.dat beside A.dat, each with a commit in its open group.
    void TwoOpenGroups() {
        ASSERT_EQ(0, Writer->Create("B.dat", Spec(), false));
        ASSERT_EQ(0, Writer->Open(B, "B.dat"));
        std::string a = Record(5001), b = Record(5002);
        ASSERT_EQ(0, Writer->Insert(W, a));
        ASSERT_EQ(0, Writer->Insert(B, b));
    }
    static bool IsLog(const std::string& name) { return name.size() > 4 && name.ends_with("-wal"); }
    TPos B;
};

TEST_F(GroupStepsTest, ACallThatComesOnceTheEngineRestedWaitsForOneFilesGroup) {
    ASSERT_EQ(0, Writer->Create("B.dat", Spec(), false));
    ASSERT_EQ(0, Writer->Open(B, "B.dat"));
    // The engine lets a waiting call in between two files for a short while only, and on a busy
    // machine the call's thread may come later: the steps are tried a few times. Were every
    // group ended in one step, the call could never come in between.
    size_t seen = 0;
    for (uint32_t attempt = 0; attempt < 3 && seen != 1; ++attempt) {
        std::string a = Record(5001 + 2 * attempt), b = Record(5002 + 2 * attempt);
        ASSERT_EQ(0, Writer->Insert(W, a));
        ASSERT_EQ(0, Writer->Insert(B, b));
        std::mutex lock;
        std::condition_variable changed;
        std::set<std::string> written, seenByTheCall;
        bool callDone = false;
        std::future<int> call;
        Btr::SetWriteHook([&](const std::string& name) {
            if (!IsLog(name)) return;
            std::unique_lock<std::mutex> guard(lock);
            // The second file's group ends only once the call is answered.
            if (!written.empty() && !written.count(name))
                changed.wait_for(guard, std::chrono::seconds(2), [&] { return callDone; });
            const bool first = written.empty();
            written.insert(name);
            changed.notify_all();
            if (first) {
                // The first file's group ends: a read comes and waits for the engine's lock.
                call = std::async(std::launch::async, [&] {
                    const int status = Reader->Get(R, BTR_OP_GET_FIRST, 0, "", 4000).Status;
                    std::lock_guard<std::mutex> done(lock);
                    seenByTheCall = written;
                    callDone = true;
                    changed.notify_all();
                    return status;
                });
                guard.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        {
            std::unique_lock<std::mutex> guard(lock);
            ASSERT_TRUE(
                changed.wait_for(guard, std::chrono::seconds(10), [&] { return callDone && written.size() == 2; }))
                << written.size() << " files took in their groups";
        }
        Btr::SetWriteHook(nullptr);
        EXPECT_EQ(0, call.get());
        seen = seenByTheCall.size();
    }
    EXPECT_EQ(1u, seen) << "the call waited for every file's group";
}

TEST_F(GroupStepsTest, AGroupEndsOnceItIsOldWhileCallsGoOn) {
    std::string a = Record(1);
    ASSERT_EQ(0, Writer->Insert(W, a));
    std::atomic<bool> logWritten{false};
    Btr::SetWriteHook([&](const std::string& name) {
        if (name == "A.dat-wal") logWritten = true;
    });
    // Reads closer together than the engine's rest keep it busy.
    const auto deadline = std::chrono::steady_clock::now() + Btr::TBtrEngine::kGroupAge + std::chrono::seconds(3);
    while (!logWritten && std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(0, Reader->Get(R, BTR_OP_GET_FIRST, 0, "", 4000).Status);
        std::this_thread::sleep_for(Btr::TBtrEngine::FlushDelay / 5);
    }
    EXPECT_TRUE(logWritten) << "the group stayed open while calls went on";
}

TEST_F(GroupStepsTest, CommitsMadeWhileTheFilesReachTheDiskReachItBetweenTwoFiles) {
    ASSERT_NO_FATAL_FAILURE(TwoOpenGroups());
    std::atomic<bool> reached{false};
    Btr::SetCheckpointStepHook([&](TStep step) {
        if (step != TStep::SyncFiles || reached) return;
        std::string r = Record(1000);
        EXPECT_EQ(0, std::async(std::launch::async, [&] { return Reader->Insert(R, r); }).get());
        reached = true;
    });
    Btr::StartSyncLog();
    FillTheJournal();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!reached || Exists(Dir + Btr::TBtrJournal::kOlderName)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(reached) << "no checkpoint came to the files' sync";
    Btr::SetCheckpointStepHook(nullptr);
    const std::vector<Btr::TSyncEvent> log = Btr::StopSyncLog();
    // The files' syncs of the checkpoint, and a sync of the new run's commit between them.
    std::vector<size_t> files;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].Kind == Btr::TSyncEvent::FileCheckpoint) files.push_back(i);
    ASSERT_GE(files.size(), 2u);
    bool between = false;
    for (size_t i = files[0] + 1; i < files[1]; ++i)
        between = between || (log[i].Kind == Btr::TSyncEvent::JournalSync && log[i].Lsn >= 2);
    EXPECT_TRUE(between) << "the commit's journal waited for every file";
}

TEST_F(GroupStepsTest, WhileAFilesLogIsCopiedIntoItReadsOfTheOtherFilesGoOn) {
    ASSERT_NO_FATAL_FAILURE(TwoOpenGroups());
    TPos RB;
    ASSERT_EQ(0, Reader->Open(RB, "B.dat"));
    std::atomic<bool> copied{false}, otherAnswered{false}, sameWaited{false}, asked{false};
    std::atomic<bool> nextCopied{false}, sameAnswered{false}, nextAsked{false};
    std::string first;
    std::future<int> other, same;
    Btr::SetWriteHook([&](const std::string& name) {
        // Only the checkpoint's copy of a log writes into the file itself.
        if (name != "A.dat" && name != "B.dat") return;
        if (copied && asked && name != first && !nextCopied.exchange(true)) {
            // The next file's copy: the read of the first one goes on now.
            sameAnswered = same.wait_for(Btr::TBtrEngine::MaxHeldWait / 2) == std::future_status::ready;
            nextAsked = true;
            return;
        }
        if (copied.exchange(true)) return;
        first = name;
        const bool a = name == "A.dat";
        other = std::async(std::launch::async, [&, a] { return Reader->Get(a ? RB : R, BTR_OP_GET_FIRST, 0).Status; });
        otherAnswered = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        same = std::async(std::launch::async, [&, a] { return Reader->Get(a ? R : RB, BTR_OP_GET_FIRST, 0).Status; });
        sameWaited = same.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
        asked = true;
    });
    FillTheJournal();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!nextAsked && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(copied) << "no checkpoint copied a log";
    EXPECT_TRUE(otherAnswered) << "a read of another file waited for the copy";
    EXPECT_TRUE(sameWaited) << "a read of the file went on during its copy";
    EXPECT_TRUE(sameAnswered) << "a read of the file waited for the next file's copy";
    EXPECT_EQ(0, other.get());
    EXPECT_EQ(0, same.get());
}

// A group's end writes its file without the engine's lock, once the engine rested and in a
// checkpoint alike.
class GroupWriteTest : public GroupStepsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GroupWriteTest, WhileAFilesGroupIsWrittenReadsOfTheOtherFilesGoOn) {
    const bool inACheckpoint = GetParam();
    ASSERT_NO_FATAL_FAILURE(TwoOpenGroups());
    TPos RB;
    ASSERT_EQ(0, Reader->Open(RB, "B.dat"));
    std::atomic<bool> writing{false}, asked{false}, otherAnswered{false}, sameWaited{false};
    std::future<int> other, same;
    Btr::SetWriteHook([&](const std::string& name) {
        // Only a group's end writes into a file's log.
        if (!IsLog(name) || writing.exchange(true)) return;
        const bool a = name == "A.dat-wal";
        other = std::async(std::launch::async, [&, a] { return Reader->Get(a ? RB : R, BTR_OP_GET_FIRST, 0).Status; });
        otherAnswered = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        same = std::async(std::launch::async, [&, a] { return Reader->Get(a ? R : RB, BTR_OP_GET_FIRST, 0).Status; });
        sameWaited = same.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
        asked = true;
    });
    if (inACheckpoint) FillTheJournal();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!asked && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Btr::SetWriteHook(nullptr);
    ASSERT_TRUE(asked) << "no group was written";
    EXPECT_TRUE(otherAnswered) << "a read of another file waited for the group's write";
    EXPECT_TRUE(sameWaited) << "a read of the file went on during its group's write";
    EXPECT_EQ(0, other.get());
    EXPECT_EQ(0, same.get());
}

INSTANTIATE_TEST_SUITE_P(OnceTheEngineRestedAndInACheckpoint, GroupWriteTest, ::testing::Bool());

}  // namespace CheckpointTests
