// What reaches stable storage, in which order: the backend's syncs, renames and marks logged while
// it commits, syncs in the background and in its own calls, checkpoints, closes and recovers,
// checked against the rules the journal and the files keep:
// - a file takes a journal record (its mark names it) only after a sync of the journal covered it;
// - a file says it depends on a journal run only after the record that names it was synced;
// - a new journal is synced before it is renamed into place, and the folder is synced after;
// - the journal starts over only after every file that depended on the old run stands alone and
//   was checkpointed since it last took a commit.

#include "BtrSqliteBackend.h"
#include "BtrSyncLog.h"
#include "BtrTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace BtrTest;
using Btr::TSyncEvent;

namespace {

std::string OrderSpec() { return CreateBuffer(8, BTR_FILE_VARIABLE, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}}); }

const char* const kOrderFiles[] = {"A.dat", "B.dat"};

std::string OrderFolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// The first rule the log breaks, or empty.
std::string Breach(const std::vector<TSyncEvent>& log) {
    std::map<std::pair<std::string, std::string>, uint64_t> synced;  // (folder, generation): covered
    std::map<std::string, std::set<std::string>> dependent;          // folder: files on its run
    std::map<std::string, std::set<std::string>> settled;            // of those, checkpointed since
    std::map<std::string, std::string> fresh;                        // folder: a new run synced, not renamed
    for (size_t i = 0; i < log.size(); ++i) {
        const TSyncEvent& e = log[i];
        const std::string at = " (event " + std::to_string(i) + ", " + e.Name + ")";
        const std::string folder = e.Kind == TSyncEvent::JournalSync || e.Kind == TSyncEvent::JournalRenamed ||
                                           e.Kind == TSyncEvent::FolderSync
                                       ? e.Name
                                       : OrderFolderOf(e.Name);
        switch (e.Kind) {
            case TSyncEvent::JournalSync:
                if (e.Lsn == 0) fresh[folder] = e.Generation;
                else synced[{folder, e.Generation}] = std::max(synced[{folder, e.Generation}], e.Lsn);
                break;
            case TSyncEvent::JournalRenamed:
                if (fresh[folder] != e.Generation) return "a journal renamed into place before its sync" + at;
                if (i + 1 >= log.size() || log[i + 1].Kind != TSyncEvent::FolderSync || log[i + 1].Name != folder)
                    return "no sync of the folder after a new journal" + at;
                for (const std::string& file : dependent[folder])
                    if (!settled[folder].count(file))
                        return "the journal started over while " + file + " still needed it" + at;
                dependent[folder].clear();
                settled[folder].clear();
                break;
            case TSyncEvent::FolderSync: break;
            case TSyncEvent::FileCommit:
                if (e.Lsn > 0) {
                    if (synced[{folder, e.Generation}] < e.Lsn)
                        return "a file took record " + std::to_string(e.Lsn) + " before the journal's sync" + at;
                    dependent[folder].insert(e.Name);
                }
                settled[folder].erase(e.Name);
                break;
            case TSyncEvent::FileDependent:
                if (synced[{folder, e.Generation}] < e.Lsn)
                    return "a file depends on record " + std::to_string(e.Lsn) + " before the journal's sync" + at;
                dependent[folder].insert(e.Name);
                settled[folder].erase(e.Name);
                break;
            case TSyncEvent::FileStandalone: break;
            case TSyncEvent::FileCheckpoint:
                if (i == 0) break;
                // A checkpoint settles a file that was made to stand alone since it last took a commit.
                for (size_t k = i; k-- > 0;) {
                    const TSyncEvent& before = log[k];
                    if (before.Name != e.Name) continue;
                    if (before.Kind == TSyncEvent::FileStandalone) settled[folder].insert(e.Name);
                    if (before.Kind == TSyncEvent::FileStandalone || before.Kind == TSyncEvent::FileCommit ||
                        before.Kind == TSyncEvent::FileDependent)
                        break;
                }
                break;
        }
    }
    return std::string();
}

Btr::TBtrFileChange OrderPut(Btr::TBtrStore* store, uint32_t pos, size_t size) {
    Btr::TBtrFileChange change;
    change.Store = store;
    change.Puts.push_back(
        Btr::TBtrPut{pos, U32(pos) + U32(pos) + std::string(size, char('a' + pos % 26)), {}, false, std::nullopt});
    change.Meta.NextPos = pos + 1;
    return change;
}

void SyncInBackground(Btr::TBtrSqliteBackend& backend) {
    if (auto sync = backend.StartJournalSync()) {
        sync->Wait();
        backend.FinishJournalSync(*sync);
    }
}

class SyncOrderTest : public ::testing::Test {
protected:
    void SetUp() override { Dir = TestSupport::MakeTempDir("syncorder"); }
    void TearDown() override { Btr::StopSyncLog(); }
    std::string Dir;
};

TEST_F(SyncOrderTest, CommitsSyncsCheckpointsAndClosesKeepTheOrder) {
    Btr::StartSyncLog();
    {
        Btr::TBtrSqliteBackend backend;
        backend.SyncInterval = std::chrono::hours(1);
        backend.JournalLimit = 24 << 10;  // a checkpoint every few dozen commits
        std::unique_ptr<Btr::TBtrStore> stores[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(0, backend.Create(Dir + kOrderFiles[i], OrderSpec()));
            ASSERT_EQ(0, backend.Open(Dir + kOrderFiles[i], Btr::TBtrOpenMode::Shared, stores[i]));
        }
        for (uint32_t n = 1; n <= 120; ++n) {
            std::vector<Btr::TBtrFileChange> changes;
            changes.push_back(OrderPut(stores[0].get(), n, 300));
            if (n % 3 != 0) changes.push_back(OrderPut(stores[1].get(), n, 500));
            ASSERT_EQ(0, backend.Commit(changes)) << n;
            // The sync thread's syncs, one of them just before a flush that then has nothing to sync.
            if (n % 7 == 0 || n % 25 == 0) SyncInBackground(backend);
            // A file's group ends between them, whether or not the journal holds its last commit.
            if (n % 5 == 0) backend.EndOneGroup(std::chrono::steady_clock::time_point::max());
            if (n % 25 == 0) {
                ASSERT_EQ(0, backend.Flush()) << n;
            }
            if (n % 40 == 0) {
                // B closes in the middle of a run and opens again.
                backend.Close(std::move(stores[1]));
                ASSERT_EQ(0, backend.Open(Dir + kOrderFiles[1], Btr::TBtrOpenMode::Shared, stores[1])) << n;
            }
        }
        SyncInBackground(backend);
        for (auto& store : stores) backend.Close(std::move(store));
    }
    const std::vector<TSyncEvent> log = Btr::StopSyncLog();
    size_t resets = 0, commits = 0;
    for (const TSyncEvent& e : log) {
        resets += e.Kind == TSyncEvent::JournalRenamed;
        commits += e.Kind == TSyncEvent::FileCommit && e.Lsn > 0;
    }
    EXPECT_GE(resets, 3u);  // the made journal and the checkpoints
    EXPECT_GE(commits, 10u);
    EXPECT_EQ("", Breach(log));
}

TEST_F(SyncOrderTest, AFileNamedInTheSyncedJournalTakesItsFirstCommitWithoutASync) {
    Btr::TBtrSqliteBackend backend;
    backend.SyncInterval = std::chrono::hours(1);
    std::unique_ptr<Btr::TBtrStore> stores[2];
    for (int i = 0; i < 2; ++i) ASSERT_EQ(0, backend.Create(Dir + kOrderFiles[i], OrderSpec()));
    // A opens and the sync thread syncs the record that names it; B opens just before its commit.
    ASSERT_EQ(0, backend.Open(Dir + kOrderFiles[0], Btr::TBtrOpenMode::Shared, stores[0]));
    SyncInBackground(backend);
    ASSERT_EQ(0, backend.Open(Dir + kOrderFiles[1], Btr::TBtrOpenMode::Shared, stores[1]));
    const struct {
        int File;
        size_t Syncs;
    } cases[] = {{0, 0}, {1, 1}};
    for (const auto& c : cases) {
        Btr::StartSyncLog();
        std::vector<Btr::TBtrFileChange> changes;
        changes.push_back(OrderPut(stores[c.File].get(), 1, 100));
        ASSERT_EQ(0, backend.Commit(changes));
        const std::vector<TSyncEvent> log = Btr::StopSyncLog();
        size_t syncs = 0, dependent = 0;
        for (const TSyncEvent& e : log) {
            syncs += e.Kind == TSyncEvent::JournalSync;
            dependent += e.Kind == TSyncEvent::FileDependent;
        }
        EXPECT_EQ(c.Syncs, syncs) << kOrderFiles[c.File];
        EXPECT_EQ(1u, dependent) << kOrderFiles[c.File];
    }
    SyncInBackground(backend);
    for (auto& store : stores) backend.Close(std::move(store));
}

TEST_F(SyncOrderTest, RecoveryTakesOnlySyncedRecordsIntoTheFiles) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Btr::TBtrSqliteBackend backend;
        backend.SyncInterval = std::chrono::hours(1);
        std::unique_ptr<Btr::TBtrStore> stores[2];
        for (int i = 0; i < 2; ++i)
            if (backend.Create(Dir + kOrderFiles[i], OrderSpec()) != 0 ||
                backend.Open(Dir + kOrderFiles[i], Btr::TBtrOpenMode::Shared, stores[i]) != 0)
                ::_exit(2);
        for (uint32_t n = 1; n <= 6; ++n) {
            std::vector<Btr::TBtrFileChange> changes;
            for (auto& store : stores) changes.push_back(OrderPut(store.get(), n, 100));
            if (backend.Commit(changes) != 0) ::_exit(3);
        }
        ::_exit(0);  // a crash: the journal holds commits the files lack
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    Btr::StartSyncLog();
    {
        Btr::TBtrSqliteBackend backend;
        std::unique_ptr<Btr::TBtrStore> store;
        ASSERT_EQ(0, backend.Open(Dir + kOrderFiles[0], Btr::TBtrOpenMode::Shared, store));
        EXPECT_EQ(6u, store->LastPos());
        backend.Close(std::move(store));
    }
    const std::vector<TSyncEvent> log = Btr::StopSyncLog();
    size_t replayed = 0;
    for (const TSyncEvent& e : log) replayed += e.Kind == TSyncEvent::FileCommit && e.Lsn > 0;
    EXPECT_EQ(14u, replayed);  // into each of the two files the record that named it at its open, and six commits
    EXPECT_EQ("", Breach(log));
}

}  // namespace
