#pragma once
// One open table file of the engine: its store, which holds the committed records and key entries
// on disk, bounded caches over that store, the record locks and unique values held by open
// transactions, and the view a client has of it (the committed records with the client's own
// uncommitted changes laid over them).
//
// What lives where:
// 1. Committed records and key entries are in the store only. Memory holds at most a record cache,
//    a variable-part cache, per key two windows (ordered runs of committed entries read in one
//    step of the store) and per unique key a memo of cached records by value; each is bounded by
//    bytes or entries, never by the number of records.
// 2. A cache or window holds committed state only, and every committed change of the file empties
//    what it could contradict (ApplyCommitted), so a read through a cache equals a read of the store.
//    A memo holds hints only: each answers once the cached record it names still has the value.
// 3. A transaction's own changes stay in its overlay until commit; the view of a client is the
//    committed state with the overlay's records replacing (or hiding) committed ones by position.
// 4. Meta (next position, next insertion order, highest autoincrement values) is in memory and
//    reaches the store with every commit of the file and when the file closes with it changed.
// The engine's lock guards all of it.

#include "BtrIndex.h"
#include "BtrKeys.h"
#include "BtrStore.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Btr {

struct TBtrClient;

struct TBtrImage {
    std::string Data;  // fixed part followed by the variable part
    std::vector<uint64_t> Seqs;
};

class TBtrFile;

// One client's uncommitted changes to one file, with what they hold.
struct TBtrOverlay {
    std::unordered_map<uint32_t, std::optional<TBtrImage>> Changes;  // nullopt: deleted
    std::vector<TBtrIndex> Index;
    std::vector<uint32_t> Locks;                          // each position once
    std::vector<std::vector<const std::string*>> Claims;  // per key: unique values held, as the file keeps them
};

class TBtrFile {
public:
    // cacheBytes bounds the file's record and variable-part caches together.
    TBtrFile(std::string path, std::unique_ptr<TBtrStore> store, TBtrFileSpec spec, size_t cacheBytes);
    // Reads the counters; nothing that grows with the file. An engine status.
    int Load();

    const std::string& Path() const { return FPath; }
    const TBtrFileSpec& Spec() const { return FSpec; }
    TBtrStore* Store() { return FStore.get(); }
    std::unique_ptr<TBtrStore> ReleaseStore() { return std::move(FStore); }
    size_t KeyCount() const { return FSpec.Keys.size(); }

    // The view of a client (ov = nullptr: committed records only).
    bool Exists(const TBtrOverlay* ov, uint32_t pos) const;
    uint32_t Length(const TBtrOverlay* ov, uint32_t pos) const;
    // The fixed part; it stays valid until the next read of another record of the file.
    const char* Fixed(const TBtrOverlay* ov, uint32_t pos) const;
    // Copies bytes of a record that lie within it.
    void Read(const TBtrOverlay* ov, uint32_t pos, uint32_t offset, uint32_t count, char* out);
    TBtrImage Image(const TBtrOverlay* ov, uint32_t pos);
    // The record's place in a key; false when the record stays out of that key.
    bool EntryOf(const TBtrOverlay* ov, uint32_t pos, size_t key, TBtrEntry& out) const;
    bool ImageEntry(const TBtrImage& image, uint32_t pos, size_t key, TBtrEntry& out) const;
    // Whether a read of the store's entries brings their records along (for the get that follows)
    // or not (a unique check needs the entry alone); Whole: a get that reads the whole record takes
    // the variable parts along as well.
    enum class TWithRecords { Yes, No, Whole };
    // The first entry at or after (forward) / at or before (backward) the probe, or strictly so.
    bool Seek(const TBtrOverlay* ov, size_t key, const TBtrEntry& probe, bool forward, bool inclusive, TBtrEntry& out,
              TWithRecords records = TWithRecords::Yes) const;
    // Another record with the encoded unique value in the view.
    bool HasOther(const TBtrOverlay* ov, size_t key, const std::string& encoded, uint32_t self) const;

    // Counters.
    TBtrMeta Meta;
    bool MetaDirty = false;

    // A committed change of the record at pos: drops what the caches hold of the file's old state.
    void ApplyCommitted(uint32_t pos);
    // A commit of this file's changes; the overlay's images are moved into it.
    TBtrFileChange ChangeOf(TBtrOverlay& ov) const;
    // A record written by a commit, with the committed record it replaces.
    TBtrPut PutOf(uint32_t pos, TBtrImage image) const;

    // Locks and unique values of open transactions.
    std::unordered_map<uint32_t, TBtrClient*> Locks;
    std::vector<std::unordered_map<std::string, TBtrClient*>> Claims;

    // Handles open on the file and overlays that refer to it.
    int Handles = 0;
    bool Exclusive = false;
    int Overlays = 0;

    // Entries a window holds at most; the first read of a run takes fewer, and each further read
    // of the same run twice as many.
    static constexpr size_t kWindowFirst = 1;
    static constexpr size_t kWindowMost = 256;

private:
    // An ordered run of committed entries of one key: every entry between its bounds.
    struct TWindow {
        bool Valid = false;
        bool FromStart = false;  // no bound below: the run starts at the key's first entry
        bool ToEnd = false;      // no bound above: the run ends at the key's last entry
        TBtrEntry Lo, Hi;
        bool LoInclusive = false, HiInclusive = false;
        std::vector<TBtrEntry> Entries;  // ascending
        size_t Limit = 0;                // entries the read that filled it asked for
        uint64_t Used = 0;
        // The entry it gave last; a walk asks for its neighbour next.
        mutable size_t Last = SIZE_MAX;
    };
    // Per unique key: the positions of records the record cache holds, by a hash of their value in
    // that key, so that a get by value after a walk by another key finds the record it walked past
    // without a read of the store. An entry is only a hint: it answers once the cached record still
    // has the value (the cache holds committed records only, and a unique value has one committed
    // record). A memo fills once a read of the store by value found a record that the cache held
    // already, and stops once it took many records without answering a get. The records it takes
    // wait by position until a get asks, so a memo that no get asks costs little.
    struct TMemo {
        bool On = false;
        std::vector<uint32_t> Taken;                 // records kept since a get last asked
        uint32_t Idle = 0;                           // records looked at since the memo last answered
        std::unordered_map<uint64_t, uint32_t> Pos;  // by a hash of the encoded value
    };
    static constexpr uint32_t kMemoIdle = 2048;
    struct TCached {
        uint32_t Pos = 0;
        bool Present = false;
        TBtrStoredRecord Record;
    };

    // Load's reads; TBtrReadError when one fails.
    void LoadCounters();
    // The committed record at pos, nullptr when none.
    const TBtrStoredRecord* Committed(uint32_t pos) const;
    // Keeps a record read from the store (one already kept stays as it is).
    // The record's buffers are taken, and the record gets others back to fill next.
    const TBtrStoredRecord* Remember(uint32_t pos, TBtrStoredRecord& record, bool present) const;
    // The committed variable part of the record at pos, which has that length; TBtrReadError when
    // the store cannot give it whole.
    std::shared_ptr<const std::string> CommittedVar(uint32_t pos, uint32_t length);
    // Keeps a variable part read from the store, within the cache's budget.
    void RememberVar(uint32_t pos, const std::shared_ptr<const std::string>& var) const;
    // Keeps the variable parts a read of the store gave with the records of these entries: as many
    // from the first as the cache holds.
    void RememberVars(const std::vector<TBtrEntry>& entries) const;
    // The committed entry next to the probe, from a window or a new read of the store.
    bool SeekCommitted(size_t key, const TBtrEntry& probe, bool forward, bool inclusive, TBtrEntry& out,
                       TWithRecords records) const;
    // The committed entry of a unique key's value from the memo of that key; false when the memo
    // cannot say.
    bool FromMemo(size_t key, const TBtrEntry& probe, TBtrEntry& out) const;
    // Adds a record the cache keeps to the memos that fill.
    void Memorise(uint32_t pos) const;
    // 1: found, 0: the window knows there is none, -1: the window cannot say.
    static int FromWindow(const TWindow& w, const TBtrEntry& probe, bool forward, bool inclusive, TBtrEntry& out);
    // Refills the window from the probe; true when the record of its nearest entry was cached
    // already (a walk by another key passed it), which switches a memo on.
    bool Fill(TWindow& w, size_t key, const TBtrEntry& probe, bool forward, bool inclusive, size_t limit,
              TWithRecords records) const;
    void DebugCheckWindow(const TWindow& w) const;
    // Whether a unique check of the probe's value goes through the key's windows: when one holds
    // the value's place, and now and then while none does. A window filled by one check answers
    // the next ones when the values come in the key's order (a run of autoincrement values, say);
    // when they come scattered, each fill reads a run for one check, and an equality look-up of
    // the store costs less.
    bool CheckByWindow(size_t key, const TBtrEntry& probe) const;
    static constexpr uint32_t kCheckFills = 2;       // checks no window answered that still fill one
    static constexpr uint32_t kCheckFillEvery = 16;  // and after them, one in so many

    std::string FPath;
    std::unique_ptr<TBtrStore> FStore;
    TBtrFileSpec FSpec;
    size_t FRecordBudget;
    size_t FVarBudget;
    // No committed record lies above this position: positions are never given out twice, so a
    // record inserted since the file opened needs no read of the store to know it is new. It
    // rises as a put is handed to the store, so a commit that fails part way leaves it above.
    mutable uint32_t FStoredHigh = UINT32_MAX;

    mutable std::list<TCached> FRecordLru;  // most recently used first
    mutable std::unordered_map<uint32_t, std::list<TCached>::iterator> FRecordCache;
    mutable size_t FRecordBytes = 0;
    mutable std::vector<std::array<TWindow, 2>> FWindows;  // by key
    mutable uint64_t FWindowTick = 0;
    mutable std::vector<TBtrStoredRecord> FScanRecords;
    mutable std::vector<std::string> FScanVars;
    mutable TBtrStoredRecord FReadRecord;
    mutable std::vector<TMemo> FMemos;           // by key
    mutable std::vector<uint32_t> FCheckMisses;  // by key: unique checks since a window answered one
    mutable TBtrEntry FCheckEntry;
    mutable TBtrEntry FMemoEntry;
    mutable std::list<TCached> FSpareNodes;  // nodes of records dropped, reused
    mutable std::unordered_map<uint32_t, std::shared_ptr<const std::string>> FVarCache;
    mutable size_t FVarCacheBytes = 0;
    // The mean length of the variable parts a read of entries took along last; 0: none yet.
    mutable size_t FPartBytes = 0;
};

}  // namespace Btr
