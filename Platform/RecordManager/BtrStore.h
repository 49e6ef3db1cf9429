#pragma once
// Where committed records live: a small store interface with one store per table file, made by a
// backend that also commits changes across several files at once. A store holds the records by
// position and every key's entries in key order, and answers reads of single records and ordered
// runs of a key's entries; the engine keeps none of that in memory beyond bounded caches. The
// memory backend keeps everything in the process (the oracle of the tests); the SQLite backend
// keeps one database per table file (BtrSqliteStore).
//
// A store that cannot read what it holds throws TBtrReadError; the engine answers the call with
// its status.

#include "BtrIndex.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Btr {

// Counters of a file that outlive its records.
struct TBtrMeta {
    uint32_t NextPos = 1;
    uint64_t NextSeq = 1;
    std::vector<int64_t> AutoHigh;  // per key number: the highest autoincrement value given out

    std::string Encode() const;
    static bool Decode(std::string_view bytes, TBtrMeta& out);
};

std::string EncodeSeqs(const std::vector<uint64_t>& seqs);
// The same encoding at the end of out, so that a buffer serves again.
void AppendSeqs(const std::vector<uint64_t>& seqs, std::string& out);
std::vector<uint64_t> DecodeSeqs(std::string_view bytes);
void DecodeSeqsInto(std::string_view bytes, std::vector<uint64_t>& out);

class TBtrStore;

// Which way a read of a key's entries runs from its probe, and whether an entry equal to the probe counts.
enum class TBtrDirection { Forward, Backward };
enum class TBtrProbe { Included, Excluded };
// Whether an open holds the file against every other open, of this process or another.
enum class TBtrOpenMode { Shared, Exclusive };

struct TBtrReadError : std::runtime_error {
    TBtrReadError(int status, const std::string& what) : std::runtime_error(what), Status(status) {}
    int Status;
};

// A committed record as a store gives it back: its fixed part, the length of its variable part
// and its insertion orders among duplicates (one per key when a key takes duplicates).
struct TBtrStoredRecord {
    std::string Fixed;
    uint32_t VarLength = 0;
    std::vector<uint64_t> Seqs;
};

// A record written by a commit: its whole image (fixed part followed by the variable part).
struct TBtrPut {
    uint32_t Pos = 0;
    std::string Data;
    std::vector<uint64_t> Seqs;
    // The committed record it replaces, when the engine knows it (nullopt: none), so that a store
    // moves the key entries without reading the old record back; journal replay does not know it.
    bool BeforeKnown = false;
    std::optional<TBtrStoredRecord> Before;
};

// What one commit does to one file.
struct TBtrFileChange {
    TBtrStore* Store = nullptr;
    std::vector<TBtrPut> Puts;
    std::vector<uint32_t> Deletes;
    // The committed records the deletes remove, in the same order, when the engine knows them
    // (empty: the store reads them back; journal replay does not know them).
    std::vector<TBtrStoredRecord> Deleted;
    TBtrMeta Meta;
};

// The first entry of one key value, with its record and variable part (Found false: no entry).
struct TBtrEqualRead {
    bool Found = false;
    uint32_t Pos = 0;
    TBtrStoredRecord Record;
    std::string Var;
};

class TBtrStore {
public:
    virtual ~TBtrStore() = default;
    // The create buffer the file was made with.
    virtual const std::string& Spec() const = 0;
    virtual TBtrMeta ReadMeta() = 0;
    // The highest position a record has, 0 when the file is empty.
    virtual uint32_t LastPos() = 0;
    // One record; false when no record is at the position.
    virtual bool ReadRecord(uint32_t pos, TBtrStoredRecord& out) = 0;
    // The variable part of one record.
    virtual bool ReadVariable(uint32_t pos, std::string& out) = 0;
    // Up to limit entries of key number `key` from the probe on, nearest first: at or after it
    // (forward) or at or before it, or strictly so when the probe is excluded. Fewer than limit: the
    // run reaches the end of the key. With records, each entry's record comes along, in the same
    // order, and with vars its variable part too.
    virtual void Scan(size_t key, const TBtrEntry& probe, TBtrDirection direction, TBtrProbe from, size_t limit,
                      std::vector<TBtrEntry>& out, std::vector<TBtrStoredRecord>* records = nullptr,
                      std::vector<std::string>* vars = nullptr) = 0;
    // For each encoded value of key number `key`, in order, the first entry that holds it in the
    // key's order, with its record. out gets one element per value; its buffers are filled again.
    virtual void ReadEqual(size_t key, const std::vector<std::string>& values, std::vector<TBtrEqualRead>& out);
    // Whether key number `key` holds the encoded value at a position that `counts` accepts; the
    // positions of the value's entries are offered one by one until one is accepted. A unique
    // key's check needs no more than this, which costs a store less than a read of a run.
    virtual bool AnyEqual(size_t key, std::string_view value, const std::function<bool(uint32_t pos)>& counts);
};

class TBtrBackend {
public:
    virtual ~TBtrBackend() = default;
    virtual bool Exists(const std::string& path) = 0;
    // Makes an empty file (replacing one that exists); an engine status.
    virtual int Create(const std::string& path, const std::string& spec) = 0;
    // 12 when missing, 85 when another process holds the file against this open.
    virtual int Open(const std::string& path, TBtrOpenMode mode, std::unique_ptr<TBtrStore>& out) = 0;
    // Applies the changes to their files as one atomic step. A backend may sync commits in groups:
    // a commit then survives a crash of the process at once and reaches stable storage at the
    // next sync of the journal (StartJournalSync) or Flush; no commit waits for the disk.
    virtual int Commit(std::vector<TBtrFileChange>& changes) = 0;
    // True while commits wait for a Flush.
    virtual bool FlushPending() const { return false; }
    // Brings the commits that wait onto stable storage, and the files up to date; an engine status.
    virtual int Flush() { return 0; }
    // One step of a Flush: one file whose group took its first commit before openedBefore, and
    // whose commits the synced journal (StartJournalSync) holds, takes in that group; false when
    // no such file was left, or it failed (a Flush then does the rest).
    bool EndOneGroup(std::chrono::steady_clock::time_point openedBefore);
    // The same step in three, so that the file's write holds no lock: Start, under the engine's
    // lock, picks the file and from then on holds the writes and that file (Busy); Wait writes
    // the group without the lock while calls on the other files go on; Finish, under the lock
    // again, lets the calls go and answers as EndOneGroup does. Null when no such file was left.
    class TGroupEnd {
    public:
        virtual ~TGroupEnd() = default;
        virtual void Wait() = 0;
    };
    virtual std::unique_ptr<TGroupEnd> StartGroupEnd(std::chrono::steady_clock::time_point openedBefore) {
        (void)openedBefore;
        return nullptr;
    }
    virtual bool FinishGroupEnd(TGroupEnd& end) {
        (void)end;
        return false;
    }
    // A sync of the commits that wait in three steps, so that no lock is held while the disk works:
    // Start and Finish under the engine's lock, Wait without it; the files may take the commits in
    // later. Null when nothing waits, or when the backend synced in Start.
    class TJournalSync {
    public:
        virtual ~TJournalSync() = default;
        virtual void Wait() = 0;
    };
    virtual std::unique_ptr<TJournalSync> StartJournalSync() {
        Flush();
        return nullptr;
    }
    virtual void FinishJournalSync(TJournalSync& sync) { (void)sync; }
    // A checkpoint of a folder's files that waits for the disk without the engine's lock: Step,
    // under the lock, answers whether a Wait (without it) and another Step follow. While it holds
    // the writes (WritesHeld), calls that may write wait; reads go on.
    class TCheckpointRun {
    public:
        virtual ~TCheckpointRun() = default;
        virtual bool Step() = 0;
        virtual void Wait() = 0;
    };
    // The engine that calls this runs the checkpoints that commits make due on a thread of its
    // own (StartCheckpoint); without it a commit checkpoints in its own call.
    virtual void RunCheckpointsApart() {}
    virtual bool CheckpointDue() const { return false; }
    // Null when none is due.
    virtual std::unique_ptr<TCheckpointRun> StartCheckpoint() { return nullptr; }
    virtual bool WritesHeld() const { return false; }
    // While a checkpoint runs, even once commits go on: no file may be opened or made.
    virtual bool FilesHeld() const { return false; }
    // The store that a checkpoint's wait or a group's end works on without the engine's lock: no
    // call may touch it until the next Step or FinishGroupEnd; null for none.
    virtual const TBtrStore* Busy() const { return nullptr; }
    // Closes a store; after the last store of a folder closes, each of its files stands alone.
    virtual void Close(std::unique_ptr<TBtrStore> store) = 0;
};

// Files kept in memory for as long as the backend lives.
class TBtrMemoryBackend : public TBtrBackend {
public:
    bool Exists(const std::string& path) override;
    int Create(const std::string& path, const std::string& spec) override;
    int Open(const std::string& path, TBtrOpenMode mode, std::unique_ptr<TBtrStore>& out) override;
    int Commit(std::vector<TBtrFileChange>& changes) override;
    void Close(std::unique_ptr<TBtrStore> store) override;

    struct TFile {
        std::string Spec;
        std::string Meta;
        struct TRec {
            std::string Fixed;
            std::string Var;
            std::string Seqs;
        };
        std::map<uint32_t, TRec> Records;
        std::vector<TBtrIndex> Keys;  // by key number
    };

private:
    std::map<std::string, std::shared_ptr<TFile>> FFiles;
};

}  // namespace Btr
