#pragma once
// Table files as SQLite databases, one per file under the table's own name, with a redo journal
// per folder (BtrJournal) that makes commits across several files atomic. Commits are synced in
// groups: each survives a crash of the process at once; after a power loss the folder comes back
// as it was at a synced commit.
//
// How the files of a folder and its journal stay in step (what one file holds: BtrSqliteStore.h):
// 1. Replay applies a journal record to a file unless the file is missing, was made anew since (its
//    id differs from the record's), or its mark shows it has the record (same generation, number
//    at or above the record's). Afterwards every file it touched stands alone and the journal starts
//    a new generation. A file that is there but cannot be opened, or a full disk, keeps the folder
//    closed and the journal whole; a file whose mark names a record the journal lacks proves the
//    journal cut, which is damage.
// 2. Grouped commits sit in a file's open SQLite transaction until the checkpoint or the file's
//    close, which sync the journal first: no file is ever ahead of the synced journal, and the
//    synced journal holds every commit that a file's open transaction would lose in a crash.
// 3. A commit lands whole or not at all. Each file but the commit's last holds its part in a
//    savepoint of its group until every file took its part; a failure before then undoes the
//    commit in every file and withdraws its journal record. A failure after that (a sync, a
//    checkpoint) is not the commit's: it stays whole in the files and the journal. A file whose
//    part failed lost its group (its whole transaction is rolled back) and takes the group's
//    commits again from the journal before it takes another commit; until then the journal stays
//    beyond its close, and a checkpoint gives the file those commits before the journal starts
//    over.
// 4. A sync of the journal that fails ends the folder's commits for the session (a retry may
//    succeed without the pages the failure dropped); the journal stays for the next open.
// 5. One process holds a folder (a lock on the folder) and SQLite's locks for the whole session;
//    the engine's lock serialises every use of the stores but the syncs of a checkpoint run (6)
//    and the writes of groups' ends (StartGroupEnd, and the checkpoint's), each on a file no call
//    touches meanwhile.
// 6. Under an engine a checkpoint runs on its thread in steps (TRun), the disk's waits without the
//    engine's lock, reads going on throughout. While every write is held back: the journal is
//    synced and the groups end, a file a step, each written without the engine's lock while no
//    call touches that file (Busy); the journal starts its next run, the run it ended kept beside
//    it (BtrJournal.h, 7), and the new run's first record names every open file, which depends on
//    it from then on; the files' logs are synced and copied into the files without a
//    sync, a file a step without the engine's lock, while no call touches that file (Busy). Then
//    commits go on, into the new run and the files' open groups, none of whose pages reach a log
//    meanwhile, while the files are synced, a file a step and the new run's commits between two;
//    only then does the older run go. Files are neither opened nor made until the end, and a file
//    closed meanwhile closes at the end. A failure once the new run started ends the folder's
//    commits, as a failed sync does; the next open replays the older run into the files that do
//    not depend on the new one, then the new run into those that do. A commit checkpoints in its
//    own call only without an engine's thread, or when the journal grew to twice its limit
//    meanwhile.
// 7. A file says it depends on the journal only once a synced record names it. A file that opens
//    standing alone is named by a record of its own (its meta, no change), which the engine's
//    thread syncs with the next commits: its first commit then marks it dependent without a sync
//    in the call. A first commit that comes before that sync, or after the journal started over,
//    syncs the journal itself.

#include "BtrJournal.h"
#include "BtrStore.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Btr {

class TBtrSqliteStore;

class TBtrSqliteBackend : public TBtrBackend {
public:
    TBtrSqliteBackend();
    ~TBtrSqliteBackend() override;
    bool Exists(const std::string& path) override;
    int Create(const std::string& path, const std::string& spec) override;
    int Open(const std::string& path, TBtrOpenMode mode, std::unique_ptr<TBtrStore>& out) override;
    int Commit(std::vector<TBtrFileChange>& changes) override;
    bool FlushPending() const override;
    int Flush() override;
    std::unique_ptr<TGroupEnd> StartGroupEnd(std::chrono::steady_clock::time_point openedBefore) override;
    bool FinishGroupEnd(TGroupEnd& end) override;
    std::unique_ptr<TJournalSync> StartJournalSync() override;
    void FinishJournalSync(TJournalSync& sync) override;
    void RunCheckpointsApart() override { FCheckpointsApart = true; }
    bool CheckpointDue() const override;
    std::unique_ptr<TCheckpointRun> StartCheckpoint() override;
    bool WritesHeld() const override { return FWritesHeld; }
    bool FilesHeld() const override { return FRunDir != nullptr; }
    const TBtrStore* Busy() const override;
    void Close(std::unique_ptr<TBtrStore> store) override;

    // A rebuild that accepts losing what a damaged or lost journal held leaves this file in the
    // folder; the next open of the folder takes it away and opens the files as they are.
    static constexpr const char* kAcceptName = "RecMgr.accept";

    // The journal grows to about this many bytes before the files are checkpointed and it starts over.
    uint64_t JournalLimit = 32u << 20;
    // Without an engine's thread, a commit that finds the oldest unsynced one this old syncs the
    // group itself; the engine's thread syncs sooner, without holding the engine's lock while the
    // disk works, and is then the only one that does.
    std::chrono::milliseconds SyncInterval{250};
    // The most SQLite's page cache holds of each open file. A group of commits dirties a few MB of
    // a big file's pages and the upper levels of its keys; a cache that cannot hold them spills
    // pages to the WAL and reads them back, which costs a sync far more than the memory saved.
    size_t CacheBytes = 8u << 20;

private:
    struct TDir {
        std::string Path;
        int LockFd = -1;
        std::unique_ptr<TBtrJournal> Journal;
        std::set<TBtrSqliteStore*> Stores;
        // Commits in the journal that wait for a sync; read
        // without the engine's lock by FlushPending.
        std::atomic<bool> Pending{false};
        std::chrono::steady_clock::time_point PendingSince;
        // Some file holds commits in its open group; read like Pending.
        std::atomic<bool> GroupsOpen{false};
        // A sync of the journal or the checkpoint failed: no more commits this session; read like
        // Pending, and set by the checkpoint's wait for the disk as well.
        std::atomic<bool> Failed{false};
        bool FailReported = false;
        // When each file's open group took its first commit.
        std::map<const TBtrSqliteStore*, std::chrono::steady_clock::time_point> GroupSince;
        // The record that named each file standing alone at its open (7), in this generation.
        std::map<const TBtrSqliteStore*, std::pair<std::string, uint64_t>> Named;
        // Files closed while a checkpoint's run syncs them; they close at its end.
        std::vector<std::unique_ptr<TBtrSqliteStore>> Closing;
        bool SyncRunning = false;    // the engine's thread syncs the journal without the lock
        bool CheckpointDue = false;  // the journal passed its limit; the engine's thread checkpoints
        bool AcceptLost = false;     // the rebuild accepts files behind a lost journal
        bool KeepJournal = false;    // some file may lack a commit the journal holds
        bool ReadOnly = false;       // no journal can be written (a full disk): files are read only
        // Files closed while they still lacked commits of the journal (a group they could not
        // take); the journal starts over only once they have them.
        std::set<std::string> Closed;
        // The generation files depend on while they take commits; empty when none can be taken.
        const std::string& Generation() const;
        // Appends a record to the journal, to wait for the next sync; 0 when the append failed.
        uint64_t Append(std::string_view payload, std::chrono::steady_clock::time_point now);
    };
    int Acquire(const std::string& dir, TDir*& out);
    void ReleaseIfIdle(TDir* dir);
    // Replays the older run (BtrJournal.h, 7) that a checkpoint left, if any, then the journal.
    int Recover(TDir& dir, std::unique_ptr<TBtrJournal> older);
    // Sets a damaged journal (the folder's or its older run) aside and refuses the folder unless
    // the rebuild accepts the loss.
    int Damaged(TDir& dir, TBtrJournal& journal, const std::string& why);
    // A file that depends on a journal the folder does not have.
    int Lost(TDir& dir, TBtrSqliteStore& store);
    // Names a file that opened standing alone in the journal (7); a failed append names none.
    void Name(TDir& dir, TBtrSqliteStore& store);
    // The number of the synced record of this generation that named the file; 0: none.
    uint64_t SyncedName(const TDir& dir, const TBtrSqliteStore& store) const;
    bool Checkpoint(TDir& dir);
    class TRun;
    // Puts the journal's commits on stable storage; the files keep their groups open.
    bool SyncJournal(TDir& dir);
    // Syncs the journal; a failure ends the folder's commits for the session.
    bool SyncOrFail(TDir& dir);
    void Fail(TDir& dir);
    // Gives a closed file the journal's commits it lacks and makes it stand alone.
    bool CatchUp(TDir& dir, const std::string& path);
    // Syncs the journal and ends every file's group.
    bool FlushDir(TDir& dir);
    // The two steps of FlushDir: the journal synced and lost groups restored, then each file's
    // group ended, the groups restored from the journal when one fails.
    bool StartFlush(TDir& dir);
    bool EndGroup(TDir& dir, TBtrSqliteStore& store);
    // After a file's group ended, or failed to: a failure restores the groups from the journal.
    bool GroupEnded(TDir& dir, bool committed);
    class TGroupWrite;
    // A commit's part in one folder: its journal record and the files that hold their part.
    struct TStaged;
    int Stage(TDir& dir, const std::vector<const TBtrFileChange*>& list, std::chrono::steady_clock::time_point now,
              bool lastDir, TStaged& staged);
    // Takes a commit that failed part way out of every file and journal it reached.
    void Undo(std::vector<TStaged>& staged);
    // The checkpoint or the group's sync that a commit may start; a failure leaves the journal
    // whole for a later checkpoint, the close or the next open.
    void Settle(TDir& dir, std::chrono::steady_clock::time_point now);
    // Gives each file that lost its group the journal's commits (through record `through`) again.
    int RestoreGroups(TDir& dir, uint64_t through);
    int RestoreGroup(TDir& dir, TBtrSqliteStore& store, uint64_t through);

    std::map<std::string, std::unique_ptr<TDir>> FDirs;
    bool FCheckpointsApart = false;
    bool FWritesHeld = false;  // a checkpoint waits for the disk; no store may take a write
    TDir* FRunDir = nullptr;   // the folder of the checkpoint that runs on the engine's thread
    // The file that the checkpoint's wait copies its log into, or whose group a group's end writes.
    TBtrSqliteStore* FBusy = nullptr;
};

}  // namespace Btr
