/*
 * Keeps one table file as a SQLite database: the records, one ordered table with every key's
 * entries, and a single row with the spec, the id, the meta and the journal mark (generation and
 * record number). Opening a store reads that row into memory and prepares the statements. Applying
 * a change first works out which key entries differ, then writes records, entries and mark in one
 * transaction, either its own or the open group's. Reads share a transaction that stays open
 * between them, and whatever writes or checkpoints must end it first. When SQLite rolls a group
 * back, the store counts as having lost commits and refuses reads.
 */
#include "BtrSqliteStore.h"

#include "BtrCall.h"
#include "BtrDiskFaults.h"
#include "BtrKeys.h"
#include "BtrSyncLog.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <span>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace Btr {

namespace {

// Every key's entries in one ordered table: the key number, the encoded key (whose byte order is
// the key's order), the insertion order among duplicates and the position.
#define KEY_SCHEMA                                                                                           \
    "CREATE TABLE keyent(k INTEGER NOT NULL, key BLOB NOT NULL, seq INTEGER NOT NULL, pos INTEGER NOT NULL," \
    " PRIMARY KEY(k, key, seq, pos)) WITHOUT ROWID;"

// The CHECK keeps the table file at one row, so every statement on it can say id = 1. The columns
// gen and lsn are the mark, written in the same transaction as the data it speaks for. In rec the
// position is SQLite's own row number, so a lookup or a range by position needs no other index.
const char* const kSchema =
    "CREATE TABLE file(id INTEGER PRIMARY KEY CHECK (id = 1), spec BLOB NOT NULL, fileid BLOB NOT NULL,"
    " meta BLOB NOT NULL, gen BLOB NOT NULL, lsn INTEGER NOT NULL);"
    "CREATE TABLE rec(pos INTEGER PRIMARY KEY, fixed BLOB NOT NULL, var BLOB NOT NULL, seqs BLOB NOT NULL);" KEY_SCHEMA;

std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Reads the connection's latest error, so it has to be called before another statement replaces
// that error; Apply and SetMark take it before they roll back. Without a connection the result is
// an I/O error.
int StatusOf(sqlite3* db) {
    int rc = db ? sqlite3_errcode(db) : SQLITE_CANTOPEN;
    if (rc == SQLITE_FULL) return BTR_ST_DISK_FULL;
    return BTR_ST_IO_ERROR;
}

// Counting every allocation takes a global mutex around each of SQLite's mallocs and frees, and
// nothing in the process reads the counts. Set as the library loads, before SQLite starts; should
// SQLite have started already, the call is refused and changes nothing.
[[maybe_unused]] const int kMemoryCountsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// Insertion orders are below 2^63; a probe's "after every order" maps to the largest stored value.
int64_t StoredSeq(uint64_t seq) { return seq > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(seq); }

}  // namespace

// Follows symbolic links; a path that does not exist or names a folder gives false.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A prepared statement, made once per store; outside the anonymous namespace, as the store's members
// have this type.
class TStmt {
public:
    TStmt() = default;
    TStmt(const TStmt&) = delete;
    TStmt& operator=(const TStmt&) = delete;
    // Finalizing a null statement does nothing, so one that was never prepared, or failed to
    // prepare, can be destroyed like the others.
    ~TStmt() { sqlite3_finalize(FStmt); }
    bool Prepare(sqlite3* db, const char* sql) {
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &FStmt, nullptr) == SQLITE_OK;
    }
    sqlite3_stmt* operator*() const { return FStmt; }
    // SQLITE_STATIC means SQLite keeps the pointer and copies nothing: the bytes must stay where
    // they are until the statement has run and its bindings are cleared. A null pointer would bind
    // NULL, which the NOT NULL columns refuse, while an empty string with a real pointer binds an
    // empty blob.
    void Blob(int i, std::string_view v) { sqlite3_bind_blob(FStmt, i, v.data(), int(v.size()), SQLITE_STATIC); }
    void Int(int i, int64_t v) { sqlite3_bind_int64(FStmt, i, v); }
    int Step() { return sqlite3_step(FStmt); }
    // Runs a statement that returns no rows.
    bool Run() {
        // The result is taken from the step before the reset. Clearing the bindings drops the
        // pointers that Blob left in the statement, so the caller may free or change its buffers
        // once this returns.
        int rc = sqlite3_step(FStmt);
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
        return rc == SQLITE_DONE;
    }
    void Reset() {
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
    }
    // The view points into SQLite's memory and holds only until the next step or reset, so callers
    // copy or decode it at once. SQLite gives a null pointer for an empty blob, which becomes an
    // empty view here.
    std::string_view ColumnBlob(int i) const {
        auto p = static_cast<const char*>(sqlite3_column_blob(FStmt, i));
        return std::string_view(p ? p : "", size_t(sqlite3_column_bytes(FStmt, i)));
    }

private:
    sqlite3_stmt* FStmt = nullptr;
};

// Rows keep their string buffers from one commit to the next, and Count says how many belong to
// the present one; those beyond it are left over. Adding may move the rows, so pointers to them
// may be taken only once all are added.
void TBtrSqliteStore::TKeyRows::Add(size_t k, const TBtrEntry& e, uint32_t pos) {
    if (Count == Rows.size()) Rows.emplace_back();
    TKeyRow& r = Rows[Count++];
    r.K = k;
    r.Key.assign(e.Key);
    r.Seq = StoredSeq(e.Seq);
    r.Pos = pos;
}

// The read transaction ends first because that needs a prepared statement. All statements go
// before the connection, which sqlite3_close_v2 would otherwise keep alive, with its locks, until
// the last one is finalized. A group still open is not committed here: closing rolls it back.
TBtrSqliteStore::~TBtrSqliteStore() {
    EndRead();
    FStmts.clear();
    FHold.reset();
    FKeep.reset();
    FEqualMany.reset();
    for (auto& kind : FRowStmts)
        for (auto& stmt : kind) stmt.reset();
    if (FDb) sqlite3_close_v2(FDb);
    // Closing the lock descriptor only after SQLite has let go keeps SQLite's own locks intact.
    if (FLockFd >= 0) ::close(FLockFd);
}

// Sets out only on success; on each early return the store's destructor closes whatever was opened
// so far. A lockMode of 0 takes no lock on the file.
int TBtrSqliteStore::Open(const std::string& path, int lockMode, size_t cacheBytes,
                          std::unique_ptr<TBtrSqliteStore>& out) {
    if (!IsFile(path)) return BTR_ST_FILE_NOT_FOUND;
    std::unique_ptr<TBtrSqliteStore> s(new TBtrSqliteStore());
    s->Path = path;
    s->Name = NameOf(path);
    if (lockMode) {
        // This descriptor is opened before SQLite's and stays open as long as the store. POSIX
        // drops all of a process's record locks on a file when any of its descriptors for that
        // file closes, so closing this one midway would take SQLite's locks away.
        s->FLockFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (s->FLockFd < 0) return errno == ENOENT ? BTR_ST_FILE_NOT_FOUND : BTR_ST_ACCESS_DENIED;
        // LOCK_NB makes a lock held elsewhere fail at once instead of waiting for it.
        if (::flock(s->FLockFd, lockMode | LOCK_NB) != 0) return BTR_ST_FILE_LOCKED;
    }
    // NOMUTEX leaves out SQLite's own locking of the connection, so calls on one store must be
    // serialised from outside. Without the CREATE flag, a file that vanished since the check above
    // is an error and not a new empty database.
    if (sqlite3_open_v2(path.c_str(), &s->FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, FaultVfsName()) !=
        SQLITE_OK)
        return BTR_ST_ACCESS_DENIED;
    if (!s->Setup(cacheBytes)) {
        // Another process's connection that holds the file keeps SQLite from reading it.
        const int rc = sqlite3_errcode(s->FDb);
        // Setup can also fail with no SQLite error behind it, for instance on a spec that does not
        // parse; that ends as an I/O error too.
        return rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? BTR_ST_FILE_LOCKED : BTR_ST_IO_ERROR;
    }
    out = std::move(s);
    return BTR_ST_SUCCESS;
}

// Replaces whatever stood at the path. The side files go as well, since SQLite could take a log or
// journal left by the old file for the new one's. The schema and the only row are written in one
// transaction, so a crash leaves no table file with half of its tables.
int TBtrSqliteStore::Create(const std::string& path, const std::string& spec) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
    // A table file may hold a user's mail: it is the user's alone, and SQLite gives its -wal and
    // -shm files the same mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return BTR_ST_CREATE_IO_ERROR;
    ::close(fd);
    sqlite3* db = nullptr;
    int status = BTR_ST_SUCCESS;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        FaultVfsName()) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        status = BTR_ST_CREATE_IO_ERROR;
    } else {
        TStmt ins;
        // The fresh id lets a replay tell this file from an earlier one of the same name, whose
        // journal records must not be applied to it. The empty generation and record number 0 mean
        // that no journal record has reached it yet.
        std::string id = RandomId();
        std::string meta = TBtrMeta().Encode();
        if (!ins.Prepare(db, "INSERT INTO file(id, spec, fileid, meta, gen, lsn) VALUES(1, ?, ?, ?, x'', 0)"))
            status = BTR_ST_CREATE_IO_ERROR;
        else {
            ins.Blob(1, spec);
            ins.Blob(2, id);
            ins.Blob(3, meta);
            if (!ins.Run() || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                status = BTR_ST_CREATE_IO_ERROR;
        }
    }
    sqlite3_close_v2(db);
    // A file that could not be filled is removed, so that a later open does not find a database
    // without its tables. The connection is closed before that, which also rolls back an
    // unfinished transaction.
    if (status != BTR_ST_SUCCESS) ::unlink(path.c_str());
    return status;
}

// Decodes the bytes kept in memory and does not touch the database. Within an open group they
// already include the group's commits.
TBtrMeta TBtrSqliteStore::ReadMeta() {
    TBtrMeta meta;
    TBtrMeta::Decode(FMetaBytes, meta);
    return meta;
}

uint32_t TBtrSqliteStore::LastPos() {
    BeginRead();
    TStmt& q = Stmt(kLastPos);
    const int rc = q.Step();
    // The query gives 0 for a table without records, so it returns a row in every case and
    // anything else is a failed read. The value is fetched before the reset, which ends the row.
    const uint32_t pos = rc == SQLITE_ROW ? uint32_t(sqlite3_column_int64(*q, 0)) : 0;
    q.Reset();
    if (rc != SQLITE_ROW) Fail("the last position");
    return pos;
}

// False means that there is no such record or that its fixed part has the wrong length; a failed
// read throws instead. Only the length of the variable part is fetched; ReadVariable brings the
// bytes.
bool TBtrSqliteStore::ReadRecord(uint32_t pos, TBtrStoredRecord& out) {
    BeginRead();
    TStmt& q = Stmt(kRecord);
    q.Int(1, pos);
    const int rc = q.Step();
    if (rc == SQLITE_ROW) {
        out.Fixed.assign(q.ColumnBlob(0));
        out.VarLength = uint32_t(sqlite3_column_int64(*q, 1));
        DecodeSeqsInto(q.ColumnBlob(2), out.Seqs);
    }
    q.Reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("a record");
    // A fixed part of another length is not a record of this file.
    return rc == SQLITE_ROW && out.Fixed.size() == FFixedLength;
}

void TBtrSqliteStore::Scan(size_t key, const TBtrEntry& probe, TBtrDirection direction, TBtrProbe from, size_t limit,
                           std::vector<TBtrEntry>& out, std::vector<TBtrStoredRecord>* records,
                           std::vector<std::string>* vars) {
    BeginRead();
    size_t n = 0;
    // Variable parts come from the joined record, so without records there is no statement that
    // could fetch them.
    if (!records) vars = nullptr;
    // The statement number is built from bits that ScanSql takes apart again: 1 leaves out the
    // probe itself, 2 goes backward, 4 joins the records, 8 adds their variable parts. A backward
    // scan past the probe with records is 2 + 1 + 4 = 7, which becomes a "<" comparison in
    // descending order with the join.
    const int which = (direction == TBtrDirection::Forward ? 0 : 2) + (from == TBtrProbe::Included ? 0 : 1) +
                      (records ? 4 : 0) + (vars ? 8 : 0);
    TStmt& q = Stmt(kScan + which);
    q.Int(1, int64_t(key));
    q.Blob(2, probe.Key);
    q.Int(3, StoredSeq(probe.Seq));
    q.Int(4, probe.Pos);
    q.Int(5, int64_t(limit));
    int rc;
    // Elements of earlier reads are filled again, so that their buffers serve once more.
    while ((rc = q.Step()) == SQLITE_ROW) {
        if (out.size() <= n) out.resize(n + 1);
        TBtrEntry& e = out[n];
        e.Key.assign(q.ColumnBlob(0));
        e.Seq = uint64_t(sqlite3_column_int64(*q, 1));
        e.Pos = uint32_t(sqlite3_column_int64(*q, 2));
        if (records) {
            if (records->size() <= n) records->resize(n + 1);
            TBtrStoredRecord& r = (*records)[n];
            r.Fixed.assign(q.ColumnBlob(3));
            r.VarLength = uint32_t(sqlite3_column_int64(*q, 4));
            DecodeSeqsInto(q.ColumnBlob(5), r.Seqs);
        }
        if (vars) {
            if (vars->size() <= n) vars->resize(n + 1);
            (*vars)[n].assign(q.ColumnBlob(6));
        }
        ++n;
    }
    // Cuts off what an earlier, longer read left behind: with ten old elements and three rows
    // found, three remain. Before this line the vectors may still end in stale entries.
    out.resize(n);
    if (records) records->resize(n);
    if (vars) vars->resize(n);
    q.Reset();
    if (rc != SQLITE_DONE) Fail("a key");
}

bool TBtrSqliteStore::ReadVariable(uint32_t pos, std::string& out) {
    BeginRead();
    TStmt& q = Stmt(kVar);
    q.Int(1, pos);
    const int rc = q.Step();
    if (rc == SQLITE_ROW) out.assign(q.ColumnBlob(0));
    q.Reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("a variable part");
    return rc == SQLITE_ROW;
}

void TBtrSqliteStore::ReadEqual(size_t key, const std::vector<std::string>& values, std::vector<TBtrEqualRead>& out) {
    BeginRead();
    out.resize(values.size());
    // Elements are reused with their old contents, so Found alone says whether the rest of one is
    // valid. The result at an index belongs to the value at the same index.
    for (TBtrEqualRead& read : out) read.Found = false;
    if (!FEqualMany) {
        FEqualMany = std::make_unique<TStmt>();
        [[maybe_unused]] const bool prepared = FEqualMany->Prepare(FDb, EqualManySql().c_str());
        assert(prepared);
    }
    TStmt& q = *FEqualMany;
    for (size_t first = 0; first < values.size(); first += kEqualBatch) {
        const size_t n = std::min(kEqualBatch, values.size() - first);
        q.Int(1, int64_t(key));
        // Parameter 1 is the key number, so value i of the batch goes to i + 2. A short last batch
        // leaves the remaining parameters NULL, since Reset cleared them, and NULL equals no key:
        // were the batch 4, six values would run as 4 and 2, and the second run would have
        // parameters 4 and 5 empty.
        for (size_t i = 0; i < n; ++i) q.Blob(int(i) + 2, values[first + i]);
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) {
            const auto i = size_t(sqlite3_column_int64(*q, 0));
            if (i >= n) continue;
            TBtrEqualRead& read = out[first + i];
            read.Record.Fixed.assign(q.ColumnBlob(2));
            // A fixed part of another length is not a record of this file.
            read.Found = read.Record.Fixed.size() == FFixedLength;
            read.Pos = uint32_t(sqlite3_column_int64(*q, 1));
            read.Record.VarLength = uint32_t(sqlite3_column_int64(*q, 3));
            DecodeSeqsInto(q.ColumnBlob(4), read.Record.Seqs);
            read.Var.assign(q.ColumnBlob(5));
        }
        q.Reset();
        if (rc != SQLITE_DONE) Fail("records by key");
    }
}

// Offers the positions that hold this key value one at a time and stops at the first that the
// callback accepts. The callback runs while the statement is midway through its rows, so it must
// not call AnyEqual on the same store, which would use the same statement.
bool TBtrSqliteStore::AnyEqual(size_t key, std::string_view value, const std::function<bool(uint32_t pos)>& counts) {
    BeginRead();
    TStmt& q = Stmt(kEqualPos);
    q.Int(1, int64_t(key));
    q.Blob(2, value);
    int rc = SQLITE_DONE;
    bool accepted = false;
    while (!accepted && (rc = q.Step()) == SQLITE_ROW) accepted = counts(uint32_t(sqlite3_column_int64(*q, 0)));
    q.Reset();
    // After an acceptance the last step returned a row and not the end, so only a search that ran
    // out is checked for an error.
    if (!accepted && rc != SQLITE_DONE) Fail("a key");
    return accepted;
}

// Applies one commit's part for this file, all or nothing. An lsn of 0 means that no journal
// record stands behind the change: the meta is written and the mark stays as it was. Ungrouped, it
// first commits any open group, because SQLite's transactions do not nest.
int TBtrSqliteStore::Apply(const TBtrFileChange& change, const std::string& generation, uint64_t lsn, bool grouped) {
    EndRead();
    // A grouped commit has no savepoint of its own, which would copy every page that the commit
    // changes and the group changed before: a failure rolls back the whole group instead, and
    // the journal gives the file its commits again (TBtrSqliteBackend::Undo).
    if (grouped ? !OpenGroup() : (!CommitGroup() || !Stmt(kBegin).Run())) return StatusOf(FDb);
    // The commit's rows go to SQLite a run at a time: the records, then every key entry it
    // removes and every one it adds, whose pages the next reads of the keys find in the cache.
    // Positions are unique within a commit, so no row depends on another row's write.
    FKeyDeletes.Clear();
    FKeyAdds.Clear();
    bool ok = true;
    // Old records that came with the change are used only if there is one for each delete;
    // otherwise Reindex reads them from the file. These loops only collect key entries and must
    // run before WriteRecordRows, which overwrites the old records they may need.
    const bool deletedKnown = change.Deleted.size() == change.Deletes.size();
    for (size_t i = 0; ok && i < change.Deletes.size(); ++i)
        ok = Reindex(change.Deletes[i], nullptr, deletedKnown, deletedKnown ? &change.Deleted[i] : nullptr);
    for (size_t i = 0; ok && i < change.Puts.size(); ++i) {
        const TBtrPut& put = change.Puts[i];
        // A put shorter than the fixed part fails the whole commit; WriteRecordRows relies on this
        // when it splits the data.
        ok = put.Data.size() >= FFixedLength &&
             Reindex(put.Pos, &put, put.BeforeKnown, put.Before ? &*put.Before : nullptr);
    }
    ok = ok && WriteRecordRows(change);
    ok = ok && WriteKeyRows();
    std::string meta = change.Meta.Encode();
    if (ok) {
        // The mark goes into the same transaction as the rows, so the file never claims a record
        // it lacks or hides one it has. Replay decides by it what to skip.
        TStmt& m = Stmt(lsn ? kMark : kMeta);
        m.Blob(1, meta);
        if (lsn) {
            m.Blob(2, generation);
            m.Int(3, int64_t(lsn));
        }
        ok = m.Run();
    }
    if (!ok || (!grouped && !Stmt(kCommit).Run())) {
        int status = StatusOf(FDb);
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        // The rollback above ended the whole group, earlier commits included, so the store must
        // now count as having lost them.
        if (grouped) NoteGroupEnded();
        return status;
    }
    // The copies in memory change only once nothing can fail any more. In a group they run ahead
    // of what is committed in the file, which is why a lost group reads them back.
    FMetaBytes = std::move(meta);
    if (lsn) {
        FGeneration = generation;
        FLsn = lsn;
    }
    if (!grouped) {
        EndLogRestart();
        LogSync(TSyncEvent::FileCommit, Path, FGeneration, FLsn);
    }
    return BTR_ST_SUCCESS;
}

bool TBtrSqliteStore::CommitGroup() {
    EndRead();
    if (!FGroupOpen) return true;
    // A failed COMMIT may leave the transaction open or may have rolled it back. NoteGroupEnded
    // tells the two apart, and the group counts as lost only in the second case.
    if (!Stmt(kCommit).Run()) {
        NoteGroupEnded();
        return false;
    }
    FGroupOpen = false;
    EndLogRestart();
    LogSync(TSyncEvent::FileCommit, Path, FGeneration, FLsn);
    return true;
}

bool TBtrSqliteStore::OpenGroup() {
    if (FGroupOpen) return true;
    FGroupOpen = Stmt(kBegin).Run();
    return FGroupOpen;
}

// Starts a commit that may still have to be undone: a savepoint inside the group, then Apply, then
// either Keep or Drop.
int TBtrSqliteStore::Hold() {
    EndRead();
    if (!OpenGroup()) return StatusOf(FDb);
    if (!Held(FHold, "SAVEPOINT held").Run()) {
        NoteGroupEnded();
        return StatusOf(FDb);
    }
    // Rolling back to the savepoint restores the database but not these copies in memory, which
    // Apply moves ahead, so Drop needs them as they were before the commit.
    FHeldMark = {FMetaBytes, FGeneration, FLsn};
    return BTR_ST_SUCCESS;
}

void TBtrSqliteStore::Keep() {
    // Releasing a savepoint within a transaction writes nothing, so it cannot fail.
    [[maybe_unused]] const bool released = Held(FKeep, "RELEASE held").Run();
    assert(released);
}

// Undoes the held commit and leaves the group's earlier ones in place if the transaction survived.
// ROLLBACK TO keeps the savepoint itself, hence the RELEASE after it.
void TBtrSqliteStore::Drop() {
    FMetaBytes = std::move(FHeldMark.Meta);
    FGeneration = std::move(FHeldMark.Generation);
    FLsn = FHeldMark.Lsn;
    if (FGroupOpen && !sqlite3_get_autocommit(FDb))
        sqlite3_exec(FDb, "ROLLBACK TO held; RELEASE held", nullptr, nullptr, nullptr);
    NoteGroupEnded();
    // If the transaction is gone, the mark restored above is too new. Say the file has record 40,
    // its group reached 43 and record 44 fails: Hold saved 43, but the file is back at 40. Reading
    // the mark again gives 40, so that records 41 to 43 are given to it once more.
    if (FGroupLost) ReadMark();
}

// While a group counts as open, SQLite must be inside a transaction, that is, out of autocommit
// mode.
void TBtrSqliteStore::DebugCheckGroup() const { assert(!FGroupOpen || !sqlite3_get_autocommit(FDb)); }

// Binds the file to a journal generation with record number 0, below every record of it. The lsn
// passed in only goes to the sync log and is not stored.
int TBtrSqliteStore::MarkDependent(const std::string& generation, uint64_t lsn) {
    if (FGroupOpen) return BTR_ST_IO_ERROR;  // a group opens only once the file is marked
    const int status = SetMark(generation, true);
    if (status == BTR_ST_SUCCESS) LogSync(TSyncEvent::FileDependent, Path, generation, lsn);
    return status;
}

int TBtrSqliteStore::MarkStandalone() {
    // A file that lost its group still needs commits from the journal; cutting the tie now would
    // make them unreachable.
    if (FGroupLost) return BTR_ST_IO_ERROR;
    if (!FDependent) return BTR_ST_SUCCESS;
    if (!CommitGroup()) return StatusOf(FDb);
    return SetMark(std::string(), false);
}

// Copies the log into the file and empties it in one call. SQLite refuses this while the
// connection has a transaction open, so the read transaction is ended here and a group must have
// been committed before.
bool TBtrSqliteStore::Checkpoint() {
    EndRead();
    EndLogRestart();
    // Pages that Backfill copied but nobody synced exist durably only in the log, so the log must
    // not be emptied before SyncFile has succeeded.
    if (FUnsynced) return false;
    if (sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
        return false;
    LogSync(TSyncEvent::FileCheckpoint, Path);
    return true;
}

sqlite3_file* TBtrSqliteStore::FileOf(int control) const {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(FDb, "main", control, &file) != SQLITE_OK || !file || !file->pMethods) return nullptr;
    return file;
}

namespace {

// A sync through the file's own methods (and so through the file system of the disk faults),
// which touches none of the connection's state.
bool SyncThrough(sqlite3_file* file) { return !file || file->pMethods->xSync(file, SQLITE_SYNC_NORMAL) == SQLITE_OK; }

}  // namespace

// First of four steps that split a checkpoint: SyncLog, Backfill, SyncFile, EndCheckpoint. The log
// must be on the disk before its pages overwrite the file's, or a power loss midway could leave
// neither copy whole. A log that SQLite has not opened counts as synced.
bool TBtrSqliteStore::SyncLog() { return SyncThrough(FileOf(SQLITE_FCNTL_JOURNAL_POINTER)); }

bool TBtrSqliteStore::Backfill() {
    EndRead();
    EndLogRestart();
    if (FUnsynced) return false;
    // Without syncs the checkpoint only copies; the log was synced before, the file is after.
    int logged = 0, copied = 0;
    // SQLite does not change this setting inside a transaction, which is one reason why the read
    // transaction ends first. The setting is put back even if the copy fails, so that later
    // commits do not run without syncs.
    bool ok = sqlite3_exec(FDb, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) == SQLITE_OK;
    const bool restored = sqlite3_exec(FDb, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Once copied, the file must reach the disk before the log can go.
    if (ok && copied > 0) FUnsynced = true;
    // A passive checkpoint may stop early without an error, so the two counts are compared: 120
    // frames logged and 120 copied is complete, 100 copied is not.
    return ok && restored && logged == copied;
}

bool TBtrSqliteStore::SyncFile() {
    if (!SyncThrough(FileOf(SQLITE_FCNTL_FILE_POINTER))) return false;
    // Cleared only after the sync succeeded; after a failure Checkpoint and Backfill keep
    // refusing, and the log stays.
    FUnsynced = false;
    LogSync(TSyncEvent::FileCheckpoint, Path);
    return true;
}

bool TBtrSqliteStore::EndCheckpoint() {
    // Everything is copied and synced, so the checkpoint only empties the log.
    EndRead();
    EndLogRestart();
    return sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

// With spilling off, SQLite holds a transaction's changed pages in memory until it commits, even
// beyond the cache size, instead of writing some to the log early.
void TBtrSqliteStore::KeepGroupInMemory(bool keep) {
    sqlite3_exec(FDb, keep ? "PRAGMA cache_spill=OFF" : "PRAGMA cache_spill=ON", nullptr, nullptr, nullptr);
}

// In WAL mode with NORMAL, SQLite syncs when it starts the log over, which would make the next
// commit wait for the disk. This turns syncs off for that one commit; Apply, CommitGroup and
// SetMark turn them on again after theirs.
void TBtrSqliteStore::LogRestartsUnsynced() {
    if (FLogRestart) return;
    FLogRestart = sqlite3_exec(FDb, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Has to run outside a transaction, so callers put it after the COMMIT. The checkpoint steps call
// it before they start, so that no syncs are still turned off from an earlier restart.
void TBtrSqliteStore::EndLogRestart() {
    if (!FLogRestart) return;
    FLogRestart = false;
    sqlite3_exec(FDb, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
}

void TBtrSqliteStore::Fail(const char* what) const {
    // Pages that do not hold together are damage, which no retry mends: it has a status of its
    // own, so that the catalog says so instead of reporting an I/O error.
    const int rc = sqlite3_errcode(FDb) & 0xff;
    const int status = rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB ? BTR_ST_NOT_MKDE_FILE : StatusOf(FDb);
    throw TBtrReadError(status, std::string("cannot read ") + what + " of " + Path + ": " + sqlite3_errmsg(FDb));
}

bool TBtrSqliteStore::Setup(size_t cacheBytes) {
    // The folder is held by one process, so SQLite may keep its locks for the whole session
    // and needs no shared-memory file; the redo journal covers what NORMAL leaves unsynced.
    // A held commit's savepoint keeps its undo pages in memory instead of a temporary file
    // written for every commit. The log is copied into the file only at the folder's
    // checkpoint, never by SQLite at a commit, whose syncs would keep the engine's lock.
    const std::string pragmas =
        "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        " PRAGMA wal_autocheckpoint=0; PRAGMA temp_store=MEMORY;"
        " PRAGMA cache_size=-" +
        std::to_string(std::max<size_t>(cacheBytes / 1024, 64)) + ";";
    // A negative cache_size counts KiB: 8 MiB becomes -8192, and the least is 64 KiB. Exclusive
    // locking is set before WAL is first used, as only then does SQLite do without the
    // shared-memory file.
    if (sqlite3_exec(FDb, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    TStmt head;
    if (!head.Prepare(FDb, "SELECT spec, fileid, meta, gen, lsn FROM file WHERE id = 1") || head.Step() != SQLITE_ROW)
        return false;
    FSpec.assign(head.ColumnBlob(0));
    FileId.assign(head.ColumnBlob(1));
    FMetaBytes.assign(head.ColumnBlob(2));
    FGeneration.assign(head.ColumnBlob(3));
    FLsn = uint64_t(sqlite3_column_int64(*head, 4));
    head.Reset();
    if (TBtrFileSpec::Parse(FSpec, FFileSpec) != BTR_ST_SUCCESS) return false;
    FFixedLength = FFileSpec.RecordLength;
    // Must come before the statements below are prepared, since those on keyent do not compile
    // without the table.
    if (!AddKeysIfMissing()) return false;
    // The texts stand in the order of the constants that Stmt is called with; a new one must take
    // the same place in both, or calls would run the wrong statement.
    static const char* const sql[kCount] = {
        "BEGIN IMMEDIATE",
        "BEGIN",
        "COMMIT",
        "DELETE FROM rec WHERE pos = ?",
        "SELECT count(*) FROM (SELECT 1 FROM rec WHERE pos BETWEEN ?1 AND ?2 LIMIT ?3)",
        "DELETE FROM rec WHERE pos BETWEEN ?1 AND ?2",
        "UPDATE file SET meta = ? WHERE id = 1",
        "UPDATE file SET meta = ?, gen = ?, lsn = ? WHERE id = 1",
        "DELETE FROM keyent WHERE k = ? AND key = ? AND seq = ? AND pos = ?",
        "SELECT count(*) FROM (SELECT 1 FROM keyent WHERE k = ?1 AND (key, seq, pos) >= (?2, ?3, ?4)"
        " AND (key, seq, pos) <= (?5, ?6, ?7) LIMIT ?8)",
        "DELETE FROM keyent WHERE k = ?1 AND (key, seq, pos) >= (?2, ?3, ?4) AND (key, seq, pos) <= (?5, ?6, ?7)",
        "SELECT var FROM rec WHERE pos = ?",
        "SELECT fixed, length(var), seqs FROM rec WHERE pos = ?",
        "SELECT coalesce(max(pos), 0) FROM rec",
        "PRAGMA user_version = 1",
        "PRAGMA user_version = 0",
        "SELECT pos FROM keyent WHERE k = ?1 AND key = ?2",
    };
    FStmts.resize(kCount);
    for (int i = 0; i < kCount; ++i) {
        FStmts[i] = std::make_unique<TStmt>();
        // A variable part comes only with its record.
        if (i >= kScan && ((i - kScan) & 12) == 8) continue;
        const std::string text = i >= kScan ? ScanSql(i - kScan) : std::string(sql[i]);
        if (!FStmts[i]->Prepare(FDb, text.c_str())) return false;
    }
    TStmt version;
    if (!version.Prepare(FDb, "PRAGMA user_version") || version.Step() != SQLITE_ROW) return false;
    // The user_version in the database header says whether the file depends on the journal: 1 if
    // it does, 0 if it stands alone.
    FDependent = sqlite3_column_int(*version, 0) == 1;
    version.Reset();
    return true;
}

// Builds the key table from the records for a file that has none. Table and entries are made in
// one transaction, so a failed build leaves no partial table that the next open would take for
// complete.
bool TBtrSqliteStore::AddKeysIfMissing() {
    TStmt exists;
    if (!exists.Prepare(FDb, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'keyent'")) return false;
    const int rc = exists.Step();
    exists.Reset();
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE || sqlite3_exec(FDb, "BEGIN IMMEDIATE; " KEY_SCHEMA, nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    TStmt all, add;
    bool ok = all.Prepare(FDb, "SELECT pos, fixed, seqs FROM rec") &&
              add.Prepare(FDb, "INSERT OR IGNORE INTO keyent(k, key, seq, pos) VALUES(?, ?, ?, ?)");
    TBtrEntry entry;
    int step = SQLITE_DONE;
    while (ok && (step = all.Step()) == SQLITE_ROW) {
        const std::string_view fixed = all.ColumnBlob(1);
        if (fixed.size() != FFixedLength) continue;
        const auto pos = uint32_t(sqlite3_column_int64(*all, 0));
        const std::vector<uint64_t> seqs = DecodeSeqs(all.ColumnBlob(2));
        for (size_t k = 0; ok && k < FFileSpec.Keys.size(); ++k)
            if (RecordEntry(FFileSpec, k, fixed.data(), seqs, pos, entry)) ok = AddEntry(add, k, entry);
    }
    all.Reset();
    // The loop also ends when a step fails, so the last result must be the end of the rows before
    // the entries are committed.
    ok = ok && step == SQLITE_DONE && sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

bool TBtrSqliteStore::AddEntry(TStmt& add, size_t key, const TBtrEntry& e) {
    add.Int(1, int64_t(key));
    add.Blob(2, e.Key);
    add.Int(3, StoredSeq(e.Seq));
    add.Int(4, e.Pos);
    return add.Run();
}

// Collects the key entries that a change of one record removes and adds, and writes nothing. A
// null put is a delete. If known is set and before is null, there was no earlier record; if known
// is not set, the old record is read from the file.
bool TBtrSqliteStore::Reindex(uint32_t pos, const TBtrPut* put, bool known, const TBtrStoredRecord* before) {
    if (!known) {
        TStmt& old = Stmt(kRecord);
        old.Int(1, pos);
        const int rc = old.Step();
        if (rc == SQLITE_ROW) {
            FBefore.Fixed.assign(old.ColumnBlob(0));
            DecodeSeqsInto(old.ColumnBlob(2), FBefore.Seqs);  // fixed, length(var), seqs
        }
        old.Reset();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
        if (rc == SQLITE_ROW) before = &FBefore;
    }
    // A stored record of the wrong length never got key entries, so there are none to remove.
    const bool had = before && before->Fixed.size() == FFixedLength;
    TBtrEntry& b = FEntryBefore;
    TBtrEntry& a = FEntryAfter;
    for (size_t k = 0; k < FFileSpec.Keys.size(); ++k) {
        const bool inBefore = had && RecordEntry(FFileSpec, k, before->Fixed.data(), before->Seqs, pos, b);
        const bool inAfter = put && RecordEntry(FFileSpec, k, put->Data.data(), put->Seqs, pos, a);
        // The position is the same on both sides, so equal key and order mean the same entry. A
        // put that changes one of three keys costs one delete and one add, and the other two are
        // left alone.
        if (inBefore && inAfter && b.Seq == a.Seq && b.Key == a.Key) continue;
        if (inBefore) FKeyDeletes.Add(k, b, pos);
        if (inAfter) FKeyAdds.Add(k, a, pos);
    }
    return true;
}

// Gives the statement that writes this many rows at once, prepared at its first use and kept. The
// count must be one of the sizes in kRowRuns, as the search has no other end.
TStmt* TBtrSqliteStore::RowStmt(int kind, size_t rows) {
    size_t size = 0;
    while (kRowRuns[size] != rows) ++size;
    std::unique_ptr<TStmt>& stmt = FRowStmts[size_t(kind)][size];
    if (stmt) return stmt.get();
    std::string sql = kind == kRowsKeyAdd ? "INSERT OR IGNORE INTO keyent(k, key, seq, pos) VALUES"
                                          : "INSERT OR REPLACE INTO rec(pos, fixed, var, seqs) VALUES";
    for (size_t i = 0; i < rows; ++i) sql += i ? ", (?, ?, ?, ?)" : " (?, ?, ?, ?)";
    stmt = std::make_unique<TStmt>();
    if (!stmt->Prepare(FDb, sql.c_str())) {
        stmt.reset();
        return nullptr;
    }
    return stmt.get();
}

// Splits the rows into the largest runs that fit: were the sizes 16, 4 and 1, 21 rows would go as
// 16, 4 and 1. The sizes must include 1, or a rest would stay unwritten. Each row takes four
// parameters, so the third row of a run starts at offset 8 and fills 9 to 12.
template <typename F>
bool TBtrSqliteStore::WriteRows(int kind, size_t n, F bind) {
    size_t first = 0;
    for (size_t run : kRowRunsLargestFirst)
        for (; n - first >= run; first += run) {
            TStmt* q = RowStmt(kind, run);
            if (!q) return false;
            for (size_t i = 0; i < run; ++i) bind(*q, first + i, int(i) * 4);
            if (!q->Run()) return false;
        }
    return true;
}

// Fills parameters 1 to 7, which the counting and the deleting statement share. Only lo's key
// number is bound, so both rows must belong to the same key.
TStmt& TBtrSqliteStore::BindRun(TStmt& q, const TKeyRow& lo, const TKeyRow& hi) {
    q.Int(1, int64_t(lo.K));
    q.Blob(2, lo.Key);
    q.Int(3, lo.Seq);
    q.Int(4, lo.Pos);
    q.Blob(5, hi.Key);
    q.Int(6, hi.Seq);
    q.Int(7, hi.Pos);
    return q;
}

// Has to agree with SQLite's order of the primary key, which compares blobs byte by byte, because
// the range found with it is handed to SQL. The key number is left out, as only rows of one key
// are compared.
bool TBtrSqliteStore::Less(const TKeyRow& a, const TKeyRow& b) {
    return std::tie(a.Key, a.Seq, a.Pos) < std::tie(b.Key, b.Seq, b.Pos);
}

bool TBtrSqliteStore::WriteKeyRows() {
    for (size_t k = 0; k < FFileSpec.Keys.size(); ++k) {
        const TKeyRow *lo = nullptr, *hi = nullptr;
        size_t n = 0;
        for (const TKeyRow& r : FKeyDeletes.View()) {
            if (r.K != k) continue;
            ++n;
            if (!lo || Less(r, *lo)) lo = &r;
            if (!hi || Less(*hi, r)) hi = &r;
        }
        if (n >= kRangeRows) {
            // Counts what is stored between the lowest and the highest removed entry, stopping at
            // n + 1. Removing 100 entries with 103 stored in the range counts to 101, so they go
            // one by one; a count of exactly 100 lets one range delete take them. This relies on
            // every removed entry being stored.
            TStmt& q = BindRun(Stmt(kKeyCount), *lo, *hi);
            q.Int(8, int64_t(n + 1));
            const int rc = q.Step();
            const bool alone = rc == SQLITE_ROW && uint64_t(sqlite3_column_int64(*q, 0)) == n;
            q.Reset();
            if (rc != SQLITE_ROW) return false;
            if (alone) {
                if (!BindRun(Stmt(kKeyDeleteRange), *lo, *hi).Run()) return false;
                continue;
            }
        }
        for (const TKeyRow& r : FKeyDeletes.View()) {
            if (r.K != k) continue;
            TStmt& d = Stmt(kKeyDelete);
            d.Int(1, int64_t(r.K));
            d.Blob(2, r.Key);
            d.Int(3, r.Seq);
            d.Int(4, r.Pos);
            if (!d.Run()) return false;
        }
    }
    // New entries go in after the deletes, since a range delete would also take those that fall
    // within its range.
    return WriteRows(kRowsKeyAdd, FKeyAdds.Count, [&](TStmt& q, size_t row, int at) {
        const TKeyRow& r = FKeyAdds.Rows[row];
        q.Int(at + 1, int64_t(r.K));
        q.Blob(at + 2, r.Key);
        q.Int(at + 3, r.Seq);
        q.Int(at + 4, r.Pos);
    });
}

bool TBtrSqliteStore::WriteRecordRows(const TBtrFileChange& change) {
    // Removed records that are every record between the first and the last go in one range
    // delete, as key entries do.
    const std::vector<uint32_t>& gone = change.Deletes;
    bool whole = false;
    if (gone.size() >= kRangeRows) {
        const auto [lo, hi] = std::minmax_element(gone.begin(), gone.end());
        TStmt& q = Stmt(kRecordCount);
        q.Int(1, *lo);
        q.Int(2, *hi);
        // One more than the number removed is enough to show that another record lies between:
        // deleting 200 records at positions 11 to 210 counts exactly 200, and one statement
        // removes them.
        q.Int(3, int64_t(gone.size() + 1));
        const int rc = q.Step();
        whole = rc == SQLITE_ROW && uint64_t(sqlite3_column_int64(*q, 0)) == gone.size();
        q.Reset();
        if (rc != SQLITE_ROW) return false;
        if (whole) {
            TStmt& d = Stmt(kDeleteRange);
            d.Int(1, *lo);
            d.Int(2, *hi);
            if (!d.Run()) return false;
        }
    }
    for (size_t i = 0; !whole && i < gone.size(); ++i) {
        TStmt& d = Stmt(kDelete);
        d.Int(1, gone[i]);
        if (!d.Run()) return false;
    }
    // Grown before anything is bound: the statements hold pointers into these strings, and a later
    // resize could move them.
    if (FSeqs.size() < change.Puts.size()) FSeqs.resize(change.Puts.size());
    for (size_t i = 0; i < change.Puts.size(); ++i) {
        FSeqs[i].clear();
        AppendSeqs(change.Puts[i].Seqs, FSeqs[i]);
    }
    return WriteRows(kRowsRecordPut, change.Puts.size(), [&](TStmt& q, size_t row, int at) {
        const TBtrPut& put = change.Puts[row];
        q.Int(at + 1, put.Pos);
        // The data is the fixed part followed directly by the variable one: with a fixed length of
        // 120, 500 bytes give 120 and 380. If nothing follows the fixed part, the view still has a
        // real pointer and stores an empty blob, not NULL.
        q.Blob(at + 2, std::string_view(put.Data).substr(0, FFixedLength));
        q.Blob(at + 3, std::string_view(put.Data).substr(FFixedLength));
        q.Blob(at + 4, FSeqs[row]);
    });
}

TStmt& TBtrSqliteStore::Stmt(int i) { return *FStmts[size_t(i)]; }

void TBtrSqliteStore::BeginRead() {
    // Better no answer than one without commits the journal holds for the file.
    if (FGroupLost) throw TBtrReadError(BTR_ST_IO_ERROR, Path + " lacks commits that only its journal holds");
    // Within a group the read sees the group's own changes and needs no transaction. Otherwise one
    // is opened and left open for the reads that follow, until EndRead.
    if (FGroupOpen || FReadOpen || !sqlite3_get_autocommit(FDb)) return;
    FReadOpen = Stmt(kBeginRead).Run();
}

void TBtrSqliteStore::EndRead() {
    if (!FReadOpen) return;
    FReadOpen = false;
    // A failed read may have ended the transaction already.
    if (!sqlite3_get_autocommit(FDb)) Stmt(kCommit).Run();
}

// The list starts "(0, ?2), (1, ?3)": each value carries its index, which tells ReadEqual where
// the row belongs. Among duplicates the lowest order, then the lowest position, wins. A value
// without an entry gets a NULL position, which the join drops.
std::string TBtrSqliteStore::EqualManySql() {
    std::string values;
    for (size_t i = 0; i < kEqualBatch; ++i)
        values += (i ? ", (" : "(") + std::to_string(i) + ", ?" + std::to_string(i + 2) + ")";
    return "WITH v(i, key) AS (VALUES " + values +
           "), f(i, pos) AS (SELECT i, (SELECT e.pos FROM keyent e WHERE e.k = ?1 AND e.key = v.key"
           " ORDER BY e.seq, e.pos LIMIT 1) FROM v)"
           // r.pos, not f.pos: the planner puts the subquery in place of each use of f.pos.
           " SELECT f.i, r.pos, r.fixed, length(r.var), r.seqs, r.var FROM f CROSS JOIN rec r ON r.pos = f.pos";
}

// The comparison and the sort both follow the primary key of keyent, so SQLite can start at the
// probe and stop at the limit without sorting. CROSS JOIN makes it walk the entries first and look
// up each record, and keeps it from turning the two around.
std::string TBtrSqliteStore::ScanSql(int which) {
    const bool forward = (which & 2) == 0, inclusive = (which & 1) == 0, records = (which & 4) != 0;
    const char* order = forward ? " ORDER BY e.key, e.seq, e.pos" : " ORDER BY e.key DESC, e.seq DESC, e.pos DESC";
    const char* compare = forward ? (inclusive ? ">=" : ">") : (inclusive ? "<=" : "<");
    return std::string("SELECT e.key, e.seq, e.pos") + (records ? ", r.fixed, length(r.var), r.seqs" : "") +
           ((which & 8) ? ", r.var" : "") + " FROM keyent e" + (records ? " CROSS JOIN rec r ON r.pos = e.pos" : "") +
           " WHERE e.k = ?1 AND (e.key, e.seq, e.pos) " + compare + " (?2, ?3, ?4)" + order + " LIMIT ?5";
}

// Writes the mark and the dependence flag in one transaction, so a crash cannot leave a file that
// depends on no generation or names one without depending on it. The meta is written back
// unchanged because the statement sets all three columns.
int TBtrSqliteStore::SetMark(const std::string& generation, bool dependent) {
    EndRead();
    if (!Stmt(kBegin).Run()) return StatusOf(FDb);
    TStmt& m = Stmt(kMark);
    m.Blob(1, FMetaBytes);
    m.Blob(2, std::string_view(generation.data(), generation.size()));  // never NULL, even when empty
    m.Int(3, 0);
    if (!m.Run() || !Stmt(dependent ? kDepend : kStandalone).Run() || !Stmt(kCommit).Run()) {
        int status = StatusOf(FDb);
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    }
    EndLogRestart();
    // The fields follow only after the commit; on failure they still describe what the file holds.
    FDependent = dependent;
    FGeneration = generation;
    FLsn = 0;
    if (!dependent) LogSync(TSyncEvent::FileStandalone, Path);
    return BTR_ST_SUCCESS;
}

TStmt& TBtrSqliteStore::Held(std::unique_ptr<TStmt>& stmt, const char* sql) {
    if (!stmt) {
        stmt = std::make_unique<TStmt>();
        [[maybe_unused]] const bool prepared = stmt->Prepare(FDb, sql);
        assert(prepared);
    }
    return *stmt;
}

// SQLite may roll a transaction back on its own, for instance on a full disk, and shows it by
// being in autocommit mode again. Only then is the group lost; if the transaction still stands, or
// none was open, nothing changes.
void TBtrSqliteStore::NoteGroupEnded() {
    if (!FGroupOpen || !sqlite3_get_autocommit(FDb)) return;
    FGroupOpen = false;
    FGroupLost = true;
    ReadMark();
}

// Replaces the copies in memory with what is really committed in the file, which after a lost
// group is older than what they held.
void TBtrSqliteStore::ReadMark() {
    TStmt head;
    if (head.Prepare(FDb, "SELECT meta, gen, lsn FROM file WHERE id = 1") && head.Step() == SQLITE_ROW) {
        FMetaBytes.assign(head.ColumnBlob(0));
        FGeneration.assign(head.ColumnBlob(1));
        FLsn = uint64_t(sqlite3_column_int64(*head, 2));
    } else {
        FLsn = 0;  // unknown: every commit of the journal goes to the file again
    }
    head.Reset();
}
}  // namespace Btr
