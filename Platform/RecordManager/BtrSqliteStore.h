#pragma once
// Table files as SQLite databases, one per file under the table's own name, with a redo journal
// per folder (BtrJournal) that makes commits across several files atomic. Commits are synced in
// groups: each survives a crash of the process at once; after a power loss the folder comes back
// as it was at a synced commit.

#include "BtrJournal.h"
#include "BtrStore.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Btr {

class TBtrSqliteStore;

class TBtrSqliteBackend : public TBtrBackend {
public:
    TBtrSqliteBackend();
    ~TBtrSqliteBackend() override;
    bool Exists(const std::string& path) override;
    int Create(const std::string& path, const std::string& spec) override;
    int Open(const std::string& path, bool exclusive, std::unique_ptr<TBtrStore>& out) override;
    int Commit(std::vector<TBtrFileChange>& changes, bool durable) override;
    bool FlushPending() const override;
    int Flush() override;
    void Close(std::unique_ptr<TBtrStore> store) override;

    // A rebuild that accepts losing what a damaged or lost journal held leaves this file in the
    // folder; the next open of the folder takes it away and opens the files as they are.
    static constexpr const char* kAcceptName = "RecMgr.accept";

    // The journal grows to about this many bytes before the files are checkpointed and it starts over.
    uint64_t JournalLimit = 8u << 20;
    // A commit that finds the oldest unsynced one this old syncs the group itself.
    std::chrono::milliseconds SyncInterval{100};
    // The most SQLite's page cache holds of each open file.
    size_t CacheBytes = 2u << 20;

private:
    struct TDir {
        std::string Path;
        int LockFd = -1;
        std::unique_ptr<TBtrJournal> Journal;
        std::set<TBtrSqliteStore*> Stores;
        // Commits in the journal and the files' open transactions that wait for a sync; read
        // without the engine's lock by FlushPending.
        std::atomic<bool> Pending{false};
        std::chrono::steady_clock::time_point PendingSince;
        bool AcceptLost = false;   // the rebuild accepts files behind a lost journal
        bool KeepJournal = false;  // some file may lack a commit the journal holds
        bool ReadOnly = false;     // no journal can be written (a full disk): files are read only
        // The generation files depend on while they take commits; empty when none can be taken.
        const std::string& Generation() const;
    };
    int Acquire(const std::string& dir, TDir*& out);
    void ReleaseIfIdle(TDir* dir);
    int Recover(TDir& dir);
    // Sets a damaged journal aside and refuses the folder unless the rebuild accepts the loss.
    int Damaged(TDir& dir, const std::string& why);
    // A file that depends on a journal the folder does not have.
    int Lost(TDir& dir, TBtrSqliteStore& store);
    bool Checkpoint(TDir& dir);
    bool FlushDir(TDir& dir);

    std::map<std::string, std::unique_ptr<TDir>> FDirs;
};

}  // namespace Btr
