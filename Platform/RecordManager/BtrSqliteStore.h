#pragma once
// A table file as an SQLite database under the table's own name. The folder's backend
// (BtrSqliteBackend) opens it, gives it each commit and keeps it in step with the journal.
//
// What a file holds and how it stays whole:
// 1. Tables: file (the create buffer, the file's id, its counters, and its journal mark: the
//    generation and number of the last journal record applied), rec (each record by position:
//    fixed part, variable part, insertion orders) and keyent (every key's entries, ordered by key
//    number, encoded key, insertion order, position). A commit changes rec and keyent together in
//    one SQLite transaction, so the two always agree; a file made before keyent existed gets it
//    built from rec once, when it is first opened.
// 2. A file that may lack a commit only the journal holds says so (user_version 1) before it takes
//    that commit, and names the journal's generation in its mark. Such a file opens only beside
//    that journal, or when a rebuild accepts the loss.

#include "BtrStore.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_file;

namespace Btr {

class TStmt;

// Whether a regular file is at path.
bool IsFile(const std::string& path);

class TBtrSqliteStore : public TBtrStore {
public:
    ~TBtrSqliteStore() override;

    // lockMode: LOCK_SH or LOCK_EX held on the file while it is open, 0 for none; cacheBytes: the
    // most SQLite's page cache of the file holds.
    static int Open(const std::string& path, int lockMode, size_t cacheBytes, std::unique_ptr<TBtrSqliteStore>& out);

    static int Create(const std::string& path, const std::string& spec);

    const std::string& Spec() const override { return FSpec; }

    TBtrMeta ReadMeta() override;

    uint32_t LastPos() override;

    bool ReadRecord(uint32_t pos, TBtrStoredRecord& out) override;

    void Scan(size_t key, const TBtrEntry& probe, TBtrDirection direction, TBtrProbe from, size_t limit,
              std::vector<TBtrEntry>& out, std::vector<TBtrStoredRecord>* records,
              std::vector<std::string>* vars) override;

    bool ReadVariable(uint32_t pos, std::string& out) override;

    // The values go to SQLite kEqualBatch at a time, each batch one statement: a search reads the
    // records of many keys, and a statement of its own for each costs more than its two look-ups.
    void ReadEqual(size_t key, const std::vector<std::string>& values, std::vector<TBtrEqualRead>& out) override;

    // An equality look-up: one descent of the key table, without the bounds, order and limit of a run.
    bool AnyEqual(size_t key, std::string_view value, const std::function<bool(uint32_t pos)>& counts) override;

    // One commit's changes to this file; lsn 0 leaves the journal mark. Alone it is one SQLite
    // transaction; grouped, it joins the file's open transaction, which CommitGroup ends at the
    // checkpoint, after the journal holding the commit is synced, so that no file is ahead of it.
    int Apply(const TBtrFileChange& change, const std::string& generation, uint64_t lsn, bool grouped = false);

    // Ends the open transaction of grouped commits (their journal must be synced first), or of reads.
    bool CommitGroup();

    // A commit's changes to this file wait in a savepoint of the file's group until every file of
    // the commit took them: Keep adds them to the group, Drop undoes them.
    int Hold();
    void Keep();
    void Drop();
    // The file's group ended without its commits (a commit's part failed, and the whole
    // transaction was rolled back): the file holds what it held before the group, and only the
    // journal has the group's commits.
    bool GroupLost() const { return FGroupLost; }
    void GroupRestored() { FGroupLost = false; }
    // An open group is an open transaction of the file (debug builds check it after each commit).
    void DebugCheckGroup() const;
    void SetGroupLost() { FGroupLost = true; }

    // True while the file may lack commits that only the journal of this generation holds.
    bool DependsOn(const std::string& generation) const { return FDependent && FGeneration == generation; }
    // A file that depends on a journal says so in its own header (user_version 1) before it
    // takes a commit that only that journal holds; its journal mark then names the journal.
    // lsn: the journal's record that names the file, on stable storage already.
    int MarkDependent(const std::string& generation, uint64_t lsn);
    // The file holds every commit it took and stands alone; grouped commits must have been committed.
    int MarkStandalone();
    bool Dependent() const { return FDependent; }

    // Moves everything into the database file itself, on stable storage; grouped commits must
    // have been committed.
    bool Checkpoint();

    // The same in steps, so that the disk's waits need no lock (the folder's checkpoint on the
    // engine's thread): SyncLog puts the write-ahead log on stable storage; Backfill, under the
    // lock, copies the log into the file without a sync; SyncFile syncs the file; EndCheckpoint,
    // under the lock, empties the log. SyncLog and SyncFile run beside reads of the file, never
    // beside a write: from Backfill until SyncFile succeeded the synced log is the only copy on
    // stable storage of what the file took, and the next write starts the log over.
    bool SyncLog();
    bool Backfill();
    bool SyncFile();
    bool EndCheckpoint();
    bool Unsynced() const { return FUnsynced; }
    // While the file's copy of its log is not yet on the disk, the group's pages stay in memory:
    // a page spilled to the log would start it over.
    void KeepGroupInMemory(bool keep);
    bool GroupOpen() const { return FGroupOpen; }
    // The log is in the file, on the disk by the next write: that write starts the log over, whose
    // new header SQLite would sync in the caller; the journal holds what the log would lose, so it
    // goes unsynced. Outside a transaction only (SQLite keeps its sync level for a transaction).
    void LogRestartsUnsynced();

    std::string Path;
    std::string Name;
    std::string FileId;
    std::string FGeneration;
    uint64_t FLsn = 0;

private:
    enum {
        kBegin,
        kBeginRead,
        kCommit,
        kDelete,
        kRecordCount,
        kDeleteRange,
        kMeta,
        kMark,
        kKeyDelete,
        kKeyCount,
        kKeyDeleteRange,
        kVar,
        kRecord,
        kLastPos,
        kDepend,
        kStandalone,
        kEqualPos,
        // Twelve reads of a key's run: forward or backward, inclusive or not, with records or
        // without, and with records, with their variable parts or without.
        kScan,
        kCount = kScan + 16
    };
    // A key entry that a commit removes or adds.
    struct TKeyRow {
        size_t K = 0;
        std::string Key;
        int64_t Seq = 0;
        uint32_t Pos = 0;
    };
    // The first Count rows are a commit's; the rest keep their buffers for the next commit.
    struct TKeyRows {
        std::vector<TKeyRow> Rows;
        size_t Count = 0;
        void Clear() { Count = 0; }
        void Add(size_t k, const TBtrEntry& e, uint32_t pos);
        std::span<const TKeyRow> View() const { return {Rows.data(), Count}; }
    };
    // Kinds of rows a commit writes.
    enum { kRowsKeyAdd, kRowsRecordPut, kRowKinds };
    TBtrSqliteStore() = default;

    [[noreturn]] void Fail(const char* what) const;

    bool Setup(size_t cacheBytes);

    // A file made before keys were kept on disk gets its key table once, built from its records.
    bool AddKeysIfMissing();

    static bool AddEntry(TStmt& add, size_t key, const TBtrEntry& e);

    // The key entries that take the key table from the record now at pos (known: given as before,
    // nullptr for none; else read back) to its new image (nullptr: deleted), added to the commit's
    // removals and additions; entries that stay the same are left alone.
    bool Reindex(uint32_t pos, const TBtrPut* put, bool known, const TBtrStoredRecord* before);

    // A statement that writes rows of one kind, rows at a time; made when first needed.
    TStmt* RowStmt(int kind, size_t rows);

    // Writes n rows in runs of the sizes statements are made for, largest first: bind(q, row, at)
    // binds one row's four values from parameter at + 1 on.
    template <typename F>
    bool WriteRows(int kind, size_t n, F bind);

    // Binds the bounds lo and hi of a run of one key number's entries.
    static TStmt& BindRun(TStmt& q, const TKeyRow& lo, const TKeyRow& hi);

    static bool Less(const TKeyRow& a, const TKeyRow& b);

    // Entries removed from keyent: the n entries of a key number that are every entry of the key
    // between the lowest and the highest of them go in one range delete (the key holds each of
    // them, so counting that run, no further than n + 1, tells); others go one by one, as a
    // delete of a list of row values in one statement would find them by the key number alone
    // (SQLite looks such a list up by its first column).
    bool WriteKeyRows();

    bool WriteRecordRows(const TBtrFileChange& change);

    TStmt& Stmt(int i);

    // Reads outside a group of commits share one SQLite read transaction, opened by the first of
    // them and left open until the file writes, checkpoints, ends its groups or closes: the file
    // alone changes the database (one process holds it), so the reads see what a transaction of
    // their own would, without starting one (and a stat call of the file) each time.
    void BeginRead();
    void EndRead();

    // Values the statement of ReadEqual takes at once; the ones a batch leaves over stay NULL,
    // which equals no key.
    static constexpr size_t kEqualBatch = 32;
    // ?1 the key number, ?2.. the values; each value's first entry by insertion order and position.
    static std::string EqualManySql();

    // which: 0 forward from the probe on, 1 forward after it, 2 backward from it, 3 backward before
    // it; plus 4 with each entry's record (the key table leads, each record found by position),
    // plus 8 with the record's variable part as well.
    static std::string ScanSql(int which);

    // One transaction that sets the journal mark (no commit of it applied yet) and the header's word.
    int SetMark(const std::string& generation, bool dependent);

    TStmt& Held(std::unique_ptr<TStmt>& stmt, const char* sql);

    // Called after a failure inside the group: when the transaction is gone, the file's journal
    // mark is read back, as the file has it now.
    void NoteGroupEnded();
    // Begins the transaction of grouped commits unless it is open; false when it cannot.
    bool OpenGroup();
    void ReadMark();

    struct THeldMark {
        std::string Meta;
        std::string Generation;
        uint64_t Lsn = 0;
    };

    // The file behind SQLite's handle of the database (SQLITE_FCNTL_FILE_POINTER) or of its log.
    sqlite3_file* FileOf(int control) const;

    sqlite3* FDb = nullptr;
    // A sync of the file after Backfill failed: the log must not be emptied or started over.
    bool FUnsynced = false;
    // LogRestartsUnsynced: synchronous is OFF until the log's next write.
    bool FLogRestart = false;
    // The log's next write happened, or a checkpoint comes, which syncs as NORMAL does.
    void EndLogRestart();
    bool FGroupOpen = false;
    bool FGroupLost = false;
    std::unique_ptr<TStmt> FHold, FKeep;  // the savepoint of a commit held
    THeldMark FHeldMark;
    bool FReadOpen = false;
    bool FDependent = false;
    int FLockFd = -1;
    std::vector<std::unique_ptr<TStmt>> FStmts;
    std::unique_ptr<TStmt> FEqualMany;  // made at the first ReadEqual
    std::string FSpec;
    TBtrFileSpec FFileSpec;
    std::string FMetaBytes;
    size_t FFixedLength = 0;
    // Buffers of Reindex, kept from one record to the next.
    TBtrStoredRecord FBefore;
    TBtrEntry FEntryBefore, FEntryAfter;
    TKeyRows FKeyDeletes, FKeyAdds;
    std::vector<std::string> FSeqs;
    // Statements that write rows a run at a time, by kind and run size.
    static constexpr size_t kRowRuns[] = {1, 4, 16, 64};
    static constexpr size_t kRowRunsLargestFirst[] = {64, 16, 4, 1};
    std::unique_ptr<TStmt> FRowStmts[kRowKinds][std::size(kRowRuns)];
    // Removals of at least this many entries of one key, or records, try one range delete first.
    static constexpr size_t kRangeRows = 8;
};

}  // namespace Btr
