#pragma once
// The redo journal of one folder of table files. A commit that must survive a crash, or that
// touches several files, is written here before its changes reach the files; opening the folder
// again replays what the files lack. The journal belongs to the process that holds the folder.
//
// 1. The file is a header (magic, the run's generation, the proof below) and records (length,
//    checksum, number, payload) numbered 1, 2, ... in the order they were appended.
// 2. A run ends at a Reset, which puts a new header (a new generation) in place by renaming a
//    complete new file over the old one, synced before the rename, and syncs the folder after
//    it: a journal on disk always has a whole header.
// 3. The header's proof is the number of the last record known to be on stable storage. Each
//    sync writes the proof of the syncs before it, then syncs: the proof never names a record
//    that may not have reached the disk, and it reaches the disk with the records it follows.
// 4. A power cut may cut the records after the last sync short, leave them unwritten or leave
//    holes in them (a torn tail): records from the first bad one on that lie after the proof.
//    Recovery replays up to the tail and drops the tail without a word.
// 5. Anything else (a damaged header, a file too short for one, a bad or missing record at or
//    before the proof) is damage. A damaged journal is never replayed past the damage, emptied or
//    reset: it is moved aside (kDamagedName) and the folder is not opened, so nothing it held is
//    dropped without a word.
// 6. A commit that fails after its record was appended withdraws the record (CutBack to the mark
//    taken before the append), so that no replay brings back a commit reported as failed; the
//    owner's lock keeps any other record from being appended in between.
// 7. A checkpoint's run lets commits go on while the files reach the disk: the journal starts
//    its next run (as a Reset does) once the run it ends is linked under kOlderName, which stays
//    until no file needs it. Recovery replays the older run, then the journal's. A build that
//    knows one run alone ignores the older run, and a file that still depends on it refuses to
//    open there, its journal gone; a folder without an older run opens as before.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Btr {

class TBtrJournal {
public:
    static constexpr const char* kFileName = "RecMgr.jnl";
    // Where a damaged journal goes (with ".2", ".3" ... when the name is taken).
    static constexpr const char* kDamagedName = "RecMgr.jnl.damaged";
    // The run before the journal's while a checkpoint's files may still need it (7).
    static constexpr const char* kOlderName = "RecMgr.jnl.older";

    ~TBtrJournal();

    enum class TOpened { Existing, Made, Damaged, Failed };
    // Opens the folder's journal, made when missing; the caller holds the folder. Damaged: the
    // header is unsound (why says how), the journal is open only to be set aside. Failed: errno
    // says why the journal could not be opened or made.
    static TOpened Open(const std::string& dir, std::unique_ptr<TBtrJournal>& out, std::string& why);
    // The folder's older run, as Open opens the journal; Made (out stays empty): there is none.
    static TOpened OpenOlder(const std::string& dir, std::unique_ptr<TBtrJournal>& out, std::string& why);

    // 16 random bytes that name this run of the journal; a new run starts at each Reset.
    const std::string& Generation() const { return FGeneration; }

    struct TRecord {
        uint64_t Lsn = 0;
        std::string Payload;
    };
    struct TScan {
        std::vector<TRecord> Records;  // in order, up to a torn tail or the damage
        bool Torn = false;             // a torn tail follows them
        bool Damaged = false;          // a record at or before the proof is bad or missing
        std::string Why;
    };
    TScan Scan() const;
    // Numbers the records on after those of a scan of the journal as it was opened, so that a
    // sync before the replay covers them; the journal takes no record before its next Reset.
    void Continue(const TScan& scan) {
        if (!scan.Records.empty()) FNextLsn = scan.Records.back().Lsn + 1;
    }
    // Appends a record and returns its number (0 on failure); Sync puts it on stable storage.
    uint64_t Append(std::string_view payload);
    // Puts the records appended so far on stable storage.
    bool Sync();
    // A sync made without the owner's lock, in three steps: StartSync and Synced under the lock,
    // SyncTicket (on another thread) without it.
    struct TTicket {
        int Fd = -1;           // a duplicate of the journal's descriptor; the caller closes it
        uint64_t Proof = 0;    // what the header may say before the sync
        uint64_t Through = 0;  // the last record the sync covers
        uint64_t Cuts = 0;     // CutBacks and Resets before the sync started
        std::string Dir, Generation;
    };
    TTicket StartSync() const;
    static bool SyncTicket(const TTicket& ticket);
    void Synced(const TTicket& ticket);
    // The number of the last record known to be on stable storage.
    uint64_t SyncedThrough() const { return FSynced; }
    // The number of the last record appended (0 when none).
    uint64_t LastLsn() const { return FNextLsn - 1; }
    // Where the journal ends now, to cut it back to.
    struct TMark {
        uint64_t Size = 0;
        uint64_t NextLsn = 1;
    };
    TMark End() const { return TMark{FSize, FNextLsn}; }
    // Withdraws every record appended after the mark, of this run; false when the file cannot be
    // cut. The cut is synced when it can be, else by the next Sync.
    bool CutBack(const TMark& mark);
    // Empties the journal and starts a new run.
    bool Reset();
    // Starts a new run as Reset does, the run it ends kept as `older` under kOlderName; false
    // (the journal as it was) on failure.
    bool StartNextRun(std::unique_ptr<TBtrJournal>& older);
    // Deletes the file of an older run and syncs the folder, so that it stays deleted.
    bool Drop();
    // Deletes the journal file; the folder's files stand alone.
    void Remove();
    // Moves the journal file aside under kDamagedName; the path it has now, or empty on failure.
    std::string SetAside();
    const std::string& Path() const { return FPath; }
    uint64_t Size() const { return FSize; }

private:
    TBtrJournal() = default;
    TBtrJournal(const TBtrJournal&) = default;
    static TOpened OpenAt(const std::string& dir, const char* name, bool make, std::unique_ptr<TBtrJournal>& out,
                          std::string& why);
    // What holds of an open journal between calls: a whole header, records numbered on from it,
    // and no proof or sync beyond the last record.
    bool Sound() const;
    std::string FDir;
    std::string FPath;
    int FFd = -1;
    std::string FGeneration;
    uint64_t FSize = 0;
    uint64_t FNextLsn = 1;
    uint64_t FSynced = 0;  // the last record known on stable storage
    uint64_t FProven = 0;  // the highest proof written into the header in this run
    uint64_t FCuts = 0;
};

uint32_t Crc32(const void* data, size_t length, uint32_t crc = 0);

}  // namespace Btr
