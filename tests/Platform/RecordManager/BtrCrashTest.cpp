// Crash safety: a child process commits numbered transactions across three files and is killed at
// random moments; every reopen must show the same prefix of them in every file.

#include "BtrDiskFaults.h"
#include "BtrJournal.h"
#include "BtrSqliteBackend.h"
#include "BtrTestKit.h"
#include "TestSupport.h"

#include "RtlFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace BtrTest;

namespace {

const char* const kFiles[] = {"A.dat", "B.dat", "C.dat"};
const std::vector<TKeyDef> kKeys = {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}},
                                    {{4, 4, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_DUPLICATES | BTR_KEY_MODIFIABLE}}};

void MakeFiles(const std::string& dir) {
    Btr::TBtrEngine engine(std::make_shared<Btr::TBtrSqliteBackend>());
    TClient client(CallOf(engine), 1);
    ASSERT_EQ(0, client.SetDirectory(dir));
    for (const char* name : kFiles)
        ASSERT_EQ(0, client.Create(name, CreateBuffer(12, BTR_FILE_VARIABLE, kKeys), false));
    // Record 0 of A counts the committed transactions.
    TPos pos;
    ASSERT_EQ(0, client.Open(pos, "A.dat"));
    std::string counter = U32(0) + U32(0) + U32(0);
    ASSERT_EQ(0, client.Insert(pos, counter));
}

// The child: transaction n inserts record n into each file and sets A's counter to n.
[[noreturn]] void Writer(const std::string& dir, int confirm, uint32_t seed) {
    auto backend = std::make_shared<Btr::TBtrSqliteBackend>();
    backend->JournalLimit = 64 * 1024;  // checkpoints and fresh journals happen often
    Btr::TBtrEngine engine(backend);
    TClient client(CallOf(engine), 1);
    TPos pos[3];
    if (client.SetDirectory(dir) != 0) ::_exit(2);
    for (int i = 0; i < 3; ++i)
        if (client.Open(pos[i], kFiles[i]) != 0) ::_exit(3);
    uint32_t n = ReadU32(client.Get(pos[0], BTR_OP_GET_EQUAL, 0, U32(0)).Data, 4);
    std::mt19937 rng(seed);
    for (;;) {
        ++n;
        if (client.Begin() != 0) ::_exit(4);
        for (int i = 0; i < 3; ++i) {
            std::string r = U32(n) + U32(n % 7) + U32(0) + std::string(rng() % 3000, char('a' + n % 26));
            if (client.Insert(pos[i], r) != 0) ::_exit(5);
        }
        if (client.Get(pos[0], BTR_OP_GET_EQUAL, 0, U32(0)).Status != 0) ::_exit(6);
        if (client.UpdateChunk(pos[0], BTR_CHUNK_RANDOM, 4, U32(n)) != 0) ::_exit(7);
        if (n % 5 == 0) {  // an older record goes, so deletes are replayed too
            if (client.Get(pos[1], BTR_OP_GET_EQUAL, 0, U32(n - 3)).Status != 0 || client.Delete(pos[1]) != 0)
                ::_exit(8);
        }
        if (client.End() != 0) ::_exit(9);
        if (::write(confirm, &n, sizeof n) != sizeof n) ::_exit(10);
    }
}

// Reopens the files and returns the number of transactions they show; fails unless every file
// shows exactly the same prefix.
uint32_t Check(const std::string& dir) {
    Btr::TBtrEngine engine(std::make_shared<Btr::TBtrSqliteBackend>());
    TClient client(CallOf(engine), 1);
    EXPECT_EQ(0, client.SetDirectory(dir));
    TPos pos[3];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, client.Open(pos[i], kFiles[i]));
    uint32_t n = ReadU32(client.Get(pos[0], BTR_OP_GET_EQUAL, 0, U32(0)).Data, 4);
    for (int i = 0; i < 3; ++i) {
        // Transaction t (a multiple of 5) deleted record t - 3 of B.
        std::vector<uint32_t> ids, expected;
        for (uint32_t k = 1; k <= n; ++k)
            if (i != 1 || (k + 3) % 5 != 0 || k + 3 > n) expected.push_back(k);
        for (TGot g = client.Get(pos[i], BTR_OP_GET_FIRST, 0, "", 4000); g.Status == 0;
             g = client.Get(pos[i], BTR_OP_GET_NEXT, 0, "", 4000)) {
            uint32_t id = ReadU32(g.Data, 0);
            if (id) ids.push_back(id);
        }
        EXPECT_EQ(expected, ids) << kFiles[i] << " after " << n << " transactions";
    }
    return n;
}

TEST(CrashTest, KilledWritersLeaveTheSamePrefixInEveryFile) {
    const std::string dir = TestSupport::MakeTempDir("crash");
    ASSERT_NO_FATAL_FAILURE(MakeFiles(dir));
    std::mt19937 rng(2024);
    uint32_t last = 0;
    for (int round = 0; round < 30; ++round) {
        int fds[2];
        ASSERT_EQ(0, ::pipe(fds));
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            Writer(dir, fds[1], uint32_t(round));
        }
        ::close(fds[1]);
        // The kill comes at a random moment after the writer's first commit, however slow the build.
        uint32_t confirmed = last, n;
        if (::read(fds[0], &n, sizeof n) == sizeof n) confirmed = n;
        ::usleep(useconds_t(5000 + rng() % 100000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own with " << WEXITSTATUS(status);
        while (::read(fds[0], &n, sizeof n) == sizeof n) confirmed = n;
        ::close(fds[0]);
        uint32_t shown = Check(dir);
        ASSERT_FALSE(HasFailure()) << "round " << round;
        // Kept once End returned, synced or not; at most the one transaction in flight besides.
        EXPECT_GE(shown, confirmed) << "round " << round;
        EXPECT_LE(shown, confirmed + 1) << "round " << round;
        last = shown;
    }
    EXPECT_GT(last, 30u);
    // After a clean close the folder holds the table files alone.
    EXPECT_FALSE(Rtl::FileExists(dir + Btr::TBtrJournal::kFileName));
    for (const char* name : kFiles) EXPECT_FALSE(Rtl::FileExists(dir + name + std::string("-wal")));
}

// An engine over a folder of files whose journal only the engine's thread syncs, with B.dat open.
class EngineSyncThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = TestSupport::MakeTempDir("syncthread");
        ASSERT_NO_FATAL_FAILURE(MakeFiles(dir));
        ASSERT_EQ(0, client.SetDirectory(dir));
        ASSERT_EQ(0, client.Open(pos, "B.dat"));
    }
    std::shared_ptr<Btr::TBtrSqliteBackend> backend = [] {
        auto b = std::make_shared<Btr::TBtrSqliteBackend>();
        b->SyncInterval = std::chrono::hours(1);  // only the engine's thread syncs
        return b;
    }();
    Btr::TBtrEngine engine{backend};
    TClient client{CallOf(engine), 1};
    TPos pos;
};

TEST_F(EngineSyncThreadTest, CommitsWaitingForASyncGetItWithoutAFurtherCall) {
    for (uint32_t n = 1; n <= 3; ++n) {
        ASSERT_EQ(0, client.Begin());
        std::string r = U32(n) + U32(0) + U32(0);
        ASSERT_EQ(0, client.Insert(pos, r));
        ASSERT_EQ(0, client.End());
    }
    EXPECT_TRUE(backend->FlushPending());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (backend->FlushPending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(backend->FlushPending());
}

// What the test's hook shares with the engine's thread; kept alive by whichever holds it last.
struct TSyncHold {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Syncing = false, Answered = false, Done = false, AnsweredDuringSync = false;
    // Lets a held sync go and waits until it has returned.
    void Release() {
        std::unique_lock<std::mutex> guard(Lock);
        Answered = true;
        Changed.notify_all();
        if (Syncing) Changed.wait_for(guard, std::chrono::seconds(20), [this] { return Done; });
    }
};

TEST_F(EngineSyncThreadTest, CallsGoOnWhileItSyncsTheJournal) {
    // The first sync is held on the disk until a call has been answered meanwhile.
    auto hold = std::make_shared<TSyncHold>();
    Btr::SetJournalSyncHook([hold] {
        std::unique_lock<std::mutex> guard(hold->Lock);
        if (hold->Syncing) return;
        hold->Syncing = true;
        hold->Changed.notify_all();
        hold->AnsweredDuringSync =
            hold->Changed.wait_for(guard, std::chrono::seconds(10), [&] { return hold->Answered; });
        hold->Done = true;
        hold->Changed.notify_all();
    });
    struct TLetGo {
        TSyncHold& Hold;
        ~TLetGo() {
            Hold.Release();
            Btr::SetJournalSyncHook(nullptr);
        }
    } letGo{*hold};
    std::string r = U32(1) + U32(0) + U32(0);
    ASSERT_EQ(0, client.Insert(pos, r));
    // Calls go on, so the engine's thread syncs the journal alone and lets them in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(0, client.Get(pos, BTR_OP_GET_FIRST, 0).Status);
        std::lock_guard<std::mutex> guard(hold->Lock);
        started = hold->Syncing;
    }
    ASSERT_TRUE(started) << "the engine's thread never synced the journal";
    EXPECT_EQ(0, client.Get(pos, BTR_OP_GET_FIRST, 0).Status);
    hold->Release();
    std::lock_guard<std::mutex> guard(hold->Lock);
    EXPECT_TRUE(hold->Done);
    EXPECT_TRUE(hold->AnsweredDuringSync);
}

TEST(CrashTest, RebuiltFilesGetNothingFromAnOldJournal) {
    const std::string dir = TestSupport::MakeTempDir("rebuild");
    ASSERT_NO_FATAL_FAILURE(MakeFiles(dir));
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        Writer(dir, fds[1], 1);
    }
    ::close(fds[1]);
    uint32_t n = 0;
    while (n < 20 && ::read(fds[0], &n, sizeof n) == sizeof n) {}
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);
    ASSERT_TRUE(Rtl::FileExists(dir + Btr::TBtrJournal::kFileName));
    // The rebuild deletes B.dat and makes it anew before anything opens the folder.
    ASSERT_EQ(0, ::unlink((dir + "B.dat").c_str()));
    ::unlink((dir + "B.dat-wal").c_str());
    Btr::TBtrEngine engine(std::make_shared<Btr::TBtrSqliteBackend>());
    TClient client(CallOf(engine), 1);
    ASSERT_EQ(0, client.SetDirectory(dir));
    ASSERT_EQ(0, client.Create("B.dat", CreateBuffer(12, BTR_FILE_VARIABLE, kKeys)));
    TPos a, b;
    ASSERT_EQ(0, client.Open(b, "B.dat"));
    EXPECT_EQ(BTR_ST_END_OF_FILE, client.Get(b, BTR_OP_GET_FIRST, 0).Status);
    ASSERT_EQ(0, client.Open(a, "A.dat"));
    EXPECT_GE(ReadU32(client.Get(a, BTR_OP_GET_EQUAL, 0, U32(0)).Data, 4), 20u);
}

TEST(CrashTest, AnotherProcessCannotTakeAnOpenFile) {
    const std::string dir = TestSupport::MakeTempDir("shared");
    ASSERT_NO_FATAL_FAILURE(MakeFiles(dir));
    Btr::TBtrEngine engine(std::make_shared<Btr::TBtrSqliteBackend>());
    TClient client(CallOf(engine), 1);
    ASSERT_EQ(0, client.SetDirectory(dir));
    TPos pos;
    ASSERT_EQ(0, client.Open(pos, "A.dat"));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Btr::TBtrEngine other(std::make_shared<Btr::TBtrSqliteBackend>());
        TClient second(CallOf(other), 1);
        TPos p;
        second.SetDirectory(dir);
        ::_exit(second.Open(p, "A.dat", BTR_OPEN_EXCLUSIVE));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(BTR_ST_FILE_LOCKED, WEXITSTATUS(status));
}

}  // namespace
