#pragma once
// The record-manager engine behind BTRCALLID: clients, their open files (one position block each),
// currency, transactions with record locks, and the operations on records, chunks and keys.
// One engine serves the whole process; tests make their own over any backend.
//
// 1. FLock (recursive) guards everything here, the files and the backend: every call holds it
//    from start to end, and so does the sync thread while it syncs. Nothing else is locked, so
//    there is no order of locks to keep.
// 2. Committed state is in the backend's stores (see BtrFile.h for what memory holds of it). A
//    client's transaction keeps its changes, record locks and unique values in its overlays until
//    End commits them to the backend as one step and then lets the files drop what their caches
//    held of the old state; a commit the backend refuses lands nowhere, so the caches stay as they
//    are. Abort drops the overlays.
// 3. A record locked or a unique value claimed by one client's transaction is refused to others
//    (status 84) until that transaction ends.
// 4. A cursor's place in a key (its entry) is kept after its record is deleted, so Next and
//    Previous go on from where it stood.
// 5. Commits that wait for a sync are synced by the sync thread at most FlushDelay after the call
//    that left them, by the backend when the group grows old, or at shutdown. While calls go on
//    the sync thread syncs the journal, and ends a file's group once it is kGroupAge old; once
//    the engine rests for a whole FlushDelay, the files take in what they hold in open groups
//    too. Either takes in one file's group at a time, a call waiting for FLock let in between,
//    and writes it into the file's log without FLock, the writes and that file held as a
//    checkpoint holds them (6): reads of the other files go on meanwhile.
//    No call waits for the disk, the End of a transaction neither: a commit survives a crash of
//    the process when the call returns, and a power loss once the sync thread synced it.
// 6. A checkpoint that a commit makes due (the journal passed its limit) runs on the sync thread,
//    which waits for the disk without FLock. While the backend holds the writes (WritesHeld),
//    every call but a read (ReadsOnly) is answered BTR_ST_WRITES_HELD at its start, before it
//    looks at anything, so that its caller waits (WaitForWrites) outside whatever lock it holds
//    around its calls, and calls again; reads go on, but for those of the one file whose log the
//    checkpoint copies, or whose group the sync thread writes, without FLock (Busy), which are
//    answered so as well. Writes go on while the files reach the disk, but a call that opens or
//    makes a file is held until the checkpoint ends (FilesHeld).

#include "BtrFile.h"
#include "BtrOwnedMutex.h"
#include "BtrStore.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Btr {

using TBtrClientId = std::array<uint8_t, 16>;

// What a change of one record holds once it is made inside a transaction.
struct THold {
    // Unique values, by key: the values of the check's key changes, which stay until the next check.
    std::vector<std::pair<size_t, const std::string*>> Claims;
    std::vector<size_t> NewSeqs;  // duplicate keys whose value is new
};

// What the check of a change finds of one key of the record.
struct TBtrKeyChange {
    bool Before = false, After = false, Changed = false;
    bool Alone = false;  // a unique key whose new value no other record has
    TBtrEntry BeforeEntry, AfterEntry;
};

struct TBtrClient {
    TBtrClientId Id{};
    bool InTransaction = false;
    std::string Directory;
    std::map<TBtrFile*, TBtrOverlay> Overlays;
    std::unordered_set<uint64_t> Cursors;
};

// An open file as one position block sees it.
struct TBtrCursor {
    uint64_t Id = 0;
    TBtrFile* File = nullptr;
    TBtrClient* Client = nullptr;
    bool ReadOnly = false;
    bool Exclusive = false;
    int Key = -1;           // the key whose order Next and Previous follow
    bool HasEntry = false;  // a place in that key (kept after a delete)
    TBtrEntry Entry;
    bool HasRecord = false;  // a current record
    uint32_t Pos = 0;
    uint32_t ChunkPos = 0;  // record of the last chunk operation and where the next one goes on
    uint32_t ChunkNext = 0;
};

class TBtrEngine {
public:
    // cacheBytes bounds the caches of each open file (records and variable parts).
    explicit TBtrEngine(std::shared_ptr<TBtrBackend> backend, size_t cacheBytes = kDefaultCacheBytes);
    ~TBtrEngine();
    TBtrEngine(const TBtrEngine&) = delete;
    TBtrEngine& operator=(const TBtrEngine&) = delete;

    int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength, void* keyBuffer,
                 uint8_t keyLength, int8_t keyNumber, const uint8_t* clientId);

    // Returns once a call of this operation is no longer held by a checkpoint, or after MaxHeldWait.
    void WaitForWrites(uint16_t operation);
    static constexpr std::chrono::milliseconds MaxHeldWait{1000};

    // Closes every file and ends every client (open transactions are aborted).
    void Shutdown();

    // A backend that syncs commits in groups gets its sync from a thread of the engine at most this
    // long after a call left commits waiting, so a burst of commits costs one sync.
    static constexpr std::chrono::milliseconds FlushDelay{100};
    // While calls go on, a file's open group ends once it is this old, one file after a sync of
    // the journal.
    static constexpr std::chrono::milliseconds kGroupAge{2000};
    // The engine's "Cache Size" setting when none is made.
    static constexpr size_t kDefaultCacheBytes = 1u << 20;
    // Around a fork: the child must not inherit a sync thread or commits waiting for one.
    void PrepareFork();
    void AfterForkInParent();
    void AfterForkInChild();

private:
    struct TCall;
    int Dispatch(TCall& c);
    int Open(TCall& c);
    int Close(TCall& c);
    int Create(TCall& c);
    int SetDirectory(TCall& c);
    int Version(TCall& c);
    int Insert(TCall& c);
    int Delete(TCall& c);
    // What a get gives back: the record, or only its key.
    enum class TGetPart { Record, KeyOnly };
    int Get(TCall& c, int base, TGetPart part);
    int GetPosition(TCall& c);
    int GetDirect(TCall& c);
    int ReadChunk(TCall& c, TBtrCursor& cur);
    int UpdateChunk(TCall& c);
    int Extended(TCall& c, TBtrDirection direction);
    int GetEqualMany(TCall& c);
    // Values of a Get Equal Many read from the store at a time: as many as the SQLite store reads
    // in one statement.
    static constexpr size_t kEqualManySlice = 32;
    // The first record of each encoded value in the key as the client sees it, into FEqualReads.
    void ReadEqual(TBtrFile& f, const TBtrOverlay* view, size_t key, const std::vector<std::string>& values);
    int Begin(TCall& c);
    int End(TCall& c);
    int Abort(TCall& c);
    int Reset(TCall& c);

    TBtrClient& ClientOf(const uint8_t* id);
    TBtrCursor* CursorOf(TCall& c);
    // The cursor of a call that changes records, or the status that refuses the call.
    int WriterOf(TCall& c, TBtrCursor*& cur);
    // The cursor of a call that reads by key, or the status that refuses the call's key number.
    int KeyedCursorOf(TCall& c, TBtrCursor*& cur);
    TBtrOverlay* ViewOf(TBtrClient& client, TBtrFile& file);
    TBtrOverlay& OverlayOf(TBtrClient& client, TBtrFile& file);
    std::string Resolve(const TBtrClient& client, std::string name) const;
    bool LockedByOther(TBtrFile& f, uint32_t pos, const TBtrClient& client) const;
    bool ClaimedByOther(TBtrFile& f, size_t key, const std::string& encoded, const TBtrClient& client) const;
    void Take(TBtrClient& client, TBtrFile& f, uint32_t pos, const THold& hold);
    int Check(TBtrFile& f, const TBtrOverlay* view, const TBtrClient& client, uint32_t pos, bool hasBefore,
              const TBtrImage* after, THold& hold);
    // Makes a change: into the client's transaction, or committed at once outside one. entries
    // (one per key, as Check found them with the record's position and insertion orders) give the
    // image's entries, which the overlay takes; without them they are worked out again.
    int Change(TBtrCursor& cur, uint32_t pos, std::optional<TBtrImage> image, TBtrKeyChange* entries = nullptr);
    void SetOverlay(TBtrFile& f, TBtrOverlay& ov, uint32_t pos, std::optional<TBtrImage> image,
                    TBtrKeyChange* entries = nullptr);
    void Release(TBtrClient& client);
    void CloseCursor(uint64_t id);
    // Calls that never write to the backend, which go on while a checkpoint waits for the disk.
    static bool ReadsOnly(int op);
    // A checkpoint holds calls of this operation back (a read: calls of the file it works on).
    bool Held(int op) const;
    // With FLock held: wakes the sync thread when commits wait, or starts it when none runs.
    void ScheduleFlush();
    void StartFlusher();
    void FlushLater();
    // On the sync thread, with FLock held: starts a sync of the journal and waits for the disk
    // without FLock; false when no commit waited for one.
    bool SyncJournalApart(std::unique_lock<TBtrOwnedMutex>& lock);
    // On the sync thread, with FLock held: one file whose group took its first commit before
    // openedBefore takes it in, written without FLock; false as for EndOneGroup.
    bool EndGroupApart(std::unique_lock<TBtrOwnedMutex>& lock, std::chrono::steady_clock::time_point openedBefore);
    // On the sync thread once the engine rested: the files take in their open groups, one a step.
    void FlushInSteps(std::unique_lock<TBtrOwnedMutex>& lock);
    // On the sync thread: a checkpoint that commits made due, the disk's waits without FLock.
    void RunCheckpoint(std::unique_lock<TBtrOwnedMutex>& lock);
    // Between two steps of a checkpoint, without FLock: lets a call that waits for it in first, for
    // at most kLetCallInFor.
    void LetWaitingCallIn();
    static constexpr std::chrono::milliseconds kLetCallInFor{20};
    // Ends the sync thread (it syncs first); returns with FLock held.
    void StopFlusher(bool stopping);
    void MaybeCloseFile(TBtrFile* f);
    void Position(TBtrCursor& cur, int key, const TBtrEntry* entry, uint32_t pos);
    bool HoldsLock() const { return FLock.HeldByThisThread(); }
    // Between calls (builds with asserts): every cursor, overlay, record lock and unique value
    // refers to a live client and file, and the counts the files keep match them.
    void DebugCheck() const;

    std::shared_ptr<TBtrBackend> FBackend;
    size_t FCacheBytes;
    TBtrOwnedMutex FLock;
    // Guarded by FLock: the sync thread, whether it has synced and ended, and what ends its wait.
    std::unique_ptr<std::thread> FFlusher;
    bool FFlusherEnded = false;
    bool FFlusherIdle = false;  // it waits for commits to sync
    bool FFlushNow = false;
    bool FStopping = false;
    uint64_t FCalls = 0;  // calls so far, so that the sync thread knows whether the engine rested
    std::atomic<int> FCallsWaiting{0};  // calls that wait for FLock, read without it
    std::condition_variable_any FFlushWake;
    std::condition_variable_any FWritesGo;  // a checkpoint's wait for the disk ended
    uint32_t FTag;
    uint64_t FNextCursor = 1;
    std::string FDirectory;
    std::map<TBtrClientId, std::unique_ptr<TBtrClient>> FClients;
    TBtrClient* FLastClient = nullptr;  // the client of the last call, while FClients holds it
    std::unordered_map<uint64_t, std::unique_ptr<TBtrCursor>> FCursors;
    std::map<std::string, std::unique_ptr<TBtrFile>> FFiles;
    std::vector<TBtrKeyChange> FKeyChanges;  // kept by Check from one call to the next
    THold FInsertHold;                       // kept by Insert from one call to the next
    std::vector<TBtrEqualRead> FEqualReads;  // kept by ReadEqual, so that its buffers serve again
    TBtrEntry FGetProbe, FGetFound;          // kept by Get likewise
};

}  // namespace Btr
